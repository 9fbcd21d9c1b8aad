// A fake backend of native verbs that records what the window host asks of it, and the shell the
// core sees over it: the real window host (shell/host.h) on that fake. Unit tests of the core run
// through the host, and raise the backend's events to drive it.
#pragma once

#include <algorithm>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "os_for_tests.h"
#include "shell/host.h"
#include "shell/native.h"
#include "shell/shell.h"

namespace qm::testing {

// Stands in for the platform's services. open_external and show_notification only append to opened
// and notifications, in call order. Each folder query returns what the test stored, and an empty
// optional means the platform knows no such folder.
class FakePlatform : public platform::Platform {
public:
    struct Notification {
        std::string title;
        std::string body;
        // The defaulted equality lets a test compare the whole notifications vector against an
        // expected list in one EXPECT_EQ.
        bool operator==(const Notification&) const = default;
    };

    void open_external(const std::string& target) override { opened.push_back(target); }
    void show_notification(const std::string& title, const std::string& body) override {
        notifications.push_back({title, body});
    }
    std::string titlebar_double_click_action() override { return titlebar_action; }
    // The host tests point user_folder at their temporary folder and then look for the saved
    // geometry file there.
    std::optional<std::filesystem::path> per_user_folder() override { return user_folder; }
    std::optional<std::filesystem::path> downloads_folder() override { return downloads; }
    std::optional<std::filesystem::path> local_data_root() override { return local_data; }
    std::optional<std::filesystem::path> cache_root() override { return cache; }

    std::vector<std::string> opened;
    std::vector<Notification> notifications;
    // Returned as it stands by titlebar_double_click_action, so a test changes the answer by
    // assigning a different string.
    std::string titlebar_action = "Maximize";
    std::optional<std::filesystem::path> user_folder;
    std::optional<std::filesystem::path> downloads;
    std::optional<std::filesystem::path> local_data;
    std::optional<std::filesystem::path> cache;
};

// One native window of the fake backend: what the host asked of it. plan is what the core asked
// the shell for, and window the host's window it stands for (the fake shell keeps both beside).
struct FakeWindow {
    // Lets a FakeWindow be passed where a shell::Window& is expected. It dereferences window, so
    // it needs a record whose window FakeShell::create_window or FakeShell::add has filled in.
    operator shell::Window&() const { return *window; }   // NOLINT(google-explicit-constructor)
    const std::string& label() const { return spec.label; }

    // One set_badge call as it was received; either part may be empty.
    struct Badge {
        std::optional<platform::BadgeImage> picture;
        std::optional<std::int64_t> count;
    };

    // The id the host chose, which is also the record's key in FakeNative::live.
    shell::WindowId id = 0;
    // What the backend was given at creation. frame() takes the inner size and the fallback
    // position from it, and title starts as its title.
    shell::NativeWindowSpec spec;
    shell::WindowSpec plan;
    // Null until FakeShell fills it. Windows made straight through a Host keep it null.
    shell::Window* window = nullptr;
    // Changed only by navigate. renew_web_view records its address in renewals and leaves this
    // unchanged.
    std::string current_url;
    std::string title;
    std::optional<double> zoom;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    std::vector<shell::HistoryStep> history_steps;
    std::vector<Badge> badges;
    // When set, print still counts the attempt in prints and then fails with this text.
    std::optional<std::string> print_failure;
    bool visible = false;
    // shown_maximized is set only by show(id, true) and is never cleared. maximized also follows
    // maximize and unmaximize, and show(id, false) leaves it as it was.
    bool shown_maximized = false;
    bool maximized = false;
    bool fullscreen = false;
    bool fullscreen_unknown = false;   // the full-screen question fails
    // Every set_fullscreen value in call order, repeats included, so a test can tell whether full
    // screen was ever asked for, which the fullscreen flag alone cannot show.
    std::vector<bool> fullscreen_changes;
    std::optional<shell::Point> moved_to;
    // Only tests set this. has_focus reports it, while focus() only counts the request in focuses.
    bool focused = false;
    bool can_go_back = false;          // the web view's history has an entry before the current one
    int backs = 0;                     // Back steps carried out
    bool closed = false;               // close_window was asked
    int prints = 0;
    int reloads = 0;
    std::vector<std::string> renewals;   // the web view made again, at these addresses
    int shows = 0;
    int focuses = 0;
    int unminimizes = 0;
    int drags = 0;
};

// A backend that carries out nothing. Each verb is written onto the FakeWindow record for its id
// and, for the main verbs, into log. Queued work (posts, timers, background tasks, probes,
// dialogs) is stored until a test or run_loop runs it. Failures are injected by setting the
// optional failure strings or fail_creation before the call.
class FakeNative : public shell::Native {
public:
    // Keeps the host's event sink, through which tests raise the backend's events. events stays
    // null until this is called.
    void attach(shell::NativeEvents& events) override { this->events = &events; }

