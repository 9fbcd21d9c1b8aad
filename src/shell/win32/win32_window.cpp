// A shell window: an HWND with the menu bar and one WebView2 controller filling its client area.
//
// How WebView2's events reach the page handlers:
// - NavigationStarting (top-level frame only; raised again for each server redirect, with the
//   same navigation id): the navigation decision; a cancel sets Cancel. From an allowed start
//   until ContentLoading the window's own navigation is pending.
// - ContentLoading: a page load starts (the new document is committed; get_Source is its
//   address). An engine error page is a document too: it counts as the load that started, as
//   WebKitGTK's error page does, so a navigation that fails at once rests on the engine's error
//   page (the load watchdog covers navigations that stall, not ones that fail).
// - NavigationCompleted: a page load finished, for a navigation whose document was committed
//   (an error page included). A navigation that was cancelled or replaced before any document
//   committed finishes nothing; a same-document navigation (a fragment, history.pushState)
//   commits no document, as on WebKitGTK.
// - NewWindowRequested: always Handled without a NewWindow (the engine's window is refused),
//   then the new-window request with the URI.
// - DocumentTitleChanged: the title change, with get_DocumentTitle.
// - DownloadStarting (ICoreWebView2_4): ResultFilePath is the proposed destination and becomes
//   the one download_started answers; each download gets its own id, and its operation's
//   StateChanged reports the end with the engine's final path, also after the window is gone.
// - WebMessageReceived: a page's IPC call, its address from the event's Source; the reply goes
//   back with PostWebMessageAsString.
// - WebResourceRequested (filtered to the local scheme): the launch page, or 404.
// - PermissionRequested: the core's rule for notifications; other kinds keep the engine's prompt.
// - The controller's AcceleratorKeyPressed: the menu's shortcuts while the page has the focus.
#include <algorithm>
#include <cmath>

#include <shlwapi.h>

#include "config/local_origin.h"
#include "policy/web_permissions.h"
#include "shell/ipc_protocol.h"
#include "shell/win32/win32_shell.h"
#include "url/url.h"
#include "browsing/bridge_config.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::hresult_text;
using platform::windows_desktop::system_error_text;
using platform::windows_desktop::wide;

constexpr wchar_t kWindowClass[] = L"QuillmarchWindow";
constexpr UINT kDefaultDpi = 96;

Error closed() { return fail("the window is closed"); }
Error no_page() { return fail("the window's page is not ready yet"); }

void register_window_class(WNDPROC procedure) {
    static bool registered = false;
    if (registered) return;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = instance;
    window_class.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    window_class.lpszClassName = kWindowClass;
    // The program's icon, resource 32512, at the system's icon sizes (none in a program without it).
    auto icon_size = [](int metric) {
        const int size = GetSystemMetrics(metric);
        return size > 0 ? size : 32;
    };
    window_class.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                       icon_size(SM_CXICON), icon_size(SM_CYICON), LR_DEFAULTCOLOR));
    window_class.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(32512), IMAGE_ICON,
                                                         GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON),
                                                         LR_DEFAULTCOLOR));
    registered = RegisterClassExW(&window_class) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

// Getter calls of the engine's objects, as UTF-8 ("" when the call fails).
template <class T, class Getter>
std::string string_of(T* object, Getter getter) {
    return read_string([&](LPWSTR* out) { return (object->*getter)(out); });
}

}  // namespace

Win32Window::Win32Window(Win32Application& app, shell::WindowSpec plan)
    : app_(app), label_(plan.label), plan_(std::move(plan)), link_(std::make_shared<Link>(Link{this})) {}

Win32Window::~Win32Window() {
    if (!hwnd_) return;
    HWND native = hwnd_;
    detach();
    SetWindowLongPtrW(native, GWLP_USERDATA, 0);
    DestroyWindow(native);
}

