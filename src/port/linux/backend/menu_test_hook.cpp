/*
 * Answers menu-dump requests from end-to-end tests, only in a build with QM_TEST_HOOKS. install()
 * starts a 100 ms timer when QM_TEST_MENU_DUMP is set. Each tick, on_poll consumes the request
 * file and writes describe()'s JSON for the backend's windows and visible foreign dialogs.
 * describe() finds each window's menu bar and turns every item, submenus included, into JSON with
 * describe_item(). describe_item() asks bound_key() which accelerators that window's groups
 * actually bind.
 */
#include "port/linux/backend/menu_test_hook.h"

#ifdef QM_TEST_HOOKS

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "port/linux/backend/gtk_backend_state.h"

namespace qm::shell::linux_desktop::menu_test_hook {

namespace {

using nlohmann::json;

// Building std::string from a null pointer is undefined, so GTK getters that may return NULL go
// through here.
std::string text_or_empty(const char* text) { return text ? text : ""; }

// The key that the window's own accelerator groups bind to the item, if any.
std::optional<GtkAccelKey> bound_key(GtkWidget* item, GtkWindow* window) {
    // Stays empty unless one of the item's closures belongs to a group attached to this window;
    // the loop stops at the first match.
    std::optional<GtkAccelKey> found;
    GSList* groups = gtk_accel_groups_from_object(G_OBJECT(window));
    GList* closures = gtk_widget_list_accel_closures(item);
    for (GList* l = closures; l && !found; l = l->next) {
        auto* closure = static_cast<GClosure*>(l->data);
        GtkAccelGroup* group = gtk_accel_group_from_accel_closure(closure);
        if (!group || !g_slist_find(groups, group)) continue;
        // The predicate matches only the entry whose closure is this exact closure, so the key
        // returned is the one bound to this item.
        GtkAccelKey* key = gtk_accel_group_find(
            group, [](GtkAccelKey*, GClosure* c, gpointer wanted) -> gboolean { return c == wanted; }, closure);
        if (key) found = *key;
    }
    g_list_free(closures);
    return found;
}

json describe_item(GtkWidget* item, GtkWindow* window) {
    if (GTK_IS_SEPARATOR_MENU_ITEM(item)) return {{"kind", "separator"}};
    // Every item carries all four keys, so readers can tell "no accelerator" (accel null) from a
    // missing field.
    json out = {{"kind", "item"}, {"label", ""}, {"accel", nullptr}, {"bound", false}};
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(item));
    guint key = 0;
    GdkModifierType mods = GdkModifierType(0);
    if (child && GTK_IS_LABEL(child)) out["label"] = text_or_empty(gtk_label_get_text(GTK_LABEL(child)));
    if (child && GTK_IS_ACCEL_LABEL(child)) gtk_accel_label_get_accel(GTK_ACCEL_LABEL(child), &key, &mods);
    const auto bound = bound_key(item, window);
    if (bound) {
        out["bound"] = true;
        if (!key) {
            key = bound->accel_key;
            mods = bound->accel_mods;
        }
    }
    // Key 0 means neither source had an accelerator, so accel stays null.
    if (key) {
        gchar* shown = gtk_accelerator_get_label(key, mods);
        out["accel"] = text_or_empty(shown);
        g_free(shown);
    }
    if (GtkWidget* sub = gtk_menu_item_get_submenu(GTK_MENU_ITEM(item))) {
        json items = json::array();
        GList* children = gtk_container_get_children(GTK_CONTAINER(sub));
        // Submenu items are checked against the same top-level window's accelerator groups.
        for (GList* l = children; l; l = l->next) items.push_back(describe_item(GTK_WIDGET(l->data), window));
        g_list_free(children);
        out["items"] = items;
    }
    return out;
}

GtkWidget* find_menu_bar(GtkWidget* widget) {
    // Depth-first in child order; the first menu bar found is the one reported.
    if (GTK_IS_MENU_BAR(widget)) return widget;
    if (!GTK_IS_CONTAINER(widget)) return nullptr;
    GtkWidget* found = nullptr;
    GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
    for (GList* l = children; l && !found; l = l->next) found = find_menu_bar(GTK_WIDGET(l->data));
    g_list_free(children);
    return found;
}

// Only ever sets the flag to true, so the caller must start it false. forall also visits internal
// children, such as an about dialog's logo.
void any_visible_image(GtkWidget* widget, gpointer shown) {
    if (GTK_IS_IMAGE(widget) && gtk_widget_is_visible(widget) &&
        gtk_image_get_storage_type(GTK_IMAGE(widget)) != GTK_IMAGE_EMPTY) {
        *static_cast<bool*>(shown) = true;
    } else if (GTK_IS_CONTAINER(widget)) {
        gtk_container_forall(GTK_CONTAINER(widget), any_visible_image, shown);
    }
}

json describe(GtkBackend& backend) {
    json windows = json::array();
    // Maps the backend's own windows to their labels. It excludes them from dialogs and names a
    // dialog's parent.
    std::map<GtkWindow*, std::string> labels;
    for (GtkNativeWindow* w : backend.all_windows()) {
        GtkWindow* gw = GTK_WINDOW(w->window);
        labels[gw] = w->label;
        // Stays JSON null for a window without a menu bar, so tests can tell that apart from an
        // empty bar.
        json bar = nullptr;
        if (GtkWidget* found = find_menu_bar(GTK_WIDGET(gw))) {
            bar = json::array();
            GList* children = gtk_container_get_children(GTK_CONTAINER(found));
            for (GList* l = children; l; l = l->next) {
                json top = describe_item(GTK_WIDGET(l->data), gw);
                // A top-level entry without a submenu gets an empty items array.
                bar.push_back({{"title", top["label"]}, {"items", top.value("items", json::array())}});
            }
            g_list_free(children);
        }
        windows.push_back({{"label", w->label}, {"menubar", bar}});
    }

    json dialogs = json::array();
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* l = toplevels; l; l = l->next) {
        GtkWindow* top = GTK_WINDOW(l->data);
        // Skips the shell's own windows, non-dialogs and hidden dialogs.
        if (labels.count(top) || !GTK_IS_DIALOG(top) || !gtk_widget_get_visible(GTK_WIDGET(top))) continue;
        GtkWindow* parent = gtk_window_get_transient_for(top);
        json d = {{"type", G_OBJECT_TYPE_NAME(top)},
                  {"title", text_or_empty(gtk_window_get_title(top))},
                  {"transientFor", parent && labels.count(parent) ? json(labels[parent]) : json(nullptr)}};
        if (GTK_IS_ABOUT_DIALOG(top)) {
            GtkAboutDialog* a = GTK_ABOUT_DIALOG(top);
            json authors = json::array();
            for (const gchar* const* p = gtk_about_dialog_get_authors(a); p && *p; ++p) authors.push_back(*p);
            bool logo_shown = false;
            gtk_container_forall(GTK_CONTAINER(top), any_visible_image, &logo_shown);
            d["programName"] = text_or_empty(gtk_about_dialog_get_program_name(a));
            d["version"] = text_or_empty(gtk_about_dialog_get_version(a));
            d["website"] = text_or_empty(gtk_about_dialog_get_website(a));
            d["websiteLabel"] = text_or_empty(gtk_about_dialog_get_website_label(a));
            d["comments"] = text_or_empty(gtk_about_dialog_get_comments(a));
            d["copyright"] = text_or_empty(gtk_about_dialog_get_copyright(a));
            d["license"] = text_or_empty(gtk_about_dialog_get_license(a));
            d["authors"] = authors;
            d["logoShown"] = logo_shown;
        }
        dialogs.push_back(d);
    }
    g_list_free(toplevels);
    return {{"windows", windows}, {"dialogs", dialogs}};
}

