// The Windows application object: the Win32 event loop, windows with WebView2 web views, the
// menu bar, message dialogs, background tasks and the platform services (win32_shell.h has
// its classes). Without a WebView2 runtime the first window cannot be created, which ends
// start-up with a message that says where to get the runtime.
#pragma once

#include "shell/application.h"

namespace qm::shell::windows_desktop {

Result<std::unique_ptr<shell::Application>> build_application(shell::AppSetup setup);

}  // namespace qm::shell::windows_desktop
