/*
 * utf8_next decodes UTF-8 one character at a time. It takes the well-formed sequence at a
 * position, or only its maximal ill-formed subpart, and always at least one byte. utf8_lossy and
 * utf8_to_utf16 walk text with it and write U+FFFD for each ill-formed piece. utf16_to_utf8
 * encodes the other way, joining surrogate pairs and replacing unpaired surrogates.
 */
#include "common/utf8.h"

namespace qm {

Utf8Char utf8_next(std::string_view bytes, std::size_t i) {
    // There is no bounds check here, so i must be below bytes.size().
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t needed = 0;
    char32_t value = 0;
    unsigned char lower = 0x80;   // bounds of the first continuation byte
    unsigned char upper = 0xBF;
    // Leads 0xC0 and 0xC1 are left out, since they could only form overlong encodings of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        needed = 1;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        needed = 2;
        value = lead & 0x0F;
        if (lead == 0xE0) lower = 0xA0;   // no overlong forms
        if (lead == 0xED) upper = 0x9F;   // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        needed = 3;
        value = lead & 0x07;
        if (lead == 0xF0) lower = 0x90;   // no overlong forms
        if (lead == 0xF4) upper = 0x8F;   // nothing above U+10FFFF
    } else {
        // A lone continuation byte (0x80–0xBF) or a byte from 0xF5 to 0xFF takes exactly one byte.
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        // The offending byte starts the next sequence.
        if (i + k >= bytes.size()) return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        // For example, E2 41 gives length 1, and 0x41 then decodes as 'A' on the next call.
        if (b < lower || b > upper) return {0xFFFD, k, false};
        // Only the first continuation byte has the narrowed bounds.
        lower = 0x80;
        upper = 0xBF;
        // For example, E2 82 AC gives 0x2, then 0x82, then 0x20AC.
        value = (value << 6) | (b & 0x3F);
    }
    return {value, needed + 1, true};
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = utf8_next(bytes, i);
        // Valid sequences are copied byte for byte, and each ill-formed piece becomes the UTF-8
        // encoding of U+FFFD.
        out.append(c.valid ? bytes.substr(i, c.length) : std::string_view("\xEF\xBF\xBD"));
        i += c.length;
    }
    return out;
}

std::u16string utf8_to_utf16(std::string_view bytes) {
    std::u16string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = utf8_next(bytes, i);
        // Characters above U+FFFF become a surrogate pair. For example, U+1F600 gives v = 0xF600
        // and the units D83D DE00. The value 0xFFFD from an ill-formed piece stays a single unit.
        if (c.value >= 0x10000) {
            const char32_t v = c.value - 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (v & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c.value));
        }
        i += c.length;
    }
    return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        // A high surrogate followed by a low one combines into one character, so D83D DE00 gives
        // 0x1F600.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        // The encoded length is 1 to 4 bytes by range. c is at most 0x10FFFF here, the largest
        // value a surrogate pair can give.
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

}  // namespace qm
