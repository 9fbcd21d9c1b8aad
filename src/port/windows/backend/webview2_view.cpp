// The WebView2 controller that fills a native window, and how its engine events reach the host:
// - NavigationStarting (top-level frame only; raised again for each server redirect, with the
//   same navigation id): navigation_requested with IsUserInitiated; a cancel sets Cancel and ends that navigation, an
//   allowed one is Started (pending until its document commits).
// - ContentLoading: the navigation's document is Committed (get_Source is its address). An engine
//   error page is a document too, as WebKitGTK's error page is.
// - NavigationCompleted: the navigation is Finished; the host finishes a page load only for one
//   whose document committed.
// - NewWindowRequested: always Handled without a NewWindow (the engine's window is refused), then
//   new_window_requested with the URI.
// - DocumentTitleChanged: title_changed, with get_DocumentTitle.
// - DownloadStarting (ICoreWebView2_4): download_started; ResultFilePath becomes the destination the
//   host answers; the operation's StateChanged reports the end with the engine's final path, also
//   after the window is gone.
// - WebMessageReceived: page_message with the event's Source; the reply goes back with
//   PostWebMessageAsString.
// - WebResourceRequested (filtered to the local scheme): local_request.
// - PermissionRequested: permission_requested; the engine's own prompt when the host leaves it.
// - The controller's AcceleratorKeyPressed: the menu's shortcuts while the page has the focus.
// - The controller's ZoomFactorChanged: the engine brought back the zoom it last used on a site;
//   the window's zoom is the shell's, on every page, and is put back.
// - ContainsFullScreenElementChanged: an element of the page (a video) in full screen takes the
//   screen, as it does in WebKitGTK, not only the web view's part of the window.
// - SourceChanged: the address is kept, for when the web view is lost (its calls fail then).
// - ProcessFailed: the main frame's render process exited: web_process_gone (the page); the browser
//   process exited: the web view is closed with it, and web_process_gone (the engine) once it is
//   dropped. The engine recovers from the other kinds itself.
#include <cmath>

#include <shlwapi.h>

#include "config/local_origin.h"
#include "shell/ipc_protocol.h"
#include "port/windows/backend/win32_backend_state.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::hresult_text;
using platform::windows_desktop::wide;

Error no_page() { return fail("the window's page is not ready yet"); }

// Getter calls of the engine's objects, as UTF-8 ("" when the call fails).
template <class T, class Getter>
std::string string_of(T* object, Getter getter) {
    return read_string([&](LPWSTR* out) { return (object->*getter)(out); });
}

}  // namespace

bool is_address_title(std::string_view title, std::string_view address) {
    auto bare = [](std::string_view text) {
        if (const size_t scheme = text.find("://"); scheme != std::string_view::npos) text.remove_prefix(scheme + 3);
        while (text.ends_with('/')) text.remove_suffix(1);
        return text;
    };
    return !title.empty() && !address.empty() && (title == address || bare(title) == bare(address));
}

WebView::WebView(Backend& backend, WindowId id, HWND parent, const NativeWindowSpec& spec)
    : backend_(backend), id_(id), parent_(parent), user_agent_(spec.user_agent), init_script_(spec.init_script),
      link_(std::make_shared<Link>(Link{this})) {
    GetClientRect(parent_, &bounds_);
}

WebView::~WebView() { close(); }

void WebView::create(ICoreWebView2Environment* environment) {
    if (!link_->view) return;
    environment_ = ComPtr<ICoreWebView2Environment>(environment);
    auto link = link_;
    const WindowId id = id_;
    Backend* backend = &backend_;
    auto created = QM_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              [link, id, backend](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                                  WebView* view = link->view;
                                  if (!view) {
                                      // The window went while its controller was being made.
                                      if (controller) controller->Close();
                                      return S_OK;
                                  }
                                  if (FAILED(result) || !controller) {
                                      backend->events().web_view_failed(
                                          id, "the web view cannot be created: " +
                                                  hresult_text(FAILED(result) ? result : E_POINTER));
                                  } else {
                                      view->attach(ComPtr<ICoreWebView2Controller>(controller));
                                  }
                                  return S_OK;
                              });
    const HRESULT started = environment->CreateCoreWebView2Controller(parent_, created.get());
    if (FAILED(started)) backend_.events().web_view_failed(id_, "the web view cannot be created: " + hresult_text(started));
}

