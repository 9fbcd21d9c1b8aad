// AppState: loading desktop-state.json, when it is written and what it then holds.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "os_for_tests.h"
#include "state/app_state.h"
#include "temp_folder.h"
#include "url/url.h"

namespace qm::state {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// Builds the exact text a save should produce: two-space indent, lastUrl before zoom, and each
// value already in JSON form, so a string needs its own quotes and an absent value is passed as
// "null". For example, file_text("null", "1.1") is the record written after a first zoom change
// with no location.
std::string file_text(const std::string& last_url, const std::string& zoom) {
    return "{\n  \"lastUrl\": " + last_url + ",\n  \"zoom\": " + zoom + "\n}";
}

// Each test gets a fresh temporary folder; load() can seed desktop-state.json before load_state
// reads the folder, and written() reads back what was saved, or nothing when no file exists.
class AppStateFile : public ::testing::Test {
protected:
    std::filesystem::path file() const { return folder_.path() / "desktop-state.json"; }
    std::unique_ptr<AppState> load(const std::optional<std::string>& existing = std::nullopt) {
        if (existing) write_file(file(), *existing);
        return load_state(folder_.path(), testing::os_files());
    }
    std::optional<std::string> written() const { return read_file(file()); }

    TempFolder folder_;
};

// With no file, loading gives the default record and zoom 1.0, and loading alone must not create
// the file.
TEST_F(AppStateFile, NoFileStartsEmptyAndWritesNothing) {
    auto state = load();
    EXPECT_EQ(state->state_file(), file());
    EXPECT_EQ(state->persisted(), Persisted{});
    EXPECT_EQ(state->last_url(), std::nullopt);
    EXPECT_EQ(state->effective_zoom(), 1.0);
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// The first save writes both members even when only zoom is known; the unknown location is written
// as null, not left out.
TEST_F(AppStateFile, FirstZoomChangeWritesNullLocation) {
    auto state = load();
    state->set_zoom(1.1);
    EXPECT_EQ(written(), file_text("null", "1.1"));
}

// A file holding only zoom loads; a later location change writes a full record that keeps the
// loaded 1.25.
TEST_F(AppStateFile, ZoomOnlyFileGainsTheLocation) {
    auto state = load(R"({"zoom": 1.25})");
    EXPECT_EQ(state->effective_zoom(), 1.25);
    EXPECT_EQ(state->last_url(), std::nullopt);
    state->set_last_url("https://app.quillmarch.com/schedules");
    EXPECT_EQ(written(), file_text("\"https://app.quillmarch.com/schedules\"", "1.25"));
}

// 3 lies outside the accepted range (0.5 to 2.0, see EffectiveZoom), so the window uses 1.0, but
// the stored 3.0 is kept and written back with a decimal point.
TEST_F(AppStateFile, OutOfRangeZoomIsKeptAndWrittenBack) {
    auto state = load(R"({"zoom": 3})");
    EXPECT_EQ(state->effective_zoom(), 1.0);
    EXPECT_EQ(state->persisted().zoom, 3.0);
    state->set_last_url("https://quillmarch.com/dashboard");
    EXPECT_EQ(written(), file_text("\"https://quillmarch.com/dashboard\"", "3.0"));
}

// A zoom given as a string rejects the whole record, so the valid lastUrl is dropped too, and the
// file stays byte for byte as it was.
TEST_F(AppStateFile, RejectedFileIsIgnoredWholeAndLeftInPlace) {
    const std::string bad = R"({"lastUrl": "https://quillmarch.com/dashboard", "zoom": "1.5"})";
    auto state = load(bad);
    EXPECT_EQ(state->persisted(), Persisted{});
    EXPECT_EQ(written(), bad);   // nothing is rewritten at start-up
}

// A repeated member rejects the file even when both values agree.
TEST_F(AppStateFile, DuplicateLocationIsRejected) {
    auto state = load(R"({"lastUrl": "https://quillmarch.com/home", "lastUrl": "https://quillmarch.com/home"})");
    EXPECT_EQ(state->last_url(), std::nullopt);
}

// An unknown member does not stop loading, and the file stays untouched until a save; the next
// save writes only the two known members, so "version" is gone.
TEST_F(AppStateFile, ExtraMemberLoadsAndIsDroppedByTheNextSave) {
    const std::string with_version = R"({"version": 7, "lastUrl": "https://quillmarch.com/home", "zoom": 0.9})";
    auto state = load(with_version);
    EXPECT_EQ(state->last_url(), "https://quillmarch.com/home");
    EXPECT_EQ(state->effective_zoom(), 0.9);
    EXPECT_EQ(written(), with_version);
    state->set_zoom(1.1);
    EXPECT_EQ(written(), file_text("\"https://quillmarch.com/home\"", "1.1"));
}

// Deleting the file between calls shows whether a save happened: setting the location already held
// writes nothing. A location that differs by a trailing slash is new and is written, with zoom
// null because it was never set.
TEST_F(AppStateFile, SameLocationTwiceWritesOnce) {
    auto state = load();
    state->set_last_url("https://quillmarch.com/home");
    ASSERT_TRUE(std::filesystem::remove(file()));
    state->set_last_url("https://quillmarch.com/home");
    EXPECT_FALSE(std::filesystem::exists(file()));
    state->set_last_url("https://quillmarch.com/home/");   // differs by one byte
    EXPECT_EQ(written(), file_text("\"https://quillmarch.com/home/\"", "null"));
}

// A location loaded from the file counts as already saved, so setting it again writes nothing.
TEST_F(AppStateFile, LocationReadFromTheFileCountsAsStored) {
    auto state = load(file_text("\"https://quillmarch.com/home\"", "1.0"));
    ASSERT_TRUE(std::filesystem::remove(file()));
    state->set_last_url("https://quillmarch.com/home");
    EXPECT_FALSE(std::filesystem::exists(file()));
}

// Unlike the location, setting zoom to the value it already has still rewrites the file, here
// making it again after it was deleted.
TEST_F(AppStateFile, ZoomResetAtOneStillRewrites) {
    auto state = load(file_text("null", "1.0"));
    ASSERT_TRUE(std::filesystem::remove(file()));
    state->set_zoom(1.0);
    EXPECT_EQ(written(), file_text("null", "1.0"));
}

// Neither level of the state folder exists; the first save creates both.
TEST_F(AppStateFile, MissingFoldersAreCreated) {
    auto state = load_state(folder_.path() / "a" / "b", testing::os_files());
    state->set_zoom(1.5);
    EXPECT_EQ(read_file(folder_.path() / "a" / "b" / "desktop-state.json"), file_text("null", "1.5"));
}

// Three saves in a row leave only the state file in the folder, with no temporary file from any
// save.
TEST_F(AppStateFile, SavesLeaveNoTemporaryFiles) {
    auto state = load();
    state->set_zoom(1.1);
    state->set_last_url("https://quillmarch.com/home");
    state->set_zoom(0.9);
    EXPECT_EQ(TempFolder::entries(folder_.path()), std::vector<std::string>{"desktop-state.json"});
}

// The save fails because the state folder path is a plain file, yet the new values still hold in
// memory and the blocking file keeps its content.
TEST_F(AppStateFile, WriteFailureKeepsTheValuesInMemory) {
    // The "folder" is a plain file: neither the folder nor the state file can be made.
    write_file(folder_.path() / "blocked", "x");
    auto state = load_state(folder_.path() / "blocked", testing::os_files());
    state->set_zoom(1.5);
    state->set_last_url("https://quillmarch.com/home");
    EXPECT_EQ(state->persisted(), (Persisted{"https://quillmarch.com/home", 1.5}));
    EXPECT_EQ(read_file(folder_.path() / "blocked"), "x");
}

// A save that fails is not forgotten: the record is written by the next save, even one that
// would write nothing (the same location), or when the application ends.
TEST_F(AppStateFile, AFailedSaveIsWrittenLater) {
    // A folder where the file should be, with something in it: the file cannot replace it.
    const auto block = [&] {
        std::filesystem::remove(file());
        std::filesystem::create_directory(file());
        write_file(file() / "inside", "x");
    };
    const auto unblock = [&] { std::filesystem::remove_all(file()); };
    const std::string home = "https://quillmarch.com/home";
    {
        // The zoom save fails while the path is blocked. After unblocking, setting the same
        // location, which alone would write nothing, writes the record with the pending zoom. Once
        // that save has succeeded, a repeat and save_if_unsaved write nothing.
        auto state = load();
        state->set_last_url(home);
        block();
        state->set_zoom(1.5);
        unblock();
        state->set_last_url(home);   // the same location
        EXPECT_EQ(written(), file_text("\"" + home + "\"", "1.5"));
        std::filesystem::remove(file());
        state->set_last_url(home);   // saved: nothing to do
        state->save_if_unsaved();
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
    {
        // Here only save_if_unsaved is left to write the failed zoom save, and it does, with the
        // location still null.
        auto state = load();
        block();
        state->set_zoom(0.9);
        unblock();
        state->save_if_unsaved();    // as the application ends
        EXPECT_EQ(written(), file_text("null", "0.9"));
    }
}

// A folder in place of the file cannot be read as a record, so loading falls back to defaults
// instead of failing.
TEST_F(AppStateFile, UnreadableFileGivesDefaults) {
    std::filesystem::create_directory(file());   // a folder where the file should be
    auto state = load();
    EXPECT_EQ(state->persisted(), Persisted{});
}

// Without a state folder, state_file is empty and changes are kept only in memory.
TEST(AppStateNoFolder, StartsEmptyAndKeepsChangesInMemoryOnly) {
    auto state = load_state(std::nullopt, testing::os_files());
    EXPECT_EQ(state->state_file(), std::nullopt);
    state->set_zoom(1.25);
    state->set_last_url("https://quillmarch.com/home");
    EXPECT_EQ(state->effective_zoom(), 1.25);
    EXPECT_EQ(state->last_url(), "https://quillmarch.com/home");
}

// One row of the zoom table: the stored zoom, absent when none, and the effective zoom expected
// from it.
struct ZoomCase {
    std::optional<double> stored;
    double effective;
};

class EffectiveZoom : public ::testing::TestWithParam<ZoomCase> {};

// AppState is built straight from a record, with no file involved, so only the range rule is under
// test.
TEST_P(EffectiveZoom, StoredZoomWithinRangeElseOne) {
    AppState state(Persisted{std::nullopt, GetParam().stored});
    EXPECT_EQ(state.effective_zoom(), GetParam().effective);
}

// Both ends, 0.5 and 2.0, are within range; just outside them (0.49, 2.01), zero, negatives, NaN
// and infinity all give 1.0.
INSTANTIATE_TEST_SUITE_P(Cases, EffectiveZoom,
                         ::testing::Values(ZoomCase{std::nullopt, 1.0}, ZoomCase{0.5, 0.5}, ZoomCase{2.0, 2.0},
                                           ZoomCase{1.25, 1.25}, ZoomCase{0.67, 0.67}, ZoomCase{0.49, 1.0},
                                           ZoomCase{2.01, 1.0}, ZoomCase{3.0, 1.0}, ZoomCase{0.0, 1.0},
                                           ZoomCase{-1.0, 1.0},
                                           ZoomCase{std::numeric_limits<double>::quiet_NaN(), 1.0},
                                           ZoomCase{std::numeric_limits<double>::infinity(), 1.0}));

// Four threads each make ten zoom and location changes on one state. After they join, the file
// must parse as one whole record equal to what memory holds, with no temporary file left, so
// concurrent saves must not mix their writes.
TEST_F(AppStateFile, ConcurrentSavesLeaveOneCompleteRecord) {
    auto state = load();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                state->set_zoom(0.5 + 0.1 * t);
                state->set_last_url("https://quillmarch.com/home/" + std::to_string(t) + "/" + std::to_string(i));
            }
        });
    }
    for (auto& thread : threads) thread.join();
    const auto text = written();
    ASSERT_TRUE(text.has_value());
    const auto record = parse_state(*text);
    ASSERT_TRUE(record.has_value()) << *text;
    EXPECT_EQ(*record, state->persisted());
    EXPECT_EQ(TempFolder::entries(folder_.path()), std::vector<std::string>{"desktop-state.json"});
}

