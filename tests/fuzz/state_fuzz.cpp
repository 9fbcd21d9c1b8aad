// Fuzz target for the two JSON files the shell reads back: desktop-state.json and the
// window-geometry store. Whatever the reader accepts must render to a text that reads
// back as the same record, and rendering must be stable.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "state/app_state.h"
#include "state/window_geometry.h"

namespace {

bool same_zoom(const std::optional<double>& a, const std::optional<double>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return *a == *b && std::signbit(*a) == std::signbit(*b);
}

void check_state(std::string_view text) {
    const auto record = qm::state::parse_state(text);
    if (!record) return;
    const std::string rendered = qm::state::render_state(*record);
    const auto back = qm::state::parse_state(rendered);
    if (!back) std::abort();
    if (back->last_url != record->last_url || !same_zoom(back->zoom, record->zoom)) std::abort();
    if (qm::state::render_state(*back) != rendered) std::abort();
}

void check_geometry(std::string_view text) {
    const qm::state::GeometryStore store = qm::state::parse_geometry(text);
    const std::string rendered = qm::state::render_geometry(store);
    const qm::state::GeometryStore back = qm::state::parse_geometry(rendered);
    if (back != store) std::abort();
    if (qm::state::render_geometry(back) != rendered) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_state(text);
    check_geometry(text);
    return 0;
}
