#include "shell/host.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "config/build_values.h"
#include "config/local_origin.h"
#include "shell/ipc_protocol.h"
#include "state/window_geometry.h"
#include "url/url.h"

namespace qm::shell {

namespace {

Error closed_window() { return fail("the window is closed"); }

}  // namespace

// ---- rules ------------------------------------------------------------------------------------

LocalResponse local_response(std::string_view address, const std::string& launch_page_html) {
    const auto parsed = url::parse(address);
    if (parsed && config::is_launch_page(*parsed)) return {200, "OK", "text/html; charset=utf-8", launch_page_html};
    return {404, "Not Found", "text/plain; charset=utf-8", "Not found"};
}

Point centred_position(const Rect& area, Size frame) {
    return {std::max(area.x, area.x + (area.width - frame.width) / 2),
            std::max(area.y, area.y + (area.height - frame.height) / 2)};
}

std::vector<std::string> spell_checking_languages(const std::vector<std::string>& user_languages) {
    for (const std::string& name : user_languages) {
        // "en_US.UTF-8" and "sr_RS@latin" are forms of a locale listed again without the suffix.
        if (name.empty() || name == "C" || name == "POSIX" || name.find_first_of(".@") != std::string::npos) continue;
        std::string language = name;
        std::replace(language.begin(), language.end(), '-', '_');
        return {language};
    }
    return {"en_US"};
}

EngineFolders engine_folders(platform::Platform& platform) {
    const std::string identifier(build::kAppIdentifier);
    EngineFolders folders;
    if (auto data = platform.local_data_root()) folders.data = *data / identifier;
    if (auto cache = platform.cache_root()) folders.cache = *cache / identifier;
    return folders;
}

// ---- one window ---------------------------------------------------------------------------------

class Host::HostWindow final : public Window {
public:
    HostWindow(Native& native, WindowId id, WindowSpec plan)
        : last_inner_(plan.inner), native_(native), id_(id), label_(plan.label), maximizable_(plan.maximizable),
          handlers_(std::move(plan.handlers)) {}

    WindowId id() const { return id_; }
    const WebViewHandlers& handlers() const { return handlers_; }
    bool maximizable() const { return maximizable_; }
    bool closed() const { return closed_; }
    void close_now() { closed_ = true; }

    const std::string& label() const override { return label_; }
    std::string url() const override { return closed_ ? std::string() : native_.url(id_); }
    bool navigation_pending() const override { return !closed_ && pending_.has_value(); }

    Status navigate(const std::string& address) override { return closed_ ? closed_window() : native_.navigate(id_, address); }
    Status eval(const std::string& script) override { return closed_ ? closed_window() : native_.evaluate(id_, script); }
    Status set_zoom(double factor) override {
        if (closed_) return closed_window();
        if (!std::isfinite(factor) || factor <= 0) return fail("invalid zoom");
        return native_.set_zoom(id_, factor);
    }
    Status reload() override { return closed_ ? closed_window() : native_.reload(id_); }
    Status step_history(HistoryStep step) override {
        return closed_ ? closed_window() : native_.step_history(id_, step);
    }
    Status print() override { return closed_ ? closed_window() : native_.print(id_); }
    Status set_title(const std::string& title) override { return closed_ ? closed_window() : native_.set_title(id_, title); }
    Status show() override {
        if (closed_) return closed_window();
        // A window remembered maximized comes back maximized when it is first shown.
        return native_.show(id_, std::exchange(show_maximized_, false));
    }
    Status focus() override { return closed_ ? closed_window() : native_.focus(id_); }
    Status unminimize() override { return closed_ ? closed_window() : native_.unminimize(id_); }
    bool has_focus() const override { return !closed_ && native_.has_focus(id_); }
    std::optional<bool> is_maximized() const override {
        return closed_ ? std::nullopt : native_.is_maximized(id_);
    }
    Status maximize() override {
        if (closed_) return closed_window();
        if (!maximizable_) return fail("the window cannot be maximized");
        return native_.maximize(id_);
    }
    Status unmaximize() override { return closed_ ? closed_window() : native_.unmaximize(id_); }
    std::optional<bool> is_fullscreen() const override {
        return closed_ ? std::nullopt : native_.is_fullscreen(id_);
    }
    Status set_fullscreen(bool on) override { return closed_ ? closed_window() : native_.set_fullscreen(id_, on); }
    Status set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) override {
        return closed_ ? closed_window() : native_.set_badge(id_, picture, count);
    }
    Status start_drag() override { return closed_ ? closed_window() : native_.start_drag(id_); }
    void close() override {
        if (!closed_) native_.close_window(id_);
    }

