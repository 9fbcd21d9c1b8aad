// The WebView2 backend's native windows under Wine, under the window host: sizes and attributes
// from the window's spec, full screen, the window geometry, the one teardown path, the event loop's
// end, and start-up failures.
#include <algorithm>
#include <nlohmann/json.hpp>

#include "os_for_tests.h"
#include "config/build_values.h"
#include "state/window_geometry.h"
#include "webview2_harness.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using Windows = Hosted;

// The outer rectangle in screen coordinates, frame and menu bar included. It stays all zeros if
// GetWindowRect fails.
RECT frame_of(HWND hwnd) {
    RECT frame{};
    GetWindowRect(hwnd, &frame);
    return frame;
}

TEST_F(Windows, TheWindowFollowsItsSpec) {
    auto plan = spec("orva");
    plan.title = "Orva";
    plan.inner = {400, 320};
    plan.minimum = {340, 300};
    plan.always_on_top = true;
    plan.maximizable = false;
    plan.all_workspaces = true;   // no Win32 counterpart: nothing to see
    plan.visible = true;
    auto orva = open(std::move(plan));
    HWND hwnd = orva.hwnd;
    ASSERT_TRUE(hwnd);

    // The client area below the menu bar has the inner size (logical pixels at this DPI).
    const UINT dpi = GetDpiForWindow(hwnd) ? GetDpiForWindow(hwnd) : 96;
    RECT client{};
    GetClientRect(hwnd, &client);
    // The client rectangle starts at 0,0, so right and bottom are the width and height.
    EXPECT_EQ(client.right, MulDiv(400, int(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(320, int(dpi), 96));
    EXPECT_TRUE(GetMenu(hwnd));
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_TRUE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX);
    // A window with maximizable false refuses maximize, as well as losing WS_MAXIMIZEBOX.
    EXPECT_FALSE(orva.window->maximize().ok());
    wchar_t title[32] = {};
    GetWindowTextW(hwnd, title, 32);
    EXPECT_EQ(std::wstring(title), L"Orva");

    // The minimum size is the outer size of the minimum client area.
    MINMAXINFO limits{};
    // Sending WM_GETMINMAXINFO directly has the window procedure fill ptMinTrackSize from the
    // spec's minimum.
    SendMessageW(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    RECT minimum{0, 0, MulDiv(340, int(dpi), 96), MulDiv(300, int(dpi), 96)};
    // bMenu is TRUE because the window has a menu bar, so the expected outer minimum adds the
    // frame, caption and menu bar to the scaled 340×300 client area.
    AdjustWindowRectExForDpi(&minimum, static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)), TRUE,
                             static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_EXSTYLE)), dpi);
    EXPECT_EQ(limits.ptMinTrackSize.x, minimum.right - minimum.left);
    EXPECT_EQ(limits.ptMinTrackSize.y, minimum.bottom - minimum.top);
}

TEST_F(Windows, TheMainWindowIsCreatedHiddenAndCentredThenShown) {
    auto plan = spec("main");
    plan.visible = false;
    plan.centered = true;
    auto main = open(std::move(plan));
    HWND hwnd = main.hwnd;
    EXPECT_FALSE(IsWindowVisible(hwnd));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT frame = frame_of(hwnd);
    const RECT& area = monitor.rcWork;
    // Comparing sums, which are twice the centres, avoids halving. The tolerance of 1 allows for
    // an odd number of spare pixels.
    EXPECT_LE(std::abs((frame.left + frame.right) - (area.left + area.right)), 1);
    EXPECT_LE(std::abs((frame.top + frame.bottom) - (area.top + area.bottom)), 1);
    EXPECT_TRUE(main.window->show().ok());
    EXPECT_TRUE(IsWindowVisible(hwnd));
}

