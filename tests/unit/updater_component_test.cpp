// The update component against a stand-in HTTP client and installer: endpoints in order, the feed,
// and a download that is checked for size, key and signature before it is installed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "updater/update_component.h"
#include "updater_support.h"

using namespace qm;
using namespace qm::updater;
using qm::testing::FakeHttp;
using qm::testing::FakeInstaller;
using qm::testing::MinisignKey;
using qm::testing::WithReleaseKeys;
using qm::testing::TempFolder;

namespace {

// Its parts fill the {{target}}, {{arch}} and {{bundle_type}} placeholders. The feed's platform
// entry is keyed linux-x86_64 and the signed label names linux-x86_64-tar.
const Target kLinux{"linux", "x86_64", "tar"};
constexpr const char* kArchiveUrl = "https://dl.example.com/q-2.0.8.tar";

// The configuration text UpdateComponent::create takes: an array of endpoint strings and a pubkey
// string.
std::string section(const std::vector<std::string>& endpoints, const std::string& pubkey) {
    return nlohmann::json{{"endpoints", endpoints}, {"pubkey", pubkey}}.dump();
}

// A feed offering one release for linux-x86_64. The size is passed separately from the archive so
// a test can state a wrong one.
std::string feed_text(const std::string& version, const std::string& signature, std::uint64_t size,
                      const std::string& url = kArchiveUrl) {
    return nlohmann::json{{"version", version},
                          {"platforms", {{"linux-x86_64", {{"url", url}, {"signature", signature}, {"size", size}}}}}}
        .dump();
}

// Every test uses key as the trusted signer and, where needed, other as a key whose public key the
// component was not given.
class Component : public WithReleaseKeys {
protected:
    // Builds a component running 2.0.7 that trusts key unless another key text is given, and
    // yields nullptr when create fails.
    std::shared_ptr<UpdateComponent> make(const std::vector<std::string>& endpoints, std::string pubkey = "") {
        if (pubkey.empty()) pubkey = key->public_key_text();
        auto made = UpdateComponent::create(section(endpoints, pubkey), "2.0.7", PlatformPart{http, installer, kLinux});
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
        return made.ok() ? *made : nullptr;
    }

    // Serves a release of archive bytes signed by signer at the feed URL, offered as version, its
    // signature's trusted comment the label of 2.0.8 for linux-x86_64-tar unless another is given.
    void serve_release(const std::string& feed_url, const std::string& archive, const MinisignKey& signer,
                       std::optional<std::uint64_t> size = std::nullopt, const std::string& version = "2.0.8",
                       const std::string& comment = MinisignKey::kLinuxLabel) {
        // The feed states the archive's real size unless a size is given, and its signature covers
        // exactly the archive bytes served below.
        http->answers[feed_url] = {
            200, feed_text(version, signer.sign_bytes(archive, false, comment), size.value_or(archive.size()))};
        http->answers[kArchiveUrl] = {200, archive};
    }

    TempFolder folder;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    // The installer is given folder, and the tests expect that folder to be empty afterwards,
    // whether or not an install happened.
    std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>(folder.path());
};

}  // namespace

