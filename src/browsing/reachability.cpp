/*
 * Turns a URL into the origin the host probes, and into a script that calls the page probe
 * function with that origin, the current time and kProbeTimeLimit. probe_reachable runs the script
 * detached in the shell and reports the result through done.
 */
#include "browsing/reachability.h"

#include <nlohmann/json.hpp>

#include "page/probe.h"
#include "url/url.h"

namespace qm::browsing {

std::optional<std::string> probe_origin(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return std::nullopt;
    std::string origin = parsed->origin();
    // An opaque origin serializes as "null", which names nothing to probe.
    if (origin == "null") return std::nullopt;
    return origin;
}

std::string probe_expression(std::string_view origin) {
    // The JSON dump gives a quoted, escaped script string literal, and the replace handler turns
    // invalid UTF-8 into U+FFFD instead of throwing.
    const std::string quoted =
        nlohmann::json(std::string(origin)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "(" + std::string(page::kProbeFunction) + ")(" + quoted + ", Date.now(), " +
           std::to_string(kProbeTimeLimit.count()) + ")";
}

void probe_reachable(shell::Context& ctx, std::string_view address, std::function<void(bool)> done) {
    const auto origin = probe_origin(address);
    if (!origin) {
        done(false);
        return;
    }
    ctx.shell.evaluate_detached(probe_expression(*origin), std::move(done));
}

}  // namespace qm::browsing
