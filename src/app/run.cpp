#include <cstdio>
#include <string>
#include <string_view>

#include "app/app.h"
#include "browsing/page_sync.h"
#include "browsing/window_factory.h"
#include "commands/host_commands.h"
#include "config/assets.h"
#include "config/updater_config.h"
#include "menu/menu_model.h"
#include "menu/menu_actions.h"
#include "shell/host.h"
#include "updater/installed_by.h"
#include "url/idna.h"

namespace qm::app {

namespace {

constexpr size_t kContextStack = 8u << 20;

struct AppContext {
    std::string launch_page_html;
};

Result<AppContext> create_context() {
    auto page = assets::launch_page_html();
    if (!page) return fail("the embedded launch page cannot be decompressed");
    (void)commands::page_permissions();
    return AppContext{std::move(*page)};
}

// The application context is built on a thread of its own with an 8 MiB stack.
Result<Result<AppContext>> create_context_on_thread(Port& port) {
    std::optional<Result<AppContext>> result;
    const Status started = port.run_on_thread_with_stack(kContextStack, [&result] { result.emplace(create_context()); });
    if (!started) return fail(started.error());
    return std::move(*result);
}

constexpr std::string_view kSetupFailed = "Failed to setup app: ";

// A failure of the setup, reported at once or later by the engine (its environment, the first
// window's web view): one wording.
std::string setup_failure(const std::string& text) {
    return text.starts_with(kSetupFailed) ? text : std::string(kSetupFailed) + text;
}

int startup_failure(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return kStartupFailureStatus;
}

}  // namespace

int run(const std::vector<std::string>& argv, Port& port) {
    // International domain names are converted as this system does, from the first address on.
    url::idna::use_engine(port.idna());
    auto context = create_context_on_thread(port);
    if (!context) return startup_failure("unable to create thread with 8MiB stack: " + context.error());
    if (!*context) return startup_failure("the generated application context failed during creation: " + context->error());

    // The second-launch hand-off comes first: a later process hands over and ends here, before
    // it needs a display.
    auto instance = port.claim_single_instance(argv);
    if (!instance) return startup_failure("error while building Quillmarch: " + instance.error());
    if (!instance->running) return 0;

    Running running;
    links::LinkScheme links(argv);

    shell::AppSetup app_setup;
    app_setup.launch_page_html = std::move((*context)->launch_page_html);
    app_setup.ipc = [&running](const shell::IpcCall& call) -> Status {
        if (!running.context) return fail("the app is still starting");
        return commands::dispatch(*running.context, call);
    };
    app_setup.window_events = [&running](shell::Window& w, shell::WindowEvent event) {
        if (running.context) browsing::handle_window_event(*running.context, w, event);
    };
    const bool updates = updater::in_app_updates(config::updater_section(), port.installed_by());
    app_setup.build_menu = [updates] { return menu::build_menu(updates); };
    app_setup.menu_event = [&running](const std::string& id) {
        if (running.context) menu::handle_menu_event(*running.context, id);
    };
    app_setup.geometry_labels = {std::string(browsing::kMainLabel), std::string(browsing::kMiniLabel)};
    app_setup.files = &port.files();
    app_setup.restart_by = port.restart_by();

    auto backend = port.build_backend();
    if (!backend) return startup_failure("error while building Quillmarch: " + backend.error());
    auto app = shell::Host::create(std::move(*backend), port.services(), std::move(app_setup));
    if (!app) return startup_failure("error while building Quillmarch: " + app.error());

    const Status outcome = (*app)->run([&] {
        Status ok = setup(**app, port, links, running);
        if (!ok) return Status(fail(setup_failure(ok.error())));
        // Launches handed over since this process claimed the instance are handled from here on.
        instance->running->listen([&](const platform::IncomingLaunch& later) {
            (*app)->prepare_activation(later.startup_token);
            receive_second_launch(links, running, later.launch);
        });
        return ok;
    });
    // The desktop state is written whenever it changes; only a save that failed is tried again.
    if (running.state) running.state->save_if_unsaved();
    // Every failure that ends the run is one of the setup, some reported after it returned.
    if (!outcome) return startup_failure(setup_failure(outcome.error()));
    return 0;
}

}  // namespace qm::app
