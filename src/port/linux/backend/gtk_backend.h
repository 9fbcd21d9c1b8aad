// The GTK 3 + WebKitGTK 4.1 backend: the native verbs of shell/native.h on GtkWindows that each hold
// a WebKitWebView under the menu bar, and the raw events of GTK and WebKit reported to the host.
// Its state is private (gtk_backend_state.h); the host decides everything.
#pragma once

#include <memory>

#include "common/result.h"
#include "port/linux/services/linux_services.h"
#include "shell/native.h"

namespace qm::shell::linux_desktop {

// Opens the display. The desktop's services (the launcher count) are the port's.
Result<std::unique_ptr<Native>> build_backend(platform::linux_desktop::LinuxPlatform& services);

}  // namespace qm::shell::linux_desktop
