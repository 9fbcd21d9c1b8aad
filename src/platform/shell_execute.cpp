/*
 * Builds the portable ShellExecute parameter sets and strips extended-length prefixes from paths.
 * explore_folder starts from the default-verb set and adds only the verb, the class and its mask
 * bit.
 */
#include "platform/shell_execute.h"

namespace qm::platform {

namespace {
constexpr std::size_t kMaxPath = 260;
}

ShellExecuteParams open_with_default_verb(std::string_view text) {
    ShellExecuteParams p;
    p.file = std::string(text);
    return p;
}

ShellExecuteParams explore_folder(std::string_view text) {
    ShellExecuteParams p = open_with_default_verb(text);
    p.verb = "explore";
    // The class is used only when the mask says so.
    p.mask |= ShellExecuteParams::kMaskClassName;
    p.class_name = "folder";
    return p;
}

std::string without_extended_length_prefix(std::string_view path) {
    constexpr std::string_view kUnc = R"(\\?\UNC\)";
    constexpr std::string_view kLocal = R"(\\?\)";
    std::string shorter;
    // The UNC prefix is tested first because it also begins with the local prefix. A local prefix
    // not followed by a drive letter, a colon and a backslash is returned unchanged.
    if (path.substr(0, kUnc.size()) == kUnc) {
        shorter = R"(\\)" + std::string(path.substr(kUnc.size()));
    } else if (path.substr(0, kLocal.size()) == kLocal && path.size() >= kLocal.size() + 3 &&
               path[kLocal.size() + 1] == ':' && path[kLocal.size() + 2] == '\\') {
        shorter = std::string(path.substr(kLocal.size()));
    } else {
        return std::string(path);
    }
    // For example, "\\?\C:\x" becomes "C:\x". A shortened path of 260 characters or more keeps the
    // prefixed original.
    return shorter.size() < kMaxPath ? shorter : std::string(path);
}

}  // namespace qm::platform
