// The message dialog on Win32: a small modal dialog that shows the title, the message and the
// buttons it is given ("Install and Restart" and "Later", or the system's single OK), over its
// owner window.
#pragma once

#include <windows.h>

#include "shell/shell.h"

namespace qm::shell::windows_desktop {

// The dialog's buttons: the confirming one is IDOK and the default, the declining one IDCANCEL
// (also Esc and the close box).
inline constexpr int kConfirmButton = IDOK;
inline constexpr int kDeclineButton = IDCANCEL;

// Shows the dialog over owner (none: over no window) and waits for the answer: true when the
// confirming button (or OK) was chosen.
bool run_message_dialog(HWND owner, const MessageDialog& dialog);

}  // namespace qm::shell::windows_desktop
