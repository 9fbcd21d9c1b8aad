#include "browsing/load_watchdog.h"

#include "browsing/offline.h"

namespace qm::browsing {

namespace {

// After the delay: only the latest watch of a window whose load never started may probe.
void check(app::Context& ctx, const std::string& label, const std::string& url, std::uint64_t generation) {
    const bool stalled = ctx.state.load_watch.with([&](auto& table) {
        auto it = table.find(label);
        return it != table.end() && it->second.generation == generation && !it->second.started;
    });
    if (!stalled) return;
    // The engine asks for decisions on sub-frame navigations too, without telling them apart:
    // only a window whose own navigation is still waiting for its page is probed. The probe runs
    // in the shell's hidden page: a script given to the stalled window would wait for the new
    // document (WebView2 runs it only once that document loads).
    auto* w = ctx.shell.window(label);
    if (w && w->navigation_pending()) show_offline(ctx, *w, url);
}

}  // namespace

void arm_load_watch(app::Context& ctx, const std::string& label, const std::string& url) {
    const std::uint64_t generation = ctx.state.load_watch.with([&](auto& table) {
        auto& watch = table[label];
        watch.started = false;
        return ++watch.generation;
    });
    ctx.shell.post_delayed(kLoadWatchDelay, [&ctx, label, url, generation] { check(ctx, label, url, generation); });
}

void mark_load_started(app::Context& ctx, const std::string& label) {
    ctx.state.load_watch.with([&](auto& table) {
        if (auto it = table.find(label); it != table.end()) it->second.started = true;
    });
}

}  // namespace qm::browsing
