/*
 * Tells which package installed a program by comparing the program's folder with the folders
 * recorded in the registry. identity and same_folder compare folders by their identity on disk,
 * not by name, and registry_text reads the recorded folders. installed_by tests the MSI's folder
 * first and then hands the per-user test to NsisInstaller.
 */
#include "port/windows/updater/installations.h"

#include <cwchar>

#include "config/build_values.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/updater/nsis_installer.h"

namespace qm::updater::windows_desktop {

namespace fs = std::filesystem;

namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Which file or folder a path leads to, whatever its spelling.
std::optional<FileIdentity> identity(const fs::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS lets CreateFileW open a folder as well as a file; only attributes
    // are asked for and every kind of sharing is allowed, so a file held open elsewhere does not
    // block the check.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

}  // namespace

bool same_folder(const fs::path& a, const fs::path& b) {
    const auto first = identity(a);
    const auto second = identity(b);
    return first && second && *first == *second;
}

std::optional<std::wstring> registry_text(HKEY root, const std::wstring& key, const wchar_t* name) {
    DWORD size = 0;
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
    // size is in bytes and includes the terminating null: a 4-character value reports 10 bytes, 6
    // wide characters are allocated, and wcsnlen then trims the text to the 4 real ones.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) return std::nullopt;
    text.resize(wcsnlen(text.c_str(), text.size()));
    if (text.empty()) return std::nullopt;
    return text;
}

std::wstring machine_install_key(std::string_view identifier) {
    return L"Software\\" + platform::windows_desktop::wide(identifier);
}

std::optional<std::wstring> registered_machine_folder(std::string_view identifier) {
    return registry_text(HKEY_LOCAL_MACHINE, machine_install_key(identifier), L"InstallLocation");
}

InstalledBy installed_by(const fs::path& program, const std::optional<std::wstring>& machine_folder,
                         const std::optional<std::wstring>& user_folder) {
    // The MSI test comes first, so a folder registered by both packages counts as the MSI's.
    if (machine_folder && program.has_parent_path() && same_folder(program.parent_path(), fs::path(*machine_folder))) {
        return InstalledBy::msi;
    }
    // The per-user setup's installation is the one its updates may replace: the same test.
    const NsisInstaller setup(program, {}, [&user_folder] { return user_folder; });
    // installation_folder also requires the program's expected file name and an uninstaller in its
    // folder; it does not use the empty running version.
    if (setup.installation_folder()) return InstalledBy::per_user_setup;
    return InstalledBy::other;
}

}  // namespace qm::updater::windows_desktop
