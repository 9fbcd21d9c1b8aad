// Semantic versions (semver.org 2.0.0): parsing and precedence.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::updater {

struct SemVer {
    // Numeric parts and numeric pre-release identifiers are kept as digit texts without leading
    // zeros, so that any length compares correctly.
    std::string major;
    std::string minor;
    std::string patch;
    std::vector<std::string> pre_release;   // the dot-separated identifiers after "-"
    std::string build;                      // after "+"; has no part in precedence
};

// Strict: "MAJOR.MINOR.PATCH[-PRE][+BUILD]" exactly as the grammar of semver 2.0.0 says
// (no "v" prefix, no leading zeros in numbers, no empty identifiers, no spaces).
std::optional<SemVer> parse_semver(std::string_view text);

// Precedence: negative when a < b, zero when equal (build metadata ignored), positive when a > b.
// A pre-release ranks below its release; identifiers compare numerically when both are numbers,
// numbers rank below other identifiers, others compare in ASCII order, and a longer list of equal
// leading identifiers ranks higher.
int compare(const SemVer& a, const SemVer& b);

// Whether candidate is a semantic version that ranks above running, itself a semantic version.
bool newer_than(std::string_view candidate, std::string_view running);

}  // namespace qm::updater
