/*
 * Percent-encode sets are built at compile time as 128-entry tables, each one an earlier set plus
 * extra characters, and set_of maps the EncodeSet enum onto them. percent_encode_append writes an
 * ASCII code point either raw or as "%XX", as that table says, and writes any other code point as
 * its UTF-8 bytes, each one percent-encoded. percent_decode turns valid "%XX" escapes back into
 * bytes, and the UTF-8 helpers convert between code points and bytes, writing surrogates and
 * values past U+10FFFF as U+FFFD.
 */
#include "url/encoding.h"

#include "common/utf8.h"

#include <array>
#include <cstdint>

namespace qm::url::detail {

namespace {

// One bit per ASCII code point; code points above U+007E are in every set.
struct AsciiSet {
    std::array<bool, 128> bits{};
    // Returns a changed copy and leaves *this alone, which is what lets the constants below chain:
    // kPath is kQuery plus four characters, and kQuery stays as it was.
    constexpr AsciiSet with(std::string_view chars) const {
        AsciiSet s = *this;
        for (char ch : chars) s.bits[static_cast<unsigned char>(ch)] = true;
        return s;
    }
};

constexpr AsciiSet make_c0_control() {
    AsciiSet s;
    for (int i = 0; i < 0x20; ++i) s.bits[i] = true;
    s.bits[0x7F] = true;
    return s;
}

constexpr AsciiSet kC0Control = make_c0_control();
constexpr AsciiSet kFragment = kC0Control.with(" \"<>`");
constexpr AsciiSet kQuery = kC0Control.with(" \"#<>");
constexpr AsciiSet kSpecialQuery = kQuery.with("'");
constexpr AsciiSet kPath = kQuery.with("?`{}");
constexpr AsciiSet kUserinfo = kPath.with("/:;=@[\\]^|");
constexpr AsciiSet kComponent = kUserinfo.with("$%&+,");
constexpr AsciiSet kFormUrlencoded = kComponent.with("!'()~");

constexpr const AsciiSet& set_of(EncodeSet set) {
    switch (set) {
        case EncodeSet::c0_control: return kC0Control;
        case EncodeSet::fragment: return kFragment;
        case EncodeSet::query: return kQuery;
        case EncodeSet::special_query: return kSpecialQuery;
        case EncodeSet::path: return kPath;
        case EncodeSet::userinfo: return kUserinfo;
        case EncodeSet::component: return kComponent;
        case EncodeSet::form_urlencoded: return kFormUrlencoded;
    }
    // Reached only for a value outside the enumerators; it falls back to the smallest set.
    return kC0Control;
}

void append_percent_byte(std::string& out, unsigned char byte) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[byte >> 4];
    out += kHex[byte & 0xF];
}

}  // namespace

// The c > 0x7E test short-circuits before the table is read, so bits is only indexed at 0..0x7E,
// and U+007F counts as in every set through that test.
bool in_encode_set(char32_t c, EncodeSet set) { return c > 0x7E || set_of(set).bits[c]; }

void percent_encode_append(std::string& out, char32_t c, EncodeSet set) {
    if (c < 0x80) {
        if (in_encode_set(c, set)) {
            append_percent_byte(out, static_cast<unsigned char>(c));
        } else {
            out += static_cast<char>(c);
        }
        return;
    }
    // Every UTF-8 byte here is 0x80 or above, so each one is encoded whatever the set: U+00E9
    // becomes "%C3%A9".
    std::string bytes;
    utf8_append(bytes, c);
    for (char b : bytes) append_percent_byte(out, static_cast<unsigned char>(b));
}

std::string percent_decode(std::string_view input) {
    std::string out;
    out.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        // Two hex digits must follow the '%': "%41" becomes "A", while "%4" at the end or "%G1"
        // are copied unchanged. Decoded bytes are not read again, so "%2541" gives "%41".
        if (input[i] == '%' && i + 2 < input.size() && is_ascii_hex_digit(static_cast<unsigned char>(input[i + 1])) &&
            is_ascii_hex_digit(static_cast<unsigned char>(input[i + 2]))) {
            out += static_cast<char>(hex_value(static_cast<unsigned char>(input[i + 1])) * 16 +
                                     hex_value(static_cast<unsigned char>(input[i + 2])));
            i += 2;
        } else {
            out += input[i];
        }
    }
    return out;
}

std::u32string utf8_decode(std::string_view bytes) {
    std::u32string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = utf8_next(bytes, i);
        out += c.value;
        i += c.length;
    }
    return out;
}

void utf8_append(std::string& out, char32_t c) {
    // Example: U+20AC takes the three-byte branch, 0xE0|0x2, then 0x80|0x02, then 0x80|0x2C,
    // giving E2 82 AC.
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string utf8_encode(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char32_t c : text) utf8_append(out, c);
    return out;
}

}  // namespace qm::url::detail
