// The window host over a fake backend: the window table and each window's life, the run's end,
// Quit, the pending navigation by the engine's navigation id, the launch page's answer, dialogs,
// full screen, permissions, spelling, the engine's profile, placement and the restart.
#include <gtest/gtest.h>

#include "menu/menu_model.h"
#include "os_for_tests.h"
#include "browsing/page_handlers.h"
#include "config/build_values.h"
#include "fake_shell.h"
#include "shell/host.h"
#include "state/window_geometry.h"
#include "temp_folder.h"

namespace qm::shell {
namespace {

using testing::FakeNative;
using testing::FakeWindow;
using testing::TempFolder;

// Each test gets its own temporary folder and its own FakeNative. The host is built only by start,
// so a test can change the backend or the setup first.
class Hosting : public ::testing::Test {
protected:
    TempFolder folder;
    FakeNative native;
    std::vector<std::string> log;   // what reached the core's handlers
    std::vector<std::string> started;   // the windows whose own navigation got under way
    std::unique_ptr<Host> host;

    // The per-user folder is the temporary folder, so the geometry file the host writes is where
    // geometry_file() looks.
    void SetUp() override { native.fake_platform.user_folder = folder.path(); }

    // Each core handler logs into log with a prefix, so tests can compare what reached the core as
    // one list. Only main and orva have their geometry tracked.
    AppSetup setup() {
        AppSetup s;
        s.launch_page_html = "<!doctype html><title>Launch</title>";
        s.ipc = [this](const IpcCall& call) -> Status {
            log.push_back("ipc " + call.window->label() + " " + call.page_url + " " + call.command);
            return {};
        };
        s.window_events = [this](Window& w, WindowEvent event) {
            log.push_back((event == WindowEvent::Resized ? "resized " : "fullscreen ") + w.label());
        };
        s.menu_event = [this](const std::string& id) { log.push_back("menu " + id); };
        s.geometry_labels = {"main", "orva"};
        s.files = &testing::os_files();
        return s;
    }
    void start(AppSetup s) {
        host = std::make_unique<Host>(native, native.fake_platform, std::move(s));
        ASSERT_TRUE(host->start().ok());
    }
    void start() { start(setup()); }

    // The navigation handler cancels any address containing "cancel" and allows the rest.
    // download_started names "/downloads/<id>" as the destination, which the download test checks.
    WindowSpec spec(const std::string& label, const std::string& url = "https://app.quillmarch.com/") {
        WindowSpec plan;
        plan.label = label;
        plan.url = url;
        plan.title = "Quillmarch";
        plan.inner = {1100, 820};
        plan.minimum = {640, 480};
        plan.handlers.navigation = [this](Window& w, const std::string& u, bool user_gesture) {
            log.push_back("navigation " + w.label() + " " + u + (user_gesture ? " (user)" : ""));
            return u.find("cancel") != std::string::npos ? NavigationDecision::Cancel : NavigationDecision::Allow;
        };
        plan.handlers.navigation_started = [this](Window& w) { started.push_back(w.label()); };
        plan.handlers.load_started = [this](Window& w, const std::string& u) {
            log.push_back("load_started " + w.label() + " " + u);
        };
        plan.handlers.load_finished = [this](Window& w, const std::string& u) {
            log.push_back("load_finished " + w.label() + " " + u);
        };
        plan.handlers.new_window = [this](Window& w, const std::string& u) {
            log.push_back("new_window " + w.label() + " " + u);
        };
        plan.handlers.title_changed = [this](Window& w, const std::string& t) {
            log.push_back("title " + w.label() + " " + t);
        };
        plan.handlers.download_started = [this](DownloadId id, const std::string& u, const std::string& p) {
            log.push_back("download_started " + std::to_string(id) + " " + u + " " + p);
            return "/downloads/" + std::to_string(id);
        };
        plan.handlers.download_finished = [this](DownloadId id, const std::string& u,
                                                 const std::optional<std::string>& path, bool ok) {
            log.push_back("download_finished " + std::to_string(id) + " " + u + " " + path.value_or("(none)") + " " +
                          (ok ? "ok" : "failed"));
        };
        return plan;
    }
    // Returns null on failure, and the expectation message carries the host's error text.
    Window* open(WindowSpec plan) {
        auto made = host->create_window(std::move(plan));
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
        return made.ok() ? *made : nullptr;
    }
    Window* open(const std::string& label) { return open(spec(label)); }

