// The WebView2 backend's windows under Wine, over fakes of the engine and under the window host:
// what a web view is set up with, how each engine event reaches the core's handler through the
// host, and how the answer is carried out.
#include "shell/ipc_protocol.h"
#include "webview2_harness.h"
#include "browsing/bridge_config.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using Events = Hosted;

TEST_F(Events, AWebViewGetsItsSettingsScriptsLaunchPageFilterZoomAndFirstAddress) {
    auto made = app->create_window(spec("main", "qm-app://localhost/index.html"));
    ASSERT_TRUE(made.ok());
    shell::Window* w = *made;
    // Before its web view exists the window keeps the zoom and the address, and has no page.
    EXPECT_TRUE(w->set_zoom(1.25).ok());
    EXPECT_FALSE(w->eval("1").ok());
    EXPECT_EQ(w->url(), "");
    // finish() hands the fake environment to the backend's completion handler. The backend then
    // asks for a controller, and the fake records that request under the window's handle until
    // answer() completes it.
    engine->finish();
    // answer() finds the pending request for this window, builds a Controller whose parent is that
    // window, and invokes the backend's completion handler with it. A null result would mean the
    // backend never asked for this window.
    auto controller = engine->environment->answer(hwnd_of(w));
    ASSERT_TRUE(controller);
    WebView& view = *controller->webview;

    // The fake Settings start at the engine's defaults, all TRUE. A FALSE read below therefore
    // proves the backend wrote it, while context_menus staying TRUE only proves nothing turned it
    // off.
    EXPECT_EQ(view.settings->user_agent, "Agent/1.0");
    EXPECT_FALSE(view.settings->status_bar);
    EXPECT_TRUE(view.settings->context_menus) << "the engine's context menu stays: Cut, Copy, Paste, spelling";
    EXPECT_FALSE(view.settings->dev_tools);
    EXPECT_FALSE(view.settings->zoom_control);
    // The IPC entry point first, then the bridge wrapped for the top frame only.
    ASSERT_EQ(view.document_scripts.size(), 2u);
    EXPECT_EQ(view.document_scripts[0], shell::ipc::postmessage_bootstrap());
    EXPECT_EQ(view.document_scripts[1], shell::ipc::top_frame_script("window.bridged = true;"));
    // The first page waits until both scripts are in place.
    EXPECT_TRUE(view.navigations.empty());
    // The fake holds each AddScriptToExecuteOnDocumentCreated completion handler until now and
    // then invokes each one with S_OK. That completion is what releases the first Navigate.
    view.finish_adding_scripts();
    EXPECT_EQ(view.navigations, (std::vector<std::string>{"qm-app://localhost/index.html"}));
    ASSERT_EQ(view.filters.size(), 1u);
    // With the context ALL, every request on the local scheme reaches WebResourceRequested, which
    // TheLocalSchemeServesTheLaunchPageAndNothingElse relies on.
    EXPECT_EQ(view.filters[0].first, "qm-app:*");
    EXPECT_EQ(view.filters[0].second, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    // The 1.25 set before the controller existed is applied once it arrives.
    EXPECT_EQ(controller->zoom, 1.25);
    EXPECT_TRUE(controller->visible);
    // Checked again after the rest of the setup to show the launch address was navigated exactly
    // once.
    EXPECT_EQ(view.navigations, (std::vector<std::string>{"qm-app://localhost/index.html"}));
    RECT client{};
    GetClientRect(hwnd_of(w), &client);
    EXPECT_TRUE(EqualRect(&controller->bounds, &client));
    // Every event the backend maps has its handler.
    EXPECT_EQ(view.handlers(), 12u);
    // The controller's two events are counted apart from the web view's.
    EXPECT_EQ(controller->AcceleratorKeyPressed.size(), 1u);
    EXPECT_EQ(controller->ZoomFactorChanged.size(), 1u);
}

TEST_F(Events, TheVerbsGoToTheWebView) {
    auto main = open("main");
    WebView& view = *main.view;
    shell::Window& w = *main.window;
    // url() follows the engine's Source, so setting the fake's field is seen at once.
    view.source = "https://app.quillmarch.com/schedule";
    EXPECT_EQ(w.url(), "https://app.quillmarch.com/schedule");
    EXPECT_TRUE(w.navigate("https://app.quillmarch.com/people").ok());
    EXPECT_EQ(view.navigations.back(), "https://app.quillmarch.com/people");
    EXPECT_TRUE(w.eval("history.back()").ok());
    // The fake is not navigating, so the script lands in executed rather than in deferred.
    EXPECT_EQ(view.executed, (std::vector<std::string>{"history.back()"}));
    EXPECT_TRUE(w.set_zoom(0.67).ok());
    EXPECT_EQ(main.controller->zoom, 0.67);
    // A zoom factor of 0 is refused by the window's verb.
    EXPECT_FALSE(w.set_zoom(0).ok());
    EXPECT_TRUE(w.reload().ok());
    EXPECT_EQ(view.reloads, 1);
    // Printing asks the page to print itself, as its own print() does (on runtimes without
    // ShowPrintUI too); a request the engine refuses is the failure.
    view.executed.clear();
    EXPECT_TRUE(w.print().ok());
    EXPECT_EQ(view.executed, std::vector<std::string>{"window.print()"});
    EXPECT_TRUE(view.print_dialogs.empty());
    *view.closed = true;
    // With the closed flag set, the fake's ExecuteScript returns ERROR_INVALID_STATE, and that
    // refusal surfaces as print()'s failure.
    EXPECT_FALSE(w.print().ok());
    *view.closed = false;
    // The title goes to the host window's own caption, read back with GetWindowTextW.
    EXPECT_TRUE(w.set_title("Schedule").ok());
    wchar_t title[64] = {};
    GetWindowTextW(main.hwnd, title, 64);
    EXPECT_EQ(std::wstring(title), L"Schedule");
}

TEST_F(Events, NavigationStartingIsTheDecisionAndThePendingNavigationLastsUntilContentLoading) {
    auto main = open("main");
    WebView& view = *main.view;
    shell::Window& w = *main.window;
    // since(before) yields only the core calls logged after this point.
    const size_t before = log.size();

    auto allowed = make<NavigationStartingArgs>("https://app.quillmarch.com/a", 7);
    // Leaving Cancel FALSE is how the core's "allow" shows up on the args.
    view.NavigationStarting.raise(view.self(), allowed.get());
    EXPECT_FALSE(allowed->cancel);
    EXPECT_TRUE(w.navigation_pending());
    // A redirect of the same navigation is decided again; a cancel ends what was pending.
    auto redirect = make<NavigationStartingArgs>("https://elsewhere.example/cancel", 7, true);
    view.NavigationStarting.raise(view.self(), redirect.get());
    // The core's answer for this address is a cancel, written through put_Cancel even though it is
    // a redirect of navigation 7.
    EXPECT_TRUE(redirect->cancel);
    EXPECT_FALSE(w.navigation_pending());
    // The cancelled navigation commits nothing, so it finishes nothing.
    view.NavigationCompleted.raise(view.self(), make<NavigationCompletedArgs>(7, false).get());

    view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("https://app.quillmarch.com/b", 8).get());
    EXPECT_TRUE(w.navigation_pending());
    view.source = "https://app.quillmarch.com/b";
    // ContentLoading for navigation 8 ends the pending state and logs load_started with the view's
    // Source, which is why Source was set just before.
    view.ContentLoading.raise(view.self(), make<ContentLoadingArgs>(8).get());
    EXPECT_FALSE(w.navigation_pending());
    // A successful completion after ContentLoading logs load_finished. Navigation 7 never reached
    // ContentLoading, so its completion logged nothing.
    view.NavigationCompleted.raise(view.self(), make<NavigationCompletedArgs>(8, true).get());

    EXPECT_EQ(since(before), (std::vector<std::string>{
                                 "navigation main https://app.quillmarch.com/a",
                                 "navigation main https://elsewhere.example/cancel",
                                 "navigation main https://app.quillmarch.com/b",
                                 "load_started main https://app.quillmarch.com/b",
                                 "load_finished main https://app.quillmarch.com/b",
                             }));
}

