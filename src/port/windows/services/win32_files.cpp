// Atomic replacement with Win32 calls: a new temporary file beside the target, written and
// flushed to disk, then moved over it with MoveFileExW (replace, write through).
//
// Another program (an antivirus or backup scanner, the search indexer) may hold the target open
// for a moment without sharing its removal: the move then fails with a sharing violation or
// access denied, and is tried again for a short while. A read-only target is still this program's
// own file: the attribute is cleared and the move tried again. Every path reaches the API in its
// "\\?\" form, which Windows takes past MAX_PATH whatever the system's long-path setting.
#include "port/windows/services/win32_files.h"

#include <windows.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include "common/utf8_path.h"
#include "port/windows/services/win32_text.h"

namespace qm::platform::windows_desktop {

namespace {

// How long a held target is waited for: 10 attempts 50 ms apart.
constexpr int kReplaceAttempts = 10;
constexpr std::chrono::milliseconds kReplaceInterval{50};

Status failure(const std::string& what, DWORD error) { return fail(what + ": " + system_error_text(error)); }

bool write_all(HANDLE file, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD chunk = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
        DWORD written = 0;
        if (!WriteFile(file, bytes.data(), chunk, &written, nullptr)) return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// Creates the folder (in the "\\?\" form, without a trailing separator) and its missing parents.
bool create_folders(const std::wstring& folder) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    DWORD error = GetLastError();
    if (error == ERROR_PATH_NOT_FOUND) {
        const std::size_t cut = folder.find_last_of(L'\\');
        if (cut == std::wstring::npos || cut < 4 || !create_folders(folder.substr(0, cut))) return false;
        if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
        error = GetLastError();
    }
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    SetLastError(error == ERROR_ALREADY_EXISTS ? ERROR_DIRECTORY : error);
    return false;
}

// Opens a new, exclusive temporary file beside the target.
HANDLE open_temporary(const std::wstring& target, std::wstring* temp) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    const std::size_t cut = target.find_last_of(L'\\') + 1;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const auto suffix = std::to_wstring(random() % 1000000000ULL);
        *temp = target.substr(0, cut) + L"." + target.substr(cut) + L".tmp-" + suffix;
        HANDLE file = CreateFileW(temp->c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS) return file;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return INVALID_HANDLE_VALUE;
}

// Moves the temporary file over the target. Returns ERROR_SUCCESS, or the last failure.
DWORD replace(const std::wstring& temp, const std::wstring& target) {
    DWORD error = ERROR_SUCCESS;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kReplaceInterval);
        if (MoveFileExW(temp.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ERROR_SUCCESS;
        error = GetLastError();
        if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) return error;
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return error;
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
            const DWORD writable = attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
            SetFileAttributesW(target.c_str(), writable ? writable : FILE_ATTRIBUTE_NORMAL);
        }
    }
    return error;
}

}  // namespace

Status write_file_atomic(const std::filesystem::path& file, std::string_view bytes) {
    if (!file.has_filename()) return fail("no file name in " + path_to_utf8(file));
    const std::wstring target = extended_length_path(file);
    const std::wstring folder = target.substr(0, target.find_last_of(L'\\'));
    if (!create_folders(folder)) return failure("cannot create " + path_to_utf8(file.parent_path()), GetLastError());

    std::wstring temp;
    HANDLE handle = open_temporary(target, &temp);
    if (handle == INVALID_HANDLE_VALUE) return failure("cannot create a temporary file", GetLastError());

    const auto discard = [&](const char* what, DWORD error) {
        DeleteFileW(temp.c_str());
        return failure(what, error);
    };
    if (!write_all(handle, bytes)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return discard("cannot write", error);
    }
    if (!FlushFileBuffers(handle)) {
        const DWORD error = GetLastError();
        CloseHandle(handle);
        return discard("cannot flush", error);
    }
    if (!CloseHandle(handle)) return discard("cannot close", GetLastError());
    if (const DWORD error = replace(temp, target); error != ERROR_SUCCESS) return discard("cannot replace the file", error);
    return {};
}

std::optional<std::string> read_whole_file(const std::filesystem::path& file) {
    // Sharing everything: reading never stands in another program's way.
    HANDLE handle = CreateFileW(extended_length_path(file).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes;
    char buffer[16384];
    DWORD read = 0;
    bool ok = true;
    while ((ok = ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) && read > 0) bytes.append(buffer, read);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    return bytes;
}

Status Win32Files::write_atomic(const std::filesystem::path& file, std::string_view bytes) {
    return write_file_atomic(file, bytes);
}

std::optional<std::string> Win32Files::read(const std::filesystem::path& file) { return read_whole_file(file); }

}  // namespace qm::platform::windows_desktop