Status Win32Window::create() {
    register_window_class(&Win32Window::procedure);
    DWORD style = WS_OVERLAPPEDWINDOW;
    if (!plan_.maximizable) style &= ~DWORD(WS_MAXIMIZEBOX);
    // "Visible on all workspaces" has no Win32 counterpart (a virtual desktop cannot be asked to
    // show a window everywhere), so plan_.all_workspaces changes nothing here.
    const DWORD extended = plan_.always_on_top ? WS_EX_TOPMOST : 0;
    menu_ = render_menu_bar(app_.menu());

    const auto place = app_.geometry().placement(label_);
    int x = CW_USEDEFAULT;
    int y = CW_USEDEFAULT;
    if (place && place->x && place->y) {
        x = *place->x;
        y = *place->y;
    }
    const bool remembered_size = place && place->width && place->height;
    // A provisional size until the window's DPI is known.
    const int width = remembered_size ? *place->width : plan_.inner.width;
    const int height = remembered_size ? *place->height : plan_.inner.height;
    hwnd_ = CreateWindowExW(extended, kWindowClass, wide(plan_.title).c_str(), style, x, y, width, height, nullptr, menu_,
                            GetModuleHandleW(nullptr), this);
    if (!hwnd_) {
        const DWORD error = GetLastError();
        if (menu_) DestroyMenu(std::exchange(menu_, nullptr));
        return fail("cannot create the window " + label_ + ": " + system_error_text(error));
    }
    if (!remembered_size) {
        const SIZE outer = outer_size(plan_.inner);
        SetWindowPos(hwnd_, nullptr, 0, 0, outer.cx, outer.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // A remembered size without a position on a present monitor is centred, like the main window.
    if ((place && !(place->x && place->y)) || (!place && plan_.centered)) centre();
    show_maximized_ = place && place->maximized && plan_.maximizable;

    RECT client{};
    GetClientRect(hwnd_, &client);
    client_ = {client.right - client.left, client.bottom - client.top};
    placed_ = true;
    return {};
}

UINT Win32Window::dpi() const {
    const UINT value = hwnd_ ? GetDpiForWindow(hwnd_) : 0;
    return value ? value : kDefaultDpi;
}

// The outer size of a window whose client area below the menu bar is inner logical pixels.
SIZE Win32Window::outer_size(shell::Size inner) const {
    const UINT scale = dpi();
    RECT rect{0, 0, MulDiv(inner.width, int(scale), int(kDefaultDpi)), MulDiv(inner.height, int(scale), int(kDefaultDpi))};
    const DWORD style = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_STYLE));
    const DWORD extended = static_cast<DWORD>(GetWindowLongPtrW(hwnd_, GWL_EXSTYLE));
    AdjustWindowRectExForDpi(&rect, style, menu_ != nullptr, extended, scale);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

void Win32Window::centre() {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTOPRIMARY), &monitor)) return;
    RECT frame{};
    GetWindowRect(hwnd_, &frame);
    // A window larger than the work area keeps its title bar on it, from the top left corner.
    const RECT& area = monitor.rcWork;
    const int x = std::max(area.left, area.left + ((area.right - area.left) - (frame.right - frame.left)) / 2);
    const int y = std::max(area.top, area.top + ((area.bottom - area.top) - (frame.bottom - frame.top)) / 2);
    SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// ---- the web view --------------------------------------------------------------------------

void Win32Window::create_web_view(ICoreWebView2Environment* environment) {
    if (!hwnd_) return;
    environment_ = ComPtr<ICoreWebView2Environment>(environment);
    auto link = link_;
    auto created = QM_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                              [link](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                                  Win32Window* w = link->window;
                                  if (!w) {
                                      // The window went while its controller was being made.
                                      if (controller) controller->Close();
                                      return S_OK;
                                  }
                                  if (FAILED(result) || !controller) {
                                      w->app_.web_view_failed(*w, "the web view cannot be created: " +
                                                                      hresult_text(FAILED(result) ? result : E_POINTER));
                                  } else {
                                      w->attach(ComPtr<ICoreWebView2Controller>(controller));
                                  }
                                  return S_OK;
                              });
    const HRESULT started = environment->CreateCoreWebView2Controller(hwnd_, created.get());
    if (FAILED(started)) app_.web_view_failed(*this, "the web view cannot be created: " + hresult_text(started));
}

