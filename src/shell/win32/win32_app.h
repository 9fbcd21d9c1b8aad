// The Windows application object, as far as start-up: the main-thread event loop with its
// hidden message window, posted tasks and timers, message dialogs, background tasks and the
// platform services. Windows with web views come with the WebView2 backend; until then
// creating one checks for the WebView2 runtime and fails, which ends start-up.
#pragma once

#include "shell/application.h"

namespace qm::win32 {

Result<std::unique_ptr<shell::Application>> build_application(shell::AppSetup setup);

}  // namespace qm::win32