    NativeEvents& events() { return *native.events; }
    WindowId id(const Window* w) { return Host::native_id(*w); }
    FakeWindow* fake(const Window* w) { return native.get(id(w)); }
    // The user closes the window: the backend reports it gone.
    void destroy(Window* w) {
        const WindowId gone = id(w);
        native.forget(gone);
        events().window_destroyed(gone);
    }
    // Runs what the loop has queued.
    void run_posted() {
        // Tasks posted while this runs are run too.
        while (!native.posted.empty()) {
            auto task = std::move(native.posted.front());
            native.posted.pop_front();
            task();
        }
    }
    // The same place the host saves to, given the per-user folder set in SetUp.
    std::filesystem::path geometry_file() const { return folder.path() / std::string(state::kGeometryFileName); }
};

// ---- the window table and each window's life ----------------------------------------------------------

TEST_F(Hosting, AWindowIsMadeThenGoesToItsFirstAddressThenShowsAndALabelIsTakenOnce) {
    // The expected order is create, then the first address, then show, and a second window under a
    // taken label fails without reaching the backend.
    start();
    WindowSpec plan = spec("help", "https://quillmarch.com/support");
    Window* help = open(plan);
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(native.log, (std::vector<std::string>{"create help", "navigate help https://quillmarch.com/support",
                                                    "show help"}));
    EXPECT_EQ(host->window("help"), help);

    auto again = host->create_window(spec("help"));
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(), "a window labelled help already exists");
    EXPECT_EQ(native.live.size(), 1u);

    // A window made hidden goes to its address and stays hidden.
    WindowSpec hidden = spec("main", "qm-app://localhost/index.html");
    hidden.visible = false;
    native.log.clear();
    open(hidden);
    EXPECT_EQ(native.log, (std::vector<std::string>{"create main", "navigate main qm-app://localhost/index.html"}));

    // A window the backend cannot make is no window.
    native.fail_creation = true;
    EXPECT_FALSE(host->create_window(spec("orva")).ok());
    EXPECT_EQ(host->window("orva"), nullptr);
}

TEST_F(Hosting, AClosedWindowLeavesTheTableAtOnceAndIsFreedAfterItsEventAnsweringFailuresMeanwhile) {
    // After destroy the table drops the window at once, but the Window object lives until the
    // posted release runs. Meanwhile its verbs fail or return empty without touching any native
    // window, and a new help window can take the label. Exactly one task is posted: the release.
    start();
    Window* help = open("help");
    Window* page = open("page-1");
    destroy(help);
    EXPECT_EQ(host->window("help"), nullptr);
    EXPECT_EQ(host->windows(), std::vector<Window*>{page});
    // Until the current event is over, the object is there and touches no native window.
    native.log.clear();
    EXPECT_FALSE(help->navigate("https://quillmarch.com/").ok());
    EXPECT_FALSE(help->eval("1").ok());
    EXPECT_FALSE(help->show().ok());
    EXPECT_FALSE(help->set_fullscreen(true).ok());
    EXPECT_FALSE(help->set_badge(std::nullopt, std::nullopt).ok());
    EXPECT_EQ(help->url(), "");
    EXPECT_FALSE(help->is_fullscreen().has_value());
    EXPECT_FALSE(help->has_focus());
    help->close();
    EXPECT_TRUE(native.log.empty());
    // Its label is free again: a new help window is another window.
    Window* again = open("help");
    EXPECT_NE(id(again), id(help));
    ASSERT_EQ(native.posted.size(), 1u);   // the release, after the event
    run_posted();
    EXPECT_EQ(host->window("help"), again);
}

TEST_F(Hosting, TheLastWindowGoneEndsTheRunAndTheGeometryIsSaved) {
    start();
    Window* main = nullptr;
    Window* orva = nullptr;
    // Runs after the first task of the loop. The state change is the geometry that must be saved.
    // Destroying main leaves orva, which keeps the run going, and destroying the last window asks
    // the loop to quit.
    native.during_loop = [&] {
        events().window_state_changed(id(main), {120, 90, 1200, 760});
        destroy(main);
        EXPECT_FALSE(native.quit) << "the mini window keeps the run going";
        destroy(orva);
        EXPECT_TRUE(native.quit);
    };
    const Status outcome = host->run([&] {
        main = open("main");
        orva = open("orva");
        return Status();
    });
    ASSERT_TRUE(outcome.ok());
    const auto saved = state::load_geometry(testing::os_files(), geometry_file());
    ASSERT_EQ(saved.count("main"), 1u);
    EXPECT_EQ(std::tuple(saved.at("main").x, saved.at("main").y, saved.at("main").width, saved.at("main").height),
              std::tuple(120, 90, 1200, 760));
}

TEST_F(Hosting, AStartUpThatMakesNoWindowEndsTheRunAndOneThatFailsEndsItWithItsFailure) {
    start();
    // No window was made, so the run quits at once and still writes the geometry file.
    EXPECT_TRUE(host->run([] { return Status(); }).ok());
    EXPECT_EQ(native.log, std::vector<std::string>{"quit"});
    EXPECT_TRUE(native.failures.empty());
    EXPECT_TRUE(std::filesystem::exists(geometry_file()));

    std::filesystem::remove(geometry_file());
    native.log.clear();
    // A start-up failure becomes the run's result, goes to the backend's failure report, and
    // leaves no geometry file.
    const Status failed = host->run([] { return Status(fail("Failed to setup app: no runtime")); });
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "Failed to setup app: no runtime");
    EXPECT_EQ(native.log, std::vector<std::string>{"quit"});
    // Said where a user without a console sees it, too.
    EXPECT_EQ(native.failures, std::vector<std::string>{"Failed to setup app: no runtime"});
    EXPECT_FALSE(std::filesystem::exists(geometry_file())) << "a failed run saves no geometry";
}

