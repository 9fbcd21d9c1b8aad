// The web-view application shell as the core sees it: windows with web views,
// the main-thread event loop, and the platform services. No toolkit type appears
// here; the window host (shell/host.h) implements it over a backend of native verbs.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/badge_image.h"
#include "platform/platform.h"

namespace qm::shell {

class Window;

enum class NavigationDecision { Allow, Cancel };
// A step through the web view's session history.
enum class HistoryStep { Back, Forward };
using DownloadId = std::uint64_t;

// The core's handlers for one web view. The backend calls them on the main thread,
// inside the engine's event; none may create a window directly (post instead).
struct WebViewHandlers {
    // A navigation is about to start (also for each redirect). An engine may ask this of sub-frames
    // too without saying so: only navigation_started tells the window's own. user_gesture: the user
    // started it (a click, a key), not a page's script on its own.
    std::function<NavigationDecision(Window&, const std::string& url, bool user_gesture)> navigation;
    // The window's own (top-level) navigation is under way: after its allowed decision, and again
    // after each of its redirects.
    std::function<void(Window&)> navigation_started;
    // A page load has started in the top-level frame: the new address is committed.
    std::function<void(Window&, const std::string& url)> load_started;
    // A page load has finished in the top-level frame.
    std::function<void(Window&, const std::string& url)> load_finished;
    // The page asked for a new window; the engine's own window is always refused.
    std::function<void(Window&, const std::string& url)> new_window;
    // The document title changed.
    std::function<void(Window&, const std::string& title)> title_changed;
    // A download is about to start: answers the destination path for the proposed one. The id
    // names this download (two downloads of one URL are two downloads), unique within the run.
    std::function<std::string(DownloadId, const std::string& url, const std::string& proposed)> download_started;
    // A download ended, also after its window closed; final_path when the engine knows it.
    std::function<void(DownloadId, const std::string& url, const std::optional<std::string>& final_path, bool success)>
        download_finished;
    // The window's web view could not be made after the window was (an engine may report that
    // later): the window closes right after this.
    std::function<void(Window&, const std::string& error)> web_view_failed;
};

struct Size {
    int width = 0;
    int height = 0;
    bool operator==(const Size&) const = default;
};

struct WindowSpec {
    std::string label;
    std::string url;          // first address
    std::string title;
    Size inner;
    Size minimum;
    bool visible = true;
    bool centered = false;     // when no remembered geometry places it
    bool always_on_top = false;
    bool all_workspaces = false;
    bool maximizable = true;
    std::string user_agent;
    std::string init_script;  // runs in the top frame of every document, before the page's scripts
    WebViewHandlers handlers;
};

class Window {
public:
    virtual ~Window() = default;

    virtual const std::string& label() const = 0;
    virtual std::string url() const = 0;   // current address of the web view; "" when none
    // A top-level navigation has begun and its page has not started loading yet.
    virtual bool navigation_pending() const = 0;

    virtual Status navigate(const std::string& url) = 0;
    virtual Status eval(const std::string& script) = 0;
    virtual Status set_zoom(double factor) = 0;
    virtual Status reload() = 0;
    // The engine's own Back or Forward, which does not wait for a stalled load as a script would;
    // fails, going nowhere, when there is no entry that way.
    virtual Status step_history(HistoryStep step) = 0;
    virtual Status print() = 0;          // hands a print request to the page's engine
    virtual Status set_title(const std::string& title) = 0;

    virtual Status show() = 0;
    virtual Status focus() = 0;
    virtual Status unminimize() = 0;
    virtual bool has_focus() const = 0;
    virtual std::optional<bool> is_maximized() const = 0;
    virtual Status maximize() = 0;
    virtual Status unmaximize() = 0;
    virtual std::optional<bool> is_fullscreen() const = 0;
    virtual Status set_fullscreen(bool on) = 0;

    // The unread-count picture over the window's taskbar entry; nothing clears it.
    virtual Status set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) = 0;
    virtual Status start_drag() = 0;     // a native move under the pressed mouse button
    virtual void close() = 0;
};

// A page command as it reaches the core: the window that hosts the calling web view,
// the URL of its top frame at the time of the call, the command and its JSON arguments.
struct IpcCall {
    Window* window = nullptr;
    std::string page_url;
    std::string command;
    std::string args_json;
};
using IpcHandler = std::function<Status(const IpcCall&)>;

// A native message dialog: a plain information dialog with a title, a message and its buttons.
struct MessageDialog {
    std::string title;
    std::string message;
    // The confirming and the declining button; both empty: the system's single OK button.
    std::string confirm;
    std::string decline;
};

enum class WindowEvent {
    Resized,            // its inner size changed
    FullscreenChanged,  // it entered or left full screen
};
using WindowEventHandler = std::function<void(Window&, WindowEvent)>;

class Shell {
public:
    virtual ~Shell() = default;

    virtual Window* window(std::string_view label) = 0;
    virtual std::vector<Window*> windows() = 0;
    virtual Result<Window*> create_window(WindowSpec plan) = 0;

    // Runs task on the main thread after the current event; callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    // A main-loop timer: runs task on the main thread after the delay.
    virtual void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;

    // The engine's own user agent text.
    virtual std::string engine_user_agent() = 0;
    // The engine's version text ("132.0.2957.140" for WebView2), when the engine reports one: the
    // Windows user agent is formed from it.
    virtual std::optional<std::string> engine_version() { return std::nullopt; }
    // Evaluates a script expression whose value is a Promise in a hidden page of the windows'
    // network session, away from every window (no window's pending navigation can cancel what it
    // starts); done(true) when the promise resolves to true, done(false) otherwise. Main thread.
    virtual void evaluate_detached(const std::string& expression, std::function<void(bool)> done) = 0;
    virtual platform::Platform& platform() = 0;

    // Shows a message dialog and returns at once; answered(true) runs when the confirming button (or
    // OK) is chosen, answered(false) when the dialog is declined or dismissed. Main thread; several
    // dialogs may be open at once.
    virtual void show_message_dialog(MessageDialog dialog, std::function<void(bool confirmed)> answered) = 0;
    // Runs work as a background task (never on the main thread), then done on the main thread.
    // Returns at once. Main thread.
    virtual void run_in_background(std::function<void()> work, std::function<void()> done) = 0;
    // Saves what the shell saves at exit and hands over to program, the newly installed version:
    // this process is replaced by it with the same arguments, or, where the update's installer
    // starts it (Windows), the run ends. A failure when that could not be done. Main thread.
    virtual Status restart(const std::string& program) = 0;
};

}  // namespace qm::shell
