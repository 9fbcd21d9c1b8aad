/*
 * Runs the GTK/WebKitGTK shell. build_application initializes GTK and creates a GtkApp. Its start
 * sets up the facilities, the menu, the window icon and the default web context, which gets the
 * local-page scheme, spell checking, download tracking and persistent cookies. create_window adds
 * labelled GtkShellWindows to a map. A destroyed window moves to a closed list that an idle
 * callback frees, and the last one to go ends the main loop that run entered. Tasks are posted to
 * the GLib loop as heap-owned functions, and evaluate_detached runs scripts in a hidden probe
 * view, queuing them until its blank page has loaded.
 */
#include "shell/gtk/gtk_app.h"

#include <unistd.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "config/assets.h"
#include "config/build_values.h"
#include "config/local_origin.h"
#include "shell/gtk/menu_test_hook.h"
#include "shell/gtk/startup_token.h"
#include "shell/gtk/test_hooks.h"
#include "shell/gtk/web_sandbox.h"
#include "state/window_geometry.h"
#include "url/url.h"

namespace qm::gtk {

namespace fs = std::filesystem;

namespace {

// Tasks posted to the main loop own their function.
gboolean run_task(gpointer data) {
    // The source owns the function; free_task deletes it when the source is removed, which happens
    // right after this returns G_SOURCE_REMOVE.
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
    // /proc/self/exe resolves to the running binary's absolute path; an unreadable or relative
    // link yields nothing.
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.is_absolute()) return std::nullopt;
    return exe.parent_path();
}

// The web-process extension's file name, which create_window checks before it builds any window.
constexpr const char* kExtensionName = "libqm-webext.so";

// Beside the executable in the build tree; in an installed tree, in the program's library
// folder (QM_INSTALLED_WEBEXT_DIR, relative to the executable's folder; set by the install rules).
std::optional<fs::path> extension_folder() {
    const auto program = executable_folder();
    if (!program) return std::nullopt;
    // The build-tree folder is the default. It is returned without QM_INSTALLED_WEBEXT_DIR, and
    // also when the installed folder lacks the file, even if this folder lacks it too.
    const fs::path beside = *program / "webext";
#ifdef QM_INSTALLED_WEBEXT_DIR
    std::error_code ec;
    if (!fs::is_regular_file(beside / kExtensionName, ec)) {
        // For example, with an executable folder of /opt/p/bin and a value of ../lib, the result
        // is /opt/p/lib after normalization.
        const fs::path installed = (*program / QM_INSTALLED_WEBEXT_DIR).lexically_normal();
        if (fs::is_regular_file(installed / kExtensionName, ec)) return installed;
    }
#endif
    return beside;
}

// The one local page: "/index.html" of the local origin; everything else is not found.
void serve_local_page(WebKitURISchemeRequest* request, gpointer data) {
    // data is &setup_.launch_page_html, as registered in start; it lives as long as the GtkApp.
    const std::string& html = *static_cast<const std::string*>(data);
    auto address = url::parse(webkit_uri_scheme_request_get_uri(request));
    // An address that does not parse counts as not found.
    const bool found = address && config::is_launch_page(*address);
    const std::string body = found ? html : std::string("Not found");
    // The stream gets its own g_memdup2 copy, released with g_free, because body is a local that
    // ends on return.
    GInputStream* stream = g_memory_input_stream_new_from_data(g_memdup2(body.data(), body.size()),
                                                               static_cast<gssize>(body.size()), g_free);
    WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
    webkit_uri_scheme_response_set_status(response, found ? 200 : 404, nullptr);
    webkit_uri_scheme_response_set_content_type(response, found ? "text/html; charset=utf-8" : "text/plain");
    webkit_uri_scheme_request_finish_with_response(request, response);
    // Only this function's own references are dropped here, after the request has been finished.
    g_object_unref(response);
    g_object_unref(stream);
}

// The user's language for spell checking, e.g. "en_US".
std::string spelling_language() {
    // Takes the first locale name that is not C or POSIX and has no encoding ('.') or modifier
    // ('@'). For the list en_US.UTF-8, en_US, en, C this gives en_US; when no name qualifies, the
    // result is en_US as well.
    for (const char* const* name = g_get_language_names(); name && *name; ++name) {
        const std::string lang(*name);
        if (lang != "C" && lang != "POSIX" && lang.find('.') == std::string::npos &&
            lang.find('@') == std::string::npos) {
            return lang;
        }
    }
    return "en_US";
}

GdkPixbuf* load_icon() {
    const std::string_view png = assets::window_icon_png();
    // Decodes the embedded PNG; any failure gives nullptr, and windows then get no icon.
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    if (!loader) return nullptr;
    GdkPixbuf* icon = nullptr;
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader)) {
            // The scaled 64x64 copy is a new reference kept by the caller in icon_, while the
            // loader's own pixbuf goes with the loader.
            icon = gdk_pixbuf_scale_simple(full, 64, 64, GDK_INTERP_BILINEAR);
        }
    }
    g_object_unref(loader);
    return icon;
}

