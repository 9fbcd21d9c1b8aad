#include "browsing/page_handlers.h"

#include <nlohmann/json.hpp>
#include <set>

#include "common/text.h"
#include "common/utf8_path.h"
#include "config/build_values.h"
#include "links/deep_links.h"
#include "menu/zoom.h"
#include "policy/url_policy.h"
#include "browsing/load_watchdog.h"
#include "browsing/window_factory.h"

namespace qm::browsing {

namespace fs = std::filesystem;

namespace {

using shell::NavigationDecision;

NavigationDecision on_navigation(app::Context& ctx, shell::Window& w, const std::string& address) {
    // A fragment change within the document on screen loads nothing: nothing to decide or watch.
    if (same_document(w.url(), address)) return NavigationDecision::Allow;
    auto u = url::parse(address);
    if (!u) return NavigationDecision::Cancel;
    if (policy::is_internal_url(*u)) return NavigationDecision::Allow;
    if (policy::is_app_url(*u) || policy::is_auth_url(*u)) {
        arm_load_watch(ctx, w.label(), u->href());
        return NavigationDecision::Allow;
    }
    // Another website: allowed here, sent out of the shell as soon as its load starts.
    if (u->scheme == "http" || u->scheme == "https") return NavigationDecision::Allow;
    if (policy::is_system_scheme(u->scheme)) ctx.shell.platform().open_external(u->href());
    return NavigationDecision::Cancel;
}

void on_load_started(app::Context& ctx, shell::Window& w, const std::string& address) {
    mark_load_started(ctx, w.label());
    auto u = url::parse(address);
    if (u && (policy::is_internal_url(*u) || policy::is_app_url(*u) || policy::is_auth_url(*u))) return;
    if (u && policy::can_open_externally(*u)) ctx.shell.platform().open_external(u->href());
    const std::string fallback = ctx.state.last_url().value_or(policy::sign_in_url());
    (void)w.eval(leaving_script(fallback));
}

void on_load_finished(app::Context& ctx, shell::Window& w, const std::string& address) {
    menu::sync_page(ctx, w);
    if (w.label() != kMainLabel) return;
    if (auto u = url::parse(address)) {
        if (policy::is_app_url(*u)) ctx.state.app_host.set(u->hostname());
        ctx.state.remember_location(*u);
    }
    reveal_main_once(ctx);
}

void on_new_window(app::Context& ctx, shell::Window& w, const std::string& address) {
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

std::string on_download_started(app::Context& ctx, shell::DownloadId id, const std::string& address,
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

void on_download_finished(app::Context& ctx, shell::DownloadId id, const std::optional<std::string>& final_path,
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

std::string leaving_script(std::string_view fallback_location) {
    return "history.length > 1 ? history.back() : location.replace(" +
           nlohmann::json(std::string(fallback_location)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
           ")";
}

fs::path download_destination(const fs::path& folder, std::string_view proposed, const app::Context& ctx) {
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

shell::WebViewHandlers page_handlers(app::Context& ctx) {
    shell::WebViewHandlers h;
    h.navigation = [&ctx](shell::Window& w, const std::string& u) { return on_navigation(ctx, w, u); };
    h.load_started = [&ctx](shell::Window& w, const std::string& u) { on_load_started(ctx, w, u); };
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
