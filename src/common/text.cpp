/*
 * Trims Unicode white space from both ends of text and cuts text to a count of scalar values. Both
 * walk the text with utf8_next, so a multi-byte character is never split.
 */
#include "common/text.h"

#include "common/utf8.h"

namespace qm::text {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
    // begin stays at s.size() until a character that is not white space appears. Empty or
    // all-white-space text leaves begin >= end and returns an empty view.
    size_t begin = s.size();   // start of the first character that is not white space
    size_t end = 0;            // end of the last one
    for (size_t i = 0; i < s.size();) {
        const Utf8Char c = utf8_next(s, i);
        // Ill-formed bytes count as not white space, so they are kept.
        if (!c.valid || !is_white_space(c.value)) {
            if (begin == s.size()) begin = i;
            end = i + c.length;
        }
        i += c.length;
    }
    return begin < end ? s.substr(begin, end - begin) : std::string_view();
}

std::string truncate_scalars(std::string_view s, std::size_t max_scalars) {
    size_t i = 0;
    // For example, "né!" with a limit of 2 takes 'n' (1 byte) and 'é' (2 bytes), giving the first
    // 3 bytes.
    for (size_t count = 0; i < s.size() && count < max_scalars; ++count) i += utf8_next(s, i).length;
    return std::string(s.substr(0, i));
}

}  // namespace qm::text
