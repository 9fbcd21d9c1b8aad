/*
 * Parses semantic-version text into a SemVer and ranks two of them. parse_semver peels the text
 * from the right: first the build metadata after the first '+', then the pre-release identifiers
 * after the first '-', then exactly three dot-separated numeric parts. The helpers in the
 * anonymous namespace check each identifier. compare and newer_than depend on parse_semver having
 * refused leading zeros, because numbers are compared as digit texts, by length first.
 */
#include "updater/semver.h"

namespace qm::updater {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_identifier_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}
bool all_digits(std::string_view s) {
    for (char c : s) {
        if (!is_digit(c)) return false;
    }
    // An empty text is not all digits, so an empty identifier never counts as numeric.
    return !s.empty();
}
// A numeric identifier: digits, no leading zero unless it is "0".
bool numeric_identifier(std::string_view s) { return all_digits(s) && (s.size() == 1 || s[0] != '0'); }
bool identifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (!is_identifier_char(c)) return false;
    }
    return true;
}

// Keeps empty pieces: "1..2" gives "1", "", "2", and an empty text gives one empty piece, so the
// identifier checks reject doubled, leading or trailing dots.
std::vector<std::string_view> split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        if (at == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, at - start));
        start = at + 1;
    }
}

// Valid only for digit texts without leading zeros: the longer text is the larger number, and
// equal lengths compare by character. For example "10" > "9" by length and "12" < "19" by text,
// with no integer overflow at any length.
int compare_numbers(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_identifiers(std::string_view a, std::string_view b) {
    const bool na = all_digits(a);
    const bool nb = all_digits(b);
    if (na && nb) return compare_numbers(a, b);
    // When exactly one side is numeric, the numeric one ranks lower, e.g. "1" < "alpha".
    if (na != nb) return na ? -1 : 1;
    const int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::string_view rest = text;
    // The '+' is cut off first because build identifiers may contain '-', as in "1.0.0+build-7",
    // and that hyphen must not be read as the pre-release dash.
    if (const size_t plus = rest.find('+'); plus != std::string_view::npos) {
        const std::string_view build = rest.substr(plus + 1);
        for (std::string_view id : split(build, '.')) {
            if (!identifier(id)) return std::nullopt;
        }
        v.build = std::string(build);
        rest = rest.substr(0, plus);
    }
    // Later hyphens stay inside identifiers: "1.0.0-rc-1" has the single identifier "rc-1".
    if (const size_t dash = rest.find('-'); dash != std::string_view::npos) {
        for (std::string_view id : split(rest.substr(dash + 1), '.')) {
            if (!identifier(id)) return std::nullopt;
            // Numeric pre-release identifiers may not have leading zeros ("01" fails), but
            // alphanumeric ones such as "0a" pass.
            if (all_digits(id) && !numeric_identifier(id)) return std::nullopt;
            v.pre_release.emplace_back(id);
        }
        rest = rest.substr(0, dash);
    }
    const auto core = split(rest, '.');
    if (core.size() != 3) return std::nullopt;
    for (std::string_view part : core) {
        if (!numeric_identifier(part)) return std::nullopt;
    }
    v.major = std::string(core[0]);
    v.minor = std::string(core[1]);
    v.patch = std::string(core[2]);
    return v;
}

int compare(const SemVer& a, const SemVer& b) {
    for (auto [x, y] : {std::pair{&a.major, &b.major}, std::pair{&a.minor, &b.minor}, std::pair{&a.patch, &b.patch}}) {
        if (const int c = compare_numbers(*x, *y); c != 0) return c;
    }
    // If both lists are empty, the versions are equal; otherwise the version without a pre-release
    // ranks higher, e.g. 1.0.0 > 1.0.0-rc.1.
    if (a.pre_release.empty() || b.pre_release.empty()) {
        if (a.pre_release.empty() == b.pre_release.empty()) return 0;
        return a.pre_release.empty() ? 1 : -1;
    }
    const size_t n = std::min(a.pre_release.size(), b.pre_release.size());
    for (size_t i = 0; i < n; ++i) {
        if (const int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
    }
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    // When all shared identifiers tie, the longer list wins: "1.0.0-alpha" < "1.0.0-alpha.1".
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

bool newer_than(std::string_view candidate, std::string_view running) {
    const auto a = parse_semver(candidate);
    const auto b = parse_semver(running);
    // If either text fails to parse, the answer is false, so a malformed version never counts as
    // newer.
    return a && b && compare(*a, *b) > 0;
}

}  // namespace qm::updater
