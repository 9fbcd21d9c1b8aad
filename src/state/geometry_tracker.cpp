/*
 * Remembers the size, place and window state of the windows named in labels. The store is loaded
 * when the tracker is built and written back only by save. record takes observations, skipping
 * minimized windows and keeping the last normal size and place while a window is maximized or
 * fullscreen. restore turns a stored entry into a Placement, dropping a size that is not positive
 * and a place whose title bar is on no monitor.
 */
#include "state/geometry_tracker.h"

#include <algorithm>

namespace qm::state {

bool title_bar_on_screen(int x, int y, int width, const std::vector<Rect>& monitors) {
    // For x=100 and width 800, the probe is at 200 (capped at 100 px in); for width 120 it is at
    // 160, and it sits 10 px below y.
    const int probe_x = x + std::min(width / 2, 100);
    const int probe_y = y + 10;
    return std::any_of(monitors.begin(), monitors.end(), [&](const Rect& m) {
        return probe_x >= m.x && probe_x < m.x + m.width && probe_y >= m.y && probe_y < m.y + m.height;
    });
}

GeometryTracker::GeometryTracker(std::vector<std::string> labels, std::optional<std::filesystem::path> file,
                                 platform::Files* files)
    : labels_(std::move(labels)), file_(files ? std::move(file) : std::nullopt), files_(files) {
    if (file_) store_ = load_geometry(*files_, *file_);
}

bool GeometryTracker::tracked(const std::string& label) const {
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

std::optional<Placement> GeometryTracker::restore(const std::string& label, const std::vector<Rect>& monitors) const {
    if (!tracked(label)) return std::nullopt;
    const auto it = store_.find(label);
    if (it == store_.end()) return std::nullopt;
    const WindowGeometry& g = it->second;
    Placement place;
    if (g.width > 0 && g.height > 0) {
        place.width = g.width;
        place.height = g.height;
    }
    // An off-screen position leaves x and y unset, so only the size and the maximized flag are
    // applied.
    if (title_bar_on_screen(g.x, g.y, g.width, monitors)) {
        place.x = g.x;
        place.y = g.y;
    }
    place.maximized = g.maximized;
    return place;
}

void GeometryTracker::record(const std::string& label, const WindowObservation& seen) {
    if (!tracked(label) || seen.minimized) return;
    WindowGeometry& g = store_[label];
    g.maximized = seen.maximized;
    g.fullscreen = seen.fullscreen;
    g.visible = seen.visible;
    g.decorated = seen.decorated;
    if (seen.maximized || seen.fullscreen) return;   // keep the restored size and place to come back to
    g.width = seen.width;
    g.height = seen.height;
    g.x = seen.x;
    g.y = seen.y;
    // The previous position always equals the position just recorded.
    g.prev_x = g.x;
    g.prev_y = g.y;
}

Status GeometryTracker::save() const {
    if (!file_) return {};
    return save_geometry(*files_, *file_, store_);
}

}  // namespace qm::state
