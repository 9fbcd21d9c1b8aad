/*
 * Steps the one shared zoom through ZOOM_STEPS. next_zoom picks the neighbouring step, and
 * zoom_step stores that step in the desktop state before it applies it to each window and syncs
 * each page.
 */
#include "menu/zoom_steps.h"

#include <cmath>

#include "browsing/page_sync.h"

namespace qm::menu {

namespace {
constexpr int kMiddleStep = 5;
constexpr double kStepTolerance = 0.01;
}  // namespace

double next_zoom(double current, ZoomKind kind) {
    if (kind == ZoomKind::Reset) return 1.0;
    int index = kMiddleStep;
    for (int i = 0; i < int(ZOOM_STEPS.size()); ++i) {
        // For example, 1.24 matches 1.25 (index 7), so In gives 1.5. A zoom off the table, such as
        // 1.3, falls back to index 5, so In gives 1.1.
        if (std::fabs(ZOOM_STEPS[i] - current) < kStepTolerance) {
            index = i;
            break;
        }
    }
    index += kind == ZoomKind::In ? 1 : -1;
    if (index < 0) index = 0;
    // The clamps make Out at 0.5 stay at 0.5, and In at 2.0 stay at 2.0.
    if (index >= int(ZOOM_STEPS.size())) index = int(ZOOM_STEPS.size()) - 1;
    return ZOOM_STEPS[index];
}

void zoom_step(shell::Context& ctx, ZoomKind kind) {
    const double zoom = next_zoom(ctx.state.effective_zoom(), kind);
    ctx.state.set_zoom(zoom);
    for (shell::Window* w : ctx.shell.windows()) {
        (void)w->set_zoom(zoom);
        browsing::sync_page(ctx, *w);
    }
}

}  // namespace qm::menu
