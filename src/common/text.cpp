#include "common/text.h"

#include <cstdint>

namespace qm::text {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

size_t sequence_length(unsigned char lead) {
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) return 2;
    if ((lead & 0xF0) == 0xE0) return 3;
    if ((lead & 0xF8) == 0xF0) return 4;
    return 1;   // a stray byte counts as one unit
}

// Decodes the sequence starting at i; U+FFFD for malformed input.
char32_t decode_at(std::string_view s, size_t i, size_t len) {
    const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
    if (i + len > s.size()) return 0xFFFD;
    switch (len) {
        case 1: return b(0) < 0x80 ? b(0) : 0xFFFD;
        case 2: return ((b(0) & 0x1F) << 6) | (b(1) & 0x3F);
        case 3: return ((b(0) & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
        default: return ((b(0) & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    size_t begin = 0;
    while (begin < s.size()) {
        const size_t len = sequence_length(static_cast<unsigned char>(s[begin]));
        if (!is_white_space(decode_at(s, begin, len))) break;
        begin += len;
    }
    size_t end = s.size();
    while (end > begin) {
        size_t start = end - 1;   // step back to the lead byte of the last character
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80 && end - start < 4) --start;
        const size_t len = sequence_length(static_cast<unsigned char>(s[start]));
        if (start + len != end || !is_white_space(decode_at(s, start, len))) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string truncate_scalars(std::string_view s, std::size_t max_scalars) {
    size_t i = 0;
    for (size_t count = 0; i < s.size() && count < max_scalars; ++count) {
        const size_t len = sequence_length(static_cast<unsigned char>(s[i]));
        i = i + len > s.size() ? s.size() : i + len;
    }
    return std::string(s.substr(0, i));
}

}  // namespace qm::text
