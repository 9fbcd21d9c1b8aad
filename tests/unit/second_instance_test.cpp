// A later launch in the running shell: the link-scheme facility first, then the main window comes
// forward; and how run() claims the single instance before it builds anything.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "fake_port.h"
#include "fake_shell.h"
#include "browsing/window_factory.h"

namespace qm::app {
namespace {

using testing::FakeShell;
using testing::FakeWindow;
using testing::FakeNative;

// Fixture for a running shell: fresh state, a context built on the fake shell, and a link-scheme
// facility wired to on_deep_link.
class SecondInstance : public ::testing::Test {
protected:
    SecondInstance() {
        // The state must exist before the context, which is built over a reference to it.
        running.state = std::make_unique<state::AppState>(state::Persisted{});
        running.context.emplace(shell::Context{shell, *running.state});
        // As setup() subscribes.
        links.subscribe([this](const std::string& payload) { on_deep_link(*running.context, payload); });
    }

    FakeShell shell;
    Running running;
    links::LinkScheme links{std::vector<std::string>{"/usr/bin/quillmarch"}};
};

// navigations lists, in order, where the main window must be sent; an empty list means no link was
// accepted.
struct LaterLaunch {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::string> navigations;   // of the main window
};

class LaterLaunches : public SecondInstance, public ::testing::WithParamInterface<LaterLaunch> {};

TEST_P(LaterLaunches, ALinkGoesToTheMainWindowAndTheWindowAlwaysComesForward) {
    // Only "main" exists, so any navigation must reach it, and shell.created must stay empty.
    FakeWindow* main = shell.add("main", "https://quillmarch.com/dashboard");
    receive_second_launch(links, running, {"/home/ana", GetParam().arguments});
    EXPECT_EQ(main->navigations, GetParam().navigations);
    // Revealed by the link (when there is one) and by on_second_instance.
    const int reveals = GetParam().navigations.empty() ? 1 : 2;
    EXPECT_EQ(main->unminimizes, reveals);
    EXPECT_EQ(main->shows, reveals);
    EXPECT_EQ(main->focuses, reveals);
    EXPECT_TRUE(running.state->main_shown);
    EXPECT_EQ(shell.created, std::vector<std::string>{});
}

// A link path maps to the apex over https and keeps its query and fragment. A service host in the
// link is lowercased and loses its port. Another scheme, a foreign host, an extra argument or no
// arguments give no navigation, yet the window still comes forward once.
INSTANTIATE_TEST_SUITE_P(
    Cases, LaterLaunches,
    ::testing::Values(
        LaterLaunch{"NoArguments", {"/usr/bin/quillmarch"}, {}},
        LaterLaunch{"Link", {"quillmarch", "quillmarch://schedules/2024?week=3#top"},
                    {"https://quillmarch.com/schedules/2024?week=3#top"}},
        LaterLaunch{"ServiceHostLink", {"quillmarch", "quillmarch://Groups.QuillMarch.com:8443/g/team"},
                    {"https://groups.quillmarch.com/g/team"}},
        LaterLaunch{"OtherScheme", {"quillmarch", "https://quillmarch.com/schedules"}, {}},
        LaterLaunch{"ForeignHost", {"quillmarch", "quillmarch://www.example.org/schedules"}, {}},
        LaterLaunch{"TwoArguments", {"quillmarch", "quillmarch://schedules", "--verbose"}, {}},
        LaterLaunch{"NothingAtAll", {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// A later launch with no link leaves the earlier link in place, so current() keeps the last link
// received.
TEST_F(SecondInstance, ALaterLinkBecomesTheCurrentLink) {
    receive_second_launch(links, running, {"/", {"quillmarch", "quillmarch://schedules"}});
    ASSERT_EQ(links.current().size(), 1u);
    EXPECT_EQ(links.current()[0].href(), "quillmarch://schedules");
    receive_second_launch(links, running, {"/", {"quillmarch"}});
    EXPECT_EQ(links.current()[0].href(), "quillmarch://schedules");
}

// A window other than "main" is neither navigated nor revealed, and no new window is made for the
// link.
TEST_F(SecondInstance, WithoutAMainWindowNothingVisibleHappens) {
    FakeWindow* mini = shell.add("orva", "https://quillmarch.com/orva-mini");
    receive_second_launch(links, running, {"/", {"quillmarch", "quillmarch://schedules"}});
    EXPECT_EQ(mini->navigations, std::vector<std::string>{});
    EXPECT_EQ(mini->shows + mini->focuses + mini->unminimizes, 0);
    EXPECT_EQ(shell.created, std::vector<std::string>{});
}

// Before setup the context is empty, and both entry points must return without creating one.
TEST(SecondInstanceBeforeSetup, ChangesNothing) {
    Running running;
    links::LinkScheme links{std::vector<std::string>{"quillmarch"}};
    receive_second_launch(links, running, {"/", {"quillmarch"}});
    on_second_instance(running, {"quillmarch"}, "/");
    EXPECT_FALSE(running.context.has_value());
}

// ---- run(): the claim comes before the application object -------------------------------------

// The fake backend, noting when its loop runs and which startup token it is handed.
class LoggingNative final : public FakeNative {
public:
    // The shared log lets the test check the order of claim, build, loop, listen and activation
    // token.
    explicit LoggingNative(std::vector<std::string>& log) : log_(log) {}
    void run_loop() override {
        log_.push_back("loop");
        FakeNative::run_loop();
    }
    void prepare_activation(const std::string& token) override { log_.push_back("token " + token); }

private:
    std::vector<std::string>& log_;
};

class FakeInstance final : public platform::SingleInstance {
public:
    explicit FakeInstance(std::vector<std::string>& log) : log_(log) {}
    // listen keeps the callback so the test can deliver a launch later, as another process would.
    void listen(std::function<void(const platform::IncomingLaunch&)> receive) override {
        log_.push_back("listen");
        receive_ = std::move(receive);
    }
    std::function<void(const platform::IncomingLaunch&)> receive_;

private:
    std::vector<std::string>& log_;
};

// A Claim with no instance means another process took the launch. run then ends with 0 without
// calling the backend factory, and the claim sees argv unchanged.
TEST(RunClaim, AProcessThatHandedOverEndsWithZeroAndBuildsNothing) {
    std::vector<std::vector<std::string>> claimed;
    bool built = false;
    testing::FakePort port(
        [&]() -> Result<std::unique_ptr<shell::Native>> {
            built = true;
            return fail("not here");
        },
        [&](const std::vector<std::string>& argv) -> Result<platform::Claim> {
            claimed.push_back(argv);
            return platform::Claim{};
        });
    const int status = run({"/usr/bin/quillmarch", "quillmarch://schedules"}, port);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(built);
    EXPECT_EQ(claimed, (std::vector<std::vector<std::string>>{{"/usr/bin/quillmarch", "quillmarch://schedules"}}));
}

// A failed claim is written to stderr after the build-error prefix and ends with
// kStartupFailureStatus, again before any backend is built.
TEST(RunClaim, AClaimThatFailsEndsStartUp) {
    bool built = false;
    ::testing::internal::CaptureStderr();
    testing::FakePort port(
        [&]() -> Result<std::unique_ptr<shell::Native>> {
            built = true;
            return fail("not here");
        },
        [](const std::vector<std::string>&) -> Result<platform::Claim> { return fail("/tmp/x is not private"); });
    const int status = run({"quillmarch"}, port);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "error while building Quillmarch: /tmp/x is not private\n");
    EXPECT_EQ(status, kStartupFailureStatus);
    EXPECT_FALSE(built);
}

// Expected order: claim, then build, then the loop. "listen" is logged only after "loop", so a
// launch cannot be received before the main window exists.
TEST(RunClaim, TheRunningShellListensOnceSetUpAndTakesTheTokenBeforeTheLaunch) {
    std::vector<std::string> log;
    FakeInstance* instance = nullptr;
    LoggingNative* native = nullptr;
    testing::FakePort port(
        [&]() -> Result<std::unique_ptr<shell::Native>> {
            log.push_back("build");
            auto made = std::make_unique<LoggingNative>(log);
            native = made.get();
            // during_loop runs inside the backend's loop, where exactly one window, "main", must
            // be live and the listener must already be set.
            native->during_loop = [&] {
                ASSERT_EQ(native->live.size(), 1u);
                FakeWindow* main = native->live.begin()->second.get();
                ASSERT_EQ(main->label(), "main");
                ASSERT_NE(instance->receive_, nullptr);
                // The main window was made on the launch page; the launch then sends it to its link.
                EXPECT_EQ(main->navigations, std::vector<std::string>{"qm-app://localhost/index.html"});
                // The launch carries a link and an activation token. The log needs "token
                // launch_TIME42" before "handled", so prepare_activation gets the token while the
                // launch is handled.
                instance->receive_({{"/home", {"quillmarch", "quillmarch://schedules"}}, "launch_TIME42"});
                EXPECT_EQ(main->navigations, (std::vector<std::string>{"qm-app://localhost/index.html",
                                                                       "https://quillmarch.com/schedules"}));
                EXPECT_EQ(main->focuses, 2);
                log.push_back("handled");
            };
            return std::unique_ptr<shell::Native>(std::move(made));
        },
        [&](const std::vector<std::string>&) -> Result<platform::Claim> {
            log.push_back("claim");
            auto made = std::make_unique<FakeInstance>(log);
            instance = made.get();
            return platform::Claim{std::move(made)};
        });
    const int status = run({"quillmarch"}, port);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"claim", "build", "loop", "listen", "token launch_TIME42", "handled"}));
}

}  // namespace
}  // namespace qm::app
