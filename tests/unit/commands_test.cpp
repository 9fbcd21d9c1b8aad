// The host commands as pages reach them: permission first, then the command body.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "os_for_tests.h"
#include "commands/host_commands.h"
#include "fake_shell.h"
#include "platform/badge_image.h"

namespace fs = std::filesystem;
using namespace qm;
using qm::testing::FakeShell;
using qm::testing::FakeWindow;

namespace {

// Page URL the fixture's calls claim by default; it lies under the granted domain, so calls that
// pass no page get past the permission check.
constexpr const char* kAppPage = "https://quillmarch.com/dashboard";

// Each test gets a fresh fake shell with two windows and a default state, and reads each command's
// effects back off the fake windows, the fake platform and the state.
class Commands : public ::testing::Test {
protected:
    FakeShell shell;
    // Built from a default-constructed Persisted value, so nothing is read from disk; the badge
    // test reads state.badge back from here.
    state::AppState state{state::Persisted{}};
    // Built from shell and state, so it must stay declared after them: members are initialized in
    // declaration order.
    shell::Context ctx{shell, state};
    // The window that calls come from by default; the remember and badge tests show that only
    // calls from this window change stored state.
    FakeWindow* main = shell.add("main", kAppPage);
    // A second window on another granted page: offline moves it, while its remember and badge
    // calls change no stored state.
    FakeWindow* mini = shell.add("orva", "https://quillmarch.com/orva-mini");

    // Sends one call through the same dispatch entry point pages use; from defaults to the main
    // window and page to kAppPage, so a test passes only what it varies. Args is raw JSON text and
    // is not checked here.
    Status call(const std::string& command, const std::string& args = "{}", FakeWindow* from = nullptr,
                const std::string& page = kAppPage) {
        return commands::dispatch(ctx, shell::IpcCall{(from ? from : main)->window, page, command, args});
    }
};

// Concatenates n copies, giving an empty string for n of zero or less; repeat("t", 300) is 300
// bytes, used to build over-long text.
std::string repeat(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

// Pages off the granted origin (plain http, another host, a host that only starts with the domain,
// an empty page, about:blank) run no body, which the empty notification list and zero drag count
// confirm.
TEST_F(Commands, UngrantedPagesAndUnknownNamesNeverReachABody) {
    for (auto page : {"http://quillmarch.com/dashboard", "https://example.org/", "https://quillmarch.com.evil.org/",
                      "", "about:blank"}) {
        Status s = call("desktop_notify", R"({"title":"x"})", main, page);
        EXPECT_FALSE(s.ok()) << page;
        EXPECT_FALSE(call("window_start_drag", "{}", main, page).ok()) << page;
    }
    EXPECT_TRUE(shell.fake_platform.notifications.empty());
    EXPECT_EQ(main->drags, 0);

    // The permission is decided before the arguments are read: a refused page hears only that.
    for (auto args : {"{", R"({"title":7})", "[[[[", R"({"title":"x"})"}) {
        const Status s = call("desktop_notify", args, main, "https://example.org/");
        ASSERT_FALSE(s.ok()) << args;
        EXPECT_EQ(s.error(), "This page may not call desktop_notify") << args;
    }
    // The same mistyped title sent from a granted page does reach argument parsing, which shows
    // the refusal above came before it.
    EXPECT_NE(call("desktop_notify", R"({"title":7})").error().find("invalid argument `title`"), std::string::npos);

    // Names must match exactly: a different case, a trailing space, a plugin-style name and a
    // window command that is not in the list are all refused.
    for (auto name : {"Desktop_Notify", "desktop_notify ", "plugin:event|listen", "window_close"}) {
        EXPECT_FALSE(call(name, R"({"title":"x"})").ok()) << name;
    }
    EXPECT_TRUE(shell.fake_platform.notifications.empty());

    // The launch page and pages of any subdomain are granted, in any window.
    EXPECT_TRUE(call("desktop_notify", R"({"title":"a"})", mini, "qm-app://localhost/index.html?offline=1").ok());
    EXPECT_TRUE(call("desktop_notify", R"({"title":"b"})", mini, "https://a.b.quillmarch.com/x").ok());
    // The launch page is accepted without its query string too; the drag count rising to 1
    // confirms that the body ran.
    EXPECT_TRUE(call("window_start_drag", "{}", main, "qm-app://localhost/index.html").ok());
    EXPECT_EQ(main->drags, 1);
}

// Limits count characters, not bytes: 300 t's become 200 and 1500 b's become 1000, while 250
// four-byte characters become 200 whole ones (800 bytes), so no character is split.
TEST_F(Commands, NotifyCutsTitleAndBodyByCharacters) {
    const std::string astral = "\U0001F600";
    ASSERT_TRUE(call("desktop_notify", R"({"title":")" + repeat("t", 300) + R"(","body":")" + repeat("b", 1500) + "\"}").ok());
    ASSERT_TRUE(call("desktop_notify", R"({"title":")" + repeat(astral, 250) + "\"}").ok());
    const auto& n = shell.fake_platform.notifications;
    ASSERT_EQ(n.size(), 2u);
    EXPECT_EQ(n[0].title, repeat("t", 200));
    EXPECT_EQ(n[0].body, repeat("b", 1000));
    EXPECT_EQ(n[1].title, repeat(astral, 200));
}

