/*
 * Turns the core's menu model into a plan with every shortcut resolved to a GTK key (plan_menu),
 * then builds a GtkMenuBar per window from that plan (render_menu_bar). The plan is built once and
 * rendered again for each window. Each item's "activate" handler receives the owning
 * GtkNativeWindow, so custom ids and Quit go to the host through that window's backend. Editing
 * items run the web view's own editing commands, and About opens one shared dialog. Data a handler
 * needs (the id, the editing command, the About info) rides on the item as GObject data.
 */
#include "port/linux/backend/gtk_menu.h"

#include <webkit2/webkit2.h>

#include "port/linux/backend/gtk_backend_state.h"

namespace qm::shell::linux_desktop {

namespace {

// The platform's own items: GTK's labels and shortcuts, and what they do.
struct PlatformItem {
    menu::Role role;
    const char* label;        // with its mnemonic
    guint key;
    GdkModifierType mods;
    // True when the window's accelerator group should fire the item; false only displays the key.
    bool bound;
    const char* editing;      // the web view's editing command, when it is one
};

constexpr GdkModifierType kCtrl = GDK_CONTROL_MASK;
constexpr GdkModifierType kCtrlShift = GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK);

const PlatformItem kPlatformItems[] = {
    {menu::Role::Undo, "_Undo", GDK_KEY_z, kCtrl, false, WEBKIT_EDITING_COMMAND_UNDO},
    {menu::Role::Redo, "_Redo", GDK_KEY_z, kCtrlShift, false, WEBKIT_EDITING_COMMAND_REDO},
    {menu::Role::Cut, "Cu_t", GDK_KEY_x, kCtrl, false, WEBKIT_EDITING_COMMAND_CUT},
    {menu::Role::Copy, "_Copy", GDK_KEY_c, kCtrl, false, WEBKIT_EDITING_COMMAND_COPY},
    {menu::Role::Paste, "_Paste", GDK_KEY_v, kCtrl, false, WEBKIT_EDITING_COMMAND_PASTE},
    {menu::Role::SelectAll, "Select _All", GDK_KEY_a, kCtrl, false, WEBKIT_EDITING_COMMAND_SELECT_ALL},
    {menu::Role::Quit, "_Quit", GDK_KEY_q, kCtrl, true, nullptr},
    {menu::Role::About, "_About", 0, GdkModifierType(0), false, nullptr},
};

const PlatformItem& platform_item(menu::Role role) {
    for (const PlatformItem& item : kPlatformItems) {
        if (item.role == role) return item;
    }
    // A role missing from the table falls back to the Undo entry, so callers always get a valid
    // item.
    return kPlatformItems[0];
}

// The GTK key of a parsed shortcut: a character's key, or a named key ("Left", "F11").
Result<std::pair<guint, GdkModifierType>> gtk_shortcut(const std::string& text) {
    auto shortcut = menu::parse_shortcut(text);
    if (!shortcut) return fail(shortcut.error());
    guint key = 0;
    if (shortcut->key.size() == 1) {
        // Only single-byte keys take this path; the keyval is lowered so "K" and "k" both give
        // GDK_KEY_k, with Shift carried separately in the modifiers.
        key = gdk_keyval_to_lower(gdk_unicode_to_keyval(static_cast<unsigned char>(shortcut->key[0])));
    } else {
        key = gdk_keyval_from_name(shortcut->key.c_str());
    }
    unsigned mods = 0;
    if (shortcut->primary) mods |= GDK_CONTROL_MASK;
    if (shortcut->alt) mods |= GDK_MOD1_MASK;
    if (shortcut->shift) mods |= GDK_SHIFT_MASK;
    // Zero or VoidSymbol means the key name was unknown to GDK; gtk_accelerator_valid also rejects
    // keys GTK refuses as accelerators, such as a bare modifier.
    if (key == 0 || key == GDK_KEY_VoidSymbol || !gtk_accelerator_valid(key, GdkModifierType(mods))) {
        return fail("the shortcut \"" + text + "\" has no key here");
    }
    return std::pair{key, GdkModifierType(mods)};
}

// Recursive, so a bad shortcut at any depth fails the whole plan, with the offending item's id in
// the message.
Result<std::vector<MenuPlanEntry>> plan_entries(const std::vector<menu::Entry>& entries) {
    std::vector<MenuPlanEntry> out;
    for (const menu::Entry& e : entries) {
        MenuPlanEntry p;
        p.kind = e.kind;
        switch (e.kind) {
            case menu::Entry::Kind::Custom:
                p.id = e.id;
                p.label = e.label;
                if (!e.shortcut.empty()) {
                    auto key = gtk_shortcut(e.shortcut);
                    if (!key) return fail("the menu item " + e.id + ": " + key.error());
                    p.key = key->first;
                    p.mods = key->second;
                    p.bound = true;
                }
                break;
            // Standard items keep the model's label but always take the key, modifiers and binding
            // from the platform table; an empty label later selects the table's mnemonic label.
            case menu::Entry::Kind::Standard: {
                const PlatformItem& item = platform_item(e.role);
                p.role = e.role;
                p.label = e.label;   // an override is shown as written
                p.key = item.key;
                p.mods = item.mods;
                p.bound = item.bound;
                p.about = e.about;
                break;
            }
            case menu::Entry::Kind::Separator:
                break;
            case menu::Entry::Kind::Submenu: {
                p.label = e.label;
                auto inner = plan_entries(e.entries);
                if (!inner) return fail(inner.error());
                p.entries = std::move(*inner);
                break;
            }
        }
        out.push_back(std::move(p));
    }
    return out;
}

// ---- what the items do -------------------------------------------------------------------------

void on_custom(GtkMenuItem* item, gpointer owner) {
    // The id string was g_strdup'ed onto the item in render_item and is freed with the item.
    const auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qm-menu-id"));
    auto* w = static_cast<GtkNativeWindow*>(owner);
    if (id) w->backend->events().menu_item_chosen(w->id, id);
}

void on_editing(GtkMenuItem* item, gpointer owner) {
    const auto* command = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "qm-editing"));
    WebKitWebView* view = static_cast<GtkNativeWindow*>(owner)->view;
    if (command && view) webkit_web_view_execute_editing_command(view, command);
}

