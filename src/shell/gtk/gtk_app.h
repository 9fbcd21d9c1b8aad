// The GTK 3 + WebKitGTK 4.1 backend of the shell.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/linux/linux_platform.h"
#include "shell/application.h"
#include "shell/gtk/geometry_facility.h"
#include "shell/gtk/gtk_menu.h"

namespace qm::shell::linux_desktop {

class GtkApp;

// One top-level GtkWindow holding a menu bar and a WebKitWebView, owned by GtkApp. Once its
// toolkit window is destroyed, every method answers with a failure or an empty value.
class GtkShellWindow final : public shell::Window {
public:
    // Builds the whole window, restores its geometry and connects every handler, but does not show
    // it.
    GtkShellWindow(GtkApp& app, shell::WindowSpec plan);
    // Destroys the toolkit window if it still exists, after disconnecting this object's handlers.
    ~GtkShellWindow() override;

    const std::string& label() const override { return label_; }
    std::string url() const override;
    bool navigation_pending() const override { return navigation_pending_; }
    Status navigate(const std::string& url) override;
    Status eval(const std::string& script) override;
    Status set_zoom(double factor) override;
    Status reload() override;
    Status print() override;
    Status set_title(const std::string& title) override;
    Status show() override;
    Status focus() override;
    Status unminimize() override;
    bool has_focus() const override;
    // nullopt once the window is closed; otherwise read from the last state the window-state
    // handler saw.
    std::optional<bool> is_maximized() const override;
    Status maximize() override;
    Status unmaximize() override;
    std::optional<bool> is_fullscreen() const override;
    Status set_fullscreen(bool on) override;
    // picture is a kBadgeSize-square RGBA image composited onto the window icon; count goes to the
    // launcher.
    Status set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) override;
    Status start_drag() override;
    void close() override;

    GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }
    WebKitWebView* web_view() const { return view_; }
    // Each download copies these handlers, so a download's notices can still be delivered after
    // its window is gone.
    const shell::WebViewHandlers& handlers() const { return handlers_; }
    GtkApp& app() { return app_; }

private:
    void detach();
    // Static GObject signal callbacks; self is the GtkShellWindow that each one was connected
    // with.
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_configure(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_window_state(GtkWidget*, GdkEventWindowState*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, char* uri, GError*, gpointer self);
    static void on_title(WebKitWebView*, GParamSpec*, gpointer self);
    static gboolean on_user_message(WebKitWebView*, WebKitUserMessage*, gpointer self);
    static gboolean on_tls_error(WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags, gpointer self);

    GtkApp& app_;
    std::string label_;
    shell::WebViewHandlers handlers_;
    // detach nulls both pointers; a null window_ is how every method knows the window is closed.
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
    // The last GdkWindowState the toolkit reported; is_maximized and is_fullscreen read it.
    GdkWindowState state_ = GdkWindowState(0);
    bool navigation_pending_ = false;   // the top frame's load started and has not committed
    // The last configured size; on_configure reports Resized only when the width or height
    // changes.
    int width_ = 0;
    int height_ = 0;
};

// The application object, which owns the setup, the facilities, the web context's configuration,
// the windows and the main loop.
class GtkApp final : public shell::Application {
public:
    explicit GtkApp(shell::AppSetup setup);
    ~GtkApp() override;

    // Called once by build_application after GTK is initialized; a failure here ends start-up.
    Status start();   // the facilities and the web context

    // shell::Shell
    shell::Window* window(std::string_view label) override;
    std::vector<shell::Window*> windows() override;
    Result<shell::Window*> create_window(shell::WindowSpec plan) override;
    void post(std::function<void()> task) override;
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
    std::string engine_user_agent() override;
    // Runs expression in a hidden view that shares the web context; done gets true only for a
    // JavaScript true.
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override;
    platform::Platform& platform() override { return *platform_; }
    // In gtk_app_services.cpp:
    void show_message_dialog(shell::MessageDialog dialog, std::function<void(bool)> answered) override;
    void run_in_background(std::function<void()> work, std::function<void()> done) override;
    Status restart(const std::string& program) override;

    // shell::Application
    Status run(std::function<Status()> ready) override;
    void prepare_activation(const std::string& startup_token) override;

    // Backend internals used by its windows.
    WebKitWebContext* web_context() const { return context_; }
    platform::linux_desktop::LinuxPlatform& linux_platform() { return *platform_; }
    GeometryFacility& geometry() { return geometry_; }
    const shell::AppSetup& setup() const { return setup_; }
    GdkPixbuf* window_icon() const { return icon_; }
    const MenuPlan& menu() const { return menu_; }
    // Called from a window's destroy handler, after that window has detached.
    void window_destroyed(GtkShellWindow* window);
    // Frees the windows already destroyed; run also calls it after the loop ends.
    void release_closed_windows();
    // nullptr when the view belongs to no shell window.
    GtkShellWindow* window_of(WebKitWebView* view);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
    static void on_probe_view_loaded(WebKitWebView*, WebKitLoadEvent, gpointer self);
    void run_detached(const std::string& expression, std::function<void(bool)> done);

    shell::AppSetup setup_;
    // Created in start; platform() and linux_platform() dereference it, so they need start to have
    // run.
    std::unique_ptr<platform::linux_desktop::LinuxPlatform> platform_;
    GeometryFacility geometry_;
    // The default web context, shared by every window's view and never unreferenced here.
    WebKitWebContext* context_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    MenuPlan menu_;   // the application menu, rendered on every window
    // The live windows by label; std::less<> allows lookups by string_view.
    std::map<std::string, std::unique_ptr<GtkShellWindow>, std::less<>> windows_;
    std::vector<std::unique_ptr<GtkShellWindow>> closed_;   // destroyed, released after the current event
    // The id of the idle source that empties closed_, or 0 when none is pending.
    guint release_source_ = 0;
    GtkWidget* probe_host_ = nullptr;   // an off-screen window holding the reachability probe's view
    WebKitWebView* probe_view_ = nullptr;
    bool probe_view_ready_ = false;     // its blank page has loaded
    std::vector<std::pair<std::string, std::function<void(bool)>>> probes_waiting_;  // expression, done
    // Created by run; window_destroyed quits it when windows_ becomes empty.
    GMainLoop* loop_ = nullptr;
    // Incremented before each use, so the first download's id is 1.
    shell::DownloadId last_download_id_ = 0;
};

// Initializes GTK and builds a started GtkApp; it fails when no display opens or start fails.
Result<std::unique_ptr<shell::Application>> build_application(shell::AppSetup setup);

}  // namespace qm::shell::linux_desktop
