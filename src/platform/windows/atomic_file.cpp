// Atomic replacement with Win32 calls: a new temporary file beside the target, written and
// flushed to disk, then moved over it with MoveFileExW (replace, write through).
#include "common/atomic_file.h"

#include <windows.h>

#include <random>
#include <string>
#include <system_error>

#include "common/utf8_path.h"
#include "platform/windows/win32_text.h"

namespace qm {

namespace {

using platform::windows_desktop::system_error_text;

// Joins the step with the system's message for the Win32 error, for example "cannot flush: "
// followed by that text.
Status failure(const char* what, DWORD error) { return fail(std::string(what) + ": " + system_error_text(error)); }

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        // WriteFile takes a DWORD count, so the bytes go out in chunks of at most 1 GiB. A short
        // write leaves the remainder for the next pass.
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Opens a new, exclusive temporary file beside the target.
HANDLE open_temporary(const std::filesystem::path& folder, const std::filesystem::path& name,
                      std::filesystem::path* temp) {
    // Each thread has its own generator, seeded once, so concurrent writers draw independent
    // suffixes.
    static thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto suffix = std::to_wstring(random() % 1000000000ULL);
        *temp = folder / (L"." + name.native() + L".tmp-" + suffix);
        // CREATE_NEW fails when the name already exists, and share mode 0 keeps others from
        // opening the file while it is written.
        HANDLE file = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        // Only a name collision retries. Success, or any other error, returns at once, with
        // GetLastError still holding that error for the caller.
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    // After 16 collisions in a row, the caller sees ERROR_FILE_EXISTS.
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& file, std::string_view bytes) {
    if (!file.has_filename()) return fail("no file name in " + path_to_utf8(file));
    std::filesystem::path folder = file.parent_path();
    // A bare file name has an empty parent, so the temporary file and the target go in the current
    // folder.
    if (folder.empty()) folder = ".";

    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + path_to_utf8(folder) + ": " + ec.message());

    std::filesystem::path temp;
    HANDLE handle = open_temporary(folder, file.filename(), &temp);
    if (handle == INVALID_HANDLE_VALUE) return failure("cannot create a temporary file", GetLastError());

    // Each failure after the temporary file exists deletes it, so no stray .tmp file stays beside
    // the target.
    const auto discard = [&](const char* what, DWORD error) {
        DeleteFileW(temp.c_str());
        return failure(what, error);
    };
    if (!write_all(handle, bytes)) {
        // The error is read before CloseHandle, which could overwrite the thread's last error.
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return discard("cannot write", error);
    }
    if (!FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return discard("cannot flush", error);
    }
    // The handle is closed before the move, and a failed close still deletes the temporary file.
    if (!CloseHandle(handle)) return discard("cannot close", GetLastError());
    // MOVEFILE_REPLACE_EXISTING overwrites an existing target, and MOVEFILE_WRITE_THROUGH returns
    // only once the move is on disk. A failure leaves the old file untouched.
    if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return discard("cannot replace the file", GetLastError());
    return {};
}

}  // namespace qm
