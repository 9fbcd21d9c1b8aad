/*
 * Sorts parsed URLs into classes: the service's own https pages, its sign-in hosts, the shell's
 * internal pages, and links the system may open. It also builds the service's sign-in and support
 * addresses from the apex domain. Host tests remove trailing dots and lower-case ASCII letters
 * before comparing, so "A.Example." and "a.example" are treated alike. rememberable_url combines
 * the app-URL test with the APP_PATHS prefixes to decide which locations may be stored.
 */
#include "policy/url_policy.h"

#include <algorithm>

#include "config/build_values.h"
#include "config/local_origin.h"
#include "policy/service_paths.h"

namespace qm::policy {

const std::array<std::string_view, 8> SYSTEM_SCHEMES = {
    "mailto", "tel", "sms", "maps", "webcal", "webcals", "facetime", "facetime-audio",
};

namespace {

constexpr std::array<std::string_view, 3> kEngineSchemes = {"about", "blob", "data"};

// Only the bytes 'A' to 'Z' change; any other byte, including non-ASCII, is copied as it is.
std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& ch : out)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return out;
}

std::string_view without_trailing_dots(std::string_view text) {
    while (!text.empty() && text.back() == '.') text.remove_suffix(1);
    return text;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool is_web_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

std::string sign_in_url() { return "https://" + std::string(build::kApexDomain) + std::string(kSignInPath); }
std::string support_url() { return "https://" + std::string(build::kApexDomain) + std::string(kSupportPath); }

bool is_app_host(std::string_view host) {
    const std::string h = ascii_lower(without_trailing_dots(host));
    const std::string_view apex = build::kApexDomain;
    if (h == apex) return true;
    // The dot before the apex is required. With apex "a.com", "x.a.com" passes but "xa.com" fails.
    // The length test keeps the apex itself off this branch.
    return h.size() > apex.size() && ends_with(h, "." + std::string(apex));
}

bool is_app_url(const url::Url& u) {
    if (u.scheme != "https" || !u.host) return false;
    return is_app_host(*u.host);
}

bool is_auth_url(const url::Url& u) {
    if (u.scheme != "https" || !u.host) return false;
    // Lower-casing comes before dot removal, and the result must equal a listed sign-in host
    // exactly, so a sub-domain of a sign-in host does not count.
    const std::string lowered = ascii_lower(*u.host);
    const std::string_view h = without_trailing_dots(lowered);
    return std::find(build::kSignInHosts.begin(), build::kSignInHosts.end(), h) != build::kSignInHosts.end();
}

bool is_internal_url(const url::Url& u) {
    if (u.scheme == config::kLocalScheme) return true;
    // The shell's own pages come from its registered scheme only: an http(s) address under any host
    // name is a website, whatever listens there (on loopback, another user's server too).
    return std::find(kEngineSchemes.begin(), kEngineSchemes.end(), u.scheme) != kEngineSchemes.end();
}

bool is_system_scheme(std::string_view scheme) {
    return std::find(SYSTEM_SCHEMES.begin(), SYSTEM_SCHEMES.end(), scheme) != SYSTEM_SCHEMES.end();
}

bool can_open_externally(const url::Url& u) { return is_web_scheme(u.scheme) || is_system_scheme(u.scheme); }

std::optional<std::string> rememberable_url(const url::Url& u) {
    if (!is_app_url(u)) return std::nullopt;
    const std::string path = u.pathname();
    for (const std::string_view entry : APP_PATHS) {
        // An entry ending in "/" is a plain prefix. Any other entry matches the whole path or the
        // path followed by "/". For example, "/home" matches "/home" and "/home/x" but not
        // "/homework".
        const bool match = entry.back() == '/'
                               ? path.starts_with(entry)
                               : path == entry || (path.starts_with(entry) && path.size() > entry.size() &&
                                                   path[entry.size()] == '/');
        // Only the host as given and the path are kept, so any query or fragment is dropped.
        if (match) return "https://" + *u.host + path;
    }
    return std::nullopt;
}

}  // namespace qm::policy
