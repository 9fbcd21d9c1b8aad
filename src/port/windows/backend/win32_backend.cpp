/*
 * Runs the program's Windows side on the main thread: a message-only loop window for posted and
 * timed tasks, one NativeWindow with its WebView per WindowId, the menu's accelerator table,
 * taskbar badges and the About dialog. Every window's web view is made from one shared WebView2
 * environment, started on first need; until it is ready, the makers wait in environment_waiting_
 * and run when its completion arrives. When a browser process exits, environment_lost sets the
 * state back to NotStarted so that renew_web_view starts a new environment. start() must succeed
 * before windows are made, since tasks, releases and timers all go through loop_window_.
 */
#include "port/windows/backend/win32_backend.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <thread>

#include "config/build_values.h"
#include "port/windows/services/taskbar_overlay.h"
#include "port/windows/services/toast.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/backend/detached_page.h"
#include "port/windows/backend/environment_options.h"
#include "port/windows/backend/message_dialog.h"
#include "port/windows/backend/task_dialog.h"
#include "port/windows/backend/win32_backend_state.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::hresult_text;
using platform::windows_desktop::program_folder;
using platform::windows_desktop::wide;

// The message's lparam is a heap std::function made by post(); loop_procedure takes ownership,
// runs it once and deletes it.
constexpr UINT kRunTask = WM_APP + 1;
// Posted by window_destroyed: the closed window's objects in closed_ are released only after the
// message that destroyed them has returned.
constexpr UINT kReleaseClosed = WM_APP + 2;
constexpr wchar_t kLoopClass[] = L"QuillmarchEventLoop";
// The picture toasts show, shipped beside the program.
constexpr wchar_t kToastIcon[] = L"quillmarch.png";

// The About dialog: a task dialog (common controls 6) whose website is a link; a plain message
// box where the task dialog is not available.
HRESULT CALLBACK about_callback(HWND, UINT notification, WPARAM, LPARAM link, LONG_PTR platform) {
    // The callback data is the Platform pointer that show_about passes, and for this notification
    // lparam is the clicked link's wide text, narrowed before it is opened.
    if (notification == TDN_HYPERLINK_CLICKED) {
        reinterpret_cast<platform::Platform*>(platform)->open_external(
            platform::windows_desktop::narrow(reinterpret_cast<LPCWSTR>(link)));
    }
    return S_OK;
}

// Called by EnumDisplayMonitors once per monitor; `all` is the vector from monitors(). Each
// rectangle becomes origin plus size, e.g. left 1920, right 3840 gives width 1920; TRUE keeps the
// enumeration going.
BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT area, LPARAM all) {
    reinterpret_cast<std::vector<Rect>*>(all)->push_back(
        {area->left, area->top, area->right - area->left, area->bottom - area->top});
    return TRUE;
}

}  // namespace

// self_ is a shared cell holding this backend; asynchronous handlers keep a copy and find it null
// once the backend is gone. Without an engine in the options, the loader's is used.
Backend::Backend(Win32Options options) : options_(std::move(options)), self_(std::make_shared<Backend*>(this)) {
    if (!options_.engine) options_.engine = loader_engine();
}

Backend::~Backend() {
    *self_ = nullptr;
    detached_.reset();
    // Windows still open go with the backend.
    for (auto& [id, w] : std::exchange(windows_, {})) {
        if (w.view) w.view->close();
    }
    closed_.clear();
    environment_.reset();
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    if (loop_window_) DestroyWindow(loop_window_);
    if (parking_window_) DestroyWindow(parking_window_);
    // Balances only a successful CoInitializeEx in start().
    if (com_ready_) CoUninitialize();
}

