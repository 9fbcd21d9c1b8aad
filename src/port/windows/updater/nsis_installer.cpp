/*
 * Prepares and starts an update through the per-user NSIS setup. installation_folder decides
 * whether the running program may be updated in place, and create_download_file makes an empty,
 * uniquely named file in that folder. install checks that file, renames it to an install name
 * through a handle that keeps it from being changed, and starts it as a silent installer. Both
 * kinds of name share one pattern (a prefix, eight lowercase hex digits and .exe), so
 * remove_left_over_files clears only earlier leftovers.
 */
#include "port/windows/updater/nsis_installer.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <cwchar>
#include <memory>
#include <random>
#include <system_error>
#include <utility>
#include <vector>

#include "common/utf8_path.h"
#include "port/windows/services/win32_text.h"
#include "updater/semver.h"
#include "port/windows/updater/installations.h"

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
    // Ordinal comparison with case ignored, so the result does not depend on the user's locale.
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool update_file_name(std::wstring_view name, std::wstring_view prefix) {
    // The exact length is checked first: .download- (10) plus 8 digits plus .exe (4) makes 22
    // characters, and any other length fails before a character is examined.
    if (name.size() != prefix.size() + kRandomDigits + kExeSuffix.size()) return false;
    if (!name.starts_with(prefix) || !name.ends_with(kExeSuffix)) return false;
    for (wchar_t c : name.substr(prefix.size(), kRandomDigits)) {
        if (!lower_hex(c)) return false;
    }
    return true;
}

// A folder without its trailing separator, unless it is a drive's root ("C:\").
std::wstring_view without_trailing_separator(std::wstring_view path) {
    if (path.size() > 3 && path.back() == L'\\') path.remove_suffix(1);
    return path;
}

bool is_plain_file(const fs::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // A reparse point such as a link does not count as a plain file, even when its target is one.
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE));
}

std::wstring random_digits() {
    static thread_local std::random_device source;
    wchar_t text[kRandomDigits + 1];
    // %08x zero-pads to lowercase hex, so a value of 0x1f prints as 0000001f and every name gets
    // exactly kRandomDigits digits, all accepted by lower_hex.
    std::swprintf(text, kRandomDigits + 1, L"%08x", static_cast<unsigned>(source()));
    return text;
}

// Removes a file, once named, unless released.
class RemovedUnlessKept {
public:
    RemovedUnlessKept() = default;
    ~RemovedUnlessKept() {
        // An empty path means nothing is armed; a failed DeleteFileW is ignored.
        if (!file_.empty()) DeleteFileW(file_.c_str());
    }
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void remove(fs::path file) { file_ = std::move(file); }
    void keep() { file_.clear(); }

private:
    fs::path file_;
};

// The download, held open from its check until the installer has started from it. The handle
// shares reading only: while it is open nobody can open the file to write to it, and nobody can
// rename or delete it (both need delete access, which a handle without FILE_SHARE_DELETE refuses).
// The handle itself has delete access, so the file is renamed through it.
class HeldFile final : public OpenDownload {
public:
    ~HeldFile() override { CloseHandle(handle_); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

    static Result<std::unique_ptr<HeldFile>> open(const fs::path& file) {
        // DELETE access lets rename_to work through this handle; FILE_FLAG_OPEN_REPARSE_POINT
        // opens a link itself rather than its target, so the attribute test below sees the link
        // and refuses it.
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        if (handle == INVALID_HANDLE_VALUE) {
            return fail("cannot open " + path_to_utf8(file) + ": " + system_error_text(GetLastError()));
        }
        std::unique_ptr<HeldFile> held(new HeldFile(handle));
        BY_HANDLE_FILE_INFORMATION info{};
        if (!GetFileInformationByHandle(handle, &info)) {
            return fail("cannot read " + path_to_utf8(file) + ": " + system_error_text(GetLastError()));
        }
        if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) {
            return fail(path_to_utf8(file) + " is not a file");
        }
        held->size_ = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
        return held;
    }

    std::uint64_t size() const override { return size_; }

    Result<size_t> read(std::uint8_t* buffer, size_t capacity) override {
        DWORD got = 0;
        // ReadFile takes a DWORD count, so one call reads at most 1 GiB; a result of 0 means the
        // end of the file.
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(capacity, 1u << 30));
        if (!ReadFile(handle_, buffer, wanted, &got, nullptr)) {
            return fail("cannot read the download: " + system_error_text(GetLastError()));
        }
        return static_cast<size_t>(got);
    }

    // Renames the file through this handle; never over another file.
    Status rename_to(const fs::path& target) {
        const std::wstring& name = target.native();
        // FILE_RENAME_INFO ends in a one-character name array, so the buffer adds room for the
        // whole name plus its null.
        std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + (name.size() + 1) * sizeof(wchar_t));
        auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
        // With ReplaceIfExists false, the rename fails when a file already has the target name
        // instead of replacing it; FileNameLength counts bytes without the null.
        info->ReplaceIfExists = FALSE;
        info->RootDirectory = nullptr;
        info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        std::memcpy(info->FileName, name.c_str(), (name.size() + 1) * sizeof(wchar_t));
        if (!SetFileInformationByHandle(handle_, FileRenameInfo, info, static_cast<DWORD>(buffer.size()))) {
            return fail("cannot prepare the installer " + path_to_utf8(target) + ": " + system_error_text(GetLastError()));
        }
        return {};
    }

