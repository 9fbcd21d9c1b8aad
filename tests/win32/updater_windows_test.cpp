// The updater's Windows installation step: the installer's command line and the path checks, the
// installation it accepts, the download file held from its check to the installer's start, and the
// installer's start with a stand-in installer (installer_stand_in.cpp) in a temporary installation
// folder.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "common/utf8_path.h"
#include "port/windows/services/win32_text.h"
#include "read_download.h"
#include "temp_folder.h"
#include "port/windows/windows_port.h"
#include "port/windows/updater/nsis_installer.h"

namespace qm::updater::windows_desktop {
namespace {

namespace fs = std::filesystem;
using qm::testing::read_everything;
using qm::testing::TempFolder;

// The expected line quotes the installer, then passes /S /RESTART and /D= with the folder last and
// unquoted, so a folder containing spaces, as in the first case, must still come out whole.
TEST(InstallerCommandLine, QuotesTheInstallerAndPassesTheFolderLastAndUnquoted) {
    struct Case {
        std::wstring installer, folder, line;
    };
    const Case cases[] = {
        {L"C:\\Users\\Ana Lima\\AppData\\Local\\Programs\\Quillmarch\\.install-0123abcd.exe",
         L"C:\\Users\\Ana Lima\\AppData\\Local\\Programs\\Quillmarch",
         L"\"C:\\Users\\Ana Lima\\AppData\\Local\\Programs\\Quillmarch\\.install-0123abcd.exe\" /S /RESTART "
         L"/D=C:\\Users\\Ana Lima\\AppData\\Local\\Programs\\Quillmarch"},
        // A trailing separator is dropped; a drive's root keeps its own.
        {L"D:\\Apps\\Q\\.install-00000000.exe", L"D:\\Apps\\Q\\", L"\"D:\\Apps\\Q\\.install-00000000.exe\" /S /RESTART /D=D:\\Apps\\Q"},
        {L"E:\\.install-ffffffff.exe", L"E:\\", L"\"E:\\.install-ffffffff.exe\" /S /RESTART /D=E:\\"},
        // Shares, and text outside ASCII, pass as they are.
        {L"\\\\files\\home\\Zoë\\Programme\\.install-1234abcd.exe", L"\\\\files\\home\\Zoë\\Programme",
         L"\"\\\\files\\home\\Zoë\\Programme\\.install-1234abcd.exe\" /S /RESTART /D=\\\\files\\home\\Zoë\\Programme"},
    };
    for (const Case& c : cases) {
        auto line = installer_command_line(c.installer, c.folder);
        // ok() is asserted before *line is used; narrow makes the wide installer path printable in
        // the failure message.
        ASSERT_TRUE(line.ok()) << platform::windows_desktop::narrow(c.installer) << ": " << line.error();
        EXPECT_EQ(*line, c.line);
    }
}

TEST(InstallerCommandLine, RefusesPathsThatAreNotPlainAndAbsolute) {
    const std::wstring good_installer = L"C:\\Q\\.install-0123abcd.exe";
    const std::wstring good_folder = L"C:\\Q";
    // Each bad path is refused by is_plain_absolute_path and in either argument of
    // installer_command_line; the embedded-NUL entry gives an explicit length of 8 so the NUL and
    // the y stay in the string instead of ending the literal.
    const std::wstring bad[] = {
        L"",
        L"Q\\.install-0123abcd.exe",              // relative
        L"\\Q\\x",                                 // no drive
        L"C:Q\\x",                                 // relative to a drive
        L"C:/Q/x",                                 // forward slashes
        L"C:\\Q\" /D=C:\\Evil",                    // a quote ends the argument
        L"C:\\Q\\x\r\n",                           // control characters
        std::wstring(L"C:\\Q\\x\0y", 8),           // an embedded NUL
        L"C:\\Q\\..\\Windows",                     // "..": the folder is not what it says
        L"C:\\Q\\.\\x",
        L"C:\\Q\\\\x",                             // an empty part
        L"C:\\Q\\x:stream",                        // a stream
        L"\\\\?\\C:\\Q\\x",                        // the long-path form
        L"\\\\.\\pipe\\x",                         // a device
        L"\\\\server",                             // a server without a share
        L"C:\\Q\\x*",
        L"C:\\Q\\x|y",
    };
    for (const std::wstring& path : bad) {
        EXPECT_FALSE(is_plain_absolute_path(path)) << platform::windows_desktop::narrow(path);
        EXPECT_FALSE(installer_command_line(path, good_folder).ok()) << platform::windows_desktop::narrow(path);
        EXPECT_FALSE(installer_command_line(good_installer, path).ok()) << platform::windows_desktop::narrow(path);
    }
    // The accepted forms: a drive path, a drive's root keeping its separator, and a share made of
    // server and share names.
    for (const std::wstring& path : {good_installer, good_folder, std::wstring(L"C:\\"), std::wstring(L"\\\\srv\\share")}) {
        EXPECT_TRUE(is_plain_absolute_path(path)) << platform::windows_desktop::narrow(path);
    }
}

TEST(UpdateFileNames, OnlyTheNamesTheUpdateMakes) {
    EXPECT_TRUE(is_download_name(L".download-0123abcd.exe"));
    EXPECT_TRUE(is_install_name(L".install-ffff0000.exe"));
    // Together these show the only accepted shape: a leading dot, the download- prefix, exactly
    // eight lowercase hexadecimal digits and .exe, with nothing after it; an install name is not a
    // download name.
    const std::wstring not_ours[] = {L".download-0123ABCD.exe", L".download-0123abc.exe", L".download-0123abcde.exe",
                                     L".download-0123abcd.exe.txt", L".download-0123abcg.exe", L"download-0123abcd.exe",
                                     L".install-0123abcd.exe", L"quillmarch.exe", L".download-.exe"};
    for (const std::wstring& name : not_ours) EXPECT_FALSE(is_download_name(name)) << platform::windows_desktop::narrow(name);
    EXPECT_FALSE(is_install_name(L".download-0123abcd.exe"));
    // The install name keeps the digits and swaps only the prefix.
    EXPECT_EQ(install_name_for(L".download-0123abcd.exe"), L".install-0123abcd.exe");
}

// Overwrites the file with the bytes; the temporary stream is flushed and closed at the end of the
// statement.
void write_file(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string.
std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Files shipped beside the test executable, such as the program copied into downloads, are found
// through program_folder.
fs::path beside_this_program(const wchar_t* name) {
    return fs::path(platform::windows_desktop::program_folder()) / name;
}

// What another handle can do to a file: each attempt and the error it met (0: it succeeded).
struct Attempts {
    DWORD write = 0;
    DWORD write_sharing_all = 0;
    DWORD rename = 0;
    DWORD remove = 0;
    DWORD open_for_delete = 0;
    // The defaulted comparison lets all five results be checked in one EXPECT_EQ, and PrintTo lets
    // gtest show each field when they differ.
    bool operator==(const Attempts&) const = default;
};

void PrintTo(const Attempts& a, std::ostream* os) {
    *os << "{write " << a.write << ", write sharing all " << a.write_sharing_all << ", rename " << a.rename << ", delete "
        << a.remove << ", open for delete " << a.open_for_delete << "}";
}

// Returns 0 when the file opens with this access and sharing, closing the handle at once, or the
// Win32 error otherwise, such as ERROR_SHARING_VIOLATION when an open handle's sharing forbids the
// request.
DWORD open_error(const fs::path& file, DWORD access, DWORD share) {
    HANDLE handle = CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(handle);
    return 0;
}

// Tries in order to write, write while sharing everything, rename over elsewhere, delete, and open
// for deletion; once one succeeds the file has moved or gone, so later steps report a different
// error.
Attempts try_to_replace(const fs::path& file, const fs::path& elsewhere) {
    Attempts a;
    a.write = open_error(file, GENERIC_WRITE, FILE_SHARE_READ);
    a.write_sharing_all = open_error(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    a.rename = MoveFileExW(file.c_str(), elsewhere.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : GetLastError();
    a.remove = DeleteFileW(file.c_str()) ? 0 : GetLastError();
    a.open_for_delete = open_error(file, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    return a;
}

// Sets a variable for this process; SetUp uses these to name the record and release files and the
// wait status, and TearDown clears them with nullptr.
void set_variable(const wchar_t* name, const fs::path& value) { SetEnvironmentVariableW(name, value.c_str()); }
void set_variable(const wchar_t* name, const wchar_t* value) { SetEnvironmentVariableW(name, value); }

// An installation as the installer makes it, in a folder whose name is not ASCII.
class Installation : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name holds characters outside ASCII, so every path must survive wide and
        // UTF-8 conversion unchanged.
        folder = temp.path() / L"Programs \u00dcbung \u65e5\u672c";
        fs::create_directories(folder);
        // The program file and uninstall.exe are what the installation check looks for;
        // IsTheRegisteredFolderWithItsUninstaller shows the folder is refused once uninstall.exe
        // is gone.
        write_file(folder / L"quillmarch.exe", "program");
        write_file(folder / L"uninstall.exe", "uninstaller");
        record = temp.path() / L"record.txt";
        release = temp.path() / L"release";
        set_variable(L"QM_STAND_IN_RECORD", record);
        set_variable(L"QM_STAND_IN_RELEASE", release);
        // With status wait the launched program keeps running until the release file exists, which
        // TearDown and the running-installer test rely on.
        set_variable(L"QM_STAND_IN_STATUS", L"wait");
    }
    void TearDown() override {
        // A stand-in still waiting ends now.
        write_file(release, "");
        for (int i = 0; i < 50 && has_update_files(); ++i) {
            installer(folder.native()).remove_left_over_files();
            Sleep(100);
        }
        for (const wchar_t* name : {L"QM_STAND_IN_RECORD", L"QM_STAND_IN_RELEASE", L"QM_STAND_IN_STATUS"}) {
            SetEnvironmentVariableW(name, nullptr);
        }
    }

    // Builds an installer for the executable, by default the program file in the folder, running
    // version 2.0.7, whose registered folder lookup returns registered or nothing; start_check is
    // 1500 ms and before_start is passed on as given.
    NsisInstaller installer(std::optional<std::wstring> registered, fs::path executable = {},
                            std::function<void(const fs::path&)> before_start = {}) {
        if (executable.empty()) executable = folder / L"quillmarch.exe";
        NsisInstallerSettings settings;
        settings.start_check = std::chrono::milliseconds(1500);
        settings.before_start = std::move(before_start);
        // The lambda captures registered by value, so the lookup stays valid after this call
        // returns.
        return NsisInstaller(executable, "2.0.7", [registered] { return registered; }, settings);
    }

    // Counts only names matching the download or install shape, so .download-notes.txt and other
    // files never keep this true.
    bool has_update_files() const {
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::wstring name = entry.path().filename().native();
            if (is_download_name(name) || is_install_name(name)) return true;
        }
        return false;
    }

    // A download holding the stand-in installer.
    fs::path download_of_stand_in(NsisInstaller& inst) {
        // The installer makes the download file itself so its name is one it accepts; the program
        // from beside the test is then copied over it, FALSE letting CopyFileW overwrite the
        // existing empty file.
        auto file = inst.create_download_file();
        EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error());
        // An empty path signals failure to the caller, which asserts against it.
        if (!file.ok()) return {};
        EXPECT_TRUE(CopyFileW(beside_this_program(L"qm_installer_stand_in.exe").c_str(), file->c_str(), FALSE));
        return *file;
    }

    TempFolder temp;
    fs::path folder;
    fs::path record;
    fs::path release;
};

TEST_F(Installation, IsTheRegisteredFolderWithItsUninstaller) {
    // The registered folder in another spelling (case, trailing separator) is the same folder.
    std::wstring spelled = folder.native();
    // CharUpperW upper-cases in place, giving another spelling of the same folder; with a trailing
    // separator added, installation_folder must still return the folder exactly as created.
    CharUpperW(spelled.data());
    auto found = installer(spelled + L"\\").installation_folder();
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found->native(), folder.native());

