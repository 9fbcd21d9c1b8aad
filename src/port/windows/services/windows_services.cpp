/*
 * Implements the core's Platform interface for the Windows desktop by forwarding each call to the
 * Windows helpers: a toast built from the title and body, the known folders, and the title-bar
 * default. build::kAppIdentifier serves as both the toast identity and the name of the per-user
 * folder.
 */
#include "port/windows/services/windows_services.h"

#include "common/utf8_path.h"
#include "config/build_values.h"
#include "platform/titlebar_action.h"
#include "platform/toast_xml.h"
#include "port/windows/services/known_folders.h"
#include "port/windows/services/open_external.h"
#include "port/windows/services/toast.h"

namespace qm::platform::windows_desktop {

void WindowsPlatform::open_external(const std::string& target) { windows_desktop::open_external(target); }

// A toast that cannot be shown is dropped: the Status is discarded and the caller sees no error.
void WindowsPlatform::show_notification(const std::string& title, const std::string& body) {
    (void)show_toast(build::kAppIdentifier, toast_xml(title, body));
}

std::string WindowsPlatform::titlebar_double_click_action() {
    // Windows maximises and restores on a title-bar double-click; no setting is consulted.
    return std::string(kMaximizeAction);
}

std::optional<std::filesystem::path> WindowsPlatform::per_user_folder() {
    auto roaming = roaming_app_data_folder();
    if (!roaming) return std::nullopt;
    return *roaming / path_from_utf8(build::kAppIdentifier);
}

std::optional<std::filesystem::path> WindowsPlatform::downloads_folder() { return windows_desktop::downloads_folder(); }

// Local data and cache share one root, the local application data folder, with no subfolder added
// here, unlike per_user_folder.
std::optional<std::filesystem::path> WindowsPlatform::local_data_root() { return local_app_data_folder(); }

std::optional<std::filesystem::path> WindowsPlatform::cache_root() { return local_app_data_folder(); }

}  // namespace qm::platform::windows_desktop
