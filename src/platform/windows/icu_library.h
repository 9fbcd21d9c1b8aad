// Which ICU serves international domain names on Windows (url/idna.h). The program uses the
// system's icu.dll and nothing else (platform/windows/idna_icu_dll.cpp); this lets the tests,
// which run under Wine where Windows' icu.dll is missing, give ICU's own DLL instead, or no ICU
// to see how the program behaves without one. The program never calls it.
#pragma once

#include <windows.h>

namespace qm::platform::windows_desktop {

// From now on, ICU's C API is taken from MODULE, its function names followed by SUFFIX ("_62"
// for ICU 62's own DLLs, "" for the system's icu.dll); a null MODULE, or one without that API,
// means no ICU. True when MODULE serves.
bool use_icu_library(HMODULE module, const char* suffix);

}  // namespace qm::platform::windows_desktop
