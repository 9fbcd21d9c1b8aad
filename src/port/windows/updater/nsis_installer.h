// Windows installation of a release: the signed NSIS installer (packaging/windows/quillmarch.nsi),
// run in its silent mode.
//
// The installation is the one that installer makes, per user:
//   FOLDER\quillmarch.exe and the files beside it, FOLDER\uninstall.exe
//   HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\<identifier>, value InstallLocation = FOLDER
// (FOLDER is %LOCALAPPDATA%\Programs\Quillmarch unless the user chose another). The running program
// belongs to it when its executable's folder is that registered folder (the same folder on disk,
// whatever the spelling) and the uninstaller is there. A program anywhere else (build-win\, a copy)
// can check for updates but not install them: the installation fails and nothing runs.
//
// Installing:
//   1. the download is FOLDER\.download-XXXXXXXX.exe, made new by create_download_file();
//   2. install() checks that this is the installation, that the file is such a download directly
//      in FOLDER, and that the version ranks above the running one. It opens the file once, sharing
//      reading only: from then on nobody can write to it, rename it or delete it. Through that
//      handle the update component checks its size and signature, and the file is renamed to
//      FOLDER\.install-XXXXXXXX.exe (a running program's file cannot be removed, so the
//      component's clean-up of the download then finds nothing);
//   3. it starts "FOLDER\.install-XXXXXXXX.exe" /S /RESTART /D=FOLDER, suspended, lets go of the
//      handle once the process exists, and resumes it (the installer reads its own file): a
//      command line made of these two paths and fixed switches only, never of feed text;
//   4. the installer waits until the running shell has ended (it waits for the shell's
//      single-instance mutex), replaces the files, and, for /RESTART, starts FOLDER\quillmarch.exe.
//      The shell ends itself: install() answers FOLDER\quillmarch.exe and the update flow calls
//      the shell's restart(), which on Windows ends the event loop;
//   5. an installer that ends within the first 2 s ended without waiting: install() fails and
//      removes its file, and the shell keeps running.
// Files left by earlier updates (the installer's own file while it ran) are removed when the update
// component starts and before each download.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/installer.h"

namespace qm::updater::windows_desktop {

inline constexpr std::wstring_view kProgramName = L"quillmarch.exe";
inline constexpr std::wstring_view kUninstallerName = L"uninstall.exe";

// The per-user uninstall entry of the application (under HKEY_CURRENT_USER).
std::wstring uninstall_key(std::string_view identifier);

// A path the installer's command line can carry: absolute, local ("X:\…") or on a share
// ("\\server\share\…"), without a quote, a control character, a "." or ".." part, and not in the
// "\\?\" or "\\.\" forms.
bool is_plain_absolute_path(std::wstring_view path);

// The installer's command line: "<installer>" /S /RESTART /D=<folder>. NSIS takes /D= last and
// unquoted, up to the end of the line. A failure for a path that is not plain and absolute.
Result<std::wstring> installer_command_line(std::wstring_view installer, std::wstring_view folder);

// The names of the files an update makes in the installation folder: ".download-" or ".install-",
// eight lower-case hexadecimal digits, ".exe".
bool is_download_name(std::wstring_view file_name);
bool is_install_name(std::wstring_view file_name);
// ".download-XXXXXXXX.exe" becomes ".install-XXXXXXXX.exe".
std::wstring install_name_for(std::wstring_view download_name);

struct NsisInstallerSettings {
    // How long a started installer must keep running (waiting for this process) to count as started.
    std::chrono::milliseconds start_check{2000};
    // For tests: called with the installer's path while the checked file is held, just before it starts.
    std::function<void(const std::filesystem::path&)> before_start;
};

class NsisInstaller final : public Installer {
public:
    // registered_folder: reads the installation folder the uninstall entry names (nothing when there
    // is no entry); the registry by default, a stand-in in tests.
    NsisInstaller(std::filesystem::path executable, std::string running_version,
                  std::function<std::optional<std::wstring>()> registered_folder, NsisInstallerSettings settings = {});

    Result<std::filesystem::path> create_download_file() override;
    Result<std::string> install(const std::filesystem::path& download, const std::string& version,
                                const DownloadCheck& check) override;

    // The installation folder, or why this program cannot be updated in place.
    Result<std::filesystem::path> installation_folder() const;
    // Removes the update files that earlier updates left in the installation folder; a file still in
    // use stays for the next time.
    void remove_left_over_files() const;

private:
    std::filesystem::path executable_;
    std::string running_version_;
    std::function<std::optional<std::wstring>()> registered_folder_;
    NsisInstallerSettings settings_;
};

// The uninstall entry's InstallLocation in the registry, for the application identifier.
std::optional<std::wstring> registered_install_folder(std::string_view identifier);

}  // namespace qm::updater::windows_desktop
