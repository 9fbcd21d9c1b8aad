// The window-geometry facility on Win32: reports each tracked window to the core's tracker and
// gives back the placement it decides. Positions and sizes are the window's outer rectangle in
// physical pixels, the coordinates of a per-monitor aware program, as the monitors are.
#pragma once

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/geometry_tracker.h"

namespace qm::shell::windows_desktop {

// Every monitor's rectangle (EnumDisplayMonitors).
std::vector<state::Rect> monitors();

class GeometryFacility {
public:
    void start(std::vector<std::string> labels, std::optional<std::filesystem::path> file);

    // Where a remembered window goes back to; nothing when it is not tracked or nothing is kept.
    std::optional<state::Placement> placement(const std::string& label) const;
    // After the window moved, was resized, maximized, shown or hidden. A minimized window is not
    // recorded: Windows parks it off screen.
    void record(const std::string& label, HWND window, bool fullscreen);
    void save() const;

private:
    std::optional<state::GeometryTracker> tracker_;
};

}  // namespace qm::shell::windows_desktop
