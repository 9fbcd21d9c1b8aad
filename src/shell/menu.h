// The menu bar as the native interface takes it: the whole tree of submenus, items, shortcuts and
// separators, as a portable value. A backend renders it (a GtkMenuBar, a Win32 menu bar) and reports
// the id of a chosen custom item; it decides nothing else about the menu. What the application's
// menu holds is menu/menu_model.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qm::menu {

// A keyboard shortcut as the menu writes it: modifiers and a key joined by "+"
// ("CmdOrCtrl+,", "Alt+Left", "F11", "CmdOrCtrl+Shift+A"). CmdOrCtrl is the platform's
// primary modifier (Ctrl on Linux and Windows).
struct Shortcut {
    bool primary = false;
    bool alt = false;
    bool shift = false;
    // A single printable ASCII character (letters upper case), the key that types it without
    // Shift; or a named key: "Left", "Right", "Up", "Down", "F1" … "F24".
    std::string key;
    bool operator==(const Shortcut&) const = default;
};

// Both backends map this one parse to their own key codes.
Result<Shortcut> parse_shortcut(std::string_view text);

// Items whose action, label and shortcut are the platform's own.
enum class Role { Undo, Redo, Cut, Copy, Paste, SelectAll, Quit, About };

// What the About item shows, and nothing else.
struct AboutInfo {
    std::string name;
    std::string version;
    std::string website;
    std::string website_label;
    bool operator==(const AboutInfo&) const = default;
};

struct Entry {
    enum class Kind { Custom, Standard, Separator, Submenu };
    Kind kind = Kind::Separator;
    std::string id;                  // custom item
    std::string label;               // custom item; standard item's label override ("" = the platform's); submenu title
    std::string shortcut;            // custom item, as written; "" = none
    Role role = Role::Undo;          // standard item
    std::optional<AboutInfo> about;  // the About item
    std::vector<Entry> entries;      // submenu
};

Entry custom_item(std::string_view id, std::string_view label, std::string_view shortcut = {});
Entry standard_item(Role role, std::string_view label = {});
Entry about_item(AboutInfo about);
Entry separator();
Entry submenu(std::string_view title, std::vector<Entry> entries);

struct Menu {
    std::vector<Entry> submenus;   // the top level, in order
};

// Checks every entry of a tree and returns it as a menu, or the first fault: a custom item
// without id or label, an id used twice, a shortcut that does not parse, a submenu without
// title, an entry that is not a submenu at the top level. No partial menu is ever returned.
Result<Menu> checked_menu(std::vector<Entry> tree);

}  // namespace qm::menu
