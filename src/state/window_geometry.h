// The window-geometry store, ".window-state.json": one object keyed by window label.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "common/result.h"
#include "platform/files.h"

namespace qm::state {

inline constexpr std::string_view kGeometryFileName = ".window-state.json";

struct WindowGeometry {
    int width = 0;
    int height = 0;
    int x = 0;
    int y = 0;
    int prev_x = 0;
    int prev_y = 0;
    bool maximized = false;
    bool visible = true;
    bool decorated = true;
    bool fullscreen = false;
    bool operator==(const WindowGeometry&) const = default;
};

using GeometryStore = std::map<std::string, WindowGeometry>;

std::string render_geometry(const GeometryStore& store);
GeometryStore parse_geometry(std::string_view text);   // entries that do not read are skipped
GeometryStore load_geometry(platform::Files& files, const std::filesystem::path& file);
Status save_geometry(platform::Files& files, const std::filesystem::path& file, const GeometryStore& store);

}  // namespace qm::state
