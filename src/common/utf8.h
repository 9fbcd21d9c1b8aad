// UTF-8 decoding shared by every layer that reads outside text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm {

struct Utf8Char {
    char32_t value;       // U+FFFD when the sequence is ill-formed
    std::size_t length;   // bytes taken: the sequence, or its maximal ill-formed subpart (at least 1)
    bool valid;
};

// The character that starts at bytes[i] (i < bytes.size()).
Utf8Char utf8_next(std::string_view bytes, std::size_t i);

// The bytes as UTF-8 text: each ill-formed sequence (its maximal subpart) becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// UTF-8 to UTF-16 (the text of every Win32 call): each ill-formed sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view bytes);
// UTF-16 to UTF-8: each unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);

}  // namespace qm
