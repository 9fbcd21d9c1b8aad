// The About item: the system's task dialog from the common controls 6, with the website as a link
// (a plain message box has no link).
#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "platform/windows/win32_text.h"
#include "webview2_harness.h"

namespace qm::win32::testing {
namespace {

using About = Backend;

WORD about_command(const MenuPlan& plan) {
    for (const MenuItemPlan& submenu : plan.submenus) {
        for (const MenuItemPlan& item : submenu.entries) {
            if (item.kind == menu::Entry::Kind::Standard && item.role == menu::Role::About) return item.command;
        }
    }
    return 0;
}

// A visible top-level window of this process with that title, once one shows (at most 10 s).
HWND wait_for_own_window(const std::wstring& title) {
    for (int i = 0; i < 1000; ++i) {
        HWND found = nullptr;
        for (HWND w = FindWindowExW(nullptr, nullptr, nullptr, title.c_str()); w && !found;
             w = FindWindowExW(nullptr, w, nullptr, title.c_str())) {
            DWORD process = 0;
            GetWindowThreadProcessId(w, &process);
            if (process == GetCurrentProcessId() && IsWindowVisible(w)) found = w;
        }
        if (found) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return nullptr;
}

struct Child {
    std::wstring window_class;
    std::wstring text;
};

std::vector<Child> children(HWND window) {
    std::vector<Child> all;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM data) -> BOOL {
            wchar_t name[64] = {};
            wchar_t text[512] = {};
            GetClassNameW(child, name, 64);
            GetWindowTextW(child, text, 512);
            reinterpret_cast<std::vector<Child>*>(data)->push_back({name, text});
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&all));
    return all;
}

TEST_F(About, ShowsTheTaskDialogWithTheWebsiteAsALink) {
    auto main = open("main");
    ASSERT_TRUE(main.window);
    const WORD command = about_command(app->menu());
    ASSERT_NE(command, 0);

    std::vector<Child> seen;
    bool shown = false;
    std::thread user([&] {
        HWND dialog = wait_for_own_window(L"About Quillmarch");
        if (!dialog) return;
        shown = true;
        seen = children(dialog);
        // The dialog allows cancelling: closing it ends it, as Esc does.
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    app->menu_command(*main.window, command);   // returns once the dialog is closed
    user.join();

    ASSERT_TRUE(shown) << "no About window";
    std::vector<std::wstring> links;
    std::wstring all;
    for (const Child& c : seen) {
        all += c.window_class + L": " + c.text + L"\n";
        if (_wcsicmp(c.window_class.c_str(), WC_LINK) == 0) links.push_back(c.text);
    }
    ASSERT_EQ(links.size(), 1u) << "the children: " << platform::windows::narrow(all);
    EXPECT_NE(links[0].find(L"quillmarch.com"), std::wstring::npos) << platform::windows::narrow(links[0]);
    EXPECT_NE(links[0].find(L"Version "), std::wstring::npos) << platform::windows::narrow(links[0]);
}

}  // namespace
}  // namespace qm::win32::testing
