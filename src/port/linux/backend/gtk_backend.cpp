// The GTK backend's application: the main loop, the web context with the local origin, spelling
// and the engine's profile, downloads, the hidden page of evaluate_detached, the monitors.
#include "port/linux/backend/gtk_backend.h"

#include <filesystem>
#include <optional>
#include <utility>

#include "config/assets.h"
#include "config/build_values.h"
#include "config/local_origin.h"
#include "port/linux/backend/gtk_backend_state.h"
#include "port/linux/backend/menu_test_hook.h"
#include "port/linux/backend/startup_token.h"
#include "port/linux/backend/test_hooks.h"
#include "port/linux/backend/web_sandbox.h"

namespace qm::shell::linux_desktop {

namespace fs = std::filesystem;

namespace {

// Tasks posted to the main loop own their function.
gboolean run_task(gpointer data) {
    // The function is not freed here: free_task, passed as the source's destroy notice, deletes it
    // once the source is removed. Returning G_SOURCE_REMOVE makes each task run only once.
    auto* task = static_cast<std::function<void()>*>(data);
    (*task)();
    return G_SOURCE_REMOVE;
}
void free_task(gpointer data) { delete static_cast<std::function<void()>*>(data); }

// The folder of the running executable; the IPC extension lives in its "webext" sub-folder.
// Nothing when it cannot be read: the extension is then looked for nowhere else (never in the
// current folder, which whoever started the program chose).
std::optional<fs::path> executable_folder() {
    std::error_code ec;
    // /proc/self/exe names the running executable. A read error or a relative path gives nothing,
    // so no folder is guessed.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return std::nullopt;
    return exe.parent_path();
}

constexpr const char* kExtensionName = "libqm-webext.so";

// Beside the executable in the build tree; in an installed tree, in the program's library
// folder (QM_INSTALLED_WEBEXT_DIR, relative to the executable's folder; set by the install rules).
std::optional<fs::path> extension_folder() {
    const auto program = executable_folder();
    if (!program) return std::nullopt;
    const fs::path beside = *program / "webext";
#ifdef QM_INSTALLED_WEBEXT_DIR
    std::error_code ec;
    if (!fs::is_regular_file(beside / kExtensionName, ec)) {
        // lexically_normal folds the ".." parts of the relative install folder into a plain
        // absolute path.
        const fs::path installed = (*program / QM_INSTALLED_WEBEXT_DIR).lexically_normal();
        if (fs::is_regular_file(installed / kExtensionName, ec)) return installed;
    }
#endif
    // When the installed folder holds no library either, the "webext" folder beside the executable
    // is still returned.
    return beside;
}

// Every request of the local origin is answered as the host says.
void serve_local_page(WebKitURISchemeRequest* request, gpointer backend) {
    const LocalResponse answer =
        static_cast<GtkBackend*>(backend)->events().local_request(webkit_uri_scheme_request_get_uri(request));
    // answer is a local value, so its body is copied. The stream owns the copy and frees it with
    // g_free when the engine is done with it.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(answer.body.data(), answer.body.size()),
                                                               static_cast<gssize>(answer.body.size()), g_free);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), answer.reason.c_str());
    webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Both references are dropped only after the response has been handed to the request.
    g_object_unref(response);
    g_object_unref(stream);
}

// Decodes the embedded PNG and scales it to 64×64. Any decoder failure gives nullptr, and the
// constructor then sets no default icon.
GdkPixbuf* load_icon() {
    const std::string_view png = assets::window_icon_png();
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader)) {
            // The scaled copy is a new reference owned by the caller. The full pixbuf belongs to
            // the loader and goes with it.
            icon = gdk_pixbuf_scale_simple(full, 64, 64, GDK_INTERP_BILINEAR);
        }
    }
    g_object_unref(loader);
    return icon;
}

struct ProbeCall {
    std::function<void(bool)> done;
};

void probe_finished(GObject* source, GAsyncResult* result, gpointer data) {
    // unique_ptr takes ownership, so the record is freed after done runs, whatever the result.
    std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Only a boolean true counts. An error, no value, a non-boolean or false all report false.
    const bool reachable = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    g_clear_error(&error);
    call->done(reachable);
}

