// UTS #46 processing of international domain names, served by ICU: linked on Linux
// (url/idna_icu.cpp), loaded at run time on Windows (platform/windows/idna_icu_dll.cpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm::url::idna {

// ICU's UTS #46 options and error bits as the URL Standard uses them; the values are
// ICU's stable C ABI (unicode/uidna.h), so the run-time loaded library takes them too.
inline constexpr std::uint32_t kOptions = 0x4 /* CHECK_BIDI */ | 0x8 /* CHECK_CONTEXTJ */ |
                                          0x10 /* NONTRANSITIONAL_TO_ASCII */;
// CheckHyphens and VerifyDnsLength are off for the URL parser, but ICU always runs those
// checks: their errors are dropped, as browsers drop them.
inline constexpr std::uint32_t kIgnoredErrors = 0x1 /* EMPTY_LABEL */ | 0x2 /* LABEL_TOO_LONG */ |
                                                0x4 /* DOMAIN_NAME_TOO_LONG */ | 0x8 /* LEADING_HYPHEN */ |
                                                0x10 /* TRAILING_HYPHEN */ | 0x20 /* HYPHEN_3_4 */;
// ICU rewrites its output label by label in place, which costs time in proportion to
// labels x length; a domain this long (DNS allows 253 octets) is refused instead.
inline constexpr std::size_t kMaxInput = 64 * 1024;

// UTS #46 ToASCII with CheckBidi, CheckJoiners and Nontransitional processing; nothing on
// any error that is not ignored, and when no ICU is at hand.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

// The version of the ICU that serves it ("72.1"), or "" when none could be loaded.
std::string icu_version();

}  // namespace qm::url::idna
