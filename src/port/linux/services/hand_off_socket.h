// The second-launch hand-off on Linux: a lock file held with flock and a Unix socket, both in
// the user's private folder (platform/second_launch_frame.h names them and frames the message).
//
// The private folder is the first of these that is a folder of the user's own that no one else
// may enter: $XDG_RUNTIME_DIR; else /tmp/<identifier>-<uid>, created with mode 0700; else, when
// that is taken by someone else or is a link, <cache home>/<identifier>-instance
// ($XDG_CACHE_HOME, by default ~/.cache), created with mode 0700. A folder that belongs to
// someone else, or is a link, is never used; one of the user's own that others may enter is
// made private first.
//
// The first process takes the lock, replaces whatever socket a dead shell left at the socket
// path, and listens there (mode 0600). A later process finds the lock taken, connects to the
// socket (attempts and pause as platform/second_launch.h has them), sends its working directory,
// arguments and startup token, waits for the shell to handle them (at most the hand-over's limit),
// and ends. It needs no display.
// The running shell accepts only peers of its own user (SO_PEERCRED) and handles each message
// on the GLib main loop. It serves a bounded number of connections at once and drops each one
// that has not sent its whole message within its time; further connections wait in the
// socket's backlog, and so do they while the process has no descriptor left.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/second_launch.h"

namespace qm::platform::linux_desktop {

// Where the private folder may be, in order; an empty text is no candidate.
struct HandOffFolders {
    std::string runtime;     // $XDG_RUNTIME_DIR
    std::string temporary;   // /tmp/<identifier>-<uid>
    std::string home;        // <cache home>/<identifier>-instance
};
// The candidates of this process's user and environment.
HandOffFolders hand_off_folders();
// The first candidate that is, or could be made, a private folder of the user `uid`; the
// failure names every candidate's problem.
Result<std::string> private_folder(const HandOffFolders& folders, uid_t uid);

// How the running shell serves its socket.
struct HandOffLimits {
    std::size_t max_connections = 32;             // connections read at once
    std::chrono::milliseconds receive_limit = kHandOverLimit;   // for a connection's whole message
    std::chrono::milliseconds accept_pause{250};  // after accept finds no descriptor left
};

Result<Claim> claim_single_instance(const std::vector<std::string>& argv);
// The same with the lock and the socket in `folder`, served within `limits` (tests).
Result<Claim> claim_single_instance_in(const std::string& folder, const std::vector<std::string>& argv,
                                       const HandOffLimits& limits);

}  // namespace qm::platform::linux_desktop
