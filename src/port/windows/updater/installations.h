// What Windows records of the program's installations, and which package installed the running
// program (updater/installed_by.h).
//
//   per-user setup (packaging/windows/quillmarch.nsi):
//     HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<identifier>, value InstallLocation,
//     with uninstall.exe in that folder (nsis_installer.h)
//   per-machine MSI (packaging/windows/quillmarch.wxs):
//     HKLM\Software\<identifier>, value InstallLocation (only administrators can write there)
//
// A program belongs to an installation when its own folder is the registered folder: the same
// folder on disk, whatever the spelling. Both may be installed at once; each copy of the program
// finds its own.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "updater/installed_by.h"

namespace qm::updater::windows_desktop {

// Whether two paths lead to the same file or folder on disk (case, short names, links); false when
// either cannot be opened.
bool same_folder(const std::filesystem::path& a, const std::filesystem::path& b);

// A REG_SZ value (NAME null: the key's default value), or nothing when it is missing or empty.
std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* name);

// The per-machine MSI's key under HKEY_LOCAL_MACHINE, and the folder it registers there.
std::wstring machine_install_key(std::string_view identifier);
std::optional<std::wstring> registered_machine_folder(std::string_view identifier);

// Which package installed PROGRAM, given the folders the MSI and the per-user setup registered.
InstalledBy installed_by(const std::filesystem::path& program, const std::optional<std::wstring>& machine_folder,
                         const std::optional<std::wstring>& user_folder);

}  // namespace qm::updater::windows_desktop
