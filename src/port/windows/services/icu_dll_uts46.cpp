// UTS #46 through the ICU that Windows 10 1903 and later ship as the system library icu.dll,
// loaded at run time from the system folder only; it exports ICU's C API without version
// suffixes. The program ships no ICU of its own. Only ICU's stable C ABI is used, so it is
// declared here rather than taken from ICU's headers.
//
// Where Windows has no icu.dll (Windows 10 1809, such as Enterprise LTSC 2019), international
// domain names fail closed: the engine converts nothing, so such a host does not parse and
// belongs to no URL class. ASCII hosts need no ICU (url/host.cpp) and keep working. The system's
// other conversion, IdnToAscii, is not used in its place: it implements IDNA2003 (RFC 3490),
// which maps what the URL Standard's processing refuses or keeps, e.g. it drops the joiner in
// "quill<U+200D>march.com", giving the service's own host, and turns "faß.de" into another host,
// "fass.de". A host the shell read differently from the engine could be taken for the service or
// for another site; a host that does not parse is never taken for either.
#include "port/windows/services/icu_dll_uts46.h"

#include <cstdint>
#include <list>
#include <mutex>
#include <string>

namespace qm::platform::windows_desktop {

namespace {

using url::idna::kIgnoredErrors;
using url::idna::kMaxInput;
using url::idna::kOptions;

// unicode/utypes.h and unicode/uidna.h, C ABI.
using UErrorCode = int;
constexpr UErrorCode kBufferOverflow = 15;   // U_BUFFER_OVERFLOW_ERROR
struct UIDNAInfo {
    std::int16_t size;
    std::int8_t is_transitional_different;
    std::int8_t reserved_b3;
    std::uint32_t errors;
    std::int32_t reserved_i2;
    std::int32_t reserved_i3;
};
using OpenUts46 = IcuDll::UIDNA* (*)(std::uint32_t options, UErrorCode* status);
using GetVersion = void (*)(std::uint8_t version[4]);

template <class F>
F symbol(HMODULE module, const char* name, const char* suffix) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, (std::string(name) + suffix).c_str())));
}

}  // namespace

IcuDll::IcuDll(HMODULE module, const char* suffix) {
    if (!module) return;
    auto open = symbol<OpenUts46>(module, "uidna_openUTS46", suffix);
    auto to_ascii = symbol<NameToAsciiUtf8>(module, "uidna_nameToASCII_UTF8", suffix);
    auto get_version = symbol<GetVersion>(module, "u_getVersion", suffix);
    if (!open || !to_ascii || !get_version) return;
    UErrorCode status = 0;
    const UIDNA* idna = open(kOptions, &status);
    if (status > 0 || !idna) return;
    std::uint8_t v[4] = {};
    get_version(v);
    idna_ = idna;
    to_ascii_ = to_ascii;
    version_ = std::to_string(v[0]) + "." + std::to_string(v[1]);
}

std::optional<std::string> IcuDll::to_ascii(std::string_view domain) const {
    if (idna_ == nullptr || domain.size() > kMaxInput) return std::nullopt;
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = 0;
        UIDNAInfo info{sizeof(UIDNAInfo), 0, 0, 0, 0, 0};
        const std::int32_t length = to_ascii_(idna_, domain.data(), static_cast<std::int32_t>(domain.size()), out.data(),
                                              static_cast<std::int32_t>(out.size()), &info, &status);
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

std::string IcuDll::version() const { return version_; }

const url::idna::Engine& system_icu() {
    // Loaded once; the library stays loaded and the IDNA instance, immutable, is shared between
    // threads. Only the system folder is searched: never the program's folder, the working folder
    // or PATH.
    static const IcuDll system(LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32), "");
    return system;
}

bool use_icu_library(HMODULE module, const char* suffix) {
    // Every ICU chosen stays: a conversion running on another thread may still use the one before.
    static std::mutex lock;
    static std::list<IcuDll> kept;
    std::lock_guard guard(lock);
    const IcuDll& chosen = kept.emplace_back(module, suffix);
    url::idna::use_engine(&chosen);
    return chosen.serves();
}

}  // namespace qm::platform::windows_desktop
