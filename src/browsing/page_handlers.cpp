#include "browsing/page_handlers.h"

#include <memory>
#include <set>

#include "common/text.h"
#include "common/utf8_path.h"
#include "config/build_values.h"
#include "links/deep_links.h"
#include "browsing/page_sync.h"
#include "policy/service_paths.h"
#include "policy/url_policy.h"
#include "browsing/load_watchdog.h"
#include "browsing/window_factory.h"

namespace qm::browsing {

namespace fs = std::filesystem;

namespace {

using shell::NavigationDecision;

// The address of the latest allowed navigation that is watched, for the window's own navigation
// to take up when it starts. An engine may ask for decisions on sub-frame navigations too, without
// saying so (WebKitGTK does; WebView2 asks for the top-level frame only): only the start of the
// window's own navigation arms its watch, so a frame of the page on screen never replaces it.
using WatchedAddress = std::shared_ptr<std::optional<std::string>>;

NavigationDecision on_navigation(shell::Context& ctx, shell::Window& w, const std::string& address, bool user_gesture,
                                 const WatchedAddress& watched) {
    // A fragment change within the document on screen loads nothing: nothing to decide or watch.
    if (same_document(w.url(), address)) return NavigationDecision::Allow;
    auto u = url::parse(address);
    if (!u) return NavigationDecision::Cancel;
    if (policy::is_internal_url(*u)) {
        watched->reset();
        return NavigationDecision::Allow;
    }
    if (policy::is_app_url(*u) || policy::is_auth_url(*u)) {
        *watched = u->href();
        return NavigationDecision::Allow;
    }
    // Another website: allowed here, sent out of the shell as soon as its load starts.
    if (u->scheme == "http" || u->scheme == "https") {
        watched->reset();
        return NavigationDecision::Allow;
    }
    // An outside program only for what the user asked for, as browsers do: a frame's address or a
    // page's script on its own opens nothing.
    if (policy::is_system_scheme(u->scheme) && user_gesture) ctx.shell.platform().open_external(u->href());
    return NavigationDecision::Cancel;
}

void on_navigation_started(shell::Context& ctx, shell::Window& w, const WatchedAddress& watched) {
    if (*watched) arm_load_watch(ctx, w.label(), **watched);
}

void on_load_started(shell::Context& ctx, shell::Window& w, const std::string& address, const WatchedAddress& watched) {
    watched->reset();
    mark_load_started(ctx, w.label());
    auto u = url::parse(address);
    if (u && (policy::is_internal_url(*u) || policy::is_app_url(*u) || policy::is_auth_url(*u))) return;
    if (u && policy::can_open_externally(*u)) ctx.shell.platform().open_external(u->href());
    leave_page(ctx, w);
}

void on_load_finished(shell::Context& ctx, shell::Window& w, const std::string& address) {
    sync_page(ctx, w);
    if (w.label() != kMainLabel) return;
    if (auto u = url::parse(address)) {
        if (policy::is_app_url(*u)) ctx.state.app_host.set(u->hostname());
        ctx.state.remember_location(*u);
    }
    reveal_main_once(ctx);
}

void on_new_window(shell::Context& ctx, shell::Window& w, const std::string& address) {
    auto u = url::parse(address);
    if (!u) return;
    const bool app = policy::is_app_url(*u);
    if (app && u->pathname() == policy::kMiniPagePath) {
        ctx.shell.post([&ctx] { open_mini_window(ctx); });
    } else if (app && w.label() == kMiniLabel) {
        ctx.shell.post([&ctx, target = *u] { show_in_main_window(ctx, target); });
    } else if (app || policy::is_auth_url(*u)) {
        ctx.shell.post([&ctx, target = *u] { open_page_window(ctx, target); });
    } else if (policy::can_open_externally(*u)) {
        ctx.shell.platform().open_external(u->href());
    }
}

void on_title_changed(shell::Window& w, const std::string& title) {
    const std::string_view trimmed = text::trim_white_space(title);
    (void)w.set_title(trimmed.empty() ? std::string(build::kProductName) : std::string(trimmed));
}

std::string on_download_started(shell::Context& ctx, shell::DownloadId id, const std::string& address,
                                const std::string& proposed) {
    fs::path destination = path_from_utf8(proposed);
    if (proposed.empty() || !destination.is_absolute()) {
        if (auto folder = ctx.shell.platform().downloads_folder()) {
            destination = download_destination(*folder, proposed, ctx);
        }
    }
    ctx.state.downloads.with([&](auto& table) { table[id] = state::DownloadRecord{address, destination}; });
    return path_to_utf8(destination);
}

void on_download_finished(shell::Context& ctx, shell::DownloadId id, const std::optional<std::string>& final_path,
                          bool success) {
    // The record is dropped in every case: it also reserves its file name while the download runs.
    std::optional<fs::path> recorded = ctx.state.downloads.with([&](auto& table) {
        std::optional<fs::path> found;
        if (auto it = table.find(id); it != table.end()) {
            found = it->second.destination;
            table.erase(it);
        }
        return found;
    });
    const std::optional<fs::path> path = final_path ? std::optional<fs::path>(path_from_utf8(*final_path)) : recorded;
    std::string name = "File";
    if (path && !path->filename().empty()) name = links::utf8_lossy(path_to_utf8(path->filename()));
    if (success) {
        ctx.shell.platform().show_notification("Download complete", name + " was saved to Downloads.");
    } else {
        ctx.shell.platform().show_notification("Download failed", name + " could not be downloaded.");
    }
}

}  // namespace

bool same_document(std::string_view current, std::string_view target) {
    auto from = url::parse(current);
    auto to = url::parse(target);
    if (!from || !to || !to->fragment) return false;
    from->fragment.reset();
    to->fragment.reset();
    return from->href() == to->href();
}

void leave_page(shell::Context& ctx, shell::Window& w) {
    // The host does it, never a script in the page: the page on screen may have replaced its own
    // history functions. The engine's back, else the checked fallback.
    if (w.step_history(shell::HistoryStep::Back)) return;
    (void)w.navigate(leaving_fallback(ctx.state));
}

std::string leaving_fallback(const state::AppState& state) { return remembered_app_location(state).href(); }

fs::path download_destination(const fs::path& folder, std::string_view proposed, const shell::Context& ctx) {
    std::string name = path_to_utf8(path_from_utf8(proposed).filename());
    if (name.empty() || name == "." || name == "..") name = "download";

    std::set<fs::path> in_flight;
    ctx.state.downloads.with([&](const auto& table) {
        for (const auto& [id, download] : table) {
            if (download.destination) in_flight.insert(*download.destination);
        }
    });
    const fs::path base = path_from_utf8(name);
    const std::string stem = path_to_utf8(base.stem());
    const std::string extension = path_to_utf8(base.extension());
    fs::path candidate = folder / base;
    for (int n = 1;; ++n) {
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec)) && !in_flight.count(candidate)) return candidate;
        candidate = folder / path_from_utf8(stem + " (" + std::to_string(n) + ")" + extension);
    }
}

