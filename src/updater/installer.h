// Installing a verified release, one way per operating system: on Linux the signed tar archive is
// unpacked beside the running version and switched in (updater/linux/tar_installer.h); on Windows the
// signed installer runs silently.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"
#include "updater/minisign.h"

namespace qm::updater {

// The downloaded file, held open by the installer from its check to its use: what was checked is
// what is installed, whatever happens to the file's name meanwhile. Read from its start.
class OpenDownload : public ByteReader {
public:
    virtual std::uint64_t size() const = 0;
};

// Checks the open download (its size and signature) before anything is installed from it.
using DownloadCheck = std::function<Status(OpenDownload&)>;

class Installer {
public:
    virtual ~Installer() = default;
    // A new, empty file for the download, in the same folder as the installation. A failure when
    // this program cannot be updated in place (it is not installed in an updatable layout).
    virtual Result<std::filesystem::path> create_download_file() = 0;
    // Opens the downloaded file once, runs check on it, and installs from that same open file as the
    // given version, all or nothing; nothing is installed unless check succeeds and the version ranks
    // above the running one. Answers the program to restart into.
    virtual Result<std::string> install(const std::filesystem::path& download, const std::string& version,
                                        const DownloadCheck& check) = 0;
};

}  // namespace qm::updater
