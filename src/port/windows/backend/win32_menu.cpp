/*
 * Turns the core's menu model into a plan, then into Win32 menus and an accelerator table.
 * plan_menu walks the tree once with a single Planner, which gives each clickable item the next
 * command id, maps its shortcut to a virtual key and appends the shortcut's text after a tab. A
 * shortcut that maps to no key fails the whole plan. render_menu_bar (once per window) and
 * accelerator_table then read the resulting MenuPlan, and lookups lead from a command id or a key
 * press back to its item.
 */
#include "port/windows/backend/win32_menu.h"

#include <algorithm>
#include <cstdlib>
#include <cwctype>

#include "port/windows/services/win32_text.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::wide;

// Command id of the first clickable item; each later one takes the next id, so ids stay distinct
// across the whole bar.
constexpr WORD kFirstCommand = 100;

// The platform's own items: their Windows labels and shortcuts.
struct PlatformItem {
    menu::Role role;
    const wchar_t* label;   // with its access key
    const char* shortcut;   // "" = none
};

const PlatformItem kPlatformItems[] = {
    {menu::Role::Undo, L"&Undo", "CmdOrCtrl+Z"},
    {menu::Role::Redo, L"&Redo", "CmdOrCtrl+Y"},
    {menu::Role::Cut, L"Cu&t", "CmdOrCtrl+X"},
    {menu::Role::Copy, L"&Copy", "CmdOrCtrl+C"},
    {menu::Role::Paste, L"&Paste", "CmdOrCtrl+V"},
    {menu::Role::SelectAll, L"Select &All", "CmdOrCtrl+A"},
    {menu::Role::Quit, L"E&xit", ""},
    {menu::Role::About, L"&About", ""},
};

// Linear lookup of a role's Windows label and shortcut in the table above.
const PlatformItem& platform_item(menu::Role role) {
    for (const PlatformItem& item : kPlatformItems) {
        if (item.role == role) return item;
    }
    return kPlatformItems[0];
}

// Uppercase letters and digits are their own virtual-key codes, a few punctuation keys have fixed
// OEM codes, arrows and F1 to F24 go by name, and any other single character asks the user's
// keyboard layout; anything else gives nullopt.
std::optional<UINT> virtual_key(const std::string& key) {
    if (key.size() == 1) {
        const char c = key[0];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return UINT(c);
        switch (c) {
            case '=':
            case '+':
                return VK_OEM_PLUS;   // the key that carries "=" and "+"
            case '-':
                return VK_OEM_MINUS;
            case ',':
                return VK_OEM_COMMA;
            case '.':
                return VK_OEM_PERIOD;
            default:
                break;
        }
        // Another character: the key of the user's layout that types it without Shift.
        const SHORT scan = VkKeyScanW(static_cast<wchar_t>(c));
        // A high byte other than zero means the character needs Shift or another modifier, so it
        // is refused rather than bound to the key of a different character.
        if (scan != -1 && HIBYTE(scan) == 0) return LOBYTE(scan);
        return std::nullopt;
    }
    if (key == "Left") return VK_LEFT;
    if (key == "Right") return VK_RIGHT;
    if (key == "Up") return VK_UP;
    if (key == "Down") return VK_DOWN;
    // For example "F11" gives VK_F1 + 10, while "F0", "F25" and "Fx" (atoi gives 0) fall through
    // to nullopt; a lone "F" never gets here, because the one-character branch takes it.
    if (key.size() >= 2 && key[0] == 'F') {
        const int n = std::atoi(key.c_str() + 1);
        if (n >= 1 && n <= 24) return UINT(VK_F1 + n - 1);
    }
    return std::nullopt;
}

// Carries the running command id and the collected accelerators through one recursive walk, so
// both cover every submenu.
struct Planner {
    WORD next = kFirstCommand;
    std::vector<ACCEL> accelerators;

    // Separators and submenus get no command id; a submenu recurses and stops at the first child
    // that fails.
    Result<MenuItemPlan> item(const menu::Entry& e) {
        MenuItemPlan p;
        p.kind = e.kind;
        std::string shortcut;
        switch (e.kind) {
            case menu::Entry::Kind::Separator:
                return p;
            case menu::Entry::Kind::Submenu:
                p.text = literal_label(e.label);
                for (const menu::Entry& child : e.entries) {
                    auto inner = item(child);
                    if (!inner) return fail(inner.error());
                    p.entries.push_back(std::move(*inner));
                }
                return p;
            case menu::Entry::Kind::Custom:
                p.id = e.id;
                p.text = literal_label(e.label);
                shortcut = e.shortcut;
                // Only custom items can reach the accelerator table; a standard item keeps bound
                // false, so its shortcut only appears in its text.
                p.bound = true;
                break;
            case menu::Entry::Kind::Standard: {
                const PlatformItem& platform = platform_item(e.role);
                p.role = e.role;
                p.about = e.about;
                if (!e.label.empty()) {
                    p.text = literal_label(e.label);   // an override is shown as written
                } else if (e.role == menu::Role::About && e.about) {
                    p.text = std::wstring(platform.label) + L" " + literal_label(e.about->name);
                } else {
                    p.text = platform.label;
                }
                shortcut = platform.shortcut;
                break;
            }
        }
        // Items without a shortcut take an id too, e.g. the third clickable item gets
        // kFirstCommand + 2.
        p.command = next++;
        if (!shortcut.empty()) {
            auto parsed = menu::parse_shortcut(shortcut);
            if (!parsed) return fail("the menu item " + e.id + ": " + parsed.error());
            auto key = accelerator_for(*parsed, p.command);
            if (!key) return fail("the menu item " + e.id + ": " + key.error());
            p.key = *key;
            p.text += L"\t" + wide(shortcut_text(*parsed));
            if (p.bound) accelerators.push_back(*key);
        } else {
            // A custom item without a shortcut has no accelerator, so it counts as not bound.
            p.bound = false;
        }
        return p;
    }
};

