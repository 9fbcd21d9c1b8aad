// The URL serializer, the API's getters and setters, origins and the
// application/x-www-form-urlencoded serializer.
#include "url/url.h"

#include "url/encoding.h"
#include "url/parser.h"

namespace qm::url {

Result<Url> parse(std::string_view input, const Url* base) { return detail::basic_parse(input, base); }

Result<Url> parse(std::string_view input, std::string_view base) {
    auto base_url = detail::basic_parse(base, nullptr);
    if (!base_url) return fail("invalid base URL");
    return detail::basic_parse(input, &base_url.value());
}

bool Url::is_special() const { return detail::is_special_scheme(scheme); }

std::string Url::href() const {
    std::string out = protocol();
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += '@';
        }
        out += host_with_port();
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        out += "/.";  // keeps "//" at the start of the path from reading as an authority
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

std::string Url::origin() const {
    if (scheme == "blob") {
        // A blob URL has the origin of the http(s) URL in its path, if there is one.
        auto inner = parse(pathname());
        return inner && (inner->scheme == "http" || inner->scheme == "https") ? inner->origin() : "null";
    }
    if (scheme == "ftp" || scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss")
        return scheme + "://" + host_with_port();
    return "null";  // an opaque origin
}

std::string Url::protocol() const { return scheme + ":"; }

std::string Url::host_with_port() const {
    if (!host) return "";
    return port ? *host + ":" + std::to_string(*port) : *host;
}

std::string Url::hostname() const { return host.value_or(""); }

std::string Url::port_text() const { return port ? std::to_string(*port) : ""; }

std::string Url::pathname() const {
    if (opaque_path) return path.empty() ? "" : path[0];
    std::string out;
    for (const std::string& segment : path) out += "/" + segment;
    return out;
}

std::string Url::search() const { return query && !query->empty() ? "?" + *query : ""; }

std::string Url::hash() const { return fragment && !fragment->empty() ? "#" + *fragment : ""; }

void Url::set_pathname(std::string_view input) {
    if (opaque_path) return;
    Url updated = *this;
    updated.path.clear();
    if (detail::basic_parse(input, updated, detail::StateOverride::path_start)) *this = std::move(updated);
}

void Url::set_search(std::string_view input) {
    if (input.empty()) {
        query.reset();
        return;
    }
    if (input.front() == '?') input.remove_prefix(1);
    Url updated = *this;
    updated.query = "";
    if (detail::basic_parse(input, updated, detail::StateOverride::query)) *this = std::move(updated);
}

void Url::set_hash(std::string_view input) {
    if (input.empty()) {
        fragment.reset();
        return;
    }
    if (input.front() == '#') input.remove_prefix(1);
    Url updated = *this;
    updated.fragment = "";
    if (detail::basic_parse(input, updated, detail::StateOverride::fragment)) *this = std::move(updated);
}

std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string out;
    auto encode = [&out](std::string_view text) {
        for (char32_t c : detail::utf8_decode(text)) {
            if (c == ' ') {
                out += '+';
            } else {
                detail::percent_encode_append(out, c, detail::EncodeSet::form_urlencoded);
            }
        }
    };
    for (const auto& [name, value] : pairs) {
        if (!out.empty()) out += '&';
        encode(name);
        out += '=';
        encode(value);
    }
    return out;
}

}  // namespace qm::url
