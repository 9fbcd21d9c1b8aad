// Linux installation of a release: the signed tar archive of the installed tree.
//
// Layout (a per-user or system installation the user can write to):
//   ROOT/2.0.7/quillmarch            the program of version 2.0.7, with webext/ and the rest of its tree
//   ROOT/2.0.8/…                     another version
//   ROOT/current -> 2.0.7            a relative symbolic link: the version that starts
// The launcher starts ROOT/current/quillmarch. The running program finds ROOT from its own executable
// (/proc/self/exe, links resolved): the executable's folder must be named after the running version,
// and ROOT/current must lead to that folder. A program anywhere else (build/quillmarch, /usr/bin of a
// system package) can check for updates but not install them: the installation fails.
//
// The archive holds what goes inside the version folder (entries "quillmarch", "webext/…", with or
// without a leading "./"), regular files and folders only, and must hold the program itself, executable.
// Installing, all or nothing, only a version that ranks above the running one (current never moves
// back), from the download opened once: its size and signature are checked through that open file,
// and the archive is read from it again, never by its name:
//   1. every entry is checked before anything is written (archive_rules.h);
//   2. the archive is unpacked into ROOT/.unpack-XXXXXX, written to disk, and renamed to ROOT/<version>;
//   3. ROOT/current is switched by renaming a new link over it, one atomic step;
//   4. the version that was running is kept (one rollback), other version folders are removed.
// The download itself goes to ROOT/.download-XXXXXX. On any failure nothing of the new version stays.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "updater/installer.h"

namespace qm::updater::linux_desktop {

struct Layout {
    std::filesystem::path root;
    std::string running_folder;   // the running version's folder name
    std::string program;          // the program's file name
};

// The layout of the executable, or nothing when it is not installed that way.
std::optional<Layout> find_layout(const std::filesystem::path& executable, const std::string& running_version);

class TarInstaller final : public Installer {
public:
    // executable: the running program's path with every link resolved.
    TarInstaller(std::filesystem::path executable, std::string running_version);

    Result<std::filesystem::path> create_download_file() override;
    Result<std::string> install(const std::filesystem::path& download, const std::string& version,
                                const DownloadCheck& check) override;

private:
    Result<Layout> layout() const;

    std::filesystem::path executable_;
    std::string running_version_;
};

// Checks every entry of the archive read from the open file archive_fd (from its start, each time),
// then unpacks it into folder (which must exist and be empty). program: the file the archive must
// hold at its top, executable. Used by install; tested alone.
Status unpack_release(int archive_fd, const std::filesystem::path& folder, const std::string& program);

}  // namespace qm::updater::linux_desktop
