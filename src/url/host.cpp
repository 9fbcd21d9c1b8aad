/*
 * Turns a URL host into its serialized form. Input in brackets goes to the IPv6 parser and comes
 * back compressed, and input marked opaque is only checked for forbidden code points and
 * C0-percent-encoded. Anything else is percent-decoded, read as UTF-8, mapped to ASCII by IDNA or
 * by lower-casing, checked for forbidden characters and, when its last label is a number, reparsed
 * as IPv4 and written back in dotted decimal. split_on_dots and parse_ipv4_number serve both the
 * ends-in-a-number test and the IPv4 parser.
 */
#include "url/host.h"

#include <algorithm>
#include <vector>

#include "url/encoding.h"
#include "url/idna.h"
#include "url/url.h"

namespace qm::url {

namespace {

using detail::is_ascii_digit;
using detail::is_ascii_hex_digit;

bool is_forbidden_host_code_point(char32_t c) {
    switch (c) {
        case 0x00: case '\t': case '\n': case '\r': case ' ': case '#': case '/': case ':': case '<':
        case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
            return true;
        default:
            return false;
    }
}

bool is_forbidden_domain_code_point(char32_t c) {
    // Domains forbid more than opaque hosts do: also every C0 control, '%' and DEL.
    return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The result has at least one element, which callers rely on when they call back() unchecked:
// "a..b" gives {"a", "", "b"}, "a." gives {"a", ""}, and "" gives {""}.
std::vector<std::string_view> split_on_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t dot = s.find('.', start);
        parts.push_back(s.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

// The IPv4 number parser: decimal, "0x" hex or "0" octal. Values past 2^32 saturate,
// which every caller rejects.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) return std::nullopt;
    unsigned radix = 10;
    // A bare "0x" leaves nothing to read and yields 0; a lone "0" stays decimal, and "08" is octal
    // and fails on '8'.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    // Clamping at 2^33 keeps value * radix at most 2^37 on long inputs, and a clamped value is
    // still too large for any IPv4 part.
    constexpr std::uint64_t kSaturated = std::uint64_t{1} << 33;
    for (char ch : input) {
        const auto c = static_cast<unsigned char>(ch);
        const bool ok = radix == 16 ? is_ascii_hex_digit(c) : (is_ascii_digit(c) && unsigned(c - '0') < radix);
        if (!ok) return std::nullopt;
        value = std::min(value * radix + unsigned(detail::hex_value(c)), kSaturated);
    }
    return value;
}

// '%' is allowed here and copied as it is; other ASCII outside the C0 set stays literal, and
// non-ASCII becomes percent-encoded UTF-8.
Result<std::string> parse_opaque_host(std::u32string_view input) {
    std::string out;
    for (char32_t c : input) {
        if (is_forbidden_host_code_point(c)) return fail("invalid host character");
        detail::percent_encode_append(out, c, detail::EncodeSet::c0_control);
    }
    return out;
}

// An ASCII domain with no label starting with "xn--" needs no IDNA processing:
// UTS #46 with these flags only lower-cases it.
bool needs_idna(std::string_view domain) {
    if (std::any_of(domain.begin(), domain.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
        return true;
    for (std::string_view label : split_on_dots(domain)) {
        if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' && label[3] == '-')
            return true;
    }
    return false;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
    std::string result;
    if (needs_idna(domain)) {
        // Fails when no IDNA engine is in use, so every domain that needs IDNA is refused then.
        auto converted = idna::uts46_to_ascii(domain);
        if (!converted) return fail("invalid international domain name");
        result = std::move(*converted);
    } else {
        result.assign(domain);
        for (char& c : result) c = static_cast<char>(detail::ascii_lower(static_cast<unsigned char>(c)));
    }
    if (result.empty()) return fail("empty host");
    // Checked after the conversion, so a '%' that percent-decoding produced from "%25" fails here,
    // as does any non-ASCII byte the engine returns.
    for (char c : result) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 0x80 || is_forbidden_domain_code_point(u)) return fail("invalid domain character");
    }
    return result;
}

namespace detail {

// One trailing dot is ignored: "1.2.3.4." tests "4". A last label of digits counts however long it
// is, so "a.99999999999" is a number and then fails as IPv4; "0x1f" counts through the number
// parser, while "." and "" do not.
bool ends_in_a_number(std::string_view domain) {
    std::vector<std::string_view> parts = split_on_dots(domain);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    if (!last.empty() && std::all_of(last.begin(), last.end(), [](char c) { return is_ascii_digit(c); })) return true;
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    std::vector<std::string_view> parts = split_on_dots(input);
    // Only one trailing empty part is dropped; an empty part anywhere else fails in
    // parse_ipv4_number.
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return std::nullopt;
    std::vector<std::uint64_t> numbers;
    for (std::string_view part : parts) {
        auto n = parse_ipv4_number(part);
        if (!n) return std::nullopt;
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return std::nullopt;
    }
    const std::uint64_t last = numbers.back();
    if (last >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
    std::uint64_t address = last;
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
    return static_cast<std::uint32_t>(address);
}

std::optional<Ipv6Address> parse_ipv6(std::u32string_view input) {
    Ipv6Address address{};
    std::size_t piece = 0;
    std::optional<std::size_t> compress;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : char32_t(-1); };
    constexpr char32_t kEof = char32_t(-1);

    // A leading "::" marks the compression at piece 1; a single leading ':' fails.
    if (at(p) == ':') {
        if (at(p + 1) != ':') return std::nullopt;
        p += 2;
        compress = ++piece;
    }
    while (at(p) != kEof) {
        if (piece == 8) return std::nullopt;
        if (at(p) == ':') {
            if (compress) return std::nullopt;
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // At most four hex digits per piece; a fifth digit then fails below, as it is neither ':',
        // '.' nor the end.
        while (length < 4 && is_ascii_hex_digit(at(p))) {
            value = value * 16 + unsigned(hex_value(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            // An embedded IPv4 address fills the last two pieces.
            if (length == 0) return std::nullopt;
            // The digits just read as hex are reread as decimal from the piece's start, and piece
            // must be at most 6 so that the four numbers fit in two pieces.
            p -= length;
            if (piece > 6) return std::nullopt;
            int numbers_seen = 0;
            while (at(p) != kEof) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return std::nullopt;
                    }
                }
                if (!is_ascii_digit(at(p))) return std::nullopt;
                while (is_ascii_digit(at(p))) {
                    const unsigned number = at(p) - '0';
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;  // no leading zeros
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) return std::nullopt;
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return std::nullopt;
            break;
        }
        if (at(p) == ':') {
            ++p;
            if (at(p) == kEof) return std::nullopt;
        } else if (at(p) != kEof) {
            return std::nullopt;
        }
        address[piece++] = static_cast<std::uint16_t>(value);
    }
    if (compress) {
        // The pieces read after "::" are moved to the end: for "::1" the 1 read into piece 1 ends
        // up in piece 7.
        std::size_t swaps = piece - *compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[*compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialize_ipv4(std::uint32_t address) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        out += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) out += '.';
    }
    return out;
}

std::string serialize_ipv6(const Ipv6Address& address) {
    // Compress the first longest run of two or more zero pieces.
    std::optional<std::size_t> compress;
    // best starts at 1, so only runs of two or more zero pieces are compressed, and the strict >
    // keeps the first of equal runs: [1,0,0,2,0,0,0,3] gives "1:0:0:2::3".
    std::size_t best = 1;
    for (std::size_t i = 0; i < 8;) {
        std::size_t j = i;
        while (j < 8 && address[j] == 0) ++j;
        if (j - i > best) {
            best = j - i;
            compress = i;
        }
        i = j == i ? i + 1 : j;
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < 8; ++i) {
        if (compress && i == *compress) {
            out += i == 0 ? "::" : ":";
            i += best - 1;
            continue;
        }
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (address[i] >> shift) & 0xF;
            // Leading zero digits are skipped, and shift == 0 still writes one digit, so a zero
            // piece prints "0".
            if (digit != 0 || started || shift == 0) {
                out += kHex[digit];
                started = true;
            }
        }
        if (i != 7) out += ':';
    }
    return out;
}

Result<std::string> parse_host(std::u32string_view input, bool is_opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.size() < 2 || input.back() != ']') return fail("invalid IPv6 address");
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) return fail("invalid IPv6 address");
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (is_opaque) return parse_opaque_host(input);
    // Percent-decode, then read the bytes as UTF-8 (ill-formed sequences become U+FFFD).
    const std::string domain = utf8_encode(utf8_decode(percent_decode(utf8_encode(input))));
    auto ascii = domain_to_ascii(domain);
    if (!ascii) return ascii;
    if (ends_in_a_number(*ascii)) {
        auto address = parse_ipv4(*ascii);
        if (!address) return fail("invalid IPv4 address");
        return serialize_ipv4(*address);
    }
    return ascii;
}

}  // namespace detail
}  // namespace qm::url
