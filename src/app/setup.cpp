#include "app/app.h"

#include <chrono>

#include "config/updater_config.h"
#include "links/deep_links.h"
#include "updater/installed_by.h"
#include "updater/update_component.h"
#include "updater/update_flow.h"
#include "browsing/window_factory.h"

namespace qm::app {

namespace {
constexpr std::chrono::milliseconds kRevealDelay{1500};
}

void on_deep_link(shell::Context& ctx, const std::string& payload) {
    auto list = links::parse_links_payload(payload);
    if (!list) return;
    if (auto target = links::deep_link_target(*list)) browsing::show_in_main_window(ctx, *target);
}

Status setup(shell::Shell& shell, Port& port, links::LinkScheme& links, Running& running) {
    running.state = state::load_state(shell.platform().per_user_folder(), port.files());
    running.context.emplace(shell::Context{shell, *running.state, port.name()});
    shell::Context& ctx = *running.context;

    links.subscribe([&ctx](const std::string& payload) { on_deep_link(ctx, payload); });
    const std::optional<url::Url> start_link = links::deep_link_target(links.current());
    const url::Url start = browsing::choose_start_location(start_link, *running.state);

    auto main = browsing::build_main_window(ctx, start);
    if (!main) return fail(main.error());

    // The main window shows at its first finished page load, or after 1.5 s at the latest.
    shell.post_delayed(kRevealDelay, [&ctx] { browsing::reveal_main_once(ctx); });
    // Updates only when the configuration names a usable endpoint and the package that installed the
    // program leaves updating to the app (not an MSI's): the update component, then the start-up
    // check, which runs in the background and is not awaited. The message dialogs are the shell's own
    // and need no setting up.
    const std::optional<std::string> updater_section = config::updater_section();
    if (updater::in_app_updates(updater_section, port.installed_by())) {
        auto part = port.updater_part();
        if (!part) return fail("the update component: " + part.error());
        auto component = updater::make_update_component(*updater_section, std::move(*part));
        if (!component) return fail(component.error());
        ctx.check_for_updates = [&shell, component = *component](bool manual) {
            updater::check_for_updates(shell, component, manual);
        };
        ctx.check_for_updates(/*manual=*/false);
    }
    return {};
}

}  // namespace qm::app
