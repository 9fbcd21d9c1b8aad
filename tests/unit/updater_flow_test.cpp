// The update flow against the fake shell: which dialogs, in which order, with which texts, and what
// follows each answer, for start-up and manual checks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "config/version.h"
#include "fake_port.h"
#include "fake_shell.h"
#include "updater/update_component.h"
#include "updater/update_flow.h"
#include "updater_support.h"

using namespace qm;
using qm::testing::FakeHttp;
using qm::testing::FakeInstaller;
using qm::testing::FakeShell;
using qm::testing::MinisignKey;
using qm::testing::WithReleaseKeys;
using qm::testing::TempFolder;

namespace {

constexpr const char* kFeedUrl = "https://updates.example.com/linux/2.0.7";
constexpr const char* kArchiveUrl = "https://updates.example.com/q-2.0.8.tar";

struct Shown {
    std::string title;
    std::string message;
    std::string confirm;
    std::string decline;
    bool operator==(const Shown&) const = default;
};

const Shown kUpdateAvailable{"Update Available",
                             "Quillmarch 2.0.8 is available (you have 2.0.7). Install it now? Quillmarch will restart.",
                             "Install and Restart", "Later"};
const Shown kUpToDate{"You're up to date", "Quillmarch 2.0.7 is the latest version.", "", ""};
const Shown kCheckFailed{"Update Check Failed", "Quillmarch couldn't check for updates. Try again later.", "", ""};

void PrintTo(const Shown& s, std::ostream* os) { *os << "{" << s.title << " | " << s.message << "}"; }

class Flow : public WithReleaseKeys {
public:   // the tables of cases below reach the fixture
    void SetUp() override { configure(key->public_key_text()); }

    void configure(const std::string& pubkey) {
        const std::string section =
            nlohmann::json{{"endpoints", {"https://updates.example.com/{{target}}/{{current_version}}"}},
                           {"pubkey", pubkey}}
                .dump();
        auto made = updater::UpdateComponent::create(section, std::string(config::app_version()),
                                                     updater::PlatformPart{http, installer, {"linux", "x86_64", "tar"}});
        ASSERT_TRUE(made.ok());
        component = *made;
    }

    void serve_newer(const MinisignKey& signer, const std::string& archive = "the 2.0.8 archive",
                     const std::string& comment = MinisignKey::kLinuxLabel) {
        const std::string signature = signer.sign_bytes(archive, false, comment);
        http->answers[kFeedUrl] = {
            200, nlohmann::json{{"version", "2.0.8"},
                                {"platforms",
                                 {{"linux-x86_64", {{"url", kArchiveUrl}, {"signature", signature}, {"size", archive.size()}}}}}}
                     .dump()};
        http->answers[kArchiveUrl] = {200, archive};
    }
    void serve_current() { http->answers[kFeedUrl] = {200, R"({"version": "2.0.7", "notes": "as you are"})"}; }

    std::vector<Shown> shown() const {
        std::vector<Shown> out;
        for (const auto& d : shell.dialogs) out.push_back({d.dialog.title, d.dialog.message, d.dialog.confirm, d.dialog.decline});
        return out;
    }

    // Answers the dialog at index, then runs what the answer started.
    void answer(size_t index, bool confirmed) {
        ASSERT_LT(index, shell.dialogs.size());
        shell.dialogs[index].answered(confirmed);
        shell.run_background();
    }

    TempFolder folder;
    FakeShell shell;
    state::AppState state{state::Persisted{}};
    std::shared_ptr<updater::UpdateComponent> component;
    std::shared_ptr<FakeHttp> http = std::make_shared<FakeHttp>();
    std::shared_ptr<FakeInstaller> installer = std::make_shared<FakeInstaller>(folder.path());
};

}  // namespace

