/*
 * Converts the geometry store to and from JSON text and reads and writes it through
 * platform::Files. Rendering writes every field of every entry in a fixed member order. Reading is
 * lenient: text that does not parse, or is not an object, yields an empty store; an entry that
 * fails its checks is dropped while the others are kept; and an unreadable file also yields an
 * empty store, so a restore then finds nothing remembered.
 */
#include "state/window_geometry.h"

#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>


namespace qm::state {

namespace {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// A whole JSON number within the range of int (800 and 800.0 both read).
std::optional<int> read_int(const json& value) {
    // nlohmann stores non-negative integers as unsigned, so 800 takes the unsigned branch and -5
    // takes the signed one.
    if (value.is_number_integer()) {
        if (value.is_number_unsigned()) {
            const auto v = value.get<std::uint64_t>();
            if (v > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
            return static_cast<int>(v);
        }
        const auto v = value.get<std::int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(v);
    }
    if (value.is_number_float()) {
        const double v = value.get<double>();
        // Written as a negated range test so that NaN, which fails every comparison, is refused
        // too.
        if (!(v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())) return std::nullopt;
        // Only whole values are accepted: 800.0 reads as 800, while 800.5 gives nothing.
        if (std::trunc(v) != v) return std::nullopt;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

// One entry; nothing when a member that must be there is missing, or any member has
// the wrong type. Members the store does not know are ignored.
std::optional<WindowGeometry> read_entry(const json& value) {
    if (!value.is_object()) return std::nullopt;
    WindowGeometry g;
    const auto integer = [&](const char* name, int* out, bool required) {
        const auto it = value.find(name);
        // An absent member is a failure only when it is required. Otherwise the field keeps its
        // current value.
        if (it == value.end()) return !required;
        const auto v = read_int(*it);
        if (!v) return false;
        *out = *v;
        return true;
    };
    const auto flag = [&](const char* name, bool* out) {
        const auto it = value.find(name);
        if (it == value.end()) return true;
        if (!it->is_boolean()) return false;
        *out = it->get<bool>();
        return true;
    };
    if (!integer("width", &g.width, true) || !integer("height", &g.height, true)) return std::nullopt;
    // A size may be zero but not negative.
    if (g.width < 0 || g.height < 0) return std::nullopt;
    if (!integer("x", &g.x, true) || !integer("y", &g.y, true)) return std::nullopt;
    // prev_x and prev_y default to the current position when absent. For example,
    // {"width":800,"height":600,"x":10,"y":20} gives prev 10,20, not maximized, visible,
    // decorated, not full screen.
    g.prev_x = g.x;
    g.prev_y = g.y;
    if (!integer("prev_x", &g.prev_x, false) || !integer("prev_y", &g.prev_y, false)) return std::nullopt;
    if (!flag("maximized", &g.maximized) || !flag("visible", &g.visible) || !flag("decorated", &g.decorated) ||
        !flag("fullscreen", &g.fullscreen))
        return std::nullopt;
    return g;
}

}  // namespace

std::string render_geometry(const GeometryStore& store) {
    // ordered_json keeps members in insertion order, so each entry is written width first and
    // fullscreen last. Entries follow the map's sorted label order.
    ordered_json root = ordered_json::object();
    for (const auto& [label, g] : store) {
        ordered_json entry = ordered_json::object();
        entry["width"] = g.width;
        entry["height"] = g.height;
        entry["x"] = g.x;
        entry["y"] = g.y;
        entry["prev_x"] = g.prev_x;
        entry["prev_y"] = g.prev_y;
        entry["maximized"] = g.maximized;
        entry["visible"] = g.visible;
        entry["decorated"] = g.decorated;
        entry["fullscreen"] = g.fullscreen;
        root[label] = std::move(entry);
    }
    // Labels are the shell's own, but a label that is not UTF-8 must not stop the save.
    return root.dump(2, ' ', false, ordered_json::error_handler_t::replace);
}

GeometryStore parse_geometry(std::string_view text) {
    GeometryStore store;
    const json root = json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return store;   // also the "discarded" value of a parse failure
    for (const auto& [label, value] : root.items()) {
        // An entry that fails read_entry is dropped, and the other labels are still kept.
        if (auto g = read_entry(value)) store[label] = *g;
    }
    return store;
}

GeometryStore load_geometry(platform::Files& files, const std::filesystem::path& file) {
    const std::optional<std::string> bytes = files.read(file);
    // A missing or unreadable file gives an empty store rather than a failure.
    return bytes ? parse_geometry(*bytes) : GeometryStore{};
}

Status save_geometry(platform::Files& files, const std::filesystem::path& file, const GeometryStore& store) {
    return files.write_atomic(file, render_geometry(store));
}

}  // namespace qm::state
