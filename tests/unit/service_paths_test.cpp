// The service's paths: the sections' candidates are in the form the bridge compares links in.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

#include "policy/service_paths.h"

namespace qm::policy {
namespace {

// A path the bridge can match a link against: it compares a link's path without query, fragment
// and trailing slashes.
bool comparable_path(std::string_view path) {
    return path.starts_with("/") && path.find_first_of("?#") == std::string_view::npos &&
           (path.size() == 1 || !path.ends_with("/"));
}

TEST(ServicePaths, EverySectionHasCandidatesInBothAppsInTheFormLinksAreComparedIn) {
    std::set<std::string_view> names;
    for (const Section& section : SECTIONS) {
        // The name travels as a quoted literal in the menu's jump script, with nothing escaped.
        ASSERT_FALSE(section.name.empty());
        EXPECT_EQ(section.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string_view::npos)
            << section.name;
        EXPECT_TRUE(names.insert(section.name).second) << "twice: " << section.name;
        EXPECT_FALSE(section.classic.empty()) << section.name;
        EXPECT_FALSE(section.group.empty()) << section.name;
        for (std::string_view path : section.classic) EXPECT_TRUE(comparable_path(path)) << section.name << " " << path;
        if (!section.classic_fallback.empty()) {
            EXPECT_TRUE(comparable_path(section.classic_fallback)) << section.name;
        }
        for (std::string_view path : section.group) {
            ASSERT_TRUE(path.starts_with("{g}")) << section.name << " " << path;
            const std::string below(path.substr(3));
            EXPECT_TRUE(below.empty() || comparable_path(below)) << section.name << " " << path;
        }
    }
    for (std::string_view prefix : MINI_STAYS) EXPECT_TRUE(prefix.starts_with("/")) << prefix;
}

TEST(ServicePaths, ASectionIsFoundByItsExactName) {
    const Section* home = find_section("home");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(home->classic.front(), "/dashboard");
    EXPECT_EQ(home->classic_fallback, "/post-login");
    ASSERT_NE(find_section("schedule"), nullptr);
    EXPECT_TRUE(find_section("schedule")->classic_fallback.empty());
    for (std::string_view name : {"", "Home", "home ", "nowhere", "toString"}) {
        EXPECT_EQ(find_section(name), nullptr) << '"' << name << '"';
    }
}

}  // namespace
}  // namespace qm::policy