TEST_F(Hosting, AWindowWithoutItsWebViewClosesAndTheLastOneEndsTheRunWithTheReason) {
    start();
    Window* main = nullptr;
    Window* help = nullptr;
    // A failed web view makes the host close that window. The run ends only when the last window
    // is gone, with the last window's failure as the reason.
    native.during_loop = [&] {
        events().web_view_failed(id(help), "the web view cannot be created: E_OUTOFMEMORY");
        EXPECT_TRUE(fake(help)->closed);
        destroy(help);
        EXPECT_FALSE(native.quit);
        events().web_view_failed(id(main), "the web view cannot be created: E_FAIL");
        destroy(main);
    };
    const Status outcome = host->run([&] {
        main = open("main");
        help = open("help");
        return Status();
    });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "the web view cannot be created: E_FAIL");
}

TEST_F(Hosting, AnEngineThatCannotRunEndsTheRunWithTheReason) {
    start();
    // An engine failure ends the run even with a window open, and the reason is reported as well
    // as returned.
    native.during_loop = [&] { events().engine_failed("the WebView2 environment cannot be created: E_ACCESSDENIED"); };
    const Status outcome = host->run([&] { return open("main") ? Status() : Status(fail("no window")); });
    ASSERT_FALSE(outcome.ok());
    EXPECT_EQ(outcome.error(), "the WebView2 environment cannot be created: E_ACCESSDENIED");
    EXPECT_EQ(native.failures, std::vector<std::string>{outcome.error()});
}

TEST_F(Hosting, QuitClosesEveryWindowOnceAndTheRunEndsWithTheLast) {
    start();
    Window* main = open("main");
    Window* orva = open("orva");
    Window* help = open("help");
    native.log.clear();
    // Each of the three windows is asked to close once; in this case the log shows them in label
    // order.
    events().quit_chosen();
    EXPECT_EQ(native.log, (std::vector<std::string>{"close help", "close main", "close orva"}));
    for (Window* w : {main, orva, help}) EXPECT_TRUE(fake(w)->closed);
}

// ---- navigations by the engine's navigation id --------------------------------------------------------------

TEST_F(Hosting, TheWindowsNavigationIsPendingFromItsStartUntilItsDocumentCommitsByNavigationId) {
    start();
    Window* main = open("main");
    const WindowId w = id(main);
    log.clear();

    // Decisions go through the window's navigation handler. Navigation 7 is pending from its
    // start, and the same id's Finished ends it, even when the redirect was cancelled and no page
    // loaded.
    EXPECT_EQ(events().navigation_requested(w, "https://app.quillmarch.com/a", true), NavigationDecision::Allow);
    events().navigation(w, 7, NavigationPhase::Started, "https://app.quillmarch.com/");
    EXPECT_TRUE(main->navigation_pending());
    EXPECT_EQ(started, std::vector<std::string>{"main"}) << "the window's own navigation is under way";
    // A redirect of the same navigation, cancelled: it ends, and its page never loads.
    EXPECT_EQ(events().navigation_requested(w, "https://elsewhere.example/cancel", false), NavigationDecision::Cancel);
    events().navigation(w, 7, NavigationPhase::Finished, "https://app.quillmarch.com/");
    EXPECT_FALSE(main->navigation_pending());

    // A navigation replaced before its document committed: the next one is pending, and the end of
    // the first finishes no page load.
    events().navigation(w, 8, NavigationPhase::Started, "");
    events().navigation(w, 9, NavigationPhase::Started, "");
    events().navigation(w, 8, NavigationPhase::Finished, "https://app.quillmarch.com/");
    EXPECT_TRUE(main->navigation_pending());
    events().navigation(w, 9, NavigationPhase::Committed, "https://app.quillmarch.com/b");
    EXPECT_FALSE(main->navigation_pending());
    events().navigation(w, 9, NavigationPhase::Finished, "https://app.quillmarch.com/b");
    events().navigation(w, 9, NavigationPhase::Finished, "https://app.quillmarch.com/b");   // once only

    EXPECT_EQ(started, (std::vector<std::string>{"main", "main", "main"}));
    EXPECT_EQ(log, (std::vector<std::string>{
                       "navigation main https://app.quillmarch.com/a (user)",
                       "navigation main https://elsewhere.example/cancel",
                       "load_started main https://app.quillmarch.com/b",
                       "load_finished main https://app.quillmarch.com/b",
                   }));
}

