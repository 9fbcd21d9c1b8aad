/*
 * Supplies the updater section text and judges whether it names a usable endpoint. Text made only
 * of whitespace counts as no section. In builds with the test hooks, a file named by an
 * environment variable replaces the built-in text.
 */
#include "config/updater_config.h"

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string_view>

#include "config/build_values.h"

namespace qm::config {

namespace {

std::optional<std::string> section_text(std::string text) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return std::nullopt;
    return text;
}

}  // namespace

std::optional<std::string> updater_section() {
#ifdef QM_TEST_HOOKS
    // An unset or empty variable falls back to the built-in text; a file that cannot be read gives
    // empty text, hence no section.
    if (const char* file = std::getenv("QM_TEST_UPDATER_CONFIG"); file && *file) {
        std::ifstream in(file, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return section_text(text.str());
    }
#endif
    return section_text(std::string(build::kUpdaterConfig));
}

bool updates_configured(const std::optional<std::string>& section) {
    if (!section) return false;
    const auto root = nlohmann::json::parse(*section, nullptr, /*allow_exceptions=*/false);
    // Invalid JSON is parsed as a discarded value, which is not an object, so the answer is false.
    if (!root.is_object()) return false;
    const auto endpoints = root.find("endpoints");
    if (endpoints == root.end() || !endpoints->is_array()) return false;
    for (const auto& endpoint : *endpoints) {
        // Entries that are not strings are skipped, not treated as failure.
        if (!endpoint.is_string()) continue;
        const std::string_view text = endpoint.get_ref<const std::string&>();
        if (text.starts_with("https://") && text.find("REPLACE_WITH") == std::string_view::npos) return true;
    }
    return false;
}

}  // namespace qm::config
