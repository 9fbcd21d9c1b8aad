// The system's task dialog (TaskDialogIndirect). Only version 6 of the common controls has it; the
// program's manifest asks for that version, so loading comctl32.dll by name loads it. A process
// without the manifest loads version 5 and finds none.
#pragma once

#include <windows.h>
#include <commctrl.h>

namespace qm::shell::windows_desktop {

using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

// Loads the common controls once, for the process's life; nullptr where there is no task dialog
// (the caller then shows a plain message box).
TaskDialogIndirectFunction task_dialog_indirect();

}  // namespace qm::shell::windows_desktop
