// Text at the Win32 boundary: UTF-8 in the core, UTF-16 in every W call; the program folder; the
// form of a path that Windows takes past MAX_PATH.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace qm::platform::windows_desktop {

// Ill-formed UTF-8 becomes U+FFFD.
std::wstring wide(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string narrow(std::wstring_view utf16);
// The system's text for an error code, in UTF-8, without the trailing line break.
std::string system_error_text(DWORD code);
// Same for an HRESULT, with its hexadecimal value.
std::string hresult_text(HRESULT hr);
// The running program's full path ("" when it cannot be read).
std::wstring program_path();
// The folder of the running program, with a trailing separator ("" when it cannot be read):
// DLLs and files shipped beside the program are loaded from there by full path.
std::wstring program_folder();
// The path made absolute and normal, with backslashes, in the "\\?\" form ("\\?\C:\…",
// "\\?\UNC\server\share\…"), which the file API takes past MAX_PATH; a path already in a "\\?\" or
// "\\.\" form, or one that cannot be made absolute, as it is.
std::wstring extended_length_path(const std::filesystem::path& path);

}  // namespace qm::platform::windows_desktop