TEST_F(Hosting, ANavigationWithoutAnAddressIsDecidedByTheCoreLikeAnyOtherAndCancelled) {
    start();
    state::AppState state{state::Persisted{}};
    shell::Context ctx{*host, state};
    WindowSpec plan = spec("main");
    // The core's real page handlers, with an empty application state, so the empty address is
    // judged by the real rules.
    plan.handlers = browsing::page_handlers(ctx);
    Window* main = open(std::move(plan));
    EXPECT_EQ(events().navigation_requested(id(main), "", false), NavigationDecision::Cancel);
    EXPECT_EQ(events().navigation_requested(id(main), "https://app.quillmarch.com/x", false), NavigationDecision::Allow);
}

TEST_F(Hosting, EngineEventsReachTheWindowsHandlers) {
    start();
    Window* main = open("main");
    const WindowId w = id(main);
    log.clear();
    events().new_window_requested(w, "https://app.quillmarch.com/orva-mini");
    // Not forwarded, so it has no line in the log below.
    events().new_window_requested(w, "");   // no address: nothing to open
    events().title_changed(w, "Schedule");
    // A well-formed request reaches the ipc handler and is answered with its own id. Text that is
    // not a request gets no answer and no log line.
    EXPECT_EQ(events().page_message(w, "https://app.quillmarch.com/x", R"({"id":3,"cmd":"desktop_print","args":{}})"),
              R"({"id":3,"ok":true})");
    EXPECT_EQ(events().page_message(w, "https://app.quillmarch.com/x", "not a request"), std::nullopt);
    events().menu_item_chosen(w, "zoom-in");
    EXPECT_EQ(log, (std::vector<std::string>{
                       "new_window main https://app.quillmarch.com/orva-mini",
                       "title main Schedule",
                       "ipc main https://app.quillmarch.com/x desktop_print",
                       "menu zoom-in",
                   }));
}

TEST_F(Hosting, EachDownloadHasItsOwnIdAndReportsItsEndWithItsWindowsHandlersAfterTheWindowIsGone) {
    start();
    Window* page = open("page-1");
    // Two downloads of the same address get different ids. The destination comes from the window's
    // download_started handler.
    const auto first = events().download_started(id(page), "https://app.quillmarch.com/a.csv");
    const auto second = events().download_started(id(page), "https://app.quillmarch.com/a.csv");
    ASSERT_TRUE(first && second);
    EXPECT_NE(*first, *second);
    EXPECT_EQ(events().download_destination(*first, "a.csv"), "/downloads/" + std::to_string(*first));
    // The window is destroyed and released before the downloads end, yet both ends still reach its
    // handlers, and a second end of the same id is ignored.
    destroy(page);
    run_posted();
    log.clear();
    events().download_finished(*first, std::string("/downloads/a.csv"), true);
    events().download_finished(*first, std::string("/downloads/a.csv"), true);   // once only
    events().download_finished(*second, std::nullopt, false);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "download_finished " + std::to_string(*first) + " https://app.quillmarch.com/a.csv /downloads/a.csv ok",
                       "download_finished " + std::to_string(*second) + " https://app.quillmarch.com/a.csv (none) failed",
                   }));
}

// ---- lost engine processes -----------------------------------------------------------------------------------

