// The Win32 + WebView2 backend's own state, shared by its files and its tests only: the application
// (event loop, environment, menu, dialogs), each native window (an HWND under its menu bar, in
// win32_window.cpp) and the WebView2 controller that fills it (webview2_view.cpp). The tests hand
// in the engine (webview2_engine.h) as fakes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "WebView2.h"
#include "platform/platform.h"
#include "shell/native.h"
#include "port/windows/backend/com.h"
#include "port/windows/backend/webview2_engine.h"
#include "port/windows/backend/win32_menu.h"

namespace qm::shell::windows_desktop {

inline Error no_window() { return fail("no such window"); }

class Backend;
class DetachedPage;
class WebView;

// What the backend is built with besides the defaults.
struct Win32Options {
    std::unique_ptr<Engine> engine;                  // none: WebView2Loader.dll
    std::shared_ptr<platform::Platform> platform;    // the desktop services (the port's; tests pass their folders)
    // How a window's taskbar button gets its badge; none: the taskbar's overlay icon (tests record).
    std::function<Status(HWND, const std::optional<platform::BadgeImage>&, std::optional<std::int64_t>)> taskbar_badge;
};

// The native window: an HWND with the menu bar, sized so that its client area has the inner size.
class NativeWindow {
public:
    NativeWindow(Backend& backend, WindowId id, const NativeWindowSpec& spec);
    ~NativeWindow();

    Status create();
    // The web view that fills the client area, once it exists.
    void set_view(WebView* view) { view_ = view; }

    HWND hwnd() const { return hwnd_; }
    Status set_fullscreen(bool on);
    bool is_fullscreen() const { return fullscreen_; }
    // A standard editing item: its own shortcut pressed in the web view.
    void press(const ACCEL& key);

private:
    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
    LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
    UINT dpi() const;
    SIZE outer_size(Size inner) const;
    void report_state();

    Backend& backend_;
    WindowId id_;
    NativeWindowSpec spec_;
    WebView* view_ = nullptr;
    HWND hwnd_ = nullptr;
    HMENU menu_ = nullptr;
    bool placed_ = false;      // sized and placed: moves and resizes are reported from here on
    bool fullscreen_ = false;
    LONG_PTR windowed_style_ = 0;
    WINDOWPLACEMENT windowed_placement_{};
};

// The WebView2 controller of one window and the engine events of its web view.
class WebView {
public:
    WebView(Backend& backend, WindowId id, HWND parent, const NativeWindowSpec& spec);
    ~WebView();

    // Makes the controller in the environment.
    void create(ICoreWebView2Environment* environment);
    // The one teardown path: every engine event handler is removed and the controller closed; a
    // download already started keeps reporting its end.
    void close();

    // The page's address; the last one the web view had while it has none (being made, or lost).
    std::string url() const;
    // Before the web view exists, the address and the zoom wait for it.
    Status navigate(const std::string& url);
    Status evaluate(const std::string& script);
    Status set_zoom(double factor);
    Status reload();
    Status step_history(HistoryStep step);
    Status print();
    void fit(const RECT& client);
    // Hidden while its window is minimized (its bounds untouched), shown again on restore.
    void set_visible(bool visible);
    void parent_moved();
    void take_focus();

    bool has_web_view() const { return static_cast<bool>(webview_); }

private:
    struct Link {
        WebView* view = nullptr;   // cleared at teardown: a late engine call reaches nothing
    };
    // The downloads the web view started that have not ended, and its controller once its window
    // closed while some were under way.
    struct Downloads {
        std::set<DownloadId> active;
        ComPtr<ICoreWebView2Controller> kept;
    };

    void attach(ComPtr<ICoreWebView2Controller> controller);
    // The engine closed the web view with its browser process: its handlers and objects go, its
    // downloads end as failed, and the window waits for a new one (create again).
    void drop();
    void subscribe();
    template <class Source, class I>
    void subscribe(Source* source, HRESULT (STDMETHODCALLTYPE Source::*add)(I*, EventRegistrationToken*),
                   HRESULT (STDMETHODCALLTYPE Source::*remove)(EventRegistrationToken), ComPtr<I> handler);
    void script_added();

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
    HRESULT on_source_changed(ICoreWebView2SourceChangedEventArgs* args);
    HRESULT on_zoom_changed(IUnknown* args);
    HRESULT on_fullscreen_element(IUnknown* args);
    HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);

