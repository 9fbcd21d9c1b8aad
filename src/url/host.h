// Host parsing and serialization: domains (IDNA), IPv4, IPv6 and opaque hosts.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qm::url::detail {

// The host parser. Returns the serialized host: a domain, dotted IPv4, "[IPv6]",
// an opaque host, or "" (the empty host, only for opaque hosts).
Result<std::string> parse_host(std::u32string_view input, bool is_opaque);

using Ipv6Address = std::array<std::uint16_t, 8>;

std::optional<std::uint32_t> parse_ipv4(std::string_view input);
std::optional<Ipv6Address> parse_ipv6(std::u32string_view input);
std::string serialize_ipv4(std::uint32_t address);
std::string serialize_ipv6(const Ipv6Address& address);  // without brackets
bool ends_in_a_number(std::string_view domain);

}  // namespace qm::url::detail
