// The seven host commands that page code may call, and their dispatcher.
#pragma once

#include <vector>
#include <string>
#include <string_view>

#include "common/result.h"
#include "config/permissions.h"
#include "shell/context.h"

namespace qm::commands {

inline constexpr std::size_t kTitleLimit = 200;   // Unicode scalar values
inline constexpr std::size_t kBodyLimit = 1000;

// The names of every command a page can call: the seven host commands and the platform's
// window drag, in the order of the command table.
std::vector<std::string_view> command_names();
// The page permission grants of the embedded capabilities; they can name only these commands.
const config::Permissions& page_permissions();

// Every page command passes here: the permission decision for the calling window and
// page first, then the command body.
Status dispatch(shell::Context& ctx, const shell::IpcCall& call);

// A native notification; an empty body gives a title-only one.
void show_notification(shell::Context& ctx, const std::string& title, const std::string& body);

}  // namespace qm::commands