// Depth-first search; separators are skipped because their id stays 0, and submenus are searched
// but never matched themselves.
const MenuItemPlan* find(const std::vector<MenuItemPlan>& entries, WORD command) {
    for (const MenuItemPlan& e : entries) {
        if (e.kind == menu::Entry::Kind::Submenu) {
            if (const MenuItemPlan* inner = find(e.entries, command)) return inner;
        } else if (e.kind != menu::Entry::Kind::Separator && e.command == command) {
            return &e;
        }
    }
    return nullptr;
}

// On failure the popup made here is destroyed; once it is appended with MF_POPUP it belongs to the
// parent menu and goes with it.
bool append(HMENU menu, const MenuItemPlan& e) {
    switch (e.kind) {
        case menu::Entry::Kind::Separator:
            return AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        case menu::Entry::Kind::Submenu: {
            HMENU inner = CreatePopupMenu();
            if (!inner) return false;
            for (const MenuItemPlan& child : e.entries) {
                if (!append(inner, child)) {
                    DestroyMenu(inner);
                    return false;
                }
            }
            if (AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(inner), e.text.c_str())) return true;
            DestroyMenu(inner);
            return false;
        }
        case menu::Entry::Kind::Custom:
        case menu::Entry::Kind::Standard:
            return AppendMenuW(menu, MF_STRING, e.command, e.text.c_str());
    }
    return false;
}

}  // namespace

// Doubles each '&', e.g. "Save & Quit" becomes "Save && Quit", which Win32 shows as one ampersand
// with no access key.
std::wstring literal_label(const std::string& label) {
    std::wstring out;
    for (wchar_t c : wide(label)) {
        if (c == L'&') out += L'&';
        out += c;
    }
    return out;
}

const MenuItemPlan* MenuPlan::item(WORD command) const { return find(submenus, command); }

bool MenuPlan::opens_with(wchar_t letter) const {
    return std::any_of(submenus.begin(), submenus.end(), [letter](const MenuItemPlan& menu) {
        // Compares only the first character of each bar menu's text, ignoring case.
        return !menu.text.empty() && std::towupper(menu.text.front()) == std::towupper(letter);
    });
}

std::optional<WORD> MenuPlan::command_for_key(UINT key, BYTE modifiers) const {
    for (const ACCEL& a : accelerators) {
        // FVIRTKEY is masked out and the modifier set must match exactly, so Ctrl+Shift+A is not
        // found when only FCONTROL is given.
        if (a.key == key && (a.fVirt & (FCONTROL | FALT | FSHIFT)) == modifiers) return a.cmd;
    }
    return std::nullopt;
}

Result<ACCEL> accelerator_for(const menu::Shortcut& shortcut, WORD command) {
    const auto key = virtual_key(shortcut.key);
    if (!key) return fail("the key \"" + shortcut.key + "\" has no virtual key here");
    ACCEL a{};
    a.fVirt = FVIRTKEY;
    if (shortcut.primary) a.fVirt |= FCONTROL;
    if (shortcut.alt) a.fVirt |= FALT;
    if (shortcut.shift) a.fVirt |= FSHIFT;
    a.key = static_cast<WORD>(*key);
    a.cmd = command;
    return a;
}

std::string shortcut_text(const menu::Shortcut& shortcut) {
    std::string text;
    if (shortcut.primary) text += "Ctrl+";
    if (shortcut.alt) text += "Alt+";
    if (shortcut.shift) text += "Shift+";
    // Modifiers appear in a fixed order, Ctrl, Alt, Shift, followed by the key as parsed, e.g.
    // "Ctrl+Shift+A".
    return text + shortcut.key;
}

Result<MenuPlan> plan_menu(const menu::Menu& model) {
    // One Planner serves all bar menus, so command ids stay unique across them and every bound
    // shortcut lands in one list.
    Planner planner;
    MenuPlan plan;
    for (const menu::Entry& submenu : model.submenus) {
        auto entry = planner.item(submenu);
        if (!entry) return fail(entry.error());
        plan.submenus.push_back(std::move(*entry));
    }
    plan.accelerators = std::move(planner.accelerators);
    return plan;
}

HMENU render_menu_bar(const MenuPlan& plan) {
    HMENU bar = CreateMenu();
    if (!bar) return nullptr;
    for (const MenuItemPlan& submenu : plan.submenus) {
        if (!append(bar, submenu)) {
            // Destroying the bar also destroys the popups already appended to it.
            DestroyMenu(bar);
            return nullptr;
        }
    }
    return bar;
}

HACCEL accelerator_table(const MenuPlan& plan) {
    if (plan.accelerators.empty()) return nullptr;
    // CreateAcceleratorTableW takes a non-const pointer, hence the copy.
    std::vector<ACCEL> table = plan.accelerators;
    return CreateAcceleratorTableW(table.data(), static_cast<int>(table.size()));
}

AboutText about_text(const menu::AboutInfo& about) {
    // The link's texts are the build's own; quotes and brackets cannot end the markup early.
    auto markup = [](const std::string& text) {
        std::wstring out;
        for (wchar_t c : wide(text)) {
            if (c != L'"' && c != L'<' && c != L'>') out += c;
        }
        return out;
    };
    AboutText text;
    text.title = L"About " + wide(about.name);
    text.heading = wide(about.name);
    // Only the website and its label are filtered; the name and version go in as given.
    text.body = L"Version " + wide(about.version) + L"\n<a href=\"" + markup(about.website) + L"\">" +
                markup(about.website_label) + L"</a>";
    return text;
}

}  // namespace qm::shell::windows_desktop