Rect rect_of(const GdkRectangle& area) { return {area.x, area.y, area.width, area.height}; }

}  // namespace

std::optional<fs::path> ipc_extension_library() {
    const auto folder = extension_folder();
    if (!folder) return std::nullopt;
    return *folder / kExtensionName;
}

GtkBackend::GtkBackend(platform::linux_desktop::LinuxPlatform& services) : platform_(services) {
    icon_ = load_icon();
    // A default icon applies to every GTK window the process creates later.
    if (icon_) gtk_window_set_default_icon(icon_);
    menu_test_hook::install(*this);
}

GtkBackend::~GtkBackend() {
    for (auto& [id, w] : windows_) {
        if (w->window) {
            // Handlers are disconnected before destruction, so signals emitted while a widget is
            // destroyed never reach a record being freed.
            g_signal_handlers_disconnect_by_data(w->window, w.get());
            g_signal_handlers_disconnect_by_data(w->view, w.get());
            gtk_widget_destroy(w->window);
        }
        // The test counter drops once per record, including records whose widget is already gone.
        test_hooks::count_window(-1);
    }
    windows_.clear();
    if (probe_host_) {
        g_signal_handlers_disconnect_by_data(probe_view_, this);
        gtk_widget_destroy(probe_host_);
    }
    // The context is released after the windows and the probe view that use it.
    if (context_) g_object_unref(context_);
    if (icon_) g_object_unref(icon_);
    if (loop_) g_main_loop_unref(loop_);
}

Status GtkBackend::set_menu(const menu::Menu& model) {
    auto plan = plan_menu(model);
    // On a planning failure, the previous menu_ stays in place.
    if (!plan) return fail(plan.error());
    menu_ = std::move(*plan);
    return {};
}

void GtkBackend::set_engine_folders(const std::optional<fs::path>& data, const std::optional<fs::path>& cache) {
    // These folders take effect only if set before context() first runs; later calls change
    // nothing for the cached context.
    data_folder_ = data;
    cache_folder_ = cache;
}

// The languages are read only when the context is created, so they must be set before first use.
void GtkBackend::set_spell_checking(const std::vector<std::string>& languages) { spelling_ = languages; }

std::vector<std::string> GtkBackend::user_languages() {
    std::vector<std::string> names;
    // GLib's list is null-terminated and ordered from most to least preferred.
    for (const char* const* name = g_get_language_names(); name && *name; ++name) names.emplace_back(*name);
    return names;
}

// The web context, made at its first use with the engine's profile: its website data (cookies,
// storage) and its cache in the folders the host gave.
WebKitWebContext* GtkBackend::context() {
    if (context_) return context_;
    const std::string data = data_folder_ ? data_folder_->string() : std::string();
    const std::string cache = cache_folder_ ? cache_folder_->string() : std::string();
    // With no folder set, nullptr lets the engine use its own default location. The strings above
    // keep the paths alive for this call.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", data_folder_ ? data.c_str() : nullptr, "base-cache-directory",
        cache_folder_ ? cache.c_str() : nullptr, nullptr);
    context_ = webkit_web_context_new_with_website_data_manager(manager);
    // Signed-in sessions survive restarts.
    if (data_folder_) {
        std::error_code ec;
        // The folder is created so the SQLite cookie file can be opened. A failure is ignored
        // here.
        fs::create_directories(*data_folder_, ec);
        const fs::path cookies = *data_folder_ / "cookies.sqlite";
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(manager),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    // The context holds the manager, so only this function's own reference is dropped.
    g_object_unref(manager);
    // Without its own folder the program loads no extension (its windows are refused before they
    // get here); the sandbox is on either way.
    const auto extensions = extension_folder();
    sandbox_web_processes(context_, extensions);
    if (extensions) webkit_web_context_set_web_extensions_directory(context_, extensions->c_str());
    webkit_web_context_register_uri_scheme(context_, std::string(config::kLocalScheme).c_str(), serve_local_page, this,
                                           nullptr);
    webkit_web_context_set_spell_checking_enabled(context_, TRUE);
    std::vector<const char*> languages;
    for (const std::string& language : spelling_) languages.push_back(language.c_str());
    // The engine API expects a null-terminated array. The pointers stay valid because spelling_
    // outlives this call.
    languages.push_back(nullptr);
    webkit_web_context_set_spell_checking_languages(context_, languages.data());
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);
    test_hooks::apply(context_);
    return context_;
}

