// Which package installed the running program, and whether the app then updates itself.
//
// The app updates itself only where that is its own business. The per-machine MSI belongs to the IT
// department that deployed it: a newer MSI from the same deployment replaces it, as the package
// manager updates a Debian package. An MSI installation therefore has no in-app updates, decided at
// run time, exactly as a build without an updater section: no update component, no start-up check,
// no request, and no "Check for Updates…" item in the menu.
#pragma once

#include <optional>
#include <string>

namespace qm::updater {

enum class InstalledBy {
    other,           // no package: a build folder, a copy; on Linux, also the updater's own installation
    per_user_setup,  // Windows: the per-user setup program (packaging/windows/quillmarch.nsi)
    msi,             // Windows: the per-machine MSI (packaging/windows/quillmarch.wxs)
};

// Whether the app updates itself: the updater section names a usable endpoint
// (config::updates_configured) and the package that installed the program leaves updating to the app.
bool in_app_updates(const std::optional<std::string>& updater_section, InstalledBy package);

}  // namespace qm::updater