// remember_location goes through the URL policy: only app locations, normalised.
struct RememberCase {
    // The page URL to remember, and the location expected to be stored, absent when the policy
    // rejects the page.
    const char* page;
    std::optional<std::string> stored;
};

// The file fixture combined with a parameter, so each case starts from an empty folder.
class RememberLocation : public AppStateFile, public ::testing::WithParamInterface<RememberCase> {};

// A rejected page leaves the location unset and creates no file; an accepted one is written with
// zoom null.
TEST_P(RememberLocation, StoresOnlyRememberableLocations) {
    auto state = load();
    const auto page = url::parse(GetParam().page);
    ASSERT_TRUE(page.ok()) << GetParam().page;
    state->remember_location(*page);
    EXPECT_EQ(state->last_url(), GetParam().stored);
    if (GetParam().stored) {
        EXPECT_EQ(written(), file_text("\"" + *GetParam().stored + "\"", "null"));
    } else {
        EXPECT_FALSE(std::filesystem::exists(file()));
    }
}

// Query and fragment are dropped, and so is port 8443. The sign-in path, plain http and a host
// outside the app's domain are not remembered.
INSTANTIATE_TEST_SUITE_P(
    Cases, RememberLocation,
    ::testing::Values(RememberCase{"https://app.quillmarch.com/dashboard/week?x=1#top",
                                   "https://app.quillmarch.com/dashboard/week"},
                      RememberCase{"https://quillmarch.com:8443/g/team", "https://quillmarch.com/g/team"},
                      RememberCase{"https://quillmarch.com/login", std::nullopt},
                      RememberCase{"http://quillmarch.com/dashboard", std::nullopt},
                      RememberCase{"https://example.com/dashboard", std::nullopt}));

// The two URLs differ only in query and fragment, so they normalise to the same location and the
// second call writes nothing.
TEST_F(AppStateFile, RememberingTheSameLocationTwiceWritesOnce) {
    auto state = load();
    const auto first = url::parse("https://quillmarch.com/schedules?week=1");
    const auto second = url::parse("https://quillmarch.com/schedules#top");
    ASSERT_TRUE(first.ok() && second.ok());
    state->remember_location(*first);
    ASSERT_TRUE(std::filesystem::remove(file()));
    state->remember_location(*second);   // the same location once normalised
    EXPECT_FALSE(std::filesystem::exists(file()));
}

}  // namespace
}  // namespace qm::state
