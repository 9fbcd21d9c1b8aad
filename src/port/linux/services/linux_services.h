// The Linux desktop services: libnotify, GIO's default handlers, the file manager,
// the launcher-entry count and the XDG folders.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/platform.h"

namespace qm::platform::linux_desktop {

class LinuxPlatform final : public Platform {
public:
    // Registers with the notification service (the notifications facility).
    LinuxPlatform();
    ~LinuxPlatform() override;

    void open_external(const std::string& target) override;
    void show_notification(const std::string& title, const std::string& body) override;
    std::string titlebar_double_click_action() override;
    std::optional<std::filesystem::path> per_user_folder() override;
    std::optional<std::filesystem::path> downloads_folder() override;
    std::optional<std::filesystem::path> local_data_root() override;
    std::optional<std::filesystem::path> cache_root() override;

    // The unread count on the launcher entry (the desktop's counterpart of the taskbar badge).
    void set_launcher_count(std::optional<std::int64_t> count);
};

}  // namespace qm::platform::linux_desktop
