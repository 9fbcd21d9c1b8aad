// The seven host commands that page code may call, and their dispatcher.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "common/result.h"
#include "windows/context.h"

namespace qm::commands {

inline constexpr std::array<std::string_view, 7> kHostCommands = {
    "desktop_notify",         "desktop_offline",   "desktop_open_external",         "desktop_print",
    "desktop_remember",       "desktop_set_badge", "desktop_titlebar_double_click",
};

inline constexpr std::size_t kTitleLimit = 200;   // Unicode scalar values
inline constexpr std::size_t kBodyLimit = 1000;

// Every page command passes here: the permission decision for the calling window and
// page first, then the command body.
Status dispatch(windows::Context& ctx, const shell::IpcCall& call);

// A native notification; an empty body gives a title-only one.
void show_notification(windows::Context& ctx, const std::string& title, const std::string& body);

}  // namespace qm::commands
