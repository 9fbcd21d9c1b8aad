// The Win32 + WebView2 backend: the native verbs of shell/native.h on HWNDs that each hold a
// WebView2 controller under their menu bar, with the Win32 event loop, message dialogs and background
// tasks (win32_backend_state.h has its classes). Without a WebView2 runtime the
// first window cannot be created, which ends start-up with a message that says where to get the runtime.
#pragma once

#include <memory>

#include "common/result.h"
#include "platform/platform.h"
#include "shell/native.h"

namespace qm::shell::windows_desktop {

// The desktop services are the port's (the About box opens its link with them).
Result<std::unique_ptr<Native>> build_backend(std::shared_ptr<platform::Platform> services);

}  // namespace qm::shell::windows_desktop
