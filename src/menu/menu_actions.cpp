#include "menu/menu_actions.h"

#include "menu/menu_model.h"
#include "menu/zoom_steps.h"
#include "policy/url_policy.h"
#include "browsing/window_factory.h"

namespace qm::menu {

namespace {

// Section names and the sign-in URL hold only letters, digits, ".", ":", "-" and "/": quoted as they are.
std::string string_literal(std::string_view text) { return "\"" + std::string(text) + "\""; }

}  // namespace

shell::Window* menu_target_window(shell::Context& ctx) {
    for (shell::Window* w : ctx.shell.windows()) {
        if (w->has_focus()) return w;
    }
    return ctx.shell.window(browsing::kMainLabel);
}

std::string section_jump_script(std::string_view section) {
    return "window.__qmDesktop ? window.__qmDesktop.go(" + string_literal(section) + ") : location.assign(" +
           string_literal(policy::sign_in_url()) + ")";
}

void jump_to_section(shell::Context& ctx, std::string_view section) {
    browsing::reveal_main_window(ctx);
    if (auto* main = ctx.shell.window(browsing::kMainLabel)) (void)main->eval(section_jump_script(section));
}

void toggle_fullscreen(shell::Window& window) {
    (void)window.set_fullscreen(!window.is_fullscreen().value_or(false));
}

void handle_menu_event(shell::Context& ctx, std::string_view id) {
    // Actions on the window the user is working in; nothing when there is none.
    const auto on_target = [&ctx](auto&& action) {
        if (shell::Window* w = menu_target_window(ctx)) action(*w);
    };

    if (id == ids::kSettings) return jump_to_section(ctx, kSettingsSection);
    for (const SectionJump& jump : SECTION_JUMPS) {
        if (id == jump.id) return jump_to_section(ctx, jump.section);
    }
    if (id == ids::kPrint) return on_target([](shell::Window& w) { (void)w.print(); });
    if (id == ids::kReload) return on_target([](shell::Window& w) { (void)w.reload(); });
    if (id == ids::kBack) return on_target([](shell::Window& w) { (void)w.step_history(shell::HistoryStep::Back); });
    if (id == ids::kForward) return on_target([](shell::Window& w) { (void)w.step_history(shell::HistoryStep::Forward); });
    if (id == ids::kFullscreen) return on_target(toggle_fullscreen);
    if (id == ids::kZoomIn) return zoom_step(ctx, ZoomKind::In);
    if (id == ids::kZoomOut) return zoom_step(ctx, ZoomKind::Out);
    if (id == ids::kZoomReset) return zoom_step(ctx, ZoomKind::Reset);
    if (id == ids::kMini) return browsing::open_mini_window(ctx);
    if (id == ids::kHelp) return browsing::open_help_window(ctx);
    // The manual update check runs in the background; the item exists only when updates are set up.
    if (id == ids::kCheckUpdates && ctx.check_for_updates) return ctx.check_for_updates(/*manual=*/true);
}

}  // namespace qm::menu
