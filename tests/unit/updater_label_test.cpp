// A release's label: what its signature's trusted comment says about it, and what this program
// accepts.
#include <gtest/gtest.h>

#include "updater/release_label.h"

using namespace qm::updater;

namespace {

// The release this program expects: product, the version the feed offers, platform, and the
// running version last. Cases that change one field copy the other three from here.
const ExpectedRelease kExpected{"Quillmarch", "2.0.8", "linux-x86_64-tar", "2.0.7"};

}  // namespace

TEST(ReleaseLabel, ReadsItsThreeFieldsInAnyOrderBesideOthers) {
    // Each case pairs a trusted comment with the three fields it must yield.
    struct Case {
        const char* comment;
        ReleaseLabel label;
    } cases[] = {
        {"product:Quillmarch version:2.0.8 platform:linux-x86_64-tar", {"Quillmarch", "2.0.8", "linux-x86_64-tar"}},
        // minisign's own fields, tabs, and another order.
        {"timestamp:1700000000\tfile:q.tar\thashed\tplatform:windows-x86_64-nsis version:2.1.0-rc.1+b7  product:Quillmarch",
         {"Quillmarch", "2.1.0-rc.1+b7", "windows-x86_64-nsis"}},
    };
    // An ASSERT inside the loop returns from the whole test, so a case that fails to parse also
    // skips every case after it.
    for (const auto& c : cases) {
        auto label = parse_release_label(c.comment);
        ASSERT_TRUE(label.ok()) << c.comment << ": " << label.error();
        EXPECT_EQ(label->product, c.label.product) << c.comment;
        EXPECT_EQ(label->version, c.label.version) << c.comment;
        EXPECT_EQ(label->platform, c.label.platform) << c.comment;
    }
    // The text form writes product, version and platform in that order, each separated by one
    // space, and parsing it back gives the same fields.
    EXPECT_EQ(release_label_text({"Quillmarch", "2.0.8", "linux-x86_64-tar"}),
              "product:Quillmarch version:2.0.8 platform:linux-x86_64-tar");
    auto again = parse_release_label(release_label_text({"Quillmarch", "2.0.8", "linux-x86_64-tar"}));
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again->version, "2.0.8");
}

// An error is refused when a field is missing or repeated, a product is empty or has a control
// character, or a version is not semantic.
TEST(ReleaseLabel, AMissingRepeatedOrMalformedFieldIsRefused) {
    struct Case {
        const char* comment;
        const char* error;
    } cases[] = {
        {"", "carries no label"},
        {"timestamp:1700000000\tfile:quillmarch-2.0.8.tar\thashed", "carries no label"},   // minisign's default
        {"Quillmarch release", "carries no label"},
        {"product:Quillmarch version:2.0.8", "names no platform"},
        {"version:2.0.8 platform:linux-x86_64-tar", "names no product"},
        {"product:Quillmarch platform:linux-x86_64-tar", "names no version"},
        {"product:Quillmarch version:2.0.8 version:9.9.9 platform:linux-x86_64-tar", "version twice"},
        {"product:Quillmarch version:2.0.8 platform:linux-x86_64-tar platform:linux-aarch64-tar", "platform twice"},
        {"product: version:2.0.8 platform:linux-x86_64-tar", "empty or unreadable product"},
        {"product:Quill\x01march version:2.0.8 platform:linux-x86_64-tar", "unreadable product"},
        {"product:Quillmarch version:v2.0.8 platform:linux-x86_64-tar", "no semantic version"},
        {"product:Quillmarch version:2.0 platform:linux-x86_64-tar", "no semantic version"},
    };
    // Each case must fail, and its error must contain the fragment. A case whose fragment is
    // absent fails here but the loop goes on.
    for (const auto& c : cases) {
        auto label = parse_release_label(c.comment);
        ASSERT_FALSE(label.ok()) << c.comment;
        EXPECT_NE(label.error().find(c.error), std::string::npos) << c.comment << ": " << label.error();
    }
}

// A label must name this product and this platform exactly, carry exactly the offered version, and
// that version must rank strictly above the running one.
TEST(ReleaseLabel, OnlyThisProductThisVersionThisPlatformAndNewer) {
    // kExpected itself passes: every field matches, and 2.0.8 ranks above the running 2.0.7.
    EXPECT_TRUE(check_release_label("product:Quillmarch version:2.0.8 platform:linux-x86_64-tar", kExpected).ok());
    struct Case {
        const char* name;
        const char* comment;
        ExpectedRelease expected;
        const char* error;
    } cases[] = {
        {"another product", "product:Quillnote version:2.0.8 platform:linux-x86_64-tar", kExpected,
         "signed for another product: Quillnote"},
        {"the product's name in another case", "product:quillmarch version:2.0.8 platform:linux-x86_64-tar", kExpected,
         "another product"},
        {"2.0.8 offered as 9.9.9", "product:Quillmarch version:2.0.8 platform:linux-x86_64-tar",
         {"Quillmarch", "9.9.9", "linux-x86_64-tar", "2.0.7"}, "the feed offers 9.9.9, but the release is signed as 2.0.8"},
        {"an older release offered as newer", "product:Quillmarch version:2.0.6 platform:linux-x86_64-tar", kExpected,
         "signed as 2.0.6"},
        {"the same precedence in other words", "product:Quillmarch version:2.0.8+b1 platform:linux-x86_64-tar", kExpected,
         "signed as 2.0.8+b1"},
        {"another architecture", "product:Quillmarch version:2.0.8 platform:linux-aarch64-tar", kExpected,
         "signed for linux-aarch64-tar, not for linux-x86_64-tar"},
        {"another bundle", "product:Quillmarch version:2.0.8 platform:linux-x86_64", kExpected, "signed for linux-x86_64,"},
        {"Windows' installer", "product:Quillmarch version:2.0.8 platform:windows-x86_64-nsis", kExpected,
         "signed for windows-x86_64-nsis"},
        {"the running version", "product:Quillmarch version:2.0.7 platform:linux-x86_64-tar",
         {"Quillmarch", "2.0.7", "linux-x86_64-tar", "2.0.7"}, "2.0.7 is not newer than the running version 2.0.7"},
        {"an older version offered as itself", "product:Quillmarch version:2.0.6 platform:linux-x86_64-tar",
         {"Quillmarch", "2.0.6", "linux-x86_64-tar", "2.0.7"}, "not newer"},
        {"a pre-release of the running version", "product:Quillmarch version:2.0.7-rc.1 platform:linux-x86_64-tar",
         {"Quillmarch", "2.0.7-rc.1", "linux-x86_64-tar", "2.0.7"}, "not newer"},
    };
    // Every case is a refusal. The name labels the failure, and the fragment is found by substring
    // search as in the test above.
    for (const auto& c : cases) {
        auto checked = check_release_label(c.comment, c.expected);
        ASSERT_FALSE(checked.ok()) << c.name;
        EXPECT_NE(checked.error().find(c.error), std::string::npos) << c.name << ": " << checked.error();
    }
}

// The whole message is compared. It rebuilds the label from kExpected in the text form that
// release_label_text gives, and shows it as the -t argument of a minisign command.
TEST(ReleaseLabel, AReleaseSignedWithoutItsLabelIsToldHowToSignItAgain) {
    auto checked = check_release_label("timestamp:1700000000\tfile:quillmarch-2.0.8.tar\thashed", kExpected);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error(),
              "the release's signature carries no label (Quillmarch installs only releases whose trusted comment names "
              "the release; sign it again with: minisign -S -t \"product:Quillmarch version:2.0.8 "
              "platform:linux-x86_64-tar\" -m FILE)");
}
