// The state files' storage with POSIX calls (platform/files.h).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/files.h"

namespace qm::platform::linux_desktop {

// Replaces the file atomically; creates missing parent folders first.
Status write_file_atomic(const std::filesystem::path& file, std::string_view bytes);
// The file's bytes; nothing when it is missing or cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& file);

class PosixFiles final : public platform::Files {
public:
    Status write_atomic(const std::filesystem::path& file, std::string_view bytes) override;
    std::optional<std::string> read(const std::filesystem::path& file) override;
};

}  // namespace qm::platform::linux_desktop
