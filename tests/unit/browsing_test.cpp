// The window factory, the page handlers, the load watchdog and the offline move, against a fake shell.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_shell.h"
#include "common/utf8_path.h"
#include "config/assets.h"
#include "page/probe.h"
#include "browsing/reachability.h"
#include "browsing/load_watchdog.h"
#include "browsing/offline.h"
#include "browsing/page_handlers.h"
#include "browsing/window_factory.h"

namespace fs = std::filesystem;
using namespace qm;
using qm::testing::FakeShell;
using qm::testing::FakeWindow;
using shell::NavigationDecision;

namespace {

// Each test gets its own shell, an application state built from empty persisted data, and a
// context over both. The context holds references to shell and state, so those two members must
// stay declared above it: members are built in declaration order.
class Windows : public ::testing::Test {
protected:
    FakeShell shell;
    state::AppState state{state::Persisted{}};
    shell::Context ctx{shell, state};

    // The browsing code finds the main window by the id "main". A test that needs the
    // no-main-window case simply does not call this before acting.
    FakeWindow* main_window(const std::string& url = "qm-app://localhost/index.html") {
        return shell.add("main", url);
    }
    // Each call builds a new handler set over the same context. Tests that need one chain of
    // events, such as a decision followed by its start, take one set and keep using it.
    shell::WebViewHandlers handlers() { return browsing::page_handlers(ctx); }
};

// Dereferences the parse result without a check, so it must only be given text that parses as a
// URL.
url::Url U(const std::string& text) { return *url::parse(text); }

}  // namespace

// The precedence under test: an explicit link wins. Next comes a remembered location, but only one
// that passes the start-up check. Otherwise the sign-in page is used. The table shows the check
// rejecting plain http on the service host, a foreign host, and text that does not parse.
TEST_F(Windows, StartLocationPrefersTheLinkThenARememberedAppLocationThenSignIn) {
    EXPECT_EQ(browsing::choose_start_location(std::nullopt, state).href(), "https://quillmarch.com/login");
    EXPECT_EQ(browsing::choose_start_location(U("https://quillmarch.com/schedules"), state).href(),
              "https://quillmarch.com/schedules");
    struct Case {
        std::string stored;
        std::string start;
    } cases[] = {
        {"https://app.quillmarch.com/dashboard", "https://app.quillmarch.com/dashboard"},
        {"http://quillmarch.com/dashboard", "https://quillmarch.com/login"},
        {"https://example.org/dashboard", "https://quillmarch.com/login"},
        {"not a url", "https://quillmarch.com/login"},
    };
    for (const auto& c : cases) {
        // The first persisted field is the remembered location and the second is the zoom, as the
        // zoomed state in the next test shows.
        state::AppState remembered(state::Persisted{c.stored, std::nullopt});
        EXPECT_EQ(browsing::choose_start_location(std::nullopt, remembered).href(), c.start) << c.stored;
    }
}

