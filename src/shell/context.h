// What every window, navigation, menu and command handler reaches: the shell, the shared state,
// and what start-up wired in.
#pragma once

#include <functional>
#include <string_view>

#include "shell/shell.h"
#include "state/app_state.h"

namespace qm::shell {

struct Context {
    Shell& shell;
    state::AppState& state;
    // The operating system as pages see it: the bridge configuration's "platform" ("linux",
    // "windows"), which also chooses the web views' user agent.
    std::string_view platform_name = {};
    // Starts an update check (manual: the user asked for it) and returns at once; empty unless
    // updates are configured.
    std::function<void(bool manual)> check_for_updates = {};
};

}  // namespace qm::shell
