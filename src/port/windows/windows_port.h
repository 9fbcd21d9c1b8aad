// The Windows port: Win32 + WebView2, the Windows shell's services (toasts, the taskbar, the known
// folders), the single instance by a named mutex and a message window, and updates by the signed
// per-user setup program fetched with WinHTTP.
#pragma once

#include <memory>

#include "app/port.h"
#include "port/windows/services/win32_files.h"
#include "port/windows/services/windows_services.h"

namespace qm::app::windows_desktop {

class WindowsPort final : public Port {
public:
    WindowsPort();

    std::string_view name() const override { return "windows"; }
    const url::idna::Engine* idna() override;
    platform::Files& files() override { return files_; }
    Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) override;
    Result<platform::Claim> claim_single_instance(const std::vector<std::string>& argv) override;
    platform::Platform& services() override { return *services_; }
    Result<std::unique_ptr<shell::Native>> build_backend() override;
    // The update's installer waits for this process to end and starts the new program itself.
    shell::RestartBy restart_by() const override { return shell::RestartBy::EndingRun; }
    updater::InstalledBy installed_by() override;
    Result<updater::PlatformPart> updater_part() override;

private:
    platform::windows_desktop::Win32Files files_;
    std::shared_ptr<platform::windows_desktop::WindowsPlatform> services_;
};

}  // namespace qm::app::windows_desktop
