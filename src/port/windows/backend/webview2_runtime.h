// The installed WebView2 runtime, asked through WebView2Loader.dll (shipped beside the program).
#pragma once

#include <string>

#include "common/result.h"

namespace qm::shell::windows_desktop {

// Where users get the runtime when it is missing.
inline constexpr const char* kWebView2DownloadPage = "https://developer.microsoft.com/microsoft-edge/webview2/";

// The installed runtime's version text ("132.0.2957.140"); a failure whose text says what is
// missing and how to get it when no runtime is installed or the loader cannot be used.
Result<std::string> installed_webview2_version();

}  // namespace qm::shell::windows_desktop
