// UTS #46 through the ICU library the program is linked with.
#include "port/linux/services/icu_uts46.h"

#include <unicode/uchar.h>
#include <unicode/uidna.h>

#include <string>

namespace qm::platform::linux_desktop {

using url::idna::kIgnoredErrors;
using url::idna::kMaxInput;
using url::idna::kOptions;

// Ties the url::idna constants to ICU's flag values, so they can be passed straight to ICU and
// compared with its error bits.
static_assert(kOptions == (UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII));
static_assert(kIgnoredErrors == (UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
                                 UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4));

namespace {

const UIDNA* uts46() {
    // IDNA instances are immutable and may be shared between threads.
    static const UIDNA* const instance = [] {
        // Built once, on the first call; a failed open leaves null for the life of the process,
        // and every conversion then yields nothing.
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* idna = uidna_openUTS46(kOptions, &status);
        return U_SUCCESS(status) ? idna : nullptr;
    }();
    return instance;
}

}  // namespace

std::optional<std::string> LinkedIcu::to_ascii(std::string_view domain) const {
    const UIDNA* idna = uts46();
    // The size check also keeps the later int32_t casts in range.
    if (idna == nullptr || domain.size() > kMaxInput) return std::nullopt;
    // Twice the input plus 64 bytes; when even that is short, ICU reports the length it needs and
    // the second attempt uses exactly that size.
    std::string out(domain.size() * 2 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int32_t length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                                                      static_cast<int32_t>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length), '\0');
            continue;
        }
        // Errors in kIgnoredErrors, such as empty labels, over-long labels or hyphen placement,
        // still give a result.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

std::string LinkedIcu::version() const {
    UVersionInfo version;
    u_getVersion(version);
    // Only the first two parts of ICU's version, joined by a dot.
    return std::to_string(version[0]) + "." + std::to_string(version[1]);
}

const url::idna::Engine& linked_icu() {
    // One engine for the whole process, built on the first call.
    static const LinkedIcu engine;
    return engine;
}

}  // namespace qm::platform::linux_desktop
