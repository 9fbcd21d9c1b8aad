// Semantic versions: the grammar and the precedence of semver 2.0.0.
#include <gtest/gtest.h>

#include "updater/semver.h"

using qm::updater::compare;
using qm::updater::parse_semver;

// Numeric parts are kept as strings, so a major version beyond 64 bits still parses. Leading zeros
// in numbers, empty identifiers, surrounding spaces and characters such as '_' or '/' are all
// refused.
TEST(SemVer, ParsesTheGrammarStrictly) {
    const char* valid[] = {"0.0.0", "2.0.7", "10.20.30", "1.0.0-alpha", "1.0.0-alpha.1", "1.0.0-0.3.7",
                           "1.0.0-x.7.z.92", "1.0.0-x-y-z.--", "1.0.0-alpha+001", "1.0.0+20130313144700",
                           "1.0.0-beta+exp.sha.5114f85", "1.0.0+21AF26D3----117B344092BD",
                           "99999999999999999999999.1.0"};
    for (const char* text : valid) EXPECT_TRUE(parse_semver(text).has_value()) << text;

    const char* invalid[] = {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.02.3", "1.2.03", "1.2.3-",
                             "1.2.3-01", "1.2.3-alpha..1", "1.2.3+", "1.2.3+a..b", "1.2.3-a_b", " 1.2.3",
                             "1.2.3 ", "1.2.-3", "1.2.3-alpha/1", "-1.2.3", "1.2.3++", "a.b.c"};
    for (const char* text : invalid) EXPECT_FALSE(parse_semver(text).has_value()) << '"' << text << '"';

    const auto v = parse_semver("1.2.3-rc.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, "1");
    EXPECT_EQ(v->patch, "3");
    // The pre-release is split at dots, while the build after '+' stays one string.
    EXPECT_EQ(v->pre_release, (std::vector<std::string>{"rc", "1"}));
    EXPECT_EQ(v->build, "build.5");
}

TEST(SemVer, PrecedenceFollowsTheStandardsOrdering) {
    // Each version ranks strictly above the one before it.
    const char* ordered[] = {"1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.1",        "1.9.0",         "1.10.0",           "2.0.0-0",
                             "2.0.0",        "2.0.7",         "2.0.8-rc.1",       "2.0.8",
                             "2.0.10",       "10.0.0",        "99999999999999999999999.0.0"};
    // Compares every ordered pair, including each version with itself, so compare must return
    // exactly -1, 0 or 1 and stay consistent in both directions.
    const size_t n = std::size(ordered);
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = 0; j < n; ++j) {
            // For example, 1.0.0-alpha.1 ranks below 1.0.0-alpha.beta because a numeric identifier
            // ranks below an alphanumeric one. Likewise beta.2 ranks below beta.11, and 2.0.8
            // below 2.0.10, because numbers compare by value rather than by text.
            const int c = compare(*parse_semver(ordered[i]), *parse_semver(ordered[j]));
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            EXPECT_EQ(c, expected) << ordered[i] << " vs " << ordered[j];
        }
    }
}

TEST(SemVer, BuildMetadataHasNoPartInPrecedence) {
    // Different build metadata on the same version compares equal.
    EXPECT_EQ(compare(*parse_semver("2.0.8+linux"), *parse_semver("2.0.8+windows.1")), 0);
    EXPECT_EQ(compare(*parse_semver("2.0.8-rc.1+a"), *parse_semver("2.0.8-rc.1")), 0);
    EXPECT_LT(compare(*parse_semver("2.0.7+zzz"), *parse_semver("2.0.8")), 0);
}

TEST(SemVer, NewerThanNeedsTwoVersionsAndAStrictlyHigherRank) {
    using qm::updater::newer_than;
    EXPECT_TRUE(newer_than("2.0.8", "2.0.7"));
    EXPECT_TRUE(newer_than("2.0.10", "2.0.9"));
    EXPECT_TRUE(newer_than("2.0.7", "2.0.7-rc.1"));
    EXPECT_FALSE(newer_than("2.0.7", "2.0.7"));
    EXPECT_FALSE(newer_than("2.0.7+b2", "2.0.7"));
    EXPECT_FALSE(newer_than("2.0.6", "2.0.7"));
    EXPECT_FALSE(newer_than("2.0.8-rc.1", "2.0.8"));
    // Either text failing to parse makes the answer false, in both argument positions.
    EXPECT_FALSE(newer_than("v9.9.9", "2.0.7"));   // not a version: never newer
    EXPECT_FALSE(newer_than("9.9.9", "current"));
}
