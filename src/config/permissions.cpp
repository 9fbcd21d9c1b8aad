/*
 * Parses capability JSON into Capability records and decides page commands against them.
 * parse_capability checks each field's type and compiles every remote URL pattern once to reject
 * bad ones; from_capabilities silently drops capabilities that fail to parse. allows requires a
 * grantable command and a parsable page URL. It then walks every capability whose window pattern
 * matches the label and whose origin covers the page, either through the local flag for local
 * pages or through a remote pattern. Patterns stay stored as text and are compiled again on each
 * check.
 */
#include "config/permissions.h"

#include <algorithm>
#include <optional>

#include <nlohmann/json.hpp>

#include "config/local_origin.h"
#include "url/url.h"

namespace qm::config {

namespace {

using json = nlohmann::json;

// "*" matches any text, dots and slashes included; every other character matches itself.
bool glob_match(std::string_view pattern, std::string_view text) {
    // Two-pointer matching with backtracking: after a mismatch past a star, the star takes one
    // more text character and matching resumes. Example: "a*c" against "abbc" lets the star take
    // "", then "b", then "bb", until 'c' meets 'c' and both ends are reached.
    std::size_t p = 0, t = 0;
    std::optional<std::size_t> star;
    std::size_t star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            star_text = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star) {
            p = *star + 1;
            t = ++star_text;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

// A remote URL pattern such as "https://*.example.com/*": the protocol must be equal,
// the hostname and pathname match as globs, the port must be the one written (none: the
// scheme's default), and user information, query and fragment are not constrained.
struct UrlPattern {
    std::string protocol;
    std::string hostname;
    std::string port;
    std::string pathname;
};

std::optional<UrlPattern> compile_pattern(std::string_view text) {
    const std::size_t sep = text.find("://");
    // A pattern with no "://" or with nothing before it has no protocol and is rejected.
    if (sep == std::string_view::npos || sep == 0) return std::nullopt;
    UrlPattern pattern;
    pattern.protocol = std::string(text.substr(0, sep));
    std::string_view rest = text.substr(sep + 3);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    pattern.pathname = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    // User information, query or fragment written in the authority make the pattern invalid rather
    // than being ignored.
    if (authority.find_first_of("@?#") != std::string_view::npos) return std::nullopt;
    const std::size_t colon = authority.rfind(':');
    // The last colon is a port separator only when no ']' follows it, so "[::1]" stays whole as
    // the host while "[::1]:8080" splits into host and port "8080".
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        pattern.port = std::string(authority.substr(colon + 1));
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) return std::nullopt;
    pattern.hostname = std::string(authority);
    // Only ASCII letters are lowered; the port text is kept exactly as written.
    for (char& ch : pattern.hostname)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return pattern;
}

bool pattern_matches(std::string_view pattern_text, const url::Url& page) {
    const auto pattern = compile_pattern(pattern_text);
    if (!pattern) return false;
    // A page without a host never matches, whatever the pattern.
    return page.scheme == pattern->protocol && page.host && glob_match(pattern->hostname, page.hostname()) &&
           page.port_text() == pattern->port && glob_match(pattern->pathname, page.pathname());
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

// A missing field gives an empty list rather than an error; a wrong type fails and names the
// field.
Result<std::vector<std::string>> string_list(const json& object, const char* name) {
    std::vector<std::string> out;
    const auto it = object.find(name);
    if (it == object.end()) return out;
    if (!it->is_array()) return fail(std::string("\"") + name + "\" is not an array");
    for (const json& item : *it) {
        if (!item.is_string()) return fail(std::string("\"") + name + "\" holds a value that is not a string");
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::string permission_name(std::string_view prefix, std::string_view command) {
    std::string out(prefix);
    // Underscores become hyphens: "desktop_set_badge" with "deny-" gives "deny-desktop-set-badge".
    for (const char ch : command) out += ch == '_' ? '-' : ch;
    return out;
}

}  // namespace

std::string allow_permission(std::string_view command) { return permission_name("allow-", command); }
std::string deny_permission(std::string_view command) { return permission_name("deny-", command); }

Result<Capability> parse_capability(std::string_view json_text) {
    // Parsing without exceptions: invalid JSON comes back as a discarded value instead of
    // throwing.
    const json root = json::parse(json_text.begin(), json_text.end(), nullptr, /*allow_exceptions=*/false);
    if (root.is_discarded()) return fail("the capability is not valid JSON");
    if (!root.is_object()) return fail("the capability is not a JSON object");

    Capability cap;
    const auto id = root.find("identifier");
    // The identifier must be a non-empty string; any other value, or none, rejects the capability.
    if (id == root.end() || !id->is_string() || id->get<std::string>().empty())
        return fail("the capability has no identifier");
    cap.identifier = id->get<std::string>();

    auto windows = string_list(root, "windows");
    if (!windows) return fail(windows.error());
    cap.windows = std::move(*windows);

    // An absent "local" keeps the default of false.
    if (const auto local = root.find("local"); local != root.end()) {
        if (!local->is_boolean()) return fail("\"local\" is not a boolean");
        cap.local = local->get<bool>();
    }

    if (const auto remote = root.find("remote"); remote != root.end()) {
        if (!remote->is_object()) return fail("\"remote\" is not an object");
        auto urls = string_list(*remote, "urls");
        if (!urls) return fail(urls.error());
        // One bad pattern rejects the whole capability, so it is never loaded only to match
        // nothing.
        for (const std::string& pattern : *urls)
            if (!compile_pattern(pattern)) return fail("\"" + pattern + "\" is not a URL pattern");
        cap.remote_urls = std::move(*urls);
    }

    auto permissions = string_list(root, "permissions");
    if (!permissions) return fail(permissions.error());
    cap.permissions = std::move(*permissions);
    return cap;
}

// grantable holds views, so the texts they point to must outlive this object.
Permissions::Permissions(std::vector<Capability> capabilities, std::vector<std::string_view> grantable)
    : capabilities_(std::move(capabilities)), grantable_(std::move(grantable)) {}

Permissions Permissions::from_capabilities(const std::vector<std::string_view>& texts,
                                           std::vector<std::string_view> grantable) {
    std::vector<Capability> caps;
    for (const std::string_view text : texts) {
        // A grant that does not read grants nothing.
        if (auto cap = parse_capability(text)) caps.push_back(std::move(*cap));
    }
    return Permissions(std::move(caps), std::move(grantable));
}

bool Permissions::allows(std::string_view command, std::string_view window_label, std::string_view page_url) const {
    // A command outside the grantable list is refused before any capability is looked at.
    if (std::find(grantable_.begin(), grantable_.end(), command) == grantable_.end()) return false;
    if (page_url.empty()) return false;
    const auto page = url::parse(page_url);
    if (!page) return false;

    const std::string allow = allow_permission(command);
    const std::string deny = deny_permission(command);
    const bool local_page = is_local_page(*page);
    bool allowed = false;
    for (const Capability& cap : capabilities_) {
        const bool window = std::any_of(cap.windows.begin(), cap.windows.end(),
                                        [&](const std::string& pattern) { return glob_match(pattern, window_label); });
        if (!window) continue;
        const bool origin = (cap.local && local_page) ||
                            std::any_of(cap.remote_urls.begin(), cap.remote_urls.end(),
                                        [&](const std::string& pattern) { return pattern_matches(pattern, *page); });
        if (!origin) continue;
        // Deny wins regardless of order: if one matching capability allows and a later one denies,
        // the result is false.
        if (has(cap.permissions, deny)) return false;
        if (has(cap.permissions, allow)) allowed = true;
    }
    return allowed;
}

}  // namespace qm::config
