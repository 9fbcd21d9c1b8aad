// WHATWG URL Standard: parser, serializer and the parts other layers read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/result.h"

namespace qm::url {

// A parsed URL record. Fields hold the standard's record values; text is UTF-8
// and already percent-encoded where the standard encodes.
struct Url {
    std::string scheme;                    // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;       // serialized host (domain, "[v6]", IPv4 dotted, opaque); "" is the empty host
    std::optional<std::uint16_t> port;     // absent when default or not given
    bool opaque_path = false;              // true: path holds exactly one element, the opaque path
    std::vector<std::string> path;
    std::optional<std::string> query;      // without "?"
    std::optional<std::string> fragment;   // without "#"

    // Serializers, as the URL Standard's API exposes them.
    std::string href() const;              // the URL serializer
    std::string origin() const;            // "scheme://host[:port]" for tuple origins, else "null"
    std::string protocol() const;          // scheme + ":"
    std::string host_with_port() const;    // the API's "host"
    std::string hostname() const;          // host text, "" when absent
    std::string port_text() const;         // "" or decimal
    std::string pathname() const;
    std::string search() const;            // "" or "?" + query (empty query gives "")
    std::string hash() const;              // "" or "#" + fragment

    bool is_special() const;

    // Setters with the standard's state-override semantics. A setter whose input
    // does not apply leaves the URL as it was.
    void set_pathname(std::string_view input);
    void set_search(std::string_view input);   // a leading "?" is removed; "" removes the query
    void set_hash(std::string_view input);     // a leading "#" is removed; "" removes the fragment
};

// Parse input, optionally against a base. Failure carries a short English
// description of the problem (for example "relative URL without a base").
Result<Url> parse(std::string_view input, const Url* base = nullptr);
Result<Url> parse(std::string_view input, std::string_view base);

// application/x-www-form-urlencoded serializer.
std::string form_urlencode(const std::vector<std::pair<std::string, std::string>>& pairs);

// Domain to ASCII (UTS #46 with the URL Standard's flags, beStrict false).
Result<std::string> domain_to_ascii(std::string_view domain);

}  // namespace qm::url
