/*
 * Finds the installed WebView2 runtime's version through the loader beside the program, and turns
 * each way the runtime or the loader can be missing into a message for the user.
 */
#include "port/windows/backend/webview2_runtime.h"

#include <windows.h>

#include "WebView2.h"
#include "port/windows/services/win32_text.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::hresult_text;
using platform::windows_desktop::narrow;
using platform::windows_desktop::program_folder;

std::string missing_runtime_text() {
    return std::string("the Microsoft Edge WebView2 Runtime is not installed. Quillmarch needs it to show its "
                       "pages: install the Evergreen WebView2 Runtime from ") +
           kWebView2DownloadPage + " and start Quillmarch again.";
}

}  // namespace

// There are five outcomes: the loader cannot load, it lacks the version function, the runtime is
// missing, another failure (reported with its HRESULT text), or the version text.
Result<std::string> installed_webview2_version() {
    // The loader beside the program, by its full path: never one from the working folder.
    const std::wstring loader_path = program_folder() + L"WebView2Loader.dll";
    // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR lets the loader's own dependencies come from its folder,
    // and otherwise from System32.
    HMODULE loader = LoadLibraryExW(loader_path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!loader) {
        return fail("WebView2Loader.dll cannot be loaded from the program's folder (" +
                    platform::windows_desktop::system_error_text(GetLastError()) + "); reinstall Quillmarch.");
    }
    auto get_version = reinterpret_cast<decltype(&GetAvailableCoreWebView2BrowserVersionString)>(
        reinterpret_cast<void*>(GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    if (!get_version) return fail("WebView2Loader.dll lacks GetAvailableCoreWebView2BrowserVersionString; reinstall Quillmarch.");
    LPWSTR version = nullptr;
    const HRESULT hr = get_version(nullptr, &version);
    // The text is copied before the string is freed; CoTaskMemFree on null does nothing.
    std::string text = version ? narrow(version) : std::string();
    CoTaskMemFree(version);
    // No runtime: the call fails with "file not found" (0x80070002), or succeeds without a version.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) || (SUCCEEDED(hr) && text.empty())) return fail(missing_runtime_text());
    // Any other failure gives the same advice with the error's text appended in parentheses.
    if (FAILED(hr)) return fail(missing_runtime_text() + " (" + hresult_text(hr) + ")");
    return text;
}

}  // namespace qm::shell::windows_desktop
