// What each custom menu item does when it is chosen, by mouse or by its shortcut.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

namespace qm::menu {

// The window the user is working in: the focused shell window, else the main window, else none.
shell::Window* menu_target_window(shell::Context& ctx);

// "window.__qmDesktop ? window.__qmDesktop.go("section") : location.assign("<sign-in URL>")":
// the bridge shows the section; a page without the bridge goes to the sign-in page.
std::string section_jump_script(std::string_view section);

// Reveals the main window and asks its page for the section, wherever the menu was used.
void jump_to_section(shell::Context& ctx, std::string_view section);

// Leaves full screen when the window is in it; enters it otherwise, also when the question fails.
void toggle_fullscreen(shell::Window& window);

// Runs the action of a custom item; an id of no custom item does nothing.
void handle_menu_event(shell::Context& ctx, std::string_view id);

}  // namespace qm::menu
