#include "common/utf8_path.h"

#include "common/utf8.h"

namespace qm {

// Windows paths are UTF-16 in wchar_t; POSIX paths are bytes.
#if defined(_WIN32)

std::filesystem::path path_from_utf8(std::string_view text) {
    const std::u16string wide = utf8_to_utf16(text);
    return std::filesystem::path(std::wstring(wide.begin(), wide.end()));
}

std::string path_to_utf8(const std::filesystem::path& path) {
    const std::wstring& native = path.native();
    return utf16_to_utf8(std::u16string(native.begin(), native.end()));
}

#else

std::filesystem::path path_from_utf8(std::string_view text) { return std::filesystem::path(std::string(text)); }

std::string path_to_utf8(const std::filesystem::path& path) { return path.native(); }

#endif

}  // namespace qm