    // The model is stored before the failure check, so a refused menu still shows up in menus.
    Status set_menu(const menu::Menu& model) override {
        menus.push_back(model);
        if (menu_failure) return fail(*menu_failure);
        return {};
    }
    void set_engine_folders(const std::optional<std::filesystem::path>& data,
                            const std::optional<std::filesystem::path>& cache) override {
        engine_data = data;
        engine_cache = cache;
    }
    void set_spell_checking(const std::vector<std::string>& languages) override { spelling = languages; }
    std::vector<std::string> user_languages() override { return languages; }

    // Each call counts itself in loops and clears quit, so a quit left from an earlier run does
    // not end this one. The loop returns as soon as the posted queue is empty, and it never runs
    // timers, background tasks, probes or dialogs; tests run those by hand.
    void run_loop() override {
        ++loops;
        quit = false;
        // The loop runs what is posted until it is asked to end.
        while (!quit && !posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
            // during_loop is swapped to null before it is called, so it runs only once. If the
            // task that just ran asked the loop to quit, the hook is not called and stays set for
            // a later run_loop.
            if (during_loop && !quit) std::exchange(during_loop, nullptr)();
        }
    }
    // Only raises the flag. The running task finishes, and run_loop stops before taking the next
    // one. The "quit" entry in log lets tests check where the end falls among the window verbs.
    void quit_loop() override {
        quit = true;
        log.push_back("quit");
    }
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    // Nothing is timed. The delay is kept only so FakeShell::run_timers can order the tasks, and a
    // test may also call a stored task directly.
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers.push_back({delay, std::move(task)});
    }
    // Neither function runs here. FakeShell::run_background runs work and then done for each
    // queued pair.
    void run_in_background(std::function<void()> work, std::function<void()> done) override {
        background.push_back({std::move(work), std::move(done)});
    }
    std::string engine_user_agent() override { return "Engine/1.0"; }
    std::optional<std::string> engine_version() override { return "131.0.2903.86"; }
    // Kept as a Probe; the test decides the answer by calling its done.
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override {
        probes.push_back({expression, std::move(done)});
    }
    // The dialog's text, its owner and its answer callback are kept, and the test answers by
    // calling answered.
    void show_dialog(shell::NativeDialog shown, std::function<void(bool)> answered) override {
        dialogs.push_back({std::move(shown.dialog), shown.owner, std::move(answered)});
    }
    // The program is recorded and logged before the failure check, so a failed attempt is still
    // visible to the test.
    Status replace_process(const std::string& program) override {
        restarts.push_back(program);
        log.push_back("replace " + program);
        if (restart_failure) return fail(*restart_failure);
        return {};
    }
    void prepare_activation(const std::string& token) override { tokens.push_back(token); }
    void report_failure(const std::string& failure) override { failures.push_back(failure); }
    std::vector<shell::Rect> monitors() override { return screens; }

    // With fail_creation set, nothing is recorded: no live entry and no "create" line in log.
    Status create_window(shell::WindowId id, const shell::NativeWindowSpec& spec) override {
        if (fail_creation) return fail("cannot create window");
        auto w = std::make_unique<FakeWindow>();
        w->id = id;
        w->spec = spec;
        w->title = spec.title;
        live[id] = std::move(w);
        log.push_back("create " + spec.label);
        return {};
    }
    // Only marks the record as closed. The window stays in live until destroy_window, forget or a
    // test's destroy reports it gone, which is how the backend's own report is simulated.
    void close_window(shell::WindowId id) override {
        get(id)->closed = true;
        log.push_back("close " + get(id)->label());
    }
    void destroy_window(shell::WindowId id) override {
        log.push_back("destroy " + get(id)->label());
        // The log line is written first because the label is read from the live record, which
        // forget then moves away.
        forget(id);
    }
    // The window is gone; its record stays for the test to read.
    void forget(shell::WindowId id) {
        auto it = live.find(id);
        if (it == live.end()) return;
        gone.push_back(std::move(it->second));
        live.erase(it);
    }