void Win32Window::attach(ComPtr<ICoreWebView2Controller> controller) {
    ComPtr<ICoreWebView2> webview;
    if (FAILED(controller->get_CoreWebView2(webview.put())) || !webview) {
        controller->Close();
        app_.web_view_failed(*this, "the web view cannot be created: the controller has no web view");
        return;
    }
    controller_ = std::move(controller);
    webview_ = std::move(webview);

    ComPtr<ICoreWebView2Settings> settings;
    if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
        settings->put_IsStatusBarEnabled(FALSE);
        settings->put_AreDefaultContextMenusEnabled(FALSE);
        settings->put_AreDevToolsEnabled(FALSE);
        // The zoom is the shell's, one for every window, changed from the menu only.
        settings->put_IsZoomControlEnabled(FALSE);
        if (auto settings2 = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2)) {
            settings2->put_UserAgent(wide(plan_.user_agent).c_str());
        }
    }
    subscribe();

    // The launch page: every request of the local scheme comes to on_resource_requested.
    webview_->AddWebResourceRequestedFilter(wide(std::string(config::kLocalScheme) + ":*").c_str(),
                                            COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);

    controller_->put_ZoomFactor(zoom_);
    fit_web_view();
    controller_->put_IsVisible(TRUE);

    // At document creation, in every frame: the IPC entry point (it checks for the top frame
    // itself), then the bridge with this window's configuration, in the top frame only. Adding
    // them completes later; the first page waits for both, so that it has the bridge too.
    const std::string scripts[] = {shell::ipc::postmessage_bootstrap(), browsing::top_frame_script(plan_.init_script)};
    scripts_pending_ = std::size(scripts);
    auto link = link_;
    for (const std::string& script : scripts) {
        auto added = QM_HANDLER(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                                [link](HRESULT, LPCWSTR) -> HRESULT {
                                    if (Win32Window* w = link->window) w->script_added();
                                    return S_OK;
                                });
        if (FAILED(webview_->AddScriptToExecuteOnDocumentCreated(wide(script).c_str(), added.get()))) script_added();
    }
}

void Win32Window::script_added() {
    if (scripts_pending_ == 0 || --scripts_pending_ > 0) return;
    if (!pending_url_.empty()) webview_->Navigate(wide(std::exchange(pending_url_, {})).c_str());
}

template <class Source, class I>
void Win32Window::subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(I*, EventRegistrationToken*),
                            HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), ComPtr<I> handler) {
    EventRegistrationToken token{};
    if (!source || FAILED((source->*add)(handler.get(), &token))) return;
    ComPtr<Source> held(source);
    unsubscribe_.push_back([held, remove, token] { (held.get()->*remove)(token); });
}

void Win32Window::subscribe() {
    // Each handler reaches the window through its link, which teardown clears.
    auto link = link_;
    auto route = [link](auto method) {
        return [link, method](auto*, auto* args) -> HRESULT {
            Win32Window* w = link->window;
            return w ? (w->*method)(args) : S_OK;
        };
    };
    ICoreWebView2* view = webview_.get();
    subscribe(view, &ICoreWebView2::add_NavigationStarting, &ICoreWebView2::remove_NavigationStarting,
              QM_HANDLER(ICoreWebView2NavigationStartingEventHandler, route(&Win32Window::on_navigation_starting)));
    subscribe(view, &ICoreWebView2::add_ContentLoading, &ICoreWebView2::remove_ContentLoading,
              QM_HANDLER(ICoreWebView2ContentLoadingEventHandler, route(&Win32Window::on_content_loading)));
    subscribe(view, &ICoreWebView2::add_NavigationCompleted, &ICoreWebView2::remove_NavigationCompleted,
              QM_HANDLER(ICoreWebView2NavigationCompletedEventHandler, route(&Win32Window::on_navigation_completed)));
    subscribe(view, &ICoreWebView2::add_NewWindowRequested, &ICoreWebView2::remove_NewWindowRequested,
              QM_HANDLER(ICoreWebView2NewWindowRequestedEventHandler, route(&Win32Window::on_new_window)));
    subscribe(view, &ICoreWebView2::add_DocumentTitleChanged, &ICoreWebView2::remove_DocumentTitleChanged,
              QM_HANDLER(ICoreWebView2DocumentTitleChangedEventHandler, route(&Win32Window::on_title_changed)));
    subscribe(view, &ICoreWebView2::add_WebMessageReceived, &ICoreWebView2::remove_WebMessageReceived,
              QM_HANDLER(ICoreWebView2WebMessageReceivedEventHandler, route(&Win32Window::on_web_message)));
    subscribe(view, &ICoreWebView2::add_WebResourceRequested, &ICoreWebView2::remove_WebResourceRequested,
              QM_HANDLER(ICoreWebView2WebResourceRequestedEventHandler, route(&Win32Window::on_resource_requested)));
    subscribe(view, &ICoreWebView2::add_PermissionRequested, &ICoreWebView2::remove_PermissionRequested,
              QM_HANDLER(ICoreWebView2PermissionRequestedEventHandler, route(&Win32Window::on_permission)));
    if (auto view4 = webview_.query<ICoreWebView2_4>(IID_ICoreWebView2_4)) {
        subscribe(view4.get(), &ICoreWebView2_4::add_DownloadStarting, &ICoreWebView2_4::remove_DownloadStarting,
                  QM_HANDLER(ICoreWebView2DownloadStartingEventHandler, route(&Win32Window::on_download_starting)));
    }
    subscribe(controller_.get(), &ICoreWebView2Controller::add_AcceleratorKeyPressed,
              &ICoreWebView2Controller::remove_AcceleratorKeyPressed,
              QM_HANDLER(ICoreWebView2AcceleratorKeyPressedEventHandler, route(&Win32Window::on_accelerator_key)));
}