void GtkBackend::run_loop() {
    // The loop is created once, on first run. quit_loop before any run_loop does nothing.
    if (!loop_) loop_ = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop_);
}

void GtkBackend::quit_loop() {
    if (loop_) g_main_loop_quit(loop_);
}

void GtkBackend::post(std::function<void()> task) {
    // Always queued, also on the main thread: the task runs after the current event.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

void GtkBackend::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
    // The delay is truncated to guint milliseconds. As with post, the source frees the function
    // after its single run.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                       new std::function<void()>(std::move(task)), free_task);
}

std::string GtkBackend::engine_user_agent() {
    // A fresh settings object reports the engine's default agent, not one any window may have
    // changed.
    WebKitSettings* settings = webkit_settings_new();
    std::string agent = webkit_settings_get_user_agent(settings);
    g_object_unref(settings);
    return agent;
}

void GtkBackend::evaluate_detached(const std::string& expression, std::function<void(bool)> done) {
    // The probe view is created once, on first use, and shares the windows' web context, cookies
    // included.
    if (!probe_view_) {
        // A bare web view of the same web context, in a window that is never shown.
        probe_host_ = gtk_offscreen_window_new();
        probe_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context()));
        gtk_container_add(GTK_CONTAINER(probe_host_), GTK_WIDGET(probe_view_));
        gtk_widget_show_all(probe_host_);
        g_signal_connect(probe_view_, "load-changed", G_CALLBACK(on_probe_view_loaded), this);
        webkit_web_view_load_html(probe_view_, "<!doctype html><title>probe</title>", "about:blank");
    }
    // Until its blank page has loaded, that load would cancel what the script starts: it waits.
    if (!probe_view_ready_) {
        // The expression is copied and done is moved into the queue. on_probe_view_loaded runs
        // them in arrival order.
        probes_waiting_.emplace_back(expression, std::move(done));
        return;
    }
    run_detached(expression, std::move(done));
}

void GtkBackend::run_detached(const std::string& expression, std::function<void(bool)> done) {
    // The expression becomes a function body, so "a && b" is sent as "return a && b;". done
    // receives true only when that value is boolean true.
    const std::string body = "return " + expression + ";";
    webkit_web_view_call_async_javascript_function(probe_view_, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, probe_finished,
                                                   new ProbeCall{std::move(done)});
}

void GtkBackend::on_probe_view_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    // Only the first finished load releases the queue. Later load events, once ready is set, are
    // ignored.
    if (event != WEBKIT_LOAD_FINISHED || backend->probe_view_ready_) return;
    backend->probe_view_ready_ = true;
    // The queue is emptied before running, so the member holds nothing stale while each probe
    // starts.
    auto waiting = std::exchange(backend->probes_waiting_, {});
    for (auto& [expression, done] : waiting) backend->run_detached(expression, std::move(done));
}

void GtkBackend::prepare_activation(const std::string& startup_token) {
    use_startup_token(startup_token);
    // The launcher's startup sequence ends once the launch has been handled.
    post([startup_token] { startup_complete(startup_token); });
}

std::vector<Rect> GtkBackend::monitors() {
    std::vector<Rect> all;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return all;
    // Monitors are listed in the display's own order. With no default display, the list is empty.
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        all.push_back(rect_of(area));
    }
    return all;
}

