// The state files' storage: read whole, and replaced atomically (write a temporary file in the
// same folder, flush, rename), so a crash never leaves half a file. The OS variants are
// platform/linux/atomic_file.cpp and platform/windows/atomic_file.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qm {

// Creates missing parent folders first.
Status write_file_atomic(const std::filesystem::path& file, std::string_view bytes);

// The file's bytes; nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

}  // namespace qm