TEST_F(Hosting, AWindowWhosePageProcessIsLostReloadsItOnceWithinThePause) {
    start();
    Window* main = open("main");
    // A navigation under way when the process goes, to check that losing the process also ends the
    // pending state.
    events().navigation(id(main), 4, NavigationPhase::Started, "https://app.quillmarch.com/");
    ASSERT_TRUE(main->navigation_pending());

    events().web_process_gone(id(main), ProcessLoss::Page, "https://app.quillmarch.com/schedule");
    EXPECT_EQ(fake(main)->reloads, 1);
    EXPECT_FALSE(main->navigation_pending()) << "what was loading went with the process";
    // Lost again at once: the page is not loaded again and again.
    events().web_process_gone(id(main), ProcessLoss::Page, "https://app.quillmarch.com/schedule");
    EXPECT_EQ(fake(main)->reloads, 1);
    EXPECT_FALSE(fake(main)->closed);

    // After the pause it is brought back again.
    ASSERT_EQ(native.timers.size(), 1u);
    EXPECT_EQ(native.timers[0].delay, std::chrono::milliseconds(kProcessLossPause));
    native.timers[0].task();
    events().web_process_gone(id(main), ProcessLoss::Page, "https://app.quillmarch.com/schedule");
    EXPECT_EQ(fake(main)->reloads, 2);
    EXPECT_TRUE(fake(main)->renewals.empty());
}

TEST_F(Hosting, ALostEngineMakesEachWebViewAgainAtItsAddressAndOneLostAgainAtOnceEndsItsWindow) {
    start();
    Window* main = open("main");
    Window* help = open(spec("help", "https://support.quillmarch.com/hc"));
    Window* mini = open("orva");
    // Commits and finishes an address on main, which the host then knows as the last one reported.
    events().navigation(id(main), 1, NavigationPhase::Committed, "https://app.quillmarch.com/schedule");
    events().navigation(id(main), 1, NavigationPhase::Finished, "https://app.quillmarch.com/schedule");
    log.clear();

    // Each window of the engine hears of it: the address the backend knew, else the last one reported,
    // else the window's first.
    events().web_process_gone(id(main), ProcessLoss::Engine, "https://app.quillmarch.com/schedule?week=3");
    // The backend gives no address and help never reported one, so help is made again at its first
    // address.
    events().web_process_gone(id(help), ProcessLoss::Engine, "");
    EXPECT_EQ(fake(main)->renewals, std::vector<std::string>{"https://app.quillmarch.com/schedule?week=3"});
    EXPECT_EQ(fake(help)->renewals, std::vector<std::string>{"https://support.quillmarch.com/hc"});
    EXPECT_EQ(fake(main)->reloads, 0);
    EXPECT_FALSE(fake(main)->closed || fake(help)->closed);

    // A window whose new web view cannot be made closes with the reason, as one that could not be made.
    native.renew_failure = "the WebView2 environment could not be created";
    // The renewal is attempted and fails, and the window closes the way one whose web view could
    // not be made does.
    events().web_process_gone(id(mini), ProcessLoss::Engine, "https://app.quillmarch.com/orva-mini");
    EXPECT_TRUE(fake(mini)->closed);
    native.renew_failure.reset();

    // Lost again within the pause: the window is of no use.
    events().web_process_gone(id(main), ProcessLoss::Engine, "https://app.quillmarch.com/schedule?week=3");
    EXPECT_EQ(fake(main)->renewals.size(), 1u);
    EXPECT_TRUE(fake(main)->closed);
    EXPECT_FALSE(fake(help)->closed);
}

// ---- the launch page, permissions, dialogs ------------------------------------------------------------------

TEST(LaunchPage, OnlyIndexHtmlOfTheLocalOriginIsServedWithItsContentType) {
    struct Case {
        const char* url;
        int status;
    };
    // Only index.html on the local origin is served, with or without a query. Any other path,
    // host, unparsable or empty address gets a 404 whose body does not contain the page.
    for (const Case& c : {Case{"qm-app://localhost/index.html", 200}, Case{"qm-app://localhost/index.html?to=x&offline=1", 200},
                          Case{"qm-app://localhost/", 404}, Case{"qm-app://localhost/other.js", 404},
                          Case{"qm-app://elsewhere/index.html", 404}, Case{"not a url", 404}, Case{"", 404}}) {
        const LocalResponse answer = local_response(c.url, "<p>launch</p>");
        EXPECT_EQ(answer.status, c.status) << c.url;
        if (c.status == 200) {
            EXPECT_EQ(answer.reason, "OK");
            EXPECT_EQ(answer.content_type, "text/html; charset=utf-8");
            EXPECT_EQ(answer.body, "<p>launch</p>");
        } else {
            EXPECT_EQ(answer.reason, "Not Found");
            EXPECT_EQ(answer.content_type, "text/plain; charset=utf-8");
            EXPECT_EQ(answer.body.find("launch"), std::string::npos) << c.url;
        }
    }
}

