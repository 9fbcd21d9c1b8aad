/*
 * Reads this process's command line and current folder from Windows and returns them as UTF-8.
 */
#include "port/windows/services/command_line.h"

#include <windows.h>
#include <shellapi.h>

#include "port/windows/services/win32_text.h"

namespace qm::platform::windows_desktop {

std::vector<std::string> command_line_arguments() {
    int count = 0;
    LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> out;
    if (!args) return out;
    for (int i = 0; i < count; ++i) out.push_back(narrow(args[i]));
    LocalFree(args);
    return out;
}

std::string working_folder() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    // GetCurrentDirectoryW first reports the size it needs including the terminating null, then
    // the length without it; a length not below that size means the folder changed between the
    // calls.
    if (needed == 0) return {};
    std::wstring folder(needed, L'\0');
    const DWORD length = GetCurrentDirectoryW(needed, folder.data());
    if (length == 0 || length >= needed) return {};
    folder.resize(length);
    return narrow(folder);
}

}  // namespace qm::platform::windows_desktop