Status Backend::start() {
    // WebView2 and the taskbar live in a single-threaded apartment on the main thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return fail("cannot initialise COM: " + hresult_text(com));
    // Set only after success, so the destructor never uninitialises COM it did not initialise.
    com_ready_ = true;

    // Notifications: toasts show only under an identity Windows knows; the installer's shortcut also
    // carries it, and a failure here only costs them.
    (void)platform::windows_desktop::register_app_user_model_id(build::kAppIdentifier, build::kProductName,
                                                                program_folder() + kToastIcon);

    // The loop window's class; loop_procedure is static and finds the backend through
    // GWLP_USERDATA.
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Backend::loop_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kLoopClass;
    RegisterClassExW(&window_class);
    // HWND_MESSAGE makes it a message-only window: never shown, it only receives posted tasks,
    // timers and release requests.
    loop_window_ = CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    if (!loop_window_) {
        return fail("cannot create the event loop's window: " +
                    platform::windows_desktop::system_error_text(GetLastError()));
    }
    SetWindowLongPtrW(loop_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
}

// Made on first use: a hidden popup (no WS_VISIBLE) off the taskbar (WS_EX_TOOLWINDOW) that holds
// a closed window's controller while its downloads still run.
HWND Backend::parking_window() {
    if (!parking_window_) {
        parking_window_ = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
    }
    return parking_window_;
}


Status Backend::set_menu(const menu::Menu& model) {
    // Planned before anything changes: on failure the current menu and its accelerators stay in
    // force.
    auto plan = plan_menu(model);
    if (!plan) return fail(plan.error());
    menu_ = std::move(*plan);
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    accelerators_ = accelerator_table(menu_);
    return {};
}

// Read only when an environment starts, so a change reaches the engine with the next environment.
void Backend::set_engine_folders(const std::optional<std::filesystem::path>& data,
                                 const std::optional<std::filesystem::path>&) {
    // WebView2 keeps its cache inside its user-data folder.
    engine_data_ = data;
}

void Backend::set_spell_checking(const std::vector<std::string>& languages) {
    // WebView2 checks spelling in its language (BCP 47: "en-US").
    language_.clear();
    if (languages.empty()) return;
    // Only the first language counts, with underscores turned to hyphens: "en_US" becomes "en-US".
    // An empty list leaves language_ empty.
    for (wchar_t c : wide(languages.front())) language_ += c == L'_' ? L'-' : c;
}

std::vector<std::string> Backend::user_languages() {
    ULONG count = 0;
    ULONG size = 0;
    std::vector<std::string> names;
    // First call with no buffer only reports the needed size, in characters; the second fills the
    // buffer.
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, nullptr, &size) || size == 0) return names;
    std::wstring buffer(size, L'\0');
    if (!GetUserPreferredUILanguages(MUI_LANGUAGE_NAME, &count, buffer.data(), &size)) return names;
    // A list of names, each ended by a null character, and the list by another.
    for (const wchar_t* name = buffer.c_str(); *name; name += std::wcslen(name) + 1) {
        names.push_back(platform::windows_desktop::narrow(name));
    }
    return names;
}

void Backend::run_loop() {
    MSG message;
    // GetMessageW returns 0 for WM_QUIT and -1 on error; both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        // A shortcut the table translates becomes a WM_COMMAND and the key message itself is not
        // dispatched.
        if (translate_accelerator(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The last window closed ends the loop before its release could run: released here.
    closed_.clear();
}

void Backend::quit_loop() { PostQuitMessage(0); }

// A start-up failure the user must act on is written to the standard error stream like every
// start-up failure; a program started from Explorer has no such stream, so then it is shown in a
// message box as well.
void Backend::report_failure(const std::string& failure) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    // When a standard error handle exists, nothing is shown here.
    if (error != nullptr && error != INVALID_HANDLE_VALUE) return;
    MessageBoxW(nullptr, wide(failure).c_str(), wide(build::kProductName).c_str(), MB_OK | MB_ICONERROR);
}

std::vector<Rect> Backend::monitors() {
    std::vector<Rect> all;
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&all));
    return all;
}

// A version is cached once read; a failure is not, so the next call asks the runtime again.
std::optional<std::string> Backend::engine_version() {
    if (!runtime_version_) {
        auto version = options_.engine->runtime_version();
        if (!version) return std::nullopt;
        runtime_version_ = *version;
    }
    return runtime_version_;
}

// ---- windows ---------------------------------------------------------------------------------

Backend::Window* Backend::find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : &it->second;
}

HWND Backend::hwnd(WindowId id) {
    Window* w = find(id);
    return w ? w->native->hwnd() : nullptr;
}

// need_environment comes first: with no runtime installed, no window is made and the failure says
// what to install.
Status Backend::create_window(WindowId id, const NativeWindowSpec& spec) {
    if (Status ready = need_environment(); !ready) return ready;

    Window made;
    made.native = std::make_unique<NativeWindow>(*this, id, spec);
    if (Status created = made.native->create(); !created) return fail(created.error());
    // The web view needs the native window's HWND, so the native window is created first and then
    // told of its view.
    made.view = std::make_unique<WebView>(*this, id, made.native->hwnd(), spec);
    made.native->set_view(made.view.get());
    // The window is in windows_ before make_web_view, whose creation step looks it up by id.
    windows_.emplace(id, std::move(made));
    make_web_view(id);
    return {};
}