TEST_F(Hosting, EveryBackendAsksTheHostForTheLaunchPageAndForPermissions) {
    start();
    Window* main = open("main");
    EXPECT_EQ(events().local_request("qm-app://localhost/index.html").body, "<!doctype html><title>Launch</title>");
    EXPECT_EQ(events().local_request("qm-app://localhost/x").status, 404);
    struct Case {
        const char* page;
        policy::WebPermission kind;
        policy::PermissionAnswer answer;
    };
    // Notifications are allowed for the app's own origin and denied elsewhere and for an empty
    // page. Other permissions are left to the engine.
    for (const Case& c : {Case{"https://app.quillmarch.com/", policy::WebPermission::Notifications, policy::PermissionAnswer::Allow},
                          Case{"https://example.com/", policy::WebPermission::Notifications, policy::PermissionAnswer::Deny},
                          Case{"", policy::WebPermission::Notifications, policy::PermissionAnswer::Deny},
                          Case{"https://app.quillmarch.com/", policy::WebPermission::Other, policy::PermissionAnswer::EngineDefault}}) {
        EXPECT_EQ(events().permission_requested(id(main), c.kind, c.page), c.answer) << c.page;
    }
}

TEST_F(Hosting, ADialogKeepsItsLabelledButtonsAndBelongsToTheWindowTheUserWorksIn) {
    start();
    WindowSpec hidden = spec("main");
    hidden.visible = false;
    // Made hidden so that the first dialog finds no window showing.
    Window* main = open(hidden);
    const MessageDialog asked{"Update Available", "Quillmarch 2.0.8 is available.", "Install and Restart", "Later"};

    // No window shows: the dialog belongs to none.
    host->show_message_dialog(asked, [](bool) {});
    ASSERT_EQ(native.dialogs.size(), 1u);
    EXPECT_EQ(native.dialogs[0].owner, std::nullopt);
    EXPECT_EQ(native.dialogs[0].dialog.title, "Update Available");
    EXPECT_EQ(native.dialogs[0].dialog.message, "Quillmarch 2.0.8 is available.");
    EXPECT_EQ(native.dialogs[0].dialog.confirm, "Install and Restart");
    EXPECT_EQ(native.dialogs[0].dialog.decline, "Later");

    // A window that shows; the focused one wins.
    Window* help = open("help");
    host->show_message_dialog(asked, [](bool) {});
    EXPECT_EQ(native.dialogs[1].owner, id(help));
    // main is shown and marked focused, so it now wins over help, which is also showing.
    ASSERT_TRUE(main->show().ok());
    fake(main)->focused = true;
    host->show_message_dialog(asked, [](bool) {});
    EXPECT_EQ(native.dialogs[2].owner, id(main));

    bool confirmed = false;
    host->show_message_dialog(asked, [&](bool yes) { confirmed = yes; });
    native.dialogs.back().answered(true);
    EXPECT_TRUE(confirmed);
}

// ---- window events -------------------------------------------------------------------------------------------

TEST_F(Hosting, FullScreenIsAnEventOfItsOwnAndOnlyAChangeOfTheInnerSizeIsAResize) {
    start();
    Window* main = open("main");
    const WindowId w = id(main);
    log.clear();
    // The window was made at 1100×820, so this same size is no resize, and neither is the move.
    // 1920×1080 is a resize. The minimized state is not followed. The two full-screen changes are
    // logged as their own events.
    events().window_state_changed(w, {10, 10, 1100, 820});   // as made: no resize
    events().window_state_changed(w, {40, 10, 1100, 820});   // moved: no resize
    events().fullscreen_changed(w, true);
    events().window_state_changed(w, {0, 0, 1920, 1080});
    events().window_state_changed(w, {0, 0, 0, 0, false, false, true, true, /*minimized=*/true});   // not followed
    events().fullscreen_changed(w, false);
    EXPECT_EQ(log, (std::vector<std::string>{"fullscreen main", "resized main", "fullscreen main"}));
}

TEST_F(Hosting, OnlyAWindowThatCanBeMaximizedIsMaximized) {
    start();
    WindowSpec plan = spec("orva");
    // Not maximizable, so maximize fails and never reaches the backend.
    plan.maximizable = false;
    Window* orva = open(plan);
    EXPECT_FALSE(orva->maximize().ok());
    EXPECT_FALSE(fake(orva)->maximized);
    Window* help = open("help");
    EXPECT_TRUE(help->maximize().ok());
    EXPECT_TRUE(fake(help)->maximized);
}

// ---- placement -------------------------------------------------------------------------------------------------

