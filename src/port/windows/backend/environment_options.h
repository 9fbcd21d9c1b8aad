// The options the WebView2 environment is created with, written by hand: the SDK's own options
// class needs WRL, which mingw-w64 lacks.
#pragma once

#include <string>

#include "WebView2.h"
#include "port/windows/backend/com.h"

namespace qm::shell::windows_desktop {

// The runtime version this SDK targets, the engine's language (BCP 47, "en-US"; empty: the
// system's), and the local page scheme registered with an authority ("qm-app://localhost/…"), so
// that the launch page has a stable origin of its own and is served through the
// WebResourceRequested event.
ComPtr<ICoreWebView2EnvironmentOptions> environment_options(const std::wstring& language);

}  // namespace qm::shell::windows_desktop
