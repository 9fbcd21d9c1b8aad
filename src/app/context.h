// The whole application's context, which every window, navigation, menu and command handler reaches:
// the shell and the shared state.
#pragma once

#include <memory>

#include "shell/shell.h"
#include "state/app_state.h"

namespace qm::updater {
class UpdateComponent;
}

namespace qm::app {

struct Context {
    shell::Shell& shell;
    state::AppState& state;
    // The signed-update component; none unless updates are configured.
    std::shared_ptr<updater::UpdateComponent> updates = nullptr;
};

}  // namespace qm::app
