// How the Windows build hands a URL or a folder to the desktop: the SHELLEXECUTEINFOW
// it fills, described portably so the rules are tested on every build.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::platform {

struct ShellExecuteParams {
    static constexpr std::uint32_t kStructSize = 112;   // sizeof(SHELLEXECUTEINFOW) on x86-64
    static constexpr int kShowNormal = 1;                // SW_SHOWNORMAL
    static constexpr std::uint32_t kMaskClassName = 0x1; // SEE_MASK_CLASSNAME: lpClass is read
    std::uint32_t mask = 0;
    bool has_owner_window = false;
    std::optional<std::string> verb;                     // none: the default verb
    std::string file;                                    // the text unchanged
    std::optional<std::string> parameters;
    std::optional<std::string> directory;
    int show = kShowNormal;
    std::optional<std::string> class_name;               // with kMaskClassName in mask
    bool operator==(const ShellExecuteParams&) const = default;
};

// A URL (or any text that is no folder): the default verb of its handler.
ShellExecuteParams open_with_default_verb(std::string_view text);
// A folder whose item-list call failed: the "explore" verb of the "folder" class.
ShellExecuteParams explore_folder(std::string_view text);

// "\\?\C:\x" -> "C:\x" and "\\?\UNC\server\share" -> "\\server\share" when the path stays
// valid without the prefix (shorter than MAX_PATH); anything else unchanged.
std::string without_extended_length_prefix(std::string_view path);

}  // namespace qm::platform
