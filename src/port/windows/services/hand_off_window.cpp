#include "port/windows/services/hand_off_window.h"

#include <deque>
#include <thread>

#include "config/build_values.h"
#include "port/windows/services/command_line.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/services/window_owner.h"

namespace qm::platform::windows_desktop {

SingleInstanceNames single_instance_names(std::string_view identifier) {
    const std::wstring base = wide(identifier);
    return {base + L"-sim", base + L"-sic", base + L"-siw", base + L"-setup"};
}

namespace {

// What the search for the running shell found: its window, or the mutex owned by this process
// because the shell ended meanwhile, or neither.
struct Found {
    HWND window = nullptr;
    bool owned = false;
};

// The shell's window is one with the class and title whose process runs as this user, so that the
// launch reaches no other user's program.
Found find_running_shell(const SingleInstanceNames& names, HANDLE mutex) {
    const auto user = this_process_user();
    for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
        HWND window = user ? find_window_of_user(names.window_class, names.window_title, *user) : nullptr;
        if (window) return {window, false};
        if (mutex) {
            const DWORD wait = WaitForSingleObject(mutex, 0);
            if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED) return {nullptr, true};
        }
        std::this_thread::sleep_for(kFindInterval);
    }
    return {};
}

SingleInstance::Handover hand_over(HWND window, const links::SecondLaunch& launch) {
    // The running shell may bring its main window forward: this process has the user's
    // attention and passes it on.
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner) AllowSetForegroundWindow(owner);
    std::string payload = links::encode_second_launch(launch);
    COPYDATASTRUCT data{};
    data.dwData = links::kSecondLaunchDataId;
    data.cbData = static_cast<DWORD>(payload.size());
    data.lpData = payload.data();
    DWORD_PTR result = 0;
    // A shell that has not read its messages for 5 s is hung: the launch does not wait for it.
    const LRESULT sent = SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_NORMAL | SMTO_ABORTIFHUNG, kSendTimeoutMs, &result);
    return sent ? SingleInstance::Handover::Delivered : SingleInstance::Handover::NotDelivered;
}

// The mutex exists but no shell's window: a shell is starting or ending, or setup holds the
// mutex while it replaces the files. Only setup is told apart, and the user is told.
SingleInstance::Handover no_window(const SingleInstanceNames& names) {
    HANDLE setup = OpenMutexW(SYNCHRONIZE, FALSE, names.setup_mutex.c_str());
    if (!setup) return SingleInstance::Handover::NoWindow;
    CloseHandle(setup);
    const std::wstring product = wide(build::kProductName);
    const std::wstring text = product + L" Setup is running. Start " + product + L" again when Setup has finished.";
    MessageBoxW(nullptr, text.c_str(), product.c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    return SingleInstance::Handover::SetupRunning;
}

}  // namespace

Result<SingleInstance::Claim> SingleInstance::claim(std::string_view identifier, const links::SecondLaunch& this_launch,
                                                     Receiver receiver) {
    const SingleInstanceNames names = single_instance_names(identifier);
    // No namespace prefix: the name is local to the user's logon session.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, names.mutex.c_str());
    const DWORD error = GetLastError();
    // A shell running elevated made a mutex that this process may not open: it exists.
    if (!mutex && error != ERROR_ACCESS_DENIED)
        return fail("cannot create the single-instance mutex: " + system_error_text(error));
    if (!mutex || error == ERROR_ALREADY_EXISTS) {
        const Found found = find_running_shell(names, mutex);
        if (!found.owned) {
            if (mutex) CloseHandle(mutex);
            return Claim{nullptr, found.window ? hand_over(found.window, this_launch) : no_window(names)};
        }
    }

    std::unique_ptr<SingleInstance> instance(new SingleInstance());
    instance->mutex_ = mutex;
    instance->class_name_ = names.window_class;
    instance->receiver_ = std::move(receiver);

    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = &SingleInstance::window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = names.window_class.c_str();
    if (!RegisterClassExW(&window_class) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        return fail("cannot register the single-instance window class: " + system_error_text(GetLastError()));
    instance->window_ = CreateWindowExW(kMessageWindowExStyle, names.window_class.c_str(), names.window_title.c_str(),
                                        kMessageWindowStyle, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                                        instance.get());
    if (!instance->window_) return fail("cannot create the single-instance window: " + system_error_text(GetLastError()));
    // A launch from a process of lower integrity (the shell runs elevated) may still hand over:
    // the window takes WM_COPYDATA from it, whose payload is checked like any other launch's.
    ChangeWindowMessageFilterEx(instance->window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    return Claim{std::move(instance), Handover::None};
}

SingleInstance::~SingleInstance() {
    if (window_) {
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        DestroyWindow(window_);
    }
    if (!class_name_.empty()) UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
    // Not released: owned until this thread ends (see the header).
    if (mutex_) CloseHandle(mutex_);
}

LRESULT CALLBACK SingleInstance::window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    } else if (message == WM_COPYDATA) {
        auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!self || !data || data->dwData > 0xFFFFFFFFu) return FALSE;
        const std::string_view payload(static_cast<const char*>(data->lpData), data->lpData ? data->cbData : 0);
        auto launch = links::decode_second_launch(static_cast<std::uint32_t>(data->dwData), payload);
        if (!launch) return FALSE;   // another data identifier: ignored
        if (self->receiver_) self->receiver_(*launch);
        return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

namespace {

// The running shell's claim as the core holds it. Everything runs on the main thread: the
// message window's procedure and listen() alike.
class RunningShell final : public platform::SingleInstance {
public:
    void take(std::unique_ptr<windows_desktop::SingleInstance> instance) { instance_ = std::move(instance); }
    void receive(const links::SecondLaunch& launch) {
        if (receive_) {
            receive_(IncomingLaunch{launch, {}});
        } else {
            early_.push_back(launch);
        }
    }
    void listen(std::function<void(const IncomingLaunch&)> receive) override {
        receive_ = std::move(receive);
        while (!early_.empty()) {
            const links::SecondLaunch launch = std::move(early_.front());
            early_.pop_front();
            receive_(IncomingLaunch{launch, {}});
        }
    }

private:
    std::unique_ptr<windows_desktop::SingleInstance> instance_;
    std::function<void(const IncomingLaunch&)> receive_;
    std::deque<links::SecondLaunch> early_;
};

}  // namespace

Result<platform::Claim> claim_single_instance(const std::vector<std::string>& argv) {
    return claim_single_instance_as(build::kAppIdentifier, argv);
}

Result<platform::Claim> claim_single_instance_as(std::string_view identifier, const std::vector<std::string>& argv) {
    auto running = std::make_unique<RunningShell>();
    RunningShell* shell = running.get();
    auto claim = SingleInstance::claim(identifier, links::SecondLaunch{working_folder(), argv},
                                       [shell](const links::SecondLaunch& launch) { shell->receive(launch); });
    if (!claim) return fail(claim.error());
    if (!claim->primary) return platform::Claim{};
    running->take(std::move(claim->primary));
    return platform::Claim{std::move(running)};
}

}  // namespace qm::platform::windows_desktop
