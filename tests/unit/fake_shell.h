// A shell that records what the core asks of it, for unit tests of the core.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/shell.h"

namespace qm::testing {

class FakePlatform : public platform::Platform {
public:
    struct Notification {
        std::string title;
        std::string body;
        bool operator==(const Notification&) const = default;
    };

    void open_external(const std::string& target) override { opened.push_back(target); }
    void show_notification(const std::string& title, const std::string& body) override {
        notifications.push_back({title, body});
    }
    std::string titlebar_double_click_action() override { return titlebar_action; }
    std::optional<std::filesystem::path> per_user_folder() override { return user_folder; }
    std::optional<std::filesystem::path> downloads_folder() override { return downloads; }

    std::vector<std::string> opened;
    std::vector<Notification> notifications;
    std::string titlebar_action = "Maximize";
    std::optional<std::filesystem::path> user_folder;
    std::optional<std::filesystem::path> downloads;
};

class FakeWindow : public shell::Window {
public:
    explicit FakeWindow(shell::WindowSpec s) : plan(std::move(s)), current_url(plan.url), title(plan.title) {}

    const std::string& label() const override { return plan.label; }
    std::string url() const override { return current_url; }
    bool navigation_pending() const override { return pending; }
    Status navigate(const std::string& u) override {
        navigations.push_back(u);
        current_url = u;
        return {};
    }
    Status eval(const std::string& script) override {
        scripts.push_back(script);
        return {};
    }
    Status set_zoom(double factor) override {
        zoom = factor;
        return {};
    }
    Status reload() override {
        ++reloads;
        return {};
    }
    Status print() override {
        ++prints;
        if (print_failure) return fail(*print_failure);
        return {};
    }
    Status set_title(const std::string& t) override {
        title = t;
        return {};
    }
    Status show() override {
        ++shows;
        visible = true;
        return {};
    }
    Status focus() override {
        ++focuses;
        return {};
    }
    Status unminimize() override {
        ++unminimizes;
        return {};
    }
    bool has_focus() const override { return focused; }
    std::optional<bool> is_maximized() const override { return maximized; }
    Status maximize() override {
        maximized = true;
        return {};
    }
    Status unmaximize() override {
        maximized = false;
        return {};
    }
    std::optional<bool> is_fullscreen() const override {
        if (fullscreen_unknown) return std::nullopt;
        return fullscreen;
    }
    Status set_fullscreen(bool on) override {
        fullscreen_changes.push_back(on);
        fullscreen = on;
        return {};
    }
    Status set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) override {
        badges.push_back({picture, count});
        return {};
    }
    Status start_drag() override {
        ++drags;
        return {};
    }
    void close() override { closed = true; }

    struct Badge {
        std::optional<platform::BadgeImage> picture;
        std::optional<std::int64_t> count;
    };

    shell::WindowSpec plan;
    std::string current_url;
    std::string title;
    std::optional<double> zoom;
    std::vector<std::string> navigations;
    std::vector<std::string> scripts;
    std::vector<Badge> badges;
    std::optional<std::string> print_failure;
    bool pending = false;
    bool visible = false;
    bool maximized = false;
    bool fullscreen = false;
    bool fullscreen_unknown = false;   // the full-screen question fails
    std::vector<bool> fullscreen_changes;
    bool focused = false;
    bool closed = false;
    int prints = 0;
    int reloads = 0;
    int shows = 0;
    int focuses = 0;
    int unminimizes = 0;
    int drags = 0;
};

class FakeShell : public shell::Shell {
public:
    shell::Window* window(std::string_view label) override {
        auto it = windows_.find(std::string(label));
        return it == windows_.end() ? nullptr : it->second.get();
    }
    std::vector<shell::Window*> windows() override {
        std::vector<shell::Window*> all;
        for (auto& [label, w] : windows_) all.push_back(w.get());
        return all;
    }
    Result<shell::Window*> create_window(shell::WindowSpec plan) override {
        created.push_back(plan.label);
        if (fail_creation) return fail("cannot create window");
        if (windows_.count(plan.label)) return fail("duplicate label");
        auto w = std::make_unique<FakeWindow>(std::move(plan));
        if (w->plan.visible) w->visible = true;
        auto* raw = w.get();
        windows_[raw->plan.label] = std::move(w);
        return static_cast<shell::Window*>(raw);
    }
    void post(std::function<void()> task) override { posted.push_back(std::move(task)); }
    void post_delayed(std::chrono::milliseconds delay, std::function<void()> task) override {
        timers.push_back({delay, std::move(task)});
    }
    std::string engine_user_agent() override { return "Engine/1.0"; }
    std::optional<std::string> engine_version() override { return "131.0.2903.86"; }
    void evaluate_detached(const std::string& expression, std::function<void(bool)> done) override {
        probes.push_back({expression, std::move(done)});
    }
    platform::Platform& platform() override { return fake_platform; }
    void show_message_dialog(shell::MessageDialog dialog, std::function<void(bool)> answered) override {
        dialogs.push_back({std::move(dialog), std::move(answered)});
    }
    void run_in_background(std::function<void()> work, std::function<void()> done) override {
        background.push_back({std::move(work), std::move(done)});
    }
    Status restart(const std::string& program) override {
        restarts.push_back(program);
        if (restart_failure) return fail(*restart_failure);
        return {};
    }

    FakeWindow* fake(std::string_view label) { return static_cast<FakeWindow*>(window(label)); }
    // Adds a window directly, as if built earlier.
    FakeWindow* add(const std::string& label, const std::string& url) {
        shell::WindowSpec plan;
        plan.label = label;
        plan.url = url;
        auto w = std::make_unique<FakeWindow>(std::move(plan));
        auto* raw = w.get();
        windows_[label] = std::move(w);
        return raw;
    }
    void remove(const std::string& label) { windows_.erase(label); }

    // Runs what was posted to the main loop, in order.
    void run_posted() {
        while (!posted.empty()) {
            auto task = std::move(posted.front());
            posted.pop_front();
            task();
        }
    }
    // Fires every timer due within the given time, in order of due time.
    void run_timers() {
        auto pending = std::move(timers);
        timers.clear();
        std::stable_sort(pending.begin(), pending.end(),
                         [](const auto& a, const auto& b) { return a.delay < b.delay; });
        for (auto& t : pending) t.task();
    }

    // Runs the background tasks, each one's work and then its done, in order, until none is left.
    void run_background() {
        while (!background.empty()) {
            auto task = std::move(background.front());
            background.pop_front();
            if (task.work) task.work();
            if (task.done) task.done();
        }
    }

    struct Dialog {
        shell::MessageDialog dialog;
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

    FakePlatform fake_platform;
    std::deque<std::function<void()>> posted;
    std::vector<Timer> timers;
    std::vector<Probe> probes;
    std::vector<std::string> created;
    bool fail_creation = false;
    std::vector<Dialog> dialogs;
    std::deque<Background> background;
    std::vector<std::string> restarts;
    std::optional<std::string> restart_failure;

private:
    std::map<std::string, std::unique_ptr<FakeWindow>> windows_;
};

}  // namespace qm::testing
