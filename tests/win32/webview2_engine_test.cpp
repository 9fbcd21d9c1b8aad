// The WebView2 backend against the engine as its documentation describes it: scripts that wait for
// a pending navigation's document, pop-ups opened by script, minimized windows, focus, titles of
// pages without one, failures that arrive after the calls, and processes of the engine that exit.
#include <chrono>

#include <shlobj.h>

#include "app/app.h"
#include "fake_port.h"
#include "shell/context.h"
#include "browsing/load_watchdog.h"
#include "browsing/offline.h"
#include "browsing/window_factory.h"
#include "config/build_values.h"
#include "policy/url_policy.h"
#include "port/windows/backend/detached_page.h"
#include "state/app_state.h"
#include "webview2_harness.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using Engine = Hosted;

// Runs the loop until ready() holds or the time is up.
template <class Ready>
bool pump_until(Ready ready, std::chrono::milliseconds limit) {
    // steady_clock keeps a change of the wall clock from stretching or cutting the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!ready()) {
        // The deadline is checked only after ready() fails, so a condition that already holds
        // returns true even with a zero limit; each round pumps, then sleeps 20 ms.
        if (std::chrono::steady_clock::now() > end) return false;
        pump();
        Sleep(20);
    }
    return true;
}

TEST_F(Engine, AStalledNavigationIsProbedFromTheHiddenPageAndAnUnreachableServiceShowsTheOfflinePage) {
    auto main = open("main");
    WebView& view = *main.view;
    state::AppState state{state::Persisted{}};
    shell::Context ctx{*app, state};
    const std::string target = "https://app.quillmarch.com/schedules";
    // Navigation 7 is left pending, so scripts sent to this view wait in view.deferred; the
    // failure message below reports how many are stuck there.
    ASSERT_TRUE(view.start_navigation(target, 7));
    browsing::arm_load_watch(ctx, "main", target);

    // After the watchdog's delay the service is asked from the hidden page, not from the stalled
    // one (which would run the probe only once its new document loads, that is never).
    ASSERT_TRUE(pump_until([&] { return engine->environment->requests.size() == 1; }, browsing::kLoadWatchDelay * 2))
        << "no hidden page was made; waiting for the stalled page: " << view.deferred.size() << " script(s)";
    // requests[0] is the hidden page's host window; answering it gives the probe's controller.
    HWND hidden = engine->environment->requests[0].parent;
    auto probe = engine->environment->answer(hidden);
    ASSERT_TRUE(probe);
    // The probe script runs only after its about:blank page reports completion, so exactly one
    // script has been executed.
    probe->webview->source = "about:blank";
    probe->webview->NavigationCompleted.raise(probe->webview->self(), make<NavigationCompletedArgs>(1, true).get());
    ASSERT_EQ(probe->webview->executed.size(), 1u);
    // A false value for probe 1 is the unreachable answer; after pump, the stalled view is sent to
    // offline_address of the same target the watch was armed with.
    probe->webview->WebMessageReceived.raise(probe->webview->self(),
                                             make<WebMessageArgs>("about:blank", R"({"probe":1,"value":false})").get());
    pump();
    EXPECT_EQ(view.navigations.back(), browsing::offline_address(target));
}

TEST_F(Engine, BackAndForwardAreTheEnginesOwnAndDoNotWaitForAStalledLoad) {
    auto main = open("main");
    WebView& view = *main.view;
    // history_before = 1 gives the view an entry to step back to. Both steps go straight to the
    // engine while navigation 3 is still pending, and nothing is queued in deferred.
    view.history_before = 1;
    ASSERT_TRUE(view.start_navigation("https://app.quillmarch.com/slow", 3));
    EXPECT_TRUE(main.window->step_history(HistoryStep::Back).ok());
    EXPECT_TRUE(main.window->step_history(HistoryStep::Forward).ok());
    EXPECT_EQ(view.history_steps, (std::vector<std::string>{"back", "forward"}));
    EXPECT_TRUE(view.deferred.empty());
}

