// The About item: the system's task dialog from the common controls 6, with the website as a link
// (a plain message box has no link).
#include <windows.h>
#include <commctrl.h>

#include <thread>

#include "own_windows.h"
#include "port/windows/services/win32_text.h"
#include "webview2_harness.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using About = Hosted;

WORD about_command(const MenuPlan& plan) {
    for (const MenuItemPlan& submenu : plan.submenus) {
        for (const MenuItemPlan& item : submenu.entries) {
            if (item.kind == menu::Entry::Kind::Standard && item.role == menu::Role::About) return item.command;
        }
    }
    return 0;
}

TEST_F(About, ShowsTheTaskDialogWithTheWebsiteAsALink) {
    auto main = open("main");
    ASSERT_TRUE(main.window);
    const WORD command = about_command(backend->menu());
    ASSERT_NE(command, 0);

    std::vector<qm::testing::ChildWindow> seen;
    bool shown = false;
    std::thread user([&] {
        HWND dialog = qm::testing::wait_for_window(nullptr, L"About Quillmarch", true);
        if (!dialog) return;
        shown = true;
        seen = qm::testing::child_windows(dialog);
        // The dialog allows cancelling: closing it ends it, as Esc does.
        PostMessageW(dialog, WM_CLOSE, 0, 0);
    });
    SendMessageW(main.hwnd, WM_COMMAND, MAKEWPARAM(command, 0), 0);   // returns once the dialog is closed
    user.join();

    ASSERT_TRUE(shown) << "no About window";
    std::vector<std::wstring> links;
    std::wstring all;
    for (const qm::testing::ChildWindow& c : seen) {
        all += c.window_class + L": " + c.text + L"\n";
        if (_wcsicmp(c.window_class.c_str(), WC_LINK) == 0) links.push_back(c.text);
    }
    ASSERT_EQ(links.size(), 1u) << "the children: " << platform::windows_desktop::narrow(all);
    EXPECT_NE(links[0].find(L"quillmarch.com"), std::wstring::npos) << platform::windows_desktop::narrow(links[0]);
    EXPECT_NE(links[0].find(L"Version "), std::wstring::npos) << platform::windows_desktop::narrow(links[0]);
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
