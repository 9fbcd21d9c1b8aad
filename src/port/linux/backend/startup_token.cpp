// Kept apart from the rest of the backend: the X11 headers define names such as Status.
#include "port/linux/backend/startup_token.h"

#include <gdk/gdk.h>
#include <gdk/gdkwayland.h>
#include <gdk/gdkx.h>

namespace qm::shell::linux_desktop {

void use_startup_token(const std::string& token) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || token.empty()) return;
    if (GDK_IS_X11_DISPLAY(display)) gdk_x11_display_set_startup_notification_id(display, token.c_str());
    if (GDK_IS_WAYLAND_DISPLAY(display)) gdk_wayland_display_set_startup_notification_id(display, token.c_str());
}

void startup_complete(const std::string& token) {
    if (gdk_display_get_default() && !token.empty()) gdk_notify_startup_complete_with_id(token.c_str());
}

}  // namespace qm::shell::linux_desktop
