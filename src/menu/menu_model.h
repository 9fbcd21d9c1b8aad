// The application's menu: what its items are, their ids and shortcuts, and the Go menu's section
// jumps (the value type is shell/menu.h).
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "shell/menu.h"

namespace qm::menu {

// The ids of the custom items: the texts handle_menu_event receives.
namespace ids {
inline constexpr std::string_view kSettings = "settings";
inline constexpr std::string_view kPrint = "print";
inline constexpr std::string_view kReload = "reload";
inline constexpr std::string_view kZoomReset = "zoom-reset";
inline constexpr std::string_view kZoomIn = "zoom-in";
inline constexpr std::string_view kZoomOut = "zoom-out";
inline constexpr std::string_view kFullscreen = "fullscreen";
inline constexpr std::string_view kMini = "orva-mini";
inline constexpr std::string_view kBack = "back";
inline constexpr std::string_view kForward = "forward";
inline constexpr std::string_view kHelp = "help";
inline constexpr std::string_view kCheckUpdates = "check-updates";
}  // namespace ids

// The numbered items of the Go menu: id, label, digit of the shortcut, and the section the page
// shows (a section of policy/service_paths.h, whose paths the bridge is given).
struct SectionJump {
    std::string_view id;
    std::string_view label;
    char digit;
    std::string_view section;
};
inline constexpr std::array<SectionJump, 4> SECTION_JUMPS = {{
    {"go-home", "Home", '1', "home"},
    {"go-schedule", "Schedule", '2', "schedule"},
    {"go-availability", "Availability", '3', "availability"},
    {"go-people", "People", '4', "people"},
}};

// File > Settings… jumps to this section the same way; it is not a Go item.
inline constexpr std::string_view kSettingsSection = "settings";

// The application menu: File, Edit, View, Go, Help. "Check for Updates…" only when updates
// are configured.
Result<Menu> build_menu(bool updates_configured);

}  // namespace qm::menu
