// The user's known folders, through SHGetKnownFolderPath.
#pragma once

#include <filesystem>
#include <optional>

namespace qm::platform::windows_desktop {

// RoamingAppData (normally %APPDATA%); nothing when it cannot be resolved.
std::optional<std::filesystem::path> roaming_app_data_folder();
// LocalAppData (normally %LOCALAPPDATA%); nothing when it cannot be resolved.
std::optional<std::filesystem::path> local_app_data_folder();
// Downloads, created when missing; nothing when it cannot be resolved.
std::optional<std::filesystem::path> downloads_folder();

}  // namespace qm::platform::windows_desktop
