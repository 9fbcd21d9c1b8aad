// The release feed: placeholders, reading and the choice of this platform's release.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "updater/feed.h"

using namespace qm::updater;
using nlohmann::json;

namespace {

const Target kLinux{"linux", "x86_64", "tar"};

json entry(const std::string& url = "https://dl.example.com/q-2.0.8.tar.gz") {
    return {{"url", url}, {"signature", "untrusted comment: x\nRU…\ntrusted comment: y\nz\n"}, {"size", 4096}};
}

json feed(const std::string& version, json platforms = {{"linux-x86_64", entry()}}) {
    return {{"version", version}, {"notes", "Fixes"}, {"pubDate", "2025-03-01T12:00:00Z"}, {"platforms", platforms}};
}

}  // namespace

TEST(Feed, PlaceholdersAreFilledEverywhereTheyStand) {
    EXPECT_EQ(fill_placeholders("https://u.example.com/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}"
                                "?v={{current_version}}",
                                "2.0.7", kLinux),
              "https://u.example.com/linux/x86_64/tar/2.0.7?v=2.0.7");
    EXPECT_EQ(fill_placeholders("https://u.example.com/feed.json", "2.0.7", kLinux), "https://u.example.com/feed.json");
    EXPECT_EQ(fill_placeholders("https://u.example.com/{{TARGET}}/{target}", "2.0.7", kLinux),
              "https://u.example.com/{{TARGET}}/{target}");
    EXPECT_EQ(fill_placeholders("https://u.example.com/{{arch}}", "2.0.7", Target{"windows", "x86_64", "nsis"}),
              "https://u.example.com/x86_64");
}

TEST(Feed, ANewerReleaseIsOfferedWithThisPlatformsFile) {
    auto r = read_feed(feed("2.0.8").dump(), "2.0.7", kLinux);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->has_value());
    EXPECT_EQ((*r)->version, "2.0.8");
    EXPECT_EQ((*r)->notes, "Fixes");
    EXPECT_EQ((*r)->pub_date, "2025-03-01T12:00:00Z");
    EXPECT_EQ((*r)->file.url, "https://dl.example.com/q-2.0.8.tar.gz");
    EXPECT_EQ((*r)->file.size, 4096u);
    EXPECT_TRUE((*r)->file.signature.starts_with("untrusted comment:"));

    // The bundle-specific entry comes first.
    json platforms = {{"linux-x86_64", entry("https://dl.example.com/plain")},
                      {"linux-x86_64-tar", entry("https://dl.example.com/tar")},
                      {"windows-x86_64", entry("https://dl.example.com/setup.exe")}};
    auto both = read_feed(feed("2.1.0", platforms).dump(), "2.0.7", kLinux);
    ASSERT_TRUE(both.ok());
    EXPECT_EQ((*both)->file.url, "https://dl.example.com/tar");
    auto windows = read_feed(feed("2.1.0", platforms).dump(), "2.0.7", Target{"windows", "x86_64", "nsis"});
    ASSERT_TRUE(windows.ok());
    EXPECT_EQ((*windows)->file.url, "https://dl.example.com/setup.exe");
}

TEST(Feed, NothingIsOfferedUnlessTheVersionRanksAbove) {
    struct Case {
        const char* offered;
        const char* running;
        bool newer;
    } cases[] = {
        {"2.0.8", "2.0.7", true},      {"2.0.7", "2.0.7", false},        {"2.0.6", "2.0.7", false},
        {"2.0.8-rc.1", "2.0.7", true}, {"2.0.7-rc.1", "2.0.7", false},  {"2.0.7", "2.0.7-rc.2", true},
        {"2.0.7+b2", "2.0.7", false},  {"2.0.10", "2.0.9", true},       {"10.0.0", "9.99.99", true},
    };
    for (const auto& c : cases) {
        auto r = read_feed(feed(c.offered).dump(), c.running, kLinux);
        ASSERT_TRUE(r.ok()) << c.offered << ": " << r.error();
        EXPECT_EQ(r->has_value(), c.newer) << c.offered << " over " << c.running;
    }
    // A feed with nothing newer needs no file for this platform.
    auto bare = read_feed(R"({"version": "2.0.7"})", "2.0.7", kLinux);
    ASSERT_TRUE(bare.ok());
    EXPECT_FALSE(bare->has_value());
}

TEST(Feed, AnythingMalformedIsAFailure) {
    auto with = [](const std::function<void(json&)>& change) {
        json f = feed("2.0.8");
        change(f);
        return f.dump();
    };
    const std::string cases[] = {
        "",
        "not json",
        "<html>busy</html>",
        R"(["2.0.8"])",
        R"({"version": "2.0.8"})",                                        // no platforms
        with([](json& f) { f.erase("version"); }),
        with([](json& f) { f["version"] = 208; }),
        with([](json& f) { f["version"] = "v2.0.8"; }),
        with([](json& f) { f["version"] = "2.0"; }),
        with([](json& f) { f["notes"] = 1; }),
        with([](json& f) { f["pubDate"] = json::array(); }),
        with([](json& f) { f["platforms"] = json::array(); }),
        with([](json& f) { f["platforms"] = {{"windows-x86_64", entry()}}; }),   // none for linux
        with([](json& f) { f["platforms"]["linux-x86_64"] = "https://dl.example.com/x"; }),
        with([](json& f) { f["platforms"]["linux-x86_64"].erase("url"); }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["url"] = "http://dl.example.com/x.tar"; }),
        with([](json& f) { f["platforms"]["linux-x86_64"].erase("signature"); }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["signature"] = ""; }),
        with([](json& f) { f["platforms"]["linux-x86_64"].erase("size"); }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["size"] = -5; }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["size"] = 0; }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["size"] = "4096"; }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["size"] = 1.5; }),
        with([](json& f) { f["platforms"]["linux-x86_64"]["size"] = kMaxReleaseSize + 1; }),
    };
    for (const std::string& text : cases) {
        auto r = read_feed(text, "2.0.7", kLinux);
        EXPECT_FALSE(r.ok()) << text;
    }
    EXPECT_FALSE(read_feed(feed("2.0.8").dump(), "not-a-version", kLinux).ok());
}
