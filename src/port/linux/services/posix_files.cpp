// Atomic replacement with POSIX calls: a new temporary file beside the target, written and
// flushed, then renamed over it.
#include "port/linux/services/posix_files.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "common/utf8_path.h"

namespace qm::platform::linux_desktop {

namespace {

// Joins the step with the system's error text, e.g. "cannot write: No space left on device".
std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

bool write_all(int fd, std::string_view bytes) {
    // Continues after partial writes and retries on EINTR; any other error returns false with
    // errno set.
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Opens a new, exclusive temporary file beside the target; the mode follows the umask as
// for any new file.
int open_temporary(const std::filesystem::path& folder, const std::string& name, std::filesystem::path* temp) {
    // One generator per thread, seeded once, so concurrent writers draw independent suffixes.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto suffix = std::to_string(random() % 1000000000ULL);
        *temp = folder / ("." + name + ".tmp-" + suffix);
        // O_EXCL never opens an existing file; a clash with EEXIST tries another suffix, up to 16
        // times, and any other error returns at once.
        const int fd = ::open(temp->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);   // best effort: the rename itself is already atomic
    ::close(fd);
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& file, std::string_view bytes) {
    // A path with no final name, such as one ending in a separator, cannot be replaced.
    if (!file.has_filename()) return fail("no file name in " + path_to_utf8(file));
    std::filesystem::path folder = file.parent_path();
    // A bare file name lives in the working folder.
    if (folder.empty()) folder = ".";

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + path_to_utf8(folder) + ": " + ec.message());

    std::filesystem::path temp;
    const int fd = open_temporary(folder, file.filename().string(), &temp);
    if (fd < 0) return fail(errno_text("cannot create a temporary file", errno));

    // Saves errno before unlink can change it, and removes the temporary file so a failed write
    // leaves the target as it was.
    const auto discard = [&](const char* what) {
        const int error = errno;
        ::unlink(temp.c_str());
        return fail(errno_text(what, error));
    };
    if (!write_all(fd, bytes)) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return discard("cannot write");
    }
    // The bytes must reach the disk before the rename, so after a crash the target holds either
    // the old or the new content.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return discard("cannot flush");
    }
    // close can report a write error that was deferred until then.
    if (::close(fd) != 0) return discard("cannot close");
    // The temporary file lives in the same folder, so rename replaces the target in one step.
    if (::rename(temp.c_str(), file.c_str()) != 0) return discard("cannot replace the file");
    // Makes the rename itself durable; a failure here is ignored.
    sync_folder(folder);
    return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // Only a read error fails; an empty file gives an empty string.
    if (in.bad()) return std::nullopt;
    return std::move(bytes).str();
}

Status PosixFiles::write_atomic(const std::filesystem::path& file, std::string_view bytes) {
    return write_file_atomic(file, bytes);
}

std::optional<std::string> PosixFiles::read(const std::filesystem::path& file) { return read_whole_file(file); }

}  // namespace qm::platform::linux_desktop