shell::WebViewHandlers page_handlers(shell::Context& ctx) {
    shell::WebViewHandlers h;
    auto watched = std::make_shared<std::optional<std::string>>();
    h.navigation = [&ctx, watched](shell::Window& w, const std::string& u, bool user_gesture) {
        return on_navigation(ctx, w, u, user_gesture, watched);
    };
    h.navigation_started = [&ctx, watched](shell::Window& w) { on_navigation_started(ctx, w, watched); };
    h.load_started = [&ctx, watched](shell::Window& w, const std::string& u) { on_load_started(ctx, w, u, watched); };
    h.load_finished = [&ctx](shell::Window& w, const std::string& u) { on_load_finished(ctx, w, u); };
    h.new_window = [&ctx](shell::Window& w, const std::string& u) { on_new_window(ctx, w, u); };
    h.title_changed = [](shell::Window& w, const std::string& t) { on_title_changed(w, t); };
    h.download_started = [&ctx](shell::DownloadId id, const std::string& u, const std::string& p) {
        return on_download_started(ctx, id, u, p);
    };
    h.download_finished = [&ctx](shell::DownloadId id, const std::string&, const std::optional<std::string>& path,
                                 bool ok) { on_download_finished(ctx, id, path, ok); };
    return h;
}

}  // namespace qm::browsing