// A request is the file "<dump>.request"; the hook answers it within 100 ms and removes it.
gboolean on_poll(gpointer data) {
    // Read on every tick; once the variable is unset, returning G_SOURCE_REMOVE stops the timer.
    const char* file = std::getenv("QM_TEST_MENU_DUMP");
    if (!file || !*file) return G_SOURCE_REMOVE;
    std::error_code ec;
    // remove() returns false when no request exists, so polling continues. Consuming the request
    // first means each request yields one dump.
    if (!std::filesystem::remove(std::string(file) + ".request", ec)) return G_SOURCE_CONTINUE;
    // Written beside and renamed, so the reader never sees half a file.
    const std::string partial = std::string(file) + ".partial";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out << describe(*static_cast<GtkBackend*>(data)).dump(2) << "\n";
    }
    // The error code is only collected, never checked, so a failed rename leaves the previous dump
    // in place.
    std::filesystem::rename(partial, file, ec);
    return G_SOURCE_CONTINUE;
}

}  // namespace

void install(GtkBackend& backend) {
    const char* file = std::getenv("QM_TEST_MENU_DUMP");
    // The backend's address is kept by the timer, so the backend must outlive it.
    if (file && *file) g_timeout_add(100, on_poll, &backend);
}

}  // namespace qm::shell::linux_desktop::menu_test_hook

#else

namespace qm::shell::linux_desktop::menu_test_hook {
void install(GtkBackend&) {}
}  // namespace qm::shell::linux_desktop::menu_test_hook

#endif
