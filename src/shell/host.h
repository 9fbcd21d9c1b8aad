// The window host: the one portable owner of the shell's windows, over a backend of native verbs
// (shell/native.h). It keeps the window table by label and each window's life (create, navigate,
// show; freed after the event that destroyed it; the last one ends the run), Quit, the navigation
// that is pending by the engine's navigation id, the launch page's answer, the owner and the buttons
// of message dialogs, full screen as an event of its own, the web-permission decision, spelling, the
// engine's profile, the window geometry (restore, else centre; inner sizes), and the restart.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/application.h"
#include "shell/native.h"
#include "state/geometry_tracker.h"

namespace qm::shell {

// A window whose engine process is lost is brought back (its page reloaded, or its web view made
// again) once within this time: a page that takes its process down again at once would otherwise
// be loaded again and again.
inline constexpr std::chrono::seconds kProcessLossPause{60};

// The launch page's answer: 200 with the page for "/index.html" of the local origin (any query),
// 404 for anything else.
LocalResponse local_response(std::string_view url, const std::string& launch_page_html);

// Where a window whose frame has this size is centred on the work area; a frame larger than the
// work area starts at its top or left edge, so that its title bar stays on it.
Point centred_position(const Rect& work_area, Size frame);

// The spell-checking languages for the user's languages as the system lists them ("en_US.UTF-8",
// "en-US", "C", …): the first real one in the form "en_US"; "en_US" when there is none.
std::vector<std::string> spell_checking_languages(const std::vector<std::string>& user_languages);

// The engine's profile: its data under the local (not roaming) data folder, its cache under the
// cache folder, each in a folder named after the application identifier.
struct EngineFolders {
    std::optional<std::filesystem::path> data;
    std::optional<std::filesystem::path> cache;
};
EngineFolders engine_folders(platform::Platform& platform);

class Host final : public Application, private NativeEvents {
public:
    // Builds the application over its backend and the system's desktop services: the facilities in
    // order (window geometry; the port started notifications), the engine's profile and spelling,
    // and the menu. A failure ends start-up.
    static Result<std::unique_ptr<Host>> create(std::unique_ptr<Native> native, platform::Platform& services,
                                                AppSetup setup);
    // Over a backend owned elsewhere (tests); start() must follow.
    Host(Native& native, platform::Platform& services, AppSetup setup);
    ~Host() override;
    Status start();

    // Shell
    Window* window(std::string_view label) override;
    std::vector<Window*> windows() override;
    Result<Window*> create_window(WindowSpec plan) override;
    void post(std::function<void()> task) override;
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override;
    std::string engine_user_agent() override;
    std::optional<std::string> engine_version() override;
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override;
    platform::Platform& platform() override;
    void show_message_dialog(MessageDialog dialog, std::function<void(bool)> answered) override;
    void run_in_background(std::function<void()> work, std::function<void()> done) override;
    Status restart(const std::string& program) override;
    Status restart(const std::string& program, RestartBy how);

    // Application
    Status run(std::function<Status()> ready) override;
    void prepare_activation(const std::string& startup_token) override;

    // The native window behind one of the host's windows.
    static WindowId native_id(const Window& window);
    // The window a dialog belongs to now: the one the user works in (the focused one), else the
    // first one that shows; none when none shows.
    std::optional<WindowId> dialog_owner();
    const state::GeometryTracker* geometry() const { return geometry_ ? &*geometry_ : nullptr; }

private:
    class HostWindow;

    // NativeEvents
    NavigationDecision navigation_requested(WindowId window, const std::string& url, bool user_gesture) override;
    void navigation(WindowId window, NavigationId id, NavigationPhase phase, const std::string& url) override;
    void new_window_requested(WindowId window, const std::string& url) override;
    void title_changed(WindowId window, const std::string& title) override;
    std::optional<DownloadId> download_started(WindowId window, const std::string& url) override;
    std::string download_destination(DownloadId download, const std::string& proposed) override;
    void download_finished(DownloadId download, const std::optional<std::string>& final_path, bool success) override;
    std::optional<std::string> page_message(WindowId window, const std::string& page_url,
                                            const std::string& text) override;
    LocalResponse local_request(const std::string& url) override;
    policy::PermissionAnswer permission_requested(WindowId window, policy::WebPermission kind,
                                                  const std::string& page_url) override;
    void window_state_changed(WindowId window, const state::WindowObservation& seen) override;
    void fullscreen_changed(WindowId window, bool fullscreen) override;
    void window_destroyed(WindowId window) override;
    void web_view_failed(WindowId window, const std::string& error) override;
    void web_process_gone(WindowId window, ProcessLoss loss, const std::string& url) override;
    void engine_failed(const std::string& error) override;
    void menu_item_chosen(WindowId window, const std::string& id) override;
    void quit_chosen() override;

    HostWindow* find(WindowId id);
    void end_run(std::optional<std::string> failure = std::nullopt);
    void save_geometry();

    std::unique_ptr<Native> owned_;
    Native& native_;
    platform::Platform& services_;
    AppSetup setup_;
    std::optional<state::GeometryTracker> geometry_;
    std::map<std::string, std::unique_ptr<HostWindow>, std::less<>> windows_;
    std::vector<std::unique_ptr<HostWindow>> closed_;   // destroyed, freed after the current event
    bool release_posted_ = false;
    WindowId last_window_ = 0;
    struct Download {
        std::string url;
        WebViewHandlers handlers;
    };
    std::map<DownloadId, Download> downloads_;
    DownloadId last_download_ = 0;
    bool running_ = false;
    bool ending_ = false;
    std::optional<std::string> failure_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);   // for tasks that outlive the host
};

}  // namespace qm::shell