TEST_F(Events, TheDecisionCarriesIsUserInitiatedAndGoBackIsTheEnginesOwn) {
    auto main = open("main");
    WebView& view = *main.view;
    shell::Window& w = *main.window;
    const size_t before = log.size();
    // The fourth argument sets IsUserInitiated, which shows in the log as the "(user)" suffix.
    view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("mailto:a@example.org", 1, false, true).get());
    view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("mailto:b@example.org", 2).get());
    EXPECT_EQ(since(before), (std::vector<std::string>{
                                 "navigation main mailto:a@example.org (user)",
                                 "navigation main mailto:b@example.org",
                             }));

    // No entry before the current one: the verb fails and the engine is not asked to go back.
    EXPECT_FALSE(w.step_history(HistoryStep::Back).ok());
    // backs only counts GoBack calls that found an entry to step to, and it stays 0 here.
    EXPECT_EQ(view.backs, 0);
    // One entry before the current one makes CanGoBack TRUE, so the verb succeeds and the fake
    // moves back one entry.
    view.history_before = 1;
    EXPECT_TRUE(w.step_history(HistoryStep::Back).ok());
    EXPECT_EQ(view.backs, 1);
}

TEST_F(Events, AnErrorPageIsALoadAndANavigationReplacedBeforeItsPageFinishesNothing) {
    auto main = open("main");
    WebView& view = *main.view;
    shell::Window& w = *main.window;
    const size_t before = log.size();

    // Replaced before it committed: the next navigation's page is the one that loads.
    view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("https://app.quillmarch.com/slow", 1).get());
    view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("https://app.quillmarch.com/next", 2).get());
    // The completion of navigation 1, which never loaded, neither ends navigation 2's pending
    // state nor logs anything.
    view.NavigationCompleted.raise(view.self(), make<NavigationCompletedArgs>(1, false).get());
    EXPECT_TRUE(w.navigation_pending()) << "the replacing navigation is still pending";
    view.source = "https://app.quillmarch.com/next";
    view.ContentLoading.raise(view.self(), make<ContentLoadingArgs>(2).get());
    view.NavigationCompleted.raise(view.self(), make<NavigationCompletedArgs>(2, true).get());

    // A navigation that fails at once shows the engine's error page: it starts and finishes.
    view.NavigationStarting.raise(view.self(), make<NavigationStartingArgs>("https://app.quillmarch.com/down", 3).get());
    view.source = "https://app.quillmarch.com/down";
    // The second argument marks the document as the engine's error page. It still counts as a load
    // and clears the pending state.
    view.ContentLoading.raise(view.self(), make<ContentLoadingArgs>(3, true).get());
    EXPECT_FALSE(w.navigation_pending());
    view.NavigationCompleted.raise(view.self(), make<NavigationCompletedArgs>(3, false).get());

    EXPECT_EQ(since(before), (std::vector<std::string>{
                                 "navigation main https://app.quillmarch.com/slow",
                                 "navigation main https://app.quillmarch.com/next",
                                 "load_started main https://app.quillmarch.com/next",
                                 "load_finished main https://app.quillmarch.com/next",
                                 "navigation main https://app.quillmarch.com/down",
                                 "load_started main https://app.quillmarch.com/down",
                                 "load_finished main https://app.quillmarch.com/down",
                             }));
}

