/*
 * Implements the Linux port mostly by forwarding to the Linux platform and shell functions. The
 * platform services object is created on first use, and build_backend() uses that same instance.
 * updater_part() initializes libcurl, then assembles the HTTP client, a tar installer for the
 * running executable and the update target.
 */
#include "port/linux/linux_port.h"

#include <filesystem>
#include <system_error>

#include "config/version.h"
#include "port/linux/backend/gtk_backend.h"
#include "port/linux/services/hand_off_socket.h"
#include "port/linux/services/icu_uts46.h"
#include "port/linux/services/posix_thread.h"
#include "port/linux/updater/curl_http.h"
#include "port/linux/updater/tar_installer.h"

namespace qm::app::linux_desktop {

namespace {

// Chosen at compile time from the compiler's target macros. On an x86-64 build it returns
// "x86_64", which goes into the update target.
const char* arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
    return "unknown";
#endif
}

}  // namespace

const url::idna::Engine* LinuxPort::idna() { return &platform::linux_desktop::linked_icu(); }

Status LinuxPort::run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
    return platform::linux_desktop::run_on_thread_with_stack(stack_bytes, work);
}

Result<platform::Claim> LinuxPort::claim_single_instance(const std::vector<std::string>& argv) {
    return platform::linux_desktop::claim_single_instance(argv);
}

platform::linux_desktop::LinuxPlatform& LinuxPort::linux_services() {
    // Created on the first call; later calls return the same object.
    if (!services_) services_ = std::make_unique<platform::linux_desktop::LinuxPlatform>();
    return *services_;
}

Result<std::unique_ptr<shell::Native>> LinuxPort::build_backend() {
    return shell::linux_desktop::build_backend(linux_services());
}

// libcurl, the tar installation, and the placeholder values.
Result<updater::PlatformPart> LinuxPort::updater_part() {
    // If libcurl fails to initialize, the whole updater part fails.
    if (Status ok = updater::linux_desktop::CurlHttpClient::init(); !ok) return fail(ok.error());
    std::error_code ec;
    // Links resolved: ROOT/current/quillmarch gives ROOT/<version>/quillmarch.
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    // An empty path still lets the installer object be built.
    if (ec) executable.clear();   // it can still check; installing fails
    updater::PlatformPart part;
    part.http = std::make_shared<updater::linux_desktop::CurlHttpClient>();
    part.installer =
        std::make_shared<updater::linux_desktop::TarInstaller>(executable, std::string(config::app_version()));
    // For an x86-64 build this is {"linux", "x86_64", "tar"}.
    part.target = updater::Target{"linux", arch(), "tar"};
    return part;
}

}  // namespace qm::app::linux_desktop
