/*
 * Reads the user SID from a process's access token, and uses it to pick one window among the
 * top-level windows that share a class and title. find_window_of_user walks the matching windows
 * and asks window_user about each one. window_user opens the owning process and passes it to
 * process_user. A step that fails yields nothing, and that window is passed over.
 */
#include "port/windows/services/window_owner.h"

namespace qm::platform::windows_desktop {

std::optional<UserSid> process_user(HANDLE process) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    // The first call only learns the size and fails by design; a size of 0 means the token could
    // not be read and stops the second call.
    const bool read = size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    if (!read) return std::nullopt;
    PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
    if (!sid || !IsValidSid(sid)) return std::nullopt;
    const auto* bytes = static_cast<const BYTE*>(sid);
    // The SID points into buffer, which is freed on return, so its GetLengthSid bytes are copied
    // out; SIDs are then compared byte for byte.
    return UserSid(bytes, bytes + GetLengthSid(sid));
}

std::optional<UserSid> this_process_user() { return process_user(GetCurrentProcess()); }

std::optional<UserSid> window_user(HWND window) {
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (!owner) return std::nullopt;
    // The least access that reads a process's token; granted for a process of the same user
    // even when it runs elevated.
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, owner);
    if (!process) return std::nullopt;
    auto user = process_user(process);
    CloseHandle(process);
    return user;
}

HWND find_window_of_user(const std::wstring& window_class, const std::wstring& title, const UserSid& user) {
    // Passing the last window found as the start makes FindWindowExW continue after it, so each
    // matching top-level window is tried once.
    for (HWND window = FindWindowExW(nullptr, nullptr, window_class.c_str(), title.c_str()); window;
         window = FindWindowExW(nullptr, window, window_class.c_str(), title.c_str())) {
        const auto owner = window_user(window);
        if (owner && *owner == user) return window;
    }
    return nullptr;
}

}  // namespace qm::platform::windows_desktop