TEST_F(Engine, OnlyAWindowTheUserAskedForIsReportedAndTheEnginesOwnIsAlwaysRefused) {
    auto main = open("main");
    WebView& view = *main.view;
    // clicked is made with true and scripted with false. Both are marked handled, so the engine
    // opens neither window itself. Only the clicked one reaches the host log, as new_window with
    // the opener's name.
    auto clicked = make<NewWindowArgs>("https://quillmarch.com/clicked", true);
    auto scripted = make<NewWindowArgs>("https://ads.example/popup", false);
    view.NewWindowRequested.raise(view.self(), clicked.get());
    view.NewWindowRequested.raise(view.self(), scripted.get());
    EXPECT_TRUE(clicked->handled);
    EXPECT_TRUE(scripted->handled) << "no window of the engine's own";
    std::vector<std::string> asked;
    for (const auto& entry : log) {
        if (entry.starts_with("new_window ")) asked.push_back(entry);
    }
    EXPECT_EQ(asked, (std::vector<std::string>{"new_window main https://quillmarch.com/clicked"}));
}

TEST_F(Engine, AMinimizedWindowHidesItsPageWithoutResizingItAndShowsItAgainWhenRestored) {
    auto main = open("main");
    ShowWindow(main.hwnd, SW_SHOWNOACTIVATE);
    pump();
    // The bounds are read after a non-activating show, so before is a normal-state size; it must
    // be non-empty for the later comparison to mean anything.
    const RECT before = main.controller->bounds;
    ASSERT_GT(before.right - before.left, 0);
    ShowWindow(main.hwnd, SW_MINIMIZE);
    pump();
    ASSERT_TRUE(IsIconic(main.hwnd));
    // Minimizing only hides the controller; its bounds stay at the rectangle from before, rather
    // than following the iconic window's size.
    EXPECT_FALSE(main.controller->visible);
    EXPECT_TRUE(EqualRect(&main.controller->bounds, &before))
        << "bounds " << main.controller->bounds.right - main.controller->bounds.left << "x"
        << main.controller->bounds.bottom - main.controller->bounds.top;
    ShowWindow(main.hwnd, SW_RESTORE);
    pump();
    EXPECT_TRUE(main.controller->visible);
    RECT client{};
    GetClientRect(main.hwnd, &client);
    // On restore, the controller is shown again and fitted to the window's current client
    // rectangle.
    EXPECT_TRUE(EqualRect(&main.controller->bounds, &client));
}

TEST_F(Engine, AWindowFocusedBeforeItsWebViewExistsHandsTheFocusToThePageWhenItArrives) {
    // create_window without open leaves the web view unmade. engine->finish completes the
    // environment, but the controller request waits until answer, so the window already holds the
    // focus when its controller arrives.
    auto made = app->create_window(spec("main"));
    ASSERT_TRUE(made.ok());
    HWND hwnd = hwnd_of(*made);
    engine->finish();
    ShowWindow(hwnd, SW_SHOW);
    SetForegroundWindow(hwnd);
    SetFocus(hwnd);
    ASSERT_EQ(GetFocus(), hwnd);
    auto controller = engine->environment->answer(hwnd);
    ASSERT_TRUE(controller);
    // Exactly one focus move is expected when the controller arrives.
    EXPECT_EQ(controller->focus_moves, 1) << "typing and Tab would go nowhere until a click";

    // Activated again later, the page takes the focus again.
    const int moves = controller->focus_moves;
    // WM_ACTIVATE is sent directly; any further focus move counts as a pass.
    SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_GT(controller->focus_moves, moves);
}