// The one teardown path, at WM_DESTROY (or when the object goes first): every engine event
// handler is removed, the controller closed, and from here on every method answers that the
// window is closed. A download already started keeps reporting its end.
void Win32Window::detach() {
    link_->window = nullptr;
    for (auto& remove : std::exchange(unsubscribe_, {})) remove();
    if (controller_) controller_->Close();
    webview_.reset();
    controller_.reset();
    environment_.reset();
    pending_navigation_.reset();
    committed_navigation_.reset();
    hwnd_ = nullptr;
}

void Win32Window::fit_web_view() {
    if (!controller_ || !hwnd_) return;
    RECT client{};
    GetClientRect(hwnd_, &client);
    controller_->put_Bounds(client);
}

// ---- engine events -------------------------------------------------------------------------

HRESULT Win32Window::on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args) {
    const std::string uri = string_of(args, &ICoreWebView2NavigationStartingEventArgs::get_Uri);
    UINT64 id = 0;
    args->get_NavigationId(&id);
    const auto& decide = plan_.handlers.navigation;
    const auto decision = decide ? decide(*this, uri) : shell::NavigationDecision::Allow;
    if (decision == shell::NavigationDecision::Cancel) {
        args->put_Cancel(TRUE);
        if (pending_navigation_ == id) pending_navigation_.reset();
        return S_OK;
    }
    pending_navigation_ = id;
    return S_OK;
}

HRESULT Win32Window::on_content_loading(ICoreWebView2ContentLoadingEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    // A document is committing: whatever was pending is over.
    pending_navigation_.reset();
    committed_navigation_ = id;
    if (plan_.handlers.load_started) plan_.handlers.load_started(*this, url());
    return S_OK;
}

HRESULT Win32Window::on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args) {
    UINT64 id = 0;
    args->get_NavigationId(&id);
    if (pending_navigation_ == id) pending_navigation_.reset();
    if (committed_navigation_ != id) return S_OK;
    committed_navigation_.reset();
    if (plan_.handlers.load_finished) plan_.handlers.load_finished(*this, url());
    return S_OK;
}

HRESULT Win32Window::on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args) {
    // Handled without a NewWindow: the engine opens no window of its own, in every case.
    args->put_Handled(TRUE);
    const std::string uri = string_of(args, &ICoreWebView2NewWindowRequestedEventArgs::get_Uri);
    if (!uri.empty() && plan_.handlers.new_window) plan_.handlers.new_window(*this, uri);
    return S_OK;
}

HRESULT Win32Window::on_title_changed(IUnknown*) {
    if (!plan_.handlers.title_changed) return S_OK;
    plan_.handlers.title_changed(*this, string_of(webview_.get(), &ICoreWebView2::get_DocumentTitle));
    return S_OK;
}

HRESULT Win32Window::on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
    LPWSTR text = nullptr;
    if (FAILED(args->TryGetWebMessageAsString(&text))) {   // not a string: no request
        CoTaskMemFree(text);
        return S_OK;
    }
    const std::string request = take_string(text);
    const std::string source = string_of(args, &ICoreWebView2WebMessageReceivedEventArgs::get_Source);
    const auto reply = shell::ipc::answer(app_.setup().ipc, this, source, request);
    if (reply && webview_) webview_->PostWebMessageAsString(wide(*reply).c_str());
    return S_OK;
}

