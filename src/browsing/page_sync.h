// What a page learns of its window: its zoom and whether it is in full screen (the bridge's sync).
#pragma once

#include <string>

#include "shell/context.h"

namespace qm::browsing {

// {"fullscreen":B,"zoom":Z} in that order; zoom null when not finite.
std::string sync_record(bool fullscreen, double zoom);
std::string sync_script(bool fullscreen, double zoom);

// Tells the window's page its zoom and full-screen state.
void sync_page(shell::Context& ctx, shell::Window& window);

// The window-event handler: at each resize or change of full screen of the main window, its page
// learns a change of full screen, once.
void handle_window_event(shell::Context& ctx, shell::Window& window, shell::WindowEvent event);

}  // namespace qm::browsing
