// The GTK backend's own state, shared by its files only: the application's (the web context, the
// menu, the hidden page of evaluate_detached) and each native window's.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "port/linux/services/linux_services.h"
#include "port/linux/backend/gtk_menu.h"
#include "shell/native.h"

namespace qm::shell::linux_desktop {

class GtkBackend;

// The web-process extension that carries page messages (beside the program, or installed).
std::optional<std::filesystem::path> ipc_extension_library();

// One native window: a GtkWindow with the menu bar over one WebKitWebView.
struct GtkNativeWindow {
    GtkBackend* backend = nullptr;
    WindowId id = 0;
    std::string label;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    GdkWindowState state = GdkWindowState(0);
    bool maximizable = true;
    // WebKit numbers no navigations: each top-level load that starts is the next one.
    NavigationId navigation = 0;
    bool committed = false;   // the current navigation's document is committed
};

class GtkBackend final : public Native {
public:
    explicit GtkBackend(platform::linux_desktop::LinuxPlatform& services);
    ~GtkBackend() override;

    void attach(NativeEvents& events) override { events_ = &events; }
    Status set_menu(const menu::Menu& model) override;
    void set_engine_folders(const std::optional<std::filesystem::path>& data,
                            const std::optional<std::filesystem::path>& cache) override;
    void set_spell_checking(const std::vector<std::string>& languages) override;
    std::vector<std::string> user_languages() override;

    void run_loop() override;
    void quit_loop() override;
    void post(std::function<void()> task) override;
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
    void run_in_background(std::function<void()> work, std::function<void()> done) override;
    std::string engine_user_agent() override;
    std::optional<std::string> engine_version() override { return std::nullopt; }
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override;
    void show_dialog(NativeDialog dialog, std::function<void(bool)> answered) override;
    Status replace_process(const std::string& program) override;
    void prepare_activation(const std::string& startup_token) override;
    void report_failure(const std::string&) override {}   // the standard error stream says it
    std::vector<Rect> monitors() override;

    Status create_window(WindowId id, const NativeWindowSpec& spec) override;
    void close_window(WindowId id) override;
    void destroy_window(WindowId id) override;
    std::string url(WindowId id) override;
    Status navigate(WindowId id, const std::string& url) override;
    Status evaluate(WindowId id, const std::string& script) override;
    Status set_zoom(WindowId id, double factor) override;
    Status reload(WindowId id) override;
    Status renew_web_view(WindowId id, const std::string& url) override;
    Status step_history(WindowId id, HistoryStep step) override;
    Status print(WindowId id) override;
    Status set_title(WindowId id, const std::string& title) override;
    Status show(WindowId id, bool maximized) override;
    Status focus(WindowId id) override;
    Status unminimize(WindowId id) override;
    Status maximize(WindowId id) override;
    Status unmaximize(WindowId id) override;
    Status set_fullscreen(WindowId id, bool on) override;
    Status move(WindowId id, Point frame_position) override;
    bool has_focus(WindowId id) override;
    bool is_visible(WindowId id) override;
    std::optional<bool> is_maximized(WindowId id) override;
    std::optional<bool> is_fullscreen(WindowId id) override;
    std::optional<Rect> frame(WindowId id) override;
    std::optional<Rect> work_area(WindowId id) override;
    Status set_badge(WindowId id, const std::optional<platform::BadgeImage>& picture,
                     std::optional<std::int64_t> count) override;
    Status start_drag(WindowId id) override;

    // Backend internals.
    NativeEvents& events() { return *events_; }
    WebKitWebContext* context();
    const MenuPlan& menu() const { return menu_; }
    GdkPixbuf* window_icon() const { return icon_; }
    GtkNativeWindow* find(WindowId id);
    GtkNativeWindow* window_of(WebKitWebView* view);
    GtkNativeWindow* window_of(GtkWindow* window);
    // Every live window, for the test hooks.
    std::vector<GtkNativeWindow*> all_windows();
    // The window's toolkit window is being destroyed: its state goes, and the host hears of it.
    void window_gone(GtkNativeWindow* window);

private:
    static void on_download_started(WebKitWebContext*, WebKitDownload*, gpointer self);
    static void on_probe_view_loaded(WebKitWebView*, WebKitLoadEvent, gpointer self);
    void run_detached(const std::string& expression, std::function<void(bool)> done);

    NativeEvents* events_ = nullptr;
    platform::linux_desktop::LinuxPlatform& platform_;
    std::optional<std::filesystem::path> data_folder_;
    std::optional<std::filesystem::path> cache_folder_;
    std::vector<std::string> spelling_;
    WebKitWebContext* context_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    MenuPlan menu_;
    std::map<WindowId, std::unique_ptr<GtkNativeWindow>> windows_;
    GtkWidget* probe_host_ = nullptr;   // an off-screen window holding the reachability probe's view
    WebKitWebView* probe_view_ = nullptr;
    bool probe_view_ready_ = false;     // its blank page has loaded
    std::vector<std::pair<std::string, std::function<void(bool)>>> probes_waiting_;   // expression, done
    GMainLoop* loop_ = nullptr;
};

}  // namespace qm::shell::linux_desktop