private:
    explicit HeldFile(HANDLE handle) : handle_(handle) {}
    HANDLE handle_;
    std::uint64_t size_ = 0;
};

}  // namespace

std::wstring uninstall_key(std::string_view identifier) {
    return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + wide(identifier);
}

bool is_plain_absolute_path(std::wstring_view path) {
    // Fewer than 3 characters cannot hold even a drive root; 32767 is the Windows limit on a
    // path's length.
    if (path.size() < 3 || path.size() >= 32767) return false;
    for (wchar_t c : path) {
        // Control characters, quotes and these signs are refused, so the path can sit quoted or
        // unquoted on a command line without being split.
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
        if (rest.find(L'\\') == std::wstring_view::npos) return false;
    } else {
        return false;
    }
    if (rest.find(L':') != std::wstring_view::npos) return false;   // streams, devices
    if (rest.back() == L'\\') rest.remove_suffix(1);
    for (;;) {
        const size_t end = rest.find(L'\\');
        const std::wstring_view part = rest.substr(0, end);
        // Empty parts from doubled separators, . and .. are refused, so the path names exactly the
        // folder it spells out.
        if (part.empty() || part == L"." || part == L"..") return false;
        if (end == std::wstring_view::npos) return true;
        rest.remove_prefix(end + 1);
    }
}

Result<std::wstring> installer_command_line(std::wstring_view installer, std::wstring_view folder) {
    if (!is_plain_absolute_path(installer)) return fail("the installer's path cannot be passed on: " + platform::windows_desktop::narrow(installer));
    if (!is_plain_absolute_path(folder)) return fail("the installation folder cannot be passed on: " + platform::windows_desktop::narrow(folder));
    std::wstring line = L"\"";
    line += installer;
    line += L"\" /S /RESTART /D=";
    line += without_trailing_separator(folder);
    return line;
}

bool is_download_name(std::wstring_view file_name) { return update_file_name(file_name, kDownloadPrefix); }
bool is_install_name(std::wstring_view file_name) { return update_file_name(file_name, kInstallPrefix); }

std::wstring install_name_for(std::wstring_view download_name) {
    // The random digits and extension are kept: .download-0123abcd.exe becomes
    // .install-0123abcd.exe; the name must already pass is_download_name.
    return std::wstring(kInstallPrefix) + std::wstring(download_name.substr(kDownloadPrefix.size()));
}

std::optional<std::wstring> registered_install_folder(std::string_view identifier) {
    return registry_text(HKEY_CURRENT_USER, uninstall_key(identifier), L"InstallLocation");
}

NsisInstaller::NsisInstaller(fs::path executable, std::string running_version,
                             std::function<std::optional<std::wstring>()> registered_folder, NsisInstallerSettings settings)
    : executable_(std::move(executable)),
      running_version_(std::move(running_version)),
      registered_folder_(std::move(registered_folder)),
      settings_(std::move(settings)) {}

Result<fs::path> NsisInstaller::installation_folder() const {
    const std::string program = path_to_utf8(executable_);
    if (!executable_.has_parent_path() || !same_text_ignoring_case(executable_.filename().native(), kProgramName)) {
        return fail(program + " is not the installed program, so it cannot be updated in place");
    }
    const fs::path folder = executable_.parent_path();
    // The registered folder comes from the function given at construction, so it is fetched again
    // on each call; a function that is not set counts as no installation.
    const std::optional<std::wstring> registered = registered_folder_ ? registered_folder_() : std::nullopt;
    if (!registered) return fail("no installation is registered, so " + program + " cannot be updated in place");
    if (!is_plain_absolute_path(folder.native())) return fail(program + " is not in a folder the installer can update");
    if (!same_folder(folder, fs::path(*registered))) {
        return fail(program + " is not the program installed in " + platform::windows_desktop::narrow(*registered) +
                    ", so it cannot be updated in place");
    }
    // The uninstaller must be an ordinary file in that folder; a link or a folder of that name
    // does not count.
    if (!is_plain_file(folder / kUninstallerName)) {
        return fail(path_to_utf8(folder) + " has no uninstaller, so it was not made by the installer");
    }
    return folder;
}

