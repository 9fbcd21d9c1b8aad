/*
 * Resolves three of the user's known folders through one helper that turns a failed call, a null
 * pointer or an empty path into no value; only Downloads is created when missing.
 */
#include "port/windows/services/known_folders.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace qm::platform::windows_desktop {

namespace {

std::optional<std::filesystem::path> known_folder(REFKNOWNFOLDERID id, DWORD flags) {
    PWSTR path = nullptr;
    const HRESULT hr = SHGetKnownFolderPath(id, flags, nullptr, &path);
    std::optional<std::filesystem::path> folder;
    if (SUCCEEDED(hr) && path && *path) folder = std::filesystem::path(path);
    // The shell allocates the string, and it is freed here whether the call succeeded or not.
    CoTaskMemFree(path);
    return folder;
}

}  // namespace

std::optional<std::filesystem::path> roaming_app_data_folder() { return known_folder(FOLDERID_RoamingAppData, 0); }

std::optional<std::filesystem::path> local_app_data_folder() { return known_folder(FOLDERID_LocalAppData, 0); }

std::optional<std::filesystem::path> downloads_folder() { return known_folder(FOLDERID_Downloads, KF_FLAG_CREATE); }

}  // namespace qm::platform::windows_desktop
