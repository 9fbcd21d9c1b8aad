// The load watchdog: a watched navigation that has not started loading after 3.5 s has the
// service probed from the shell's hidden page; when it does not answer, the window goes to the
// offline launch page.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "app/context.h"

namespace qm::browsing {

inline constexpr std::chrono::milliseconds kLoadWatchDelay{3500};

// Bumps the window's generation, clears its started flag and starts one check.
void arm_load_watch(app::Context& ctx, const std::string& label, const std::string& url);
// Any page load that begins in the window.
void mark_load_started(app::Context& ctx, const std::string& label);

}  // namespace qm::browsing
