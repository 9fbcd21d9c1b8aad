// The window-geometry store: written whole, read entry by entry.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "os_for_tests.h"
#include "state/geometry_tracker.h"
#include "state/window_geometry.h"
#include "temp_folder.h"

namespace qm::state {
namespace {

using testing::read_file;
using testing::TempFolder;
using testing::write_file;

// The fields in order are width, height, x, y, prev_x, prev_y, maximized, visible, decorated and
// fullscreen, as EachEntryHoldsTheTenMembers spells out member by member.
const WindowGeometry kMain{1360, 880, 120, 64, 100, 50, true, true, true, false};
// A window left of the origin, hidden, undecorated and in full screen, which checks that negative
// positions and the other flag values also survive.
const WindowGeometry kMini{380, 560, -1800, 20, -1800, 20, false, false, false, true};

// Read back as {800, 600, 10, 20, 1, 2, false, true, true, false}.
const char* const kGoodEntry =
    R"({"width": 800, "height": 600, "x": 10, "y": 20, "prev_x": 1, "prev_y": 2,
        "maximized": false, "visible": true, "decorated": true, "fullscreen": false})";

TEST(Geometry, WrittenStoreReadsBack) {
    // Two labels are needed to show that the round trip keeps every entry and no entry's values
    // leak into another.
    const GeometryStore store{{"main", kMain}, {"orva", kMini}};
    EXPECT_EQ(parse_geometry(render_geometry(store)), store);
}

TEST(Geometry, EachEntryHoldsTheTenMembers) {
    const auto root = nlohmann::json::parse(render_geometry({{"main", kMain}}));
    ASSERT_TRUE(root.is_object());
    const auto& entry = root.at("main");
    EXPECT_EQ(entry.at("width"), 1360);
    EXPECT_EQ(entry.at("height"), 880);
    EXPECT_EQ(entry.at("x"), 120);
    EXPECT_EQ(entry.at("y"), 64);
    EXPECT_EQ(entry.at("prev_x"), 100);
    EXPECT_EQ(entry.at("prev_y"), 50);
    EXPECT_EQ(entry.at("maximized"), true);
    EXPECT_EQ(entry.at("visible"), true);
    EXPECT_EQ(entry.at("decorated"), true);
    EXPECT_EQ(entry.at("fullscreen"), false);
    // Ten members exactly, so nothing is written beyond the named ones.
    EXPECT_EQ(entry.size(), 10u);
}

TEST(Geometry, EmptyStoreIsAnEmptyObject) { EXPECT_EQ(parse_geometry(render_geometry({})), GeometryStore{}); }

struct DamagedCase {
    const char* name;
    std::string entry;
};

class GeometryDamagedEntry : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(GeometryDamagedEntry, IsSkippedAndTheOthersKept) {
    // The damaged entry sits between two good ones, which checks that skipping it neither stops
    // the reading nor disturbs the entries on either side.
    const std::string text =
        std::string("{\"main\": ") + kGoodEntry + ", \"broken\": " + GetParam().entry + ", \"orva\": " + kGoodEntry + "}";
    const GeometryStore store = parse_geometry(text);
    EXPECT_EQ(store.count("broken"), 0u);
    ASSERT_EQ(store.count("main"), 1u);
    ASSERT_EQ(store.count("orva"), 1u);
    EXPECT_EQ(store.at("main"), (WindowGeometry{800, 600, 10, 20, 1, 2, false, true, true, false}));
}

