// Opening a URL or a folder outside the shell: the folder in File Explorer with the shell's
// folder call, anything else (and a folder whose call failed) with ShellExecuteExW, whose
// parameters are the portable rule of platform/shell_execute.h.
#pragma once

#include <windows.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <string_view>

#include "platform/shell_execute.h"

namespace qm::platform::windows_desktop {

// A SHELLEXECUTEINFOW filled from the portable parameters; it points into its own strings,
// so it is neither copied nor moved.
class ShellExecuteCall {
public:
    explicit ShellExecuteCall(const ShellExecuteParams& params);
    ShellExecuteCall(const ShellExecuteCall&) = delete;
    ShellExecuteCall& operator=(const ShellExecuteCall&) = delete;

    SHELLEXECUTEINFOW& info() { return info_; }

private:
    std::wstring verb_, file_, parameters_, directory_, class_name_;
    SHELLEXECUTEINFOW info_{};
};

// Whether the text names an existing directory (a link to one counts); false when the query fails.
bool names_directory(std::string_view text);
// The absolute form of a path (GetFullPathNameW), without an extended-length prefix when the
// path stays valid without it; "" when it cannot be made.
std::wstring absolute_folder_path(std::string_view text);

// The shell calls open_external makes; tests replace them.
struct ShellCalls {
    // Shows the folder (an absolute path) in File Explorer: ILCreateFromPathW,
    // SHOpenFolderAndSelectItems, ILFree. False when the list cannot be made or the call fails.
    std::function<bool(const std::wstring& folder)> open_folder;
    std::function<BOOL(SHELLEXECUTEINFOW*)> shell_execute;
    static ShellCalls system();
};

// Nothing is reported: every failure is dropped. Initialises COM (apartment-threaded) on the
// calling thread for the folder call.
void open_external(std::string_view text, const ShellCalls& calls = ShellCalls::system());

}  // namespace qm::platform::windows_desktop
