// The update flow: when a check runs, what the user is asked and told, and what follows each answer.
// The downloading, verifying and installing belong to the update component (update_component.h).
#pragma once

#include <string>
#include <string_view>

#include <memory>

#include "common/result.h"
#include "shell/shell.h"
#include "updater/update_component.h"

namespace qm::updater {

// Start-up wiring when updates are configured: the update component with this system's parts. A
// failure ends start-up.
Result<std::shared_ptr<UpdateComponent>> make_update_component(std::string_view section, PlatformPart part);

// Starts one check as a background task and returns at once. A newer release is offered on any check
// ("Update Available": "Install and Restart" downloads, verifies, installs and restarts; "Later" or
// dismissing ends it); a manual check also reports "You're up to date" and "Update Check Failed".
// Everything after "Install and Restart" that fails does so silently. Checks may overlap.
void check_for_updates(shell::Shell& shell, std::shared_ptr<UpdateComponent> component, bool manual);

// The dialogs, exactly as the user sees them.
shell::MessageDialog update_available_dialog(std::string_view new_version, std::string_view current_version);
shell::MessageDialog up_to_date_dialog(std::string_view running_version);
shell::MessageDialog check_failed_dialog();

}  // namespace qm::updater