    Backend& backend_;
    WindowId id_;
    HWND parent_;
    std::string user_agent_;
    std::string init_script_;
    std::shared_ptr<Link> link_;
    std::shared_ptr<Downloads> downloads_ = std::make_shared<Downloads>();
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    std::vector<std::function<void()>> unsubscribe_;   // one per engine event handler
    mutable std::string source_;                       // the address the web view last had
    std::string pending_url_;                          // navigated to before the web view is ready
    size_t scripts_pending_ = 0;                       // document-creation scripts still being added
    double zoom_ = 1.0;
    RECT bounds_{};
};

class Backend final : public Native {
public:
    explicit Backend(Win32Options options);
    ~Backend() override;

    // COM, the notification identity, and the event loop's window.
    Status start();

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
    std::string engine_user_agent() override { return {}; }   // the Windows agent comes from engine_version
    std::optional<std::string> engine_version() override;
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override;
    void show_dialog(NativeDialog dialog, std::function<void(bool)> answered) override;
    Status replace_process(const std::string& program) override;
    void prepare_activation(const std::string&) override {}
    void report_failure(const std::string& failure) override;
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

    // Backend internals, and what the tests look at.
    NativeEvents& events() { return *events_; }
    // This backend while it lives, for engine callbacks that may come later.
    std::shared_ptr<Backend*> handle() const { return self_; }
    const MenuPlan& menu() const { return menu_; }
    HWND hwnd(WindowId id);
    // A hidden window that holds the web views of closed windows while their downloads end.
    HWND parking_window();
    // Runs use with the environment: at once when it exists, else once it is made; never when it
    // cannot be made (the host then hears engine_failed). Starts making it when needed.
    void with_environment(std::function<void(ICoreWebView2Environment*)> use);
    // The environment's browser process ended: it serves no web view again, and the next one is
    // made in a new environment. The hidden page goes with it, answering what it was asked.
    void environment_lost(ICoreWebView2Environment* lost);
    // The window's taskbar button was (re)created (first shown, or Explorer restarted): its badge
    // is set again.
    void taskbar_button_created(WindowId id);
    // An element of the window's page entered or left full screen: the window enters full screen
    // with it, and leaves it again unless it was in full screen before.
    void page_fullscreen(WindowId id, bool on);
    // The window's HWND is being destroyed: its state goes after the current message.
    void window_destroyed(WindowId id);
    void menu_command(WindowId id, WORD command);
    // A key press meant for the accelerators of a shell window: true when it was one.
    bool translate_accelerator(MSG& message);

private:
    struct Badge {
        std::optional<platform::BadgeImage> picture;
        std::optional<std::int64_t> count;
    };
    struct Window {
        std::unique_ptr<NativeWindow> native;
        std::unique_ptr<WebView> view;
        std::optional<Badge> badge;   // the last one asked for, set again on a new taskbar button
        bool fullscreen_for_page = false;   // in full screen for an element of its page
    };

    static LRESULT CALLBACK loop_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
    Status start_environment();
    // The environment is there or being made for a web view (the runtime is checked first).
    Status need_environment();
    // The window's web view is made in the environment, once it exists.
    void make_web_view(WindowId id);
    Window* find(WindowId id);
    Status apply_badge(const Window& w);
    void show_about(const menu::AboutInfo& about, HWND owner);

    enum class EnvironmentState { NotStarted, Starting, Ready, Failed };

    NativeEvents* events_ = nullptr;
    Win32Options options_;
    MenuPlan menu_;
    HACCEL accelerators_ = nullptr;
    HWND loop_window_ = nullptr;
    HWND parking_window_ = nullptr;
    bool com_ready_ = false;
    std::shared_ptr<Backend*> self_;   // for engine callbacks that may outlive the object
    std::optional<std::filesystem::path> engine_data_;
    std::wstring language_;
    std::optional<std::string> runtime_version_;
    EnvironmentState environment_state_ = EnvironmentState::NotStarted;
    ComPtr<ICoreWebView2Environment> environment_;
    std::vector<std::function<void(ICoreWebView2Environment*)>> environment_waiting_;
    std::map<WindowId, Window> windows_;
    std::vector<Window> closed_;   // destroyed, released after the current message
    std::unique_ptr<DetachedPage> detached_;
};

// Whether a document title is only the engine's default for a page without one: its address.
bool is_address_title(std::string_view title, std::string_view address);

// The backend with the given engine and platform (tests).
Result<std::unique_ptr<Backend>> build_backend(Win32Options options);

}  // namespace qm::shell::windows_desktop
