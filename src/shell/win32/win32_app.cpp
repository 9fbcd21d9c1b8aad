#include "shell/win32/win32_app.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <thread>

#include "config/build_values.h"
#include "platform/windows/toast.h"
#include "platform/windows/win32_text.h"
#include "platform/windows/windows_platform.h"
#include "shell/win32/webview2_runtime.h"

namespace qm::win32 {

namespace {

using platform::windows::program_folder;
using platform::windows::wide;

constexpr UINT kRunTask = WM_APP + 1;
constexpr wchar_t kLoopClass[] = L"QuillmarchEventLoop";
// The picture toasts show, shipped beside the program.
constexpr wchar_t kToastIcon[] = L"quillmarch.png";

// A start-up failure the user must act on is written to the standard error stream like every
// start-up failure; a program started from Explorer has no such stream, so then it is shown
// in a message box as well.
void tell_user(const std::string& text) {
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    if (error != nullptr && error != INVALID_HANDLE_VALUE) return;
    MessageBoxW(nullptr, wide(text).c_str(), wide(build::kProductName).c_str(), MB_OK | MB_ICONERROR);
}

class Win32Application final : public shell::Application {
public:
    explicit Win32Application(shell::AppSetup setup) : setup_(std::move(setup)) {}
    ~Win32Application() override {
        if (loop_window_) DestroyWindow(loop_window_);
    }

    Status start() {
        // Toasts show only under an identity Windows knows; the installer's shortcut also
        // carries it, and a failure here only costs the toasts.
        (void)platform::windows::register_app_user_model_id(build::kAppIdentifier, build::kProductName,
                                                            program_folder() + kToastIcon);
        // The menu model is built here as on every backend (its failure ends start-up); the
        // native menu bar comes with the WebView2 windows.
        if (setup_.build_menu) {
            auto menu = setup_.build_menu();
            if (!menu) return fail(menu.error());
        }

        WNDCLASSEXW window_class{};
        window_class.cbSize = sizeof window_class;
        window_class.lpfnWndProc = &Win32Application::loop_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.lpszClassName = kLoopClass;
        RegisterClassExW(&window_class);
        loop_window_ = CreateWindowExW(0, kLoopClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), this);
        if (!loop_window_) return fail("cannot create the event loop's window: " + platform::windows::system_error_text(GetLastError()));
        return {};
    }

    Status run(std::function<Status()> ready) override {
        std::optional<Status> failure;
        post([&] {
            Status ok = ready();
            if (!ok) failure = ok;
            // The loop ends when the last window is gone: here, when setup made none.
            if (!ok || windows().empty()) PostQuitMessage(0);
        });
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (failure) return *failure;
        return {};
    }

    shell::Window* window(std::string_view) override { return nullptr; }
    std::vector<shell::Window*> windows() override { return {}; }

    Result<shell::Window*> create_window(shell::WindowSpec) override {
        auto version = installed_webview2_version();
        if (!version) {
            tell_user(version.error());
            return fail(version.error());
        }
        return fail("this build cannot show web view windows yet (WebView2 runtime " + *version + " found)");
    }

    void post(std::function<void()> task) override {
        auto* heap = new std::function<void()>(std::move(task));
        if (!PostMessageW(loop_window_, kRunTask, 0, reinterpret_cast<LPARAM>(heap))) delete heap;
    }

    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
        auto* heap = new std::function<void()>(std::move(task));
        // The timer's identifier is the task's address, unique while the task lives.
        if (!SetTimer(loop_window_, reinterpret_cast<UINT_PTR>(heap), static_cast<UINT>(delay.count()), nullptr)) delete heap;
    }

    // No engine yet: these answer as a shell without one would.
    std::string engine_user_agent() override { return {}; }
    void evaluate_detached(const std::string&, std::function<void(bool)> done) override { done(false); }
    platform::Platform& platform() override { return platform_; }

    void show_message_dialog(shell::MessageDialog dialog, std::function<void(bool)> answered) override {
        // Returns at once; the modal box runs from the loop.
        post([dialog = std::move(dialog), answered = std::move(answered)] {
            const bool question = !dialog.confirm.empty() || !dialog.decline.empty();
            const int choice = MessageBoxW(nullptr, wide(dialog.message).c_str(), wide(dialog.title).c_str(),
                                           question ? MB_OKCANCEL | MB_ICONQUESTION : MB_OK | MB_ICONINFORMATION);
            answered(choice == IDOK);
        });
    }

    void run_in_background(std::function<void()> work, std::function<void()> done) override {
        std::thread([this, work = std::move(work), done = std::move(done)]() mutable {
            work();
            post(std::move(done));
        }).detach();
    }

    // The update's installer starts the new version once this process has ended (it waits for the
    // single-instance mutex, updater/windows/nsis_installer.h): restarting ends the event loop, as
    // the last window's closing does, and with it the process.
    Status restart(const std::string&) override {
        PostQuitMessage(0);
        return {};
    }

private:
    static LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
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
        return DefWindowProcW(window, message, wparam, lparam);
    }

    shell::AppSetup setup_;
    platform::windows::WindowsPlatform platform_;
    HWND loop_window_ = nullptr;
};

}  // namespace

Result<std::unique_ptr<shell::Application>> build_application(shell::AppSetup setup) {
    auto app = std::make_unique<Win32Application>(std::move(setup));
    if (Status started = app->start(); !started) return fail(started.error());
    return std::unique_ptr<shell::Application>(std::move(app));
}

}  // namespace qm::win32
