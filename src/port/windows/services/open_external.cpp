/*
 * Opens text outside the program. An existing directory goes, as an absolute path, to the shell's
 * folder call, and if that fails, to ShellExecuteExW with explore_folder's parameters. Anything
 * else goes to ShellExecuteExW with open_with_default_verb's parameters. ShellCalls carries both
 * system calls so tests can replace them.
 */
#include "port/windows/services/open_external.h"

#include <objbase.h>
#include <shlobj.h>

#include "port/windows/services/win32_text.h"

namespace qm::platform::windows_desktop {

// The build stops if the portable size or mask constant differs from the one in the Windows
// headers, since cbSize and fMask are filled from them.
static_assert(sizeof(SHELLEXECUTEINFOW) == ShellExecuteParams::kStructSize);
static_assert(SEE_MASK_CLASSNAME == ShellExecuteParams::kMaskClassName);

namespace {
// An absent value leaves the field null; a present one is widened into storage, which must outlive
// the structure that points into it.
const wchar_t* optional_text(const std::optional<std::string>& value, std::wstring& storage) {
    if (!value) return nullptr;
    storage = wide(*value);
    return storage.c_str();
}
}  // namespace

ShellExecuteCall::ShellExecuteCall(const ShellExecuteParams& params) {
    info_.cbSize = ShellExecuteParams::kStructSize;
    info_.fMask = params.mask;
    info_.hwnd = nullptr;   // no owner window
    info_.lpVerb = optional_text(params.verb, verb_);
    file_ = wide(params.file);
    info_.lpFile = file_.c_str();
    info_.lpParameters = optional_text(params.parameters, parameters_);
    info_.lpDirectory = optional_text(params.directory, directory_);
    info_.nShow = params.show;
    info_.lpClass = optional_text(params.class_name, class_name_);
}

bool names_directory(std::string_view text) {
    if (text.empty()) return false;
    // Opening the object itself (not a link) follows links, so a link to a folder counts.
    HANDLE handle = CreateFileW(wide(text).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // FILE_FLAG_BACKUP_SEMANTICS is what lets a directory be opened at all; a missing or
    // inaccessible path counts as no directory.
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool directory =
        GetFileInformationByHandle(handle, &information) && (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    CloseHandle(handle);
    return directory;
}

std::wstring absolute_folder_path(std::string_view text) {
    const std::wstring path = wide(text);
    // Called first with no buffer, it returns the size including the terminator; the second call
    // returns the length without it, so a length not below needed means the result changed in
    // between, and nothing is returned.
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return {};
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return {};
    full.resize(length);
    return wide(without_extended_length_prefix(narrow(full)));
}

ShellCalls ShellCalls::system() {
    ShellCalls calls;
    calls.open_folder = [](const std::wstring& folder) {
        PIDLIST_ABSOLUTE list = ILCreateFromPathW(folder.c_str());
        if (!list) return false;
        // The folder is both the folder to open and the one item selected in it.
        PCUITEMID_CHILD item = reinterpret_cast<PCUITEMID_CHILD>(list);
        const HRESULT hr = SHOpenFolderAndSelectItems(list, 1, &item, 0);
        ILFree(list);
        return SUCCEEDED(hr);
    };
    calls.shell_execute = [](SHELLEXECUTEINFOW* info) { return ShellExecuteExW(info); };
    return calls;
}

void open_external(std::string_view text, const ShellCalls& calls) {
    if (names_directory(text)) {
        const std::wstring folder = absolute_folder_path(text);
        // An already initialised thread is fine; the result is not examined.
        (void)CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // An empty absolute path or a failed folder call falls through to the ShellExecuteExW
        // fallback on the original text.
        if (!folder.empty() && calls.open_folder(folder)) return;
        ShellExecuteCall fallback(explore_folder(text));
        (void)calls.shell_execute(&fallback.info());
        return;
    }
    ShellExecuteCall call(open_with_default_verb(text));
    (void)calls.shell_execute(&call.info());
}

}  // namespace qm::platform::windows_desktop
