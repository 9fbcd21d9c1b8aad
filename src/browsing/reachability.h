// The reachability probe run by the host, away from any window: does the service answer at all?
// It is the probe of the bridge and the launch page (bridge/probe.js, which the build hands to the
// core as page/probe.h): "/favicon.ico" of the origin with a time-stamped query, no-cors, not
// cached. Every backend runs this one definition.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace qm::browsing {

// The host's probe stands in for the bridge's check of a stalled page: the service has as long to
// answer.
inline constexpr std::chrono::milliseconds kProbeTimeLimit{6000};

// The origin the probe asks; nothing for a URL without one (unparsable, opaque origin).
std::optional<std::string> probe_origin(std::string_view url);
// A script expression whose value is a Promise: true on any answer, false on a network failure
// or when kProbeTimeLimit runs out.
std::string probe_expression(std::string_view origin);

// Probes the URL's origin in the shell's hidden page; done(false) at once for a URL without origin.
void probe_reachable(shell::Context& ctx, std::string_view url, std::function<void(bool reachable)> done);

}  // namespace qm::browsing
