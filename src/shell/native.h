// What a backend is: a flat list of native verbs on the windows and the engine it is told to make,
// and the raw events it reports back, with the engine's navigation ids. The window host
// (shell/host.h) drives it and decides everything; a backend keeps no rule of its own.
//
// A backend runs everything on the main thread. It calls NativeEvents from inside the toolkit's or
// the engine's event, and never calls the host again for a window once it reported that window
// destroyed.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>
#include <memory>

#include "common/result.h"
#include "shell/menu.h"
#include "platform/badge_image.h"
#include "platform/platform.h"
#include "policy/web_permissions.h"
#include "shell/shell.h"
#include "state/geometry_tracker.h"

namespace qm::shell {

// One native window, named by the host; never reused within a run.
using WindowId = std::uint64_t;
// One top-level navigation of a window's web view, as the engine numbers it (WebView2's
// NavigationId; a backend whose engine has none counts its top-level loads).
using NavigationId = std::uint64_t;

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

using Rect = state::Rect;

struct NativeWindowSpec {
    std::string label;          // for the backend's test hooks only
    std::string title;
    // The inner size in logical pixels: everything inside the frame as the system counts it (the
    // GTK window's content with its menu bar; the Win32 client area, under the menu bar).
    Size inner;
    Size minimum;
    std::optional<Point> position;   // the frame's top-left; none: where the system puts new windows
    bool always_on_top = false;
    bool all_workspaces = false;
    bool maximizable = true;    // false: neither the user nor maximize() can maximize it
    std::string user_agent;
    std::string init_script;    // runs in the top frame of every document, before the page's scripts
};

enum class NavigationPhase {
    Started,     // the top-level navigation is under way (allowed, no document yet)
    Committed,   // its document is committed: the page load starts
    Finished,    // it ended: finished loading, failed, was cancelled or replaced
};

// The launch page's answer to a request of the local origin.
struct LocalResponse {
    int status = 200;
    std::string reason;
    std::string content_type;
    std::string body;
};

// Which of the engine's processes ended unexpectedly (crashed, ran out of memory, was killed).
enum class ProcessLoss {
    // The one that ran the window's page: the web view lives on without its page (WebView2 shows
    // its error page there, WebKitGTK nothing).
    Page,
    // The engine itself (WebView2's browser process): every web view of it went with it.
    Engine,
};

// A message dialog as the backend shows it, owned by a window (or by none).
struct NativeDialog {
    std::optional<WindowId> owner;
    MessageDialog dialog;   // both buttons empty: the system's single OK button
};

// The raw events a backend reports; the host implements them.
class NativeEvents {
public:
    virtual ~NativeEvents() = default;

    // The engine asks whether a navigation may go on (top-level ones, also for each redirect; an
    // engine may ask for sub-frames too). url is "" when the engine gives none; user_gesture as the
    // engine reports it (WebKit's is_user_gesture, WebView2's IsUserInitiated).
    virtual NavigationDecision navigation_requested(WindowId window, const std::string& url, bool user_gesture) = 0;
    // A top-level navigation moved on; url is the web view's address then. Started is reported
    // again, with the same id, for each redirect of the navigation.
    virtual void navigation(WindowId window, NavigationId id, NavigationPhase phase, const std::string& url) = 0;
    // The page asked for a new window; the backend has refused the engine's own.
    virtual void new_window_requested(WindowId window, const std::string& url) = 0;
    virtual void title_changed(WindowId window, const std::string& title) = 0;
    // A download began in the window: its id, or nothing when the engine's own handling applies.
    virtual std::optional<DownloadId> download_started(WindowId window, const std::string& url) = 0;
    // Its destination, for the path the engine proposes.
    virtual std::string download_destination(DownloadId download, const std::string& proposed) = 0;
    // It ended (also after its window is gone); final_path when the engine knows it.
    virtual void download_finished(DownloadId download, const std::optional<std::string>& final_path, bool success) = 0;
    // A message from the window's top-level page (page_url: its address as the engine stamps it):
    // the reply to post back, or nothing.
    virtual std::optional<std::string> page_message(WindowId window, const std::string& page_url,
                                                    const std::string& text) = 0;
    // A request of the local origin (the launch page), from any web view.
    virtual LocalResponse local_request(const std::string& url) = 0;
    // A page asks for a web-platform permission.
    virtual policy::PermissionAnswer permission_requested(WindowId window, policy::WebPermission kind,
                                                          const std::string& page_url) = 0;

    // What the window looks like now (its inner size in logical pixels, as NativeWindowSpec::inner),
    // after it moved, was resized, maximized, minimized, shown or hidden.
    virtual void window_state_changed(WindowId window, const state::WindowObservation& seen) = 0;
    virtual void fullscreen_changed(WindowId window, bool fullscreen) = 0;
    // The native window is gone (closed by the user, by close_window or by the system).
    virtual void window_destroyed(WindowId window) = 0;
    // The window's web view cannot be made: the window is of no use.
    virtual void web_view_failed(WindowId window, const std::string& error) = 0;
    // A process of the engine that served the window ended unexpectedly; url is the window's
    // address then, as the backend last knew it ("" when it knew none).
    virtual void web_process_gone(WindowId window, ProcessLoss loss, const std::string& url) = 0;
    // The engine cannot run at all: the run ends with this failure.
    virtual void engine_failed(const std::string& error) = 0;

