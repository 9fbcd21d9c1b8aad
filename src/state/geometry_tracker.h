// The window-geometry facility's rules, for every backend: which windows keep their geometry,
// where a remembered window goes back to, and what is remembered while a window is maximized or
// in full screen. A backend reports what its windows do and applies the placement it is given.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "state/window_geometry.h"

namespace qm::state {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const Rect&) const = default;
};

// Where a remembered window is put back when it is created.
struct Placement {
    std::optional<int> width;    // the remembered inner size, when there is one
    std::optional<int> height;
    std::optional<int> x;        // the remembered position of the frame; none: centre the window
    std::optional<int> y;
    bool maximized = false;      // never full screen: a window left in full screen starts without it
};

// What a window looks like now, as the backend sees it. The store keeps the frame's position and
// the inner size (logical pixels, everything inside the frame), the size a window is made with.
struct WindowObservation {
    int x = 0;        // the frame's top-left
    int y = 0;
    int width = 0;    // the inner size
    int height = 0;
    bool maximized = false;
    bool fullscreen = false;
    bool visible = true;
    bool decorated = true;
    bool minimized = false;
};

class GeometryTracker {
public:
    // labels: the windows whose geometry is kept; file: the store, read now from files (none of
    // either: nothing kept).
    GeometryTracker(std::vector<std::string> labels, std::optional<std::filesystem::path> file,
                    platform::Files* files);

    bool tracked(const std::string& label) const;
    // Nothing when the window is not tracked or nothing is remembered for it. A remembered
    // position whose title-bar corner no monitor shows is replaced by the centre of the screen.
    std::optional<Placement> restore(const std::string& label, const std::vector<Rect>& monitors) const;
    // Follows a tracked window as it is moved, resized, maximized or shown. While it is maximized
    // or in full screen, the size and position it will come back to are kept; a minimized window
    // is not followed (Windows parks it off screen).
    void record(const std::string& label, const WindowObservation& seen);
    // Writes the store (at exit); the caller ignores a failure.
    Status save() const;

    const GeometryStore& store() const { return store_; }

private:
    std::vector<std::string> labels_;
    std::optional<std::filesystem::path> file_;
    platform::Files* files_ = nullptr;
    GeometryStore store_;
};

// True when some monitor shows the point of the window's title bar that a user grabs to move it.
bool title_bar_on_screen(int x, int y, int width, const std::vector<Rect>& monitors);

}  // namespace qm::state
