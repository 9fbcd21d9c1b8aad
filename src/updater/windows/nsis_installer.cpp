/*
 * Installs a downloaded NSIS installer beside the installed Windows program and starts it
 * silently. Each operation first calls installation_folder. That call succeeds only when the
 * running executable has the program's name, sits in the folder the registry records, and that
 * folder holds the uninstaller. Downloads get random ".download-XXXXXXXX.exe" names in that folder
 * and are renamed to the matching ".install-" name just before launch. Leftovers of either form
 * are deleted before each new download. Paths are limited to plain drive or share forms before
 * they go on the installer's command line.
 */
#include "updater/windows/nsis_installer.h"

#include <windows.h>

#include <cwchar>
#include <random>
#include <system_error>
#include <utility>

#include "common/utf8_path.h"
#include "platform/windows/win32_text.h"
#include "updater/semver.h"

namespace qm::updater::windows_desktop {

namespace fs = std::filesystem;

using platform::windows_desktop::system_error_text;
using platform::windows_desktop::wide;

namespace {

constexpr std::wstring_view kDownloadPrefix = L".download-";
constexpr std::wstring_view kInstallPrefix = L".install-";
constexpr std::wstring_view kExeSuffix = L".exe";
constexpr size_t kRandomDigits = 8;

bool ascii_letter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool lower_hex(wchar_t c) { return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'); }

bool same_text_ignoring_case(std::wstring_view a, std::wstring_view b) {
    // Ordinal comparison ignoring case, with no locale rules; sizes are passed, so the views need
    // no terminating null.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool update_file_name(std::wstring_view name, std::wstring_view prefix) {
    // Length is checked first: ".download-" (10) plus 8 digits plus ".exe" (4) must total exactly
    // 22 characters.
    if (name.size() != prefix.size() + kRandomDigits + kExeSuffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(kExeSuffix)) return false;
    for (wchar_t c : name.substr(prefix.size(), kRandomDigits)) {
        if (!lower_hex(c)) return false;
    }
    return true;
}

// A folder without its trailing separator, unless it is a drive's root ("C:\").
std::wstring_view without_trailing_separator(std::wstring_view path) {
    // Only paths longer than three characters lose the separator, so "C:\" keeps it while
    // "C:\App\" becomes "C:\App".
    if (path.size() > 3 && path.back() == L'\\') path.remove_suffix(1);
    return path;
}

struct FileIdentity {
    DWORD volume = 0;
    DWORD high = 0;
    DWORD low = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Which file or folder a path leads to, whatever its spelling (case, short names, links).
std::optional<FileIdentity> identity(const fs::path& path) {
    // FILE_FLAG_BACKUP_SEMANTICS allows folders to be opened; only attributes are requested, with
    // full sharing.
    HANDLE handle = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(handle, &info) != 0;
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    // The volume serial plus the 64-bit file index pick out one file, so two spellings of the same
    // folder compare equal.
    return FileIdentity{info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
}

bool same_folder(const fs::path& a, const fs::path& b) {
    const auto first = identity(a);
    const auto second = identity(b);
    // A path that cannot be opened never matches, even against itself.
    return first && second && *first == *second;
}

bool is_plain_file(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // Folders, reparse points such as links and junctions, and devices are refused.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

std::wstring random_digits() {
    static thread_local std::random_device source;
    wchar_t text[kRandomDigits + 1];
    // The random value is written as lowercase hex, zero-padded to eight digits, the form
    // update_file_name accepts.
    std::swprintf(text, kRandomDigits + 1, L"%08x", static_cast<unsigned>(source()));
    return text;
}

// Removes a file unless released.
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(fs::path file) : file_(std::move(file)) {}
    ~RemovedUnlessKept() {
        // Deletion is best effort; a failure is ignored.
        if (!file_.empty()) DeleteFileW(file_.c_str());
    }
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void keep() { file_.clear(); }

private:
    fs::path file_;
};

}  // namespace

std::wstring uninstall_key(std::string_view identifier) {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(identifier);
}

bool is_plain_absolute_path(std::wstring_view path) {
    // 32767 characters is the Windows limit for extended paths; fewer than three characters cannot
    // hold "X:\".
    if (path.size() < 3 || path.size() >= 32767) return false;
    for (wchar_t c : path) {
        // Control characters and characters that are special in file names or on command lines are
        // refused; the quote is among them, so a path never closes the quotes around the
        // installer.
        if (c < 0x20 || std::wcschr(L"\"/*?<>|", c)) return false;
    }
    std::wstring_view rest;
    if (ascii_letter(path[0]) && path[1] == L':' && path[2] == L'\\') {
        rest = path.substr(3);
        if (rest.empty()) return true;   // a drive's root
    } else if (path.starts_with(L"\\\\")) {
        // \\server\share\…; the "\\?\" and "\\.\" forms fail below ("?" above, "." as a part).
        rest = path.substr(2);
        if (rest.back() == L'\\') rest.remove_suffix(1);
        // Both server and share must be present: "\\server" fails and "\\server\share" passes.
        if (rest.find(L'\\') == std::wstring_view::npos) return false;
    } else {
        return false;
    }
    if (rest.find(L':') != std::wstring_view::npos) return false;   // streams, devices
    if (rest.back() == L'\\') rest.remove_suffix(1);
    for (;;) {
        const size_t end = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, end);
        // Empty parts (from doubled separators), "." and ".." are refused, e.g. "C:\a\..\b" fails.
        if (part.empty() || part == L"." || part == L"..") return false;
        if (end == std::wstring_view::npos) return true;
        rest.remove_prefix(end + 1);
    }
}

Result<std::wstring> installer_command_line(std::wstring_view installer, std::wstring_view folder) {
    if (!is_plain_absolute_path(installer)) return fail("the installer's path cannot be passed on: " + platform::windows_desktop::narrow(installer));
    if (!is_plain_absolute_path(folder)) return fail("the installation folder cannot be passed on: " + platform::windows_desktop::narrow(folder));
    // Only the installer is quoted. NSIS requires /D= to be the last option and takes the rest of
    // the line, spaces included, so the folder stays unquoted and loses its trailing separator.
    std::wstring line = L"\"";
    line += installer;
    line += L"\" /S /RESTART /D=";
    line += without_trailing_separator(folder);
    return line;
}

bool is_download_name(std::wstring_view file_name) { return update_file_name(file_name, kDownloadPrefix); }
bool is_install_name(std::wstring_view file_name) { return update_file_name(file_name, kInstallPrefix); }

std::wstring install_name_for(std::wstring_view download_name) {
    return std::wstring(kInstallPrefix) + std::wstring(download_name.substr(kDownloadPrefix.size()));
}

std::optional<std::wstring> registered_install_folder(std::string_view identifier) {
    const std::wstring key = uninstall_key(identifier);
    DWORD size = 0;
    // This first call only asks for the value's size in bytes.
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // One extra character keeps the text terminated even when the value was stored without a null.
    std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"InstallLocation", RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    // Cuts at the first null, dropping the terminator and any padding.
    text.resize(wcsnlen(text.c_str(), text.size()));
    if (text.empty()) return std::nullopt;
    return text;
}

NsisInstaller::NsisInstaller(fs::path executable, std::string running_version,
                             std::function<std::optional<std::wstring>()> registered_folder, NsisInstallerSettings settings)
    : executable_(std::move(executable)),
      running_version_(std::move(running_version)),
      registered_folder_(std::move(registered_folder)),
      settings_(std::move(settings)) {}

Result<fs::path> NsisInstaller::installation_folder() const {
    const std::string program = path_to_utf8(executable_);
    // A copy run under another file name, compared without case, is not updated in place.
    if (!executable_.has_parent_path() || !same_text_ignoring_case(executable_.filename().native(), kProgramName)) {
        return fail(program + " is not the installed program, so it cannot be updated in place");
    }
    const fs::path folder = executable_.parent_path();
    // A missing lookup function counts the same as no registered installation.
    const std::optional<std::wstring> registered = registered_folder_ ? registered_folder_() : std::nullopt;
    if (!registered) return fail("no installation is registered, so " + program + " cannot be updated in place");
    if (!is_plain_absolute_path(folder.native())) return fail(program + " is not in a folder the installer can update");
    // Folders are compared by file identity, not by text, so case or short-name differences still
    // match.
    if (!same_folder(folder, fs::path(*registered))) {
        return fail(program + " is not the program installed in " + platform::windows_desktop::narrow(*registered) +
                    ", so it cannot be updated in place");
    }
    if (!is_plain_file(folder / kUninstallerName)) {
        return fail(path_to_utf8(folder) + " has no uninstaller, so it was not made by the installer");
    }
    return folder;
}

void NsisInstaller::remove_left_over_files() const {
    auto folder = installation_folder();
    if (!folder) return;
    std::error_code ec;
    // The error_code form ends the loop quietly if the folder cannot be listed.
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        const std::wstring name = entry.path().filename().native();
        if (is_download_name(name) || is_install_name(name)) DeleteFileW(entry.path().c_str());
    }
}

Result<fs::path> NsisInstaller::create_download_file() {
    auto folder = installation_folder();
    if (!folder) return fail(folder.error());
    // Runs after the folder check, so only names matching the updater's own patterns in the
    // installed folder are deleted.
    remove_left_over_files();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path file = *folder / (std::wstring(kDownloadPrefix) + random_digits() + std::wstring(kExeSuffix));
        // CREATE_NEW fails with ERROR_FILE_EXISTS when the random name is taken, so no existing
        // file is overwritten; up to 100 names are tried.
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return file;
        }
        const DWORD error = GetLastError();
        // Any other error ends the attempt at once instead of retrying.
        if (error != ERROR_FILE_EXISTS) return fail("cannot make a file in " + path_to_utf8(*folder) + ": " + system_error_text(error));
    }
    return fail("cannot make a file in " + path_to_utf8(*folder) + ": every name tried is taken");
}