// Called while the window's own procedure is handling its destruction, so its objects cannot be
// freed here.
void Backend::window_destroyed(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    it->second.view->close();
    // Its objects go after the current message (its own procedure is still on the stack).
    closed_.push_back(std::move(it->second));
    windows_.erase(it);
    PostMessageW(loop_window_, kReleaseClosed, 0, 0);
    // The host hears of it only after the window has left windows_, so calls for this id find no
    // window.
    events().window_destroyed(id);
}


// The host's own close: the entry leaves windows_ before the HWND goes, so the resulting
// window_destroyed finds nothing and reports nothing.
void Backend::destroy_window(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    Window w = std::move(it->second);
    windows_.erase(it);
    w.view->close();
    w.native.reset();   // destroys the HWND; the host hears nothing more of it
}

std::string Backend::url(WindowId id) {
    Window* w = find(id);
    return w ? w->view->url() : std::string();
}

Status Backend::navigate(WindowId id, const std::string& address) {
    Window* w = find(id);
    return w ? w->view->navigate(address) : no_window();
}

Status Backend::evaluate(WindowId id, const std::string& script) {
    Window* w = find(id);
    return w ? w->view->evaluate(script) : no_window();
}

Status Backend::set_zoom(WindowId id, double factor) {
    Window* w = find(id);
    return w ? w->view->set_zoom(factor) : no_window();
}

Status Backend::reload(WindowId id) {
    Window* w = find(id);
    return w ? w->view->reload() : no_window();
}

Status Backend::renew_web_view(WindowId id, const std::string& address) {
    Window* w = find(id);
    if (!w) return no_window();
    // A live web view simply navigates.
    if (w->view->has_web_view()) return w->view->navigate(address);
    if (Status ready = need_environment(); !ready) return ready;
    (void)w->view->navigate(address);   // opened once the new web view exists
    make_web_view(id);
    return {};
}

void Backend::make_web_view(WindowId id) {
    // The callback may run now or after the environment starts, so the window is looked up again
    // when it runs; a window closed meanwhile gets no web view.
    with_environment([this, id](ICoreWebView2Environment* environment) {
        // Only while that window is still there.
        if (Window* w = find(id)) w->view->create(environment);
    });
}

Status Backend::step_history(WindowId id, HistoryStep step) {
    Window* w = find(id);
    return w ? w->view->step_history(step) : no_window();
}

Status Backend::print(WindowId id) {
    Window* w = find(id);
    return w ? w->view->print() : no_window();
}



Status Backend::focus(WindowId id) {
    Window* w = find(id);
    if (!w) return no_window();
    SetForegroundWindow(w->native->hwnd());
    w->view->take_focus();
    return {};
}




void Backend::page_fullscreen(WindowId id, bool on) {
    Window* w = find(id);
    if (!w) return;
    // Enters full screen only if the window is not already there, and records whether the page did
    // it. Example: the user pressed F11 first, so the flag stays false and the page leaving full
    // screen leaves the window as the user set it.
    if (on && !w->native->is_fullscreen()) {
        w->fullscreen_for_page = w->native->set_fullscreen(true).ok();
    } else if (!on && std::exchange(w->fullscreen_for_page, false)) {
        (void)w->native->set_fullscreen(false);
    }
}

Status Backend::set_fullscreen(WindowId id, bool on) {
    Window* w = find(id);
    return w ? w->native->set_fullscreen(on) : no_window();
}





std::optional<bool> Backend::is_fullscreen(WindowId id) {
    Window* w = find(id);
    if (!w) return std::nullopt;
    return w->native->is_fullscreen();
}



Status Backend::set_badge(WindowId id, const std::optional<platform::BadgeImage>& picture,
                          std::optional<std::int64_t> count) {
    Window* w = find(id);
    if (!w) return no_window();
    // Kept: a badge asked for before the taskbar button exists, or lost when Explorer restarts,
    // is set again when the button is created.
    w->badge = Badge{picture, count};
    return apply_badge(*w);
}

