// UTS #46 through an ICU loaded at run time. Windows 10 1903 and later ship ICU as the
// system library icu.dll, exporting ICU's C API without version suffixes; where it is
// missing (older Windows, and Wine) the ICU DLLs from the build's NuGet package beside the
// program serve instead (icuuc<major>.dll, names with the "_<major>" suffix). Only ICU's
// stable C ABI is used, so it is declared here rather than taken from ICU's headers.
#include <windows.h>

#include <cstdint>
#include <string>

#include "platform/windows/win32_text.h"
#include "url/idna.h"

#ifndef QM_ICU_MAJOR
#error "QM_ICU_MAJOR names the version of the ICU DLLs shipped beside the program"
#endif

namespace qm::url::idna {

namespace {

#define QM_STRINGIFY2(x) #x
#define QM_STRINGIFY(x) QM_STRINGIFY2(x)
constexpr const char* kBundledSuffix = "_" QM_STRINGIFY(QM_ICU_MAJOR);
constexpr const wchar_t* kBundledLibrary = L"icuuc" QM_STRINGIFY(QM_ICU_MAJOR) ".dll";

// unicode/utypes.h and unicode/uidna.h, C ABI.
using UErrorCode = int;
constexpr UErrorCode kBufferOverflow = 15;   // U_BUFFER_OVERFLOW_ERROR
struct UIDNA;
struct UIDNAInfo {
    std::int16_t size;
    std::int8_t is_transitional_different;
    std::int8_t reserved_b3;
    std::uint32_t errors;
    std::int32_t reserved_i2;
    std::int32_t reserved_i3;
};
using OpenUts46 = UIDNA* (*)(std::uint32_t options, UErrorCode* status);
using NameToAsciiUtf8 = std::int32_t (*)(const UIDNA* idna, const char* name, std::int32_t length, char* dest,
                                         std::int32_t capacity, UIDNAInfo* info, UErrorCode* status);
using GetVersion = void (*)(std::uint8_t version[4]);

struct Icu {
    const UIDNA* idna = nullptr;
    NameToAsciiUtf8 to_ascii = nullptr;
    std::string version;
};

template <class F>
F symbol(HMODULE module, const char* name, const char* suffix) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, (std::string(name) + suffix).c_str())));
}

bool bind(HMODULE module, const char* suffix, Icu& icu) {
    if (!module) return false;
    auto open = symbol<OpenUts46>(module, "uidna_openUTS46", suffix);
    auto to_ascii = symbol<NameToAsciiUtf8>(module, "uidna_nameToASCII_UTF8", suffix);
    auto get_version = symbol<GetVersion>(module, "u_getVersion", suffix);
    if (!open || !to_ascii || !get_version) return false;
    UErrorCode status = 0;
    const UIDNA* idna = open(kOptions, &status);
    if (status > 0 || !idna) return false;
    std::uint8_t v[4] = {};
    get_version(v);
    icu = Icu{idna, to_ascii, std::to_string(v[0]) + "." + std::to_string(v[1])};
    return true;
}

const Icu& icu() {
    // Loaded once; the library stays loaded and the IDNA instance, immutable, is shared
    // between threads.
    static const Icu instance = [] {
        Icu found;
        if (bind(LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "", found)) return found;
        // Full path: the DLL and its data DLL come from the program's own folder, never from
        // the working folder or PATH.
        const std::wstring bundled = platform::windows_desktop::program_folder() + kBundledLibrary;
        if (bind(LoadLibraryExW(bundled.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32),
                 kBundledSuffix, found))
            return found;
        return Icu{};
    }();
    return instance;
}

}  // namespace

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
    const Icu& lib = icu();
    if (lib.idna == nullptr || domain.size() > kMaxInput) return std::nullopt;
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = 0;
        UIDNAInfo info{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
        const std::int32_t length = lib.to_ascii(lib.idna, domain.data(), static_cast<std::int32_t>(domain.size()),
                                                 out.data(), static_cast<std::int32_t>(out.size()), &info, &status);
        if (status == kBufferOverflow && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        if (status > 0 || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

std::string icu_version() { return icu().version; }

}  // namespace qm::url::idna
