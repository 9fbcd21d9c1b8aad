// One running shell per logon session: the second-launch hand-off of the Windows build.
// The running shell holds the named mutex "<identifier>-sim" and a hidden message window
// (class "<identifier>-sic", title "<identifier>-siw"); a later launch finds that window, among
// those of processes of its own user (platform/windows/window_owner.h), and hands its working
// folder and arguments over in a WM_COPYDATA message (links/deep_links.h encodes and decodes the
// payload), then ends.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "links/deep_links.h"
#include "platform/second_launch.h"

namespace qm::platform::windows {

struct SingleInstanceNames {
    std::wstring mutex;          // identifier + "-sim"
    std::wstring window_class;   // identifier + "-sic"
    std::wstring window_title;   // identifier + "-siw"
};
SingleInstanceNames single_instance_names(std::string_view identifier);

// The message window's styles: a tool window that never takes activation, layered and
// transparent to input, a popup; it is never shown.
inline constexpr DWORD kMessageWindowExStyle = WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_LAYERED | WS_EX_TRANSPARENT;
inline constexpr DWORD kMessageWindowStyle = WS_POPUP;

inline constexpr int kFindAttempts = 40;
inline constexpr std::chrono::milliseconds kFindInterval{25};
inline constexpr UINT kSendTimeoutMs = 10000;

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
    };
    struct Claim {
        std::unique_ptr<SingleInstance> primary;   // set when this process is the running shell
        Handover handover = Handover::None;
    };

    // Creates the mutex with initial ownership. When it is new, this process is the running
    // shell: the message window is created on the calling thread (whose message loop must run
    // for launches to arrive). Otherwise the launch is handed to the running shell; the caller
    // then ends with status 0 whatever the outcome. Fails only when the mutex or the window
    // cannot be created.
    static Result<Claim> claim(std::string_view identifier, const links::SecondLaunch& this_launch, Receiver receiver);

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

}  // namespace qm::platform::windows
