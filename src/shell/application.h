// The application object: the shell plus its event loop (the window host, shell/host.h, over a
// backend of native verbs).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "platform/files.h"
#include "shell/menu.h"
#include "shell/shell.h"

namespace qm::shell {

// How a restart hands over to the new program.
enum class RestartBy {
    // This process becomes the program, with the same arguments.
    ReplacingProcess,
    // The run ends: the update's installer, which waits for this process to end (the single-instance
    // mutex), starts the new program itself. The Windows installer does so.
    EndingRun,
};

// What the core hands the backend when the application object is built.
struct AppSetup {
    std::string launch_page_html;                 // served at the local origin's "/index.html"
    IpcHandler ipc;                               // every page command
    WindowEventHandler window_events;             // the resize handler
    // The application menu: built once while the application object is built, after the
    // facilities; its failure ends start-up. Every window shows it.
    std::function<Result<menu::Menu>()> build_menu;
    std::function<void(const std::string& id)> menu_event;   // a custom item was chosen
    // Window-geometry facility: the windows restored and saved in the per-user folder, through files
    // (none: nothing is restored or saved).
    std::vector<std::string> geometry_labels;
    platform::Files* files = nullptr;
    // How a restart hands over to a newly installed version.
    RestartBy restart_by = RestartBy::ReplacingProcess;
};

class Application : public Shell {
public:
    // Runs the event loop on the calling (main) thread. ready runs once when the loop
    // is ready; when it fails, the loop ends at once and its failure is returned. The run
    // ends when the last window is gone (also when ready made none), and returns success
    // once the geometry is saved.
    virtual Status run(std::function<Status()> ready) = 0;

    // A later launch is being handed in with the launcher's startup-notification token: the
    // window it brings forward may take the focus on the launch's behalf.
    virtual void prepare_activation(const std::string& startup_token) = 0;
};

}  // namespace qm::shell
