// The system's title-bar double-click action, named as the host commands know it.
#pragma once

#include <string>
#include <string_view>

namespace qm::platform {

// "Maximize" toggles between maximised and restored; it is the Windows action.
inline constexpr std::string_view kMaximizeAction = "Maximize";

// The GTK desktop setting "gtk-titlebar-double-click" as an action name:
// "toggle-maximize" is "Maximize"; "minimize", "lower", "menu" and "none" keep their meaning.
std::string titlebar_action_from_desktop_setting(std::string_view setting);

}  // namespace qm::platform