void on_quit(GtkMenuItem*, gpointer owner) { static_cast<GtkNativeWindow*>(owner)->backend->events().quit_chosen(); }

// The About dialog shows the name, the version and the website, and nothing else: the logo
// that GTK would take from the default window icon is hidden too.
void hide_logo(GtkWidget* widget, gpointer) {
    if (GTK_IS_IMAGE(widget)) {
        gtk_widget_hide(widget);
        gtk_widget_set_no_show_all(widget, TRUE);
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), hide_logo, nullptr);
    }
}

// Nulled automatically through the weak pointer below when the dialog is destroyed, so the next
// About opens a fresh one.
GtkWidget* about_dialog = nullptr;   // at most one at a time

void on_about(GtkMenuItem* item, gpointer owner) {
    if (about_dialog) {
        gtk_window_present(GTK_WINDOW(about_dialog));
        return;
    }
    const auto* about = static_cast<const menu::AboutInfo*>(g_object_get_data(G_OBJECT(item), "qm-about"));
    if (!about) return;
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* d = GTK_ABOUT_DIALOG(dialog);
    gtk_about_dialog_set_program_name(d, about->name.c_str());
    gtk_about_dialog_set_version(d, about->version.c_str());
    gtk_about_dialog_set_website(d, about->website.c_str());
    gtk_about_dialog_set_website_label(d, about->website_label.c_str());
    gtk_container_forall(GTK_CONTAINER(dialog), hide_logo, nullptr);
    gtk_window_set_transient_for(GTK_WINDOW(dialog), GTK_WINDOW(static_cast<GtkNativeWindow*>(owner)->window));
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    // Any response, including close, destroys the dialog; destroy_with_parent also takes it down
    // with its window.
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    about_dialog = dialog;
    g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&about_dialog));
    gtk_widget_show(dialog);
}