TEST_F(Engine, APageWithoutATitleOfItsOwnReportsNone) {
    auto main = open("main");
    WebView& view = *main.view;
    struct Case {
        std::string address;
        std::string title;      // as the page has it ("" when it has none)
        std::string reported;
    } cases[] = {
        {"https://app.quillmarch.com/schedules", "", ""},
        {"https://app.quillmarch.com/", "app.quillmarch.com", ""},   // the default may drop the scheme
        {"https://app.quillmarch.com/schedules", "Schedules", "Schedules"},
        {"https://app.quillmarch.com/schedules", "app.quillmarch.com help", "app.quillmarch.com help"},
    };
    // Each case sets the source and title, then raises DocumentTitleChanged with null args. A
    // title equal to the page's host without its scheme (case 2) is reported as empty, while a
    // title that merely contains the host (case 4) is kept.
    for (const Case& c : cases) {
        view.source = c.address;
        view.title = c.title;
        const size_t from = log.size();
        view.DocumentTitleChanged.raise(view.self(), static_cast<IUnknown*>(nullptr));
        EXPECT_EQ(since(from), (std::vector<std::string>{"title_changed main " + c.reported})) << c.address << " " << c.title;
    }
}

TEST_F(Engine, ADownloadThatIsPausedOrResumesByItselfIsNotOverAndItsRealEndIsReportedOnce) {
    auto main = open("main");
    WebView& view = *main.view;
    auto finished = [this] {
        std::vector<std::string> ends;
        for (const auto& entry : log) {
            if (entry.starts_with("download_finished ")) ends.push_back(entry);
        }
        return ends;
    };
    // Each of these reasons is raised with true and then resumed, so none of them may be logged as
    // the download's end.
    const COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON not_over[] = {
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE,
        COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH, COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT};
    auto operation = make<DownloadOperation>("https://app.quillmarch.com/export.csv");
    view.DownloadStarting.raise(view.self(), make<DownloadStartingArgs>(operation, "C:\\D\\export.csv").get());
    for (auto reason : not_over) {
        operation->interrupt(reason, true);
        EXPECT_TRUE(finished().empty()) << "interrupted for reason " << reason;
        operation->resume();
    }
    // Only the real completion produces the one download_finished entry: number 1, address, path
    // and ok.
    EXPECT_EQ(operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, "C:\\D\\export.csv"), 1u);
    EXPECT_EQ(finished(), (std::vector<std::string>{
                              "download_finished 1 https://app.quillmarch.com/export.csv C:\\D\\export.csv ok"}));
    // After the end, no StateChanged handler remains on the operation.
    EXPECT_EQ(operation->state_changed.size(), 0u) << "the handler goes with the end";

    // An interruption nothing resumes is the end.
    auto lost = make<DownloadOperation>("https://app.quillmarch.com/lost.csv");
    view.DownloadStarting.raise(view.self(), make<DownloadStartingArgs>(lost, "C:\\D\\lost.csv").get());
    // Raised with false, and never resumed, this interruption is reported at once as the end:
    // number 2, no path shown as (none), failed.
    lost->interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NETWORK_FAILED, false);
    EXPECT_EQ(finished().back(), "download_finished 2 https://app.quillmarch.com/lost.csv (none) failed");
}