Status Backend::apply_badge(const Window& w) {
    if (!w.badge) return {};
    // A badge function in the options replaces the built-in overlay.
    if (options_.taskbar_badge) return options_.taskbar_badge(w.native->hwnd(), w.badge->picture, w.badge->count);
    // A count of 3 gives "3 unread"; without a count the description is empty.
    const std::string description = w.badge->count ? std::to_string(*w.badge->count) + " unread" : std::string();
    return platform::windows_desktop::set_taskbar_overlay(w.native->hwnd(), w.badge->picture, description);
}

void Backend::taskbar_button_created(WindowId id) {
    if (Window* w = find(id)) (void)apply_badge(*w);
}


// ---- the environment -------------------------------------------------------------------------

Status Backend::start_environment() {
    // Set before the engine is asked, so with_environment queues callers while the completion is
    // pending.
    environment_state_ = EnvironmentState::Starting;
    const std::wstring data_folder = engine_data_ ? engine_data_->wstring() : std::wstring();
    auto self = self_;
    auto done = QM_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                           [self](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                               Backend* backend = *self;
                               // The backend was destroyed before the environment was ready.
                               if (!backend) return S_OK;
                               if (FAILED(result) || !environment) {
                                   backend->environment_state_ = EnvironmentState::Failed;
                                   // The waiting makers are dropped: no web view is made, and the
                                   // Failed state makes later need_environment calls fail.
                                   backend->environment_waiting_.clear();
                                   backend->events().engine_failed("the WebView2 environment cannot be created: " +
                                                                   hresult_text(FAILED(result) ? result : E_POINTER));
                                   return S_OK;
                               }
                               backend->environment_ = ComPtr<ICoreWebView2Environment>(environment);
                               backend->environment_state_ = EnvironmentState::Ready;
                               // Taken out before the callbacks run, so the list is empty whatever
                               // they do.
                               auto waiting = std::exchange(backend->environment_waiting_, {});
                               for (auto& use : waiting) use(environment);
                               return S_OK;
                           });
    auto options = environment_options(language_);
    const HRESULT started = options_.engine->create_environment(data_folder, options.get(), done.get());
    // A synchronous failure also marks Failed; with_environment then drops the caller's work.
    if (FAILED(started)) {
        environment_state_ = EnvironmentState::Failed;
        return fail("the WebView2 environment cannot be created: " + hresult_text(started));
    }
    return {};
}

Status Backend::need_environment() {
    // Without a runtime no web view can exist: the first window fails with what to install.
    if (environment_state_ == EnvironmentState::NotStarted) {
        auto version = options_.engine->runtime_version();
        if (!version) return fail(version.error());
        runtime_version_ = *version;
        if (Status started = start_environment(); !started) return started;
    }
    if (environment_state_ == EnvironmentState::Failed) return fail("the WebView2 environment could not be created");
    return {};
}

void Backend::environment_lost(ICoreWebView2Environment* lost) {
    // Every web view of it reports the loss; the first one counts.
    if (!lost || lost != environment_.get()) return;
    environment_.reset();
    environment_state_ = EnvironmentState::NotStarted;
    if (detached_) {
        detached_->abandon();
        detached_.reset();
    }
}

void Backend::with_environment(std::function<void(ICoreWebView2Environment*)> use) {
    // Ready runs at once, Failed drops the work, NotStarted starts the environment and then queues
    // like Starting.
    switch (environment_state_) {
        case EnvironmentState::Ready:
            use(environment_.get());
            return;
        case EnvironmentState::Failed:
            return;
        case EnvironmentState::NotStarted:
            if (!start_environment()) return;
            [[fallthrough]];
        case EnvironmentState::Starting:
            environment_waiting_.push_back(std::move(use));
            return;
    }
}

void Backend::evaluate_detached(const std::string& expression, std::function<void(bool)> done) {
    // Made on first use and reused for later expressions until the environment is lost.
    if (!detached_) detached_ = std::make_unique<DetachedPage>(*this);
    detached_->evaluate(expression, std::move(done));
}

// ---- the menu --------------------------------------------------------------------------------

