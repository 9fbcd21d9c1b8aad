// The Win32 services: the taskbar overlay's icon, external opening, the known folders.
#include <gtest/gtest.h>

#include <windows.h>

#include <objbase.h>

#include "common/utf8_path.h"
#include "config/build_values.h"
#include "platform/badge_image.h"
#include "port/windows/services/known_folders.h"
#include "port/windows/services/open_external.h"
#include "port/windows/services/taskbar_overlay.h"
#include "port/windows/services/toast.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/services/windows_services.h"
#include "temp_folder.h"

namespace qm::platform::windows_desktop {
namespace {

// The icon's colour bitmap read back as 32-bit BGRA, rows top to bottom.
std::vector<std::uint8_t> icon_pixels(HICON icon, int* width, int* height) {
    // GetIconInfo creates copies of the colour and mask bitmaps, which the caller must delete
    // (done below). On failure, width and height are left untouched.
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    *width = bitmap.bmWidth;
    *height = bitmap.bmHeight;
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof request.bmiHeader;
    request.bmiHeader.biWidth = bitmap.bmWidth;
    // A negative height asks for a top-down DIB, so row 0 is the top row, in the same order as the
    // badge picture.
    request.bmiHeader.biHeight = -bitmap.bmHeight;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    // Four bytes per pixel: a 16×16 icon would give 1024 bytes.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(bitmap.bmWidth * bitmap.bmHeight * 4));
    HDC dc = GetDC(nullptr);
    const int rows = GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(bitmap.bmHeight), pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    // Fewer rows copied than requested gives an empty result, which then fails the size assertion.
    if (rows != bitmap.bmHeight) return {};
    return pixels;
}

TEST(TaskbarOverlay, TheIconHoldsTheBadgePictureAsBgraWithItsAlpha) {
    // The counts cover one digit, two digits, 10 and a large number.
    for (std::int64_t count : {1, 7, 10, 4242}) {
        const BadgeImage picture = badge_image(count);
        HICON icon = icon_from_badge(picture);
        ASSERT_TRUE(icon) << count;
        int width = 0, height = 0;
        const std::vector<std::uint8_t> pixels = icon_pixels(icon, &width, &height);
        DestroyIcon(icon);
        ASSERT_EQ(width, kBadgeSize);
        ASSERT_EQ(height, kBadgeSize);
        ASSERT_EQ(pixels.size(), picture.size());
        std::size_t differing = 0;
        // The picture is read as RGBA and the icon as BGRA: bytes 0 and 2 are swapped, while green
        // and alpha keep their places. The count is of differing pixels, not bytes.
        for (std::size_t i = 0; i < picture.size(); i += 4) {
            const bool same = pixels[i] == picture[i + 2] && pixels[i + 1] == picture[i + 1] &&
                              pixels[i + 2] == picture[i] && pixels[i + 3] == picture[i + 3];
            if (!same) ++differing;
        }
        EXPECT_EQ(differing, 0u) << "count " << count;
    }
}

TEST(ShellExecuteCall, FillsTheStructureFromThePortableParameters) {
    // The non-ASCII URL must reach lpFile as UTF-16 with every character unchanged.
    ShellExecuteCall url(open_with_default_verb("https://quillmarch.com/\u00e9t\u00e9?q=\u65e5"));
    const SHELLEXECUTEINFOW& u = url.info();
    EXPECT_EQ(u.cbSize, 112u);
    // No mask and a null verb let the shell use the file's default verb.
    EXPECT_EQ(u.fMask, 0u);
    EXPECT_EQ(u.hwnd, nullptr);
    EXPECT_EQ(u.lpVerb, nullptr);
    EXPECT_EQ(std::wstring(u.lpFile), L"https://quillmarch.com/\u00e9t\u00e9?q=\u65e5");
    EXPECT_EQ(u.lpParameters, nullptr);
    EXPECT_EQ(u.lpDirectory, nullptr);
    EXPECT_EQ(u.nShow, SW_SHOWNORMAL);
    EXPECT_EQ(u.lpClass, nullptr);

    ShellExecuteCall folder(explore_folder("..\\Rapports \u00e9t\u00e9"));
    const SHELLEXECUTEINFOW& f = folder.info();
    EXPECT_EQ(std::wstring(f.lpVerb), L"explore");
    EXPECT_EQ(std::wstring(f.lpClass), L"folder");
    EXPECT_EQ(std::wstring(f.lpFile), L"..\\Rapports \u00e9t\u00e9");
    EXPECT_EQ(f.nShow, SW_SHOWNORMAL);
    EXPECT_EQ(f.fMask, static_cast<ULONG>(SEE_MASK_CLASSNAME));   // without it lpClass is ignored
}

// The shell calls open_external makes, recorded.
struct Recorder {
    // The folders passed to open_folder, in call order.
    std::vector<std::wstring> folders;
    struct Execution {
        std::wstring verb, file, class_name;
        int show;
    };
    std::vector<Execution> executions;
    // Sets what open_folder reports, so that a test can force the fallback to explore.
    bool folder_call_succeeds = true;
    // The lambdas capture this, so the Recorder must outlive every use of the returned calls.
    ShellCalls calls() {
        ShellCalls c;
        c.open_folder = [this](const std::wstring& folder) {
            folders.push_back(folder);
            return folder_call_succeeds;
        };
        c.shell_execute = [this](SHELLEXECUTEINFOW* info) {
            // A null verb or class is recorded as an empty string, so "absent" compares as L"".
            executions.push_back({info->lpVerb ? info->lpVerb : L"", info->lpFile, info->lpClass ? info->lpClass : L"",
                                  info->nShow});
            return TRUE;
        };
        return c;
    }
};

TEST(OpenExternal, UrlsGoToTheirHandlerAndFoldersToTheFolderView) {
    testing::TempFolder temp;
    const std::filesystem::path folder = temp.path() / path_from_utf8("Dossier \u00e9t\u00e9 \u65e5\u672c");
    std::filesystem::create_directories(folder);
    testing::write_file(temp.path() / "file.txt", "x");

    Recorder r;
    // Each of the three texts, a URL, a plain file and a path that does not exist, goes to
    // shell_execute. Only an existing directory goes to open_folder.
    open_external("mailto:a@example.org", r.calls());
    open_external(path_to_utf8(temp.path() / "file.txt"), r.calls());   // a file is no folder
    open_external(path_to_utf8(temp.path() / "missing"), r.calls());
    EXPECT_TRUE(r.folders.empty());
    ASSERT_EQ(r.executions.size(), 3u);
    EXPECT_EQ(r.executions[0].file, L"mailto:a@example.org");
    EXPECT_EQ(r.executions[0].verb, L"");
    EXPECT_EQ(r.executions[0].class_name, L"");
    // A file path is passed in its native wide form.
    EXPECT_EQ(r.executions[1].file, (temp.path() / "file.txt").native());

    Recorder shown;
    open_external(path_to_utf8(folder), shown.calls());
    EXPECT_EQ(shown.folders, std::vector<std::wstring>{folder.native()});
    EXPECT_TRUE(shown.executions.empty());
}

TEST(OpenExternal, AFolderWhoseFolderCallFailsOpensWithExploreAndTheTextUnchanged) {
    testing::TempFolder temp;
    const std::filesystem::path folder = temp.path() / path_from_utf8("R\u00e9ports");
    std::filesystem::create_directories(folder);
    wchar_t previous[MAX_PATH];
    // The current directory is saved and restored right after the call, before any assertion, so a
    // failure cannot leave it changed.
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW(temp.path().c_str());
    Recorder r;
    r.folder_call_succeeds = false;
    open_external("R\u00e9ports", r.calls());   // relative: made absolute for the folder call only
    SetCurrentDirectoryW(previous);
    ASSERT_EQ(r.folders.size(), 1u);
    // The folder call gets the absolute path, while the explore fallback keeps the text as given.
    EXPECT_EQ(std::filesystem::path(r.folders[0]), folder);
    ASSERT_EQ(r.executions.size(), 1u);
    EXPECT_EQ(r.executions[0].verb, L"explore");
    EXPECT_EQ(r.executions[0].class_name, L"folder");
    EXPECT_EQ(r.executions[0].file, L"R\u00e9ports");
    EXPECT_EQ(r.executions[0].show, SW_SHOWNORMAL);
}

TEST(OpenExternal, FolderPathsAreMadeAbsoluteWithoutAnExtendedLengthPrefix) {
    testing::TempFolder temp;
    const std::wstring plain = temp.path().native();
    EXPECT_EQ(absolute_folder_path(narrow(L"\\\\?\\" + plain)), plain);
    EXPECT_EQ(std::filesystem::path(absolute_folder_path(narrow(plain + L"\\sub\\..\\"))), std::filesystem::path(plain + L"\\"));
    EXPECT_TRUE(names_directory(narrow(plain)));
    // An empty string names no directory.
    EXPECT_FALSE(names_directory(""));
}

TEST(OpenExternal, ALinkToAFolderCountsAsAFolder) {
    testing::TempFolder temp;
    std::filesystem::create_directories(temp.path() / "target");
    std::error_code ec;
    std::filesystem::create_directory_symlink(temp.path() / "target", temp.path() / "link", ec);
    // Making a directory link can need a privilege the test lacks, so the test is skipped rather
    // than failed.
    if (ec) GTEST_SKIP() << "this system cannot make a directory link: " << ec.message();
    EXPECT_TRUE(names_directory(path_to_utf8(temp.path() / "link")));
}

TEST(KnownFolders, RoamingAppDataAndDownloadsResolve) {
    wchar_t appdata[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(L"APPDATA", appdata, MAX_PATH);
    ASSERT_GT(n, 0u);
    const auto roaming = roaming_app_data_folder();
    ASSERT_TRUE(roaming);
    // The roaming folder must match APPDATA. Downloads must be an existing directory different
    // from it.
    EXPECT_EQ(*roaming, std::filesystem::path(appdata));
    const auto downloads = downloads_folder();
    ASSERT_TRUE(downloads);
    EXPECT_TRUE(std::filesystem::is_directory(*downloads));
    EXPECT_NE(*downloads, *roaming);

    WindowsPlatform platform;
    // The per-user folder is the roaming folder joined with the application identifier.
    EXPECT_EQ(platform.per_user_folder(), *roaming / std::string(build::kAppIdentifier));
    EXPECT_EQ(platform.downloads_folder(), downloads);
    EXPECT_EQ(platform.titlebar_double_click_action(), "Maximize");
}

TEST(Toast, TheApplicationIdentityIsRegisteredForTheUserWithItsNameAndIcon) {
    // The process id makes the key unique, so concurrent runs do not share a registry entry.
    const std::string id = "com.quillmarch.test-identity-" + std::to_string(GetCurrentProcessId());
    const std::wstring key = L"Software\\Classes\\AppUserModelId\\" + wide(id);
    const std::wstring icon = L"C:\\Program Files\\Quillmarch \u00e9\\quillmarch.png";
    ASSERT_TRUE(register_app_user_model_id(id, "Quillmarch \u00e9t\u00e9", icon).ok());
    // The size is in bytes, as RegGetValueW expects. A missing or unreadable value becomes
    // "<missing>" and fails the comparison.
    const auto read = [&](const wchar_t* name) {
        wchar_t value[128] = {};
        DWORD size = sizeof value;
        const LSTATUS rc = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size);
        return rc == ERROR_SUCCESS ? std::wstring(value) : std::wstring(L"<missing>");
    };
    const std::wstring name = read(L"DisplayName");
    const std::wstring icon_uri = read(L"IconUri");
    // The key is deleted before the assertions, so a failing test leaves no entry behind.
    RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
    EXPECT_EQ(name, L"Quillmarch \u00e9t\u00e9");
    EXPECT_EQ(icon_uri, icon);
}

TEST(TaskbarOverlay, SetAndRemovedOnARealWindow) {
    HWND window = CreateWindowExW(0, L"STATIC", L"overlay", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_TRUE(window);
    (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    const Status set = set_taskbar_overlay(window, badge_image(3), "3 unread");
    // A std::nullopt picture with empty text removes the overlay. The window is destroyed before
    // either status is checked, so a failure still cleans it up.
    const Status removed = set_taskbar_overlay(window, std::nullopt, "");
    DestroyWindow(window);
    EXPECT_TRUE(set.ok()) << set.error();
    EXPECT_TRUE(removed.ok()) << removed.error();
}

}  // namespace
}  // namespace qm::platform::windows_desktop