TEST_F(Engine, TheMenuBarIsReachedFromTheKeyboardWhileThePageHasTheFocusAndAHeldShortcutChoosesOnce) {
    auto main = open("main");
    // Holds the modifiers, raises AcceleratorKeyPressed on the controller, then releases them; the
    // result is whether the shell marked the key handled.
    auto press = [&](UINT key, BYTE modifiers, COREWEBVIEW2_KEY_EVENT_KIND kind, bool repeated) {
        hold_modifiers(modifiers);
        auto args = make<AcceleratorArgs>(key, kind, repeated);
        main.controller->AcceleratorKeyPressed.raise(main.controller->self(), args.get());
        hold_modifiers(0);
        return args->handled != FALSE;
    };
    // What the window was sent (taken off its queue, not run: a menu loop would wait for the user).
    auto sent = [&](UINT message) {
        // Only messages of the asked kind are removed from this window's queue, so each case reads
        // just what it posted and no menu loop is entered.
        std::vector<std::pair<WPARAM, LPARAM>> got;
        MSG m;
        while (PeekMessageW(&m, main.hwnd, message, message, PM_REMOVE)) got.emplace_back(m.wParam, m.lParam);
        return got;
    };
    using Sent = std::vector<std::pair<WPARAM, LPARAM>>;
    // F10 posts SC_KEYMENU with 0, Alt+Space with a space, and Alt plus a menu letter with that
    // letter in lower case. Alt+Q matches no menu, so it is left unhandled for the page and
    // nothing is posted.
    const auto system = COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    struct Case {
        const char* what;
        UINT key;
        BYTE modifiers;
        Sent expected;
    } cases[] = {
        {"F10", VK_F10, 0, {{SC_KEYMENU, 0}}},
        {"Alt+Space", VK_SPACE, FALT, {{SC_KEYMENU, ' '}}},
        {"Alt+F (File)", 'F', FALT, {{SC_KEYMENU, 'f'}}},
        {"Alt+H (Help)", 'H', FALT, {{SC_KEYMENU, 'h'}}},
        {"Alt+Q (no menu: the page's access key)", 'Q', FALT, {}},
    };
    for (const Case& c : cases) {
        // A key counts as handled exactly when the case expects a posted message.
        EXPECT_EQ(press(c.key, c.modifiers, system, false), !c.expected.empty()) << c.what;
        EXPECT_EQ(sent(WM_SYSCOMMAND), c.expected) << c.what;
    }

    // F11 held down: one choice of Full Screen, its repeats taken from the page but not chosen.
    EXPECT_TRUE(press(VK_F11, 0, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, false));
    // Repeats are marked handled so the page does not see them, yet only the first F11 posts a
    // WM_COMMAND.
    EXPECT_TRUE(press(VK_F11, 0, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, true));
    EXPECT_TRUE(press(VK_F11, 0, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, true));
    EXPECT_EQ(sent(WM_COMMAND).size(), 1u);
}

TEST_F(Engine, TheBadgeIsSetAgainOnEveryNewTaskbarButton) {
    auto main = open("main");
    auto other = open("orva");
    // The count arrives before the taskbar button exists (the window is not shown yet).
    ASSERT_TRUE(main.window->set_badge(std::nullopt, 3).ok());
    // Setting the badge before the button exists still records one badge entry.
    ASSERT_EQ(badges.size(), 1u);
    // The button is made (first show; again after Explorer restarts): the badge comes back on it.
    const UINT created = RegisterWindowMessageW(L"TaskbarButtonCreated");
    for (int time = 0; time < 2; ++time) {
        SendMessageW(main.hwnd, created, 0, 0);
        EXPECT_EQ(badges.back(), (std::pair<HWND, std::optional<std::int64_t>>{main.hwnd, 3}));
    }
    // One initial entry plus two reapplied ones make three.
    EXPECT_EQ(badges.size(), 3u);
    // A window that never had a badge asks for none.
    SendMessageW(other.hwnd, created, 0, 0);
    // A window whose badge was never set adds no entry when its button is made.
    EXPECT_EQ(badges.size(), 3u);
}

TEST(EngineProfile, IsInTheLocalNotTheRoamingAppDataWhileTheShellsStateStaysInTheRoamingOne) {
    auto known = [](REFKNOWNFOLDERID id) {
        PWSTR path = nullptr;
        std::filesystem::path found;
        // On failure, found stays empty; CoTaskMemFree is called either way and accepts null.
        if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) found = path;
        CoTaskMemFree(path);
        return found;
    };
    platform::windows_desktop::WindowsPlatform windows;
    const shell::EngineFolders engine = shell::engine_folders(windows);
    ASSERT_TRUE(engine.data);
    // The engine's data goes under the local folder plus the app identifier, while per_user_folder
    // stays under the roaming one.
    EXPECT_EQ(*engine.data, known(FOLDERID_LocalAppData) / std::string(build::kAppIdentifier));
    EXPECT_EQ(windows.per_user_folder(), known(FOLDERID_RoamingAppData) / std::string(build::kAppIdentifier));
}