// ---- rendering ---------------------------------------------------------------------------------

GtkWidget* render_item(const MenuPlanEntry& e, GtkNativeWindow& owner, GtkAccelGroup* accel) {
    switch (e.kind) {
        case menu::Entry::Kind::Separator:
            return gtk_separator_menu_item_new();
        case menu::Entry::Kind::Submenu: {
            GtkWidget* title = gtk_menu_item_new_with_label(e.label.c_str());
            GtkWidget* inner = gtk_menu_new();
            // Each submenu shares the window's accel group so bound keys fire and their shortcuts
            // are shown in the labels.
            gtk_menu_set_accel_group(GTK_MENU(inner), accel);
            for (const MenuPlanEntry& child : e.entries) {
                gtk_menu_shell_append(GTK_MENU_SHELL(inner), render_item(child, owner, accel));
            }
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(title), inner);
            return title;
        }
        case menu::Entry::Kind::Custom:
        case menu::Entry::Kind::Standard:
            break;
    }

    const bool custom = e.kind == menu::Entry::Kind::Custom;
    // For Custom items role keeps its default, but the custom branch below wins, so this lookup
    // only matters for Standard items.
    const PlatformItem& platform = platform_item(e.role);
    GtkWidget* item = custom || !e.label.empty() ? gtk_menu_item_new_with_label(e.label.c_str())
                                                 : gtk_menu_item_new_with_mnemonic(platform.label);
    // Bound keys (custom shortcuts, Quit) are installed in the accel group; unbound ones (editing
    // items) are only painted on the label so the key still reaches the web view.
    if (e.key && e.bound) {
        gtk_widget_add_accelerator(item, "activate", accel, e.key, e.mods, GTK_ACCEL_VISIBLE);
    } else if (e.key) {
        gtk_accel_label_set_accel(GTK_ACCEL_LABEL(gtk_bin_get_child(GTK_BIN(item))), e.key, e.mods);
    }

    if (custom) {
        g_object_set_data_full(G_OBJECT(item), "qm-menu-id", g_strdup(e.id.c_str()), g_free);
        g_signal_connect(item, "activate", G_CALLBACK(on_custom), &owner);
    } else if (platform.editing) {
        g_object_set_data(G_OBJECT(item), "qm-editing", const_cast<char*>(platform.editing));
        g_signal_connect(item, "activate", G_CALLBACK(on_editing), &owner);
    } else if (e.role == menu::Role::Quit) {
        g_signal_connect(item, "activate", G_CALLBACK(on_quit), &owner);
    } else if (e.role == menu::Role::About && e.about) {
        // The item owns its own copy of the About info; the destroy notify deletes it with the
        // item.
        g_object_set_data_full(G_OBJECT(item), "qm-about", new menu::AboutInfo(*e.about),
                               [](gpointer p) { delete static_cast<menu::AboutInfo*>(p); });
        g_signal_connect(item, "activate", G_CALLBACK(on_about), &owner);
    }
    return item;
}

}  // namespace

Result<MenuPlan> plan_menu(const menu::Menu& model) {
    auto submenus = plan_entries(model.submenus);
    if (!submenus) return fail(submenus.error());
    return MenuPlan{std::move(*submenus)};
}

GtkWidget* render_menu_bar(const MenuPlan& plan, GtkNativeWindow& owner) {
    GtkAccelGroup* accel = gtk_accel_group_new();
    gtk_window_add_accel_group(GTK_WINDOW(owner.window), accel);
    // The window keeps its own reference, so the group lives exactly as long as the window.
    g_object_unref(accel);   // the window holds it
    GtkWidget* bar = gtk_menu_bar_new();
    for (const MenuPlanEntry& submenu : plan.submenus) {
        gtk_menu_shell_append(GTK_MENU_SHELL(bar), render_item(submenu, owner, accel));
    }
    return bar;
}

}  // namespace qm::shell::linux_desktop
