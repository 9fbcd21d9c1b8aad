// The application menu as a GtkMenuBar on every shell window. The core's model decides the
// tree; this file only maps its shortcuts to GTK keys, renders it, and reports chosen ids.
#pragma once

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "menu/menu_model.h"

namespace qm::shell::linux_desktop {

struct GtkNativeWindow;

// One entry of the model with its key resolved for GTK.
struct MenuPlanEntry {
    menu::Entry::Kind kind = menu::Entry::Kind::Separator;
    std::string id;
    std::string label;        // as shown (mnemonics marked with "_" for the platform's own items)
    menu::Role role = menu::Role::Undo;
    guint key = 0;            // 0: no shortcut
    GdkModifierType mods = GdkModifierType(0);
    // The window's accelerator group delivers the key as a choice of the item. The editing
    // items only show theirs: the web view handles those keys itself, as the page expects.
    bool bound = false;
    std::optional<menu::AboutInfo> about;
    std::vector<MenuPlanEntry> entries;
};

struct MenuPlan {
    std::vector<MenuPlanEntry> submenus;
};

// Every shortcut of the model mapped to a GTK key; the first one that does not map fails the
// whole menu.
Result<MenuPlan> plan_menu(const menu::Menu& model);

// A menu bar for one window, its shortcuts in an accelerator group of that window. Custom items and
// Quit are reported to the host; the editing items and About act here.
GtkWidget* render_menu_bar(const MenuPlan& plan, GtkNativeWindow& owner);

}  // namespace qm::shell::linux_desktop