// The whole program's start-up over a fake engine arranged by the test: its exit status and what
// it wrote to the standard error stream.
struct Ended {
    // The value app::run returned.
    int status = 0;
    // Everything app::run wrote to the standard error stream.
    std::string error;
};

Ended start_program(const std::function<void(FakeEngine&)>& arrange) {
    // listen never calls back, so no second launch arrives during the run.
    struct NoLaterLaunches final : platform::SingleInstance {
        void listen(std::function<void(const platform::IncomingLaunch&)>) override {}
    };
    // The backend's folders live in this temporary folder for the one run.
    qm::testing::TempFolder folder;
    auto build = [&]() -> Result<std::unique_ptr<shell::Native>> {
        auto engine = std::make_unique<FakeEngine>();
        arrange(*engine);
        // A build_backend failure is passed on as fail, so run sees it as a start-up error.
        auto built = build_backend(Win32Options{std::move(engine), std::make_shared<FoldersPlatform>(folder.path()), nullptr});
        if (!built) return fail(built.error());
        return std::unique_ptr<shell::Native>(std::move(*built));
    };
    auto claim = [](const std::vector<std::string>&) -> Result<platform::Claim> {
        platform::Claim claim;
        claim.running = std::make_unique<NoLaterLaunches>();
        return claim;
    };
    ::testing::internal::CaptureStderr();
    Ended ended;
    qm::testing::FakePort port(build, claim);
    // Capture starts just before run and is read right after, so only run's output is kept.
    ended.status = app::run({"quillmarch.exe"}, port);
    ended.error = ::testing::internal::GetCapturedStderr();
    return ended;
}

// Both failures arrive after the creating call has returned, yet each must end the program with
// kStartupFailureStatus and the same message prefix as a failure reported at once.
TEST(StartUp, FailuresTheEngineReportsLaterEndItAsThoseReportedAtOnce) {
    struct Case {
        std::string what;
        std::function<void(FakeEngine&)> arrange;
        std::string error;
    } cases[] = {
        {"the environment", [](FakeEngine& engine) { engine.finish_later = E_ACCESSDENIED; },
         "Failed to setup app: the WebView2 environment cannot be created: "},
        {"the first window's web view",
         [](FakeEngine& engine) {
             // The environment itself succeeds; only the first controller fails later, with
             // E_OUTOFMEMORY.
             engine.finish_later = S_OK;
             engine.environment->fail_later = E_OUTOFMEMORY;
         },
         "Failed to setup app: the web view cannot be created: "},
    };
    for (const Case& c : cases) {
        const Ended ended = start_program(c.arrange);
        EXPECT_EQ(ended.status, app::kStartupFailureStatus) << c.what;
        EXPECT_TRUE(ended.error.starts_with(c.error)) << c.what << ": " << ended.error;
    }
}

// "CreateCoreWebView2Controller ... The handler is invoked with the result": a controller whose
// creation fails is reported later, from the loop, after the window exists.
TEST_F(Engine, HelpWhoseWebViewFailsLaterIsShownInTheMainWindow) {
    auto main = open("main");
    state::AppState state{state::Persisted{}};
    shell::Context ctx{*app, state};
    browsing::open_help_window(ctx);
    shell::Window* help = app->window("help");
    ASSERT_NE(help, nullptr);
    const HWND help_hwnd = hwnd_of(help);
    // The help window exists before its controller fails. After pump, the window is gone and the
    // support address opens in the main window, which is shown.
    engine->environment->answer(help_hwnd, E_OUTOFMEMORY);
    pump();
    EXPECT_EQ(app->window("help"), nullptr);
    ASSERT_FALSE(main.view->navigations.empty());
    EXPECT_EQ(main.view->navigations.back(), policy::support_url());
    EXPECT_TRUE(IsWindowVisible(main.hwnd));
}

