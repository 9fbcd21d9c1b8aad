/*
 * Parses and checks the release label carried in a signature's trusted comment:
 * whitespace-separated product:, version: and platform: fields, each required once with a
 * printable value. parse_release_label splits the comment and fills the three fields, and
 * release_label_text writes them back in the same form. check_release_label compares a parsed
 * label with what the feed offers and requires its version to rank above the running one.
 */
#include "updater/release_label.h"

#include <array>
#include <optional>

#include "updater/semver.h"

namespace qm::updater {

namespace {

constexpr std::string_view kProduct = "product:";
constexpr std::string_view kVersion = "version:";
constexpr std::string_view kPlatform = "platform:";

bool separator(char c) { return c == ' ' || c == '\t'; }

// A field's value: printable ASCII without spaces.
bool plain_value(std::string_view value) {
    if (value.empty()) return false;
    for (char c : value) {
        // This rejects control characters, space, and any byte past '~', such as the bytes of
        // non-ASCII UTF-8 text.
        if (c <= ' ' || c > '~') return false;
    }
    return true;
}

}  // namespace

Result<ReleaseLabel> parse_release_label(std::string_view comment) {
    std::optional<std::string> product, version, platform;
    const std::array<std::pair<std::string_view, std::optional<std::string>*>, 3> fields{
        {{kProduct, &product}, {kVersion, &version}, {kPlatform, &platform}}};
    size_t at = 0;
    while (at < comment.size()) {
        if (separator(comment[at])) {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < comment.size() && !separator(comment[end])) ++end;
        // Words that start with none of the three names are ignored: "product:X build:7
        // version:1.2.0 platform:linux" yields three fields.
        const std::string_view field = comment.substr(at, end - at);
        at = end;
        for (auto& [name, value] : fields) {
            // A word matches by prefix, so "version:" alone gives an empty value and fails just
            // below.
            if (!field.starts_with(name)) continue;
            const std::string_view name_only = name.substr(0, name.size() - 1);
            // A repeated field fails, rather than the later value replacing the first.
            if (value->has_value()) return fail("the release's label names its " + std::string(name_only) + " twice");
            const std::string_view text = field.substr(name.size());
            if (!plain_value(text)) return fail("the release's label has an empty or unreadable " + std::string(name_only));
            *value = std::string(text);
        }
    }
    // A comment with none of the fields gets its own message, separate from one that lacks only
    // some of them.
    if (!product && !version && !platform) return fail("the release's signature carries no label");
    for (auto& [name, value] : fields) {
        if (!value->has_value()) {
            return fail("the release's label names no " + std::string(name.substr(0, name.size() - 1)));
        }
    }
    // The version must parse as a semantic version before it is ranked against the running one.
    if (!parse_semver(*version)) return fail("the release's label names no semantic version: " + *version);
    return ReleaseLabel{std::move(*product), std::move(*version), std::move(*platform)};
}

std::string release_label_text(const ReleaseLabel& label) {
    return std::string(kProduct) + label.product + " " + std::string(kVersion) + label.version + " " +
           std::string(kPlatform) + label.platform;
}

Status check_release_label(std::string_view trusted_comment, const ExpectedRelease& expected) {
    auto label = parse_release_label(trusted_comment);
    if (!label) {
        // On a missing or malformed label, the error shows the minisign command to sign the
        // release again, with a label built from the expected values.
        const std::string wanted = release_label_text(
            {std::string(expected.product), std::string(expected.version), std::string(expected.platform)});
        return fail(label.error() + " (" + std::string(expected.product) +
                    " installs only releases whose trusted comment names the release; sign it again with: minisign -S "
                    "-t \"" + wanted + "\" -m FILE)");
    }
    if (label->product != expected.product) {
        return fail("the release is signed for another product: " + label->product + ", not " +
                    std::string(expected.product));
    }
    // Versions are compared as text here, so "1.2.0" and "1.2.0+build" count as different.
    if (label->version != expected.version) {
        return fail("the feed offers " + std::string(expected.version) + ", but the release is signed as " +
                    label->version);
    }
    if (label->platform != expected.platform) {
        return fail("the release is signed for " + label->platform + ", not for " + std::string(expected.platform));
    }
    // Even a label that matches the feed exactly fails unless its version ranks above the running
    // version, so an equal or older release is refused here.
    if (!newer_than(label->version, expected.running_version)) {
        return fail("the release " + label->version + " is not newer than the running version " +
                    std::string(expected.running_version));
    }
    return {};
}

}  // namespace qm::updater
