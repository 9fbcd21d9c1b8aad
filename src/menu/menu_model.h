// The application menu as a portable model: the whole tree of submenus, items, shortcuts and
// separators. A backend renders it (a GtkMenuBar, a Win32 menu bar) and reports the id of a
// chosen custom item; it decides nothing else about the menu.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qm::menu {

// The ids of the custom items: the texts handle_menu_event receives.
namespace ids {
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kPrint = "print";
inline constexpr std::string_view kReload = "reload";
inline constexpr std::string_view kZoomReset = "zoom-reset";
inline constexpr std::string_view kZoomIn = "zoom-in";
inline constexpr std::string_view kZoomOut = "zoom-out";
inline constexpr std::string_view kFullscreen = "fullscreen";
inline constexpr std::string_view kMini = "orva-mini";
inline constexpr std::string_view kBack = "back";
inline constexpr std::string_view kForward = "forward";
inline constexpr std::string_view kHelp = "help";
inline constexpr std::string_view kCheckUpdates = "check-updates";
}  // namespace ids

// The numbered items of the Go menu: id, label, digit of the shortcut, section the page shows.
struct SectionJump {
    std::string_view id;
    std::string_view label;
    char digit;
    std::string_view section;
};
inline constexpr std::array<SectionJump, 4> SECTION_JUMPS = {{
    {"go-home", "Home", '1', "home"},
    {"go-schedule", "Schedule", '2', "schedule"},
    {"go-availability", "Availability", '3', "availability"},
    {"go-people", "People", '4', "people"},
}};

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

// The application menu: File, Edit, View, Go, Help. "Check for Updates…" only when updates
// are configured.
Result<Menu> build_menu(bool updates_configured);

}  // namespace qm::menu
