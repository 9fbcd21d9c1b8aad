// Code points, UTF-8 and percent-encoding as the URL parser uses them.
#pragma once

#include <string>
#include <string_view>

namespace qm::url::detail {

// The percent-encode sets, each a superset of the one before it except where noted.
enum class EncodeSet {
    c0_control,       // C0 controls and every code point above U+007E
    fragment,         // C0 control set + space " < > `
    query,            // C0 control set + space " # < >
    special_query,    // query set + '
    path,             // query set + ? ` { }
    userinfo,         // path set + / : ; = @ [ \ ] ^ |
    component,        // userinfo set + $ % & + ,
    form_urlencoded,  // component set + ! ' ( ) ~
};

bool in_encode_set(char32_t c, EncodeSet set);

// Appends c to out: its UTF-8 bytes, each one in the set written as "%XX" (upper-case hex).
void percent_encode_append(std::string& out, char32_t c, EncodeSet set);

// Each "%XX" with two hex digits becomes that byte; anything else is kept as it is.
std::string percent_decode(std::string_view input);

// UTF-8 decode: every ill-formed sequence (its maximal subpart) becomes U+FFFD.
std::u32string utf8_decode(std::string_view bytes);
void utf8_append(std::string& out, char32_t c);
std::string utf8_encode(std::u32string_view text);

inline bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
inline bool is_ascii_alpha(char32_t c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }
inline bool is_ascii_alphanumeric(char32_t c) { return is_ascii_digit(c) || is_ascii_alpha(c); }
inline bool is_ascii_hex_digit(char32_t c) { return is_ascii_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }
inline char32_t ascii_lower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + 0x20 : c; }
inline int hex_value(char32_t c) { return is_ascii_digit(c) ? int(c - '0') : int((c | 0x20) - 'a' + 10); }

}  // namespace qm::url::detail
