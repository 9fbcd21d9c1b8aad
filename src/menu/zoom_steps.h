// The View menu's zoom steps: one zoom for every window, kept in the desktop state.
#pragma once

#include <array>

#include "shell/context.h"

namespace qm::menu {

// The eleven zoom factors, ascending; 1.0 sits at index 5.
inline constexpr std::array<double, 11> ZOOM_STEPS = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0};

enum class ZoomKind { In, Out, Reset };

// The zoom after one step from the given (effective) zoom: the first step closer than 0.01,
// else the middle step, moved by one and held within the table; 1.0 for a reset.
double next_zoom(double current, ZoomKind kind);

// One step: stores and writes the new zoom (also when it does not change), applies it to
// every window and tells every page.
void zoom_step(shell::Context& ctx, ZoomKind kind);

}  // namespace qm::menu
