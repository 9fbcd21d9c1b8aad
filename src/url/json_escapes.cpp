#include "url/json_escapes.h"

#include <optional>

namespace qm::url {

namespace {

// The UTF-16 unit of a "\uXXXX" escape starting at text[i], if there is one.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t i) {
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = i + 2; k < i + 6; ++k) {
        const char c = text[k];
        unsigned digit;
        if (c >= '0' && c <= '9') {
            digit = unsigned(c - '0');
        } else if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') {
            digit = unsigned((c | 0x20) - 'a' + 10);
        } else {
            return std::nullopt;
        }
        unit = unit * 16 + digit;
    }
    return unit;
}

bool is_high_surrogate(unsigned u) { return u >= 0xD800 && u <= 0xDBFF; }
bool is_low_surrogate(unsigned u) { return u >= 0xDC00 && u <= 0xDFFF; }

}  // namespace

std::string replace_lone_surrogate_escapes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        // A backslash as the last character has nothing after it and is copied alone.
        if (text[i] != '\\' || i + 1 >= text.size()) {
            out += text[i++];
            continue;
        }
        const auto unit = escaped_unit(text, i);
        if (!unit) {
            out.append(text.substr(i, 2));  // any other escape, "\\" included, is kept whole
            i += 2;
            continue;
        }
        if (is_high_surrogate(*unit)) {
            const auto low = escaped_unit(text, i + 6);
            if (low && is_low_surrogate(*low)) {
                out.append(text.substr(i, 12));
                i += 12;
                continue;
            }
        }
        if (is_high_surrogate(*unit) || is_low_surrogate(*unit)) {
            out += "\\uFFFD";
        } else {
            out.append(text.substr(i, 6));
        }
        i += 6;
    }
    return out;
}

}  // namespace qm::url
