#include "state/app_state.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "common/atomic_file.h"
#include "policy/url_policy.h"

namespace qm::state {

AppState::AppState(std::optional<std::filesystem::path> state_file, Persisted persisted)
    : state_file_(std::move(state_file)), persisted_(std::move(persisted)) {}

std::optional<std::string> AppState::last_url() const {
    return persisted_.with([](const Persisted& record) { return record.last_url; });
}

void AppState::set_last_url(const std::string& location) {
    persisted_.with([&](Persisted& record) {
        if (record.last_url && *record.last_url == location) return;
        record.last_url = location;
        save_state(record);
    });
}

void AppState::remember_location(const url::Url& page) {
    if (auto location = policy::rememberable_url(page)) set_last_url(*location);
}

double AppState::effective_zoom() const {
    const std::optional<double> zoom = persisted_.with([](const Persisted& record) { return record.zoom; });
    // NaN fails both comparisons and so gives 1.0 as well.
    if (zoom && *zoom >= 0.5 && *zoom <= 2.0) return *zoom;
    return 1.0;
}

void AppState::set_zoom(double zoom) {
    persisted_.with([&](Persisted& record) {
        record.zoom = zoom;
        save_state(record);
    });
}

Persisted AppState::persisted() const { return persisted_.get(); }

void AppState::save_state(const Persisted& record) const {
    if (!state_file_) return;
    // The file is replaced as a whole, so a crash never leaves half a record; a failure
    // only costs persistence, the record in memory keeps its values.
    (void)write_file_atomic(*state_file_, render_state(record));
}

std::unique_ptr<AppState> load_state(const std::optional<std::filesystem::path>& folder) {
    if (!folder) return std::make_unique<AppState>(std::nullopt, Persisted{});
    std::filesystem::path file = *folder / kStateFileName;
    Persisted record;
    std::ifstream in(file, std::ios::binary);
    if (in) {
        std::ostringstream bytes;
        bytes << in.rdbuf();
        if (!in.bad()) {
            if (auto parsed = parse_state(bytes.str())) record = std::move(*parsed);
        }
    }
    return std::make_unique<AppState>(std::move(file), std::move(record));
}

}  // namespace qm::state
