// International domain names through an ICU DLL (url/idna.h): the system's icu.dll for the
// program; the tests, which run under Wine where it is missing, may give ICU's own DLL instead.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "url/idna.h"

namespace qm::platform::windows_desktop {

class IcuDll final : public url::idna::Engine {
public:
    struct UIDNA;
    // ICU's C API taken from module, its function names followed by suffix ("_62" for ICU 62's own
    // DLLs, "" for the system's icu.dll); a null module, or one without that API, serves nothing.
    IcuDll(HMODULE module, const char* suffix);

    bool serves() const { return idna_ != nullptr; }
    std::optional<std::string> to_ascii(std::string_view domain) const override;
    std::string version() const override;

private:
    using NameToAsciiUtf8 = std::int32_t (*)(const UIDNA* idna, const char* name, std::int32_t length, char* dest,
                                             std::int32_t capacity, void* info, int* status);

    const UIDNA* idna_ = nullptr;
    NameToAsciiUtf8 to_ascii_ = nullptr;
    std::string version_;
};

// The system's icu.dll, loaded from the system folder on first use (none on Windows 10 1809).
const url::idna::Engine& system_icu();

// Tests: from now on, ICU's C API is taken from module (see IcuDll), or, for a null module, no ICU
// serves. True when the module serves. The program never calls it.
bool use_icu_library(HMODULE module, const char* suffix);

}  // namespace qm::platform::windows_desktop
