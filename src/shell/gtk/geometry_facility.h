// The window-geometry facility: size, position and maximized state of the tracked
// windows, restored at their creation and saved in ".window-state.json" at exit.
#pragma once

#include <gtk/gtk.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/window_geometry.h"

namespace qm::gtk {

class GeometryFacility {
public:
    void start(std::vector<std::string> labels, std::optional<std::filesystem::path> file);
    bool tracked(const std::string& label) const;

    // Before the window is shown: applies a saved geometry; false when there is none.
    // A saved position that no monitor shows is replaced by the centre of the screen.
    bool restore(const std::string& label, GtkWindow* window);
    // Follows the window as it is moved, resized, maximized or shown.
    void record(const std::string& label, GtkWindow* window, GdkWindowState state);
    // At exit; a failure to write is ignored.
    void save() const;

private:
    std::vector<std::string> labels_;
    std::optional<std::filesystem::path> file_;
    state::GeometryStore store_;
};

}  // namespace qm::gtk