// Holds a probe's completion on the heap; it is passed as the async call's user data and deleted
// in probe_finished.
struct ProbeCall {
    std::function<void(bool)> done;
};

void probe_finished(GObject* source, GAsyncResult* result, gpointer data) {
    // Ownership is taken at once, so the call is freed on every path.
    std::unique_ptr<ProbeCall> call(static_cast<ProbeCall*>(data));
    GError* error = nullptr;
    JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
    // Only a JavaScript boolean true counts as reachable; an error, a non-boolean or false all
    // give false.
    const bool reachable = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (value) g_object_unref(value);
    g_clear_error(&error);
    call->done(reachable);
}

}  // namespace

GtkApp::GtkApp(shell::AppSetup setup) : setup_(std::move(setup)) {}

GtkApp::~GtkApp() {
    // Windows go before the probe host, the icon and the loop. Each live window's destructor
    // detaches and then destroys its toolkit window, so no destroy handler calls back into this
    // app while it is being torn down.
    if (release_source_) g_source_remove(release_source_);
    closed_.clear();
    windows_.clear();
    if (probe_host_) {
        // The probe view's load handler points at this object, so it is disconnected before the
        // host window and its view are destroyed.
        g_signal_handlers_disconnect_by_data(probe_view_, this);
        gtk_widget_destroy(probe_host_);
    }
    if (icon_) g_object_unref(icon_);
    if (loop_) g_main_loop_unref(loop_);
}