TEST_F(Events, NewWindowRequestsAreAlwaysHandledThenGoToTheCore) {
    auto main = open("main");
    WebView& view = *main.view;
    for (const char* address : {"https://app.quillmarch.com/orva-mini", "https://example.com/", "mailto:a@b.example"}) {
        const size_t before = log.size();
        auto args = make<NewWindowArgs>(address);
        view.NewWindowRequested.raise(view.self(), args.get());
        // Handled is set for every address, including foreign and mail ones, so the engine opens
        // no window of its own. The core then gets exactly one new_window call with that address.
        EXPECT_TRUE(args->handled) << address;
        EXPECT_EQ(since(before), (std::vector<std::string>{std::string("new_window main ") + address}));
    }
}

TEST_F(Events, TitleChangesCarryTheDocumentTitle) {
    auto help = open("help");
    WebView& view = *help.view;
    // Leading and trailing spaces and the non-ASCII dash are kept.
    view.title = "  Support \u2014 Quillmarch ";
    view.DocumentTitleChanged.raise(view.self(), static_cast<IUnknown*>(nullptr));
    // The title reaches the core untrimmed after the UTF-16 to UTF-8 round trip.
    EXPECT_EQ(log.back(), "title_changed help   Support \u2014 Quillmarch ");
}

TEST_F(Events, PageMessagesAreAnsweredThroughTheCoreWithTheSendersAddress) {
    auto main = open("main");
    WebView& view = *main.view;
    struct Case {
        std::optional<std::string> message;   // none: a message that is not a string
        std::optional<std::string> reply;     // none: nothing is posted back
        std::optional<std::string> call;
    };
    // Example: {"id":3,...} yields one reply {"id":3,"ok":true}, and the core's refusal yields ok
    // false with its error. Text that is not a request, and a non-string message
    // (TryGetWebMessageAsString gives E_INVALIDARG), produce neither a reply nor a core call.
    const Case cases[] = {
        {R"({"id":3,"cmd":"desktop_print","args":{}})", R"({"id":3,"ok":true})",
         "ipc main https://app.quillmarch.com/x desktop_print {}"},
        {R"({"id":4,"cmd":"desktop_refused","args":{"url":"u"}})", R"({"id":4,"ok":false,"error":"refused"})",
         R"(ipc main https://app.quillmarch.com/x desktop_refused {"url":"u"})"},
        {"not a request", std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        const size_t log_before = log.size();
        const size_t posted_before = view.posted.size();
        view.WebMessageReceived.raise(view.self(), make<WebMessageArgs>("https://app.quillmarch.com/x", c.message).get());
        // Only the replies posted for this case are compared, taken from the count recorded before
        // it.
        const std::vector<std::string> posted(view.posted.begin() + std::ptrdiff_t(posted_before), view.posted.end());
        EXPECT_EQ(posted, c.reply ? std::vector<std::string>{*c.reply} : std::vector<std::string>{})
            << c.message.value_or("(no string)");
        EXPECT_EQ(since(log_before), c.call ? std::vector<std::string>{*c.call} : std::vector<std::string>{});
    }
}

TEST_F(Events, TheLocalSchemeServesTheLaunchPageAndNothingElse) {
    auto main = open("main");
    WebView& view = *main.view;
    struct Case {
        const char* address;
        int status;
    };
    // Only the path index.html on host localhost is served, with or without a query. The bare
    // root, another file and another host all get 404.
    for (const Case& c : {Case{"qm-app://localhost/index.html", 200}, Case{"qm-app://localhost/index.html?to=x&offline=1", 200},
                          Case{"qm-app://localhost/", 404}, Case{"qm-app://localhost/other.js", 404},
                          Case{"qm-app://elsewhere/index.html", 404}}) {
        auto args = make<ResourceRequestedArgs>(c.address);
        view.WebResourceRequested.raise(view.self(), args.get());
        // A non-null answer means put_Response was called. The environment's
        // CreateWebResourceResponse built it and read the body out of its stream.
        ASSERT_TRUE(args->answer()) << c.address;
        EXPECT_EQ(args->answer()->status, c.status) << c.address;
        if (c.status == 200) {
            EXPECT_EQ(args->answer()->body, "<!doctype html><title>Launch</title>");
            EXPECT_EQ(args->answer()->headers, "Content-Type: text/html; charset=utf-8");
        } else {
            // A refused request must not leak the launch page in its body.
            EXPECT_EQ(args->answer()->body.find("Launch"), std::string::npos) << c.address;
        }
    }
}

TEST_F(Events, NotificationsAreAllowedForTheServicesPagesAndOtherPermissionsLeftToTheEngine) {
    auto main = open("main");
    WebView& view = *main.view;
    struct Case {
        const char* page;
        COREWEBVIEW2_PERMISSION_KIND kind;
        COREWEBVIEW2_PERMISSION_STATE expected;
    };
    // Notifications are allowed on the service's host and denied elsewhere. The camera stays at
    // DEFAULT, the fake's initial state, so the engine decides.
    const Case cases[] = {
        {"https://app.quillmarch.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_ALLOW},
        {"https://example.com/", COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS, COREWEBVIEW2_PERMISSION_STATE_DENY},
        {"https://app.quillmarch.com/", COREWEBVIEW2_PERMISSION_KIND_CAMERA, COREWEBVIEW2_PERMISSION_STATE_DEFAULT},
    };
    for (const Case& c : cases) {
        auto args = make<PermissionArgs>(c.page, c.kind);
        view.PermissionRequested.raise(view.self(), args.get());
        EXPECT_EQ(args->state, c.expected) << c.page << " " << c.kind;
    }
}

TEST_F(Events, EachDownloadHasItsOwnIdTheCoresDestinationAndReportsItsEnd) {
    auto main = open("main");
    WebView& view = *main.view;
    const size_t before = log.size();
    const std::string address = "https://app.quillmarch.com/export.csv";
    auto first = make<DownloadOperation>(address);
    // Two operations share one address, yet they get ids 1 and 2 in the order their
    // DownloadStarting was raised.
    auto second = make<DownloadOperation>(address);
    auto first_args = make<DownloadStartingArgs>(first, "C:\\Users\\me\\Downloads\\export.csv");
    // An empty proposed path is logged as it is, leaving a trailing space.
    auto second_args = make<DownloadStartingArgs>(second, "");
    view.DownloadStarting.raise(view.self(), first_args.get());
    view.DownloadStarting.raise(view.self(), second_args.get());
    // The core's destination replaces the engine's proposal through put_ResultFilePath.
    EXPECT_EQ(first_args->result_path, "C:\\Downloads\\chosen-1.bin");
    EXPECT_EQ(second_args->result_path, "C:\\Downloads\\chosen-2.bin");

    // end() returns the number of StateChanged handlers reached, one per operation. INTERRUPTED is
    // logged as "failed" and COMPLETED as "ok".
    EXPECT_EQ(first->end(COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED, "C:\\Downloads\\chosen-1.bin"), 1u);
    EXPECT_EQ(second->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, "C:\\Downloads\\chosen-2.bin"), 1u);
    // Each end is reported once: the handler is gone afterwards.
    EXPECT_EQ(first->state_changed.size(), 0u);
    // With the handler removed, a later state change reaches no one and returns 0.
    EXPECT_EQ(second->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, "C:\\again"), 0u);

    EXPECT_EQ(since(before), (std::vector<std::string>{
                                 "download_started 1 " + address + " C:\\Users\\me\\Downloads\\export.csv",
                                 "download_started 2 " + address + " ",
                                 "download_finished 1 " + address + " C:\\Downloads\\chosen-1.bin failed",
                                 "download_finished 2 " + address + " C:\\Downloads\\chosen-2.bin ok",
                             }));
}