bool Backend::translate_accelerator(MSG& message) {
    // Only keyboard messages, and only for one of the backend's windows or its children; messages
    // of other windows (dialogs) pass through.
    if (!accelerators_ || message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    HWND root = GetAncestor(message.hwnd, GA_ROOT);
    for (auto& [id, w] : windows_) {
        if (w.native->hwnd() == root) return TranslateAcceleratorW(root, accelerators_, &message);
    }
    return false;
}

void Backend::menu_command(WindowId id, WORD command) {
    const MenuItemPlan* item = menu_.item(command);
    Window* w = find(id);
    if (!item || !w) return;
    // Custom items go to the host by their own id; built-in roles are handled here.
    if (item->kind == menu::Entry::Kind::Custom) return events().menu_item_chosen(id, item->id);
    switch (item->role) {
        case menu::Role::Quit:
            return events().quit_chosen();
        case menu::Role::About:
            if (item->about) show_about(*item->about, w->native->hwnd());
            return;
        default:
            // WebView2 has no editing-command API: the item presses its own shortcut in the page,
            // which handles it as a browser does (the accelerators leave these keys to the page).
            if (item->key) {
                w->view->take_focus();
                w->native->press(*item->key);
            }
            return;
    }
}

void Backend::show_about(const menu::AboutInfo& about, HWND owner) {
    const AboutText text = about_text(about);
    // Null where the task dialog is unavailable; a failed task dialog also falls back to the
    // message box.
    if (const TaskDialogIndirectFunction task_dialog = task_dialog_indirect()) {
        TASKDIALOGCONFIG config{};
        config.cbSize = sizeof config;
        config.hwndParent = owner;
        config.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
        config.dwCommonButtons = TDCBF_OK_BUTTON;
        config.pszWindowTitle = text.title.c_str();
        config.pszMainInstruction = text.heading.c_str();
        config.pszContent = text.body.c_str();
        config.pfCallback = about_callback;
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(options_.platform.get());
        if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
    }
    const std::wstring plain = text.heading + L"\nVersion " + wide(about.version) + L"\n" + wide(about.website);
    MessageBoxW(owner, plain.c_str(), text.title.c_str(), MB_OK);
}

// ---- the loop's own services -----------------------------------------------------------------

void Backend::post(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    // The message owns the task; if it cannot be posted, it is deleted here instead.
    if (!PostMessageW(loop_window_, kRunTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void Backend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    // The timer's identifier is the task's address, unique while the task lives.
    if (!SetTimer(loop_window_, reinterpret_cast<UINT_PTR>(heap), static_cast<UINT>(delay.count()), nullptr)) delete heap;
}

void Backend::show_dialog(NativeDialog dialog, std::function<void(bool)> answered) {
    // Returns at once; the modal dialog runs from the loop, over its owner when that still exists.
    post([this, dialog = std::move(dialog), answered = std::move(answered)] {
        HWND owner = dialog.owner ? hwnd(*dialog.owner) : nullptr;
        answered(run_message_dialog(owner, dialog.dialog));
    });
}

void Backend::run_in_background(std::function<void()> work, std::function<void()> done) {
    // The work runs on a detached thread; done is posted back, so it runs on the loop's thread.
    std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        post(std::move(done));
    }).detach();
}

Status Backend::replace_process(const std::string& program) {
    // The Windows installer starts the new version itself (the host ends the run instead).
    return fail("this process is not replaced on Windows: " + program);
}

LRESULT CALLBACK Backend::loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
        // Taking ownership first frees the task even when it throws.
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    if (message == WM_TIMER) {
        // Windows timers repeat; killing it first makes each delayed task run once.
        KillTimer(window, wparam);
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(wparam));
        (*task)();
        return 0;
    }
    if (message == kReleaseClosed) {
        // Clearing closed_ releases the windows destroyed before this message was posted.
        if (auto* backend = reinterpret_cast<Backend*>(GetWindowLongPtrW(window, GWLP_USERDATA))) backend->closed_.clear();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// ---- building --------------------------------------------------------------------------------

Result<std::unique_ptr<Backend>> build_backend(Win32Options options) {
    auto backend = std::make_unique<Backend>(std::move(options));
    // A backend whose start failed is destroyed here and never reaches the caller.
    if (Status started = backend->start(); !started) return fail(started.error());
    return backend;
}

Result<std::unique_ptr<Native>> build_backend(std::shared_ptr<platform::Platform> services) {
    // Without a badge function or engine, the built-in overlay and the loader's engine are used.
    auto backend = build_backend(Win32Options{nullptr, std::move(services), nullptr});
    if (!backend) return fail(backend.error());
    return std::unique_ptr<Native>(std::move(*backend));
}

}  // namespace qm::shell::windows_desktop
