// Installing a verified release, one way per operating system: on Linux the signed tar archive is
// unpacked beside the running version and switched in (updater/linux/tar_installer.h); on Windows the
// signed installer runs silently.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace qm::updater {

class Installer {
public:
    virtual ~Installer() = default;
    // A new, empty file for the download, in the same folder as the installation. A failure when
    // this program cannot be updated in place (it is not installed in an updatable layout).
    virtual Result<std::filesystem::path> create_download_file() = 0;
    // Installs the downloaded and verified file as the given version, all or nothing. Answers the
    // program to restart into.
    virtual Result<std::string> install(const std::filesystem::path& verified_file, const std::string& version) = 0;
};

}  // namespace qm::updater