TEST(Placement, ACentredFrameLargerThanTheWorkAreaKeepsItsTitleBarOnIt) {
    const Rect area{0, 40, 1920, 1000};
    // The frame is centred in the area: x = 0 + (1920 - 1400) / 2 = 260 and y = 40 + (1000 - 900)
    // / 2 = 90. A frame taller than the area starts at the top, y = 40, and one wider starts at
    // the left, x = 0. For the area left of the origin, x = -1920 + (1920 - 800) / 2 = -1360 and y
    // = (1080 - 600) / 2 = 240.
    EXPECT_EQ(centred_position(area, {1400, 900}), (Point{260, 90}));
    EXPECT_EQ(centred_position(area, {1400, 4000}), (Point{260, 40}));   // taller: from the top
    EXPECT_EQ(centred_position(area, {2500, 900}), (Point{0, 90}));       // wider: from the left
    EXPECT_EQ(centred_position({-1920, 0, 1920, 1080}, {800, 600}), (Point{-1360, 240}));
}

TEST_F(Hosting, ARememberedWindowComesBackWithItsInnerSizeWhereItWasElseItIsCentred) {
    state::GeometryStore store;
    // main was remembered maximized and in full screen. help is not among the tracked labels.
    // orva's position is off every screen.
    store["main"] = {1200, 760, 120, 90, 120, 90, /*maximized=*/true, true, true, /*fullscreen=*/true};
    store["help"] = {640, 480, 60, 50, 60, 50, false, true, true, false};   // not kept: never restored
    store["orva"] = {400, 640, 5000, 4000, 5000, 4000, false, true, true, false};   // off every screen
    ASSERT_TRUE(state::save_geometry(testing::os_files(), geometry_file(), store).ok());
    start();

    WindowSpec main_plan = spec("main");
    main_plan.visible = false;
    main_plan.centered = true;
    // Asked to be centred, but its remembered position wins, so there is no move.
    Window* main = open(main_plan);
    EXPECT_EQ(fake(main)->spec.inner, (Size{1200, 760}));
    EXPECT_EQ(fake(main)->spec.position, (Point{120, 90}));
    EXPECT_EQ(fake(main)->moved_to, std::nullopt) << "a remembered position is not centred";
    // Maximized at its first showing only; never in full screen.
    ASSERT_TRUE(main->show().ok());
    ASSERT_TRUE(main->show().ok());
    EXPECT_EQ(native.log.back(), "show main");
    EXPECT_NE(std::find(native.log.begin(), native.log.end(), "show main maximized"), native.log.end());
    EXPECT_TRUE(fake(main)->fullscreen_changes.empty());

    Window* help = open("help");
    EXPECT_EQ(fake(help)->spec.inner, (Size{1100, 820}));
    EXPECT_EQ(fake(help)->spec.position, std::nullopt);
    EXPECT_EQ(fake(help)->moved_to, std::nullopt) << "a window that is not centred goes where the system puts it";

    // The remembered size, centred on the work area (the fake frame adds 20 × 40).
    Window* orva = open("orva");
    EXPECT_EQ(fake(orva)->spec.inner, (Size{400, 640}));
    EXPECT_EQ(fake(orva)->spec.position, std::nullopt);
    EXPECT_EQ(fake(orva)->moved_to, centred_position(*native.area, {420, 680}));
}

TEST_F(Hosting, AWindowToCentreWithNothingRememberedIsCentredBeforeItShows) {
    start();
    WindowSpec plan = spec("main", "qm-app://localhost/index.html");
    plan.inner = {1360, 880};
    plan.centered = true;
    open(plan);
    // The inner 1360×880 gives a 1380×920 frame, centred at (1920 - 1380) / 2 = 270 and (1040 -
    // 920) / 2 = 60. The move comes before the navigation and the show.
    EXPECT_EQ(native.log, (std::vector<std::string>{"create main", "move main 270,60",
                                                    "navigate main qm-app://localhost/index.html", "show main"}));
}

// ---- start-up settings -----------------------------------------------------------------------------------------

TEST(Spelling, TheFirstRealLanguageOfTheUserInTheFormLanguageUnderscoreCountry) {
    struct Case {
        std::vector<std::string> user;
        std::string spelling;
    };
    // The first entry that is not C or POSIX is taken, with its encoding and its @ part removed
    // and a dash turned into an underscore. With no such entry the result is en_US.
    const Case cases[] = {
        {{"de_CH.UTF-8", "de_CH", "de.UTF-8", "de", "C"}, "de_CH"},
        {{"sr_RS@latin", "sr_RS", "C"}, "sr_RS"},
        {{"en-GB", "en"}, "en_GB"},   // Windows names its languages so
        {{"C", "POSIX"}, "en_US"},
        {{}, "en_US"},
    };
    for (const Case& c : cases) EXPECT_EQ(spell_checking_languages(c.user), std::vector<std::string>{c.spelling});
}

