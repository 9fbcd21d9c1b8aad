/*
 * Answers whether the app updates itself: never after an MSI installation, otherwise whenever
 * updates are configured.
 */
#include "updater/installed_by.h"

#include "config/updater_config.h"

namespace qm::updater {

bool in_app_updates(const std::optional<std::string>& updater_section, InstalledBy package) {
    return package != InstalledBy::msi && config::updates_configured(updater_section);
}

}  // namespace qm::updater