Status GtkApp::start() {
    // Facilities, in order: notifications, window geometry.
    platform_ = std::make_unique<platform::linux_desktop::LinuxPlatform>();
    // Without a per-user folder, the geometry tracker gets no file and cookies are not made
    // persistent (see below).
    auto folder = platform_->per_user_folder();
    geometry_.start(setup_.geometry_labels,
                    folder ? std::optional(*folder / std::string(state::kGeometryFileName)) : std::nullopt);

    // The application menu, built and mapped to GTK keys once; a failure ends start-up.
    if (setup_.build_menu) {
        // build_menu runs once, and the resulting plan is shared by every window's menu bar.
        auto model = setup_.build_menu();
        if (!model) return fail(model.error());
        auto plan = plan_menu(*model);
        if (!plan) return fail(plan.error());
        menu_ = std::move(*plan);
    }
    menu_test_hook::install(*this);

    icon_ = load_icon();
    // As the default icon, it also applies to windows and dialogs that have no icon of their own.
    if (icon_) gtk_window_set_default_icon(icon_);

    const auto extensions = extension_folder();
    // Start-up fails here rather than later, because no window could load its IPC extension
    // without this folder.
    if (!extensions) return fail("cannot read the program's own folder (/proc/self/exe), where its web-process extension is");
    context_ = webkit_web_context_get_default();
    sandbox_web_processes(context_, *extensions);
    webkit_web_context_set_web_extensions_directory(context_, extensions->c_str());
    // Every request on the local scheme is answered by serve_local_page, with either the launch
    // page or a 404.
    webkit_web_context_register_uri_scheme(context_, std::string(config::kLocalScheme).c_str(), serve_local_page,
                                           &setup_.launch_page_html, nullptr);
    webkit_web_context_set_spell_checking_enabled(context_, TRUE);
    const std::string language = spelling_language();
    // The spell-checking call takes a null-terminated array of language names.
    const char* languages[] = {language.c_str(), nullptr};
    webkit_web_context_set_spell_checking_languages(context_, languages);
    // One handler covers the downloads of every view in this context; on_download_started matches
    // each download's view to a shell window.
    g_signal_connect(context_, "download-started", G_CALLBACK(on_download_started), this);

    // Signed-in sessions survive restarts.
    if (folder) {
        const char* data_home = g_get_user_data_dir();
        // The cookie database lives under the user data folder, in the app identifier's
        // sub-folder, which is created if missing; a failure to create it is ignored.
        const fs::path cookies = fs::path(data_home) / std::string(build::kAppIdentifier) / "cookies.sqlite";
        std::error_code ec;
        fs::create_directories(cookies.parent_path(), ec);
        WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context_);
        webkit_cookie_manager_set_persistent_storage(webkit_website_data_manager_get_cookie_manager(data),
                                                     cookies.c_str(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    }
    test_hooks::apply(context_);
    return {};
}

shell::Window* GtkApp::window(std::string_view label) {
    // windows_ compares with std::less<>, so a string_view label is looked up without building a
    // std::string.
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<shell::Window*> GtkApp::windows() {
    // The windows come back in label order, as the map keeps them.
    std::vector<shell::Window*> all;
    for (auto& [label, w] : windows_) all.push_back(w.get());
    return all;
}

Result<shell::Window*> GtkApp::create_window(shell::WindowSpec plan) {
    // Labels are unique: a second window with a live label fails before anything is built.
    if (windows_.count(plan.label)) return fail("a window labelled " + plan.label + " already exists");
    std::error_code ec;
    const auto extensions = extension_folder();
    // The extension is checked for every window, since a window without it would have no page IPC;
    // the failure names the path that was looked for.
    if (!extensions || !fs::is_regular_file(*extensions / kExtensionName, ec)) {
        return fail("the page IPC extension is missing: " + (extensions ? (*extensions / kExtensionName).string() : kExtensionName));
    }
    // label, url and visible are copied out because plan is moved into the window below.
    const std::string label = plan.label;
    const std::string first = plan.url;
    const bool visible = plan.visible;
    auto made = std::make_unique<GtkShellWindow>(*this, std::move(plan));
    GtkShellWindow* w = made.get();
    // The window is registered before its first navigation and show, so it can be found by label
    // from then on.
    windows_.emplace(label, std::move(made));
    (void)w->navigate(first);
    if (visible) (void)w->show();
    return static_cast<shell::Window*>(w);
}

void GtkApp::post(std::function<void()> task) {
    // Always queued, also on the main thread: the task runs after the current event.
    g_idle_add_full(G_PRIORITY_DEFAULT, run_task, new std::function<void()>(std::move(task)), free_task);
}

void GtkApp::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
    // The timeout runs once after delay, because run_task returns G_SOURCE_REMOVE.
    g_timeout_add_full(G_PRIORITY_DEFAULT, static_cast<guint>(delay.count()), run_task,
                       new std::function<void()>(std::move(task)), free_task);
}

std::string GtkApp::engine_user_agent() {
    // Reads the engine's default agent from a fresh settings object, unaffected by the agent each
    // window sets on its own view.
    WebKitSettings* settings = webkit_settings_new();
    std::string agent = webkit_settings_get_user_agent(settings);
    g_object_unref(settings);
    return agent;
}

void GtkApp::evaluate_detached(const std::string& expression, std::function<void(bool)> done) {
    if (!probe_view_) {
        // A bare web view of the same web context, in a window that is never shown.
        probe_host_ = gtk_offscreen_window_new();
        probe_view_ = WEBKIT_WEB_VIEW(webkit_web_view_new_with_context(context_));
        gtk_container_add(GTK_CONTAINER(probe_host_), GTK_WIDGET(probe_view_));
        gtk_widget_show_all(probe_host_);
        // on_probe_view_loaded sets probe_view_ready_ and runs the queued probes.
        g_signal_connect(probe_view_, "load-changed", G_CALLBACK(on_probe_view_loaded), this);
        webkit_web_view_load_html(probe_view_, "<!doctype html><title>probe</title>", "about:blank");
    }
    // Until its blank page has loaded, that load would cancel what the script starts: it waits.
    if (!probe_view_ready_) {
        // Probes are queued in call order and run in that order once the page finishes loading.
        probes_waiting_.emplace_back(expression, std::move(done));
        return;
    }
    run_detached(expression, std::move(done));
}

void GtkApp::run_detached(const std::string& expression, std::function<void(bool)> done) {
    // The expression becomes a function body: navigator.onLine gives "return navigator.onLine;",
    // and probe_finished reads the boolean it returns.
    const std::string body = "return " + expression + ";";
    // The call passes no arguments, world, source URI or cancellable; ProbeCall carries done and
    // is freed by probe_finished.
    webkit_web_view_call_async_javascript_function(probe_view_, body.c_str(), static_cast<gssize>(body.size()), nullptr,
                                                   nullptr, nullptr, nullptr, probe_finished,
                                                   new ProbeCall{std::move(done)});
}

void GtkApp::on_probe_view_loaded(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    // Only the first FINISHED counts; later loads of the view change nothing.
    if (event != WEBKIT_LOAD_FINISHED || app->probe_view_ready_) return;
    app->probe_view_ready_ = true;
    // The queue is emptied before the probes run, so the member is left clean.
    auto waiting = std::exchange(app->probes_waiting_, {});
    for (auto& [expression, done] : waiting) app->run_detached(expression, std::move(done));
}

Status GtkApp::run(std::function<Status()> ready) {
    // loop_ lets window_destroyed end the run when the last window goes.
    loop_ = g_main_loop_new(nullptr, FALSE);
    Status outcome;
    // start lives in this stack frame, which outlasts the loop, so the idle source needs no
    // destroy function.
    struct Start {
        std::function<Status()> ready;
        Status* outcome;
        GMainLoop* loop;
    } start{std::move(ready), &outcome, loop_};
    // At G_PRIORITY_HIGH_IDLE, ready runs as soon as the loop starts, ahead of any
    // default-priority tasks it posts.
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* s = static_cast<Start*>(data);
            *s->outcome = s->ready();
            // A failed ready quits the loop at once, and its status becomes run's result.
            if (!s->outcome->ok()) g_main_loop_quit(s->loop);
            return G_SOURCE_REMOVE;
        },
        &start, nullptr);
    g_main_loop_run(loop_);
    // The last window closed ends the loop before its release could run: released here, before exit.
    if (release_source_) g_source_remove(std::exchange(release_source_, 0));
    release_closed_windows();
    // Geometry is saved only after a successful run; a failed ready leaves the saved file as it
    // was.
    if (outcome.ok()) geometry_.save();
    return outcome;
}

