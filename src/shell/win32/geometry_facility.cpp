/*
 * Keeps the core's geometry tracker for Win32 windows, which exists only after start. Until then
 * placement gives nothing and record and save do nothing. placement checks what is remembered
 * against the monitors enumerated at that moment. record turns a live window's frame, maximized
 * and visible state into an observation for the tracker.
 */
#include "shell/win32/geometry_facility.h"

namespace qm::shell::windows_desktop {

namespace {

// Turns the monitor's edges into a width and height: left 1920 and right 3840 give width 1920.
// Returning TRUE keeps the enumeration going.
BOOL CALLBACK add_monitor(HMONITOR, HDC, LPRECT area, LPARAM all) {
    reinterpret_cast<std::vector<state::Rect>*>(all)->push_back(
        {area->left, area->top, area->right - area->left, area->bottom - area->top});
    return TRUE;
}

}  // namespace

std::vector<state::Rect> monitors() {
    std::vector<state::Rect> all;
    // With no device context and no clip rectangle, every monitor of the desktop is listed, each
    // appended to the vector whose address travels in the LPARAM.
    EnumDisplayMonitors(nullptr, nullptr, add_monitor, reinterpret_cast<LPARAM>(&all));
    return all;
}

void GeometryFacility::start(std::vector<std::string> labels, std::optional<std::filesystem::path> file) {
    tracker_.emplace(std::move(labels), std::move(file));
}

std::optional<state::Placement> GeometryFacility::placement(const std::string& label) const {
    if (!tracker_) return std::nullopt;
    return tracker_->restore(label, monitors());
}

void GeometryFacility::record(const std::string& label, HWND window, bool fullscreen) {
    if (!tracker_ || !tracker_->tracked(label) || !window || IsIconic(window)) return;
    RECT frame{};
    if (!GetWindowRect(window, &frame)) return;
    state::WindowObservation seen;
    seen.frame = {frame.left, frame.top, frame.right - frame.left, frame.bottom - frame.top};
    seen.maximized = IsZoomed(window);
    seen.fullscreen = fullscreen;
    seen.visible = IsWindowVisible(window);
    seen.decorated = true;   // the system's frame and title bar; full screen is a mode of its own
    tracker_->record(label, seen);
}

void GeometryFacility::save() const {
    // The tracker's save result is discarded.
    if (tracker_) (void)tracker_->save();
}

}  // namespace qm::shell::windows_desktop