HRESULT Win32Window::on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    if (FAILED(args->get_Request(request.put())) || !request || !environment_) return S_OK;
    const auto address = url::parse(string_of(request.get(), &ICoreWebView2WebResourceRequest::get_Uri));
    const bool found = address && config::is_launch_page(*address);
    const std::string& body = found ? app_.setup().launch_page_html : std::string("Not found");
    auto content = ComPtr<IStream>::adopt(
        SHCreateMemStream(reinterpret_cast<const BYTE*>(body.data()), static_cast<UINT>(body.size())));
    ComPtr<ICoreWebView2WebResourceResponse> response;
    const HRESULT made = environment_->CreateWebResourceResponse(
        content.get(), found ? 200 : 404, found ? L"OK" : L"Not Found",
        found ? L"Content-Type: text/html; charset=utf-8" : L"Content-Type: text/plain; charset=utf-8",
        response.put());
    if (SUCCEEDED(made) && response) args->put_Response(response.get());
    return S_OK;
}

HRESULT Win32Window::on_permission(ICoreWebView2PermissionRequestedEventArgs* args) {
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    args->get_PermissionKind(&kind);
    const auto asked = kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS ? policy::WebPermission::Notifications
                                                                          : policy::WebPermission::Other;
    switch (policy::web_permission(asked, string_of(args, &ICoreWebView2PermissionRequestedEventArgs::get_Uri))) {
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

HRESULT Win32Window::on_download_starting(ICoreWebView2DownloadStartingEventArgs* args) {
    ComPtr<ICoreWebView2DownloadOperation> operation;
    if (FAILED(args->get_DownloadOperation(operation.put())) || !operation) return S_OK;
    const shell::DownloadId id = app_.next_download_id();
    const std::string address = string_of(operation.get(), &ICoreWebView2DownloadOperation::get_Uri);
    const std::string proposed = string_of(args, &ICoreWebView2DownloadStartingEventArgs::get_ResultFilePath);
    if (plan_.handlers.download_started) {
        const std::string destination = plan_.handlers.download_started(id, address, proposed);
        args->put_ResultFilePath(wide(destination).c_str());
    }
    // The end is reported with this window's handlers, whether or not the window still exists.
    auto finished = plan_.handlers.download_finished;
    if (!finished) return S_OK;
    auto token = std::make_shared<EventRegistrationToken>();
    auto changed = QM_HANDLER(
        ICoreWebView2StateChangedEventHandler,
        [id, address, finished, token](ICoreWebView2DownloadOperation* download, IUnknown*) -> HRESULT {
            COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
            if (FAILED(download->get_State(&state)) || state == COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS) return S_OK;
            std::string path = string_of(download, &ICoreWebView2DownloadOperation::get_ResultFilePath);
            const std::optional<std::string> final_path = path.empty() ? std::nullopt : std::optional(std::move(path));
            // Once only: the operation forgets this handler before the core hears of the end.
            ComPtr<ICoreWebView2DownloadOperation>(download)->remove_StateChanged(*token);
            finished(id, address, final_path, state == COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED);
            return S_OK;
        });
    operation->add_StateChanged(changed.get(), token.get());
    return S_OK;
}

HRESULT Win32Window::on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args) {
    COREWEBVIEW2_KEY_EVENT_KIND kind = COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP;
    args->get_KeyEventKind(&kind);
    if (kind != COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN && kind != COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN) return S_OK;
    UINT key = 0;
    args->get_VirtualKey(&key);
    BYTE modifiers = 0;
    if (GetKeyState(VK_CONTROL) < 0) modifiers |= FCONTROL;
    if (GetKeyState(VK_MENU) < 0) modifiers |= FALT;
    if (GetKeyState(VK_SHIFT) < 0) modifiers |= FSHIFT;
    const auto command = app_.menu().command_for_key(key, modifiers);
    if (!command) return S_OK;   // the page's or the engine's key
    args->put_Handled(TRUE);
    // Chosen from the loop, as by the accelerator table, not inside the engine's event.
    PostMessageW(hwnd_, WM_COMMAND, MAKEWPARAM(*command, 1), 0);
    return S_OK;
}

// ---- the window's verbs --------------------------------------------------------------------

std::string Win32Window::url() const {
    if (!webview_) return {};
    return string_of(webview_.get(), &ICoreWebView2::get_Source);
}

Status Win32Window::navigate(const std::string& address) {
    if (!hwnd_) return closed();
    if (!webview_ || scripts_pending_ > 0) {
        pending_url_ = address;   // the web view opens it once it exists with its scripts
        return {};
    }
    const HRESULT hr = webview_->Navigate(wide(address).c_str());
    if (FAILED(hr)) return fail("cannot navigate to " + address + ": " + hresult_text(hr));
    return {};
}

Status Win32Window::eval(const std::string& script) {
    if (!hwnd_) return closed();
    if (!webview_) return no_page();
    auto finished = QM_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    const HRESULT hr = webview_->ExecuteScript(wide(script).c_str(), finished.get());
    if (FAILED(hr)) return fail("cannot run the script: " + hresult_text(hr));
    return {};
}

Status Win32Window::set_zoom(double factor) {
    if (!hwnd_) return closed();
    if (!std::isfinite(factor) || factor <= 0) return fail("invalid zoom");
    zoom_ = factor;
    if (!controller_) return {};   // the web view takes it when it exists
    const HRESULT hr = controller_->put_ZoomFactor(factor);
    if (FAILED(hr)) return fail("cannot zoom: " + hresult_text(hr));
    return {};
}

Status Win32Window::reload() {
    if (!hwnd_) return closed();
    if (!webview_) return no_page();
    const HRESULT hr = webview_->Reload();
    if (FAILED(hr)) return fail("cannot reload: " + hresult_text(hr));
    return {};
}

Status Win32Window::print() {
    if (!hwnd_) return closed();
    if (!webview_) return no_page();
    // The browser's print dialog for the page, as the page's own print() shows it.
    auto printing = webview_.query<ICoreWebView2_16>(IID_ICoreWebView2_16);
    if (!printing) return fail("this WebView2 runtime cannot show the print dialog");
    const HRESULT hr = printing->ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND_BROWSER);
    if (FAILED(hr)) return fail("the print dialog cannot be shown: " + hresult_text(hr));
    return {};
}

