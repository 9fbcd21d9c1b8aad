/*
 * Holds the saved last address and zoom behind a lock and writes the whole record through the
 * Files interface each time a setter stores a value. With the memory-only constructor there is no
 * file, so saves do nothing. Every read or change goes through persisted_.with, and save_state
 * runs inside that call with the lock held. A failed write marks the record unsaved, so that
 * set_last_url or save_if_unsaved writes it again later.
 */
#include "state/app_state.h"

#include <cmath>

#include "policy/url_policy.h"

namespace qm::state {

AppState::AppState(Persisted persisted) : persisted_(Record{std::move(persisted)}) {}

AppState::AppState(std::filesystem::path state_file, platform::Files& files, Persisted persisted)
    : state_file_(std::move(state_file)), files_(&files), persisted_(Record{std::move(persisted)}) {}

std::optional<std::string> AppState::last_url() const {
    return persisted_.with([](const Record& record) { return record.values.last_url; });
}

void AppState::set_last_url(const std::string& location) {
    persisted_.with([&](Record& record) {
        // An equal location is skipped only if the last save worked; an unsaved record is written
        // again even when nothing changed.
        if (record.values.last_url && *record.values.last_url == location && !record.unsaved) return;
        record.values.last_url = location;
        save_state(record);
    });
}

void AppState::remember_location(const url::Url& page) {
    if (auto location = policy::rememberable_url(page)) set_last_url(*location);
}

double AppState::effective_zoom() const {
    const std::optional<double> zoom = persisted_.with([](const Record& record) { return record.values.zoom; });
    // NaN fails both comparisons and so gives 1.0 as well.
    if (zoom && *zoom >= 0.5 && *zoom <= 2.0) return *zoom;
    // For example, 0.5 and 2.0 are kept, while 3.0, 0.4 or an unset zoom all give 1.0.
    return 1.0;
}

void AppState::set_zoom(double zoom) {
    persisted_.with([&](Record& record) {
        record.values.zoom = zoom;
        save_state(record);
    });
}

Persisted AppState::persisted() const { return persisted_.get().values; }

void AppState::save_if_unsaved() {
    persisted_.with([&](Record& record) {
        if (record.unsaved) save_state(record);
    });
}

void AppState::save_state(Record& record) const {
    if (!state_file_ || !files_) return;
    // The file is replaced as a whole, so a crash never leaves half a record. A failure keeps
    // the record in memory, marked for the next save.
    record.unsaved = !files_->write_atomic(*state_file_, render_state(record.values)).ok();
}

std::unique_ptr<AppState> load_state(const std::optional<std::filesystem::path>& folder, platform::Files& files) {
    // With no folder there is no file, so this state is never saved.
    if (!folder) return std::make_unique<AppState>(Persisted{});
    std::filesystem::path file = *folder / kStateFileName;
    Persisted record;
    // A missing or rejected file leaves the empty record, but the path is still kept, so the first
    // save creates the file.
    if (const std::optional<std::string> bytes = files.read(file)) {
        if (auto parsed = parse_state(*bytes)) record = std::move(*parsed);
    }
    return std::make_unique<AppState>(std::move(file), files, std::move(record));
}

}  // namespace qm::state