TEST_F(Flow, TheDialogTextsAreExact) {
    auto available = updater::update_available_dialog("2.1.0-rc.1", "2.0.7");
    EXPECT_EQ(available.title, "Update Available");
    EXPECT_EQ(available.message,
              "Quillmarch 2.1.0-rc.1 is available (you have 2.0.7). Install it now? Quillmarch will restart.");
    EXPECT_EQ(available.confirm, "Install and Restart");
    EXPECT_EQ(available.decline, "Later");
    auto current = updater::up_to_date_dialog("2.0.7");
    EXPECT_EQ(current.title, "You're up to date");
    EXPECT_EQ(current.message, "Quillmarch 2.0.7 is the latest version.");
    EXPECT_TRUE(current.confirm.empty() && current.decline.empty());   // the system's OK button
    auto failed = updater::check_failed_dialog();
    EXPECT_EQ(failed.title, "Update Check Failed");
    EXPECT_EQ(failed.message, "Quillmarch couldn't check for updates. Try again later.");
    EXPECT_TRUE(failed.confirm.empty() && failed.decline.empty());
}

TEST_F(Flow, ACheckRunsInTheBackgroundAndReturnsAtOnce) {
    serve_current();
    updater::check_for_updates(shell, component, true);
    EXPECT_TRUE(http->requests.empty());   // nothing asked on the caller's thread
    EXPECT_EQ(shell.background.size(), 1u);
    EXPECT_TRUE(shell.dialogs.empty());
    shell.run_background();
    EXPECT_EQ(http->requests, std::vector<std::string>{kFeedUrl});
    EXPECT_EQ(shown(), std::vector<Shown>{kUpToDate});
}

TEST_F(Flow, WhatEachCheckReports) {
    struct Case {
        const char* name;
        bool manual;
        std::function<void(Flow&)> serve;
        std::vector<Shown> dialogs;
    } cases[] = {
        {"start-up, nothing newer", false, [](Flow& f) { f.serve_current(); }, {}},
        {"start-up, server down", false, [](Flow&) {}, {}},
        {"start-up, not a feed", false, [](Flow& f) { f.http->answers[kFeedUrl] = {200, "<html>"}; }, {}},
        {"start-up, newer", false, [](Flow& f) { f.serve_newer(*key); }, {kUpdateAvailable}},
        {"manual, nothing newer", true, [](Flow& f) { f.serve_current(); }, {kUpToDate}},
        {"manual, server down", true, [](Flow&) {}, {kCheckFailed}},
        {"manual, server error", true, [](Flow& f) { f.http->answers[kFeedUrl] = {500, "oops"}; }, {kCheckFailed}},
        {"manual, not a feed", true, [](Flow& f) { f.http->answers[kFeedUrl] = {200, "<html>"}; }, {kCheckFailed}},
        {"manual, newer", true, [](Flow& f) { f.serve_newer(*key); }, {kUpdateAvailable}},
        {"manual, bad key in the configuration", true, [](Flow& f) { f.configure("RWnot a key"); }, {kCheckFailed}},
        {"start-up, bad key in the configuration", false, [](Flow& f) { f.configure("RWnot a key"); }, {}},
    };
    for (const auto& c : cases) {
        shell.dialogs.clear();
        http->answers.clear();
        configure(key->public_key_text());
        c.serve(*this);
        updater::check_for_updates(shell, component, c.manual);
        shell.run_background();
        EXPECT_EQ(shown(), c.dialogs) << c.name;
        EXPECT_TRUE(http->downloads.empty()) << c.name;   // nothing is fetched before an answer
    }
}

