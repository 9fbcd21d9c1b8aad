#include "shell/win32/win32_app.h"

// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <thread>

#include "config/build_values.h"
#include "platform/windows/toast.h"
#include "platform/windows/win32_text.h"
#include "shell/win32/detached_page.h"
#include "shell/win32/environment_options.h"
#include "shell/win32/task_dialog.h"
#include "shell/win32/win32_shell.h"
#include "state/window_geometry.h"

namespace qm::win32 {

namespace {

using platform::windows::hresult_text;
using platform::windows::program_folder;
using platform::windows::wide;

constexpr UINT kRunTask = WM_APP + 1;
constexpr UINT kReleaseClosed = WM_APP + 2;
constexpr wchar_t kLoopClass[] = L"QuillmarchEventLoop";
// The picture toasts show, shipped beside the program.
constexpr wchar_t kToastIcon[] = L"quillmarch.png";
// The engine's profile, inside the per-user folder.
constexpr char kEngineFolder[] = "EBWebView";

// A start-up failure the user must act on is written to the standard error stream like every
// start-up failure; a program started from Explorer has no such stream, so then it is shown
// in a message box as well.
void tell_user(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) return;
    MessageBoxW(nullptr, wide(text).c_str(), wide(build::kProductName).c_str(), MB_OK | MB_ICONERROR);
}

// The About dialog: a task dialog (common controls 6) whose website is a link; a plain message
// box where the task dialog is not available.
HRESULT CALLBACK about_callback(HWND, UINT notification, WPARAM, LPARAM link, LONG_PTR platform) {
    if (notification == TDN_HYPERLINK_CLICKED) {
        reinterpret_cast<platform::Platform*>(platform)->open_external(
            platform::windows::narrow(reinterpret_cast<LPCWSTR>(link)));
    }
    return S_OK;
}

}  // namespace

Win32Application::Win32Application(shell::AppSetup setup, Win32Options options)
    : setup_(std::move(setup)), options_(std::move(options)), self_(std::make_shared<Win32Application*>(this)) {
    if (!options_.engine) options_.engine = loader_engine();
}

Win32Application::~Win32Application() {
    *self_ = nullptr;
    ending_ = true;
    detached_.reset();
    // Windows still open (a run that ended with a failure) go with the application.
    auto open = std::exchange(windows_, {});
    open.clear();
    closed_.clear();
    environment_.reset();
    if (accelerators_) DestroyAcceleratorTable(accelerators_);
    if (loop_window_) DestroyWindow(loop_window_);
    if (com_ready_) CoUninitialize();
}