    // The navigation whose document is not committed yet, and the one whose document is loading.
    std::optional<NavigationId> pending_;
    std::optional<NavigationId> committed_;
    std::string address_;        // the last address a navigation of the window reported
    bool recently_lost_ = false;   // brought back from a lost engine process within the pause
    bool show_maximized_ = false;
    Size last_inner_;

private:
    Native& native_;
    WindowId id_;
    std::string label_;
    bool maximizable_;
    WebViewHandlers handlers_;
    bool closed_ = false;
};

// ---- the host -----------------------------------------------------------------------------------

Result<std::unique_ptr<Host>> Host::create(std::unique_ptr<Native> native, platform::Platform& services,
                                           AppSetup setup) {
    auto host = std::make_unique<Host>(*native, services, std::move(setup));
    host->owned_ = std::move(native);
    if (Status started = host->start(); !started) return fail(started.error());
    return host;
}

Host::Host(Native& native, platform::Platform& services, AppSetup setup)
    : native_(native), services_(services), setup_(std::move(setup)) {}

Host::~Host() {
    *alive_ = false;
    ending_ = true;
    // Windows still open when the run ended with a failure go with the host, reporting nothing.
    for (auto& [label, w] : windows_) {
        w->close_now();
        native_.destroy_window(w->id());
    }
    windows_.clear();
    closed_.clear();
}

Status Host::start() {
    native_.attach(*this);
    // Facilities in order: the window geometry (the port started the notifications).
    const auto folder = services_.per_user_folder();
    geometry_.emplace(setup_.geometry_labels,
                      folder ? std::optional(*folder / std::string(state::kGeometryFileName)) : std::nullopt,
                      setup_.files);
    const EngineFolders engine = engine_folders(services_);
    native_.set_engine_folders(engine.data, engine.cache);
    native_.set_spell_checking(spell_checking_languages(native_.user_languages()));
    // The application menu, built once; a failure ends start-up.
    if (setup_.build_menu) {
        auto model = setup_.build_menu();
        if (!model) return fail(model.error());
        if (Status set = native_.set_menu(*model); !set) return set;
    }
    return {};
}

Host::HostWindow* Host::find(WindowId id) {
    for (auto& [label, w] : windows_) {
        if (w->id() == id) return w.get();
    }
    return nullptr;
}

WindowId Host::native_id(const Window& window) { return static_cast<const HostWindow&>(window).id(); }

Window* Host::window(std::string_view label) {
    auto it = windows_.find(label);
    return it == windows_.end() ? nullptr : it->second.get();
}

std::vector<Window*> Host::windows() {
    std::vector<Window*> all;
    for (auto& [label, w] : windows_) all.push_back(w.get());
    return all;
}

Result<Window*> Host::create_window(WindowSpec plan) {
    if (windows_.count(plan.label)) return fail("a window labelled " + plan.label + " already exists");

    NativeWindowSpec native;
    native.label = plan.label;
    native.title = plan.title;
    native.inner = plan.inner;
    native.minimum = plan.minimum;
    native.always_on_top = plan.always_on_top;
    native.all_workspaces = plan.all_workspaces;
    native.maximizable = plan.maximizable;
    native.user_agent = plan.user_agent;
    native.init_script = plan.init_script;

    // A remembered window comes back with its inner size where it was, else it is centred (also a
    // remembered window whose title bar no monitor would show).
    const auto place = geometry_ ? geometry_->restore(plan.label, native_.monitors()) : std::nullopt;
    if (place && place->width && place->height) native.inner = {*place->width, *place->height};
    if (place && place->x && place->y) native.position = Point{*place->x, *place->y};
    const bool centre = place ? !native.position.has_value() : plan.centered;

    const WindowId id = ++last_window_;
    if (Status made = native_.create_window(id, native); !made) return fail(made.error());
    plan.inner = native.inner;
    const std::string label = plan.label;
    const std::string first = plan.url;
    const bool visible = plan.visible;
    auto made = std::make_unique<HostWindow>(native_, id, std::move(plan));
    HostWindow* w = made.get();
    w->show_maximized_ = place && place->maximized && w->maximizable();
    w->address_ = first;
    windows_.emplace(label, std::move(made));

    if (centre) {
        const auto frame = native_.frame(id);
        const auto area = native_.work_area(id);
        if (frame && area) (void)native_.move(id, centred_position(*area, {frame->width, frame->height}));
    }
    // The first address, then the window shows: it never shows an empty page first.
    (void)w->navigate(first);
    if (visible) (void)w->show();
    return static_cast<Window*>(w);
}

void Host::post(std::function<void()> task) { native_.post(std::move(task)); }

