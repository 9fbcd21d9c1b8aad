/*
 * Builds and checks a menu description. Factory functions make the entries: custom items with an
 * id, label and shortcut text, standard role items, separators and submenus. parse_shortcut turns
 * text such as "CmdOrCtrl+Shift+F5" into modifier flags and a canonical key name. checked_menu
 * walks the whole tree before wrapping it in a Menu, and it stops at the first fault, which it
 * reports as text.
 */
#include "shell/menu.h"

#include <set>

namespace qm::menu {

namespace {

// Compares case-insensitively for ASCII letters only; other bytes must match exactly, and strings
// of different lengths never match.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// "Left", "Right", "Up", "Down", "F1" … "F24", any case; the canonical spelling.
std::optional<std::string> named_key(std::string_view word) {
    for (std::string_view name : {"Left", "Right", "Up", "Down"}) {
        if (same_word(word, name)) return std::string(name);
    }
    // For example "f7" gives "F7"; "F01" and "F0" fail the leading-zero check, "F25" fails the
    // range and "F123" fails the length.
    if (word.size() >= 2 && word.size() <= 3 && (word[0] == 'F' || word[0] == 'f')) {
        int n = 0;
        for (char c : word.substr(1)) {
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + (c - '0');
        }
        if (word[1] != '0' && n >= 1 && n <= 24) return "F" + std::to_string(n);
    }
    return std::nullopt;
}

// Walks the tree depth first and returns the first fault. The same ids set is passed into every
// nested call, so an id reused in another submenu is also caught.
Status check_entries(const std::vector<Entry>& entries, std::set<std::string>& ids) {
    for (const Entry& e : entries) {
        switch (e.kind) {
            case Entry::Kind::Custom:
                if (e.id.empty()) return fail("a menu item has no id");
                if (e.label.empty()) return fail("the menu item " + e.id + " has no label");
                if (!ids.insert(e.id).second) return fail("the menu id " + e.id + " is used twice");
                if (!e.shortcut.empty()) {
                    if (auto parsed = parse_shortcut(e.shortcut); !parsed) {
                        return fail("the menu item " + e.id + " has a bad shortcut: " + parsed.error());
                    }
                }
                break;
            case Entry::Kind::Standard:
                if (e.role == Role::About && !e.about) return fail("the About item has no metadata");
                break;
            case Entry::Kind::Separator:
                break;
            case Entry::Kind::Submenu:
                if (e.label.empty()) return fail("a submenu has no title");
                if (Status inner = check_entries(e.entries, ids); !inner) return inner;
                break;
        }
    }
    return {};
}

}  // namespace

Result<Shortcut> parse_shortcut(std::string_view text) {
    if (text.empty()) return fail("an empty shortcut");
    // The key is what follows the last "+"; a trailing "++" names the "+" key itself.
    std::string_view key = text;
    std::optional<std::string_view> modifiers;
    // "Shift++" gives the key "+" with the modifiers "Shift". A lone "+" has length 1 and skips
    // both branches, so it becomes the key itself.
    if (text.size() > 1 && text.ends_with("++")) {
        key = "+";
        modifiers = text.substr(0, text.size() - 2);
    } else if (const size_t plus = text.rfind('+'); plus != std::string_view::npos && text.size() > 1) {
        key = text.substr(plus + 1);
        modifiers = text.substr(0, plus);
    }

    Shortcut out;
    // Takes one word up to each "+" until none is left. An empty word, as from "Alt++B", matches
    // no modifier and fails.
    while (modifiers) {
        const size_t plus = modifiers->find('+');
        const std::string_view word = modifiers->substr(0, plus);
        modifiers = plus == std::string_view::npos ? std::nullopt : std::optional(modifiers->substr(plus + 1));
        bool* flag = nullptr;
        if (same_word(word, "CmdOrCtrl") || same_word(word, "CommandOrControl")) flag = &out.primary;
        if (same_word(word, "Alt")) flag = &out.alt;
        if (same_word(word, "Shift")) flag = &out.shift;
        if (!flag) return fail("unknown modifier \"" + std::string(word) + "\" in \"" + std::string(text) + "\"");
        if (*flag) return fail("modifier \"" + std::string(word) + "\" given twice in \"" + std::string(text) + "\"");
        *flag = true;
    }

    if (key.size() == 1) {
        const char c = key[0];
        // Only printable ASCII from '!' to '~' can be a key; space, control bytes and non-ASCII
        // bytes cannot.
        if (c <= ' ' || c > '~') return fail("no key in \"" + std::string(text) + "\"");
        // Letters are stored upper-case, so "Alt+a" and "Alt+A" parse to the same shortcut.
        out.key = std::string(1, c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c);
    } else if (auto named = named_key(key)) {
        out.key = *named;
    } else {
        return fail("unknown key \"" + std::string(key) + "\" in \"" + std::string(text) + "\"");
    }
    return out;
}

Entry custom_item(std::string_view id, std::string_view label, std::string_view shortcut) {
    Entry e;
    e.kind = Entry::Kind::Custom;
    e.id = std::string(id);
    e.label = std::string(label);
    e.shortcut = std::string(shortcut);
    return e;
}

Entry standard_item(Role role, std::string_view label) {
    Entry e;
    e.kind = Entry::Kind::Standard;
    e.role = role;
    e.label = std::string(label);
    return e;
}

Entry about_item(AboutInfo about) {
    Entry e = standard_item(Role::About);
    e.about = std::move(about);
    return e;
}

Entry separator() { return Entry{}; }

Entry submenu(std::string_view title, std::vector<Entry> entries) {
    Entry e;
    e.kind = Entry::Kind::Submenu;
    e.label = std::string(title);
    e.entries = std::move(entries);
    return e;
}

// The bar's own entries must all be submenus. This is checked before the deeper walk, so this
// fault is reported first.
Result<Menu> checked_menu(std::vector<Entry> tree) {
    std::set<std::string> ids;
    for (const Entry& top : tree) {
        if (top.kind != Entry::Kind::Submenu) return fail("the menu bar holds an entry that is not a submenu");
    }
    if (Status ok = check_entries(tree, ids); !ok) return fail(ok.error());
    return Menu{std::move(tree)};
}

}  // namespace qm::menu