TEST_F(Events, ADownloadReportsItsEndAfterItsWindowIsGone) {
    auto page = open("page-1");
    WebView& view = *page.view;
    auto operation = make<DownloadOperation>("https://app.quillmarch.com/report.pdf");
    // start_download ties the operation to the view's closed flag. Once Close has run, changed()
    // reports nothing.
    view.start_download(operation, "C:\\D\\report.pdf");
    DestroyWindow(page.hwnd);
    // pump() runs the messages that destroying the window queued, which is where the backend
    // handles it.
    pump();
    // The engine ends a closed web view's downloads' events: its controller stays, hidden and
    // away from the destroyed window, with none of the page's events, until the download ends.
    EXPECT_EQ(page.controller->closes, 0);
    EXPECT_FALSE(page.controller->visible);
    EXPECT_NE(page.controller->parent, page.hwnd);
    EXPECT_EQ(view.handlers(), 0u);
    // One handler is reached only because Close has not run yet. Had the web view been closed with
    // the window, the finish would never be reported.
    EXPECT_EQ(operation->end(COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED, "C:\\D\\report (1).pdf"), 1u);
    EXPECT_EQ(log.back(), "download_finished 1 https://app.quillmarch.com/report.pdf C:\\D\\report (1).pdf ok");
    EXPECT_EQ(page.controller->closes, 1) << "released once its downloads are over";

    // A window without downloads closes its web view at once.
    auto other = open("page-2");
    // With no download in flight, destroying the window is enough to close the controller once the
    // loop runs.
    DestroyWindow(other.hwnd);
    pump();
    EXPECT_EQ(other.controller->closes, 1);
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