    std::string url(shell::WindowId id) override { return get(id)->current_url; }
    Status navigate(shell::WindowId id, const std::string& u) override {
        get(id)->navigations.push_back(u);
        get(id)->current_url = u;
        log.push_back("navigate " + get(id)->label() + " " + u);
        return {};
    }
    Status evaluate(shell::WindowId id, const std::string& script) override {
        get(id)->scripts.push_back(script);
        return {};
    }
    Status set_zoom(shell::WindowId id, double factor) override {
        get(id)->zoom = factor;
        return {};
    }
    Status reload(shell::WindowId id) override {
        ++get(id)->reloads;
        return {};
    }
    // The address is recorded and logged before the failure check, and current_url is left as it
    // was.
    Status renew_web_view(shell::WindowId id, const std::string& u) override {
        get(id)->renewals.push_back(u);
        log.push_back("renew " + get(id)->label() + " " + u);
        if (renew_failure) return fail(*renew_failure);
        return {};
    }
    // Every call is recorded; Back fails, going nowhere, without an entry before the current one.
    Status step_history(shell::WindowId id, shell::HistoryStep step) override {
        FakeWindow* w = get(id);
        w->history_steps.push_back(step);
        if (step == shell::HistoryStep::Back) {
            if (!w->can_go_back) return fail("no page to go back to");
            ++w->backs;
            log.push_back("back " + w->label());
        }
        return {};
    }
    Status print(shell::WindowId id) override {
        ++get(id)->prints;
        if (get(id)->print_failure) return fail(*get(id)->print_failure);
        return {};
    }
    Status set_title(shell::WindowId id, const std::string& t) override {
        get(id)->title = t;
        return {};
    }
    // show(id, false) leaves maximized as it was, so a window maximized earlier still reports
    // maximized.
    Status show(shell::WindowId id, bool maximized) override {
        FakeWindow* w = get(id);
        ++w->shows;
        w->visible = true;
        log.push_back("show " + w->label() + (maximized ? " maximized" : ""));
        if (maximized) w->shown_maximized = w->maximized = true;
        return {};
    }
    Status focus(shell::WindowId id) override {
        ++get(id)->focuses;
        return {};
    }
    Status unminimize(shell::WindowId id) override {
        ++get(id)->unminimizes;
        return {};
    }
    Status maximize(shell::WindowId id) override {
        get(id)->maximized = true;
        return {};
    }
    Status unmaximize(shell::WindowId id) override {
        get(id)->maximized = false;
        return {};
    }
    Status set_fullscreen(shell::WindowId id, bool on) override {
        get(id)->fullscreen_changes.push_back(on);
        get(id)->fullscreen = on;
        return {};
    }
    Status move(shell::WindowId id, shell::Point to) override {
        get(id)->moved_to = to;
        log.push_back("move " + get(id)->label() + " " + std::to_string(to.x) + "," + std::to_string(to.y));
        return {};
    }
    bool has_focus(shell::WindowId id) override { return get(id)->focused; }
    bool is_visible(shell::WindowId id) override { return get(id)->visible; }
    // Never empty here, unlike is_fullscreen, which a test can make unknown through
    // fullscreen_unknown.
    std::optional<bool> is_maximized(shell::WindowId id) override { return get(id)->maximized; }
    std::optional<bool> is_fullscreen(shell::WindowId id) override {
        if (get(id)->fullscreen_unknown) return std::nullopt;
        return get(id)->fullscreen;
    }
    std::optional<shell::Rect> frame(shell::WindowId id) override {
        const FakeWindow* w = get(id);
        // The position is moved_to, else the creation position, else the origin. For example, a
        // window created 400×640 with no position and never moved gives {0, 0, 420, 680}.
        const shell::Point at = w->moved_to.value_or(w->spec.position.value_or(shell::Point{}));
        // A frame of 10 pixels around, with a title bar of 30.
        return shell::Rect{at.x, at.y, w->spec.inner.width + 20, w->spec.inner.height + 40};
    }
    // The same area for every window: by default 1920×1040 at the origin, which is 40 pixels
    // shorter than the default screen.
    std::optional<shell::Rect> work_area(shell::WindowId) override { return area; }
    Status set_badge(shell::WindowId id, const std::optional<platform::BadgeImage>& picture,
                     std::optional<std::int64_t> count) override {
        get(id)->badges.push_back({picture, count});
        return {};
    }
    Status start_drag(shell::WindowId id) override {
        ++get(id)->drags;
        return {};
    }

