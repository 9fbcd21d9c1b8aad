// Text between UTF-8, UTF-16 and file paths: what crosses into Win32 calls and back.
#include <gtest/gtest.h>

#include <string>

#include "os_for_tests.h"
#include "platform/files.h"
#include "common/utf8.h"
#include "common/utf8_path.h"
#include "temp_folder.h"

namespace qm {
namespace {

// A UTF-8 text and its UTF-16 form; each case is converted both ways.
struct Conversion {
    std::string utf8;
    std::u16string utf16;
};

TEST(Utf16, WellFormedTextRoundTrips) {
    const Conversion cases[] = {
        {"", u""},
        {"plain", u"plain"},
        {"caf\u00e9", u"caf\u00e9"},
        {"\u65e5\u672c\u8a9e", u"\u65e5\u672c\u8a9e"},
        {"\U0001F4C1 folder", u"\U0001F4C1 folder"},   // a surrogate pair
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
    };
    // Both directions must be exact, including the empty text and the embedded NUL whose lengths
    // are given explicitly.
    for (const Conversion& c : cases) {
        EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16) << c.utf8;
        EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8) << c.utf8;
    }
}

TEST(Utf16, IllFormedTextBecomesReplacementCharacters) {
    // A truncated sequence gives one U+FFFD, while an encoded surrogate gives one for each of its
    // three bytes.
    EXPECT_EQ(utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
    EXPECT_EQ(utf8_to_utf16("\xe6\x97"), u"\uFFFD");            // truncated sequence
    EXPECT_EQ(utf8_to_utf16("\xed\xa0\x80"), u"\uFFFD\uFFFD\uFFFD");   // an encoded surrogate
    EXPECT_EQ(utf16_to_utf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\uFFFDx");   // lone high surrogate
    EXPECT_EQ(utf16_to_utf8(u"x" + std::u16string(1, char16_t(0xDC00))), "x\uFFFD");   // lone low surrogate
}

TEST(Utf8Path, NonAsciiNamesSurviveTheFileSystem) {
    testing::TempFolder folder;
    const std::string name = "\u00c9t\u00e9 \u0416\u0443\u0440\u043d\u0430\u043b \u65e5\u672c \U0001F4C5";
    // The name is used for a folder and for a file inside it, so writing the file needs the
    // non-ASCII folder created too.
    const std::filesystem::path sub = folder.path() / path_from_utf8(name);
    EXPECT_EQ(path_to_utf8(path_from_utf8(name)), name);
    ASSERT_TRUE(testing::os_files().write_atomic(sub / path_from_utf8(name + ".json"), "{}").ok());
    // Listing the folders shows the name unchanged after passing through the file system.
    EXPECT_EQ(testing::TempFolder::entries(folder.path()), std::vector<std::string>{name});
    EXPECT_EQ(testing::TempFolder::entries(sub), std::vector<std::string>{name + ".json"});
    EXPECT_EQ(testing::read_file(sub / path_from_utf8(name + ".json")), "{}");
}

}  // namespace
}  // namespace qm
