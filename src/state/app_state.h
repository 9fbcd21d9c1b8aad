// The shared run-time state and the persisted record of desktop-state.json.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/locked.h"
#include "platform/files.h"
#include "url/url.h"

namespace qm::state {

struct Persisted {
    std::optional<std::string> last_url;   // "lastUrl"
    std::optional<double> zoom;            // "zoom"
    bool operator==(const Persisted&) const = default;
};

// A running download: its address and the destination chosen when it started, which also
// reserves that file name until the download ends.
struct DownloadRecord {
    std::string url;
    std::optional<std::filesystem::path> destination;
};

struct LoadWatch {
    std::uint64_t generation = 0;
    bool started = false;
};

inline constexpr std::string_view kStateFileName = "desktop-state.json";

// The exact four-line file text.
std::string render_state(const Persisted& record);
// The lenient reader; nothing when the text is rejected.
std::optional<Persisted> parse_state(std::string_view text);

class AppState {
public:
    // Kept in memory only: nothing is saved.
    explicit AppState(Persisted persisted);
    // Saved to state_file through files whenever it changes.
    AppState(std::filesystem::path state_file, platform::Files& files, Persisted persisted);

    const std::optional<std::filesystem::path>& state_file() const { return state_file_; }

    std::optional<std::string> last_url() const;
    void set_last_url(const std::string& location);   // stores and saves only on change
    void remember_location(const url::Url& page);      // rememberable_url, then set_last_url
    double effective_zoom() const;                      // stored zoom within 0.5..2.0, else 1.0
    void set_zoom(double zoom);                         // stores and saves, changed or not
    Persisted persisted() const;
    // A save that failed (the file held by another program, a full disk) leaves the record in
    // memory marked unsaved: the next set_last_url saves it even when the location is the same,
    // and so does this, called when the application ends.
    void save_if_unsaved();

    Locked<std::map<std::uint64_t, DownloadRecord>> downloads;   // keyed by the download's id
    Locked<std::map<std::string, LoadWatch>> load_watch;
    Locked<std::optional<std::int64_t>> badge;
    Locked<std::optional<std::string>> app_host;
    std::atomic<std::uint32_t> page_counter{0};
    std::atomic<bool> main_shown{false};
    std::atomic<bool> fullscreen_told{false};

private:
    struct Record {
        Persisted values;
        bool unsaved = false;   // the last save failed
    };
    // Called with the record's lock held, hence given the record it guards.
    void save_state(Record& record) const;

    std::optional<std::filesystem::path> state_file_;
    platform::Files* files_ = nullptr;
    Locked<Record> persisted_;
};

// Reads folder / "desktop-state.json" from files; every failure gives an empty record.
std::unique_ptr<AppState> load_state(const std::optional<std::filesystem::path>& folder, platform::Files& files);

}  // namespace qm::state
