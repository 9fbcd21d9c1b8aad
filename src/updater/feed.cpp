/*
 * Reads an update endpoint's JSON answer into a Release. The order of checks matters: both
 * versions must be semantic versions, and notes and pubDate must be of the right type, before the
 * versions are compared. Only when the feed's version is newer does the platforms table have to
 * exist. The entry is looked up under the full "<target>-<arch>-<bundle_type>" key first and under
 * "<target>-<arch>" second, and its url, signature and size are checked before a Release is
 * returned.
 */
#include "updater/feed.h"

#include <nlohmann/json.hpp>

namespace qm::updater {

namespace {

using nlohmann::json;

void replace_all(std::string& text, std::string_view what, std::string_view with) {
    size_t at = 0;
    // The search resumes after the inserted text, so a value that itself contains a placeholder is
    // not expanded again. For example, "…/{{target}}/{{current_version}}" with linux and 2.0.7
    // gives "…/linux/2.0.7".
    while ((at = text.find(what, at)) != std::string::npos) {
        text.replace(at, what.size(), with);
        at += with.size();
    }
}

// An optional text member: absent gives "", another type is a failure.
Result<std::string> optional_text(const json& object, const char* name) {
    const auto it = object.find(name);
    // An explicit null counts as absent and gives "".
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail(std::string("the feed's \"") + name + "\" is not text");
    return it->get<std::string>();
}

Result<ReleaseFile> read_file_entry(const json& entry, const std::string& key) {
    if (!entry.is_object()) return fail("the feed's platform \"" + key + "\" is not an object");
    ReleaseFile file;
    const auto url = entry.find("url");
    if (url == entry.end() || !url->is_string()) return fail("the feed's platform \"" + key + "\" has no url");
    file.url = url->get<std::string>();
    if (!file.url.starts_with("https://")) return fail("the release file is not offered over https: " + file.url);
    const auto signature = entry.find("signature");
    if (signature == entry.end() || !signature->is_string() || signature->get_ref<const std::string&>().empty()) {
        return fail("the feed's platform \"" + key + "\" has no signature");
    }
    file.signature = signature->get<std::string>();
    const auto size = entry.find("size");
    // Only a non-negative integer passes here: nlohmann stores those as unsigned. A negative size,
    // or one written as 48213504.0, is refused.
    if (size == entry.end() || !size->is_number_unsigned()) {
        return fail("the feed's platform \"" + key + "\" has no size");
    }
    file.size = size->get<std::uint64_t>();
    // The size must be between 1 byte and kMaxReleaseSize (512 MiB) inclusive.
    if (file.size == 0 || file.size > kMaxReleaseSize) {
        return fail("the release file's size is out of bounds: " + std::to_string(file.size));
    }
    return file;
}

}  // namespace

std::string platform_key(const Target& target) { return target.target + "-" + target.arch + "-" + target.bundle_type; }

std::string fill_placeholders(std::string_view endpoint, std::string_view current_version, const Target& target) {
    std::string url(endpoint);
    replace_all(url, "{{current_version}}", current_version);
    replace_all(url, "{{target}}", target.target);
    replace_all(url, "{{arch}}", target.arch);
    replace_all(url, "{{bundle_type}}", target.bundle_type);
    return url;
}

Result<std::optional<Release>> read_feed(std::string_view json_text, std::string_view current_version,
                                         const Target& target) {
    const json root = json::parse(json_text, nullptr, /*allow_exceptions=*/false);
    // With exceptions off, malformed text comes back as a discarded value instead of throwing.
    if (root.is_discarded()) return fail("the feed is not JSON");
    if (!root.is_object()) return fail("the feed is not a JSON object");

    const auto version = root.find("version");
    if (version == root.end() || !version->is_string()) return fail("the feed has no version");
    const std::string& version_text = version->get_ref<const std::string&>();
    if (!parse_semver(version_text)) return fail("the feed's version is not a semantic version: " + version_text);
    if (!parse_semver(current_version)) {
        return fail("the running version is not a semantic version: " + std::string(current_version));
    }

    // notes and pubDate are type-checked even when no update will be offered.
    auto notes = optional_text(root, "notes");
    if (!notes) return fail(notes.error());
    auto pub_date = optional_text(root, "pubDate");
    if (!pub_date) return fail(pub_date.error());

    // Returned before platforms is looked at, so a feed whose version is not newer needs no
    // platforms table at all.
    if (!newer_than(version_text, current_version)) return std::optional<Release>();

    const auto platforms = root.find("platforms");
    if (platforms == root.end() || !platforms->is_object()) return fail("the feed has no platforms");
    const std::string key = target.target + "-" + target.arch;
    std::string found_key = platform_key(target);
    // For linux, x86_64 and tar, "linux-x86_64-tar" is tried before "linux-x86_64". found_key
    // records which key matched so that entry errors name it.
    auto entry = platforms->find(found_key);
    if (entry == platforms->end()) {
        entry = platforms->find(key);
        found_key = key;
    }
    if (entry == platforms->end()) return fail("the feed has no release for " + key);
    auto file = read_file_entry(*entry, found_key);
    if (!file) return fail(file.error());

    return std::optional<Release>(Release{version_text, std::move(*notes), std::move(*pub_date), std::move(*file)});
}

}  // namespace qm::updater
