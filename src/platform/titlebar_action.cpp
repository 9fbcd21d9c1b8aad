/*
 * Maps GTK's title-bar double-click setting to an action name. Any value not listed, including
 * "none", gives "None".
 */
#include "platform/titlebar_action.h"

namespace qm::platform {

std::string titlebar_action_from_desktop_setting(std::string_view setting) {
    if (setting == "toggle-maximize") return std::string(kMaximizeAction);
    if (setting == "minimize") return "Minimize";
    if (setting == "lower") return "Lower";
    if (setting == "menu") return "Menu";
    return "None";
}

}  // namespace qm::platform
