// Where the program's DLLs come from. Its own (WebView2Loader.dll, ICU's) are loaded by full path
// from its folder; every DLL loaded by name comes from System32, never from the program's folder
// or the current folder, where anyone may have put a DLL of that name (a copy of the program run
// from Downloads). The DLLs it imports that are not KnownDLLs are delay-loaded
// (cmake/delay-load.cmake), so nothing but KnownDLLs is loaded before wWinMain calls this, first.
#pragma once

namespace qm::shell::windows_desktop {

// SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) for the process; false when it fails.
bool load_dlls_from_system32_only();

}  // namespace qm::shell::windows_desktop
