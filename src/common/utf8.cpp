#include "common/utf8.h"

namespace qm {

Utf8Char utf8_next(std::string_view bytes, std::size_t i) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    if (lead < 0x80) return {lead, 1, true};
    std::size_t needed = 0;
    char32_t value = 0;
    unsigned char lower = 0x80;   // bounds of the first continuation byte
    unsigned char upper = 0xBF;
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
        return {0xFFFD, 1, false};
    }
    for (std::size_t k = 1; k <= needed; ++k) {
        // The offending byte starts the next sequence.
        if (i + k >= bytes.size()) return {0xFFFD, k, false};
        const auto b = static_cast<unsigned char>(bytes[i + k]);
        if (b < lower || b > upper) return {0xFFFD, k, false};
        lower = 0x80;
        upper = 0xBF;
        value = (value << 6) | (b & 0x3F);
    }
    return {value, needed + 1, true};
}

std::string utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Utf8Char c = utf8_next(bytes, i);
        out.append(c.valid ? bytes.substr(i, c.length) : std::string_view("\xEF\xBF\xBD"));
        i += c.length;
    }
    return out;
}

}  // namespace qm