void Host::post_delayed(std::chrono::milliseconds delay, std::function<void()> task) {
    native_.post_delayed(delay, std::move(task));
}

std::string Host::engine_user_agent() { return native_.engine_user_agent(); }
std::optional<std::string> Host::engine_version() { return native_.engine_version(); }

void Host::evaluate_detached(const std::string& expression, std::function<void(bool)> done) {
    native_.evaluate_detached(expression, std::move(done));
}

platform::Platform& Host::platform() { return services_; }

std::optional<WindowId> Host::dialog_owner() {
    for (auto& [label, w] : windows_) {
        if (w->has_focus()) return w->id();
    }
    for (auto& [label, w] : windows_) {
        if (native_.is_visible(w->id())) return w->id();
    }
    return std::nullopt;
}

void Host::show_message_dialog(MessageDialog dialog, std::function<void(bool)> answered) {
    native_.show_dialog({dialog_owner(), std::move(dialog)}, std::move(answered));
}

void Host::run_in_background(std::function<void()> work, std::function<void()> done) {
    native_.run_in_background(std::move(work), std::move(done));
}

Status Host::restart(const std::string& program) { return restart(program, setup_.restart_by); }

Status Host::restart(const std::string& program, RestartBy how) {
    // What is saved at exit is saved first: the new program reads it.
    save_geometry();
    if (how == RestartBy::EndingRun) {
        end_run();
        return {};
    }
    return native_.replace_process(program);
}

void Host::save_geometry() {
    if (geometry_) (void)geometry_->save();
}

// ---- the run --------------------------------------------------------------------------------------

Status Host::run(std::function<Status()> ready) {
    running_ = true;
    ending_ = false;
    failure_.reset();
    native_.post([this, ready = std::move(ready)] {
        Status ok = ready();
        if (!ok) return end_run(ok.error());
        // The run ends when the last window is gone: here, when start-up made none.
        if (windows_.empty()) end_run();
    });
    native_.run_loop();
    running_ = false;
    // The last window's closing ends the loop before its release could run: released here.
    closed_.clear();
    if (failure_) {
        native_.report_failure(*failure_);
        return fail(*failure_);
    }
    save_geometry();
    return {};
}

void Host::end_run(std::optional<std::string> failure) {
    if (failure && !failure_) failure_ = std::move(failure);
    if (ending_) return;
    ending_ = true;
    native_.quit_loop();
}

void Host::prepare_activation(const std::string& startup_token) {
    if (!startup_token.empty()) native_.prepare_activation(startup_token);
}

// ---- engine events ------------------------------------------------------------------------------------

NavigationDecision Host::navigation_requested(WindowId id, const std::string& url, bool user_gesture) {
    HostWindow* w = find(id);
    if (!w || !w->handlers().navigation) return NavigationDecision::Allow;
    return w->handlers().navigation(*w, url, user_gesture);
}

void Host::navigation(WindowId id, NavigationId navigation, NavigationPhase phase, const std::string& url) {
    HostWindow* w = find(id);
    if (!w) return;
    switch (phase) {
        case NavigationPhase::Started:
            w->pending_ = navigation;
            if (w->handlers().navigation_started) w->handlers().navigation_started(*w);
            return;
        case NavigationPhase::Committed:
            // A document is committing: whatever was pending is over.
            if (!url.empty()) w->address_ = url;
            w->pending_.reset();
            w->committed_ = navigation;
            if (w->handlers().load_started) w->handlers().load_started(*w, url);
            return;
        case NavigationPhase::Finished:
            if (w->pending_ == navigation) w->pending_.reset();
            // Only a navigation whose document committed finishes a page load.
            if (w->committed_ != navigation) return;
            if (!url.empty()) w->address_ = url;
            w->committed_.reset();
            if (w->handlers().load_finished) w->handlers().load_finished(*w, url);
            return;
    }
}

void Host::new_window_requested(WindowId id, const std::string& url) {
    HostWindow* w = find(id);
    if (w && !url.empty() && w->handlers().new_window) w->handlers().new_window(*w, url);
}

void Host::title_changed(WindowId id, const std::string& title) {
    HostWindow* w = find(id);
    if (w && w->handlers().title_changed) w->handlers().title_changed(*w, title);
}

std::optional<DownloadId> Host::download_started(WindowId id, const std::string& url) {
    HostWindow* w = find(id);
    if (!w || !w->handlers().download_started) return std::nullopt;
    // Each download keeps its window's handlers: it ends with its own notice even when the window
    // is gone by then.
    const DownloadId download = ++last_download_;
    downloads_[download] = {url, w->handlers()};
    return download;
}