// An absent, null or empty body all give an empty body, and unknown keys are accepted; a missing,
// null or non-string title, a non-string body, or a payload that is not a JSON object fails with
// an error that names the command.
TEST_F(Commands, NotifyBodyMayBeAbsentNullOrEmptyButTheTitleIsRequired) {
    for (auto args : {R"({"title":"Hi"})", R"({"title":"Hi","body":null})", R"({"title":"Hi","body":""})",
                      R"({"title":"Hi","extra":[1,2]})"}) {
        EXPECT_TRUE(call("desktop_notify", args).ok()) << args;
        EXPECT_EQ(shell.fake_platform.notifications.back().body, "") << args;
    }
    const size_t shown = shell.fake_platform.notifications.size();
    for (auto args : {"{}", R"({"title":null})", R"({"title":5})", R"({"title":"x","body":7})", "null", "[]", "nonsense"}) {
        Status s = call("desktop_notify", args);
        ASSERT_FALSE(s.ok()) << args;
        EXPECT_NE(s.error().find("desktop_notify"), std::string::npos) << s.error();
    }
    // An unchanged count shows that none of the failed calls displayed a notification.
    EXPECT_EQ(shell.fake_platform.notifications.size(), shown);
    const Status missing = call("desktop_notify", "{}");
    EXPECT_NE(missing.error().find("title"), std::string::npos);
}

