// The update component's Linux part: libcurl, the tar installation, and the placeholder values.
#include "updater/platform_part.h"

#include <filesystem>
#include <system_error>

#include "config/version.h"
#include "updater/linux/curl_http.h"
#include "updater/linux/tar_installer.h"

namespace qm::updater {

namespace {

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

Result<PlatformPart> make_platform_part() {
    if (Status ok = linux_desktop::CurlHttpClient::init(); !ok) return fail(ok.error());
    std::error_code ec;
    // Links resolved: ROOT/current/quillmarch gives ROOT/<version>/quillmarch.
    std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) executable.clear();   // it can still check; installing fails
    PlatformPart part;
    part.http = std::make_shared<linux_desktop::CurlHttpClient>();
    part.installer = std::make_shared<linux_desktop::TarInstaller>(executable, std::string(config::app_version()));
    part.target = Target{"linux", arch(), "tar"};
    return part;
}

}  // namespace qm::updater
