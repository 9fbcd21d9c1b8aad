// File paths that hold user text, to and from UTF-8. std::filesystem::path::string() is the
// ANSI code page on Windows, which loses every character outside it: paths cross into the
// core's UTF-8 strings only through these.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace qm {

// Ill-formed UTF-8 becomes U+FFFD on Windows; on Linux the bytes are the path as they are.
std::filesystem::path path_from_utf8(std::string_view text);
// An unpaired surrogate in a Windows path becomes U+FFFD; on Linux the path's bytes as they are.
std::string path_to_utf8(const std::filesystem::path& path);

}  // namespace qm
