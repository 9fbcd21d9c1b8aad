// The Linux port: GTK 3 + WebKitGTK 4.1, the XDG desktop's services, the single instance by a
// lock file and a socket, and updates as signed tar archives fetched with libcurl.
#pragma once

#include <memory>

#include "app/port.h"
#include "platform/files.h"
#include "port/linux/services/linux_services.h"
#include "port/linux/services/posix_files.h"

namespace qm::app::linux_desktop {

class LinuxPort final : public Port {
public:
    std::string_view name() const override { return "linux"; }
    const url::idna::Engine* idna() override;
    platform::Files& files() override { return files_; }
    Status run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) override;
    Result<platform::Claim> claim_single_instance(const std::vector<std::string>& argv) override;
    platform::Platform& services() override { return linux_services(); }
    Result<std::unique_ptr<shell::Native>> build_backend() override;
    shell::RestartBy restart_by() const override { return shell::RestartBy::ReplacingProcess; }
    // A Debian package has no in-app updates (its build has no updater section); anything else,
    // the updater's own installation included, is no package.
    updater::InstalledBy installed_by() override { return updater::InstalledBy::other; }
    Result<updater::PlatformPart> updater_part() override;

private:
    // Made when first asked for: a later launch, which only hands over, never starts them.
    platform::linux_desktop::LinuxPlatform& linux_services();

    platform::linux_desktop::PosixFiles files_;
    std::unique_ptr<platform::linux_desktop::LinuxPlatform> services_;
};

}  // namespace qm::app::linux_desktop