TEST_F(Commands, OpenExternalAllowsWebAndSystemLinksOnly) {
    EXPECT_TRUE(call("desktop_open_external", R"({"url":"mailto:a@example.org"})").ok());
    EXPECT_TRUE(call("desktop_open_external", R"({"url":"HTTPS://Quillmarch.com/help"})").ok());
    EXPECT_EQ(shell.fake_platform.opened,
              (std::vector<std::string>{"mailto:a@example.org", "https://quillmarch.com/help"}));
    // Parseable links with any other scheme get one fixed message, while text that does not parse
    // gets a different, non-empty error; a control character in the host is refused, and the
    // opened list stays at the two links above.
    for (auto u : {"javascript:alert(1)", "file:///etc/passwd", "qm-app://localhost/index.html", "ftp://example.org/",
                   "data:text/html,x"}) {
        Status s = call("desktop_open_external", std::string(R"({"url":")") + u + "\"}");
        ASSERT_FALSE(s.ok()) << u;
        EXPECT_EQ(s.error(), "This link can't be opened.") << u;
    }
    Status bad = call("desktop_open_external", R"({"url":"not a url"})");
    ASSERT_FALSE(bad.ok());
    EXPECT_NE(bad.error(), "This link can't be opened.");
    EXPECT_FALSE(bad.error().empty());
    EXPECT_FALSE(call("desktop_open_external", R"({"url":"https://exa\u0001mple.com/"})").ok());
    EXPECT_EQ(shell.fake_platform.opened.size(), 2u);
}

// The calling window, not main, goes to the launch page with its target percent-encoded in to= and
// offline=1 appended; a call without url fails.
TEST_F(Commands, OfflineMovesTheCallingWindow) {
    ASSERT_TRUE(call("desktop_offline", R"({"url":"https://quillmarch.com/orva-mini"})", mini).ok());
    EXPECT_EQ(mini->navigations, std::vector<std::string>{
                                     "qm-app://localhost/index.html?to=https%3A%2F%2Fquillmarch.com%2Forva-mini&offline=1"});
    EXPECT_TRUE(main->navigations.empty());
    EXPECT_FALSE(call("desktop_offline", "{}").ok());
}

// The engine's print failure text reaches the page unchanged as the error.
TEST_F(Commands, PrintReportsTheEnginesFailure) {
    EXPECT_TRUE(call("desktop_print").ok());
    main->print_failure = "printing is not available";
    Status s = call("desktop_print");
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error(), "printing is not available");
}

// With no source window, each command that acts on a window fails; the url argument is supplied so
// that a missing url is not the only reason offline and remember could fail.
TEST_F(Commands, CommandsThatNeedAWindowFailWithoutOne) {
    for (auto name : {"desktop_print", "desktop_remember", "desktop_set_badge", "desktop_offline",
                      "desktop_titlebar_double_click"}) {
        Status s = commands::dispatch(ctx, shell::IpcCall{nullptr, kAppPage, name, R"({"url":"x"})"});
        EXPECT_FALSE(s.ok()) << name;
    }
}

// Loads its own state from a per-process temp folder so the test can watch the state file appear
// and vanish.
TEST_F(Commands, RememberActsForTheMainWindowOnlyAndWritesOnChange) {
    const fs::path folder = fs::temp_directory_path() / ("qm-remember-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    auto stored = state::load_state(folder, qm::testing::os_files());
    shell::Context c{shell, *stored};
    const fs::path file = folder / "desktop-state.json";
    auto remember = [&](FakeWindow* w, const std::string& u) {
        return commands::dispatch(c, shell::IpcCall{w->window, kAppPage, "desktop_remember", R"({"url":")" + u + "\"}"});
    };

    // None of these writes the file: a call from another window, an off-domain page, the login
    // page and text that is not a URL are each accepted but not stored.
    EXPECT_TRUE(remember(mini, "https://quillmarch.com/schedules").ok());
    EXPECT_TRUE(remember(main, "https://accounts.google.com/x").ok());
    EXPECT_TRUE(remember(main, "https://quillmarch.com/login").ok());
    EXPECT_TRUE(remember(main, "::").ok());
    EXPECT_FALSE(fs::exists(file));

    // The stored location drops the query, so /schedules/2024?week=3 is saved as /schedules/2024;
    // after the file is deleted, the same path with only a fragment counts as no change and writes
    // nothing.
    EXPECT_TRUE(remember(main, "https://quillmarch.com/schedules/2024?week=3").ok());
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(stored->last_url(), "https://quillmarch.com/schedules/2024");
    fs::remove(file);
    EXPECT_TRUE(remember(main, "https://quillmarch.com/schedules/2024#top").ok());   // same location
    EXPECT_FALSE(fs::exists(file));
    // A missing url is still an error, even from the main window.
    EXPECT_FALSE(commands::dispatch(c, shell::IpcCall{main->window, kAppPage, "desktop_remember", "{}"}).ok());
    fs::remove_all(folder);
}

// Repeating 5 draws only once; a redraw follows only when the stored count changes.
TEST_F(Commands, BadgeChangesOnceStoresUnderOneLockAndIgnoresOtherWindows) {
    auto badge = [&](const std::string& count, FakeWindow* from = nullptr) {
        return call("desktop_set_badge", count.empty() ? "{}" : R"({"count":)" + count + "}", from);
    };
    EXPECT_TRUE(badge("5").ok());
    EXPECT_TRUE(badge("5").ok());
    ASSERT_EQ(main->badges.size(), 1u);
    EXPECT_EQ(main->badges[0].count, 5);
    EXPECT_EQ(*main->badges[0].picture, platform::badge_image(5));

    EXPECT_TRUE(badge("0").ok());
    // -3, null and an absent count are accepted and, like 0, add no entry beyond the one empty
    // badge already drawn for 0.
    for (auto c : {"-3", "null", ""}) EXPECT_TRUE(badge(c).ok()) << c;
    ASSERT_EQ(main->badges.size(), 2u);
    EXPECT_FALSE(main->badges[1].picture);

    EXPECT_TRUE(badge("10").ok());
    // 10 and 12345 are drawn with the same picture; the second entry appears only because the
    // stored count changed.
    EXPECT_TRUE(badge("12345").ok());   // the stored count changed: drawn again, same picture
    ASSERT_EQ(main->badges.size(), 4u);
    EXPECT_EQ(*main->badges[2].picture, *main->badges[3].picture);

    // The count must be a JSON integer that fits in int64: fractions, 5.0, strings, one past
    // INT64_MAX, exponent form, booleans and arrays fail with an error naming count and leave
    // 12345 stored, while INT64_MAX itself is accepted.
    for (auto c : {"2.5", "5.0", "\"7\"", "9223372036854775808", "1e3", "true", "[1]"}) {
        Status s = badge(c);
        ASSERT_FALSE(s.ok()) << c;
        EXPECT_NE(s.error().find("count"), std::string::npos) << s.error();
    }
    EXPECT_EQ(state.badge.get(), 12345);
    EXPECT_TRUE(badge("9223372036854775807").ok());
    EXPECT_EQ(state.badge.get(), INT64_MAX);

    // A badge call from the second window succeeds but neither draws on it nor changes the stored
    // count.
    EXPECT_TRUE(badge("3", mini).ok());
    EXPECT_TRUE(mini->badges.empty());
    EXPECT_EQ(state.badge.get(), INT64_MAX);
}

// Double-click follows the platform's titlebar action: the default toggles maximize, and once the
// fake reports Minimize the window does not end up maximized.
TEST_F(Commands, TitlebarDoubleClickTogglesMaximizeAsTheDesktopSays) {
    EXPECT_TRUE(call("desktop_titlebar_double_click").ok());
    EXPECT_TRUE(main->maximized);
    EXPECT_TRUE(call("desktop_titlebar_double_click").ok());
    EXPECT_FALSE(main->maximized);
    shell.fake_platform.titlebar_action = "Minimize";
    EXPECT_TRUE(call("desktop_titlebar_double_click").ok());
    EXPECT_FALSE(main->maximized);
}

TEST_F(Commands, EachNameRunsItsOwnBodyAndNoOther) {
    // Every command but the drag, with arguments it accepts: none of them may start a window drag.
    const std::pair<const char*, const char*> calls[] = {
        {"desktop_notify", R"({"title":"t"})"}, {"desktop_offline", R"({"url":"https://quillmarch.com/x"})"},
        {"desktop_open_external", R"({"url":"https://example.org/"})"}, {"desktop_print", "{}"},
        {"desktop_remember", R"({"url":"https://quillmarch.com/dashboard"})"}, {"desktop_set_badge", R"({"count":2})"},
        {"desktop_titlebar_double_click", "{}"},
    };
    // Each listed command succeeds with its own arguments; a drag count of 0 and a print count of
    // 1 show that no name ran another command's body.
    for (const auto& [name, args] : calls) EXPECT_TRUE(call(name, args).ok()) << name;
    EXPECT_EQ(main->drags, 0);
    EXPECT_EQ(main->prints, 1);
    // The registry holds exactly the listed commands plus window_start_drag, so a new command
    // fails this check until it is added to the list.
    EXPECT_EQ(commands::command_names().size(), std::size(calls) + 1);
    EXPECT_TRUE(call("window_start_drag").ok());
    EXPECT_EQ(main->drags, 1);
}