TEST_F(Engine, APageWhoseRenderProcessExitsIsReloadedOnceWithinThePause) {
    auto main = open("main");
    WebView& view = *main.view;
    view.load_content("https://app.quillmarch.com/schedule", 1);
    // The first exit reloads the page once and shows no error page.
    EXPECT_EQ(view.render_process_exited(), 1u);
    EXPECT_EQ(view.reloads, 1);
    EXPECT_FALSE(view.showing_error_page);
    // Exiting again at once: the engine's error page stays; no reload loop.
    view.render_process_exited();
    // A second exit right away falls within the pause, so the reload count stays at 1 and the
    // engine's error page is left.
    EXPECT_EQ(view.reloads, 1);
    EXPECT_TRUE(view.showing_error_page);
    EXPECT_NE(app->window("main"), nullptr);
}

// Every web view of the environment hears of its browser process's exit.
TEST_F(Engine, AnExitedBrowserProcessIsReplacedAndEveryWindowGetsAWebViewAgainAtItsAddress) {
    auto main = open("main");
    auto mini = open(spec("orva", "https://app.quillmarch.com/orva-mini"));
    // Zoom 1.25, an in-document change to ?week=3, a second window and a running download give the
    // recreation something to carry over or end.
    ASSERT_TRUE(main.window->set_zoom(1.25).ok());
    main.view->load_content("https://app.quillmarch.com/schedule", 1);
    main.view->change_source_in_document("https://app.quillmarch.com/schedule?week=3");
    mini.view->load_content("https://app.quillmarch.com/orva-mini", 1);
    auto download = make<DownloadOperation>("https://app.quillmarch.com/export.csv");
    main.view->start_download(download, "C:\\D\\export.csv");
    // The old environment and profile folder are kept to compare against the recreation.
    const auto old_environment = engine->environment;
    const std::wstring profile = engine->user_data_folder;
    const size_t logged = log.size();

    // Each controller raises the exit once; afterwards, both old views have no handlers left.
    ASSERT_EQ(main.controller->browser_process_exited(), 1u);
    ASSERT_EQ(mini.controller->browser_process_exited(), 1u);
    EXPECT_EQ(main.view->handlers() + mini.view->handlers(), 0u);
    // The download went with the browser process: its end is reported, failed, once.
    EXPECT_EQ(since(logged), std::vector<std::string>{
                                 "download_finished 1 https://app.quillmarch.com/export.csv (none) failed"});

    // One new environment, in the same profile, for both windows.
    ASSERT_EQ(engine->creations, 2);
    // The new environment uses the same user data folder. A fresh Environment is installed before
    // finish, so the requests go to it and none to the old one.
    EXPECT_EQ(engine->user_data_folder, profile);
    engine->environment = make<Environment>();
    engine->finish();
    EXPECT_TRUE(old_environment->requests.empty());
    auto main_again = engine->environment->answer(main.hwnd);
    auto mini_again = engine->environment->answer(mini.hwnd);
    ASSERT_TRUE(main_again && mini_again) << "asked of the new environment: " << engine->environment->requests.size();
    // Pending document-script adds are completed on both new views before their navigations are
    // read.
    main_again->webview->finish_adding_scripts();
    mini_again->webview->finish_adding_scripts();

    // Each opens the address it had, with what the window's web view had before.
    EXPECT_EQ(main_again->webview->navigations, std::vector<std::string>{"https://app.quillmarch.com/schedule?week=3"});
    EXPECT_EQ(mini_again->webview->navigations, std::vector<std::string>{"https://app.quillmarch.com/orva-mini"});
    // Zoom, user agent, document-script count and handlers are carried over; the window's url
    // keeps the in-document address.
    EXPECT_EQ(main_again->zoom, 1.25);
    EXPECT_EQ(main_again->webview->settings->user_agent, "Agent/1.0");
    EXPECT_EQ(main_again->webview->document_scripts.size(), main.view->document_scripts.size());
    EXPECT_TRUE(main_again->webview->handlers() > 0);
    EXPECT_EQ(main.window->url(), "https://app.quillmarch.com/schedule?week=3");

    // Its events reach the host again.
    const size_t before = log.size();
    // load_started and load_finished now reach the log through the new view's handlers.
    main_again->webview->load_content("https://app.quillmarch.com/schedule?week=3", 1);
    main_again->webview->complete_navigation(1, true);
    EXPECT_EQ(since(before), (std::vector<std::string>{"load_started main https://app.quillmarch.com/schedule?week=3",
                                                       "load_finished main https://app.quillmarch.com/schedule?week=3"}));
}

