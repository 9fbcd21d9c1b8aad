// The reachability probe run by the host, away from any window: does the service answer at all?
// It is the bridge's own probe (the function that checkReachable uses, copied from bridge/bridge.js
// by the build): "/favicon.ico" of the origin with a time-stamped query, no-cors, not cached, 6 s
// at most. Every backend runs this one definition.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace qm::browsing {

// The origin the probe asks; nothing for a URL without one (unparsable, opaque origin).
std::optional<std::string> probe_origin(std::string_view url);
// A script expression whose value is a Promise: true on any answer, false on a network failure
// or when the probe's time limit runs out.
std::string probe_expression(std::string_view origin);

// Probes the URL's origin in the shell's hidden page; done(false) at once for a URL without origin.
void probe_reachable(shell::Context& ctx, std::string_view url, std::function<void(bool reachable)> done);

}  // namespace qm::browsing
