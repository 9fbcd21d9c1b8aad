/*
 * Builds the JSON record and script that tell a page its full-screen state and zoom, and runs that
 * script in a window. handle_window_event passes on only the main window's resizes and full-screen
 * changes. The shared fullscreen_told flag means the page is told only when the state differs from
 * the last one sent.
 */
#include "browsing/page_sync.h"

#include <cmath>
#include <nlohmann/json.hpp>

#include "browsing/window_factory.h"

namespace qm::browsing {

std::string sync_record(bool fullscreen, double zoom) {
    nlohmann::json record = nlohmann::json::object();
    record["fullscreen"] = fullscreen;
    // A NaN or infinite zoom has no JSON number form, so it is sent as null.
    record["zoom"] = std::isfinite(zoom) ? nlohmann::json(zoom) : nlohmann::json(nullptr);
    return record.dump();
}

std::string sync_script(bool fullscreen, double zoom) {
    return "window.__qmDesktop && window.__qmDesktop.sync(" + sync_record(fullscreen, zoom) + ")";
}

void sync_page(shell::Context& ctx, shell::Window& window) {
    (void)window.eval(sync_script(window.is_fullscreen().value_or(false), ctx.state.effective_zoom()));
}

void handle_window_event(shell::Context& ctx, shell::Window& window, shell::WindowEvent event) {
    if (window.label() != kMainLabel) return;
    if (event != shell::WindowEvent::Resized && event != shell::WindowEvent::FullscreenChanged) return;
    auto* main = ctx.shell.window(kMainLabel);
    if (!main) return;
    const bool fullscreen = main->is_fullscreen().value_or(false);
    // exchange stores the new state and returns the old one. A resize that leaves full screen
    // unchanged therefore sends nothing.
    if (ctx.state.fullscreen_told.exchange(fullscreen) != fullscreen) sync_page(ctx, *main);
}

}  // namespace qm::browsing
