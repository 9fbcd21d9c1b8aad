#include "port/windows/windows_port.h"

#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "config/build_values.h"
#include "config/version.h"
#include "port/windows/backend/win32_backend.h"
#include "port/windows/services/hand_off_window.h"
#include "port/windows/services/icu_dll_uts46.h"
#include "port/windows/services/win32_text.h"
#include "port/windows/services/win32_thread.h"
#include "port/windows/updater/installations.h"
#include "port/windows/updater/nsis_installer.h"
#include "port/windows/updater/winhttp_client.h"

namespace qm::app::windows_desktop {

namespace {

// The settings of the test hooks, as the web engine has them: every request through the proxy,
// and the test certificate accepted for any host that presents it.
void apply_test_hooks([[maybe_unused]] updater::windows_desktop::WinHttpSettings& settings) {
#ifdef QM_TEST_HOOKS
    if (const wchar_t* proxy = _wgetenv(L"QM_TEST_PROXY"); proxy && *proxy) settings.proxy = platform::windows_desktop::narrow(proxy);
    if (const wchar_t* cert = _wgetenv(L"QM_TEST_TRUST_CERT"); cert && *cert) settings.trusted_certificate = cert;
#endif
}

}  // namespace

WindowsPort::WindowsPort() : services_(std::make_shared<platform::windows_desktop::WindowsPlatform>()) {}

const url::idna::Engine* WindowsPort::idna() { return &platform::windows_desktop::system_icu(); }

Status WindowsPort::run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    return platform::windows_desktop::run_on_thread_with_stack(stack_bytes, work);
}

Result<platform::Claim> WindowsPort::claim_single_instance(const std::vector<std::string>& argv) {
    return platform::windows_desktop::claim_single_instance(argv);
}

Result<std::unique_ptr<shell::Native>> WindowsPort::build_backend() {
    return shell::windows_desktop::build_backend(services_);
}

updater::InstalledBy WindowsPort::installed_by() {
    const std::wstring program = platform::windows_desktop::program_path();
    if (program.empty()) return updater::InstalledBy::other;
    return updater::windows_desktop::installed_by(
        program, updater::windows_desktop::registered_machine_folder(build::kAppIdentifier),
        updater::windows_desktop::registered_install_folder(build::kAppIdentifier));
}

// WinHTTP, the silent run of the signed installer, and the placeholder values.
Result<updater::PlatformPart> WindowsPort::updater_part() {
    updater::windows_desktop::WinHttpSettings settings;
    apply_test_hooks(settings);
    auto http = updater::windows_desktop::WinHttpClient::create(std::move(settings));
    if (!http) return fail(http.error());

    auto installer = std::make_shared<updater::windows_desktop::NsisInstaller>(
        // The running program's path; empty when it cannot be read (the program can still check,
        // and installing fails).
        std::filesystem::path(platform::windows_desktop::program_path()), std::string(config::app_version()),
        [] { return updater::windows_desktop::registered_install_folder(build::kAppIdentifier); });
    installer->remove_left_over_files();

    updater::PlatformPart part;
    part.http = std::move(*http);
    part.installer = std::move(installer);
    part.target = updater::Target{"windows", "x86_64", "nsis"};
    return part;
}

}  // namespace qm::app::windows_desktop
