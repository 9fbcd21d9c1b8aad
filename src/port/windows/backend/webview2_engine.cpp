/*
 * Implements Engine on top of WebView2Loader.dll from the program's folder. The version query goes
 * to installed_webview2_version, and create_environment loads the loader on first use, keeps its
 * creation function, and forwards every call to it.
 */
#include "port/windows/backend/webview2_engine.h"

#include "port/windows/services/win32_text.h"
#include "port/windows/backend/webview2_runtime.h"

namespace qm::shell::windows_desktop {

namespace {

class LoaderEngine final : public Engine {
public:
    Result<std::string> runtime_version() override { return installed_webview2_version(); }

    HRESULT create_environment(const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) override {
        // A failed load or lookup leaves create_ null, so the next call tries again.
        if (!create_) {
            // The loader stays loaded for the life of the process: the environment uses it.
            const std::wstring path = platform::windows_desktop::program_folder() + L"WebView2Loader.dll";
            HMODULE loader =
                LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
            if (!loader) return HRESULT_FROM_WIN32(GetLastError());
            create_ = reinterpret_cast<decltype(&CreateCoreWebView2EnvironmentWithOptions)>(
                reinterpret_cast<void*>(GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
            if (!create_) return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
        }
        // A null browser folder selects the installed runtime; an empty user-data folder is passed
        // as null, which leaves the loader to choose the default location.
        return create_(nullptr, user_data_folder.empty() ? nullptr : user_data_folder.c_str(), options, done);
    }

private:
    decltype(&CreateCoreWebView2EnvironmentWithOptions) create_ = nullptr;
};

}  // namespace

std::unique_ptr<Engine> loader_engine() { return std::make_unique<LoaderEngine>(); }

}  // namespace qm::shell::windows_desktop
