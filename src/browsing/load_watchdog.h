// The load watchdog: a watched navigation of the window's own that has not started loading after
// 3.5 s has its address's origin probed away from the page; when it does not answer, the window
// moves to the offline launch page (show_offline).
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace qm::browsing {

inline constexpr std::chrono::milliseconds kLoadWatchDelay{3500};

// Bumps the window's generation, clears its started flag and starts one check.
void arm_load_watch(shell::Context& ctx, const std::string& label, const std::string& url);
// Any page load that begins in the window.
void mark_load_started(shell::Context& ctx, const std::string& label);

}  // namespace qm::browsing