// An entry is rejected when it is not an object, lacks a size or position member, has a number
// that is text, fractional, negative as a size, or beyond an int, or has a flag that is not a
// boolean.
INSTANTIATE_TEST_SUITE_P(
    Cases, GeometryDamagedEntry,
    ::testing::Values(DamagedCase{"NotAnObject", "[800, 600]"}, DamagedCase{"Null", "null"},
                      DamagedCase{"Text", "\"800x600\""}, DamagedCase{"MissingWidth", R"({"height": 600, "x": 0, "y": 0})"},
                      DamagedCase{"MissingPosition", R"({"width": 800, "height": 600})"},
                      DamagedCase{"WidthAsText", R"({"width": "800", "height": 600, "x": 0, "y": 0})"},
                      DamagedCase{"NegativeHeight", R"({"width": 800, "height": -5, "x": 0, "y": 0})"},
                      DamagedCase{"FractionalX", R"({"width": 800, "height": 600, "x": 0.5, "y": 0})"},
                      DamagedCase{"XBeyondInt", R"({"width": 800, "height": 600, "x": 4294967296, "y": 0})"},
                      DamagedCase{"HugeNumber", R"({"width": 1e300, "height": 600, "x": 0, "y": 0})"},
                      DamagedCase{"FlagAsText", R"({"width": 800, "height": 600, "x": 0, "y": 0, "maximized": "yes"})"},
                      DamagedCase{"FlagAsNumber", R"({"width": 800, "height": 600, "x": 0, "y": 0, "fullscreen": 1})"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Geometry, OptionalMembersTakeDefaults) {
    // Only width, height, x and y are required. prev_x and prev_y default to x and y (here -30 and
    // 40), and the flags default to not maximized, visible, decorated, not in full screen.
    const GeometryStore store = parse_geometry(R"({"main": {"width": 800, "height": 600, "x": -30, "y": 40}})");
    ASSERT_EQ(store.count("main"), 1u);
    EXPECT_EQ(store.at("main"), (WindowGeometry{800, 600, -30, 40, -30, 40, false, true, true, false}));
}

TEST(Geometry, WholeNumbersWrittenAsFloatsRead) {
    // A whole number written in floating form, 800.0 and even -0.0, reads as the integer, while
    // 0.5 in the damaged cases does not.
    const GeometryStore store = parse_geometry(R"({"main": {"width": 800.0, "height": 600, "x": 0, "y": -0.0}})");
    ASSERT_EQ(store.count("main"), 1u);
    EXPECT_EQ(store.at("main").width, 800);
}

TEST(Geometry, UnknownMembersAreIgnored) {
    const GeometryStore store = parse_geometry(
        R"({"main": {"width": 800, "height": 600, "x": 0, "y": 0, "monitor": {"name": "DP-1"}}})");
    EXPECT_EQ(store.count("main"), 1u);
}

TEST(Geometry, UnreadableFilesGiveAnEmptyStore) {
    // Anything that is not one whole JSON object, including text trailing a valid object, gives an
    // empty store instead of a failure.
    for (const char* text : {"", "not json", "{\"main\": ", "[]", "null", "42", "{\"main\": {}} trailing"}) {
        EXPECT_EQ(parse_geometry(text), GeometryStore{}) << text;
    }
}

TEST(Geometry, SaveAndLoadThroughAFile) {
    TempFolder folder;
    const auto file = folder.path() / "cfg" / ".window-state.json";
    // A missing file loads as an empty store. The save must then create the missing "cfg" folder
    // and leave nothing in it but the file itself.
    EXPECT_EQ(load_geometry(testing::os_files(), file), GeometryStore{});
    const GeometryStore store{{"main", kMain}, {"orva", kMini}};
    ASSERT_TRUE(save_geometry(testing::os_files(), file, store).ok());
    EXPECT_EQ(load_geometry(testing::os_files(), file), store);
    EXPECT_EQ(TempFolder::entries(file.parent_path()), std::vector<std::string>{".window-state.json"});
}

TEST(Geometry, SaveFailureIsReported) {
    TempFolder folder;
    // The parent path is a plain file, so no folder can be made under it and the save reports
    // failure instead of throwing.
    write_file(folder.path() / "plain", "x");
    EXPECT_FALSE(save_geometry(testing::os_files(), folder.path() / "plain" / ".window-state.json", {{"main", kMain}}).ok());
}

TEST(Geometry, LabelThatIsNotUtf8StillSaves) {
    // The label is not valid UTF-8, yet both entries come back.
    const std::string text = render_geometry({{"main", kMain}, {"bad\xff", kMini}});
    const GeometryStore back = parse_geometry(text);
    EXPECT_EQ(back.count("main"), 1u);
    EXPECT_EQ(back.size(), 2u);
}

// The facility's rules: which windows, where they go back to, what is kept while maximized.
const std::vector<Rect> kScreens = {{0, 0, 1600, 1000}, {1600, 200, 1280, 1024}};

TEST(GeometryTracker, OnlyTheMainAndMiniWindowsAreRestoredAndRecorded) {
    TempFolder dir;
    const auto file = dir.path() / ".window-state.json";
    ASSERT_TRUE(save_geometry(testing::os_files(), file, {{"main", kMain}, {"help", kMain}, {"page-1", kMain}}).ok());
    // Only main and orva are tracked. Restoring asks for an entry that is both tracked and in the
    // file. Records for untracked labels are dropped, and saving keeps the file's other entries as
    // they were.
    GeometryTracker tracker({"main", "orva"}, file, &testing::os_files());
    EXPECT_TRUE(tracker.restore("main", kScreens).has_value());
    EXPECT_FALSE(tracker.restore("help", kScreens).has_value());     // remembered, but not tracked
    EXPECT_FALSE(tracker.restore("orva", kScreens).has_value());     // tracked, nothing remembered
    tracker.record("help", {5, 5, 640, 480});
    tracker.record("page-1", {5, 5, 640, 480});
    tracker.record("orva", {30, 40, 400, 640});
    ASSERT_TRUE(tracker.save().ok());
    const auto saved = load_geometry(testing::os_files(), file);
    EXPECT_EQ(saved.at("help"), kMain);      // what the file held stays, untouched
    EXPECT_EQ(saved.at("page-1"), kMain);
    EXPECT_EQ(saved.at("orva").width, 400);
    EXPECT_EQ(saved.at("orva").x, 30);
}

TEST(GeometryTracker, APositionNoScreenShowsIsCentred) {
    // When the position is judged not shown, x is left empty and the window is to be centred,
    // while the width and height are still restored. The {100, 995} case sits 5 pixels above the
    // first screen's bottom of 1000 and is still rejected.
    struct Case {
        int x, y, width;
        bool kept;
    } cases[] = {
        {120, 64, 1360, true},   // on the first screen
        {1700, 300, 800, true},  // on the second screen
        {-50, 10, 800, true},    // partly off the left edge, the title bar still shown
        {-700, 10, 800, false},  // the title bar left of every screen
        {3000, 50, 800, false},  // right of every screen
        {100, 995, 800, false},  // the title bar below the first screen's bottom
        {100, -20, 800, false},  // the title bar above the top
    };
    for (const Case& c : cases) {
        // Each case writes its own file and builds its own tracker, so nothing carries over
        // between cases.
        TempFolder dir;
        const auto file = dir.path() / ".window-state.json";
        WindowGeometry g = kMain;
        g.x = c.x;
        g.y = c.y;
        g.width = c.width;
        g.maximized = false;
        ASSERT_TRUE(save_geometry(testing::os_files(), file, {{"main", g}}).ok());
        const auto place = GeometryTracker({"main"}, file, &testing::os_files()).restore("main", kScreens);
        ASSERT_TRUE(place.has_value());
        EXPECT_EQ(place->x.has_value(), c.kept) << c.x << "," << c.y;
        if (c.kept) {
            EXPECT_EQ(std::pair(*place->x, *place->y), std::pair(c.x, c.y));
        }
        EXPECT_EQ(place->width, c.width);
        EXPECT_EQ(place->height, kMain.height);
    }
}

TEST(GeometryTracker, TheSizeBeforeMaximizeOrFullScreenIsKeptAndFullScreenNeverRestored) {
    TempFolder dir;
    const auto file = dir.path() / ".window-state.json";
    GeometryTracker tracker({"main"}, file, &testing::os_files());
    // The later maximized and full-screen records keep this normal frame as the one to come back
    // to, and only mark the flags.
    tracker.record("main", {100, 80, 1200, 800});
    tracker.record("main", {0, 0, 1600, 1000, /*maximized=*/true});
    tracker.record("main", {0, 0, 1600, 1000, /*maximized=*/false, /*fullscreen=*/true});
    ASSERT_TRUE(tracker.save().ok());
    WindowGeometry saved = load_geometry(testing::os_files(), file).at("main");
    EXPECT_EQ(std::tuple(saved.x, saved.y, saved.width, saved.height), std::tuple(100, 80, 1200, 800));
    EXPECT_TRUE(saved.fullscreen);

    // The last record was full screen without maximized, so the restore gives the normal frame,
    // not maximized, and full screen is never brought back.
    const auto place = GeometryTracker({"main"}, file, &testing::os_files()).restore("main", kScreens);
    ASSERT_TRUE(place.has_value());
    EXPECT_EQ(std::tuple(*place->x, *place->y, *place->width, *place->height), std::tuple(100, 80, 1200, 800));
    EXPECT_FALSE(place->maximized);

    tracker.record("main", {0, 0, 1600, 1000, /*maximized=*/true});
    ASSERT_TRUE(tracker.save().ok());
    EXPECT_TRUE(GeometryTracker({"main"}, file, &testing::os_files()).restore("main", kScreens)->maximized);
    // A normal record replaces the kept frame and clears maximized.
    tracker.record("main", {300, 200, 900, 700});
    EXPECT_EQ(tracker.store().at("main").width, 900);
    EXPECT_FALSE(tracker.store().at("main").maximized);
    // Minimized, Windows parks a window off screen: that is not where it comes back to.
    tracker.record("main", {-32000, -32000, 160, 28, false, false, true, true, /*minimized=*/true});
    // The minimized record changes neither the kept position nor the size.
    EXPECT_EQ(std::tuple(tracker.store().at("main").x, tracker.store().at("main").width), std::tuple(300, 900));
}

}  // namespace
}  // namespace qm::state