void NsisInstaller::remove_left_over_files() const {
    auto folder = installation_folder();
    if (!folder) return;
    std::error_code ec;
    // Errors from listing the folder or deleting a file are ignored; a file that cannot be removed
    // now stays until a later call.
    for (const auto& entry : fs::directory_iterator(*folder, ec)) {
        const std::wstring name = entry.path().filename().native();
        if (is_download_name(name) || is_install_name(name)) DeleteFileW(entry.path().c_str());
    }
}

Result<fs::path> NsisInstaller::create_download_file() {
    auto folder = installation_folder();
    if (!folder) return fail(folder.error());
    remove_left_over_files();
    // CREATE_NEW with no sharing fails on an existing name, so each returned path is a file this
    // call made; only ERROR_FILE_EXISTS leads to another random name, for up to 100 tries.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path file = *folder / (std::wstring(kDownloadPrefix) + random_digits() + std::wstring(kExeSuffix));
        HANDLE handle = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            CloseHandle(handle);
            return file;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS) return fail("cannot make a file in " + path_to_utf8(*folder) + ": " + system_error_text(error));
    }
    return fail("cannot make a file in " + path_to_utf8(*folder) + ": every name tried is taken");
}

Result<std::string> NsisInstaller::install(const fs::path& download, const std::string& version,
                                           const DownloadCheck& check) {
    auto folder = installation_folder();
    if (!folder) return fail(folder.error());
    if (!parse_semver(version)) return fail("not a version: " + version);
    if (!newer_than(version, running_version_)) {
        return fail(version + " is not newer than the running version " + running_version_);
    }
    const std::wstring name = download.filename().native();
    // The download must have a download name and sit directly in the installation folder, compared
    // on disk, and be a plain file.
    if (!is_download_name(name) || !download.has_parent_path() || !same_folder(download.parent_path(), *folder) ||
        !is_plain_file(download)) {
        return fail(path_to_utf8(download) + " is not a download in " + path_to_utf8(*folder));
    }
    const fs::path installer = *folder / install_name_for(name);
    // The command line is built before the file is touched, so a path it refuses leaves the
    // download as it was.
    auto command = installer_command_line(installer.native(), folder->native());
    if (!command) return fail(command.error());

    // Declared first, so that it acts once the held file is closed.
    RemovedUnlessKept removed;
    // From this open until held->reset, nobody else can write to, rename or delete the download,
    // so the check and the started process see the same bytes.
    auto held = HeldFile::open(download);
    if (!held) return fail(held.error());
    if (Status ok = check(**held); !ok) return fail(ok.error());
    if (Status ok = (*held)->rename_to(installer); !ok) return fail(ok.error());
    // Once renamed, the install file is deleted on every return until keep, including when the
    // process cannot be started.
    removed.remove(installer);
    // before_start, when set, gets the installer's path after the rename and before the process is
    // created.
    if (settings_.before_start) settings_.before_start(installer);

    // Started suspended: the file is let go only once the process exists, before its first
    // instruction (the installer reads its own file, and needs it not held).
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::wstring line = *command;   // CreateProcessW may write to it
    if (!CreateProcessW(installer.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, folder->c_str(),
                        &startup, &process)) {
        return fail("cannot start the installer: " + system_error_text(GetLastError()));
    }
    // Resetting the pointer closes the held handle, now that the suspended process exists.
    held->reset();
    // ResumeThread returns (DWORD)-1 on failure; its error is saved before CloseHandle can change
    // the last error.
    const bool resumed = ResumeThread(process.hThread) != static_cast<DWORD>(-1);
    const DWORD resume_error = GetLastError();
    CloseHandle(process.hThread);
    if (!resumed) {
        // A process that cannot be resumed is ended and waited for, up to 5 seconds, so no
        // suspended installer stays behind.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        CloseHandle(process.hProcess);
        return fail("cannot start the installer: " + system_error_text(resume_error));
    }
    // A started installer waits for this process to end; one that ends first has failed.
    const DWORD waited = WaitForSingleObject(process.hProcess, static_cast<DWORD>(settings_.start_check.count()));
    // WAIT_TIMEOUT means the installer is still running after start_check and counts as started;
    // an exit before then, or a failed wait, is a failure.
    if (waited != WAIT_TIMEOUT) {
        DWORD status = 0;
        if (waited == WAIT_OBJECT_0) {
            GetExitCodeProcess(process.hProcess, &status);
        } else {
            TerminateProcess(process.hProcess, 1);
            WaitForSingleObject(process.hProcess, 5000);
        }
        CloseHandle(process.hProcess);
        if (waited == WAIT_OBJECT_0) return fail("the installer ended at once with status " + std::to_string(status));
        return fail("the installer cannot be watched: " + system_error_text(GetLastError()));
    }
    CloseHandle(process.hProcess);
    // Only here is the install file kept, for the running installer; the result is the program's
    // path inside the installation folder.
    removed.keep();
    return path_to_utf8(*folder / kProgramName);
}

}  // namespace qm::updater::windows_desktop
