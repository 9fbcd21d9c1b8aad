// Process entry of the Windows program: a GUI-subsystem program with a wide entry point. The
// UTF-16 command line becomes UTF-8 arguments for the same run() as on Linux, with the
// Windows second-launch hand-off.
#include <windows.h>
#include <shobjidl.h>

#include "app/app.h"
#include "config/build_values.h"
#include "platform/windows/command_line.h"
#include "platform/windows/single_instance.h"
#include "platform/windows/win32_text.h"
#include "shell/win32/dll_search.h"
#include "shell/win32/win32_app.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything is loaded by name.
    qm::shell::windows_desktop::load_dlls_from_system32_only();
    // The taskbar groups the windows, and toasts are shown, under the application's identity.
    SetCurrentProcessExplicitAppUserModelID(qm::platform::windows_desktop::wide(qm::build::kAppIdentifier).c_str());
    return qm::app::run(qm::platform::windows_desktop::command_line_arguments(), qm::shell::windows_desktop::build_backend,
                        qm::platform::windows_desktop::claim_single_instance);
}
