/*
 * Connects GTK windows to the core's geometry tracker. start creates the tracker from the tracked
 * labels and an optional file. restore asks the tracker for a placement against the current
 * monitors and applies it before the window is shown. record reports each size, position and state
 * change, and save writes the tracker out. Until start has run, every call does nothing and
 * restore returns false.
 */
#include "shell/gtk/geometry_facility.h"

namespace qm::shell::linux_desktop {

namespace {

// Each monitor's rectangle in display coordinates, in the display's monitor order; the list is
// empty when there is no default display.
std::vector<state::Rect> monitors() {
    std::vector<state::Rect> all;
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return all;
    for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
        GdkRectangle area;
        gdk_monitor_get_geometry(gdk_display_get_monitor(display, i), &area);
        all.push_back({area.x, area.y, area.width, area.height});
    }
    return all;
}

}  // namespace

void GeometryFacility::start(std::vector<std::string> labels, std::optional<std::filesystem::path> file) {
    tracker_.emplace(std::move(labels), std::move(file));
}

bool GeometryFacility::restore(const std::string& label, GtkWindow* window) {
    if (!tracker_) return false;
    const auto place = tracker_->restore(label, monitors());
    if (!place) return false;
    // Size and position are applied independently, so a remembered size with no remembered
    // position keeps that size and centers the window.
    if (place->width && place->height) gtk_window_set_default_size(window, *place->width, *place->height);
    if (place->x && place->y) {
        gtk_window_move(window, *place->x, *place->y);
    } else {
        gtk_window_set_position(window, GTK_WIN_POS_CENTER);
    }
    // Maximizing after the default size is set leaves the remembered size as the window's default
    // size.
    if (place->maximized) gtk_window_maximize(window);
    return true;
}

void GeometryFacility::record(const std::string& label, GtkWindow* window, GdkWindowState state) {
    // Only tracked labels of realized windows are reported; before it is realized, a window has no
    // real size or position to give.
    if (!tracker_ || !tracker_->tracked(label) || !gtk_widget_get_realized(GTK_WIDGET(window))) return;
    state::WindowObservation seen;
    gtk_window_get_size(window, &seen.frame.width, &seen.frame.height);
    gtk_window_get_position(window, &seen.frame.x, &seen.frame.y);
    // Maximized and full screen come from the state bits the caller passes, not from a query on
    // the window.
    seen.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
    seen.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
    seen.visible = gtk_widget_get_visible(GTK_WIDGET(window));
    seen.decorated = gtk_window_get_decorated(window);
    tracker_->record(label, seen);
}

void GeometryFacility::save() const {
    // A failed save is discarded, so nothing is reported at exit.
    if (tracker_) (void)tracker_->save();
}

}  // namespace qm::shell::linux_desktop
