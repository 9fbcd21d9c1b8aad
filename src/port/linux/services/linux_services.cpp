/*
 * Implements the Linux desktop side of the Platform interface: notifications through libnotify,
 * links through GIO's default handler, folders through the FileManager1 D-Bus service, the GTK
 * titlebar double-click setting, the XDG folders and a launcher-entry count sent as a D-Bus
 * signal. The constructor starts libnotify and the destructor stops it. The session bus connection
 * and the notification service's markup capability are looked up on first use and then kept in
 * function statics. Folder showing falls back to the default URI handler whenever the D-Bus route
 * fails.
 */
#include "port/linux/services/linux_services.h"

#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libnotify/notify.h>

#include <string>

#include "config/build_values.h"
#include "platform/titlebar_action.h"

namespace qm::platform::linux_desktop {

namespace {

// The application identifier, used as the notification icon name, the desktop-entry hint and the
// launcher URI.
const std::string& desktop_entry() {
    static const std::string id = std::string(build::kAppIdentifier);
    return id;
}

// The session bus, kept for the life of the process: dropping the last reference closes the
// connection, and a signal still queued on it is then lost. Main thread only.
GDBusConnection* session_bus() {
    static GDBusConnection* bus = nullptr;
    // When g_bus_get_sync fails, bus stays null, so the next call tries again and callers
    // meanwhile skip or fall back.
    if (!bus) bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    return bus;
}

// Whether the notification service reads markup in bodies; then page text is escaped so it
// shows as written. Asked once.
bool service_reads_markup() {
    static const bool markup = [] {
        bool found = false;
        // The caller owns the returned list and its strings, hence g_list_free_full with g_free.
        GList* caps = notify_get_server_caps();
        for (GList* c = caps; c; c = c->next) found = found || g_strcmp0(static_cast<char*>(c->data), "body-markup") == 0;
        g_list_free_full(caps, g_free);
        return found;
    }();
    return markup;
}

// Completion of an asynchronous launch; a failure is dropped with no report.
void launched(GObject*, GAsyncResult* result, gpointer) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri_finish(result, &error)) g_clear_error(&error);
}

void open_uri(const std::string& uri) {
    // Asynchronous: returns before the handler has started.
    g_app_info_launch_default_for_uri_async(uri.c_str(), nullptr, nullptr, launched, nullptr);
}

// A folder is shown by the file manager; when that fails it is opened like any URI.
void show_folder(const std::string& path) {
    // Makes a relative path absolute against the working folder, since g_filename_to_uri accepts
    // only absolute paths; if that conversion fails, nothing opens.
    char* absolute = g_canonicalize_filename(path.c_str(), nullptr);
    char* uri = g_filename_to_uri(absolute, nullptr, nullptr);
    g_free(absolute);
    if (!uri) return;
    GDBusConnection* bus = session_bus();
    if (!bus) {
        open_uri(uri);
        g_free(uri);
        return;
    }
    // A null-terminated list, as the ^as format of g_variant_new requires.
    const char* uris[] = {uri, nullptr};
    // A separate copy, because the callback runs after this function has freed uri; the callback
    // owns and frees it.
    auto* fallback = g_strdup(uri);
    // Waits at most 5000 ms; on any error, including no file manager on the bus, the callback
    // opens the folder URI with the default handler instead.
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* folder_uri = static_cast<char*>(data);
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
            } else {
                g_clear_error(&error);
                open_uri(folder_uri);
            }
            g_free(folder_uri);
        },
        fallback);
    g_free(uri);
}

}  // namespace

LinuxPlatform::LinuxPlatform() { notify_init(std::string(build::kProductName).c_str()); }

LinuxPlatform::~LinuxPlatform() {
    // Uninitializes only when notify_init succeeded.
    if (notify_is_initted()) notify_uninit();
}

