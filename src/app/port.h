// What an operating system gives the core, as one value: each port (src/port/<os>/) implements this
// interface once, and its program entry hands it to app::run(). Nothing else of an operating system
// reaches the core.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/second_launch.h"
#include "shell/host.h"
#include "shell/native.h"
#include "updater/installed_by.h"
#include "updater/update_component.h"
#include "url/idna.h"

namespace qm::app {

class Port {
public:
    virtual ~Port() = default;

    // The system's name as pages see it (the bridge configuration's "platform") and as the user
    // agent is chosen by: "linux", "windows".
    virtual std::string_view name() const = 0;
    // What converts international domain names for the URL parser; nullptr: none (they fail closed).
    virtual const url::idna::Engine* idna() = 0;
    // The state files' storage.
    virtual platform::Files& files() = 0;
    // Runs work on a new thread with a stack of stack_bytes and waits for it; fails only when the
    // thread cannot be made.
    virtual Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) = 0;
    // Claims the user's single instance for a process started with argv (platform/second_launch.h).
    virtual Result<platform::Claim> claim_single_instance(const std::vector<std::string>& argv) = 0;
    // The desktop services: notifications, external opening, the user's folders.
    virtual platform::Platform& services() = 0;
    // The toolkit and its web engine, started (the display opened): the window host's backend.
    virtual Result<std::unique_ptr<shell::Native>> build_backend() = 0;
    // How a restart hands over to a newly installed version.
    virtual shell::RestartBy restart_by() const = 0;
    // Which package installed the running program.
    virtual updater::InstalledBy installed_by() = 0;
    // The update component's parts for this system (its HTTPS client, installer and target); asked
    // once, when updates are configured. A failure ends start-up.
    virtual Result<updater::PlatformPart> updater_part() = 0;
};

}  // namespace qm::app
