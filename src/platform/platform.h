// Operating-system services the core asks for. The Linux build implements them in
// platform/linux/, a Windows build in platform/windows/; unit tests use a fake.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace qm::platform {

class Platform {
public:
    virtual ~Platform() = default;

    // Hands a URL (or a folder path) to the desktop's default handler; the outcome is not reported.
    virtual void open_external(const std::string& target) = 0;
    // A native desktop notification; an empty body gives a title-only notification.
    virtual void show_notification(const std::string& title, const std::string& body) = 0;
    // What a double-click on a title bar does, as the desktop is set up ("Maximize", ...).
    virtual std::string titlebar_double_click_action() = 0;
    // The per-user folder of the application (state file, geometry store), if resolvable.
    virtual std::optional<std::filesystem::path> per_user_folder() = 0;
    // The user's Downloads folder, if resolvable.
    virtual std::optional<std::filesystem::path> downloads_folder() = 0;
    // Where the system keeps applications' local (not roaming) data, and their caches: LocalAppData
    // for both on Windows; $XDG_DATA_HOME and $XDG_CACHE_HOME on Linux. Nothing when unresolvable.
    virtual std::optional<std::filesystem::path> local_data_root() = 0;
    virtual std::optional<std::filesystem::path> cache_root() = 0;
};

}  // namespace qm::platform