void GtkApp::prepare_activation(const std::string& startup_token) {
    // An empty token means the launcher passed none, so there is nothing to hand over.
    if (startup_token.empty()) return;
    use_startup_token(startup_token);
    // The launcher's startup sequence ends once the launch has been handled.
    post([startup_token] { startup_complete(startup_token); });
}

void GtkApp::window_destroyed(GtkShellWindow* window) {
    auto it = windows_.find(window->label());
    // Only the object registered under that label counts; a stale or unknown window is ignored.
    if (it == windows_.end() || it->second.get() != window) return;
    // The object goes after the current event (its own handler is still on the stack); the
    // toolkit window is already gone and the object answers every call with a failure.
    closed_.push_back(std::move(it->second));
    windows_.erase(it);
    // There is one idle release source at a time, shared by every window destroyed before it runs.
    if (!release_source_) {
        release_source_ = g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer self) -> gboolean {
                auto* app = static_cast<GtkApp*>(self);
                // The id is cleared before releasing, so neither run nor the destructor removes a
                // source that has already finished.
                app->release_source_ = 0;
                app->release_closed_windows();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }
    // The last window ending the loop is what makes run return.
    if (windows_.empty() && loop_) g_main_loop_quit(loop_);
}

void GtkApp::release_closed_windows() { closed_.clear(); }