// create refuses empty or non-JSON text, a non-object, a missing pubkey, endpoints given as a
// single string, a numeric pubkey, and a missing HTTP client.
TEST_F(Component, SettingUpNeedsEndpointsAndAKeyText) {
    const std::string bad[] = {"", "not json", "[]", R"({"endpoints": ["https://u.example.com/"]})",
                               R"({"endpoints": "https://u.example.com/", "pubkey": "k"})",
                               R"({"endpoints": ["https://u.example.com/"], "pubkey": 5})"};
    for (const auto& text : bad) {
        EXPECT_FALSE(UpdateComponent::create(text, "2.0.7", PlatformPart{http, installer, kLinux}).ok()) << text;
    }
    EXPECT_FALSE(UpdateComponent::create(section({"https://u.example.com/"}, "k"), "2.0.7",
                                         PlatformPart{nullptr, installer, kLinux})
                     .ok());
}

// create accepts a bad key or unusable endpoints; updater() is where they fail. The key may be
// given as its text or as a full key line, and plain http endpoints and REPLACE_WITH hosts do not
// count as usable.
TEST_F(Component, AnUpdaterNeedsAUsableEndpointAndAValidKey) {
    EXPECT_FALSE(make({"https://u.example.com/feed"}, "not a key")->updater().ok());
    EXPECT_FALSE(make({"http://u.example.com/feed", "https://REPLACE_WITH_HOST/feed"})->updater().ok());
    EXPECT_TRUE(make({"https://u.example.com/feed"})->updater().ok());
    EXPECT_TRUE(make({"https://u.example.com/feed"}, key->public_key_line())->updater().ok());
}

// Plain http and REPLACE_WITH endpoints are skipped without a request. A transport error, or a
// body that is not a feed, moves on to the next endpoint. The first feed that is read stops the
// search, so never.example.com is never asked.
TEST_F(Component, EndpointsAreAskedInOrderWithTheirPlaceholdersFilled) {
    auto component = make({"http://plain.example.com/{{target}}", "https://down.example.com/{{current_version}}",
                           "https://REPLACE_WITH.example.com/", "https://broken.example.com/{{arch}}",
                           "https://u.example.com/{{target}}/{{arch}}/{{bundle_type}}/{{current_version}}",
                           "https://never.example.com/"});
    // The third field is a transport error, which counts as a failure even with status 200.
    http->answers["https://down.example.com/2.0.7"] = {200, "", std::string("connection refused")};
    http->answers["https://broken.example.com/x86_64"] = {200, "<html>not a feed</html>"};
    // Offering the running version itself is not an update, so check succeeds with no value.
    http->answers["https://u.example.com/linux/x86_64/tar/2.0.7"] = {200, R"({"version": "2.0.7"})"};
    auto updater = component->updater();
    ASSERT_TRUE(updater.ok());
    auto outcome = updater->check();
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_FALSE(outcome->has_value());
    EXPECT_EQ(http->requests, (std::vector<std::string>{"https://down.example.com/2.0.7",
                                                        "https://broken.example.com/x86_64",
                                                        "https://u.example.com/linux/x86_64/tar/2.0.7"}));
}

// When no endpoint gives a feed, check fails, and the error names a failing endpoint and the body
// that was not JSON.
TEST_F(Component, ACheckFailsWhenEveryEndpointFails) {
    auto component = make({"https://a.example.com/", "https://b.example.com/"});
    http->answers["https://a.example.com/"] = {503, "busy"};
    http->answers["https://b.example.com/"] = {200, "not json"};
    auto outcome = component->updater()->check();
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("https://a.example.com/"), std::string::npos) << outcome.error();
    EXPECT_NE(outcome.error().find("not JSON"), std::string::npos) << outcome.error();
}

// Status 204 with an empty body is read as nothing newer, not as a failure.
TEST_F(Component, NoContentMeansNothingNewer) {
    auto component = make({"https://a.example.com/"});
    http->answers["https://a.example.com/"] = {204, ""};
    auto outcome = component->updater()->check();
    ASSERT_TRUE(outcome.ok());
    EXPECT_FALSE(outcome->has_value());
}

TEST_F(Component, AVerifiedReleaseIsInstalledAndItsDownloadRemoved) {
    auto component = make({"https://a.example.com/"});
    const std::string archive = "archive bytes of 2.0.8";
    serve_release("https://a.example.com/", archive, *key);
    auto updater = component->updater();
    auto outcome = updater->check();
    ASSERT_TRUE(outcome.ok() && outcome->has_value());
    EXPECT_EQ((*outcome)->version, "2.0.8");
    EXPECT_EQ((*outcome)->current_version, "2.0.7");
    auto program = updater->download_and_install(**outcome);
    ASSERT_TRUE(program.ok()) << program.error();
    EXPECT_EQ(*program, "/opt/quillmarch/current/quillmarch");
    ASSERT_EQ(installer->installed.size(), 1u);
    EXPECT_EQ(installer->installed[0].version, "2.0.8");
    EXPECT_EQ(installer->installed[0].bytes, archive);
    // The downloaded file is removed after installing.
    EXPECT_TRUE(TempFolder::entries(folder.path()).empty());
}

// Every case passes check, because the feed itself is well formed, but must then fail to install
// and leave no file behind. The downloads field separates two kinds of fault. Some are found from
// the feed or the installer before fetching, such as a signature from another key or unreadable
// signature text. Others are found only in the fetched bytes.
TEST_F(Component, NothingIsInstalledFromABadDownload) {
    const std::string archive = "archive bytes of 2.0.8";
    struct Case {
        const char* name;
        std::function<void()> serve;
        bool downloads;   // whether the file is fetched at all
    } cases[] = {
        {"another key", [&] { serve_release("https://a.example.com/", archive, *other); }, false},
        {"tampered",
         [&] {
             serve_release("https://a.example.com/", archive, *key);
             http->answers[kArchiveUrl].body = "archive bytes of 2.0.9";
         },
         true},
        {"truncated",
         [&] {
             serve_release("https://a.example.com/", archive, *key);
             http->answers[kArchiveUrl].body = archive.substr(0, 10);
         },
         true},
        {"larger than the feed says",
         [&] { serve_release("https://a.example.com/", archive, *key, archive.size() - 1); }, true},
        {"download fails",
         [&] {
             serve_release("https://a.example.com/", archive, *key);
             http->answers[kArchiveUrl].error = "connection reset";
         },
         true},
        {"signature text malformed",
         [&] {
             http->answers["https://a.example.com/"] = {200, feed_text("2.0.8", "RW garbage", archive.size())};
             http->answers[kArchiveUrl] = {200, archive};
         },
         false},
        {"not installable here",
         [&] {
             serve_release("https://a.example.com/", archive, *key);
             // installable being false is caught before the archive is fetched.
             installer->installable = false;
         },
         false},
    };
    for (const auto& c : cases) {
        // The fixture lives across the loop, so answers, recorded downloads and installability are
        // reset here. installed is not reset, because every case must leave it empty.
        http->answers.clear();
        http->downloads.clear();
        installer->installable = true;
        c.serve();
        // A fresh component per case reads the feed that c.serve has just set up.
        auto updater = make({"https://a.example.com/"})->updater();
        auto outcome = updater->check();
        ASSERT_TRUE(outcome.ok() && outcome->has_value()) << c.name;
        auto program = updater->download_and_install(**outcome);
        EXPECT_FALSE(program.ok()) << c.name;
        EXPECT_EQ(http->downloads.size(), c.downloads ? 1u : 0u) << c.name;
        EXPECT_TRUE(installer->installed.empty()) << c.name;
        EXPECT_TRUE(TempFolder::entries(folder.path()).empty()) << c.name;
    }
}

