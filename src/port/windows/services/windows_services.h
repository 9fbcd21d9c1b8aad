// The Windows desktop services behind the core's Platform: toasts, ShellExecuteExW and the
// folder view, the known folders, and the taskbar overlay.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "common/result.h"
#include "platform/badge_image.h"
#include "platform/platform.h"

namespace qm::platform::windows_desktop {

class WindowsPlatform final : public Platform {
public:
    void open_external(const std::string& target) override;
    void show_notification(const std::string& title, const std::string& body) override;
    std::string titlebar_double_click_action() override;
    std::optional<std::filesystem::path> per_user_folder() override;
    std::optional<std::filesystem::path> downloads_folder() override;
    std::optional<std::filesystem::path> local_data_root() override;
    std::optional<std::filesystem::path> cache_root() override;
};

}  // namespace qm::platform::windows_desktop
