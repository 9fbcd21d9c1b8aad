// What a release archive may hold. An entry is unpacked only when every entry of the archive passes:
// regular files and folders, each at a path that stays inside the version folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qm::updater {

enum class EntryKind { Directory, File, Symlink, Hardlink, Device, Fifo, Socket, Unknown };

inline constexpr std::uint64_t kMaxUnpackedSize = std::uint64_t{2} << 30;
inline constexpr std::uint64_t kMaxEntries = 100000;

// The entry's path inside the version folder, in its plain form ("./webext//a.so" gives
// "webext/a.so"; "./" gives "", the folder itself). A failure for an empty path, an absolute one,
// one with a ".." part, or one holding a backslash (a separator on Windows) or a NUL.
Result<std::string> entry_path(std::string_view raw);

// Only regular files and folders; links, devices, FIFOs and sockets are refused.
Status check_entry_kind(EntryKind kind, std::string_view path);

}  // namespace qm::updater