Status Win32Application::start() {
    // WebView2 and the taskbar live in a single-threaded apartment on the main thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (FAILED(com)) return fail("cannot initialise COM: " + hresult_text(com));
    com_ready_ = true;

    // Facilities, in order: notifications, window geometry. Toasts show only under an identity
    // Windows knows; the installer's shortcut also carries it, and a failure here only costs them.
    (void)platform::windows::register_app_user_model_id(build::kAppIdentifier, build::kProductName,
                                                        program_folder() + kToastIcon);
    const auto folder = options_.user_folder ? options_.user_folder : platform_.per_user_folder();
    geometry_.start(setup_.geometry_labels,
                    folder ? std::optional(*folder / std::string(state::kGeometryFileName)) : std::nullopt);

    // The application menu, built and mapped to Win32 keys once; a failure ends start-up.
    if (setup_.build_menu) {
        auto model = setup_.build_menu();
        if (!model) return fail(model.error());
        auto plan = plan_menu(*model);
        if (!plan) return fail(plan.error());
        menu_ = std::move(*plan);
        accelerators_ = accelerator_table(menu_);
    }

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &Win32Application::loop_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = kLoopClass;
    RegisterClassExW(&window_class);
    loop_window_ = CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
    if (!loop_window_) return fail("cannot create the event loop's window: " + platform::windows::system_error_text(GetLastError()));
    SetWindowLongPtrW(loop_window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return {};
}

Status Win32Application::run(std::function<Status()> ready) {
    post([this, ready = std::move(ready)] {
        Status ok = ready();
        if (!ok && !failure_) failure_ = ok.error();
        // The loop ends when the last window is gone: here, when setup made none.
        if (!ok || windows_.empty()) PostQuitMessage(0);
    });
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (translate_accelerator(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // The last window closed ends the loop before its release could run: released here.
    closed_.clear();
    if (failure_) return fail(*failure_);
    geometry_.save();
    return {};
}

void Win32Application::end_run(const std::string& failure) {
    if (!failure_) failure_ = failure;
    tell_user(failure);
    PostQuitMessage(0);
}

// ---- windows ---------------------------------------------------------------------------------

shell::Window* Win32Application::window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<shell::Window*> Win32Application::windows() {
    std::vector<shell::Window*> all;
    for (auto& [label, w] : windows_) all.push_back(w.get());
    return all;
}

Win32Window* Win32Application::window_of(HWND hwnd) {
    for (auto& [label, w] : windows_) {
        if (w->hwnd() == hwnd) return w.get();
    }
    return nullptr;
}

std::optional<std::string> Win32Application::engine_version() {
    if (!runtime_version_) {
        auto version = options_.engine->runtime_version();
        if (!version) return std::nullopt;
        runtime_version_ = *version;
    }
    return runtime_version_;
}

Result<shell::Window*> Win32Application::create_window(shell::WindowSpec plan) {
    if (windows_.count(plan.label)) return fail("a window labelled " + plan.label + " already exists");
    // Without a runtime no web view can exist: the first window's failure tells the user.
    if (environment_state_ == EnvironmentState::NotStarted) {
        auto version = options_.engine->runtime_version();
        if (!version) {
            tell_user(version.error());
            return fail(version.error());
        }
        runtime_version_ = *version;
        if (Status started = start_environment(); !started) return fail(started.error());
    }
    if (environment_state_ == EnvironmentState::Failed) return fail("the WebView2 environment could not be created");

    const std::string label = plan.label;
    const std::string first = plan.url;
    const bool visible = plan.visible;
    auto made = std::make_unique<Win32Window>(*this, std::move(plan));
    if (Status created = made->create(); !created) return fail(created.error());
    Win32Window* w = made.get();
    windows_.emplace(label, std::move(made));
    (void)w->navigate(first);
    if (visible) (void)w->show();
    with_environment([this, label, w](ICoreWebView2Environment* environment) {
        // Only while that window is still this one.
        auto it = windows_.find(label);
        if (it != windows_.end() && it->second.get() == w) w->create_web_view(environment);
    });
    return static_cast<shell::Window*>(w);
}

void Win32Application::window_destroyed(Win32Window* window) {
    auto it = windows_.find(window->label());
    if (it == windows_.end() || it->second.get() != window) return;
    // The object goes after the current message (its own handler is still on the stack); the
    // native window is already gone and the object answers every call with a failure.
    closed_.push_back(std::move(it->second));
    windows_.erase(it);
    if (ending_) return;
    PostMessageW(loop_window_, kReleaseClosed, 0, 0);
    if (windows_.empty()) PostQuitMessage(0);
}

void Win32Application::web_view_failed(Win32Window& window, const std::string& error) {
    // A window without its page is of no use; the last one ends the run with the reason.
    if (windows_.size() == 1 && window_of(window.hwnd()) == &window && !failure_) {
        failure_ = error;
        tell_user(error);
    }
    if (HWND hwnd = window.hwnd()) DestroyWindow(hwnd);
}

// ---- the environment -------------------------------------------------------------------------

Status Win32Application::start_environment() {
    environment_state_ = EnvironmentState::Starting;
    std::wstring data_folder;
    const auto folder = options_.user_folder ? options_.user_folder : platform_.per_user_folder();
    if (folder) data_folder = (*folder / kEngineFolder).wstring();
    auto self = self_;
    auto done = QM_HANDLER(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                           [self](HRESULT result, ICoreWebView2Environment* environment) -> HRESULT {
                               Win32Application* app = *self;
                               if (!app) return S_OK;
                               if (FAILED(result) || !environment) {
                                   app->environment_state_ = EnvironmentState::Failed;
                                   app->environment_waiting_.clear();
                                   app->end_run("the WebView2 environment cannot be created: " +
                                                hresult_text(FAILED(result) ? result : E_POINTER));
                                   return S_OK;
                               }
                               app->environment_ = ComPtr<ICoreWebView2Environment>(environment);
                               app->environment_state_ = EnvironmentState::Ready;
                               auto waiting = std::exchange(app->environment_waiting_, {});
                               for (auto& use : waiting) use(environment);
                               return S_OK;
                           });
    auto options = environment_options();
    const HRESULT started = options_.engine->create_environment(data_folder, options.get(), done.get());
    if (FAILED(started)) {
        environment_state_ = EnvironmentState::Failed;
        const std::string text = "the WebView2 environment cannot be created: " + hresult_text(started);
        tell_user(text);
        return fail(text);
    }
    return {};
}

void Win32Application::with_environment(std::function<void(ICoreWebView2Environment*)> use) {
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

void Win32Application::evaluate_detached(const std::string& expression, std::function<void(bool)> done) {
    if (!detached_) detached_ = std::make_unique<DetachedPage>(*this);
    detached_->evaluate(expression, std::move(done));
}

// ---- the menu --------------------------------------------------------------------------------

bool Win32Application::translate_accelerator(MSG& message) {
    if (!accelerators_ || message.message < WM_KEYFIRST || message.message > WM_KEYLAST) return false;
    Win32Window* w = window_of(GetAncestor(message.hwnd, GA_ROOT));
    return w && TranslateAcceleratorW(w->hwnd(), accelerators_, &message);
}

void Win32Application::menu_command(Win32Window& window, WORD command) {
    const MenuItemPlan* item = menu_.item(command);
    if (!item) return;
    if (item->kind == menu::Entry::Kind::Custom) {
        if (setup_.menu_event) setup_.menu_event(item->id);
        return;
    }
    switch (item->role) {
        case menu::Role::Quit:
            // Every window closes; the loop ends with the last one and the geometry is saved.
            for (shell::Window* w : windows()) w->close();
            return;
        case menu::Role::About:
            if (item->about) show_about(*item->about, window.hwnd());
            return;
        default:
            // WebView2 has no editing-command API: the item presses its own shortcut in the page,
            // which handles it as a browser does (the accelerators leave these keys to the page).
            if (item->key) window.press_in_web_view(*item->key);
            return;
    }
}

void Win32Application::show_about(const menu::AboutInfo& about, HWND owner) {
    const AboutText text = about_text(about);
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
        config.lpCallbackData = reinterpret_cast<LONG_PTR>(static_cast<platform::Platform*>(&platform_));
        if (SUCCEEDED(task_dialog(&config, nullptr, nullptr, nullptr))) return;
    }
    const std::wstring plain = text.heading + L"\nVersion " + wide(about.version) + L"\n" + wide(about.website);
    MessageBoxW(owner, plain.c_str(), text.title.c_str(), MB_OK);
}

// ---- the loop's own services -----------------------------------------------------------------

void Win32Application::post(std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    if (!PostMessageW(loop_window_, kRunTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
}

void Win32Application::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
    auto* heap = new std::function<void()>(std::move(task));
    // The timer's identifier is the task's address, unique while the task lives.
    if (!SetTimer(loop_window_, reinterpret_cast<UINT_PTR>(heap), static_cast<UINT>(delay.count()), nullptr)) delete heap;
}

void Win32Application::show_message_dialog(shell::MessageDialog dialog, std::function<void(bool)> answered) {
    // Returns at once; the modal box runs from the loop.
    post([dialog = std::move(dialog), answered = std::move(answered)] {
        const bool question = !dialog.confirm.empty() || !dialog.decline.empty();
        const int choice = MessageBoxW(nullptr, wide(dialog.message).c_str(), wide(dialog.title).c_str(),
                                       question ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION);
        answered(choice == IDOK);
    });
}

void Win32Application::run_in_background(std::function<void()> work, std::function<void()> done) {
    std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
        work();
        post(std::move(done));
    }).detach();
}

// The update's installer starts the new version once this process has ended (it waits for the
// single-instance mutex, updater/windows/nsis_installer.h): restarting ends the event loop, as the
// last window's closing does, and with it the process, the window geometry saved on the way.
Status Win32Application::restart(const std::string&) {
    PostQuitMessage(0);
    return {};
}

LRESULT CALLBACK Win32Application::loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunTask) {
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
        (*task)();
        return 0;
    }
    if (message == WM_TIMER) {
        KillTimer(window, wparam);
        std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(wparam));
        (*task)();
        return 0;
    }
    if (message == kReleaseClosed) {
        if (auto* app = reinterpret_cast<Win32Application*>(GetWindowLongPtrW(window, GWLP_USERDATA))) app->closed_.clear();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// ---- building --------------------------------------------------------------------------------

Result<std::unique_ptr<Win32Application>> build_application(shell::AppSetup setup, Win32Options options) {
    auto app = std::make_unique<Win32Application>(std::move(setup), std::move(options));
    if (Status started = app->start(); !started) return fail(started.error());
    return app;
}

Result<std::unique_ptr<shell::Application>> build_application(shell::AppSetup setup) {
    auto app = build_application(std::move(setup), Win32Options{});
    if (!app) return fail(app.error());
    return std::unique_ptr<shell::Application>(std::move(*app));
}

}  // namespace qm::win32
