// UTS #46 processing of international domain names, served by an engine the port gives (ICU:
// linked on Linux, the system's icu.dll on Windows). Without one, international domain names
// fail closed: they do not parse.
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

// An engine of UTS #46 ToASCII with CheckBidi, CheckJoiners and Nontransitional processing, with
// the options and the ignored errors above. Safe to call from any thread.
class Engine {
public:
    virtual ~Engine() = default;
    // Nothing on any error that is not ignored.
    virtual std::optional<std::string> to_ascii(std::string_view domain) const = 0;
    // Its ICU's version ("72.1"); "" when it has none at hand.
    virtual std::string version() const = 0;
};

// From now on, for the whole process, domains are converted by this engine (it must outlive every
// conversion); nullptr: by none. Set once at start-up, before any URL is parsed.
void use_engine(const Engine* engine);
// The engine in use; nullptr when none.
const Engine* engine_in_use();

// UTS #46 ToASCII by the engine in use; nothing on error, and when there is none.
std::optional<std::string> uts46_to_ascii(std::string_view domain);

// The version of the ICU that serves it ("72.1"), or "" when none serves.
std::string icu_version();

}  // namespace qm::url::idna
