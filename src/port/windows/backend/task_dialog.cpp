#include "port/windows/backend/task_dialog.h"

namespace qm::shell::windows_desktop {

TaskDialogIndirectFunction task_dialog_indirect() {
    // Asked of the loader, not of the modules already loaded: nothing else loads the common controls.
    static const HMODULE controls = LoadLibraryExW(L"comctl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!controls) return nullptr;
    return reinterpret_cast<TaskDialogIndirectFunction>(
        reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")));
}

}  // namespace qm::shell::windows_desktop
