// The application menu as each window's Win32 menu bar, with one accelerator table. The core's
// model decides the tree; this file maps its shortcuts to virtual keys, renders the bar, and
// finds the item a command id or a key press names.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "menu/menu_model.h"

namespace qm::shell::windows_desktop {

struct MenuItemPlan {
    menu::Entry::Kind kind = menu::Entry::Kind::Separator;
    WORD command = 0;          // the WM_COMMAND id of an item
    std::string id;            // a custom item's id
    std::wstring text;         // as shown: the label, then a tab and the shortcut when it has one
    menu::Role role = menu::Role::Undo;
    std::optional<ACCEL> key;  // its shortcut
    // The accelerator table delivers the key as a choice of the item. The editing items only
    // show theirs: the web view handles those keys itself, as the page expects.
    bool bound = false;
    std::optional<menu::AboutInfo> about;
    std::vector<MenuItemPlan> entries;   // a submenu's
};

struct MenuPlan {
    std::vector<MenuItemPlan> submenus;
    std::vector<ACCEL> accelerators;     // the bound shortcuts

    const MenuItemPlan* item(WORD command) const;
    // The command of the bound shortcut for this key with exactly these modifiers (FCONTROL,
    // FALT, FSHIFT); nothing when no item has it.
    std::optional<WORD> command_for_key(UINT virtual_key, BYTE modifiers) const;
    // Whether a menu of the bar begins with this letter (A to Z), which Alt opens it with.
    bool opens_with(wchar_t letter) const;
};

// Every shortcut of the model mapped to a virtual key; the first one that does not map fails the
// whole menu.
Result<MenuPlan> plan_menu(const menu::Menu& model);
// The shortcut's key (FVIRTKEY with its modifiers), or why it has none here.
Result<ACCEL> accelerator_for(const menu::Shortcut& shortcut, WORD command);
// How a menu shows a shortcut: "Ctrl+Shift+A", "Alt+Left", "F11", "Ctrl+=".
std::string shortcut_text(const menu::Shortcut& shortcut);

// A new menu bar for one window (the window destroys it with itself); nullptr on failure.
HMENU render_menu_bar(const MenuPlan& plan);
// The accelerator table of the bound shortcuts; nullptr when there are none.
HACCEL accelerator_table(const MenuPlan& plan);

// A label shown as written on a menu item or a button: "&" is a character, not an access key.
std::wstring literal_label(const std::string& label);

// What the About item shows: its name, the version and the website under its label, nothing else.
struct AboutText {
    std::wstring title;
    std::wstring heading;
    std::wstring body;    // with the website as a link ("<a href=…>label</a>")
};
AboutText about_text(const menu::AboutInfo& about);

}  // namespace qm::shell::windows_desktop