// The signature's trusted comment must name this product, the offered version and the
// linux-x86_64-tar platform. Any mismatch fails before the archive is fetched, with an error that
// says which part differs. For an unlabelled signature, the error gives the minisign command to
// sign it again.
TEST_F(Component, NothingIsDownloadedForAReleaseLabelledOtherwise) {
    const std::string archive = "archive bytes of 2.0.8";
    struct Case {
        const char* name;
        const char* offered;   // the feed's version
        const char* comment;   // the signature's trusted comment
        const char* error;
    } cases[] = {
        {"an older release offered as newer", "2.0.8", "product:Quillmarch version:2.0.6 platform:linux-x86_64-tar",
         "the feed offers 2.0.8, but the release is signed as 2.0.6"},
        {"2.0.8 offered as 9.9.9", "9.9.9", "product:Quillmarch version:2.0.8 platform:linux-x86_64-tar",
         "the feed offers 9.9.9, but the release is signed as 2.0.8"},
        {"another architecture", "2.0.8", "product:Quillmarch version:2.0.8 platform:linux-aarch64-tar",
         "signed for linux-aarch64-tar, not for linux-x86_64-tar"},
        {"another product", "2.0.8", "product:Quillnote version:2.0.8 platform:linux-x86_64-tar",
         "signed for another product"},
        {"signed without a label", "2.0.8", "timestamp:1700000000\tfile:q-2.0.8.tar\thashed",
         "sign it again with: minisign -S -t \"product:Quillmarch version:2.0.8 platform:linux-x86_64-tar\""},
    };
    for (const auto& c : cases) {
        http->answers.clear();
        http->downloads.clear();
        // The default size keeps the feed's size correct, so only the label can cause the failure.
        serve_release("https://a.example.com/", archive, *key, std::nullopt, c.offered, c.comment);
        auto updater = make({"https://a.example.com/"})->updater();
        auto outcome = updater->check();
        ASSERT_TRUE(outcome.ok() && outcome->has_value()) << c.name;
        auto program = updater->download_and_install(**outcome);
        ASSERT_FALSE(program.ok()) << c.name;
        EXPECT_NE(program.error().find(c.error), std::string::npos) << c.name << ": " << program.error();
        EXPECT_TRUE(http->downloads.empty()) << c.name;
        EXPECT_TRUE(installer->installed.empty()) << c.name;
        EXPECT_TRUE(TempFolder::entries(folder.path()).empty()) << c.name;
    }
}

// download_and_install compares the offered version with 2.0.7 itself. So an offer that is equal,
// older, or a pre-release of 2.0.7 is refused, even with a matching signed label.
TEST_F(Component, AReleaseNotNewerThanTheRunningVersionIsNotInstalledWhateverItsSignatureSays) {
    // An offer the feed would never make (it offers only newer versions), handed in directly: the
    // signed label matches it, and the running version still rules.
    const std::string archive = "archive bytes";
    auto updater = make({"https://a.example.com/"})->updater();
    for (const char* version : {"2.0.7", "2.0.6", "2.0.7-rc.1"}) {
        http->answers[kArchiveUrl] = {200, archive};
        const std::string comment = std::string("product:Quillmarch version:") + version + " platform:linux-x86_64-tar";
        // The first two fields are the offered and running versions, and the last holds the
        // archive URL, signature and size.
        Update offer{version, "2.0.7", "", "", {kArchiveUrl, key->sign_bytes(archive, false, comment), archive.size()}};
        auto program = updater->download_and_install(offer);
        ASSERT_FALSE(program.ok()) << version;
        EXPECT_NE(program.error().find("is not newer than the running version 2.0.7"), std::string::npos) << program.error();
    }
    // The refusal comes before any fetch, even though the archive is served.
    EXPECT_TRUE(http->downloads.empty());
    EXPECT_TRUE(installer->installed.empty());
}
