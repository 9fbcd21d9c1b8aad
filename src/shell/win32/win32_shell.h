// The Win32 + WebView2 backend of the shell: the application with its event loop, and windows
// that each hold a WebView2 controller under their menu bar. Declared here for the backend's
// own tests, which hand in the engine (webview2_engine.h) as fakes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "WebView2.h"
#include "platform/windows/windows_platform.h"
#include "shell/application.h"
#include "shell/win32/com.h"
#include "shell/win32/geometry_facility.h"
#include "shell/win32/webview2_engine.h"
#include "shell/win32/win32_menu.h"

namespace qm::shell::windows_desktop {

class Win32Application;
class DetachedPage;

// What the application is built with besides the core's setup.
struct Win32Options {
    std::unique_ptr<Engine> engine;                       // none: WebView2Loader.dll
    std::optional<std::filesystem::path> user_folder;     // none: RoamingAppData\<identifier>
};

class Win32Window final : public shell::Window {
public:
    Win32Window(Win32Application& app, shell::WindowSpec plan);
    ~Win32Window() override;

    // The native window, placed and sized; its web view follows once the environment exists.
    Status create();
    // Makes this window's controller in the environment.
    void create_web_view(ICoreWebView2Environment* environment);

    // shell::Window
    const std::string& label() const override { return label_; }
    std::string url() const override;
    bool navigation_pending() const override { return pending_navigation_.has_value(); }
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
    std::optional<bool> is_maximized() const override;
    Status maximize() override;
    Status unmaximize() override;
    std::optional<bool> is_fullscreen() const override;
    Status set_fullscreen(bool on) override;
    Status set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) override;
    Status start_drag() override;
    void close() override;

    HWND hwnd() const { return hwnd_; }
    HMENU menu_bar() const { return menu_; }
    bool has_web_view() const { return static_cast<bool>(webview_); }
    // A standard editing item: its own shortcut pressed in the web view.
    void press_in_web_view(const ACCEL& key);

private:
    struct Link {
        Win32Window* window = nullptr;   // cleared at teardown: a late engine call reaches nothing
    };

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    void attach(ComPtr<ICoreWebView2Controller> controller);
    void subscribe();
    template <class Source, class I>
    void subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(I*, EventRegistrationToken*),
                   HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), ComPtr<I> handler);
    void script_added();
    void detach();
    void fit_web_view();
    void report_resize();
    UINT dpi() const;
    SIZE outer_size(shell::Size inner) const;
    void centre();

    // Engine events.
    HRESULT on_navigation_starting(ICoreWebView2NavigationStartingEventArgs* args);
    HRESULT on_content_loading(ICoreWebView2ContentLoadingEventArgs* args);
    HRESULT on_navigation_completed(ICoreWebView2NavigationCompletedEventArgs* args);
    HRESULT on_new_window(ICoreWebView2NewWindowRequestedEventArgs* args);
    HRESULT on_title_changed(IUnknown* args);
    HRESULT on_web_message(ICoreWebView2WebMessageReceivedEventArgs* args);
    HRESULT on_resource_requested(ICoreWebView2WebResourceRequestedEventArgs* args);
    HRESULT on_permission(ICoreWebView2PermissionRequestedEventArgs* args);
    HRESULT on_download_starting(ICoreWebView2DownloadStartingEventArgs* args);
    HRESULT on_accelerator_key(ICoreWebView2AcceleratorKeyPressedEventArgs* args);

    Win32Application& app_;
    std::string label_;
    shell::WindowSpec plan_;
    std::shared_ptr<Link> link_;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    std::vector<std::function<void()>> unsubscribe_;   // one per engine event handler
    std::string pending_url_;                          // navigated to before the web view is ready
    size_t scripts_pending_ = 0;                       // document-creation scripts still being added
    double zoom_ = 1.0;
    std::optional<std::uint64_t> pending_navigation_;     // started, its document not committed yet
    std::optional<std::uint64_t> committed_navigation_;   // its document is loading
    bool placed_ = false;               // sized and placed: moves and resizes are reported from here on
    bool show_maximized_ = false;       // the remembered state, applied when first shown
    SIZE client_{};                     // the last client size reported
    bool fullscreen_ = false;
    LONG_PTR windowed_style_ = 0;
    WINDOWPLACEMENT windowed_placement_{};
};

class Win32Application final : public shell::Application {
public:
    Win32Application(shell::AppSetup setup, Win32Options options);
    ~Win32Application() override;

    // COM, the facilities (notifications, window geometry), the menu and the event loop's window.
    Status start();

    // shell::Shell
    shell::Window* window(std::string_view label) override;
    std::vector<shell::Window*> windows() override;
    Result<shell::Window*> create_window(shell::WindowSpec plan) override;
    void post(std::function<void()> task) override;
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
    std::string engine_user_agent() override { return {}; }   // the Windows agent comes from engine_version
    std::optional<std::string> engine_version() override;
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override;
    platform::Platform& platform() override { return platform_; }
    void show_message_dialog(shell::MessageDialog dialog, std::function<void(bool)> answered) override;
    void run_in_background(std::function<void()> work, std::function<void()> done) override;
    Status restart(const std::string& program) override;

    // shell::Application
    Status run(std::function<Status()> ready) override;

    // Backend internals used by its windows and the hidden page.
    const shell::AppSetup& setup() const { return setup_; }
    const MenuPlan& menu() const { return menu_; }
    GeometryFacility& geometry() { return geometry_; }
    platform::windows_desktop::WindowsPlatform& windows_platform() { return platform_; }
    // Runs use with the environment: at once when it exists, else once it is made; never when it
    // cannot be made (the run then ends with that failure). Starts making it when needed.
    void with_environment(std::function<void(ICoreWebView2Environment*)> use);
    shell::DownloadId next_download_id() { return ++last_download_id_; }
    void window_destroyed(Win32Window* window);
    // A window whose web view cannot be made is closed; the last one ends the run with the failure.
    void web_view_failed(Win32Window& window, const std::string& error);
    void menu_command(Win32Window& window, WORD command);
    // A key press meant for the accelerators of a shell window: true when it was one.
    bool translate_accelerator(MSG& message);
    Win32Window* window_of(HWND hwnd);

private:
    static LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    Status start_environment();
    void end_run(const std::string& failure);
    void show_about(const menu::AboutInfo& about, HWND owner);

    enum class EnvironmentState { NotStarted, Starting, Ready, Failed };

    shell::AppSetup setup_;
    Win32Options options_;
    platform::windows_desktop::WindowsPlatform platform_;
    GeometryFacility geometry_;
    MenuPlan menu_;
    HACCEL accelerators_ = nullptr;
    HWND loop_window_ = nullptr;
    bool com_ready_ = false;
    std::shared_ptr<Win32Application*> self_;   // for engine callbacks that may outlive the object
    std::optional<std::string> runtime_version_;
    EnvironmentState environment_state_ = EnvironmentState::NotStarted;
    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<std::function<void(ICoreWebView2Environment*)>> environment_waiting_;
    std::map<std::string, std::unique_ptr<Win32Window>, std::less<>> windows_;
    std::vector<std::unique_ptr<Win32Window>> closed_;   // destroyed, released after the current message
    std::unique_ptr<DetachedPage> detached_;
    std::optional<std::string> failure_;
    bool ending_ = false;
    shell::DownloadId last_download_id_ = 0;
};

// The application with the given engine and per-user folder (tests).
Result<std::unique_ptr<Win32Application>> build_application(shell::AppSetup setup, Win32Options options);

}  // namespace qm::shell::windows_desktop