void WebView::attach(ComPtr<ICoreWebView2Controller> controller) {
    ComPtr<ICoreWebView2> webview;
    if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
        controller->Close();
        backend_.events().web_view_failed(id_, "the web view cannot be created: the controller has no web view");
        return;
    }
    controller_ = std::move(controller);
    webview_ = std::move(webview);

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        // The zoom is the shell's, one for every window, changed from the menu only.
        settings->put_IsZoomControlEnabled(FALSE);
        // The engine's own context menu stays (Cut, Copy, Paste, spelling suggestions).
        if (auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
            settings2->put_UserAgent(wide(user_agent_).c_str());
        }
    }
    subscribe();

    // The launch page: every request of the local scheme comes to on_resource_requested.
    webview_->AddWebResourceRequestedFilter(wide(std::string(config::kLocalScheme) + ":*").c_str(),
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    controller_->put_ZoomFactor(zoom_);
    controller_->put_Bounds(bounds_);
    // A minimized window's web view stays hidden until the window is restored.
    controller_->put_IsVisible(!IsIconic(parent_));
    // The window may have taken the keyboard focus before its web view existed: the page gets it.
    if (GetFocus() == parent_) take_focus();

    // At document creation, in every frame: the IPC entry point (it checks for the top frame
    // itself), then the bridge with this window's configuration, in the top frame only. Adding
    // them completes later; the first page waits for both, so that it has the bridge too.
    const std::string scripts[] = {shell::ipc::postmessage_bootstrap(), shell::ipc::top_frame_script(init_script_)};
    scripts_pending_ = std::size(scripts);
    auto link = link_;
    for (const std::string& script : scripts) {
        auto added = QM_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                [link](HRESULT, LPCWSTR) -> HRESULT {
                                    if (WebView* view = link->view) view->script_added();
                                    return S_OK;
                                });
        if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), added.get()))) script_added();
    }
}

void WebView::script_added() {
    if (scripts_pending_ == 0 || --scripts_pending_ > 0) return;
    if (!pending_url_.empty()) webview_->Navigate(wide(std::exchange(pending_url_, {})).c_str());
}

template <class Source, class I>
void WebView::subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(I*, EventRegistrationToken*),
                        HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), ComPtr<I> handler) {
    EventRegistrationToken token{};
    if (!source || FAILED((source->*add)(handler.get(), &token))) return;
    ComPtr<Source> held(source);
    unsubscribe_.push_back([held, remove, token] { (held.get()->*remove)(token); });
}

void WebView::subscribe() {
    // Each handler reaches the view through its link, which teardown clears.
    auto link = link_;
    auto route = [link](auto method) {
        return [link, method](auto*, auto* args) -> HRESULT {
            WebView* view = link->view;
            return view ? (view->*method)(args) : S_OK;
        };
    };
    ICoreWebView2* view = webview_.get();
    subscribe(view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
              QM_HANDLER(ICoreWebView2NavigationStartingEventHandler, route(&WebView::on_navigation_starting)));
    subscribe(view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
              QM_HANDLER(ICoreWebView2ContentLoadingEventHandler, route(&WebView::on_content_loading)));
    subscribe(view, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
              QM_HANDLER(ICoreWebView2NavigationCompletedEventHandler, route(&WebView::on_navigation_completed)));
    subscribe(view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
              QM_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, route(&WebView::on_new_window)));
    subscribe(view, &ICoreWebView2::add_DocumentTitleChanged, &ICoreWebView2::remove_DocumentTitleChanged,
              QM_HANDLER(ICoreWebView2DocumentTitleChangedEventHandler, route(&WebView::on_title_changed)));
    subscribe(view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
              QM_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, route(&WebView::on_web_message)));
    subscribe(view, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
              QM_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, route(&WebView::on_resource_requested)));
    subscribe(view, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
              QM_HANDLER(ICoreWebView2PermissionRequestedEventHandler, route(&WebView::on_permission)));
    if (auto view4 = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        subscribe(view4.get(), &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
                  QM_HANDLER(ICoreWebView2DownloadStartingEventHandler, route(&WebView::on_download_starting)));
    }
    subscribe(view, &ICoreWebView2::add_SourceChanged, &ICoreWebView2::remove_SourceChanged,
              QM_HANDLER(ICoreWebView2SourceChangedEventHandler, route(&WebView::on_source_changed)));
    subscribe(view, &ICoreWebView2::add_ProcessFailed, &ICoreWebView2::remove_ProcessFailed,
              QM_HANDLER(ICoreWebView2ProcessFailedEventHandler, route(&WebView::on_process_failed)));
    subscribe(view, &ICoreWebView2::add_ContainsFullScreenElementChanged,
              &ICoreWebView2::remove_ContainsFullScreenElementChanged,
              QM_HANDLER(ICoreWebView2ContainsFullScreenElementChangedEventHandler, route(&WebView::on_fullscreen_element)));
    subscribe(controller_.get(), &ICoreWebView2Controller::add_ZoomFactorChanged,
              &ICoreWebView2Controller::remove_ZoomFactorChanged,
              QM_HANDLER(ICoreWebView2ZoomFactorChangedEventHandler, route(&WebView::on_zoom_changed)));
    subscribe(controller_.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
              &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
              QM_HANDLER(ICoreWebView2AcceleratorKeyPressedEventHandler, route(&WebView::on_accelerator_key)));
}

