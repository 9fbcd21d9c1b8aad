/*
 * Tests trim_white_space, which strips Unicode White_Space from both ends but leaves malformed
 * bytes, and truncate_scalars, which counts code points rather than bytes.
 */
#include <gtest/gtest.h>

#include "common/text.h"

using qm::text::trim_white_space;
using qm::text::truncate_scalars;

TEST(Text, TrimsUnicodeWhiteSpaceOnBothEnds) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"  Schedule  ", "Schedule"},
        {"\t\n Week \r", "Week"},
        {"\u00a0\u2003Team\u3000", "Team"},        // no-break space, em space, ideographic space
        {"\u2028x\u2029", "x"},
        {"   ", ""},
        {"", ""},
        {"a b", "a b"},                             // inner space stays
        {"\u200bZero\u200b", "\u200bZero\u200b"},   // zero-width space is not White_Space
        {"\xff Bad", "\xff Bad"},                   // malformed bytes are not trimmed
    };
    for (const auto& c : cases) EXPECT_EQ(trim_white_space(c.in), c.out) << c.in;
}

TEST(Text, TruncatesByScalarValuesNeverSplittingOne) {
    EXPECT_EQ(truncate_scalars("abcdef", 3), "abc");
    EXPECT_EQ(truncate_scalars("ab", 5), "ab");
    // Two four-byte characters are kept, eight bytes in all.
    EXPECT_EQ(truncate_scalars("\U0001F600\U0001F601\U0001F602", 2), "\U0001F600\U0001F601");
    // é takes two bytes and € takes three, so keeping two scalars keeps five bytes.
    EXPECT_EQ(truncate_scalars("é€x", 2), "é€");
    EXPECT_EQ(truncate_scalars("", 0), "");
}