TEST_F(Flow, LaterEndsTheCheck) {
    serve_newer(*key);
    updater::check_for_updates(shell, component, false);
    shell.run_background();
    ASSERT_EQ(shown(), std::vector<Shown>{kUpdateAvailable});
    answer(0, false);
    EXPECT_TRUE(shell.background.empty());
    EXPECT_TRUE(http->downloads.empty());
    EXPECT_TRUE(installer->installed.empty());
    EXPECT_TRUE(shell.restarts.empty());
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(Flow, InstallAndRestartInstallsInTheBackgroundThenRestarts) {
    serve_newer(*key);
    updater::check_for_updates(shell, component, false);
    shell.run_background();
    shell.dialogs[0].answered(true);
    EXPECT_TRUE(http->downloads.empty());   // not on the main thread
    ASSERT_EQ(shell.background.size(), 1u);
    shell.run_background();
    EXPECT_EQ(http->downloads, std::vector<std::string>{kArchiveUrl});
    ASSERT_EQ(installer->installed.size(), 1u);
    EXPECT_EQ(installer->installed[0].version, "2.0.8");
    EXPECT_EQ(shell.restarts, std::vector<std::string>{"/opt/quillmarch/current/quillmarch"});
    EXPECT_EQ(shown().size(), 1u);
}

TEST_F(Flow, AFailureAfterInstallAndRestartIsSilentEvenForAManualCheck) {
    struct Case {
        const char* name;
        std::function<void(Flow&)> serve;
    } cases[] = {
        {"another key", [](Flow& f) { f.serve_newer(*other); }},
        {"signed without a label", [](Flow& f) { f.serve_newer(*key, "the 2.0.8 archive", "Quillmarch release"); }},
        {"labelled for another platform",
         [](Flow& f) {
             f.serve_newer(*key, "the 2.0.8 archive", "product:Quillmarch version:2.0.8 platform:windows-x86_64-nsis");
         }},
        {"tampered", [](Flow& f) { f.serve_newer(*key); f.http->answers[kArchiveUrl].body = "the 2.0.8 archivE"; }},
        {"truncated", [](Flow& f) { f.serve_newer(*key); f.http->answers[kArchiveUrl].body = "the 2.0.8"; }},
        {"download fails", [](Flow& f) { f.serve_newer(*key); f.http->answers[kArchiveUrl].error = "reset"; }},
        {"installation fails", [](Flow& f) { f.serve_newer(*key); f.installer->install_failure = "bad archive"; }},
        {"not installable", [](Flow& f) { f.serve_newer(*key); f.installer->installable = false; }},
    };
    for (const auto& c : cases) {
        shell.dialogs.clear();
        http->answers.clear();
        installer->installable = true;
        installer->install_failure.reset();
        c.serve(*this);
        updater::check_for_updates(shell, component, true);
        shell.run_background();
        ASSERT_EQ(shown(), std::vector<Shown>{kUpdateAvailable}) << c.name;
        answer(0, true);
        EXPECT_EQ(shown().size(), 1u) << c.name;
        EXPECT_TRUE(shell.restarts.empty()) << c.name;
    }
}

TEST_F(Flow, OverlappingChecksEachShowTheirOwnDialogs) {
    serve_newer(*key);
    updater::check_for_updates(shell, component, false);
    updater::check_for_updates(shell, component, true);
    EXPECT_EQ(shell.background.size(), 2u);
    shell.run_background();
    EXPECT_EQ(shown(), (std::vector<Shown>{kUpdateAvailable, kUpdateAvailable}));
    answer(1, false);
    answer(0, true);
    EXPECT_EQ(installer->installed.size(), 1u);
    EXPECT_EQ(shell.restarts.size(), 1u);
}

TEST_F(Flow, WithoutAnUpdateComponentAManualCheckFails) {
    component = nullptr;
    updater::check_for_updates(shell, component, true);
    shell.run_background();
    EXPECT_EQ(shown(), std::vector<Shown>{kCheckFailed});
    updater::check_for_updates(shell, component, false);
    shell.run_background();
    EXPECT_EQ(shown().size(), 1u);
}

TEST(UpdateStartUp, WithoutAnUpdaterSectionThereIsNoComponentAndNoCheck) {
    ::unsetenv("QM_TEST_UPDATER_CONFIG");
    FakeShell shell;
    qm::testing::FakePort port(nullptr, nullptr);
    links::LinkScheme links({"quillmarch"});
    app::Running running;
    ASSERT_TRUE(app::setup(shell, port, links, running).ok());
    ASSERT_TRUE(running.context);
    EXPECT_FALSE(running.context->check_for_updates);
    EXPECT_TRUE(shell.background.empty());
    EXPECT_TRUE(shell.dialogs.empty());
}