void WebView::close() {
    link_->view = nullptr;
    for (auto& remove : std::exchange(unsubscribe_, {})) remove();
    if (controller_ && !downloads_->active.empty()) {
        // A closed controller ends its downloads' events: it stays, hidden and under a window of
        // the backend's, until the last of them ends (see on_download_starting).
        controller_->put_IsVisible(FALSE);
        controller_->put_ParentWindow(backend_.parking_window());
        downloads_->kept = controller_;
    } else if (controller_) {
        controller_->Close();
    }
    webview_.reset();
    controller_.reset();
    environment_.reset();
}

void WebView::drop() {
    for (auto& remove : std::exchange(unsubscribe_, {})) remove();
    // The browser process ran them: they end here, failed, once (their own events never come).
    for (DownloadId download : std::exchange(downloads_->active, {})) {
        backend_.events().download_finished(download, std::nullopt, false);
    }
    webview_.reset();
    controller_.reset();
    environment_.reset();
    scripts_pending_ = 0;
}

// ---- engine events -------------------------------------------------------------------------

HRESULT WebView::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    const std::string uri = string_of(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
    UINT64 navigation = 0;
    args->get_NavigationId(&navigation);
    BOOL user_initiated = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user_initiated))) user_initiated = FALSE;
    NativeEvents& events = backend_.events();
    if (events.navigation_requested(id_, uri, user_initiated != FALSE) == NavigationDecision::Cancel) {
        args->put_Cancel(TRUE);
        events.navigation(id_, navigation, NavigationPhase::Finished, url());
        return S_OK;
    }
    events.navigation(id_, navigation, NavigationPhase::Started, url());
    return S_OK;
}

HRESULT WebView::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 navigation = 0;
    args->get_NavigationId(&navigation);
    backend_.events().navigation(id_, navigation, NavigationPhase::Committed, url());
    return S_OK;
}

HRESULT WebView::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 navigation = 0;
    args->get_NavigationId(&navigation);
    backend_.events().navigation(id_, navigation, NavigationPhase::Finished, url());
    return S_OK;
}

HRESULT WebView::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a NewWindow: the engine opens no window of its own, in every case.
    args->put_Handled(TRUE);
    // WebView2 has no pop-up blocker: a window a script opens on its own (while a page loads, from
    // a timer) is refused here, as WebKitGTK's default settings refuse it, and never reported.
    BOOL user_initiated = FALSE;
    if (FAILED(args->get_IsUserInitiated(&user_initiated)) || !user_initiated) return S_OK;
    backend_.events().new_window_requested(id_, string_of(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri));
    return S_OK;
}

HRESULT WebView::on_title_changed(IUnknown*) {
    // A document without a title of its own has the engine's default, its address (with or without
    // the scheme): that is no title, as WebKitGTK reports it.
    std::string title = string_of(webview_.get(), &ICoreWebView2::get_DocumentTitle);
    if (is_address_title(title, url())) title.clear();
    backend_.events().title_changed(id_, title);
    return S_OK;
}

HRESULT WebView::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) {   // not a string: no request
        CoTaskMemFree(text);
        return S_OK;
    }
    const std::string request = take_string(text);
    const std::string source = string_of(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
    const auto reply = backend_.events().page_message(id_, source, request);
    if (reply && webview_) webview_->PostWebMessageAsString(wide(*reply).c_str());
    return S_OK;
}

HRESULT WebView::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request || !environment_) return S_OK;
    const LocalResponse answer =
        backend_.events().local_request(string_of(request.get(), &ICoreWebView2WebResourceRequest::get_Uri));
    auto content = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(answer.body.data()), static_cast<UINT>(answer.body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment_->CreateWebResourceResponse(content.get(), answer.status, wide(answer.reason).c_str(),
                                                                 wide("Content-Type: " + answer.content_type).c_str(),
                                                                 response.put());
    if (SUCCEEDED(made) && response) args->put_Response(response.get());
    return S_OK;
}

