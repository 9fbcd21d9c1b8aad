// Links of the shell's own scheme and the second-launch message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "links/deep_links.h"
#include "url/url.h"

namespace qm::links {
namespace {

using namespace std::string_literals;

// Parses test input and fails the test on bad text, yet returns a default Url so the caller can
// carry on.
url::Url parsed(const std::string& text) {
    auto u = url::parse(text);
    EXPECT_TRUE(u.ok()) << text;
    return u.ok() ? *u : url::Url{};
}

// One argv case: name becomes the test's name, and link is the expected href, or nullopt when no
// link should be found.
struct CommandLineCase {
    const char* name;
    std::vector<std::string> argv;
    std::optional<std::string> link;
};

class LinkFromCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

// A link is taken only when argv holds the program plus exactly one argument that parses with the
// shell's scheme; the scheme comes back lower-cased, and an empty, extra or other-scheme argument
// yields nothing.
TEST_P(LinkFromCommandLine, ExactlyOneLinkArgument) {
    const auto link = link_from_command_line(GetParam().argv);
    ASSERT_EQ(link.has_value(), GetParam().link.has_value());
    if (link) {
        EXPECT_EQ(link->href(), *GetParam().link);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LinkFromCommandLine,
    ::testing::Values(
        CommandLineCase{"Link", {"/usr/bin/quillmarch", "quillmarch://schedules/week"}, "quillmarch://schedules/week"},
        CommandLineCase{"SchemeInCapitals", {"quillmarch", "QuillMarch://schedules"}, "quillmarch://schedules"},
        CommandLineCase{"NoArgument", {"/usr/bin/quillmarch"}, std::nullopt},
        CommandLineCase{"Nothing", {}, std::nullopt},
        CommandLineCase{"TwoArguments", {"quillmarch", "quillmarch://schedules", "--verbose"}, std::nullopt},
        CommandLineCase{"TwoLinks", {"quillmarch", "quillmarch://a", "quillmarch://b"}, std::nullopt},
        CommandLineCase{"OtherScheme", {"quillmarch", "https://quillmarch.com/schedules"}, std::nullopt},
        CommandLineCase{"NotAUrl", {"quillmarch", "schedules"}, std::nullopt},
        CommandLineCase{"Empty", {"quillmarch", ""}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct TargetCase {
    const char* name;
    const char* link;
    std::optional<std::string> target;
};

class DeepLinkTarget : public ::testing::TestWithParam<TargetCase> {};

// Scheme links map to https on the service domain: a bare first segment becomes the first path
// segment, a host under the domain is kept but lower-cased, port and user info are dropped, and
// path, query and fragment carry over with their case, even when empty.
TEST_P(DeepLinkTarget, TurnsTheLinkIntoAnAppLocation) {
    const auto target = deep_link_target({parsed(GetParam().link)});
    ASSERT_EQ(target.has_value(), GetParam().target.has_value()) << (target ? target->href() : "nothing");
    if (target) {
        EXPECT_EQ(target->href(), *GetParam().target);
    }
}

// Look-alike hosts, an IP address, an encoded slash in the host and other schemes give nothing; in
// UserInfoIsDropped the part after the user info is treated as a first segment.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeepLinkTarget,
    ::testing::Values(
        TargetCase{"FirstSegment", "quillmarch://schedules", "https://quillmarch.com/schedules"},
        TargetCase{"PathQueryFragment", "quillmarch://schedules/2024?week=3#top",
                   "https://quillmarch.com/schedules/2024?week=3#top"},
        TargetCase{"EmptyHost", "quillmarch:///g/team", "https://quillmarch.com/g/team"},
        TargetCase{"NoHostNoPath", "quillmarch://", "https://quillmarch.com/"},
        TargetCase{"SchemeOnly", "quillmarch:", "https://quillmarch.com/"},
        TargetCase{"SegmentKeepsItsCase", "quillmarch://Schedules/Week", "https://quillmarch.com/Schedules/Week"},
        TargetCase{"ServiceHost", "quillmarch://app.quillmarch.com/dashboard?a=1#b",
                   "https://app.quillmarch.com/dashboard?a=1#b"},
        TargetCase{"ServiceHostInCapitals", "quillmarch://Groups.QuillMarch.COM/g/Team",
                   "https://groups.quillmarch.com/g/Team"},
        TargetCase{"ApexHost", "quillmarch://quillmarch.com", "https://quillmarch.com/"},
        TargetCase{"PortIsDropped", "quillmarch://app.quillmarch.com:8443/x", "https://app.quillmarch.com/x"},
        TargetCase{"UserInfoIsDropped", "quillmarch://user:pw@schedules/x", "https://quillmarch.com/schedules/x"},
        TargetCase{"EmptyQueryStays", "quillmarch://schedules?", "https://quillmarch.com/schedules?"},
        TargetCase{"EmptyFragmentStays", "quillmarch://schedules#", "https://quillmarch.com/schedules#"},
        TargetCase{"OtherSite", "quillmarch://example.com/x", std::nullopt},
        TargetCase{"LookAlike", "quillmarch://evilquillmarch.com/x", std::nullopt},
        TargetCase{"ApexAsSubdomain", "quillmarch://quillmarch.com.evil.com/x", std::nullopt},
        TargetCase{"IpAddress", "quillmarch://127.0.0.1/x", std::nullopt},
        TargetCase{"EncodedSeparator", "quillmarch://evil.com%2F.quillmarch.com/x", std::nullopt},
        TargetCase{"OtherScheme", "https://quillmarch.com/schedules", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The first link that maps wins: the https link and the other-site link are skipped, and the later
// dashboard link is not used; an empty list or a list of only unmappable links gives nothing.
TEST(DeepLinkTargetList, FirstLinkThatYieldsWins) {
    const auto target = deep_link_target({parsed("https://quillmarch.com/a"), parsed("quillmarch://example.com/b"),
                                          parsed("quillmarch://schedules"), parsed("quillmarch://dashboard")});
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->href(), "https://quillmarch.com/schedules");
    EXPECT_FALSE(deep_link_target({}).has_value());
    EXPECT_FALSE(deep_link_target({parsed("quillmarch://example.com/b")}).has_value());
}

// The payload is a JSON array of URL strings; surrounding whitespace is allowed, each href is kept
// as parsed, and an empty array is a valid empty list.
TEST(LinksPayload, ArrayOfUrlStrings) {
    const auto links = parse_links_payload(R"( ["quillmarch://schedules", "quillmarch:///g/team"] )");
    ASSERT_TRUE(links.has_value());
    ASSERT_EQ(links->size(), 2u);
    EXPECT_EQ((*links)[0].href(), "quillmarch://schedules");
    EXPECT_EQ((*links)[1].href(), "quillmarch:///g/team");

    const auto none = parse_links_payload("[]");
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->empty());
}

// Any other shape fails as a whole: non-array JSON, mixed or nested elements, unparseable URLs,
// trailing text or commas, invalid UTF-8 and extra bytes before the array.
TEST(LinksPayload, AnythingElseGivesNothing) {
    for (const char* text : {"", "null", "\"quillmarch://a\"", R"({"0": "quillmarch://a"})", R"(["quillmarch://a", 1])",
                             R"(["quillmarch://a", null])", R"(["not a url"])", R"([["quillmarch://a"]])",
                             R"(["quillmarch://a"] x)", R"(["quillmarch://a"][])", R"(["quillmarch://a",])",
                             "[\"quillmarch://\xFF\"]", "\xEF\xBB\xBF[]"}) {
        EXPECT_FALSE(parse_links_payload(text).has_value()) << text;
    }
}

struct LossyCase {
    std::string bytes;
    std::string text;
};

class Utf8Lossy : public ::testing::TestWithParam<LossyCase> {};
// Valid UTF-8 and zero bytes pass through unchanged; a truncated sequence becomes one replacement,
// while some malformed sequences give one per byte, e.g. \xC0\xAF gives two and the five-byte case
// gives five.
TEST_P(Utf8Lossy, ReplacesEachBadSequence) { EXPECT_EQ(utf8_lossy(GetParam().bytes), GetParam().text); }

// The UTF-8 bytes of U+FFFD, the replacement character.
const std::string kFFFD = "\xEF\xBF\xBD";
INSTANTIATE_TEST_SUITE_P(
    Cases, Utf8Lossy,
    ::testing::Values(LossyCase{"", ""}, LossyCase{"plain /path", "plain /path"},
                      LossyCase{"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
                      LossyCase{"a\0b"s, "a\0b"s}, LossyCase{"\xFF", kFFFD}, LossyCase{"a\x80z", "a" + kFFFD + "z"},
                      LossyCase{"a\xE2\x82", "a" + kFFFD}, LossyCase{"\xE2\x82" "A", kFFFD + "A"},
                      LossyCase{"\xC0\xAF", kFFFD + kFFFD}, LossyCase{"\xED\xA0\x80", kFFFD + kFFFD + kFFFD},
                      LossyCase{"\xF4\x90\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD},
                      LossyCase{"\xF0\x9F\x98", kFFFD}, LossyCase{"\xF8\x88\x80\x80\x80", kFFFD + kFFFD + kFFFD + kFFFD + kFFFD}));

// The payload is the working directory and then each argument, joined by single zero bytes with
// none at the end; decoding it with the current identifier gives back the same parts.
TEST(SecondLaunch, EncodesDirectoryThenEachArgument) {
    const SecondLaunch launch{"/home/ana", {"/usr/bin/quillmarch", "quillmarch://schedules"}};
    const std::string payload = encode_second_launch(launch);
    EXPECT_EQ(payload, "/home/ana\0/usr/bin/quillmarch\0quillmarch://schedules"s);
    const auto back = decode_second_launch(kSecondLaunchDataId, payload);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->working_directory, "/home/ana");
    EXPECT_EQ(back->arguments, launch.arguments);
}

// Empty parts survive the round trip: "\0quillmarch\0" splits into an empty directory, quillmarch
// and an empty argument, while an empty payload gives no arguments at all.
TEST(SecondLaunch, EmptyPartsSurvive) {
    const SecondLaunch launch{"", {"quillmarch", ""}};
    const std::string payload = encode_second_launch(launch);
    EXPECT_EQ(payload, "\0quillmarch\0"s);
    const auto back = decode_second_launch(kSecondLaunchDataId, payload);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->working_directory, "");
    EXPECT_EQ(back->arguments, (std::vector<std::string>{"quillmarch", ""}));

    const auto nothing = decode_second_launch(kSecondLaunchDataId, "");
    ASSERT_TRUE(nothing.has_value());
    EXPECT_EQ(nothing->working_directory, "");
    EXPECT_TRUE(nothing->arguments.empty());
}

// Invalid UTF-8 is replaced on both encode and decode, each bad byte here becoming one replacement
// character.
TEST(SecondLaunch, TextThatIsNotUtf8IsReplaced) {
    EXPECT_EQ(encode_second_launch({"/home/\xFF", {"q\xC3"}}), "/home/" + kFFFD + "\0q"s + kFFFD);
    const auto back = decode_second_launch(kSecondLaunchDataId, "/tmp\0\xFEx"s);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->arguments, std::vector<std::string>{kFFFD + "x"});
}

// The legacy identifier splits at bars and ignores everything from the first zero byte, so
// junk|more is dropped.
TEST(SecondLaunch, OlderIdentifierSplitsAtBarsUpToTheFirstZero) {
    const auto launch = decode_second_launch(kLegacySecondLaunchDataId, "C:\\Users\\ana|quillmarch.exe|quillmarch://schedules\0junk|more"s);
    ASSERT_TRUE(launch.has_value());
    EXPECT_EQ(launch->working_directory, "C:\\Users\\ana");
    EXPECT_EQ(launch->arguments, (std::vector<std::string>{"quillmarch.exe", "quillmarch://schedules"}));
}

// Identifiers other than the two known ones give nothing, even with a well-formed payload.
TEST(SecondLaunch, OtherIdentifiersAreIgnored) {
    for (const std::uint32_t id : {0u, 1u, 1541u, 1544u, 0xFFFFFFFFu})
        EXPECT_FALSE(decode_second_launch(id, "/home\0quillmarch"s).has_value()) << id;
}

}  // namespace
}  // namespace qm::links
