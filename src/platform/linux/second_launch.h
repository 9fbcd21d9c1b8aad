// The second-launch hand-off on Linux: a lock file held with flock and a Unix socket, both in
// the user's private runtime folder ($XDG_RUNTIME_DIR when it is a folder of the user's own that
// no one else may enter; otherwise /tmp/<identifier>-<uid>, created with mode 0700 and refused
// when it belongs to someone else). Framing and names: platform/second_launch_frame.h.
//
// The first process takes the lock, replaces whatever socket a dead shell left at the socket
// path, and listens there (mode 0600). A later process finds the lock taken, connects to the
// socket (attempts and pause as platform/second_launch.h has them), sends its working directory,
// arguments and startup token, waits for the shell to handle them (at most the hand-over's limit),
// and ends. It needs no display.
// The running shell accepts only peers of its own user (SO_PEERCRED) and handles each message
// on the GLib main loop.
#pragma once

#include <string>
#include <vector>

#include "platform/second_launch.h"

namespace qm::platform::linux_desktop {

Result<Claim> claim_single_instance(const std::vector<std::string>& argv);

}  // namespace qm::platform::linux_desktop
