// What a release's signature says about the release: its label, written by the signer into the
// signature's trusted comment, which the signature's global signature covers (updater/minisign.h).
//
//   minisign -S -s release.key -t "product:Quillmarch version:2.0.8 platform:linux-x86_64-tar" -m FILE
//
// The trusted comment is a list of fields separated by spaces or tabs, each "name:value":
//   product:<product name>                    "Quillmarch"
//   version:<semantic version>                the release's version, exactly as the feed names it
//   platform:<target>-<arch>-<bundle_type>    the build the file is for: "linux-x86_64-tar",
//                                             "windows-x86_64-nsis" (feed.h's placeholders)
// Each of the three appears exactly once, in any order; other fields (minisign's own "timestamp:…"
// or "file:…") may stand beside them and are not read.
//
// A release is installed only when its label names this product, the feed's version and this
// build's platform, and that version ranks above the running one: a correctly signed file cannot be
// offered as another version, as an older one, or to another platform or product.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace qm::updater {

struct ReleaseLabel {
    std::string product;
    std::string version;
    std::string platform;
};

// The label in a trusted comment. A failure when it names none of the three fields (a release
// signed without its label), or when a field is missing, repeated or malformed.
Result<ReleaseLabel> parse_release_label(std::string_view trusted_comment);

// The trusted comment that labels a release, as the signer writes it.
std::string release_label_text(const ReleaseLabel& label);

// What this program accepts: its product, the version the feed offers, its platform, and the
// running version, which the release must rank above.
struct ExpectedRelease {
    std::string_view product;
    std::string_view version;
    std::string_view platform;
    std::string_view running_version;
};

// Whether a (verified) trusted comment labels the expected release. The failure says what differs,
// and for a release signed without its label how to sign it again.
Status check_release_label(std::string_view trusted_comment, const ExpectedRelease& expected);

}  // namespace qm::updater
