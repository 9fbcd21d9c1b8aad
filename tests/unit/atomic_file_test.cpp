// Replacing a file atomically: the whole new content or the old one, never a leftover.
#include <gtest/gtest.h>

#include "os_for_tests.h"
#include "platform/files.h"
#include "temp_folder.h"

namespace qm {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The bytes include a NUL, a newline and a byte above 0x7f; the explicit length of 5 keeps the NUL
// from ending the string, and only f.json remains afterwards.
TEST(AtomicFile, WritesTheBytesExactly) {
    TempFolder folder;
    const std::string bytes = std::string("a\0b\n\xff", 5);
    ASSERT_TRUE(testing::os_files().write_atomic(folder.path() / "f.json", bytes).ok());
    EXPECT_EQ(read_file(folder.path() / "f.json"), bytes);
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"f.json"});
}

// A 1000-byte file replaced by five bytes holds exactly those five, with no tail of the old
// content.
TEST(AtomicFile, ReplacesALongerFileWhole) {
    TempFolder folder;
    write_file(folder.path() / "f.json", std::string(1000, 'x'));
    ASSERT_TRUE(testing::os_files().write_atomic(folder.path() / "f.json", "short").ok());
    EXPECT_EQ(read_file(folder.path() / "f.json"), "short");
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"f.json"});
}

TEST(AtomicFile, CreatesMissingParentFolders) {
    TempFolder folder;
    ASSERT_TRUE(testing::os_files().write_atomic(folder.path() / "a" / "b" / "f.json", "x").ok());
    EXPECT_EQ(read_file(folder.path() / "a" / "b" / "f.json"), "x");
}

// A file standing where the parent folder should be makes the write fail with a message, and that
// file keeps its content.
TEST(AtomicFile, ParentThatIsAFileFails) {
    TempFolder folder;
    write_file(folder.path() / "plain", "x");
    const Status status = testing::os_files().write_atomic(folder.path() / "plain" / "f.json", "y");
    EXPECT_FALSE(status.ok());
    EXPECT_FALSE(status.error().empty());
    EXPECT_EQ(read_file(folder.path() / "plain"), "x");
}

// A non-empty folder at the target cannot be replaced by the rename, and the failed write leaves
// no temporary file beside it.
TEST(AtomicFile, FailedRenameLeavesNoTemporaryFile) {
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "f.json");
    std::filesystem::create_directory(folder.path() / "f.json" / "inside");   // not empty: rename must fail
    EXPECT_FALSE(testing::os_files().write_atomic(folder.path() / "f.json", "y").ok());
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"f.json"});
}

// A path ending in a separator has no file name; the write fails and creates nothing.
TEST(AtomicFile, PathWithoutFileNameFails) {
    TempFolder folder;
    EXPECT_FALSE(testing::os_files().write_atomic(folder.path() / "", "y").ok());
    EXPECT_TRUE(TempFolder::entries(folder.path()).empty());
}

}  // namespace
}  // namespace qm
