/*
 * Turns links of the shell's scheme into app URLs and carries a later launch's working directory
 * and arguments between processes. target_of maps a link's host and path onto an https URL on the
 * apex domain or an app host, copies the query and fragment, and keeps the result only when the
 * URL policy accepts it. deep_link_target returns the first link that maps. The second-launch
 * payload is decoded according to its identifier: zero-byte separators for the current one, '|'
 * for the legacy one.
 */
#include "links/deep_links.h"

#include <nlohmann/json.hpp>

#include "common/utf8.h"
#include "config/build_values.h"
#include "policy/url_policy.h"

namespace qm::links {

namespace {

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::optional<url::Url> target_of(const url::Url& link) {
    if (link.scheme != kLinkScheme) return std::nullopt;
    const std::string host = link.hostname();
    const std::string path = link.pathname();

    std::string target_host;
    std::string target_path;
    // With no host, the link's path is used unchanged on the apex domain.
    if (host.empty()) {
        target_host = build::kApexDomain;
        target_path = path;
    } else if (host.find('.') == std::string::npos) {
        // quillmarch://schedules/week names the first path segment on the apex domain.
        target_host = build::kApexDomain;
        target_path = "/" + host + path;
    } else {
        // A dotted host must be an app host; it is lowercased before use.
        if (!policy::is_app_host(host)) return std::nullopt;
        target_host = ascii_lower(host);
        target_path = path;
    }

    auto parsed = url::parse("https://" + target_host);
    if (!parsed) return std::nullopt;
    url::Url target = std::move(*parsed);
    // An empty path becomes "/".
    target.set_pathname(target_path.empty() ? "/" : target_path);
    // The setters drop one leading "?" / "#", so an empty query or fragment stays present.
    target.set_search(link.query ? "?" + *link.query : "");
    target.set_hash(link.fragment ? "#" + *link.fragment : "");
    // The assembled URL is checked again, so a target the policy rejects yields nothing.
    if (!policy::is_app_url(target)) return std::nullopt;
    return target;
}

}  // namespace

std::optional<url::Url> link_from_command_line(const std::vector<std::string>& argv) {
    // Exactly two entries are accepted: the program path and the link.
    if (argv.size() != 2) return std::nullopt;
    auto link = url::parse(argv[1]);
    if (!link || link->scheme != kLinkScheme) return std::nullopt;
    return std::move(*link);
}

std::optional<url::Url> deep_link_target(const std::vector<url::Url>& links) {
    for (const url::Url& link : links) {
        if (auto target = target_of(link)) return target;
    }
    return std::nullopt;
}

std::optional<std::vector<url::Url>> parse_links_payload(std::string_view json_text) {
    if (json_text.substr(0, 3) == "\xEF\xBB\xBF") return std::nullopt;   // a byte-order mark is not JSON
    const auto root = nlohmann::json::parse(json_text.begin(), json_text.end(), nullptr, /*allow_exceptions=*/false);
    if (!root.is_array()) return std::nullopt;
    std::vector<url::Url> links;
    for (const auto& item : root) {
        // A single non-string or unparsable item rejects the whole payload.
        if (!item.is_string()) return std::nullopt;
        auto link = url::parse(item.get_ref<const std::string&>());
        if (!link) return std::nullopt;
        links.push_back(std::move(*link));
    }
    return links;
}

std::string utf8_lossy(std::string_view bytes) { return qm::utf8_lossy(bytes); }

std::string encode_second_launch(const SecondLaunch& launch) {
    // Example: working directory "/home" with arguments "app" and "x" encodes as "/home\0app\0x";
    // empty arguments survive as empty parts.
    std::string payload = qm::utf8_lossy(launch.working_directory);
    for (const std::string& argument : launch.arguments) {
        payload += '\0';
        payload += qm::utf8_lossy(argument);
    }
    return payload;
}

std::optional<SecondLaunch> decode_second_launch(std::uint32_t data_id, std::string_view payload) {
    char separator = '\0';
    if (data_id == kSecondLaunchDataId) {
        separator = '\0';
    } else if (data_id == kLegacySecondLaunchDataId) {
        // Legacy payloads drop everything from the first zero byte on.
        payload = payload.substr(0, payload.find('\0'));
        separator = '|';
    } else {
        return std::nullopt;
    }
    SecondLaunch launch;
    bool first = true;
    while (true) {
        // There is always at least one part: an empty payload gives an empty working directory and
        // no arguments. Example: identifier 1542 with "a|b" gives working directory "a" and the
        // argument "b".
        const std::size_t end = payload.find(separator);
        std::string part = qm::utf8_lossy(payload.substr(0, end));
        if (first) {
            launch.working_directory = std::move(part);
            first = false;
        } else {
            launch.arguments.push_back(std::move(part));
        }
        if (end == std::string_view::npos) break;
        payload.remove_prefix(end + 1);
    }
    return launch;
}

}  // namespace qm::links
