// What every window, navigation and command handler reaches: the shell and the shared state.
#pragma once

#include "shell/shell.h"
#include "state/app_state.h"

namespace qm::windows {

struct Context {
    shell::Shell& shell;
    state::AppState& state;
};

}  // namespace qm::windows