Result<std::string> NsisInstaller::install(const fs::path& verified_file, const std::string& version) {
    auto folder = installation_folder();
    if (!folder) return fail(folder.error());
    if (!parse_semver(version)) return fail("not a version: " + version);
    // Installing the running version again is refused even with a good signature and size.
    if (version == running_version_) return fail(version + " is the running version");
    const std::wstring name = verified_file.filename().native();
    // The file must still have a ".download-" name, lie in the installation folder and be a plain
    // file, as create_download_file makes it.
    if (!is_download_name(name) || !verified_file.has_parent_path() || !same_folder(verified_file.parent_path(), *folder) ||
        !is_plain_file(verified_file)) {
        return fail(path_to_utf8(verified_file) + " is not a download in " + path_to_utf8(*folder));
    }
    // Keeps the same eight digits: ".download-1a2b3c4d.exe" becomes ".install-1a2b3c4d.exe".
    const fs::path installer = *folder / install_name_for(name);
    auto command = installer_command_line(installer.native(), folder->native());
    if (!command) return fail(command.error());

    // The rename uses write-through so it reaches disk before launch; from here every failure path
    // deletes the installer file.
    if (!MoveFileExW(verified_file.c_str(), installer.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return fail("cannot prepare the installer " + path_to_utf8(installer) + ": " + system_error_text(GetLastError()));
    }
    RemovedUnlessKept removed(installer);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = *command;   // CreateProcessW may write to it
    // Started with the installation folder as its working directory and without inherited handles.
    if (!CreateProcessW(installer.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder->c_str(), &startup, &process)) {
        return fail("cannot start the installer: " + system_error_text(GetLastError()));
    }
    CloseHandle(process.hThread);
    // A started installer waits for this process to end; one that ends first has failed.
    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(settings_.start_check.count()));
    if (waited != WAIT_TIMEOUT) {
        DWORD status = 0;
        if (waited == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &status);
        } else {
            // The wait itself failed, so the process is ended and given up to five seconds before
            // its handle is closed.
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
        }
        CloseHandle(process.hProcess);
        if (waited == WAIT_OBJECT_0) return fail("the installer ended at once with status " + std::to_string(status));
        return fail("the installer cannot be watched: " + system_error_text(GetLastError()));
    }
    CloseHandle(process.hProcess);
    // Kept because the running installer uses it; remove_left_over_files clears it before a later
    // download.
    removed.keep();
    // The restart target is the program file in the installation folder, given as UTF-8.
    return path_to_utf8(*folder / kProgramName);
}

}  // namespace qm::updater::windows_desktop
