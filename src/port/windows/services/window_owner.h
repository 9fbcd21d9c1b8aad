// Which user a window's process runs as. A second launch hands its working folder and arguments
// only to a window of a process of its own user: another user's program (started on the same
// desktop with "Run as different user") may make a window with the same class and title.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace qm::platform::windows_desktop {

using UserSid = std::vector<BYTE>;   // the bytes of a SID

// The user of a process's access token (TokenUser); nothing when the token cannot be read.
std::optional<UserSid> process_user(HANDLE process);
// The user this process runs as.
std::optional<UserSid> this_process_user();
// The user of the process that owns the window; nothing when it cannot be read.
std::optional<UserSid> window_user(HWND window);

// The first top-level window with this class and title whose process runs as `user`; windows of
// other users, and windows whose user cannot be read, are passed over.
HWND find_window_of_user(const std::wstring& window_class, const std::wstring& title, const UserSid& user);

}  // namespace qm::platform::windows_desktop
