// The update section of the application configuration. The product carries none, so updates
// stay dormant unless a build sets QM_UPDATER_CONFIG (the section's JSON text).
#pragma once

#include <optional>
#include <string>

namespace qm::config {

// The updater section as JSON text, such as {"endpoints": ["https://…"], "pubkey": "…"};
// nothing when the configuration has no updater section. In a build with the test hooks,
// QM_TEST_UPDATER_CONFIG names a file whose text replaces the build's section (an empty
// file: no section).
std::optional<std::string> updater_section();

// True when the section has "endpoints", a list holding at least one string that starts with
// "https://" and contains no "REPLACE_WITH". Anything unexpected counts as false.
bool updates_configured(const std::optional<std::string>& section);

}  // namespace qm::config
