// One running shell per logon session: the second-launch hand-off of the Windows build.
// The running shell holds the named mutex "<identifier>-sim" and a hidden message window
// (class "<identifier>-sic", title "<identifier>-siw"); a later launch finds that window, among
// those of processes of its own user (platform/windows/window_owner.h), and hands its working
// folder and arguments over in a WM_COPYDATA message (links/deep_links.h encodes and decodes the
// payload), then ends.
//
// The running shell owns the mutex until its main thread ends, with the process: the installer
// waits for it (packaging/windows/wait_for_shell.nsh) and must not wake while the program's files
// are still in use. While the installer or the uninstaller asks the user (not in its silent mode),
// it holds the mutex "<identifier>-setup" too: a launch that meets the shell's mutex without a
// shell's window then tells the user that setup is running.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "links/deep_links.h"
#include "platform/second_launch.h"

namespace qm::platform::windows_desktop {

struct SingleInstanceNames {
    std::wstring mutex;          // identifier + "-sim"
    std::wstring window_class;   // identifier + "-sic"
    std::wstring window_title;   // identifier + "-siw"
    std::wstring setup_mutex;    // identifier + "-setup": held by an installer that asks the user
};
SingleInstanceNames single_instance_names(std::string_view identifier);

// The message window's styles: a tool window that never takes activation, layered and
// transparent to input, a popup; it is never shown.
inline constexpr DWORD kMessageWindowExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT;
inline constexpr DWORD kMessageWindowStyle = WS_POPUP;

// The hand-over's limit (platform/second_launch.h) in SendMessageTimeout's unit.
inline constexpr UINT kSendTimeoutMs = static_cast<UINT>(kHandOverLimit.count());

class SingleInstance {
public:
    // Called on the thread that claimed, from the window procedure, for each launch received
    // with a known data identifier.
    using Receiver = std::function<void(const links::SecondLaunch&)>;

    enum class Handover {
        None,           // this process is the running shell
        Delivered,      // the running shell took the message
        NotDelivered,   // its window was found but the message failed or timed out
        NoWindow,       // the mutex exists but no window appeared within the search
        SetupRunning,   // no window, and setup holds the mutex: the user has been told
    };
    struct Claim {
        std::unique_ptr<SingleInstance> primary;   // set when this process is the running shell
        Handover handover = Handover::None;
    };

    // Creates the mutex with initial ownership. When it is new, this process is the running
    // shell: the message window is created on the calling thread (whose message loop must run
    // for launches to arrive). Otherwise the launch is handed to the running shell; the caller
    // then ends with status 0 whatever the outcome. A mutex this process may not open (that of a
    // shell running elevated) exists all the same. When the mutex comes free during the search
    // for the window (the shell has ended), this process owns it and is the running shell. Fails
    // only when the mutex or the window cannot be created.
    static Result<Claim> claim(std::string_view identifier, const links::SecondLaunch& this_launch, Receiver receiver);

    // Destroys the message window. The mutex stays owned by the thread that claimed it until
    // that thread ends: a waiter that holds it open (the installer) wakes only then, with
    // WAIT_ABANDONED; without one it is gone at once.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    HWND window() const { return window_; }

private:
    SingleInstance() = default;
    static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

    HANDLE mutex_ = nullptr;
    HWND window_ = nullptr;
    std::wstring class_name_;
    Receiver receiver_;
};

// The core's claim (platform/second_launch.h) for a process started with argv, with this
// process's working folder: launches received before the running shell listens are kept and
// handed over first.
Result<platform::Claim> claim_single_instance(const std::vector<std::string>& argv);
// The same under another identifier (tests).
Result<platform::Claim> claim_single_instance_as(std::string_view identifier, const std::vector<std::string>& argv);

}  // namespace qm::platform::windows_desktop
