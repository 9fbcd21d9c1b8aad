// The process's application: run() assembles and runs it over one operating system's port,
// setup() starts it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/port.h"
#include "common/result.h"
#include "links/deep_links.h"
#include "links/link_scheme.h"
#include "shell/context.h"
#include "state/app_state.h"

namespace qm::app {

inline constexpr int kStartupFailureStatus = 101;

// Everything the running shell keeps between events.
struct Running {
    std::unique_ptr<state::AppState> state;
    std::optional<shell::Context> context;
};

// Builds the application, the window host over the port's backend, runs it and returns the
// process's exit status. A later process of the user hands its launch over to the running shell
// and ends.
int run(const std::vector<std::string>& argv, Port& port);

// The start-up hook: state, links, the main window and its reveal timer, and, when updates are
// configured, the update component and the start-up update check.
Status setup(shell::Shell& shell, Port& port, links::LinkScheme& links, Running& running);

// New links from a later launch: the first app location is shown in the main window.
void on_deep_link(shell::Context& ctx, const std::string& payload);

// A later launch reached the running shell: the main window comes forward.
void on_second_instance(Running& running, const std::vector<std::string>& arguments,
                        const std::string& working_directory);
// The hand-off's handler: the link-scheme facility takes the arguments first (a link goes to
// on_deep_link), then on_second_instance runs.
void receive_second_launch(links::LinkScheme& links, Running& running, const links::SecondLaunch& launch);

}  // namespace qm::app