    EXPECT_FALSE(installer(std::nullopt).installation_folder().ok());              // nothing registered
    EXPECT_FALSE(installer(temp.path().native()).installation_folder().ok());      // another folder registered
    // An executable other than the program file in the folder, or one with no folder part, makes
    // the installation refused.
    EXPECT_FALSE(installer(folder.native(), folder / L"other.exe").installation_folder().ok());
    EXPECT_FALSE(installer(folder.native(), fs::path(L"quillmarch.exe")).installation_folder().ok());   // no folder
    fs::remove(folder / L"uninstall.exe");
    auto without_uninstaller = installer(folder.native()).installation_folder();
    ASSERT_FALSE(without_uninstaller.ok());
    // The refusal must name the uninstaller in its message.
    EXPECT_NE(without_uninstaller.error().find("uninstaller"), std::string::npos) << without_uninstaller.error();
}

TEST_F(Installation, TheDownloadIsANewFileInTheFolderAndLeftOversGo) {
    // The old download and install files are left-overs to remove; the notes file only looks
    // similar and the state file is not the update's, so both must stay.
    write_file(folder / L".download-00000001.exe", "old");
    write_file(folder / L".install-00000002.exe", "old");
    write_file(folder / L".download-notes.txt", "the user's");
    write_file(folder / L"desktop-state.json", "{}");
    NsisInstaller inst = installer(folder.native());
    auto first = inst.create_download_file();
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ(first->parent_path(), folder);
    EXPECT_TRUE(is_download_name(first->filename().native())) << path_to_utf8(*first);
    EXPECT_EQ(fs::file_size(*first), 0u);
    // Entries come back sorted, so the expected list is sorted before comparing: the old
    // left-overs are gone and one new, empty download sits among the kept files.
    auto names = TempFolder::entries(folder);
    const std::vector<std::string> expected = {".download-notes.txt", path_to_utf8(first->filename()), "desktop-state.json",
                                               "quillmarch.exe", "uninstall.exe"};
    std::vector<std::string> sorted = expected;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(names, sorted);

    // Without a registered folder there is nowhere to put a download.
    EXPECT_FALSE(installer(std::nullopt).create_download_file().ok());
}

TEST_F(Installation, NothingRunsWhenAnythingIsWrong) {
    NsisInstaller inst = installer(folder.native());
    const fs::path download = download_of_stand_in(inst);
    ASSERT_FALSE(download.empty());
    // One copy has a valid name but lies outside the folder; the other lies inside but has a name
    // the update does not make.
    const fs::path elsewhere = temp.path() / download.filename();
    ASSERT_TRUE(CopyFileW(download.c_str(), elsewhere.c_str(), FALSE));
    const fs::path wrong_name = folder / L"setup.exe";
    ASSERT_TRUE(CopyFileW(download.c_str(), wrong_name.c_str(), FALSE));

    struct Case {
        const char* what;
        NsisInstaller inst;
        fs::path file;
        std::string version;
    };
    // Each case has a single fault; the version must be plain and newer than the running 2.0.7, so
    // equal, older, a pre-release of 2.0.7 and a version holding a quote are refused.
    Case cases[] = {
        {"not installed", installer(std::nullopt), download, "2.0.8"},
        {"another installation", installer(temp.path().native()), download, "2.0.8"},
        {"a file outside the folder", installer(folder.native()), elsewhere, "2.0.8"},
        {"a file the update did not make", installer(folder.native()), wrong_name, "2.0.8"},
        {"a missing file", installer(folder.native()), folder / L".download-99999999.exe", "2.0.8"},
        {"not a version", installer(folder.native()), download, "2.0.8\" /D=C:\\Evil"},
        {"the running version", installer(folder.native()), download, "2.0.7"},
        {"an older version", installer(folder.native()), download, "2.0.6"},
        {"a pre-release of the running version", installer(folder.native()), download, "2.0.7-rc.1"},
    };
    for (Case& c : cases) {
        // read_everything passes the check, so only the case's own fault can make install fail.
        auto installed = c.inst.install(c.file, c.version, read_everything);
        EXPECT_FALSE(installed.ok()) << c.what;
    }
    // A download whose check fails runs nothing and keeps its name (the update component removes it).
    auto refused = installer(folder.native()).install(download, "2.0.8", [](OpenDownload&) -> Status {
        return fail("the signature does not match the file");
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "the signature does not match the file");
    EXPECT_FALSE(fs::exists(record)) << "an installer ran: " << read_file(record);
    EXPECT_TRUE(fs::exists(download));
    EXPECT_FALSE(fs::exists(folder / install_name_for(download.filename().native())));
}

TEST_F(Installation, NobodyCanReplaceTheDownloadFromItsCheckToTheInstallersStart) {
    const fs::path elsewhere = temp.path() / L"moved.exe";
    std::optional<Attempts> at_check, before_start;
    fs::path started;
    // The hook gets the file about to be started; trying to replace it there and again during the
    // check shows the file stays held over the whole span between them.
    NsisInstaller inst = installer(folder.native(), {}, [&](const fs::path& installer_file) {
        started = installer_file;
        before_start = try_to_replace(installer_file, elsewhere);
    });
    const fs::path download = download_of_stand_in(inst);
    ASSERT_FALSE(download.empty());
    const std::string checked = read_file(download);
    auto program = inst.install(download, "2.0.8", [&](OpenDownload& file) -> Status {
        at_check = try_to_replace(download, elsewhere);
        // Another handle that only reads, sharing everything, may still read it.
        EXPECT_EQ(open_error(download, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE), 0u);
        return read_everything(file);
    });
    ASSERT_TRUE(program.ok()) << program.error();

    // Every attempt met the held handle: a sharing violation.
    const Attempts refused{ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION,
                           ERROR_SHARING_VIOLATION, ERROR_SHARING_VIOLATION};
    ASSERT_TRUE(at_check && before_start);
    EXPECT_EQ(*at_check, refused);
    EXPECT_EQ(*before_start, refused);
    EXPECT_FALSE(fs::exists(elsewhere));
    // The file that was checked is the one that runs, and it was started.
    EXPECT_EQ(started, folder / install_name_for(download.filename().native()));
    EXPECT_EQ(read_file(started), checked);
    // The launched program records its command line followed by a newline, in the same form
    // installer_command_line builds.
    EXPECT_EQ(read_file(record), "\"" + path_to_utf8(started) + "\" /S /RESTART /D=" + path_to_utf8(folder) + "\n");
}

TEST_F(Installation, TheInstallerRunsSilentlyFromTheFolderAndIsLeftRunning) {
    NsisInstaller inst = installer(folder.native());
    const fs::path download = download_of_stand_in(inst);
    ASSERT_FALSE(download.empty());
    auto program = inst.install(download, "2.0.8", read_everything);
    ASSERT_TRUE(program.ok()) << program.error();
    // Success returns the UTF-8 path of the program file in the folder.
    EXPECT_EQ(*program, path_to_utf8(folder / L"quillmarch.exe"));

    // It runs as .install-…: the download's name is free, so the update's clean-up removes nothing.
    const fs::path running = folder / install_name_for(download.filename().native());
    // The download was renamed to its install name before starting, so the download name no longer
    // exists.
    EXPECT_FALSE(fs::exists(download));
    EXPECT_TRUE(fs::exists(running));
    const std::string expected = "\"" + path_to_utf8(running) + "\" /S /RESTART /D=" + path_to_utf8(folder) + "\n";
    EXPECT_EQ(read_file(record), expected);

    // Its file cannot go while it runs; once it has ended, the next clean-up removes it.
    inst.remove_left_over_files();
    write_file(release, "");
    bool gone = false;
    for (int i = 0; i < 100 && !gone; ++i) {
        Sleep(100);
        inst.remove_left_over_files();
        gone = !fs::exists(running);
    }
    EXPECT_TRUE(gone);
}

TEST_F(Installation, AnInstallerThatEndsAtOnceHasFailedAndItsFileGoes) {
    // Status 2 makes the launched program end at once with that status, inside the 1500 ms
    // start_check, so install reports failure naming the status, while the record shows it did
    // start and no update file remains.
    set_variable(L"QM_STAND_IN_STATUS", L"2");
    NsisInstaller inst = installer(folder.native());
    const fs::path download = download_of_stand_in(inst);
    ASSERT_FALSE(download.empty());
    auto program = inst.install(download, "2.0.8", read_everything);
    ASSERT_FALSE(program.ok());
    EXPECT_NE(program.error().find("status 2"), std::string::npos) << program.error();
    EXPECT_FALSE(read_file(record).empty());
    EXPECT_FALSE(has_update_files());
}

TEST(PlatformPart, IsWinHttpAndTheInstallerForTheWindowsTarget) {
    app::windows_desktop::WindowsPort port;
    // The part must report the windows target, x86_64 and the nsis bundle type, with both an HTTP
    // client and an installer present.
    auto part = port.updater_part();
    ASSERT_TRUE(part.ok()) << part.error();
    EXPECT_EQ(part->target.target, "windows");
    EXPECT_EQ(part->target.arch, "x86_64");
    EXPECT_EQ(part->target.bundle_type, "nsis");
    ASSERT_TRUE(part->http);
    ASSERT_TRUE(part->installer);
    // This test program is not an installed quillmarch.exe: it can check, not install.
    auto file = part->installer->create_download_file();
    ASSERT_FALSE(file.ok());
    EXPECT_NE(file.error().find("cannot be updated in place"), std::string::npos) << file.error();
    // The feed request is expected to fail here.
    EXPECT_FALSE(part->http->get("http://updates.quillmarch.com/feed.json", 100).ok());
}

}  // namespace
}  // namespace qm::updater::windows_desktop