Status Win32Window::set_title(const std::string& title) {
    if (!hwnd_) return closed();
    if (!SetWindowTextW(hwnd_, wide(title).c_str())) return fail(system_error_text(GetLastError()));
    return {};
}

Status Win32Window::show() {
    if (!hwnd_) return closed();
    const bool first = !IsWindowVisible(hwnd_);
    ShowWindow(hwnd_, first && std::exchange(show_maximized_, false) ? SW_SHOWMAXIMIZED : SW_SHOW);
    return {};
}

Status Win32Window::focus() {
    if (!hwnd_) return closed();
    SetForegroundWindow(hwnd_);
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    return {};
}

Status Win32Window::unminimize() {
    if (!hwnd_) return closed();
    if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
}

bool Win32Window::has_focus() const { return hwnd_ && GetForegroundWindow() == hwnd_; }

std::optional<bool> Win32Window::is_maximized() const {
    if (!hwnd_) return std::nullopt;
    return IsZoomed(hwnd_) != FALSE;
}

Status Win32Window::maximize() {
    if (!hwnd_) return closed();
    if (!plan_.maximizable) return fail("the window cannot be maximized");
    ShowWindow(hwnd_, SW_MAXIMIZE);
    return {};
}

Status Win32Window::unmaximize() {
    if (!hwnd_) return closed();
    if (IsZoomed(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
    return {};
}

std::optional<bool> Win32Window::is_fullscreen() const {
    if (!hwnd_) return std::nullopt;
    return fullscreen_;
}

// Full screen is the window's own mode: without frame and menu bar, over its whole monitor; the
// windowed style and placement come back when it ends.
Status Win32Window::set_fullscreen(bool on) {
    if (!hwnd_) return closed();
    if (on == fullscreen_) return {};
    if (on) {
        MONITORINFO monitor{};
        monitor.cbSize = sizeof monitor;
        windowed_placement_.length = sizeof windowed_placement_;
        if (!GetWindowPlacement(hwnd_, &windowed_placement_) ||
            !GetMonitorInfoW(MonitorFromWindow(hwnd_, MONITOR_DEFAULTTONEAREST), &monitor)) {
            return fail("cannot enter full screen: " + system_error_text(GetLastError()));
        }
        // Coming back restores the placement's state, which never says hidden by itself.
        if (!IsWindowVisible(hwnd_)) windowed_placement_.showCmd = SW_HIDE;
        windowed_style_ = GetWindowLongPtrW(hwnd_, GWL_STYLE);
        fullscreen_ = true;
        SetMenu(hwnd_, nullptr);
        SetWindowLongPtrW(hwnd_, GWL_STYLE, windowed_style_ & ~LONG_PTR(WS_OVERLAPPEDWINDOW));
        const RECT& area = monitor.rcMonitor;
        SetWindowPos(hwnd_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    } else {
        fullscreen_ = false;
        SetWindowLongPtrW(hwnd_, GWL_STYLE, windowed_style_);
        SetMenu(hwnd_, menu_);
        SetWindowPlacement(hwnd_, &windowed_placement_);
        SetWindowPos(hwnd_, nullptr, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOOWNERZORDER | SWP_FRAMECHANGED);
    }
    // The change itself is reported as a resize, whether or not the size changed.
    if (app_.setup().window_events) app_.setup().window_events(*this, shell::WindowEvent::Resized);
    return {};
}

Status Win32Window::set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) {
    if (!hwnd_) return closed();
    return app_.windows_platform().set_taskbar_badge(hwnd_, picture, count);
}

Status Win32Window::start_drag() {
    if (!hwnd_) return closed();
    // A move of the window under the pressed button, as a press on its title bar starts it; from
    // the loop, not inside the page's event.
    POINT cursor{};
    GetCursorPos(&cursor);
    ReleaseCapture();
    PostMessageW(hwnd_, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(cursor.x, cursor.y));
    return {};
}

void Win32Window::close() {
    if (hwnd_) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void Win32Window::press_in_web_view(const ACCEL& key) {
    if (!hwnd_ || !controller_) return;
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    std::vector<INPUT> inputs;
    auto press = [&inputs](WORD virtual_key, bool up) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtual_key;
        input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
        inputs.push_back(input);
    };
    std::vector<WORD> modifiers;
    if (key.fVirt & FCONTROL) modifiers.push_back(VK_CONTROL);
    if (key.fVirt & FALT) modifiers.push_back(VK_MENU);
    if (key.fVirt & FSHIFT) modifiers.push_back(VK_SHIFT);
    for (WORD m : modifiers) press(m, false);
    press(key.key, false);
    press(key.key, true);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m) press(*m, true);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// ---- window messages -------------------------------------------------------------------------

LRESULT CALLBACK Win32Window::procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* creating = reinterpret_cast<CREATESTRUCTW*>(lparam);
        auto* w = static_cast<Win32Window*>(creating->lpCreateParams);
        w->hwnd_ = hwnd;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(w));
    }
    auto* w = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!w) return DefWindowProcW(hwnd, message, wparam, lparam);
    return w->handle(message, wparam, lparam);
}

