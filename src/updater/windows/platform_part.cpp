// The update component's Windows part: WinHTTP, the silent run of the signed installer, and the
// placeholder values.
#include "updater/platform_part.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "config/build_values.h"
#include "config/version.h"
#include "platform/windows/win32_text.h"
#include "updater/windows/nsis_installer.h"
#include "updater/windows/winhttp_client.h"

namespace qm::updater {

namespace {

// The settings of the test hooks, as the web engine has them: every request through the proxy,
// and the test certificate accepted for any host that presents it.
void apply_test_hooks([[maybe_unused]] windows_desktop::WinHttpSettings& settings) {
#ifdef QM_TEST_HOOKS
    if (const wchar_t* proxy = _wgetenv(L"QM_TEST_PROXY"); proxy && *proxy) settings.proxy = platform::windows_desktop::narrow(proxy);
    if (const wchar_t* cert = _wgetenv(L"QM_TEST_TRUST_CERT"); cert && *cert) settings.trusted_certificate = cert;
#endif
}

}  // namespace

Result<PlatformPart> make_platform_part() {
    windows_desktop::WinHttpSettings settings;
    apply_test_hooks(settings);
    auto http = windows_desktop::WinHttpClient::create(std::move(settings));
    if (!http) return fail(http.error());

    auto installer = std::make_shared<windows_desktop::NsisInstaller>(
        // The running program's path; empty when it cannot be read (the program can still check,
        // and installing fails).
        std::filesystem::path(platform::windows_desktop::program_path()), std::string(config::app_version()),
        [] { return windows_desktop::registered_install_folder(build::kAppIdentifier); });
    installer->remove_left_over_files();

    PlatformPart part;
    part.http = std::move(*http);
    part.installer = std::move(installer);
    part.target = Target{"windows", "x86_64", "nsis"};
    return part;
}

}  // namespace qm::updater
