// The release feed: what an update endpoint answers, and how this program picks its release from it.
//
// An endpoint is an https URL from the configuration, in which these placeholders are filled in
// for each request:
//   {{current_version}}  the running version, "2.0.7"
//   {{target}}           the operating system: "linux" or "windows"
//   {{arch}}             the processor: "x86_64", "aarch64", "i686" or "armv7"
//   {{bundle_type}}      what a release of this build is: "tar" on Linux (a tar archive of the
//                        installed tree), "nsis" on Windows (the signed installer)
//
// The endpoint answers 200 with the feed, a JSON object (UTF-8, at most 1 MiB), or 204 with no body
// when it has nothing for this program:
//   {
//     "version": "2.0.8",                         required: a semantic version (semver 2.0.0)
//     "notes": "What changed",                    optional text
//     "pubDate": "2025-03-01T12:00:00Z",          optional text (RFC 3339)
//     "platforms": {                              required when "version" is newer than the running one
//       "linux-x86_64": {                         "<target>-<arch>"; "<target>-<arch>-<bundle_type>"
//                                                 is looked for first
//         "url": "https://…/quillmarch-2.0.8-linux-x86_64.tar.gz",   required, https
//         "signature": "untrusted comment: …\n…\ntrusted comment: …\n…\n",
//                                                 required: the whole minisign signature file
//                                                 (`minisign -S -t LABEL -m FILE`) of the file at
//                                                 "url", its trusted comment the release's label
//                                                 (updater/release_label.h)
//         "size": 48213504                        required: the file's exact size in bytes
//       }
//     }
//   }
// The release is offered when "version" ranks above the running version by semver precedence
// (pre-releases included). Anything else about the feed that is not as above is a failed check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"
#include "updater/semver.h"

namespace qm::updater {

// The values of the placeholders that describe this build.
struct Target {
    std::string target;        // "linux", "windows"
    std::string arch;          // "x86_64", …
    std::string bundle_type;   // "tar", "nsis"
};

// "<target>-<arch>-<bundle_type>" ("linux-x86_64-tar"): the platform a release is signed for.
std::string platform_key(const Target& target);

inline constexpr std::uint64_t kMaxFeedSize = 1u << 20;
inline constexpr std::uint64_t kMaxReleaseSize = std::uint64_t{512} << 20;

// The endpoint with every placeholder replaced by its value; other text is kept as it is.
std::string fill_placeholders(std::string_view endpoint, std::string_view current_version, const Target& target);

// The file of a release for one platform.
struct ReleaseFile {
    std::string url;
    std::string signature;     // minisign signature text
    std::uint64_t size = 0;
};

// A release newer than the running version, with the file for this platform.
struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    ReleaseFile file;
};

// Reads a feed: nothing when it offers nothing newer than current_version, the release when it does,
// or a failure when the feed is malformed or lacks a usable file for this platform.
Result<std::optional<Release>> read_feed(std::string_view json_text, std::string_view current_version,
                                         const Target& target);

}  // namespace qm::updater
