#include "browsing/reachability.h"

#include <nlohmann/json.hpp>

#include "url/url.h"

namespace qm::browsing {

std::optional<std::string> probe_origin(std::string_view address) {
    auto parsed = url::parse(address);
    if (!parsed) return std::nullopt;
    std::string origin = parsed->origin();
    if (origin == "null") return std::nullopt;
    return origin;
}

std::string probe_expression(std::string_view origin) {
    const std::string quoted =
        nlohmann::json(std::string(origin)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "(async (origin) => {\n"
           "  const controller = typeof AbortController === 'function' ? new AbortController() : null;\n"
           "  const timer = setTimeout(() => { if (controller) controller.abort(); }, " +
           std::to_string(kProbeLimit.count()) +
           ");\n"
           "  try {\n"
           "    await fetch(origin + '/favicon.ico?qm-desktop-check=' + Date.now(),\n"
           "                { mode: 'no-cors', cache: 'no-store', signal: controller ? controller.signal : undefined });\n"
           "    return true;\n"
           "  } catch (e) {\n"
           "    return false;\n"
           "  } finally {\n"
           "    clearTimeout(timer);\n"
           "  }\n"
           "})(" + quoted + ")";
}

void probe_reachable(app::Context& ctx, std::string_view address, std::function<void(bool)> done) {
    const auto origin = probe_origin(address);
    if (!origin) {
        done(false);
        return;
    }
    ctx.shell.evaluate_detached(probe_expression(*origin), std::move(done));
}

}  // namespace qm::browsing