    // The live window of that id; the host never asks for another.
    FakeWindow* get(shell::WindowId id) {
        auto it = live.find(id);
        return it == live.end() ? nullptr : it->second.get();
    }

    struct Dialog {
        shell::MessageDialog dialog;
        std::optional<shell::WindowId> owner;
        std::function<void(bool)> answered;
    };
    struct Background {
        std::function<void()> work;
        std::function<void()> done;
    };
    struct Timer {
        std::chrono::milliseconds delay;
        std::function<void()> task;
    };
    struct Probe {
        std::string expression;
        std::function<void(bool)> done;
    };

    // Null until attach.
    shell::NativeEvents* events = nullptr;
    FakePlatform fake_platform;
    // The windows the backend still has, keyed by id.
    std::map<shell::WindowId, std::unique_ptr<FakeWindow>> live;
    // Records of destroyed or forgotten windows, kept so tests can read them and hold pointers to
    // them after the fact.
    std::vector<std::unique_ptr<FakeWindow>> gone;
    std::deque<std::function<void()>> posted;
    std::vector<Timer> timers;
    std::deque<Background> background;
    std::vector<Probe> probes;
    std::vector<Dialog> dialogs;
    std::vector<std::string> restarts;
    std::optional<std::string> restart_failure;
    std::vector<std::string> log;   // the window verbs and the loop's end, in order
    std::vector<std::string> tokens;
    std::vector<std::string> failures;
    std::vector<menu::Menu> menus;
    std::optional<std::string> menu_failure;
    std::optional<std::filesystem::path> engine_data;
    std::optional<std::filesystem::path> engine_cache;
    std::vector<std::string> spelling;
    // The user's languages as the host receives them, most preferred first. The host picks the
    // spelling language from this list.
    std::vector<std::string> languages = {"en_US.UTF-8", "en_US", "en", "C"};
    std::vector<shell::Rect> screens = {{0, 0, 1920, 1080}};
    std::optional<shell::Rect> area = shell::Rect{0, 0, 1920, 1040};
    bool fail_creation = false;
    std::optional<std::string> renew_failure;
    int loops = 0;
    bool quit = false;
    // Test hook; see run_loop for when it fires and when it is left waiting.
    std::function<void()> during_loop;   // once, after the first task the loop ran
};

// The shell the core sees in unit tests: the real window host over the fake backend.
class FakeShell : public shell::Shell {
public:
    // native is declared before host, so it is built first and the host's references to it and its
    // fake_platform are valid. The host is started right away and a failure throws, so every
    // FakeShell that exists has a started host.
    explicit FakeShell(shell::AppSetup setup = {}) : host(native, native.fake_platform, with_files(std::move(setup))) {
        const Status started = host.start();
        if (!started) throw std::runtime_error(started.error());
    }

