// Saving the desktop state on Windows: while another program (a scanner, the search indexer) holds
// the file open without sharing its removal, when the file is read-only, and past MAX_PATH.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <thread>

#include "os_for_tests.h"
#include "port/windows/services/win32_files.h"
#include "state/app_state.h"
#include "temp_folder.h"

namespace qm {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The location saved as lastUrl in these tests; callers wrap it in quotes themselves when building
// the expected JSON.
const std::string kHome = "https://quillmarch.com/home";

// Builds the expected saved text with both arguments inserted verbatim as JSON values, so callers
// pass a quoted string or null for last_url and a number or null for zoom; state_text("null",
// "1.25") gives lastUrl null and zoom 1.25 on their own indented lines.
std::string state_text(const std::string& last_url, const std::string& zoom) {
    return "{\n  \"lastUrl\": " + last_url + ",\n  \"zoom\": " + zoom + "\n}";
}

// Another program's handle on the file: reading, sharing reading and writing but not removal,
// as scanners open what they read.
HANDLE hold(const std::filesystem::path& file) {
    // OPEN_EXISTING makes this return INVALID_HANDLE_VALUE when the file is missing, which each
    // test asserts before using the handle; leaving out FILE_SHARE_DELETE is what refuses a rename
    // or delete over the file while the handle stays open.
    return CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

TEST(StateSave, AFileHeldForAMomentIsReplacedOnceItIsLetGo) {
    TempFolder folder;
    const auto file = folder.path() / "desktop-state.json";
    write_file(file, "old");
    HANDLE held = hold(file);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    // The hold ends on another thread after 150 ms, so the save starts while the file is held and
    // must still succeed once the handle closes.
    std::thread scanner([held] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        CloseHandle(held);
    });
    const Status saved = platform::windows_desktop::write_file_atomic(file, "new");
    scanner.join();
    EXPECT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(file), "new");
    // Exactly one entry must remain: no other file written on the way may be left beside the
    // target.
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"desktop-state.json"});
}

TEST(StateSave, AFileHeldThroughoutKeepsTheRecordForTheNextSave) {
    TempFolder folder;
    const auto file = folder.path() / "desktop-state.json";
    // Loading from an empty folder and setting the location writes the file at once, as the next
    // assertion checks, with zoom still null.
    auto state = state::load_state(folder.path(), testing::os_files());
    state->set_last_url(kHome);
    ASSERT_EQ(read_file(file), state_text("\"" + kHome + "\"", "null"));

    HANDLE held = hold(file);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    const auto start = std::chrono::steady_clock::now();
    // With the handle held throughout, this save fails, and the set_zoom after it meets the same
    // held file, so the new zoom reaches memory but not the file.
    EXPECT_FALSE(platform::windows_desktop::write_file_atomic(file, "new").ok());
    state->set_zoom(1.5);
    // The time covers both failed saves, so each must give up quickly instead of waiting for the
    // handle.
    const auto waited = std::chrono::steady_clock::now() - start;
    CloseHandle(held);
    EXPECT_LT(waited, std::chrono::seconds(3));   // the retries are brief
    EXPECT_EQ(read_file(file), state_text("\"" + kHome + "\"", "null"));
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"desktop-state.json"});
    EXPECT_EQ(state->effective_zoom(), 1.5);

    // The location is unchanged, yet this save still writes, carrying the zoom that failed to
    // reach the file earlier.
    state->set_last_url(kHome);   // the same location: saved now all the same
    EXPECT_EQ(read_file(file), state_text("\"" + kHome + "\"", "1.5"));
}

TEST(StateSave, AReadOnlyFileIsReplaced) {
    TempFolder folder;
    const auto file = folder.path() / "desktop-state.json";
    write_file(file, "old");
    // The read-only attribute would refuse a plain open for writing, so the save must get past it
    // to replace the file.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    const Status saved = platform::windows_desktop::write_file_atomic(file, "new");
    EXPECT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(read_file(file), "new");
    EXPECT_EQ(TempFolder::entries(folder.path()), std::vector<std::string>{"desktop-state.json"});
}

TEST(StateSave, PathsPastMaxPathAreWrittenAndRead) {
    TempFolder folder;
    std::filesystem::path deep = folder.path();
    // Each part adds 101 characters with its separator, 303 in all, so the path exceeds MAX_PATH
    // (260) whatever the temporary folder's own length.
    for (char part : {'a', 'b', 'c'}) deep /= std::string(100, part);
    ASSERT_GT(deep.native().size(), static_cast<std::size_t>(MAX_PATH));
    {
        auto state = state::load_state(deep, testing::os_files());
        state->set_zoom(1.25);
    }
    EXPECT_EQ(platform::windows_desktop::read_whole_file(deep / "desktop-state.json"), state_text("null", "1.25"));
    EXPECT_EQ(state::load_state(deep, testing::os_files())->effective_zoom(), 1.25);
}

}  // namespace
}  // namespace qm
