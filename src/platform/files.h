// The state files' storage, which each operating system's port provides: files read whole, and
// replaced atomically (a temporary file in the same folder, flushed, then renamed over the file),
// so that a crash never leaves half a file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace qm::platform {

class Files {
public:
    virtual ~Files() = default;
    // Replaces the file with bytes; creates missing parent folders first.
    virtual Status write_atomic(const std::filesystem::path& file, std::string_view bytes) = 0;
    // The file's bytes; nothing when it is missing or cannot be read.
    virtual std::optional<std::string> read(const std::filesystem::path& file) = 0;
};

}  // namespace qm::platform