void LinuxPlatform::open_external(const std::string& target) {
    // Only an absolute path can be a folder: a URL such as "mailto:a@b" is also a relative path,
    // and a folder of that name in the working folder must not take the link's place.
    if (g_path_is_absolute(target.c_str()) && g_file_test(target.c_str(), G_FILE_TEST_IS_DIR)) {
        show_folder(target);
    } else {
        open_uri(target);
    }
}

void LinuxPlatform::show_notification(const std::string& title, const std::string& body) {
    // Escaped only when there is a body and the service reads markup, so "a < b" shows as written;
    // an empty body is passed as null.
    char* escaped = !body.empty() && service_reads_markup() ? g_markup_escape_text(body.c_str(), -1) : nullptr;
    NotifyNotification* n = notify_notification_new(title.c_str(), body.empty() ? nullptr : escaped ? escaped : body.c_str(),
                                                    desktop_entry().c_str());
    g_free(escaped);
    notify_notification_set_hint(n, "desktop-entry", g_variant_new_string(desktop_entry().c_str()));
    notify_notification_set_app_name(n, std::string(build::kProductName).c_str());
    GError* error = nullptr;
    // A failure to show is dropped.
    if (!notify_notification_show(n, &error)) g_clear_error(&error);
    g_object_unref(n);
}

std::string LinuxPlatform::titlebar_double_click_action() {
    char* setting = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default()) {
        g_object_get(settings, "gtk-titlebar-double-click", &setting, nullptr);
    }
    // With no GTK settings or no value, the desktop default "toggle-maximize" is converted
    // instead.
    std::string action = titlebar_action_from_desktop_setting(setting ? setting : "toggle-maximize");
    g_free(setting);
    return action;
}

std::optional<std::filesystem::path> LinuxPlatform::per_user_folder() {
    const char* config = g_get_user_config_dir();
    if (!config || !*config) return std::nullopt;
    // Only the path is built; the folder is not created here.
    return std::filesystem::path(config) / std::string(build::kAppIdentifier);
}

std::optional<std::filesystem::path> LinuxPlatform::local_data_root() {
    const char* data = g_get_user_data_dir();
    if (!data || !*data) return std::nullopt;
    return std::filesystem::path(data);
}

std::optional<std::filesystem::path> LinuxPlatform::cache_root() {
    const char* cache = g_get_user_cache_dir();
    if (!cache || !*cache) return std::nullopt;
    return std::filesystem::path(cache);
}

std::optional<std::filesystem::path> LinuxPlatform::downloads_folder() {
    std::filesystem::path folder;
    // The XDG download folder first, else ~/Downloads, else nothing.
    if (const char* dir = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD); dir && *dir) {
        folder = dir;
    } else if (const char* home = g_get_home_dir(); home && *home) {
        folder = std::filesystem::path(home) / "Downloads";
    } else {
        return std::nullopt;
    }
    std::error_code ec;
    // Errors are ignored, so the path is returned even when the folder could not be created.
    std::filesystem::create_directories(folder, ec);
    return folder;
}

void LinuxPlatform::set_launcher_count(std::optional<std::int64_t> count) {
    GDBusConnection* bus = session_bus();
    if (!bus) return;
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // No count sends 0 with count-visible false, which hides the badge; a count of 5 sends 5 and
    // true.
    g_variant_builder_add(&props, "{sv}", "count", g_variant_new_int64(count.value_or(0)));
    g_variant_builder_add(&props, "{sv}", "count-visible", g_variant_new_boolean(count.has_value()));
    const std::string app_uri = "application://" + desktop_entry() + ".desktop";
    // A broadcast signal (no destination) on the session bus; g_variant_new consumes the builder.
    g_dbus_connection_emit_signal(bus, nullptr, "/com/canonical/unity/launcherentry/quillmarch",
                                  "com.canonical.Unity.LauncherEntry", "Update",
                                  g_variant_new("(sa{sv})", app_uri.c_str(), &props), nullptr);
}

}  // namespace qm::platform::linux_desktop
