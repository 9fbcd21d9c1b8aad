/*
 * Builds every kind of shell window from a WindowSpec. The main window is built hidden and centred
 * on the launch page. The mini and help windows are raised instead of rebuilt when they already
 * exist, and page windows are numbered. configure_webview gives each spec the user agent, the
 * bridge script with that window's configuration, and the page handlers, and each new window then
 * gets the shared effective zoom. The main_shown flag in the app state records whether the main
 * window has been revealed.
 */
#include "browsing/window_factory.h"

#include <string>

#include "config/assets.h"
#include "config/build_values.h"
#include "config/local_origin.h"
#include "policy/service_paths.h"
#include "policy/url_policy.h"
#include "browsing/page_handlers.h"

namespace qm::browsing {

namespace {

// Fills only the fields every window shares. Callers set the rest (visibility, staying on top,
// handlers) before creation.
shell::WindowSpec window_spec(std::string_view label, std::string url, std::string_view title, shell::Size inner,
                              shell::Size minimum) {
    shell::WindowSpec plan;
    plan.label = std::string(label);
    plan.url = std::move(url);
    plan.title = std::string(title);
    plan.inner = inner;
    plan.minimum = minimum;
    return plan;
}

// Builds the window and applies the shared zoom; nothing when the shell cannot build it.
shell::Window* create(shell::Context& ctx, shell::WindowSpec plan) {
    auto made = ctx.shell.create_window(std::move(plan));
    // A failed build skips the zoom. open_help_window uses the nullptr to decide to fall back.
    if (!made) return nullptr;
    (void)(*made)->set_zoom(ctx.state.effective_zoom());
    return *made;
}

// Restores, shows and focuses an existing window; false when there is none.
bool raise(shell::Window* w) {
    if (!w) return false;
    (void)w->unminimize();
    (void)w->show();
    (void)w->focus();
    return true;
}

}  // namespace

url::Url choose_start_location(const std::optional<url::Url>& deep_link, const state::AppState& state) {
    if (deep_link) return *deep_link;
    return remembered_app_location(state);
}

url::Url remembered_app_location(const state::AppState& state) {
    if (auto stored = state.last_url()) {
        auto parsed = url::parse(*stored);
        if (parsed && policy::is_app_url(*parsed)) return *parsed;
    }
    // The parse of sign_in_url() is dereferenced without a check, so that URL must always parse.
    return *url::parse(policy::sign_in_url());
}

void configure_webview(shell::Context& ctx, shell::WindowSpec& plan, WindowMode mode, const std::optional<url::Url>& start) {
    plan.user_agent = web_view_user_agent(ctx.platform_name, ctx.shell.engine_user_agent(), ctx.shell.engine_version());
    // The start location reaches the bridge config as its href text. Windows other than the main
    // one pass nothing.
    const std::optional<std::string> start_text = start ? std::optional(start->href()) : std::nullopt;
    plan.init_script = bridge_script(assets::bridge_source(),
                                     bridge_config_json(ctx.platform_name, plan.label, mode, start_text, ctx.state.effective_zoom()));
    plan.handlers = page_handlers(ctx);
}

Result<shell::Window*> build_main_window(shell::Context& ctx, const url::Url& start) {
    // The main window loads the local launch page, not start; start reaches the page only through
    // the bridge config. It opens at 1360×880 inner and can be no smaller than 960×640.
    auto plan = window_spec(kMainLabel, config::launch_page_url(), build::kProductName, {1360, 880}, {960, 640});
    // It stays hidden until reveal_main_once or reveal_main_window shows it.
    plan.visible = false;
    plan.centered = true;
    configure_webview(ctx, plan, WindowMode::Main, start);
    // The window is made here rather than through create() so that the shell's error text reaches
    // the caller.
    auto made = ctx.shell.create_window(std::move(plan));
    if (!made) return made;
    (void)(*made)->set_zoom(ctx.state.effective_zoom());
    return made;
}

void reveal_main_once(shell::Context& ctx) {
    // exchange(true) returns the earlier value, so only the first call shows and focuses the
    // window. Later calls do nothing, and so does any call after reveal_main_window.
    if (ctx.state.main_shown.exchange(true)) return;
    if (auto* w = ctx.shell.window(kMainLabel)) {
        (void)w->show();
        (void)w->focus();
    }
}

void reveal_main_window(shell::Context& ctx) {
    auto* w = ctx.shell.window(kMainLabel);
    if (!w) return;
    // Marks the window as shown, so a later reveal_main_once does not reveal it a second time.
    ctx.state.main_shown.store(true);
    raise(w);
}

void show_in_main_window(shell::Context& ctx, const url::Url& address) {
    auto* w = ctx.shell.window(kMainLabel);
    if (!w) return;
    (void)w->navigate(address.href());
    reveal_main_window(ctx);
}

void open_mini_window(shell::Context& ctx) {
    // An existing mini window is brought forward rather than duplicated.
    if (raise(ctx.shell.window(kMiniLabel))) return;

    // The mini page opens on the app the user works in; the group app's users get the apex domain's.
    const std::optional<std::string> host = ctx.state.app_host.with([&](std::optional<std::string>& stored) {
        // A host already held in app_host is used as it is. This lambda only reads the stored
        // value and never writes it, all under the app_host lock.
        if (stored) return stored;
        std::optional<std::string> found;
        if (auto* main = ctx.shell.window(kMainLabel)) {
            auto current = url::parse(main->url());
            // Only an app URL's hostname counts. Any other page in the main window leaves the host
            // empty.
            if (current && policy::is_app_url(*current)) found = current->hostname();
        }
        return found;
    });
    // The default is the mini page on the apex domain. It is kept when no host is found, when the
    // host is the group app's, or when the built URL does not parse.
    std::string address = "https://" + std::string(build::kApexDomain) + std::string(policy::kMiniPagePath);
    if (host && *host != build::kGroupAppHost) {
        auto parsed = url::parse("https://" + *host + std::string(policy::kMiniPagePath));
        if (parsed) address = parsed->href();
    }

    auto plan = window_spec(kMiniLabel, address, "Orva", {400, 640}, {340, 420});
    // The mini window stays above other windows, shows on every workspace and cannot be maximised.
    plan.always_on_top = true;
    plan.all_workspaces = true;
    plan.maximizable = false;
    configure_webview(ctx, plan, WindowMode::Mini, std::nullopt);
    create(ctx, std::move(plan));
}

void open_help_window(shell::Context& ctx) {
    if (raise(ctx.shell.window(kHelpLabel))) return;
    auto plan = window_spec(kHelpLabel, policy::support_url(), "Quillmarch Help", {1100, 820}, {640, 480});
    configure_webview(ctx, plan, WindowMode::Other, std::nullopt);
    // Help that cannot be shown, now or once the engine says so, is shown in the main window.
    const auto fall_back = [&ctx] { show_in_main_window(ctx, *url::parse(policy::support_url())); };
    plan.handlers.web_view_failed = [fall_back](shell::Window&, const std::string&) { fall_back(); };
    // The fallback runs at once when the shell cannot build the window, and from web_view_failed
    // when the engine fails later.
    if (!create(ctx, std::move(plan))) fall_back();
}

void open_page_window(shell::Context& ctx, const url::Url& address) {
    // fetch_add returns the earlier count, so successive calls give the labels page-1, page-2, and
    // so on.
    const auto n = ctx.state.page_counter.fetch_add(1) + 1;
    auto plan = window_spec(std::string(kPageLabelPrefix) + std::to_string(n), address.href(), build::kProductName,
                            {1100, 820}, {640, 480});
    configure_webview(ctx, plan, WindowMode::Other, std::nullopt);
    create(ctx, std::move(plan));
}

}  // namespace qm::browsing
