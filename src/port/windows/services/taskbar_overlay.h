// The unread-count picture as the overlay icon of a window's taskbar button (ITaskbarList3).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "common/result.h"
#include "platform/badge_image.h"

namespace qm::platform::windows_desktop {

// A 32 x 32 icon whose colour bitmap is the picture (straight RGBA becomes the icon's BGRA
// with the same alpha). The caller destroys it (DestroyIcon); nullptr on failure.
HICON icon_from_badge(const BadgeImage& picture);

// Sets the picture as the overlay of the window's taskbar button, or removes the overlay.
// description is the accessible text of the overlay. COM must be initialised on this thread.
Status set_taskbar_overlay(HWND window, const std::optional<BadgeImage>& picture, const std::string& description);

}  // namespace qm::platform::windows_desktop