TEST_F(Windows, AWindowTallerThanTheScreenIsCentredWithItsTitleBarOnTheScreen) {
    auto plan = spec("main");
    plan.centered = true;
    // An inner height of 4000 is taller than any work area. Plain centring would give a negative
    // top, so the top is pinned to the work area's top and only the horizontal centring remains.
    plan.inner = {400, 4000};
    auto main = open(std::move(plan));
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(main.hwnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT frame = frame_of(main.hwnd);
    EXPECT_EQ(frame.top, monitor.rcWork.top);
    EXPECT_LE(std::abs((frame.left + frame.right) - (monitor.rcWork.left + monitor.rcWork.right)), 1);
}

TEST_F(Windows, FullScreenCoversTheMonitorWithoutFrameKeepsTheMenuBarIsAnEventOfItsOwnAndComesBack) {
    auto main = open("main");
    HWND hwnd = main.hwnd;
    const RECT windowed = frame_of(hwnd);
    HMENU bar = GetMenu(hwnd);
    ASSERT_TRUE(bar);
    // Cleared so that the counts below see only the events of each set_fullscreen call.
    window_events.clear();

    ASSERT_TRUE(main.window->set_fullscreen(true).ok());
    EXPECT_EQ(main.window->is_fullscreen(), true);
    EXPECT_EQ(GetMenu(hwnd), bar) << "the menu bar stays, as on GTK";
    EXPECT_FALSE(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_CAPTION);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT full = frame_of(hwnd);
    // The frame covers the whole monitor (rcMonitor), not just the work area, because the caption
    // and frame are removed.
    EXPECT_TRUE(EqualRect(&full, &monitor.rcMonitor));
    RECT client{};
    GetClientRect(hwnd, &client);
    EXPECT_TRUE(EqualRect(&main.controller->bounds, &client)) << "the web view fills the monitor under the menu bar";
    EXPECT_EQ(std::count(window_events.begin(), window_events.end(), "fullscreen main"), 1)
        << "the change is an event of its own";

    window_events.clear();
    ASSERT_TRUE(main.window->set_fullscreen(false).ok());
    EXPECT_EQ(main.window->is_fullscreen(), false);
    EXPECT_EQ(GetMenu(hwnd), bar);
    const RECT back = frame_of(hwnd);
    // The windowed frame saved before the change is restored exactly on leaving full screen.
    EXPECT_TRUE(EqualRect(&back, &windowed));
    EXPECT_EQ(std::count(window_events.begin(), window_events.end(), "fullscreen main"), 1);
    EXPECT_FALSE(IsWindowVisible(hwnd)) << "a hidden window stays hidden";
}

TEST_F(Windows, AfterDestructionNoEngineEventReachesTheWindowAndEveryMethodFails) {
    auto main = open("main");
    auto help = open("help");
    shell::Window& w = *main.window;
    WebView& view = *main.view;
    // Each open window has 12 handlers registered on its web view. The other window's count is
    // checked against the same number at the end.
    ASSERT_EQ(view.handlers(), 12u);

    // DestroyWindow runs WM_DESTROY synchronously, so all teardown is done when it returns.
    DestroyWindow(main.hwnd);
    // Every handler was removed and the controller closed, at WM_DESTROY.
    EXPECT_EQ(view.handlers(), 0u);
    EXPECT_EQ(main.controller->AcceleratorKeyPressed.size(), 0u);
    EXPECT_EQ(main.controller->ZoomFactorChanged.size(), 0u);
    EXPECT_EQ(main.controller->closes, 1);
    EXPECT_EQ(app->window("main"), nullptr);
    // Only the help window remains known to the app.
    EXPECT_EQ(app->windows().size(), 1u);

    // The object lives until after the current message, answering failures.
    const size_t before = log.size();
    // With every handler removed, raising the event reaches nothing, and the log gains no entry.
    EXPECT_EQ(view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("https://app.quillmarch.com/", 1).get()), 0u);
    EXPECT_EQ(since(before).size(), 0u);
    EXPECT_FALSE(w.navigate("https://app.quillmarch.com/").ok());
    EXPECT_FALSE(w.eval("1").ok());
    EXPECT_FALSE(w.set_zoom(1.0).ok());
    EXPECT_FALSE(w.reload().ok());
    EXPECT_FALSE(w.print().ok());
    EXPECT_FALSE(w.set_title("x").ok());
    EXPECT_FALSE(w.show().ok());
    EXPECT_FALSE(w.focus().ok());
    EXPECT_FALSE(w.unminimize().ok());
    EXPECT_FALSE(w.maximize().ok());
    EXPECT_FALSE(w.unmaximize().ok());
    EXPECT_FALSE(w.set_fullscreen(true).ok());
    EXPECT_FALSE(w.set_badge(std::nullopt, std::nullopt).ok());
    EXPECT_FALSE(w.start_drag().ok());
    EXPECT_FALSE(w.has_focus());
    EXPECT_FALSE(w.is_maximized().has_value());
    EXPECT_FALSE(w.is_fullscreen().has_value());
    EXPECT_FALSE(w.navigation_pending());
    EXPECT_EQ(w.url(), "");
    // close returns nothing to check. The lines after it show that it leaves the other window and
    // the loop alone.
    w.close();
    // The other window is untouched and the loop goes on.
    EXPECT_FALSE(pump());
    EXPECT_EQ(help.view->handlers(), 12u);
    EXPECT_EQ(help.controller->closes, 0);
}

