#include "shell/gtk/geometry_facility.h"

#include <algorithm>

namespace qm::gtk {

namespace {

// True when some monitor shows the window's title-bar corner.
bool on_some_monitor(int x, int y, int width) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return false;
    const int probe_x = x + std::min(width / 2, 100);
    const int probe_y = y + 10;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        if (probe_x >= area.x && probe_x < area.x + area.width && probe_y >= area.y && probe_y < area.y + area.height) {
            return true;
        }
    }
    return false;
}

}  // namespace

void GeometryFacility::start(std::vector<std::string> labels, std::optional<std::filesystem::path> file) {
    labels_ = std::move(labels);
    file_ = std::move(file);
    if (file_) store_ = state::load_geometry(*file_);
}

bool GeometryFacility::tracked(const std::string& label) const {
    return std::find(labels_.begin(), labels_.end(), label) != labels_.end();
}

bool GeometryFacility::restore(const std::string& label, GtkWindow* window) {
    if (!tracked(label)) return false;
    auto it = store_.find(label);
    if (it == store_.end()) return false;
    const state::WindowGeometry& g = it->second;
    if (g.width > 0 && g.height > 0) gtk_window_set_default_size(window, g.width, g.height);
    if (on_some_monitor(g.x, g.y, g.width)) {
        gtk_window_move(window, g.x, g.y);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    if (g.maximized) gtk_window_maximize(window);
    return true;   // a window never starts in full screen
}

void GeometryFacility::record(const std::string& label, GtkWindow* window, GdkWindowState state) {
    if (!tracked(label) || !gtk_widget_get_realized(GTK_WIDGET(window))) return;
    state::WindowGeometry& g = store_[label];
    g.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    g.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    g.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    g.decorated = gtk_window_get_decorated(window);
    if (g.maximized || g.fullscreen) return;   // keep the restored size and place to come back to
    gtk_window_get_size(window, &g.width, &g.height);
    gtk_window_get_position(window, &g.x, &g.y);
    g.prev_x = g.x;
    g.prev_y = g.y;
}

void GeometryFacility::save() const {
    if (file_) (void)state::save_geometry(*file_, store_);
}

}  // namespace qm::gtk