// The main window is planned hidden and centred, with fixed inner and minimum sizes. It always
// opens on the launch page, whatever start address is passed. The start address and the stored
// zoom travel to the page inside the init script.
TEST_F(Windows, MainWindowIsHiddenCentredOnTheLaunchPageWithItsConfiguration) {
    state::AppState zoomed(state::Persisted{std::nullopt, 1.25});
    shell::Context zctx{shell, zoomed, "windows"};
    auto made = browsing::build_main_window(zctx, U("https://app.quillmarch.com/dashboard"));
    ASSERT_TRUE(made.ok());
    const FakeWindow* w = shell.fake("main");
    EXPECT_EQ(w->plan.url, "qm-app://localhost/index.html");
    EXPECT_EQ(w->plan.title, "Quillmarch");
    EXPECT_EQ(w->plan.inner.width, 1360);
    EXPECT_EQ(w->plan.inner.height, 880);
    EXPECT_EQ(w->plan.minimum.width, 960);
    EXPECT_EQ(w->plan.minimum.height, 640);
    EXPECT_FALSE(w->plan.visible);
    EXPECT_TRUE(w->plan.centered);
    EXPECT_EQ(w->zoom, 1.25);
    // Windows forms the agent from the engine's version (Linux from the engine's own agent).
    EXPECT_EQ(w->plan.user_agent, browsing::windows_user_agent("131.0.2903.86"));
    EXPECT_NE(w->plan.init_script.find(R"("start":"https://app.quillmarch.com/dashboard")"), std::string::npos);
    EXPECT_NE(w->plan.init_script.find(R"("zoom":1.25)"), std::string::npos);
    // The config marker must be gone, which shows the placeholder in the init script was replaced
    // by the JSON above rather than appended to.
    EXPECT_EQ(w->plan.init_script.find("/*__QM_CONFIG__*/"), std::string::npos);
}

// With creation failing, the build returns a failed result that the caller can inspect, instead of
// a window.
TEST_F(Windows, MainWindowBuildFailureIsReported) {
    shell.fail_creation = true;
    EXPECT_FALSE(browsing::build_main_window(ctx, U("https://quillmarch.com/login")).ok());
}

// The second once-call is a no-op, so show and focus counts stay at one. The explicit reveal shows
// again and also unminimizes, which the once-path did not do: the unminimize count is one, not
// two.
TEST_F(Windows, RevealOnceShowsTheMainWindowOnlyTheFirstTime) {
    FakeWindow* w = main_window();
    browsing::reveal_main_once(ctx);
    browsing::reveal_main_once(ctx);
    EXPECT_EQ(w->shows, 1);
    EXPECT_EQ(w->focuses, 1);
    // The explicit reveal always acts.
    browsing::reveal_main_window(ctx);
    EXPECT_EQ(w->shows, 2);
    EXPECT_EQ(w->unminimizes, 1);
}

// Without a main window the address is dropped and the shown flag stays false. With one, the
// window navigates, is shown, and the flag is set.
TEST_F(Windows, ShowInMainWindowNavigatesAndRevealsOrDropsWithoutMain) {
    browsing::show_in_main_window(ctx, U("https://quillmarch.com/schedules"));   // no main window: nothing
    EXPECT_FALSE(state.main_shown);
    FakeWindow* w = main_window();
    browsing::show_in_main_window(ctx, U("https://quillmarch.com/schedules"));
    EXPECT_EQ(w->navigations, std::vector<std::string>{"https://quillmarch.com/schedules"});
    EXPECT_EQ(w->shows, 1);
    EXPECT_TRUE(state.main_shown);
}

// Where the mini window points: a recorded app host wins even over an empty main URL. Otherwise
// the main window's host is used if it is the app subdomain, with query and path dropped. The
// group subdomain, a foreign site or the launch page fall back to the root domain.
TEST_F(Windows, MiniWindowAddressFollowsTheAppInUseExceptTheGroupApp) {
    struct Case {
        std::optional<std::string> app_host;
        std::string main_url;
        std::string mini;
    } cases[] = {
        {std::nullopt, "qm-app://localhost/index.html", "https://quillmarch.com/orva-mini"},
        {"app.quillmarch.com", "", "https://app.quillmarch.com/orva-mini"},
        {"groups.quillmarch.com", "", "https://quillmarch.com/orva-mini"},
        {std::nullopt, "https://app.quillmarch.com/dashboard?x=1", "https://app.quillmarch.com/orva-mini"},
        {std::nullopt, "https://groups.quillmarch.com/g/team", "https://quillmarch.com/orva-mini"},
        {std::nullopt, "https://example.org/", "https://quillmarch.com/orva-mini"},
    };
    for (const auto& c : cases) {
        // A fresh shell and state per case, so a mini window from an earlier case cannot be raised
        // instead of built.
        FakeShell s;
        state::AppState st{state::Persisted{}};
        shell::Context cx{s, st};
        st.app_host.set(c.app_host);
        s.add("main", c.main_url);
        browsing::open_mini_window(cx);
        ASSERT_NE(s.fake("orva"), nullptr);
        EXPECT_EQ(s.fake("orva")->plan.url, c.mini) << c.main_url;
    }
}

// The first call builds a small, always-on-top, non-maximizable window on all workspaces, marked
// as mini in its init script. The second call focuses that window, and the created list stays at
// one entry.
TEST_F(Windows, MiniWindowIsBuiltOnceThenRaised) {
    browsing::open_mini_window(ctx);
    const FakeWindow* mini = shell.fake("orva");
    ASSERT_NE(mini, nullptr);
    EXPECT_EQ(mini->plan.title, "Orva");
    EXPECT_EQ(mini->plan.inner.width, 400);
    EXPECT_EQ(mini->plan.inner.height, 640);
    EXPECT_EQ(mini->plan.minimum.width, 340);
    EXPECT_EQ(mini->plan.minimum.height, 420);
    EXPECT_TRUE(mini->plan.always_on_top);
    EXPECT_TRUE(mini->plan.all_workspaces);
    EXPECT_FALSE(mini->plan.maximizable);
    EXPECT_NE(mini->plan.init_script.find(R"("mini":true)"), std::string::npos);
    browsing::open_mini_window(ctx);
    EXPECT_EQ(shell.created.size(), 1u);
    EXPECT_EQ(shell.fake("orva")->focuses, 1);
}

// If the help window cannot be created, the support page opens in the main window instead. Once
// creation works, a separate help window is built.
TEST_F(Windows, HelpFallsBackToTheMainWindowWhenItCannotBeBuilt) {
    FakeWindow* w = main_window();
    shell.fail_creation = true;
    browsing::open_help_window(ctx);
    EXPECT_EQ(w->navigations, std::vector<std::string>{"https://quillmarch.com/support"});
    shell.fail_creation = false;
    browsing::open_help_window(ctx);
    ASSERT_NE(shell.fake("help"), nullptr);
    EXPECT_EQ(shell.fake("help")->plan.title, "Quillmarch Help");
    EXPECT_EQ(shell.fake("help")->plan.inner.width, 1100);

    // An engine may report later that the window's web view could not be made: the help window
    // closes, and the main window shows the support page, revealed.
    const int shows = w->shows;
    // The failure arrives later as an engine event keyed by the window's engine id. The handler
    // closes the help window and repeats the fallback, so there is a second support navigation and
    // one more show.
    shell.events().web_view_failed(shell.id("help"), "the web view cannot be created: E_OUTOFMEMORY");
    EXPECT_TRUE(shell.fake("help")->closed);
    EXPECT_EQ(w->navigations, (std::vector<std::string>{"https://quillmarch.com/support", "https://quillmarch.com/support"}));
    EXPECT_EQ(w->shows, shows + 1);
}

// Page window numbers come from a counter that only grows. Removing "page-1" does not free its
// number, so the third window is "page-3".
TEST_F(Windows, PageWindowNumbersAreNeverReused) {
    browsing::open_page_window(ctx, U("https://quillmarch.com/a"));
    browsing::open_page_window(ctx, U("https://quillmarch.com/b"));
    shell.remove("page-1");
    browsing::open_page_window(ctx, U("https://quillmarch.com/c"));
    EXPECT_EQ(shell.created, (std::vector<std::string>{"page-1", "page-2", "page-3"}));
    EXPECT_EQ(shell.fake("page-3")->plan.url, "https://quillmarch.com/c");
}

// The decision only allows or cancels. A watch timer is armed later, by the start of the window's
// own navigation, and only for https service or sign-in destinations. Internal pages, foreign
// sites and plain-http service pages are allowed but unwatched. mailto and tel are cancelled and
// handed to the platform only on a user gesture. file, javascript and ftp are cancelled and never
// opened.
TEST_F(Windows, NavigationDecisionTable) {
    FakeWindow* w = main_window();
    auto h = handlers();
    struct Case {
        std::string url;
        bool user_gesture;
        NavigationDecision decision;
        bool watched;   // once the window's own navigation starts
        bool opened;
    } cases[] = {
        {"qm-app://localhost/index.html", false, NavigationDecision::Allow, false, false},
        {"about:blank", false, NavigationDecision::Allow, false, false},
        {"data:text/html,hi", false, NavigationDecision::Allow, false, false},
        {"https://quillmarch.com/dashboard", false, NavigationDecision::Allow, true, false},
        {"https://accounts.google.com/signin", false, NavigationDecision::Allow, true, false},
        {"https://example.org/", true, NavigationDecision::Allow, false, false},
        {"http://quillmarch.com/dashboard", false, NavigationDecision::Allow, false, false},
        // Only the registered scheme is the shell's own: its host name over http is another site.
        {"http://qm-app.localhost:8080/index.html", false, NavigationDecision::Allow, false, false},
        // Outside programs only for what the user asked for: a frame's address or a page's script
        // on its own is cancelled and opens nothing.
        {"mailto:someone@example.org", true, NavigationDecision::Cancel, false, true},
        {"mailto:someone@example.org", false, NavigationDecision::Cancel, false, false},
        {"tel:+15551234", true, NavigationDecision::Cancel, false, true},
        {"tel:+15551234", false, NavigationDecision::Cancel, false, false},
        {"file:///etc/passwd", true, NavigationDecision::Cancel, false, false},
        {"javascript:alert(1)", true, NavigationDecision::Cancel, false, false},
        {"ftp://example.org/x", true, NavigationDecision::Cancel, false, false},
    };
    for (const auto& c : cases) {
        // Cleared per case so the timer and opened counts below belong to this URL alone.
        shell.timers.clear();
        shell.fake_platform.opened.clear();
        EXPECT_EQ(h.navigation(*w, c.url, c.user_gesture), c.decision) << c.url;
        EXPECT_TRUE(shell.timers.empty()) << "a decision alone arms nothing: " << c.url;
        // Only allowed navigations are started, because a cancelled navigation never reaches the
        // start event.
        if (c.decision == NavigationDecision::Allow) h.navigation_started(*w);
        EXPECT_EQ(shell.timers.size(), c.watched ? 1u : 0u) << c.url;
        EXPECT_EQ(shell.fake_platform.opened.size(), c.opened ? 1u : 0u) << c.url;
    }
}

// same_document compares the two URLs after normalizing, so host case and the default port do not
// matter. Only the fragment may differ, and the target must carry a fragment: a bare "#" counts,
// but no "#" means a reload. Same-document moves are allowed and never watched.
TEST_F(Windows, AFragmentChangeOnTheDocumentOnScreenIsAllowedUnwatched) {
    FakeWindow* w = main_window();
    auto h = handlers();
    w->current_url = "https://quillmarch.com/schedules?week=3#mon";
    struct Case {
        const char* target;
        bool same;
    } cases[] = {
        {"https://quillmarch.com/schedules?week=3#tue", true},
        {"https://quillmarch.com/schedules?week=3#", true},
        {"https://QUILLMARCH.com:443/schedules?week=3#top", true},
        {"https://quillmarch.com/schedules?week=3", false},     // no fragment: a reload of the document
        {"https://quillmarch.com/schedules?week=4#mon", false},
        {"https://app.quillmarch.com/schedules?week=3#mon", false},
    };
    for (const auto& c : cases) {
        shell.timers.clear();
        EXPECT_EQ(browsing::same_document(w->current_url, c.target), c.same) << c.target;
        EXPECT_EQ(h.navigation(*w, c.target, false), NavigationDecision::Allow) << c.target;
        // Only navigations to another document are started, so only they arm the single timer
        // checked next.
        if (!c.same) h.navigation_started(*w);
        EXPECT_EQ(shell.timers.size(), c.same ? 0u : 1u) << c.target;
    }
    // An unparsable target, or an empty current URL, never counts as the same document.
    EXPECT_FALSE(browsing::same_document(w->current_url, "not a url#x"));
    EXPECT_FALSE(browsing::same_document("", "https://quillmarch.com/#x"));
}

// When a load starts on a foreign site, the address is handed to the platform and the window
// leaves the site through the engine. It goes back when there is history; otherwise it loads the
// fallback. No script is injected into the foreign page.
TEST_F(Windows, AnotherSiteIsSentOutAndTheWindowLeavesItByTheEngineNotByAScript) {
    FakeWindow* w = main_window("https://example.org/page");
    auto h = handlers();
    // With an entry to return to: the engine's own back.
    w->can_go_back = true;
    h.load_started(*w, "https://example.org/page");
    EXPECT_EQ(shell.fake_platform.opened, std::vector<std::string>{"https://example.org/page"});
    EXPECT_EQ(w->backs, 1);
    EXPECT_TRUE(w->navigations.empty());
    EXPECT_TRUE(w->scripts.empty()) << "nothing is left to the page's own scripts";

    // Without: a load of the fallback, the sign-in URL when nothing is remembered.
    w->can_go_back = false;
    h.load_started(*w, "https://example.org/page");
    EXPECT_EQ(w->navigations, std::vector<std::string>{"https://quillmarch.com/login"});

    // The stored app location is the fallback; a page that cannot be opened is still left.
    state.set_last_url("https://app.quillmarch.com/schedules");
    shell.fake_platform.opened.clear();
    // The platform does not open ftp here, so the opened list stays empty. The window still
    // leaves, now to the stored app location.
    h.load_started(*w, "ftp://example.org/file");
    EXPECT_TRUE(shell.fake_platform.opened.empty());
    EXPECT_EQ(w->navigations.back(), "https://app.quillmarch.com/schedules");

    // Service, sign-in and internal pages stay; the shell's host name over http is another site.
    w->navigations.clear();
    // Service pages, sign-in hosts, the launch page and about:blank do not make the window leave,
    // so no navigation is recorded.
    for (auto u : {"https://quillmarch.com/x", "https://login.live.com/", "qm-app://localhost/index.html", "about:blank"}) {
        h.load_started(*w, u);
    }
    EXPECT_TRUE(w->navigations.empty());
    h.load_started(*w, "http://qm-app.localhost:8080/index.html");
    EXPECT_EQ(w->navigations, std::vector<std::string>{"https://app.quillmarch.com/schedules"});
    EXPECT_TRUE(w->scripts.empty());
}

// The fallback for leaving a site goes through the same check as the start location. It must be
// https on the service domain or one of its subdomains. A host that only begins with the service
// name, the internal scheme, javascript and unparsable text all give the sign-in URL.
TEST_F(Windows, TheLeavingFallbackPassesTheStartUpCheckElseItIsTheSignInUrl) {
    struct Case {
        std::optional<std::string> stored;
        std::string fallback;
    } cases[] = {
        {std::nullopt, "https://quillmarch.com/login"},
        {"https://app.quillmarch.com/schedules", "https://app.quillmarch.com/schedules"},
        {"https://groups.quillmarch.com/g/team", "https://groups.quillmarch.com/g/team"},
        // A damaged or edited state file: never a foreign page, nor a page of the service over http.
        {"https://www.example.org/remembered", "https://quillmarch.com/login"},
        {"http://quillmarch.com/dashboard", "https://quillmarch.com/login"},
        {"https://quillmarch.com.example.org/dashboard", "https://quillmarch.com/login"},
        {"javascript:alert(1)", "https://quillmarch.com/login"},
        {"qm-app://localhost/index.html", "https://quillmarch.com/login"},
        {"not a url", "https://quillmarch.com/login"},
    };
    for (const auto& c : cases) {
        state::AppState remembered{state::Persisted{}};
        if (c.stored) remembered.set_last_url(*c.stored);
        EXPECT_EQ(browsing::leaving_fallback(remembered), c.fallback) << c.stored.value_or("(none)");
        // The same check as the start location's.
        EXPECT_EQ(browsing::choose_start_location(std::nullopt, remembered).href(), c.fallback);
    }
}

// In a non-main window, load_finished records nothing and only pushes the current fullscreen and
// zoom state to the page. In the main window it stores the location without query or fragment,
// records the app host, and reveals the window once.
TEST_F(Windows, LoadFinishedInMainRemembersAndRecordsTheAppHostOtherWindowsDoNot) {
    FakeWindow* w = main_window();
    FakeWindow* mini = shell.add("orva", "https://quillmarch.com/orva-mini");
    auto h = handlers();
    h.load_finished(*mini, "https://app.quillmarch.com/dashboard");
    EXPECT_FALSE(state.last_url());
    EXPECT_FALSE(state.app_host.get());
    EXPECT_EQ(mini->scripts.back(), "window.__qmDesktop && window.__qmDesktop.sync({\"fullscreen\":false,\"zoom\":1.0})");

    h.load_finished(*w, "https://app.quillmarch.com/dashboard/week?x=1#top");
    EXPECT_EQ(state.last_url(), "https://app.quillmarch.com/dashboard/week");
    EXPECT_EQ(state.app_host.get(), "app.quillmarch.com");
    EXPECT_TRUE(state.main_shown);
    EXPECT_EQ(w->shows, 1);

    // A sign-in page neither changes the app host nor the location.
    h.load_finished(*w, "https://accounts.google.com/signin");
    EXPECT_EQ(state.app_host.get(), "app.quillmarch.com");
    EXPECT_EQ(state.last_url(), "https://app.quillmarch.com/dashboard/week");
    EXPECT_EQ(w->shows, 1);
}

// New-window requests are posted and carried out only when posted work runs, never inside the
// engine's event. A service page from the mini window goes to the main window. A sign-in page from
// the mini window, or any service page from main, becomes a page window. The mini address only
// raises the existing mini window.
TEST_F(Windows, NewWindowRequestsAreRoutedAndWindowsAreMadeOnlyAfterTheEvent) {
    FakeWindow* w = main_window();
    FakeWindow* mini = shell.add("orva", "https://quillmarch.com/orva-mini");
    auto h = handlers();

    h.new_window(*mini, "https://quillmarch.com/schedules");
    EXPECT_TRUE(w->navigations.empty());   // posted, not done inside the event
    shell.run_posted();
    EXPECT_EQ(w->navigations, std::vector<std::string>{"https://quillmarch.com/schedules"});

    h.new_window(*mini, "https://accounts.google.com/o/oauth");   // sign-in from the mini window: a page window
    h.new_window(*w, "https://quillmarch.com/report");
    h.new_window(*w, "https://quillmarch.com/orva-mini");        // the mini window exists: raised
    EXPECT_TRUE(shell.created.empty());
    shell.run_posted();
    EXPECT_EQ(shell.created, (std::vector<std::string>{"page-1", "page-2"}));
    EXPECT_EQ(mini->focuses, 1);

    // Foreign https and mailto go to the platform. file and unparsable text are dropped, so no new
    // page window is created and the created count stays at two.
    h.new_window(*w, "https://example.org/");
    h.new_window(*w, "mailto:a@example.org");
    h.new_window(*w, "file:///tmp/x");
    h.new_window(*w, "not a url");
    shell.run_posted();
    EXPECT_EQ(shell.fake_platform.opened, (std::vector<std::string>{"https://example.org/", "mailto:a@example.org"}));
    EXPECT_EQ(shell.created.size(), 2u);
}

// Trimming also removes a non-breaking space. A title that is empty after trimming shows the
// product name instead.
TEST_F(Windows, TitlesAreTrimmedAndBlankTitlesShowTheProductName) {
    FakeWindow* w = main_window();
    auto h = handlers();
    h.title_changed(*w, "  Week 12 \u00a0");
    EXPECT_EQ(w->title, "Week 12");
    h.title_changed(*w, " \t ");
    EXPECT_EQ(w->title, "Quillmarch");
    h.title_changed(*w, "");
    EXPECT_EQ(w->title, "Quillmarch");
}

// Each test gets a downloads folder under the temp directory, named with the process id so
// concurrent runs do not share it. It is emptied before use and removed afterwards.
class Downloads : public Windows {
protected:
    void SetUp() override {
        folder = fs::temp_directory_path() / ("qm-downloads-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        shell.fake_platform.downloads = folder;
    }
    void TearDown() override { fs::remove_all(folder); }
    fs::path folder;
};

// A suggested name is reduced to its last component. It then gets " (n)" before the extension if a
// file with that name exists or a running download holds it. An empty name or ".." becomes
// "download". An absolute path proposed by the engine is returned unchanged.
TEST_F(Downloads, DestinationsNeverOverwriteAndNeverLeaveTheFolder) {
    auto h = handlers();
    EXPECT_EQ(h.download_started(1, "https://quillmarch.com/a", "report.pdf"), (folder / "report.pdf").string());
    // The first download is still running: the second one with the same name gets its own file.
    EXPECT_EQ(h.download_started(2, "https://quillmarch.com/b", "report.pdf"), (folder / "report (1).pdf").string());
    std::ofstream(folder / "notes.txt") << "keep";
    EXPECT_EQ(h.download_started(3, "https://quillmarch.com/c", "notes.txt"), (folder / "notes (1).txt").string());
    EXPECT_EQ(h.download_started(4, "https://quillmarch.com/d", ""), (folder / "download").string());
    // This becomes "download (1)" because download 4 is still running and holds "download".
    EXPECT_EQ(h.download_started(5, "https://quillmarch.com/e", ".."), (folder / "download (1)").string());
    EXPECT_EQ(h.download_started(6, "https://quillmarch.com/f", "../../escape.sh"), (folder / "escape.sh").string());
    // An absolute destination proposed by the engine stays.
#if defined(_WIN32)
    EXPECT_EQ(h.download_started(7, "https://quillmarch.com/g", R"(D:\srv\x.bin)"), R"(D:\srv\x.bin)");
#else
    EXPECT_EQ(h.download_started(7, "https://quillmarch.com/g", "/srv/x.bin"), "/srv/x.bin");
#endif
}

// Names outside the ANSI code page survive on Windows, in the folder and in the file name.
TEST_F(Downloads, NonAsciiNamesSurviveInPathsAndNotifications) {
    // Paths are built through the UTF-8 helpers, so the folder and file names keep their
    // characters where the native path encoding is not UTF-8.
    const fs::path unicode_folder = folder / qm::path_from_utf8("T\u00e9l\u00e9chargements \u4e0b\u8f7d \U0001F4C1");
    fs::create_directories(unicode_folder);
    shell.fake_platform.downloads = unicode_folder;
    auto h = handlers();
    const std::string name = "R\u00e9sum\u00e9 \u0416\u65e5\u672c.pdf";
    const std::string first = h.download_started(1, "https://quillmarch.com/a", name);
    EXPECT_EQ(qm::path_from_utf8(first), unicode_folder / qm::path_from_utf8(name));
    EXPECT_EQ(first.substr(0, qm::path_to_utf8(unicode_folder).size()), qm::path_to_utf8(unicode_folder));
    // The returned string ends with the name's UTF-8 bytes as given, not a re-encoded form.
    EXPECT_EQ(first.substr(first.size() - name.size()), name);   // the UTF-8 bytes as the engine gave them
    std::ofstream(qm::path_from_utf8(first)) << "saved";
    EXPECT_TRUE(fs::exists(unicode_folder / qm::path_from_utf8(name)));
    // Finishing without a path uses the name held since the start. The second download still gets
    // " (1)" because the first file now exists on disk.
    h.download_finished(1, "https://quillmarch.com/a", std::nullopt, true);
    const std::string second = h.download_started(2, "https://quillmarch.com/b", name);
    EXPECT_EQ(qm::path_from_utf8(second), unicode_folder / qm::path_from_utf8("R\u00e9sum\u00e9 \u0416\u65e5\u672c (1).pdf"));
    h.download_finished(2, "https://quillmarch.com/b", second, true);
    ASSERT_EQ(shell.fake_platform.notifications.size(), 2u);
    // The notice body names only the file, with its suffix, never the folder.
    EXPECT_EQ(shell.fake_platform.notifications[1].body, name.substr(0, name.size() - 4) + " (1).pdf was saved to Downloads.");
}

// Download 1's notice uses the name held since its start. Download 2 was never started, so its
// name comes from the given path. Download 99 has neither, so its failure notice uses the generic
// wording.
TEST_F(Downloads, EndNotificationsNameTheFile) {
    auto h = handlers();
    h.download_started(1, "https://quillmarch.com/a", "");
    h.download_finished(1, "https://quillmarch.com/a", std::nullopt, true);
    h.download_finished(2, "https://quillmarch.com/b", (folder / "plan.csv").string(), true);
    h.download_finished(99, "https://quillmarch.com/unknown", std::nullopt, false);
    using N = qm::testing::FakePlatform::Notification;
    EXPECT_EQ(shell.fake_platform.notifications,
              (std::vector<N>{{"Download complete", "download was saved to Downloads."},
                              {"Download complete", "plan.csv was saved to Downloads."},
                              {"Download failed", "File could not be downloaded."}}));
}

// Downloads are tracked by id, not by address. When download 7 fails, its name is released:
// nothing was written, so download 9 gets the plain "week.csv" again. After every download ends,
// the tracked set in the state is empty.
TEST_F(Downloads, TwoDownloadsOfOneAddressKeepTheirOwnNamesAndNotices) {
    auto h = handlers();
    const std::string url = "https://quillmarch.com/export";
    EXPECT_EQ(h.download_started(7, url, "week.csv"), (folder / "week.csv").string());
    EXPECT_EQ(h.download_started(8, url, "week.csv"), (folder / "week (1).csv").string());
    // The first one fails without a path: its notice names its own file, and the second keeps its name.
    h.download_finished(7, url, std::nullopt, false);
    EXPECT_EQ(h.download_started(9, url, "week.csv"), (folder / "week.csv").string());
    h.download_finished(8, url, std::nullopt, true);
    h.download_finished(9, url, std::nullopt, true);
    using N = qm::testing::FakePlatform::Notification;
    EXPECT_EQ(shell.fake_platform.notifications,
              (std::vector<N>{{"Download failed", "week.csv could not be downloaded."},
                              {"Download complete", "week (1).csv was saved to Downloads."},
                              {"Download complete", "week.csv was saved to Downloads."}}));
    EXPECT_TRUE(state.downloads.get().empty());
}

// With no downloads folder configured, the engine's proposed path is kept as is.
TEST_F(Windows, DownloadsWithoutAFolderKeepTheProposedPath) {
    EXPECT_EQ(handlers().download_started(1, "https://quillmarch.com/a", "x.pdf"), "x.pdf");
}

// Each started navigation arms a 3500 ms timer, and only the latest watch of a window counts. When
// the timer fires, the watchdog probes the target's origin from the hidden page, but only if the
// window still exists and still has a navigation pending. It never runs a script in the page on
// screen.
TEST_F(Windows, WatchdogProbesOnlyTheLatestStalledNavigationOfAnOpenWindowFromTheHiddenPage) {
    FakeWindow* w = main_window();
    shell.set_pending("main", true);
    auto h = handlers();
    const auto go = [&](const std::string& address) {
        EXPECT_EQ(h.navigation(*w, address, false), NavigationDecision::Allow);
        h.navigation_started(*w);
    };
    // What the watchdog asked: the origins probed away from the page.
    const auto probed = [&] {
        std::vector<std::string> asked;
        for (const auto& p : shell.probes) asked.push_back(p.expression);
        shell.probes.clear();
        return asked;
    };
    go("https://quillmarch.com/a");
    go("https://app.quillmarch.com/b");   // the first watch is now stale
    ASSERT_EQ(shell.timers.size(), 2u);
    EXPECT_EQ(shell.timers[0].delay, std::chrono::milliseconds(3500));
    shell.run_timers();
    EXPECT_EQ(probed(), std::vector<std::string>{browsing::probe_expression("https://app.quillmarch.com")});
    EXPECT_TRUE(w->scripts.empty()) << "the page on screen is not asked";

    // A load that starts in time ends the watch.
    go("https://quillmarch.com/c");
    // The load started before the timers ran, so the watch was ended and the fired timer probes
    // nothing.
    h.load_started(*w, "https://quillmarch.com/c");
    shell.run_timers();
    EXPECT_TRUE(probed().empty());

    // A redirect of the window's own navigation starts it again: the watch follows it, and the
    // stalled host is the one asked.
    go("https://quillmarch.com/sign-in");
    go("https://accounts.google.com/o/oauth2");
    shell.run_timers();
    // The redirect replaced the watched target, so the origin probed is the sign-in host that
    // stalled, not the service page that redirected to it.
    EXPECT_EQ(probed(), std::vector<std::string>{browsing::probe_expression("https://accounts.google.com")});

    // A watched navigation that was a sub-frame's: the window itself has nothing pending.
    shell.set_pending("main", false);
    go("https://groups.quillmarch.com/embed");
    shell.run_timers();
    EXPECT_TRUE(probed().empty());
    shell.set_pending("main", true);

    // A window closed before the delay runs out is left alone.
    go("https://quillmarch.com/d");
    // The timer finds no window with that id and does nothing.
    shell.remove("main");
    shell.run_timers();
    EXPECT_TRUE(probed().empty());
}

// An answering origin leaves the slow page alone. A silent one sends the window to the offline
// address for the stalled target. If the navigation stopped being pending while the probe ran, a
// failed answer is ignored.
TEST_F(Windows, AStalledNavigationMovesTheWindowOfflineOnlyWhenItsOriginDoesNotAnswer) {
    FakeWindow* w = main_window();
    auto h = handlers();
    const std::string target = "https://app.quillmarch.com/schedules";
    EXPECT_EQ(h.navigation(*w, target, false), NavigationDecision::Allow);
    h.navigation_started(*w);
    shell.set_pending("main", true);
    shell.run_timers();
    ASSERT_EQ(shell.probes.size(), 1u);
    // The service answers: a slow page is left to load.
    shell.probes[0].done(true);
    EXPECT_TRUE(w->navigations.empty());

    // It does not: the offline launch page, with the stalled address as its target.
    EXPECT_EQ(h.navigation(*w, target, false), NavigationDecision::Allow);
    h.navigation_started(*w);
    shell.run_timers();
    ASSERT_EQ(shell.probes.size(), 2u);
    shell.probes[1].done(false);
    EXPECT_EQ(w->navigations, std::vector<std::string>{browsing::offline_address(target)});

    // The page began to load while the probe ran: it stays.
    w->navigations.clear();
    EXPECT_EQ(h.navigation(*w, target, false), NavigationDecision::Allow);
    h.navigation_started(*w);
    shell.run_timers();
    ASSERT_EQ(shell.probes.size(), 3u);
    shell.set_pending("main", false);
    shell.probes[2].done(false);
    EXPECT_TRUE(w->navigations.empty());
}

// Frame navigations produce decisions but no start of the window's own navigation, so they arm no
// timer and cannot replace the window's watch. A mailto frame without a gesture opens nothing. The
// probe still asks the window's own target origin.
TEST_F(Windows, FramesOfThePageOnScreenNeverReplaceTheWindowsOwnWatch) {
    FakeWindow* w = main_window();
    auto h = handlers();
    // The window's own navigation to a slow page starts.
    EXPECT_EQ(h.navigation(*w, "https://app.quillmarch.com/schedules", false), NavigationDecision::Allow);
    h.navigation_started(*w);
    shell.set_pending("main", true);
    ASSERT_EQ(shell.timers.size(), 1u);
    // Meanwhile the page on screen navigates its frames: decisions without a start of the window's
    // own navigation (an app frame, a sign-in frame, another site, a mail frame).
    for (auto frame : {"https://groups.quillmarch.com/g/team/embed?n=1", "https://groups.quillmarch.com/g/team/embed?n=2",
                       "https://login.live.com/frame", "https://www.example.org/embedded", "mailto:frame@example.org"}) {
        h.navigation(*w, frame, false);
    }
    EXPECT_EQ(shell.timers.size(), 1u) << "no watch was armed for a frame";
    EXPECT_TRUE(shell.fake_platform.opened.empty());
    shell.run_timers();
    ASSERT_EQ(shell.probes.size(), 1u);
    EXPECT_EQ(shell.probes[0].expression, browsing::probe_expression("https://app.quillmarch.com"));

    // The frames' decisions are not taken up by the window's next navigation either once it has
    // decided for itself.
    h.load_started(*w, "https://app.quillmarch.com/schedules");
    h.navigation(*w, "https://groups.quillmarch.com/g/team/embed?n=3", false);
    EXPECT_EQ(h.navigation(*w, "https://www.example.org/", true), NavigationDecision::Allow);
    h.navigation_started(*w);
    EXPECT_TRUE(shell.timers.empty()) << "another website is not watched";
}

// The offline address is the launch page with the normalized target form-encoded in "to", followed
// by offline=1. The host is lowercased and the default port dropped. The parser already wrote the
// space as %20, and form encoding turns its '%' into %25, giving %2520. A target that fails the
// start check is replaced by the sign-in URL.
TEST_F(Windows, OfflineAddressCarriesTheTargetFormEncoded) {
    EXPECT_EQ(browsing::offline_address("https://App.Quillmarch.com:443/g/team a?x=1&y=2#f"),
              "qm-app://localhost/index.html?to=https%3A%2F%2Fapp.quillmarch.com%2Fg%2Fteam%2520a%3Fx%3D1%26y%3D2%23f"
              "&offline=1");
    for (auto reported : {"https://example.org/", "http://quillmarch.com/dashboard", "not a url", ""}) {
        EXPECT_EQ(browsing::offline_address(reported),
                  "qm-app://localhost/index.html?to=https%3A%2F%2Fquillmarch.com%2Flogin&offline=1")
            << reported;
    }
}

// With nothing pending, show_offline moves the window at once. While a navigation is pending it
// first probes the target's origin: an answer keeps the window, and silence moves it.
TEST_F(Windows, OfflineMoveIsConfirmedWhileTheWindowsNavigationIsPending) {
    FakeWindow* w = main_window();
    const std::string offline = browsing::offline_address("https://quillmarch.com/a");

    // Nothing pending: the window moves at once.
    browsing::show_offline(ctx, *w, "https://quillmarch.com/a");
    EXPECT_EQ(w->navigations, std::vector<std::string>{offline});

    // A navigation is pending: the service is asked first, and a slow page that answers keeps the window.
    w->navigations.clear();
    shell.set_pending("main", true);
    browsing::show_offline(ctx, *w, "https://quillmarch.com/a");
    ASSERT_EQ(shell.probes.size(), 1u);
    EXPECT_EQ(shell.probes[0].expression, browsing::probe_expression("https://quillmarch.com"));
    shell.probes[0].done(true);
    EXPECT_TRUE(w->navigations.empty());
    browsing::show_offline(ctx, *w, "https://quillmarch.com/a");
    shell.probes[1].done(false);
    EXPECT_EQ(w->navigations, std::vector<std::string>{offline});
}

// The probe asks the origin that actually stalled, here the sign-in host. The offline page's
// target is still put through the start check, so it becomes the service's sign-in URL.
TEST_F(Windows, AStalledSignInHostIsConfirmedByItsOwnOriginNotByTheServices) {
    FakeWindow* w = main_window();
    shell.set_pending("main", true);
    // The offline page's target is the sign-in URL, but the host that stalled is asked.
    const std::string stalled = "https://accounts.google.com/o/oauth2/auth?client_id=x";
    browsing::show_offline(ctx, *w, stalled);
    ASSERT_EQ(shell.probes.size(), 1u);
    EXPECT_EQ(shell.probes[0].expression, browsing::probe_expression("https://accounts.google.com"));
    // It does not answer: through the offline page, which returns to the service's sign-in page.
    shell.probes[0].done(false);
    EXPECT_EQ(w->navigations,
              std::vector<std::string>{"qm-app://localhost/index.html?to=https%3A%2F%2Fquillmarch.com%2Flogin&offline=1"});

    // A stalled app subdomain is asked at its own origin too.
    browsing::show_offline(ctx, *w, "https://groups.quillmarch.com/g/team");
    ASSERT_EQ(shell.probes.size(), 2u);
    EXPECT_EQ(shell.probes[1].expression, browsing::probe_expression("https://groups.quillmarch.com"));
}

// probe_origin keeps the scheme, the lowercased host and any non-default port. It gives no origin
// for data: or unparsable input. The probe script wraps the bridge's own function and calls it
// with the origin, Date.now() as a cache-busting stamp and a 6000 ms limit. It fetches the favicon
// without CORS and without the cache.
TEST(Reachability, TheProbeAsksTheOriginsFaviconWithoutCacheForSixSecondsAtMost) {
    EXPECT_EQ(browsing::probe_origin("https://App.Quillmarch.com:8443/x?y#z"), "https://app.quillmarch.com:8443");
    EXPECT_EQ(browsing::probe_origin("https://quillmarch.com:443/"), "https://quillmarch.com");
    EXPECT_EQ(browsing::probe_origin("data:text/html,x"), std::nullopt);
    EXPECT_EQ(browsing::probe_origin("not a url"), std::nullopt);
    // The host's probe is the bridge's own function, called with the origin, the time and the
    // bridge check's limit.
    const std::string_view probe = qm::page::kProbeFunction;
    EXPECT_TRUE(probe.starts_with("function probe(origin, stamp, limit) {") && probe.ends_with("}")) << probe;
    EXPECT_NE(qm::assets::bridge_source().find(probe), std::string_view::npos);
    const std::string script = browsing::probe_expression("https://quillmarch.com");
    EXPECT_EQ(script, "(" + std::string(probe) + ")(\"https://quillmarch.com\", Date.now(), 6000)");
    for (const char* part : {"\"/favicon.ico?qm-desktop-check=\" + stamp", "mode: \"no-cors\"", "cache: \"no-store\"",
                             "}, limit);"}) {
        EXPECT_NE(script.find(part), std::string::npos) << part;
    }
    qm::testing::FakeShell shell;
    state::AppState state{state::Persisted{}};
    shell::Context ctx{shell, state};
    std::optional<bool> answer;
    // With no origin to probe, the callback gets false at once and nothing is queued on the shell.
    browsing::probe_reachable(ctx, "about:blank", [&](bool ok) { answer = ok; });
    EXPECT_EQ(answer, false);
    EXPECT_TRUE(shell.probes.empty());
}