TEST_F(Windows, AControllerThatArrivesAfterItsWindowIsClosed) {
    // Window creation is asynchronous: the window exists before its controller. Here the
    // environment is finished and the window destroyed and pumped away before the controller is
    // answered.
    auto made = app->create_window(spec("help"));
    ASSERT_TRUE(made.ok());
    HWND hwnd = hwnd_of(*made);
    engine->finish();
    DestroyWindow(hwnd);
    pump();
    // The late controller must be closed at once and must get no handlers, because its window is
    // gone.
    auto controller = engine->environment->answer(hwnd);
    ASSERT_TRUE(controller);
    EXPECT_EQ(controller->closes, 1);
    EXPECT_EQ(controller->webview->handlers(), 0u);
}

TEST_F(Windows, ExitClosesEveryWindowAndTheLastOneEndsTheRunWithTheGeometrySaved) {
    std::vector<ComPtr<Controller>> controllers;
    const Status outcome = app->run([&]() -> Status {
        auto main = open("main");
        auto help = open("help");
        controllers = {main.controller, help.controller};
        // Moving to 120,90 without changing size or Z order gives the saved geometry a known
        // position.
        SetWindowPos(main.hwnd, nullptr, 120, 90, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        // "Exit" of the File menu, as chosen from the main window's menu bar.
        const MenuItemPlan* exit = nullptr;
        // The Exit item is found by its standard kind and Quit role, not by its label. If several
        // match, the last one wins.
        for (const MenuItemPlan& item : backend->menu().submenus[0].entries) {
            if (item.kind == menu::Entry::Kind::Standard && item.role == menu::Role::Quit) exit = &item;
        }
        if (!exit) return fail("no Exit item");
        // Posted, not sent, so that the choice runs inside the loop started by run. Closing the
        // last window is what makes run return.
        PostMessageW(main.hwnd, WM_COMMAND, MAKEWPARAM(exit->command, 0), 0);
        return {};
    });
    ASSERT_TRUE(outcome.ok()) << outcome.error();
    EXPECT_TRUE(app->windows().empty());
    ASSERT_EQ(controllers.size(), 2u);
    for (const auto& controller : controllers) EXPECT_EQ(controller->closes, 1);
    // Only the tracked window is saved, where it was.
    const auto saved = state::load_geometry(qm::testing::os_files(), folder.path() / std::string(state::kGeometryFileName));
    ASSERT_EQ(saved.count("main"), 1u);
    EXPECT_EQ(saved.count("help"), 0u);
    EXPECT_EQ(saved.at("main").x, 120);
    EXPECT_EQ(saved.at("main").y, 90);
}

TEST_F(Windows, ATrackedWindowComesBackWhereItWasWithItsInnerSize) {
    state::GeometryStore store;
    state::WindowGeometry main_geometry;
    main_geometry.x = 60;
    main_geometry.y = 50;
    main_geometry.width = 640;
    main_geometry.height = 480;
    store["main"] = main_geometry;
    store["help"] = main_geometry;   // not tracked: never restored
    ASSERT_TRUE(state::save_geometry(qm::testing::os_files(), folder.path() / std::string(state::kGeometryFileName), store).ok());
    // Rebuilding the backend makes it read the geometry file written just above.
    build();

    auto main = open("main");
    const RECT frame = frame_of(main.hwnd);
    // The stored x and y are the outer frame's position, while the stored width and height are the
    // inner size checked below.
    EXPECT_EQ(frame.left, 60);
    EXPECT_EQ(frame.top, 50);
    // The store's size is the inner size, the client area under the menu bar (logical pixels).
    const UINT dpi = GetDpiForWindow(main.hwnd) ? GetDpiForWindow(main.hwnd) : 96;
    RECT client{};
    GetClientRect(main.hwnd, &client);
    EXPECT_EQ(client.right, MulDiv(640, int(dpi), 96));
    EXPECT_EQ(client.bottom, MulDiv(480, int(dpi), 96));
    auto help = open("help");
    const RECT help_frame = frame_of(help.hwnd);
    // The help window must not take the stored position and width together: its entry in the file
    // is ignored.
    EXPECT_FALSE(help_frame.left == 60 && help_frame.top == 50 && help_frame.right - help_frame.left == 640);
}

TEST_F(Windows, WithoutARuntimeTheFirstWindowFailsWithTheRuntimesMessage) {
    // Without a runtime the failure comes before any environment is made, so creations stays 0 and
    // no engine version is known.
    build(std::nullopt);
    auto made = app->create_window(spec("main"));
    ASSERT_FALSE(made.ok());
    EXPECT_NE(made.error().find("WebView2 Runtime is not installed"), std::string::npos) << made.error();
    EXPECT_EQ(engine->creations, 0);
    EXPECT_TRUE(app->windows().empty());
    EXPECT_EQ(app->engine_version(), std::nullopt);
}

TEST_F(Windows, AnEnvironmentThatCannotBeMadeEndsTheRunWithTheReason) {
    const Status outcome = app->run([&]() -> Status {
        auto made = app->create_window(spec("main"));
        if (!made.ok()) return fail(made.error());
        // create_window has already succeeded. The environment's failure arrives later, through
        // the loop, and becomes run's outcome.
        engine->finish(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
        return {};
    });
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("the WebView2 environment cannot be created"), std::string::npos) << outcome.error();
}

TEST_F(Windows, TheLastWindowWithoutAWebViewEndsTheRunWithTheReason) {
    const Status outcome = app->run([&]() -> Status {
        auto made = app->create_window(spec("main"));
        if (!made.ok()) return fail(made.error());
        engine->finish();
        // The environment succeeds, but the controller for this window fails. Because it is the
        // last window, the run ends with the reason and the window is removed.
        engine->environment->answer(hwnd_of(*made), E_OUTOFMEMORY);
        return {};
    });
    ASSERT_FALSE(outcome.ok());
    EXPECT_NE(outcome.error().find("the web view cannot be created"), std::string::npos) << outcome.error();
    EXPECT_TRUE(app->windows().empty());
}

TEST_F(Windows, TheEnvironmentIsMadeOnceInTheLocalDataFolderWithTheLanguageAndTheLocalScheme) {
    open("main");
    open("help");
    // Two windows share one environment.
    EXPECT_EQ(engine->creations, 1);
    // The engine's profile: the local (not roaming) data folder, in a folder of the application's own.
    EXPECT_EQ(std::filesystem::path(engine->user_data_folder), folder.path() / std::string(build::kAppIdentifier));
    EXPECT_EQ(app->engine_version(), "131.0.2903.86");

    ASSERT_TRUE(engine->options);
    LPWSTR target = nullptr;
    ASSERT_EQ(engine->options->get_TargetCompatibleBrowserVersion(&target), S_OK);
    // The returned wide string is converted for comparison. Only digits and dots are allowed in
    // the target version.
    const std::string version = take_string(target);
    EXPECT_FALSE(version.empty());
    EXPECT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
    // Spelling and the context menu in the user's language (BCP 47), from the spell-checking rule.
    LPWSTR language = nullptr;
    ASSERT_EQ(engine->options->get_Language(&language), S_OK);
    const std::vector<std::string> spelling = shell::spell_checking_languages(backend->user_languages());
    std::string expected = spelling.front();
    // The engine wants a hyphen where the spell-checking rule gives an underscore. For example,
    // "en_US" becomes "en-US".
    std::replace(expected.begin(), expected.end(), '_', '-');
    EXPECT_EQ(take_string(language), expected);

    // Custom scheme registrations are only reachable through the Options4 interface.
    auto options4 = engine->options.query<ICoreWebView2EnvironmentOptions4>(IID_ICoreWebView2EnvironmentOptions4);
    ASSERT_TRUE(options4);
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** schemes = nullptr;
    ASSERT_EQ(options4->GetCustomSchemeRegistrations(&count, &schemes), S_OK);
    ASSERT_EQ(count, 1u);
    // Following COM rules, each element's reference is taken over by adopt, and the array itself
    // is freed with CoTaskMemFree.
    auto scheme = ComPtr<ICoreWebView2CustomSchemeRegistration>::adopt(schemes[0]);
    CoTaskMemFree(schemes);
    LPWSTR name = nullptr;
    scheme->get_SchemeName(&name);
    EXPECT_EQ(take_string(name), "qm-app");
    BOOL authority = FALSE;
    scheme->get_HasAuthorityComponent(&authority);
    EXPECT_TRUE(authority);
    // Starting at 1 makes a call that writes 0 visible, which shows that the list of allowed
    // origins really is empty.
    UINT32 origins = 1;
    LPWSTR* allowed = nullptr;
    scheme->GetAllowedOrigins(&origins, &allowed);
    EXPECT_EQ(origins, 0u) << "no other origin may request the local pages";
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
