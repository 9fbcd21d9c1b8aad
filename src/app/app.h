// The process's application: run() assembles and runs it, setup() starts it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "links/link_scheme.h"
#include "shell/application.h"
#include "state/app_state.h"
#include "windows/context.h"

namespace qm::app {

inline constexpr int kStartupFailureStatus = 101;

// Everything the running shell keeps between events.
struct Running {
    std::unique_ptr<state::AppState> state;
    std::optional<windows::Context> context;
};

// Builds the application from the backend, runs it and returns the process's exit status.
int run(const std::vector<std::string>& argv, const shell::ApplicationBuilder& build);

// The start-up hook: state, links, the main window and its reveal timer, and, when updates are
// configured, the update component and the start-up update check.
Status setup(shell::Shell& shell, links::LinkScheme& links, Running& running);

// New links from a later launch: the first app location is shown in the main window.
void on_deep_link(windows::Context& ctx, const std::string& payload);

}  // namespace qm::app
