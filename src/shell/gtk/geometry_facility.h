// The window-geometry facility on GTK: reports each tracked window to the core's tracker and
// applies the placement it gives.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/geometry_tracker.h"

namespace qm::shell::linux_desktop {

class GeometryFacility {
public:
    void start(std::vector<std::string> labels, std::optional<std::filesystem::path> file);

    // Before the window is shown: applies a remembered geometry; false when there is none.
    bool restore(const std::string& label, GtkWindow* window);
    void record(const std::string& label, GtkWindow* window, GdkWindowState state);
    void save() const;

private:
    std::optional<state::GeometryTracker> tracker_;
};

}  // namespace qm::shell::linux_desktop
