// Which package installed a program: the folders the per-machine MSI and the per-user setup
// register, against the program's own folder, in temporary folders (the registry's own values are
// read by the MSI's and the setup's tests under Wine).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "temp_folder.h"
#include "updater/installed_by.h"
#include "port/windows/updater/installations.h"

namespace qm::updater::windows_desktop {
namespace {

namespace fs = std::filesystem;
using qm::testing::TempFolder;
using qm::testing::write_file;

// Two installations in a temporary folder, one per package; each holds the program, and only the
// per-user one holds an uninstaller, which the last case relies on.
struct Folders {
    Folders() {
        fs::create_directories(machine);
        fs::create_directories(user);
        write_file(machine / L"quillmarch.exe", "program");
        write_file(user / L"quillmarch.exe", "program");
        write_file(user / L"uninstall.exe", "uninstaller");
    }
    // temp is declared first, so it is built before machine and user, whose initialisers read
    // temp.path(); the constructor body then creates the folders.
    TempFolder temp;
    fs::path machine = temp.path() / L"Program Files" / L"Quillmarch";
    fs::path user = temp.path() / L"Local" / L"Programs" / L"Quillmarch";
};

// Upper-cases in place with the Win32 call, giving a registered folder that differs from the real
// one only in case.
std::wstring upper(std::wstring text) {
    CharUpperW(text.data());
    return text;
}

TEST(InstalledBy, TheProgramsOwnFolderDecides) {
    Folders f;
    struct Case {
        const char* what;
        fs::path program;
        std::optional<std::wstring> machine, user;
        InstalledBy expected;
    };
    // The program's own folder decides: with both packages registered, its folder picks one; a
    // registration differing in case or with a trailing backslash still matches; a program
    // elsewhere, or a registered folder that is gone, gives other.
    const Case cases[] = {
        {"the MSI's folder", f.machine / L"quillmarch.exe", f.machine.native(), std::nullopt, InstalledBy::msi},
        {"the MSI's folder, registered in another spelling", f.machine / L"quillmarch.exe",
         upper(f.machine.native()) + L"\\", std::nullopt, InstalledBy::msi},
        {"the MSI's folder while the setup is installed too", f.machine / L"quillmarch.exe", f.machine.native(),
         f.user.native(), InstalledBy::msi},
        {"the setup's folder while the MSI is installed too", f.user / L"quillmarch.exe", f.machine.native(),
         f.user.native(), InstalledBy::per_user_setup},
        {"the setup's folder", f.user / L"quillmarch.exe", std::nullopt, f.user.native(), InstalledBy::per_user_setup},
        {"a copy elsewhere", f.temp.path() / L"quillmarch.exe", f.machine.native(), f.user.native(), InstalledBy::other},
        {"nothing registered", f.machine / L"quillmarch.exe", std::nullopt, std::nullopt, InstalledBy::other},
        {"the MSI's registration names a folder that is gone", f.user / L"quillmarch.exe",
         (f.temp.path() / L"gone").native(), std::nullopt, InstalledBy::other},
        // The setup's installation holds its uninstaller; the MSI's has none.
        {"the MSI's folder registered as the setup's", f.machine / L"quillmarch.exe", std::nullopt, f.machine.native(),
         InstalledBy::other},
    };
    for (const Case& c : cases) EXPECT_EQ(installed_by(c.program, c.machine, c.user), c.expected) << c.what;
}

TEST(InstalledBy, AnMsiInstallationHasNoInAppUpdates) {
    // A section with an https endpoint and a key; only the MSI installation is refused in-app
    // updates.
    const std::string section = R"({"endpoints": ["https://updates.example/{{target}}.json"], "pubkey": "k"})";
    EXPECT_FALSE(in_app_updates(section, InstalledBy::msi));
    EXPECT_TRUE(in_app_updates(section, InstalledBy::per_user_setup));
    EXPECT_TRUE(in_app_updates(section, InstalledBy::other));
    // Without a usable endpoint no package has them.
    EXPECT_FALSE(in_app_updates(std::nullopt, InstalledBy::per_user_setup));
    // A section whose only endpoint is http and which has no key gives no updates either.
    EXPECT_FALSE(in_app_updates(R"({"endpoints": ["http://updates.example/"]})", InstalledBy::other));
}

}  // namespace
}  // namespace qm::updater::windows_desktop