std::string Host::download_destination(DownloadId download, const std::string& proposed) {
    auto it = downloads_.find(download);
    if (it == downloads_.end()) return proposed;
    return it->second.handlers.download_started(download, it->second.url, proposed);
}

void Host::download_finished(DownloadId download, const std::optional<std::string>& final_path, bool success) {
    auto it = downloads_.find(download);
    if (it == downloads_.end()) return;
    const Download done = std::move(it->second);
    downloads_.erase(it);
    if (done.handlers.download_finished) done.handlers.download_finished(download, done.url, final_path, success);
}

std::optional<std::string> Host::page_message(WindowId id, const std::string& page_url, const std::string& text) {
    HostWindow* w = find(id);
    if (!w) return std::nullopt;
    return ipc::answer(setup_.ipc, w, page_url, text);
}

LocalResponse Host::local_request(const std::string& url) { return local_response(url, setup_.launch_page_html); }

policy::PermissionAnswer Host::permission_requested(WindowId, policy::WebPermission kind, const std::string& page_url) {
    return policy::web_permission(kind, page_url);
}

// ---- window events ------------------------------------------------------------------------------------

void Host::window_state_changed(WindowId id, const state::WindowObservation& seen) {
    HostWindow* w = find(id);
    if (!w) return;
    if (geometry_) geometry_->record(w->label(), seen);
    // A minimized window's size says nothing (Windows parks it off screen).
    const Size inner{seen.width, seen.height};
    if (seen.minimized || inner == w->last_inner_) return;
    w->last_inner_ = inner;
    if (setup_.window_events) setup_.window_events(*w, WindowEvent::Resized);
}

void Host::fullscreen_changed(WindowId id, bool) {
    HostWindow* w = find(id);
    if (w && setup_.window_events) setup_.window_events(*w, WindowEvent::FullscreenChanged);
}

void Host::window_destroyed(WindowId id) {
    auto it = std::find_if(windows_.begin(), windows_.end(), [id](const auto& entry) { return entry.second->id() == id; });
    if (it == windows_.end()) return;
    // The object goes after the current event (a handler of it may still be on the stack); from now
    // on it answers every call with a failure.
    it->second->close_now();
    closed_.push_back(std::move(it->second));
    windows_.erase(it);
    if (!release_posted_) {
        release_posted_ = true;
        native_.post([this, alive = alive_] {
            if (!*alive) return;
            release_posted_ = false;
            closed_.clear();
        });
    }
    // The last window gone ends the run.
    if (windows_.empty() && running_) end_run();
}

void Host::web_view_failed(WindowId id, const std::string& error) {
    HostWindow* w = find(id);
    if (!w) return;
    if (w->handlers().web_view_failed) w->handlers().web_view_failed(*w, error);
    // A window without its page is of no use; the last one ends the run with the reason.
    if (windows_.size() == 1 && !failure_) failure_ = error;
    native_.close_window(id);
}

void Host::web_process_gone(WindowId id, ProcessLoss loss, const std::string& url) {
    HostWindow* w = find(id);
    if (!w) return;
    // Whatever was loading went with the process.
    w->pending_.reset();
    w->committed_.reset();
    // Brought back once within the pause; a page lost again meanwhile would take its process
    // down in a loop.
    const bool again = std::exchange(w->recently_lost_, true);
    if (!again) {
        native_.post_delayed(kProcessLossPause, [this, alive = alive_, id] {
            if (!*alive) return;
            if (HostWindow* lost = find(id)) lost->recently_lost_ = false;
        });
    }
    if (loss == ProcessLoss::Page) {
        // The web view lives on: it loads its page again; lost again, it keeps what the engine
        // shows, and Reload is the user's.
        if (!again) (void)w->reload();
        return;
    }
    // The engine went with the window's web view: it is made again at the window's address, in
    // an engine started anew. An engine lost again at once cannot serve the window.
    if (again) return web_view_failed(id, "the web engine stopped unexpectedly");
    const std::string address = url.empty() ? w->address_ : url;
    if (Status renewed = native_.renew_web_view(id, address); !renewed) web_view_failed(id, renewed.error());
}

void Host::engine_failed(const std::string& error) { end_run(error); }

void Host::menu_item_chosen(WindowId, const std::string& id) {
    if (setup_.menu_event) setup_.menu_event(id);
}

void Host::quit_chosen() {
    // Every window closes; the run ends with the last one and the geometry is saved.
    std::vector<WindowId> open;
    for (auto& [label, w] : windows_) open.push_back(w->id());
    for (WindowId id : open) {
        if (find(id)) native_.close_window(id);
    }
}

}  // namespace qm::shell
