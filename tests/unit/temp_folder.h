// A fresh folder under the system's temporary folder, removed with everything in it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/utf8_path.h"

namespace qm::testing {

// Owns one newly created folder and removes it, with its contents, on destruction. Copying is
// deleted so that two owners never remove the same folder.
class TempFolder {
public:
    TempFolder() {
        // create_directory is false when the name is taken: another name is drawn.
        static thread_local std::mt19937_64 random{std::random_device{}()};
        const auto base = std::filesystem::temp_directory_path();
        // Gives up after 100 taken names and throws rather than sharing a folder.
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("qm-test-" + std::to_string(random() % 1000000000ULL));
            if (std::filesystem::create_directory(candidate)) {
                path_ = candidate;
                return;
            }
        }
        throw std::runtime_error("cannot create a temporary folder");
    }
    ~TempFolder() {
        // Errors from removal are swallowed so the destructor cannot throw.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

    // Names of the entries directly inside a folder, sorted.
    static std::vector<std::string> entries(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            names.push_back(path_to_utf8(entry.path().filename()));
        // directory_iterator gives no fixed order, so sorting keeps comparisons stable.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::filesystem::path path_;
};

// Returns nothing when the file cannot be opened; binary mode keeps the bytes exactly as stored.
inline std::optional<std::string> read_file(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void write_file(const std::filesystem::path& file, const std::string& bytes) {
    // Truncates any existing file; a failed open or write is not reported.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
}

}  // namespace qm::testing