HRESULT WebView::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    const auto asked = kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ? policy::WebPermission::Notifications
                                                                          : policy::WebPermission::Other;
    const std::string page = string_of(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri);
    switch (backend_.events().permission_requested(id_, asked, page)) {
        case policy::PermissionAnswer::Allow:
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_ALLOW);
            break;
        case policy::PermissionAnswer::Deny:
            args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
            break;
        case policy::PermissionAnswer::EngineDefault:
            break;
    }
    return S_OK;
}

namespace {

// An interrupted download that is not over: paused by the user in the engine's download panel
// (Resume continues it), or interrupted for a reason the engine resumes by itself.
bool resumes(ICoreWebView2DownloadOperation* operation) {
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    if (FAILED(operation->get_InterruptReason(&reason))) return false;
    switch (reason) {
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_USER_PAUSED:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_SERVER_NO_RANGE:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_HASH_MISMATCH:
        case COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_FILE_TOO_SHORT:
            return true;
        default:
            return false;
    }
}

}  // namespace

HRESULT WebView::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return S_OK;
    NativeEvents& events = backend_.events();
    const auto download = events.download_started(id_, string_of(operation.get(), &ICoreWebView2DownloadOperation::get_Uri));
    if (!download) return S_OK;   // the engine's own handling
    const std::string proposed = string_of(args, &ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath);
    args->put_ResultFilePath(wide(events.download_destination(*download, proposed)).c_str());
    // Handled stays FALSE: the engine's download panel shows the progress and lets the user pause,
    // resume or cancel; the shell's own notice only adds the end (complete or failed), which the
    // panel does not announce outside the window.
    // The end is reported whether or not the window still exists, once, through pauses and
    // interruptions the download comes back from.
    auto token = std::make_shared<EventRegistrationToken>();
    auto changed = QM_HANDLER(
        ICoreWebView2StateChangedEventHandler,
        [backend = backend_.handle(), id = *download, token, downloads = downloads_](ICoreWebView2DownloadOperation* operation,
                                                                                    IUnknown*) -> HRESULT {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            if (FAILED(operation->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
            if (state == COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED && resumes(operation)) return S_OK;   // not over yet
            std::string path = string_of(operation, &ICoreWebView2DownloadOperation::get_ResultFilePath);
            const std::optional<std::string> final_path = path.empty() ? std::nullopt : std::optional(std::move(path));
            // Once only: the operation forgets this handler before the host hears of the end.
            ComPtr<ICoreWebView2DownloadOperation>(operation)->remove_StateChanged(*token);
            if (downloads->active.erase(id) == 0) return S_OK;   // ended with its browser process
            if (*backend) (*backend)->events().download_finished(id, final_path, state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
            // The last download of a closed window's web view releases it.
            if (downloads->active.empty() && downloads->kept) std::exchange(downloads->kept, {})->Close();
            return S_OK;
        });
    if (SUCCEEDED(operation->add_StateChanged(changed.get(), token.get()))) downloads_->active.insert(*download);
    return S_OK;
}

HRESULT WebView::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    args->get_KeyEventKind(&kind);
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
    UINT key = 0;
    args->get_VirtualKey(&key);
    BYTE modifiers = 0;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= FCONTROL;
    if (GetKeyState(VK_MENU) < 0) modifiers |= FALT;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= FSHIFT;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    const bool repeated = SUCCEEDED(args->get_PhysicalKeyStatus(&status)) && status.WasKeyDown;
    if (const auto command = backend_.menu().command_for_key(key, modifiers)) {
        args->put_Handled(TRUE);
        // Chosen from the loop, as by the accelerator table, not inside the engine's event; a
        // held shortcut chooses its item once (F11 toggles full screen once).
        if (!repeated) PostMessageW(parent_, WM_COMMAND, MAKEWPARAM(*command, 1), 0);
        return S_OK;
    }
    // The menu bar from the keyboard, as the window takes these keys when it has the focus itself:
    // F10, Alt+Space (the window menu) and Alt with the first letter of a menu open it. Other Alt
    // keys stay the page's (its access keys).
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
    std::optional<wchar_t> menu_key;
    if (key == VK_F10 && modifiers == 0) menu_key = 0;
    if (key == VK_SPACE && modifiers == FALT) menu_key = L' ';
    if (modifiers == FALT && key >= 'A' && key <= 'Z' && backend_.menu().opens_with(static_cast<wchar_t>(key))) {
        menu_key = static_cast<wchar_t>(key - 'A' + 'a');
    }
    if (!menu_key) return S_OK;
    args->put_Handled(TRUE);
    if (!repeated) PostMessageW(parent_, WM_SYSCOMMAND, SC_KEYMENU, *menu_key);
    return S_OK;
}

HRESULT WebView::on_zoom_changed(IUnknown*) {
    // The user cannot zoom (IsZoomControlEnabled is off), and the shell's zoom is always one of its
    // steps, inside the engine's range: a change is the engine's memory of a site, never a
    // normalization that putting it back would repeat.
    double now = zoom_;
    if (SUCCEEDED(controller_->get_ZoomFactor(&now)) && std::abs(now - zoom_) > 1e-9) controller_->put_ZoomFactor(zoom_);
    return S_OK;
}

HRESULT WebView::on_fullscreen_element(IUnknown*) {
    BOOL contains = FALSE;
    if (SUCCEEDED(webview_->get_ContainsFullScreenElement(&contains))) backend_.page_fullscreen(id_, contains != FALSE);
    return S_OK;
}

HRESULT WebView::on_source_changed(ICoreWebView2SourceChangedEventArgs*) {
    (void)url();
    return S_OK;
}

HRESULT WebView::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind = COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED;
    if (FAILED(args->get_ProcessFailedKind(&kind))) return S_OK;
    NativeEvents& events = backend_.events();
    switch (kind) {
        case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
            // The web view shows the engine's error page in a new render process.
            events.web_process_gone(id_, ProcessLoss::Page, url());
            return S_OK;
        case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED: {
            // The web view is closed and its calls fail: the address is the one last known.
            const std::string address = url();
            const ComPtr<ICoreWebView2Environment> lost = environment_;
            drop();
            backend_.environment_lost(lost.get());
            events.web_process_gone(id_, ProcessLoss::Engine, address);
            return S_OK;
        }
        default:
            // A frame's process (the frame shows an error page), a utility, GPU or helper process
            // (made again by the engine), or an unresponsive page (the user may wait or reload).
            return S_OK;
    }
}

