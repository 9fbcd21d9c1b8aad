#include "common/utf8_path.h"

#include <type_traits>

#include "common/utf8.h"

namespace qm {

namespace {

// Paths of wide characters (Windows) are UTF-16; paths of bytes (POSIX) are the bytes as they are.
template <class Path>
constexpr bool kWide = std::is_same_v<typename Path::value_type, wchar_t>;

template <class Path>
Path from_utf8(std::string_view text) {
    if constexpr (kWide<Path>) {
        const std::u16string wide = utf8_to_utf16(text);
        return Path(std::wstring(wide.begin(), wide.end()));
    } else {
        return Path(std::string(text));
    }
}

template <class Path>
std::string to_utf8(const Path& path) {
    if constexpr (kWide<Path>) {
        const auto& native = path.native();
        return utf16_to_utf8(std::u16string(native.begin(), native.end()));
    } else {
        return path.native();
    }
}

}  // namespace

std::filesystem::path path_from_utf8(std::string_view text) { return from_utf8<std::filesystem::path>(text); }

std::string path_to_utf8(const std::filesystem::path& path) { return to_utf8(path); }

}  // namespace qm