GtkShellWindow* GtkApp::window_of(WebKitWebView* view) {
    for (auto& [label, w] : windows_) {
        // A linear search over the windows; it gives nullptr for views that belong to no shell
        // window, such as the probe view.
        if (w->web_view() == view) return w.get();
    }
    return nullptr;
}

void GtkApp::on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer self) {
    auto* app = static_cast<GtkApp*>(self);
    GtkShellWindow* w = app->window_of(webkit_download_get_web_view(download));
    if (!w) return;   // not one of the shell's windows: the engine's defaults apply
    // Each download carries its own id and the handlers of the window it started in, so that it
    // ends with its own notice even when that window is gone by then.
    struct Tracking {
        shell::DownloadId id;
        std::string url;
        shell::WebViewHandlers handlers;
        bool failed = false;
    };
    WebKitURIRequest* request = webkit_download_get_request(download);
    // Ids count up from 1 for each app. The request's URI, or an empty string when there is no
    // request, is copied so it outlives the request.
    auto* tracking = new Tracking{++app->last_download_id_, request ? webkit_uri_request_get_uri(request) : "",
                                  w->handlers(), false};
    // The record lives as long as the download object, which deletes it when finalized, so the
    // handlers below can use it until the end.
    g_object_set_data_full(G_OBJECT(download), "qm-tracking", tracking,
                           [](gpointer data) { delete static_cast<Tracking*>(data); });

    g_signal_connect(download, "decide-destination",
                     G_CALLBACK(+[](WebKitDownload* d, const char* suggested, gpointer data) -> gboolean {
                         auto* t = static_cast<Tracking*>(data);
                         // Returning FALSE when there is no handler lets the engine choose the
                         // destination itself.
                         if (!t->handlers.download_started) return FALSE;
                         const std::string destination =
                             t->handlers.download_started(t->id, t->url, suggested ? suggested : "");
                         // With overwriting off, an existing file at the handler's path is not
                         // replaced.
                         webkit_download_set_allow_overwrite(d, FALSE);
                         webkit_download_set_destination(d, destination.c_str());
                         return TRUE;
                     }),
                     tracking);
    // failed is emitted before finished, so finished can report the failure.
    g_signal_connect(download, "failed", G_CALLBACK(+[](WebKitDownload*, GError*, gpointer data) {
                         static_cast<Tracking*>(data)->failed = true;
                     }),
                     tracking);
    g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, gpointer data) {
                         auto* t = static_cast<Tracking*>(data);
                         if (!t->handlers.download_finished) return;
                         std::optional<std::string> final_path;
                         // A path is reported only for a successful download with a non-empty
                         // destination; otherwise the path is nullopt and success is false.
                         if (const char* dest = webkit_download_get_destination(d); dest && *dest && !t->failed) {
                             final_path = dest;
                         }
                         t->handlers.download_finished(t->id, t->url, final_path, !t->failed);
                     }),
                     tracking);
}

Result<std::unique_ptr<shell::Application>> build_application(shell::AppSetup setup) {
    // The program and application names are set before GTK initializes, so they apply from the
    // first window on.
    g_set_prgname(std::string(build::kAppIdentifier).c_str());
    g_set_application_name(std::string(build::kProductName).c_str());
    // gtk_init_check returns false when no display can be opened, instead of exiting.
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    auto app = std::make_unique<GtkApp>(std::move(setup));
    // A failed start discards the half-built app, and its destructor releases whatever start had
    // made.
    if (Status started = app->start(); !started) return fail(started.error());
    return std::unique_ptr<shell::Application>(std::move(app));
}

}  // namespace qm::gtk