// ---- verbs ------------------------------------------------------------------------------------------

std::string WebView::url() const {
    if (webview_) {
        std::string now = string_of(webview_.get(), &ICoreWebView2::get_Source);
        if (!now.empty()) source_ = std::move(now);
    }
    return source_;
}

Status WebView::navigate(const std::string& address) {
    if (!webview_ || scripts_pending_ > 0) {
        pending_url_ = address;   // the web view opens it once it exists with its scripts
        return {};
    }
    const HRESULT hr = webview_->Navigate(wide(address).c_str());
    if (FAILED(hr)) return fail("cannot navigate to " + address + ": " + hresult_text(hr));
    return {};
}

Status WebView::evaluate(const std::string& script) {
    if (!webview_) return no_page();
    auto finished = QM_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = webview_->ExecuteScript(wide(script).c_str(), finished.get());
    if (FAILED(hr)) return fail("cannot run the script: " + hresult_text(hr));
    return {};
}

Status WebView::set_zoom(double factor) {
    zoom_ = factor;
    if (!controller_) return {};   // the web view takes it when it exists
    const HRESULT hr = controller_->put_ZoomFactor(factor);
    if (FAILED(hr)) return fail("cannot zoom: " + hresult_text(hr));
    return {};
}

Status WebView::reload() {
    if (!webview_) return no_page();
    const HRESULT hr = webview_->Reload();
    if (FAILED(hr)) return fail("cannot reload: " + hresult_text(hr));
    return {};
}

Status WebView::step_history(HistoryStep step) {
    if (!webview_) return no_page();
    // GoBack and GoForward act at once, also while a navigation is pending (a script would wait
    // for the new document).
    const bool back = step == HistoryStep::Back;
    const std::string way = back ? "back" : "forward";
    BOOL can = FALSE;
    if (FAILED(back ? webview_->get_CanGoBack(&can) : webview_->get_CanGoForward(&can)) || !can) {
        return fail("no page to go " + way + " to");
    }
    const HRESULT hr = back ? webview_->GoBack() : webview_->GoForward();
    if (FAILED(hr)) return fail("cannot go " + way + ": " + hresult_text(hr));
    return {};
}

Status WebView::print() {
    if (!webview_) return no_page();
    // The page is asked to print itself, as its own print() call does: what the page does for
    // print() (its own print view included) and the engine's print dialog for the document, on
    // every runtime. Handing the request over is all that can fail.
    auto finished = QM_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = webview_->ExecuteScript(L"window.print()", finished.get());
    if (FAILED(hr)) return fail("the page cannot be asked to print: " + hresult_text(hr));
    return {};
}

void WebView::fit(const RECT& client) {
    bounds_ = client;
    if (controller_) controller_->put_Bounds(client);
}

void WebView::set_visible(bool visible) {
    if (controller_) controller_->put_IsVisible(visible);
}

void WebView::parent_moved() {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView::take_focus() {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

}  // namespace qm::shell::windows_desktop
