// The application menu as each window's Win32 menu bar: items and labels from the core's model,
// the accelerator table, the choices reaching the core, and the shortcuts while the page has the
// focus.
#include "webview2_harness.h"

namespace qm::shell::windows_desktop::testing {
namespace {

using Menus = Hosted;

// Reads the label at a menu position into a zeroed 128-character buffer, so a failed call yields
// an empty string and a longer label comes back cut short. The label includes the text after the
// tab and any "&" mnemonic markers, which the expectations below compare verbatim.
std::wstring item_text(HMENU menu, int position) {
    wchar_t text[128] = {};
    GetMenuStringW(menu, static_cast<UINT>(position), text, 128, MF_BYPOSITION);
    return text;
}

// Separators have no label, so each one is reported as "-". Only MIIM_FTYPE is requested to tell
// them apart. If GetMenuItemCount fails it returns -1, and then the loop never runs and the result
// is empty.
std::vector<std::wstring> texts(HMENU menu) {
    std::vector<std::wstring> all;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        all.push_back(info.fType & MFT_SEPARATOR ? L"-" : item_text(menu, i));
    }
    return all;
}

// Searches only the entries of each submenu, not the top-level bar, and returns the first match. A
// result of 0 means "not found", which the tests rely on through ASSERT_NE(command, 0), so 0 can
// never be a real command identifier.
WORD command_of(const MenuPlan& plan, const std::string& id) {
    for (const MenuItemPlan& submenu : plan.submenus) {
        for (const MenuItemPlan& item : submenu.entries) {
            if (item.id == id) return item.command;
        }
    }
    return 0;
}

// The order of items matters: position 0 to 4 of the bar are the submenus read with GetSubMenu
// below. Only the Edit and Help items carry "&" mnemonics.
TEST_F(Menus, EachWindowsMenuBarIsTheModelWithItsShortcutsAfterATab) {
    auto main = open("main");
    HMENU bar = GetMenu(main.hwnd);
    ASSERT_TRUE(bar);
    EXPECT_EQ(texts(bar), (std::vector<std::wstring>{L"File", L"Edit", L"View", L"Go", L"Help"}));
    EXPECT_EQ(texts(GetSubMenu(bar, 0)),
              (std::vector<std::wstring>{L"Settings\u2026\tCtrl+,", L"Print\u2026\tCtrl+P", L"-", L"Exit"}));
    EXPECT_EQ(texts(GetSubMenu(bar, 1)),
              (std::vector<std::wstring>{L"&Undo\tCtrl+Z", L"&Redo\tCtrl+Y", L"-", L"Cu&t\tCtrl+X", L"&Copy\tCtrl+C",
                                         L"&Paste\tCtrl+V", L"Select &All\tCtrl+A"}));
    EXPECT_EQ(texts(GetSubMenu(bar, 2)),
              (std::vector<std::wstring>{L"Reload Page\tCtrl+R", L"-", L"Actual Size\tCtrl+0", L"Zoom In\tCtrl+=",
                                         L"Zoom Out\tCtrl+-", L"-", L"Full Screen\tF11", L"-",
                                         L"Mini Orva\tCtrl+Shift+A"}));
    EXPECT_EQ(texts(GetSubMenu(bar, 3)),
              (std::vector<std::wstring>{L"Back\tAlt+Left", L"Forward\tAlt+Right", L"-", L"Home\tCtrl+1",
                                         L"Schedule\tCtrl+2", L"Availability\tCtrl+3", L"People\tCtrl+4"}));
    EXPECT_EQ(texts(GetSubMenu(bar, 4)), (std::vector<std::wstring>{L"Quillmarch Help", L"-", L"&About Quillmarch"}));
    // A second window has a bar of its own.
    auto help = open("help");
    EXPECT_TRUE(GetMenu(help.hwnd));
    // Separate HMENU handles mean that changing one window's bar cannot change another's.
    EXPECT_NE(GetMenu(help.hwnd), bar);
}

TEST_F(Menus, TheAcceleratorTableHoldsTheCustomItemsShortcutsOnly) {
    const MenuPlan& plan = backend->menu();
    struct Case {
        const char* id;
        WORD key;
        BYTE modifiers;
    };
    // Each case gives an item id, its virtual key and its modifier flags. For {"orva-mini", 'A',
    // FCONTROL | FSHIFT}, the item's accelerator must hold fVirt FVIRTKEY | FCONTROL | FSHIFT, and
    // the lookup of 'A' with those two modifiers must give the same command.
    const Case cases[] = {
        {"settings", VK_OEM_COMMA, FCONTROL},   {"print", 'P', FCONTROL},          {"reload", 'R', FCONTROL},
        {"zoom-reset", '0', FCONTROL},          {"zoom-in", VK_OEM_PLUS, FCONTROL}, {"zoom-out", VK_OEM_MINUS, FCONTROL},
        {"fullscreen", VK_F11, 0},              {"orva-mini", 'A', FCONTROL | FSHIFT}, {"back", VK_LEFT, FALT},
        {"forward", VK_RIGHT, FALT},            {"go-home", '1', FCONTROL},        {"go-people", '4', FCONTROL},
    };
    for (const Case& c : cases) {
        const WORD command = command_of(plan, c.id);
        ASSERT_NE(command, 0) << c.id;
        // command_for_key returns an optional command, so a miss compares as std::nullopt rather
        // than as 0.
        EXPECT_EQ(plan.command_for_key(c.key, c.modifiers), command) << c.id;
        const MenuItemPlan* item = plan.item(command);
        ASSERT_TRUE(item && item->key);
        EXPECT_EQ(item->key->fVirt, FVIRTKEY | c.modifiers) << c.id;
    }
    // The editing keys stay the page's; a shortcut needs its exact modifiers.
    EXPECT_EQ(plan.command_for_key('C', FCONTROL), std::nullopt);
    EXPECT_EQ(plan.command_for_key('V', FCONTROL), std::nullopt);
    // Ctrl+Shift+= misses even though Ctrl+= is bound: the modifiers must match exactly, not
    // merely include the bound ones.
    EXPECT_EQ(plan.command_for_key(VK_OEM_PLUS, FCONTROL | FSHIFT), std::nullopt);
    EXPECT_EQ(plan.command_for_key('R', 0), std::nullopt);
    // Twelve cases plus two gives 14 entries. Items such as Undo, Copy and Exit add none.
    EXPECT_EQ(plan.accelerators.size(), std::size(cases) + 2);   // also "go-schedule" and "go-availability"
}

TEST_F(Menus, AChosenCustomItemGoesToTheCoresMenuHandler) {
    auto main = open("main");
    // The command goes in the low word of wParam and the notification code is 0, as for a menu
    // choice. The core's handler records the item ids in the order they are chosen.
    SendMessageW(main.hwnd, WM_COMMAND, MAKEWPARAM(command_of(backend->menu(), "zoom-in"), 0), 0);
    SendMessageW(main.hwnd, WM_COMMAND, MAKEWPARAM(command_of(backend->menu(), "help"), 0), 0);
    EXPECT_EQ(menu_events, (std::vector<std::string>{"zoom-in", "help"}));
}

TEST_F(Menus, ShortcutsReachTheMenuWhileThePageHasTheFocus) {
    auto main = open("main");
    auto& accelerator = main.controller->AcceleratorKeyPressed;
    struct Case {
        UINT key;
        BYTE held;
        COREWEBVIEW2_KEY_EVENT_KIND kind;
        std::optional<std::string> chosen;   // none: the key stays the page's
    };
    // The three cases with no choice are Ctrl+C, which stays with the page, a key-up of a bound
    // key, and P without Ctrl.
    const Case cases[] = {
        {VK_OEM_PLUS, FCONTROL, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "zoom-in"},
        {VK_F11, 0, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "fullscreen"},
        {VK_LEFT, FALT, COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN, "back"},
        {'A', FCONTROL | FSHIFT, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "orva-mini"},
        {'2', FCONTROL, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, "go-schedule"},
        {'C', FCONTROL, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, std::nullopt},
        {VK_OEM_PLUS, FCONTROL, COREWEBVIEW2_KEY_EVENT_KIND_KEY_UP, std::nullopt},
        {'P', 0, COREWEBVIEW2_KEY_EVENT_KIND_KEY_DOWN, std::nullopt},
    };
    for (const Case& c : cases) {
        // Cleared for each case so that each expectation sees only that case's choice.
        menu_events.clear();
        // The held modifiers are read while the event is raised, then released at once so that the
        // next case starts with no modifier down.
        hold_modifiers(c.held);
        auto args = make<AcceleratorArgs>(c.key, c.kind);
        accelerator.raise(main.controller->self(), args.get());
        hold_modifiers(0);
        // Handled is set exactly when a menu item matches, and that keeps the key from the page.
        EXPECT_EQ(args->handled, c.chosen.has_value()) << c.key;
        // The choice is made from the loop, after the engine's event.
        EXPECT_TRUE(menu_events.empty());
        // Pumping the loop delivers the deferred choice, which the previous expectation showed had
        // not yet been made.
        pump();
        EXPECT_EQ(menu_events, c.chosen ? std::vector<std::string>{*c.chosen} : std::vector<std::string>{}) << c.key;
    }
}

TEST_F(Menus, TheLoopTranslatesTheShortcutsOfAShellWindow) {
    auto main = open("main");
    hold_modifiers(FCONTROL);
    MSG press{};
    press.hwnd = main.hwnd;
    press.message = WM_KEYDOWN;
    press.wParam = 'R';
    // An lParam of 1 is a repeat count of one. With Ctrl held, R is in the table and is translated
    // and dispatched as "reload". C is not in the table, so translate_accelerator returns false
    // and the message is left for normal handling.
    press.lParam = 1;
    EXPECT_TRUE(backend->translate_accelerator(press));
    press.wParam = 'C';
    EXPECT_FALSE(backend->translate_accelerator(press));
    hold_modifiers(0);
    EXPECT_EQ(menu_events, (std::vector<std::string>{"reload"}));
}

TEST_F(Menus, AboutShowsTheNameTheVersionAndTheWebsiteUnderItsLabel) {
    // The title is "About " followed by the name. The body is a version line, then an anchor whose
    // href is the third field and whose text is the fourth.
    const AboutText text = about_text({"Quillmarch", "2.0.7", "https://quillmarch.com", "quillmarch.com"});
    EXPECT_EQ(text.title, L"About Quillmarch");
    EXPECT_EQ(text.heading, L"Quillmarch");
    EXPECT_EQ(text.body, L"Version 2.0.7\n<a href=\"https://quillmarch.com\">quillmarch.com</a>");
}

TEST_F(Menus, AShortcutWithoutAKeyHereEndsStartUpLikeAMenuThatCannotBeBuilt) {
    // "~" is typed with Shift on the test machine's (US) layout: no key types it alone.
    auto model = menu::checked_menu({menu::submenu("File", {menu::custom_item("tilde", "Tilde", "CmdOrCtrl+~")})});
    ASSERT_TRUE(model.ok()) << model.error();
    shell::AppSetup setup;
    // The lambda captures the checked model by value, so the setup owns its own copy.
    setup.build_menu = [model] { return *model; };
    auto services = std::make_shared<FoldersPlatform>(folder.path());
    auto built = build_backend(Win32Options{std::make_unique<FakeEngine>(), services, nullptr});
    ASSERT_TRUE(built.ok()) << built.error();
    auto hosted = shell::Host::create(std::move(*built), *services, std::move(setup));
    // Creating the host, not building the backend, is where the unmappable shortcut is found. The
    // error names the item's id.
    ASSERT_FALSE(hosted.ok());
    EXPECT_NE(hosted.error().find("tilde"), std::string::npos) << hosted.error();

    // The first flag gives Ctrl, the second Alt and the third Shift, with the key last. With no
    // flags set, the text is the key alone.
    EXPECT_EQ(shortcut_text({true, false, true, "A"}), "Ctrl+Shift+A");
    EXPECT_EQ(shortcut_text({false, true, false, "Left"}), "Alt+Left");
    EXPECT_EQ(shortcut_text({false, false, false, "F11"}), "F11");
}

}  // namespace
}  // namespace qm::shell::windows_desktop::testing