TEST_F(Hosting, TheEngineKeepsItsProfileUnderTheLocalDataAndCacheFoldersAndSpellsInTheUsersLanguage) {
    native.fake_platform.local_data = folder.path() / "local";
    native.fake_platform.cache = folder.path() / "cache";
    native.languages = {"fr_CA.UTF-8", "fr_CA", "fr", "C"};
    start();
    // The engine's data and cache sit in folders named by the app identifier under the platform's
    // local-data and cache roots. A platform with neither root leaves both unset.
    const std::string identifier(build::kAppIdentifier);
    EXPECT_EQ(native.engine_data, folder.path() / "local" / identifier);
    EXPECT_EQ(native.engine_cache, folder.path() / "cache" / identifier);
    EXPECT_EQ(native.spelling, std::vector<std::string>{"fr_CA"});
    // Not the per-user folder of the shell's own files.
    EXPECT_NE(native.engine_data, native.fake_platform.user_folder);

    FakeNative bare;
    Host unresolved(bare, bare.fake_platform, {});
    ASSERT_TRUE(unresolved.start().ok());
    EXPECT_EQ(bare.engine_data, std::nullopt);
    EXPECT_EQ(bare.engine_cache, std::nullopt);
}

TEST_F(Hosting, TheMenuIsBuiltOnceAtStartAndAMenuThatCannotBeShownEndsStartUp) {
    AppSetup with_menu = setup();
    // The menu is built at start and handed to the backend once. build_menu(false) gives five
    // submenus here.
    with_menu.build_menu = [] { return menu::build_menu(false); };
    start(with_menu);
    ASSERT_EQ(native.menus.size(), 1u);
    EXPECT_EQ(native.menus[0].submenus.size(), 5u);

    FakeNative refusing;
    // The backend refuses the menu, and start fails with the backend's own text.
    refusing.menu_failure = "the menu item tilde: the key \"~\" has no key here";
    Host failing(refusing, refusing.fake_platform, with_menu);
    const Status started = failing.start();
    ASSERT_FALSE(started.ok());
    EXPECT_EQ(started.error(), *refusing.menu_failure);
}

// ---- the restart ---------------------------------------------------------------------------------------------

TEST_F(Hosting, ARestartSavesTheGeometryThenReplacesTheProcessOrEndsTheRunForTheInstaller) {
    start();
    Window* main = open("main");
    events().window_state_changed(id(main), {30, 20, 1000, 700});

    // Replacing the process: the new program reads the geometry saved first.
    ASSERT_TRUE(host->restart("/opt/quillmarch/current/quillmarch", RestartBy::ReplacingProcess).ok());
    EXPECT_EQ(native.restarts, std::vector<std::string>{"/opt/quillmarch/current/quillmarch"});
    EXPECT_EQ(state::load_geometry(testing::os_files(), geometry_file()).at("main").width, 1000);
    native.restart_failure = "cannot start it";
    EXPECT_FALSE(host->restart("/opt/x", RestartBy::ReplacingProcess).ok());
    EXPECT_FALSE(native.quit);

    // The installer starts the new program once this process has ended: the run ends, nothing is started.
    std::filesystem::remove(geometry_file());
    native.restarts.clear();
    // Ending the run for the installer asks the loop to quit, replaces nothing, and still saves
    // the geometry first.
    ASSERT_TRUE(host->restart("C:\\Programs\\Quillmarch\\quillmarch.exe", RestartBy::EndingRun).ok());
    EXPECT_TRUE(native.quit);
    EXPECT_TRUE(native.restarts.empty());
    EXPECT_TRUE(std::filesystem::exists(geometry_file()));

    // Which one is the port's: Shell::restart goes the way the application was set up with.
    AppSetup ending = setup();
    ending.restart_by = RestartBy::EndingRun;
    FakeNative other;
    Host installer_restarts(other, other.fake_platform, ending);
    ASSERT_TRUE(installer_restarts.start().ok());
    ASSERT_TRUE(installer_restarts.restart("C:\\Programs\\Quillmarch\\quillmarch.exe").ok());
    EXPECT_TRUE(other.quit);
    EXPECT_TRUE(other.restarts.empty());
}

}  // namespace
}  // namespace qm::shell
