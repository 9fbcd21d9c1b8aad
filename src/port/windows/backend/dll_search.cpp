/*
 * Limits the process's default DLL search to System32 and reports whether that succeeded.
 */
#include "port/windows/backend/dll_search.h"

#include <windows.h>

namespace qm::shell::windows_desktop {

bool load_dlls_from_system32_only() { return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE; }

}  // namespace qm::shell::windows_desktop
