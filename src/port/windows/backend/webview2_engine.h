// The WebView2 engine as the backend reaches it: the installed runtime's version and the
// environment (every window's controller is then made by the environment). The program uses
// WebView2Loader.dll beside it; the backend's tests hand in fakes of the engine's interfaces.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "WebView2.h"
#include "common/result.h"

namespace qm::shell::windows_desktop {

class Engine {
public:
    virtual ~Engine() = default;
    // The installed runtime's version text; without a runtime, a failure that says what is
    // missing and where to get it.
    virtual Result<std::string> runtime_version() = 0;
    // Starts creating the environment with its user-data folder and options; done is called on
    // this thread when it is made or has failed. A failure here means done is never called.
    virtual HRESULT create_environment(const std::wstring& user_data_folder, ICoreWebView2EnvironmentOptions* options,
                                       ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) = 0;
};

// The engine through WebView2Loader.dll, loaded by full path from the program's folder.
std::unique_ptr<Engine> loader_engine();

}  // namespace qm::shell::windows_desktop