    // A custom item of the menu was chosen (by mouse or by its shortcut) in the window.
    virtual void menu_item_chosen(WindowId window, const std::string& id) = 0;
    // The platform's Quit (Exit) item was chosen.
    virtual void quit_chosen() = 0;
};

// The native verbs. Window verbs are only called for windows that exist (created and not yet
// reported destroyed); a verb fails with the system's reason.
class Native {
public:
    virtual ~Native() = default;

    // Called once, before anything else: where the events go.
    virtual void attach(NativeEvents& events) = 0;

    // ---- the application ----
    // The application menu, mapped to the system's keys once, shown on every window made after;
    // a shortcut without a key here fails it.
    virtual Status set_menu(const menu::Menu& model) = 0;
    // The engine's profile: its data and its cache folders, before the first window.
    virtual void set_engine_folders(const std::optional<std::filesystem::path>& data,
                                    const std::optional<std::filesystem::path>& cache) = 0;
    virtual void set_spell_checking(const std::vector<std::string>& languages) = 0;
    // The user's preferred languages as the system lists them, most preferred first.
    virtual std::vector<std::string> user_languages() = 0;

    // Runs the event loop until quit_loop().
    virtual void run_loop() = 0;
    virtual void quit_loop() = 0;
    // Runs task on the main thread after the current event; callable from any thread.
    virtual void post(std::function<void()> task) = 0;
    virtual void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) = 0;
    virtual void run_in_background(std::function<void()> work, std::function<void()> done) = 0;

    virtual std::string engine_user_agent() = 0;
    virtual std::optional<std::string> engine_version() = 0;
    virtual void evaluate_detached(const std::string& expression, std::function<void(bool)> done) = 0;
    // Shows the dialog and returns at once; answered(true) for the confirming button (or OK).
    virtual void show_dialog(NativeDialog dialog, std::function<void(bool confirmed)> answered) = 0;
    // Replaces this process with program, given the same arguments; returns only on failure.
    virtual Status replace_process(const std::string& program) = 0;
    // A failure that ends the run, for a user who may not see the standard error stream.
    virtual void report_failure(const std::string& failure) = 0;
    // A later launch is handed in with its startup-notification token.
    virtual void prepare_activation(const std::string& startup_token) = 0;
    // Every monitor's rectangle.
    virtual std::vector<Rect> monitors() = 0;

    // ---- windows ----
    // Makes the window, hidden, with its web view (which may come later: the backend keeps the
    // address and the zoom until then).
    virtual Status create_window(WindowId window, const NativeWindowSpec& spec) = 0;
    // Closes it as its close button does: window_destroyed follows (maybe later).
    virtual void close_window(WindowId window) = 0;
    // Destroys it at once, reporting nothing (the run is over).
    virtual void destroy_window(WindowId window) = 0;

    virtual std::string url(WindowId window) = 0;   // "" when there is none
    virtual Status navigate(WindowId window, const std::string& url) = 0;
    virtual Status evaluate(WindowId window, const std::string& script) = 0;
    virtual Status set_zoom(WindowId window, double factor) = 0;
    virtual Status reload(WindowId window) = 0;
    // Makes the window's web view again after the engine was lost with it (ProcessLoss::Engine):
    // the engine is started anew when needed, and the new web view has the window's user agent,
    // scripts and zoom as before and opens url.
    virtual Status renew_web_view(WindowId window, const std::string& url) = 0;
    // The engine's own Back or Forward in the web view's history, at once (also while a load is
    // pending); fails, going nowhere, when there is no entry that way.
    virtual Status step_history(WindowId window, HistoryStep step) = 0;
    virtual Status print(WindowId window) = 0;
    virtual Status set_title(WindowId window, const std::string& title) = 0;

    // Shows it; maximized: shown maximized.
    virtual Status show(WindowId window, bool maximized) = 0;
    virtual Status focus(WindowId window) = 0;
    virtual Status unminimize(WindowId window) = 0;
    virtual Status maximize(WindowId window) = 0;
    virtual Status unmaximize(WindowId window) = 0;
    // Full screen covers the window's monitor without the frame; the menu bar stays.
    virtual Status set_fullscreen(WindowId window, bool on) = 0;
    virtual Status move(WindowId window, Point frame_position) = 0;
    virtual bool has_focus(WindowId window) = 0;
    virtual bool is_visible(WindowId window) = 0;
    virtual std::optional<bool> is_maximized(WindowId window) = 0;
    virtual std::optional<bool> is_fullscreen(WindowId window) = 0;
    // The frame's rectangle, and the work area of the monitor it is on.
    virtual std::optional<Rect> frame(WindowId window) = 0;
    virtual std::optional<Rect> work_area(WindowId window) = 0;

    virtual Status set_badge(WindowId window, const std::optional<platform::BadgeImage>& picture,
                             std::optional<std::int64_t> count) = 0;
    virtual Status start_drag(WindowId window) = 0;
};


}  // namespace qm::shell
