// Process entry of the Windows program: a GUI-subsystem program with a wide entry point. The
// UTF-16 command line becomes UTF-8 arguments for the same run() as on Linux, over the Windows port.
#include <windows.h>
#include <shobjidl.h>

#include "app/app.h"
#include "config/build_values.h"
#include "port/windows/backend/dll_search.h"
#include "port/windows/services/command_line.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/windows_port.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Before anything is loaded by name.
    qm::shell::windows_desktop::load_dlls_from_system32_only();
    // The taskbar groups the windows, and toasts are shown, under the application's identity.
    SetCurrentProcessExplicitAppUserModelID(qm::platform::windows_desktop::wide(qm::build::kAppIdentifier).c_str());
    qm::app::windows_desktop::WindowsPort port;
    return qm::app::run(qm::platform::windows_desktop::command_line_arguments(), port);
}
