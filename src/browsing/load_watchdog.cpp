#include "browsing/load_watchdog.h"

#include "browsing/offline.h"

namespace qm::browsing {

namespace {

// After the delay: only the latest watch of a window whose load never started may probe.
void check(shell::Context& ctx, const std::string& label, const std::string& url, std::uint64_t generation) {
    const bool stalled = ctx.state.load_watch.with([&](auto& table) {
        auto it = table.find(label);
        return it != table.end() && it->second.generation == generation && !it->second.started;
    });
    if (!stalled) return;
    // Only a window whose own navigation is still waiting for its page is probed. The probe runs
    // away from every page: the page on screen cannot tell (its fetches fail at once while the
    // navigation is pending, and an engine may run a script evaluated then in the next document,
    // or not at all while a navigation to another site is under way).
    auto* w = ctx.shell.window(label);
    if (w && w->navigation_pending()) show_offline(ctx, *w, url);
}

}  // namespace

void arm_load_watch(shell::Context& ctx, const std::string& label, const std::string& url) {
    const std::uint64_t generation = ctx.state.load_watch.with([&](auto& table) {
        auto& watch = table[label];
        watch.started = false;
        return ++watch.generation;
    });
    ctx.shell.post_delayed(kLoadWatchDelay, [&ctx, label, url, generation] { check(ctx, label, url, generation); });
}

void mark_load_started(shell::Context& ctx, const std::string& label) {
    ctx.state.load_watch.with([&](auto& table) {
        if (auto it = table.find(label); it != table.end()) it->second.started = true;
    });
}

}  // namespace qm::browsing
