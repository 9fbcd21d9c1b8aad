/*
 * Installs a release tar archive into a folder named after its version and then points
 * ROOT/current at it. install() finds the layout from the executable and opens the download once.
 * It runs the caller's check on that open file, then unpack_release reads the same descriptor
 * twice: check_archive checks every entry without writing, and extract_archive writes them into a
 * new staging folder. The staging folder is flushed to disk, renamed to ROOT/<version>, and
 * switch_current renames a new link over ROOT/current. RemovedUnlessKept guards remove the staging
 * or version folder when a step before the switch fails, and remove_older_versions runs only after
 * the switch succeeds.
 */
#include "port/linux/updater/tar_installer.h"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <system_error>

#include "updater/archive_rules.h"
#include "updater/semver.h"

namespace qm::updater::linux_desktop {

namespace fs = std::filesystem;

namespace {

// The link's name inside ROOT; it leads to the version that starts.
constexpr const char* kCurrent = "current";

// Reads errno when called, so nothing that can change errno may run between the failing call and
// this one; sync_folder saves and restores errno around close for that reason.
std::string errno_text(const std::string& what) { return what + ": " + std::strerror(errno); }

// Removes a folder and all it holds unless released.
class RemovedUnlessKept {
public:
    explicit RemovedUnlessKept(fs::path folder) : folder_(std::move(folder)) {}
    ~RemovedUnlessKept() {
        // An empty path means keep() released the folder; remove_all errors go into ec, so the
        // destructor never throws.
        if (folder_.empty()) return;
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    // A copy would give two guards the same folder to remove.
    RemovedUnlessKept(const RemovedUnlessKept&) = delete;
    RemovedUnlessKept& operator=(const RemovedUnlessKept&) = delete;
    void keep() { folder_.clear(); }

private:
    fs::path folder_;
};

struct ReadArchive {
    archive* a = archive_read_new();
    ~ReadArchive() { archive_read_free(a); }
};
struct WriteDisk {
    archive* a = archive_write_disk_new();
    ~WriteDisk() { archive_write_free(a); }
};

std::string archive_error(archive* a, const std::string& what) {
    const char* text = archive_error_string(a);
    return what + ": " + (text ? text : "unknown error");
}

// Reads the archive from the start of the open file (libarchive leaves the descriptor open).
Status open_archive(ReadArchive& in, int fd) {
    if (!in.a) return fail("out of memory");
    // Each pass rewinds the shared descriptor, because the download check and the first pass leave
    // the offset at the end.
    if (::lseek(fd, 0, SEEK_SET) != 0) return fail(errno_text("cannot read the release from its start"));
    // Tar only, either uncompressed or compressed with gzip, xz or zstd; any other format fails at
    // open or at the first header.
    archive_read_support_format_tar(in.a);
    archive_read_support_filter_gzip(in.a);
    archive_read_support_filter_xz(in.a);
    archive_read_support_filter_zstd(in.a);
    archive_read_support_filter_none(in.a);
    if (archive_read_open_fd(in.a, fd, 1 << 16) != ARCHIVE_OK) {
        return fail(archive_error(in.a, "the release is not a tar archive"));
    }
    return {};
}

// The downloaded file, open once: read for its check, then unpacked.
class OpenFile final : public OpenDownload {
public:
    ~OpenFile() override {
        if (fd_ >= 0) ::close(fd_);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    static Result<std::unique_ptr<OpenFile>> open(const fs::path& file) {
        // O_NOFOLLOW refuses a symbolic link as the last path component, and the fstat below looks
        // at the object actually opened, not at whatever the name leads to later.
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return fail(errno_text("cannot open " + file.string()));
        // Owned before fstat runs, so the descriptor is closed on the early returns.
        std::unique_ptr<OpenFile> opened(new OpenFile(fd));
        struct stat st {};
        if (::fstat(fd, &st) != 0) return fail(errno_text("cannot read " + file.string()));
        if (!S_ISREG(st.st_mode)) return fail(file.string() + " is not a file");
        opened->size_ = static_cast<std::uint64_t>(st.st_size);
        return opened;
    }

    int fd() const { return fd_; }
    std::uint64_t size() const override { return size_; }
    // Retries when a signal interrupts the read; returns 0 at the end of the file and may return
    // fewer bytes than capacity.
    Result<size_t> read(std::uint8_t* buffer, size_t capacity) override {
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, capacity);
            if (got >= 0) return static_cast<size_t>(got);
            if (errno != EINTR) return fail(errno_text("cannot read the download"));
        }
    }

private:
    explicit OpenFile(int fd) : fd_(fd) {}
    int fd_;
    std::uint64_t size_ = 0;
};

EntryKind kind_of(archive_entry* entry) {
    // The link tests run before the file type, because a hard link entry can carry the
    // regular-file type and would otherwise count as a File.
    if (archive_entry_hardlink(entry)) return EntryKind::Hardlink;
    if (archive_entry_symlink(entry)) return EntryKind::Symlink;
    switch (archive_entry_filetype(entry)) {
        case AE_IFREG: return EntryKind::File;
        case AE_IFDIR: return EntryKind::Directory;
        case AE_IFLNK: return EntryKind::Symlink;
        case AE_IFCHR:
        case AE_IFBLK: return EntryKind::Device;
        case AE_IFIFO: return EntryKind::Fifo;
        case AE_IFSOCK: return EntryKind::Socket;
        default: return EntryKind::Unknown;
    }
}

// The first pass: every entry is checked, nothing is written.
Status check_archive(int fd, const std::string& program) {
    ReadArchive in;
    if (Status ok = open_archive(in, fd); !ok) return ok;
    std::uint64_t entries = 0;
    std::uint64_t total = 0;
    bool has_program = false;
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(in.a, &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        // A null name becomes "", and entry_path decides what an empty name means.
        auto path = entry_path(raw ? raw : "");
        if (!path) return fail(path.error());
        const EntryKind kind = kind_of(entry);
        if (Status ok = check_entry_kind(kind, *path); !ok) return ok;
        // An empty path, such as "./", is allowed only as a directory: the version folder itself.
        if (path->empty() && kind != EntryKind::Directory) return fail("an archive entry has no name");
        // The count is raised before the comparison, so entry number kMaxEntries+1 is the first
        // refused.
        if (++entries > kMaxEntries) return fail("the archive has too many entries");
        if (kind == EntryKind::File) {
            const la_int64_t size = archive_entry_size(entry);
            if (size < 0) return fail("the archive entry " + *path + " has no size");
            // Declared sizes are summed and compared after each file, so too much data is refused
            // before anything is written.
            total += static_cast<std::uint64_t>(size);
            if (total > kMaxUnpackedSize) return fail("the archive unpacks to too much data");
            // 0100 is the owner's execute bit: perm 0755 gives true, 0644 gives false. A later
            // entry with the same name sets the flag again, so the last such entry decides.
            if (*path == program) has_program = (archive_entry_perm(entry) & 0100) != 0;
        }
        if (archive_read_data_skip(in.a) != ARCHIVE_OK) return fail(archive_error(in.a, "the archive is damaged"));
    }
    // Any status other than ARCHIVE_OK ends the loop, so an ARCHIVE_WARN also counts as damage
    // here.
    if (rc != ARCHIVE_EOF) return fail(archive_error(in.a, "the archive is damaged"));
    if (!has_program) return fail("the archive does not hold the program " + program + " as an executable file");
    return {};
}

Status copy_data(archive* in, archive* out, const std::string& path) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    int rc;
    // Each block is written at its own offset, so data after gaps lands where the archive places
    // it.
    while ((rc = archive_read_data_block(in, &block, &size, &offset)) == ARCHIVE_OK) {
        if (archive_write_data_block(out, block, size, offset) != ARCHIVE_OK) {
            return fail(archive_error(out, "cannot write " + path));
        }
    }
    if (rc != ARCHIVE_EOF) return fail(archive_error(in, "the archive is damaged at " + path));
    return {};
}

// The second pass: the checked entries are written below folder.
Status extract_archive(int fd, const fs::path& folder) {
    ReadArchive in;
    if (Status ok = open_archive(in, fd); !ok) return ok;
    WriteDisk out;
    if (!out.a) return fail("out of memory");
    // PERM and TIME apply the entry's bits and times. SECURE_SYMLINKS and SECURE_NODOTDOT make
    // libarchive refuse paths through symbolic links or containing "..". NO_OVERWRITE fails on a
    // file that already exists.
    archive_write_disk_set_options(out.a, ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                              ARCHIVE_EXTRACT_SECURE_NODOTDOT | ARCHIVE_EXTRACT_NO_OVERWRITE);
    archive_entry* entry = nullptr;
    int rc;
    while ((rc = archive_read_next_header(in.a, &entry)) == ARCHIVE_OK) {
        const char* raw = archive_entry_pathname(entry);
        auto path = entry_path(raw ? raw : "");
        if (!path) return fail(path.error());
        const EntryKind kind = kind_of(entry);
        if (Status ok = check_entry_kind(kind, *path); !ok) return ok;   // the archive changed since
        if (path->empty()) continue;                                      // the folder itself
        const fs::path target = folder / *path;
        // The full target path replaces the entry's name, so the writer places it below folder
        // whatever the working directory is.
        archive_entry_set_pathname(entry, target.c_str());
        // Directories always get 0755; other entries keep at most 0755 of their bits. For example,
        // 04777 becomes 0755 (setuid and group/other write dropped), and 0644 stays 0644.
        archive_entry_set_perm(entry, kind == EntryKind::Directory ? 0755 : (archive_entry_perm(entry) & 0755));
        if (archive_write_header(out.a, entry) != ARCHIVE_OK) return fail(archive_error(out.a, "cannot unpack " + *path));
        if (kind == EntryKind::File) {
            if (Status ok = copy_data(in.a, out.a, *path); !ok) return ok;
        }
        if (archive_write_finish_entry(out.a) != ARCHIVE_OK) return fail(archive_error(out.a, "cannot unpack " + *path));
    }
    if (rc != ARCHIVE_EOF) return fail(archive_error(in.a, "the archive is damaged"));
    // Close can still report failures, and such a failure also ends the install.
    if (archive_write_close(out.a) != ARCHIVE_OK) return fail(archive_error(out.a, "cannot finish unpacking"));
    return {};
}

// Writes what was unpacked to the disk before the switch makes it the version that starts.
Status sync_folder(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return fail(errno_text("cannot open " + folder.string()));
    // syncfs flushes the whole filesystem that holds the folder. errno is saved because close can
    // overwrite it before errno_text reads it.
    const int rc = ::syncfs(fd);
    const int saved = errno;
    ::close(fd);
    errno = saved;
    if (rc != 0) return fail(errno_text("cannot write " + folder.string() + " to disk"));
    return {};
}

void sync_directory_entry(const fs::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fsync on the directory makes the renames inside it reach the disk. Failures are ignored
    // because the switch has already happened.
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// The folder name a version is installed under: a semantic version, so never ".", "..", "current"
// or a name with a "/".
bool version_folder_name(const std::string& version) { return parse_semver(version).has_value(); }

// ROOT/current now leads to version: a new link renamed over the old one.
Status switch_current(const fs::path& root, const std::string& version) {
    std::string temp;
    for (int attempt = 0;; ++attempt) {
        // The temporary link sits in ROOT, so the rename stays on one filesystem. Its name
        // combines the pid and an attempt number; only EEXIST leads to another try, and attempt
        // 101 is the last one made.
        temp = (root / (".current-" + std::to_string(::getpid()) + "-" + std::to_string(attempt))).string();
        // The link's target is the bare version name, so it is relative to ROOT.
        if (::symlink(version.c_str(), temp.c_str()) == 0) break;
        if (errno != EEXIST || attempt > 100) return fail(errno_text("cannot make the link " + temp));
    }
    // rename replaces an existing ROOT/current in one step; on failure the temporary link is
    // removed and the old current still stands.
    if (::rename(temp.c_str(), (root / kCurrent).c_str()) != 0) {
        const std::string error = errno_text("cannot switch " + (root / kCurrent).string());
        ::unlink(temp.c_str());
        return fail(error);
    }
    sync_directory_entry(root);
    return {};
}

// Keeps the new version and the one before it; other version folders go.
void remove_older_versions(const fs::path& root, const std::string& keep_new, const std::string& keep_previous) {
    std::error_code ec;
    // With ec the iterator ends silently, so an unreadable ROOT removes nothing.
    for (const auto& item : fs::directory_iterator(root, ec)) {
        const std::string name = item.path().filename().string();
        // Only names that parse as versions are removed, so current and the .unpack-/.download-
        // temporaries are left alone.
        if (name == keep_new || name == keep_previous || !version_folder_name(name)) continue;
        std::error_code kind_ec;
        // Symbolic links, non-directories and entries whose type cannot be read are all skipped.
        if (!item.is_directory(kind_ec) || item.is_symlink(kind_ec)) continue;
        std::error_code remove_ec;
        fs::remove_all(item.path(), remove_ec);
    }
}

}  // namespace

std::optional<Layout> find_layout(const fs::path& executable, const std::string& running_version) {
    // Example: /opt/qm/2.0.7/quillmarch running 2.0.7 gives root /opt/qm and program quillmarch,
    // but only if /opt/qm/current resolves to the same canonical folder.
    if (!executable.is_absolute() || !executable.has_parent_path()) return std::nullopt;
    const fs::path folder = executable.parent_path();
    if (folder.filename() != running_version || !folder.has_parent_path()) return std::nullopt;
    const fs::path root = folder.parent_path();
    std::error_code ec;
    // Checks the link itself, so a plain folder named current fails.
    if (!fs::is_symlink(root / kCurrent, ec)) return std::nullopt;
    const fs::path current = fs::canonical(root / kCurrent, ec);
    if (ec) return std::nullopt;
    const fs::path running = fs::canonical(folder, ec);
    if (ec || current != running) return std::nullopt;
    return Layout{root, running_version, executable.filename().string()};
}

Status unpack_release(int archive_fd, const fs::path& folder, const std::string& program) {
    if (Status ok = check_archive(archive_fd, program); !ok) return ok;
    return extract_archive(archive_fd, folder);
}

TarInstaller::TarInstaller(fs::path executable, std::string running_version)
    : executable_(std::move(executable)), running_version_(std::move(running_version)) {}

Result<Layout> TarInstaller::layout() const {
    // Found again on every call, so changes to the tree since construction are seen.
    auto found = find_layout(executable_, running_version_);
    if (!found) {
        return fail(executable_.string() + " is not installed as ROOT/" + running_version_ +
                    "/ with ROOT/current leading to it, so it cannot be updated in place");
    }
    return *found;
}

Result<fs::path> TarInstaller::create_download_file() {
    auto found = layout();
    if (!found) return fail(found.error());
    std::string pattern = (found->root / ".download-XXXXXX").string();
    // Creates a unique empty file with mode 0600 inside ROOT, on the same filesystem as the
    // version folders. Only its path is returned; the descriptor is closed.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) return fail(errno_text("cannot make a file in " + found->root.string()));
    ::close(fd);
    return fs::path(pattern);
}

Result<std::string> TarInstaller::install(const fs::path& download, const std::string& version,
                                          const DownloadCheck& check) {
    auto found = layout();
    if (!found) return fail(found.error());
    const fs::path& root = found->root;
    // Checked before version becomes a path component in target below.
    if (!version_folder_name(version)) return fail("not a version: " + version);
    // Never back, nor to the running version again: current moves forward only.
    if (!newer_than(version, running_version_)) {
        return fail(version + " is not newer than the running version " + running_version_);
    }
    // The path goes through current, so after the switch it names the new version's program.
    const std::string program = (root / kCurrent / found->program).string();

    // Checked and unpacked from one open file.
    auto file = OpenFile::open(download);
    if (!file) return fail(file.error());
    if (Status ok = check(**file); !ok) return fail(ok.error());

    std::error_code ec;
    const fs::path target = root / version;

    std::string pattern = (root / ".unpack-XXXXXX").string();
    // mkdtemp creates the folder with mode 0700; the chmod widens it because it becomes the
    // version folder.
    if (!::mkdtemp(pattern.data())) return fail(errno_text("cannot make a folder in " + root.string()));
    const fs::path staging(pattern);
    // From here on, every failing return removes the staging folder.
    RemovedUnlessKept staging_guard(staging);
    if (::chmod(staging.c_str(), 0755) != 0) return fail(errno_text("cannot set up " + staging.string()));

    if (Status ok = unpack_release((*file)->fd(), staging, found->program); !ok) return fail(ok.error());
    if (Status ok = sync_folder(staging); !ok) return fail(ok.error());

    // A left-over folder of this version (not the one that starts) is replaced.
    if (fs::symlink_status(target, ec).type() != fs::file_type::not_found) {
        fs::remove_all(target, ec);
        if (ec) return fail("cannot replace " + target.string() + ": " + ec.message());
    }
    if (::rename(staging.c_str(), target.c_str()) != 0) return fail(errno_text("cannot move in " + target.string()));
    // The staging name no longer exists; from here the guard on target removes the version folder
    // if the switch fails.
    staging_guard.keep();
    RemovedUnlessKept target_guard(target);

    if (Status ok = switch_current(root, version); !ok) return fail(ok.error());
    target_guard.keep();
    // The running version's folder stays for one rollback.
    remove_older_versions(root, version, found->running_folder);
    return program;
}

}  // namespace qm::updater::linux_desktop