std::optional<Rect> GtkBackend::work_area(WindowId id) {
    GtkNativeWindow* w = find(id);
    GdkDisplay* display = gdk_display_get_default();
    if (!w || !display) return std::nullopt;
    GdkMonitor* monitor = nullptr;
    // A window not yet realized has no GdkWindow, so the primary monitor, then the first monitor,
    // stand in for it.
    if (GdkWindow* shown = gtk_widget_get_window(w->window)) monitor = gdk_display_get_monitor_at_window(display, shown);
    if (!monitor) monitor = gdk_display_get_primary_monitor(display);
    if (!monitor && gdk_display_get_n_monitors(display) > 0) monitor = gdk_display_get_monitor(display, 0);
    // No window record, display or monitor gives nothing instead of a made-up area.
    if (!monitor) return std::nullopt;
    GdkRectangle area;
    gdk_monitor_get_workarea(monitor, &area);
    return rect_of(area);
}

GtkNativeWindow* GtkBackend::find(WindowId id) {
    auto it = windows_.find(id);
    return it == windows_.end() ? nullptr : it->second.get();
}

GtkNativeWindow* GtkBackend::window_of(WebKitWebView* view) {
    for (auto& [id, w] : windows_) {
        // A linear scan over all records. A view not owned by any shell window gives nullptr.
        if (w->view == view) return w.get();
    }
    return nullptr;
}

GtkNativeWindow* GtkBackend::window_of(GtkWindow* window) {
    for (auto& [id, w] : windows_) {
        if (GTK_WINDOW(w->window) == window) return w.get();
    }
    return nullptr;
}

std::vector<GtkNativeWindow*> GtkBackend::all_windows() {
    std::vector<GtkNativeWindow*> all;
    for (auto& [id, w] : windows_) all.push_back(w.get());
    return all;
}

void GtkBackend::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* backend = static_cast<GtkBackend*>(self);
    GtkNativeWindow* w = backend->window_of(webkit_download_get_web_view(download));
    if (!w) return;   // not one of the shell's windows: the engine's defaults apply
    WebKitURIRequest* request = webkit_download_get_request(download);
    const auto id = backend->events().download_started(w->id, request ? webkit_uri_request_get_uri(request) : "");
    // When the host returns no id, the download is not tracked and the engine handles it as it
    // would by default.
    if (!id) return;
    // Each download carries its own id; it reports its end also when its window is gone.
    struct Tracking {
        GtkBackend* backend;
        DownloadId id;
        bool failed = false;
    };
    auto* tracking = new Tracking{backend, *id, false};
    // The record lives as long as the download object and is freed with it. The three handlers
    // share it without owning it.
    g_object_set_data_full(G_OBJECT(download), "qm-tracking", tracking,
                           [](gpointer data) { delete static_cast<Tracking*>(data); });
    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer data) -> gboolean {
                         auto* t = static_cast<Tracking*>(data);
                         const std::string destination =
                             t->backend->events().download_destination(t->id, suggested ? suggested : "");
                         // Overwriting is refused. Returning TRUE tells the engine the destination
                         // has been decided here.
                         webkit_download_set_allow_overwrite(d, FALSE);
                         webkit_download_set_destination(d, destination.c_str());
                         return TRUE;
                     }),
                     tracking);
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                         static_cast<Tracking*>(data)->failed = true;
                     }),
                     tracking);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                         auto* t = static_cast<Tracking*>(data);
                         std::optional<std::string> final_path;
                         // A path is reported only when no failure was seen and the engine gave a
                         // non-empty destination.
                         if (const char* dest = webkit_download_get_destination(d); dest && *dest && !t->failed) {
                             final_path = dest;
                         }
                         // This is reported through the id carried by the record, so it needs no
                         // window lookup.
                         t->backend->events().download_finished(t->id, final_path, !t->failed);
                     }),
                     tracking);
}

Result<std::unique_ptr<Native>> build_backend(platform::linux_desktop::LinuxPlatform& services) {
    // The names are set before gtk_init_check, so GTK uses them for the application's windows from
    // the start.
    g_set_prgname(std::string(build::kAppIdentifier).c_str());
    g_set_application_name(std::string(build::kProductName).c_str());
    // Without a display, no backend is built and the caller receives the error.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    return std::unique_ptr<Native>(std::make_unique<GtkBackend>(services));
}

}  // namespace qm::shell::linux_desktop
