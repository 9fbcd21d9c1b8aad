// Replace a file atomically: write a temporary file in the same folder, flush, rename.
// The OS variants are platform/linux/atomic_file.cpp and platform/windows/atomic_file.cpp.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace qm {

// Creates missing parent folders first.
Status write_file_atomic(const std::filesystem::path& file, std::string_view bytes);

}  // namespace qm