void Win32Window::report_resize() {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const SIZE size{client.right - client.left, client.bottom - client.top};
    if (size.cx == client_.cx && size.cy == client_.cy) return;
    client_ = size;
    if (app_.setup().window_events) app_.setup().window_events(*this, shell::WindowEvent::Resized);
}

LRESULT Win32Window::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    HWND hwnd = hwnd_;
    switch (message) {
        case WM_GETMINMAXINFO: {
            const SIZE minimum = outer_size(plan_.minimum);
            auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
            limits->ptMinTrackSize = {minimum.cx, minimum.cy};
            return 0;
        }
        case WM_WINDOWPOSCHANGED:
            if (placed_) app_.geometry().record(label_, hwnd, fullscreen_);
            break;   // DefWindowProc sends WM_SIZE and WM_MOVE
        case WM_SIZE:
            fit_web_view();
            if (placed_ && wparam != SIZE_MINIMIZED) report_resize();
            return 0;
        case WM_MOVE:
            if (controller_) controller_->NotifyParentWindowPositionChanged();
            return 0;
        case WM_DPICHANGED: {
            const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
            SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_SETFOCUS:
            if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
            return 0;
        case WM_COMMAND:
            if (HIWORD(wparam) == 0 || HIWORD(wparam) == 1) {   // a menu item or an accelerator
                app_.menu_command(*this, LOWORD(wparam));
                return 0;
            }
            break;
        case WM_DESTROY: {
            // In full screen the menu bar is not the window's, so it does not go with it.
            HMENU detached_menu = fullscreen_ ? menu_ : nullptr;
            detach();
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            if (detached_menu) DestroyMenu(detached_menu);
            menu_ = nullptr;
            app_.window_destroyed(this);
            return 0;
        }
        default:
            break;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace qm::shell::windows_desktop
