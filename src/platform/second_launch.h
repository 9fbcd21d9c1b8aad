// The second-launch hand-off: one running shell per user. The first process of the user
// claims the single instance and keeps it for its life; a later process hands its command
// line to that shell and ends with status 0, before it builds any window.
//
// The Linux build implements the claim with a lock file and a Unix socket
// (platform/linux/second_launch.h), a Windows build with a named mutex, a hidden message
// window and WM_COPYDATA. Both carry the same payload (links::encode_second_launch).
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "links/deep_links.h"

namespace qm::platform {

// How a later launch waits for the running shell, on every system. The shell may still be
// starting: it is looked for kFindAttempts times, kFindInterval apart. Handing the launch over
// (sending it and the shell's handling of it) gets kHandOverLimit; on the shell's side, a
// hand-over that has not arrived whole by then is dropped.
inline constexpr int kFindAttempts = 40;
inline constexpr std::chrono::milliseconds kFindInterval{25};
inline constexpr std::chrono::milliseconds kHandOverLimit{10000};

// A later launch, as the running shell receives it.
struct IncomingLaunch {
    links::SecondLaunch launch;   // its working directory and arguments, program path first
    // The launcher's startup-notification token (DESKTOP_STARTUP_ID or XDG_ACTIVATION_TOKEN),
    // which lets the running shell take the focus on the launch's behalf; "" when none.
    std::string startup_token;
};

// The running shell's hold on the user's single instance; released when destroyed.
class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // From now on, hands every later launch to `receive` on the main loop, one at a time.
    // Launches that arrived before are handed over first.
    virtual void listen(std::function<void(const IncomingLaunch&)> receive) = 0;
};

// The outcome of claiming: this process is the running shell (`running` holds the claim), or
// it has handed its launch over to the running shell, or found none in time (`running` is
// empty); the process then ends with status 0.
struct Claim {
    std::unique_ptr<SingleInstance> running;
};

// Claims the single instance for a process started with `argv`. A failure ends start-up.
using ClaimSingleInstance = std::function<Result<Claim>(const std::vector<std::string>& argv)>;

}  // namespace qm::platform
