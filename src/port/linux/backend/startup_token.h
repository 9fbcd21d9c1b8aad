// A launcher's startup-notification token, used by the running shell when a later launch
// hands over: the focus request that follows happens on the launch's behalf.
#pragma once

#include <string>

namespace qm::shell::linux_desktop {

// X11 (DESKTOP_STARTUP_ID): its "_TIME" stamp becomes the time of the next focus request, which
// the window manager compares with the user's last action. Wayland (XDG_ACTIVATION_TOKEN): the
// next focus request is an xdg-activation with the token.
void use_startup_token(const std::string& token);
// Tells the launcher that the launch is complete (its busy cursor goes).
void startup_complete(const std::string& token);

}  // namespace qm::shell::linux_desktop