TEST_F(Engine, AProbeUnderWayWhenTheBrowserProcessExitsIsAnsweredAndTheNextHiddenPageIsMadeAnew) {
    auto main = open("main");
    std::vector<bool> answers;
    app->evaluate_detached("true", [&](bool value) { answers.push_back(value); });
    auto hidden = engine->environment->answer(engine->environment->requests.at(0).parent);
    ASSERT_TRUE(hidden);
    hidden->webview->NavigationCompleted.raise(hidden->webview->self(), make<NavigationCompletedArgs>(1, true).get());
    ASSERT_EQ(hidden->webview->executed.size(), 1u);

    // Both controllers raise the exit, the hidden page's as well as the main window's.
    main.controller->browser_process_exited();
    hidden->browser_process_exited();
    pump();
    // The probe already running is answered false once the loop runs.
    EXPECT_EQ(answers, std::vector<bool>{false}) << "the probe's page went with the browser process";

    // After the new environment finishes, a new evaluate_detached asks it for a fresh hidden host
    // instead of using the old page.
    ASSERT_EQ(engine->creations, 2);
    engine->environment = make<Environment>();
    engine->finish();
    ASSERT_TRUE(engine->environment->answer(main.hwnd));
    app->evaluate_detached("true", [&](bool value) { answers.push_back(value); });
    EXPECT_EQ(engine->environment->requests.size(), 1u) << "a hidden page in the new environment";
}

TEST_F(Engine, TheShellsZoomStaysOnEveryPageWhenTheEngineBringsBackTheOneItLastUsedOnASite) {
    auto main = open("main");
    main.view->load_content("https://app.quillmarch.com/schedule", 1);
    ASSERT_TRUE(main.window->set_zoom(1.25).ok());
    main.view->load_content("https://quillmarch.com/login", 2);
    ASSERT_TRUE(main.window->set_zoom(1.5).ok());
    // Back on the app's site, the engine applies 1.25 again right after ContentLoading.
    main.view->load_content("https://app.quillmarch.com/schedule", 3);
    // The engine's return to 1.25 right after ContentLoading is overridden; the shell's last zoom,
    // 1.5, stays.
    EXPECT_EQ(main.controller->zoom, 1.5);
}

TEST_F(Engine, AnElementInFullScreenTakesTheScreenAndLeavingItUndoesOnlyWhatThePageDid) {
    auto main = open("main");
    ShowWindow(main.hwnd, SW_SHOWNOACTIVATE);
    pump();
    // Showing the window first lets the element's full screen take the screen.
    main.view->element_fullscreen(true);
    EXPECT_EQ(main.window->is_fullscreen(), std::optional(true));
    main.view->element_fullscreen(false);
    EXPECT_EQ(main.window->is_fullscreen(), std::optional(false));
    // In full screen by the user's choice (F11) before: it stays when the element leaves.
    ASSERT_TRUE(main.window->set_fullscreen(true).ok());
    // The element enters and leaves while the user's F11 full screen is on; leaving undoes only
    // what the element did, so full screen stays.
    main.view->element_fullscreen(true);
    main.view->element_fullscreen(false);
    EXPECT_EQ(main.window->is_fullscreen(), std::optional(true));
    // Three changes are counted: the element entering, the element leaving, and the user turning
    // full screen on. The element's enter and leave inside the user's full screen add none.
    EXPECT_EQ(std::count(window_events.begin(), window_events.end(), "fullscreen main"), 3);
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
