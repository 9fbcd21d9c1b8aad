// The move of a window to the launch page in its offline state.
#pragma once

#include <string>
#include <string_view>

#include "shell/context.h"

namespace qm::browsing {

// The target for a reported URL: its serialised form when it is an app URL, else the sign-in URL.
std::string offline_target(std::string_view reported);
// The launch page with "to" = target and "offline" = "1", form-urlencoded.
std::string offline_address(std::string_view reported);

// Sends the window to the offline launch page. While the window's own navigation is
// still pending, the report is first confirmed by a probe of the reported URL's origin away from
// the page (not of the target's: a sign-in host may stall while the service answers): the
// engine fails any fetch from a page whose navigation is pending, so a slow page
// alone must not send the user to the offline page.
void show_offline(shell::Context& ctx, shell::Window& window, std::string_view reported);

}  // namespace qm::browsing