    shell::Window* window(std::string_view label) override { return host.window(label); }
    std::vector<shell::Window*> windows() override { return host.windows(); }
    // The label goes into created before the host is asked, so failed attempts are listed too. The
    // copy kept on the FakeWindow has its handlers emptied; only the host's copy carries them.
    // plan and window are filled in only when creation succeeds.
    Result<shell::Window*> create_window(shell::WindowSpec plan) override {
        created.push_back(plan.label);
        shell::WindowSpec kept = plan;
        kept.handlers = {};
        auto made = host.create_window(std::move(plan));
        if (made) {
            // The record is found by label only after the host has made the window, because its id
            // is the host's choice.
            FakeWindow* w = fake(kept.label);
            w->plan = std::move(kept);
            w->window = *made;
        }
        return made;
    }
    void post(std::function<void()> task) override { host.post(std::move(task)); }
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
        host.post_delayed(delay, std::move(task));
    }
    std::string engine_user_agent() override { return host.engine_user_agent(); }
    std::optional<std::string> engine_version() override { return host.engine_version(); }
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override {
        host.evaluate_detached(expression, std::move(done));
    }
    platform::Platform& platform() override { return host.platform(); }
    void show_message_dialog(shell::MessageDialog dialog, std::function<void(bool)> answered) override {
        host.show_message_dialog(std::move(dialog), std::move(answered));
    }
    void run_in_background(std::function<void()> work, std::function<void()> done) override {
        host.run_in_background(std::move(work), std::move(done));
    }
    // The one-argument form; the host picks replacing the process or ending the run from how the
    // setup chose.
    Status restart(const std::string& program) override { return host.restart(program); }

    // The native window of a live window of the host.
    FakeWindow* fake(std::string_view label) {
        // Null when the host has no live window of that label.
        shell::Window* w = host.window(label);
        return w ? native.get(shell::Host::native_id(*w)) : nullptr;
    }
    // A window built earlier: made through the host, hidden, with nothing recorded yet.
    FakeWindow* add(const std::string& label, const std::string& url) {
        shell::WindowSpec plan;
        plan.label = label;
        plan.url = url;
        plan.visible = false;
        // visible is false, so the host never calls show. The record is then replaced with a fresh
        // one that keeps only the id, spec, plan, window, title and first address, which clears
        // the counters and the navigation made at creation. native.log still holds the create and
        // navigate lines.
        auto made = host.create_window(plan);
        if (!made) return nullptr;
        FakeWindow* w = fake(label);
        FakeWindow fresh;
        fresh.id = w->id;
        fresh.spec = w->spec;
        fresh.plan = plan;
        fresh.window = *made;
        fresh.current_url = url;
        fresh.title = w->spec.title;
        *w = std::move(fresh);
        return w;
    }
    // The user closed the window: the backend reports it gone.
    void remove(const std::string& label) {
        // A label with no live window does nothing. The record is forgotten before the event is
        // raised, as the backend would do.
        if (shell::Window* w = host.window(label)) {
            const shell::WindowId id = shell::Host::native_id(*w);
            native.forget(id);
            native.events->window_destroyed(id);
        }
    }
    shell::NativeEvents& events() { return *native.events; }
    // The window's own top-level navigation starts (pending) or ends before its document commits.
    void set_pending(const std::string& label, bool pending) {
        // Each start takes a new id (the first is 1, since the counter starts at 0), and the end
        // reuses the latest one, so only the most recent start can be finished this way. The label
        // must be live, because id() dereferences the host's window.
        if (pending) {
            events().navigation(id(label), ++navigation_ids, shell::NavigationPhase::Started, "");
        } else {
            events().navigation(id(label), navigation_ids, shell::NavigationPhase::Finished, "");
        }
    }
    // Needs a live window of that label.
    shell::WindowId id(std::string_view label) { return shell::Host::native_id(*host.window(label)); }

    // Runs what was posted to the main loop, in order.
    void run_posted() {
        // Tasks posted while this runs are run in the same call. Unlike run_loop, there is no quit
        // check and no during_loop hook.
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    // Fires every timer due within the given time, in order of due time.
    void run_timers() {
        // All timers are taken out first, so timers posted by a running task wait for the next
        // call. The stable sort keeps posting order among equal delays: delays 500, 100a, 100b run
        // as 100a, 100b, 500. The delays are never compared to any time, so every queued timer
        // fires.
        auto pending = std::move(timers);
        timers.clear();
        std::stable_sort(pending.begin(), pending.end(), [](const auto& a, const auto& b) { return a.delay < b.delay; });
        for (auto& t : pending) t.task();
    }
    // Runs the background tasks, each one's work and then its done, in order, until none is left.
    void run_background() {
        // A pair queued by a running work or done is run in the same call. A missing work or done
        // is skipped.
        while (!background.empty()) {
            auto task = std::move(background.front());
            background.pop_front();
            if (task.work) task.work();
            if (task.done) task.done();
        }
    }

    // The geometry store in the system's own files, as the program keeps it.
    static shell::AppSetup with_files(shell::AppSetup setup) {
        // A files pointer the caller already set is kept; only a missing one gets the system's
        // files.
        if (!setup.files) setup.files = &os_files();
        return setup;
    }

    FakeNative native;
    shell::Host host;
    // These references alias the backend's members, so tests write shell.posted and the like
    // instead of shell.native.posted. They are bound after native is built, following the
    // declaration order.
    FakePlatform& fake_platform = native.fake_platform;
    std::deque<std::function<void()>>& posted = native.posted;
    std::vector<FakeNative::Timer>& timers = native.timers;
    std::vector<FakeNative::Probe>& probes = native.probes;
    std::vector<FakeNative::Dialog>& dialogs = native.dialogs;
    std::deque<FakeNative::Background>& background = native.background;
    std::vector<std::string>& restarts = native.restarts;
    std::optional<std::string>& restart_failure = native.restart_failure;
    bool& fail_creation = native.fail_creation;
    // Every label create_window was asked for, including ones whose creation failed.
    std::vector<std::string> created;
    // The last navigation id set_pending used; 0 before any start.
    shell::NavigationId navigation_ids = 0;
};

}  // namespace qm::testing
