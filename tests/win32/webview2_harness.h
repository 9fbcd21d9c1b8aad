// The WebView2 backend built over a fake engine, under the core's window host, with core handlers
// that record what reaches them, for the backend's tests under Wine.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os_for_tests.h"
#include "menu/menu_model.h"
#include "port/windows/services/windows_services.h"
#include "shell/host.h"
#include "port/windows/backend/win32_backend_state.h"
#include "temp_folder.h"
#include "webview2_fakes.h"

namespace qm::shell::windows_desktop::testing {

// Runs what is queued for this thread; true when the loop was asked to end.
inline bool pump() {
    bool quit = false;
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        if (message.message == WM_QUIT) {
            quit = true;
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return quit;
}

// The modifier keys this thread's GetKeyState reports (FCONTROL, FALT, FSHIFT).
inline void hold_modifiers(BYTE modifiers) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    auto set = [&keys](int key, bool down) { keys[key] = down ? 0x80 : 0; };
    set(VK_CONTROL, modifiers & FCONTROL);
    set(VK_LCONTROL, modifiers & FCONTROL);
    set(VK_MENU, modifiers & FALT);
    set(VK_LMENU, modifiers & FALT);
    set(VK_SHIFT, modifiers & FSHIFT);
    set(VK_LSHIFT, modifiers & FSHIFT);
    SetKeyboardState(keys);
}

// The Windows services, with the test's folder for the shell's files and the engine's profile.
class FoldersPlatform final : public platform::Platform {
public:
    explicit FoldersPlatform(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void open_external(const std::string& target) override { services_.open_external(target); }
    void show_notification(const std::string& title, const std::string& body) override {
        services_.show_notification(title, body);
    }
    std::string titlebar_double_click_action() override { return services_.titlebar_double_click_action(); }
    std::optional<std::filesystem::path> per_user_folder() override { return folder_; }
    std::optional<std::filesystem::path> downloads_folder() override { return folder_ / "Downloads"; }
    std::optional<std::filesystem::path> local_data_root() override { return folder_; }
    std::optional<std::filesystem::path> cache_root() override { return folder_; }

private:
    std::filesystem::path folder_;
    platform::windows_desktop::WindowsPlatform services_;
};

class Hosted : public ::testing::Test {
protected:
    // A window as the tests see it: the host's window, its HWND and the fakes behind its web view.
    struct Opened {
        shell::Window* window = nullptr;
        HWND hwnd = nullptr;
        ComPtr<Controller> controller;
        WebView* view = nullptr;
    };

    void SetUp() override { build(); }

    void TearDown() override {
        app.reset();
        backend = nullptr;
        hold_modifiers(0);
        pump();
    }

    shell::AppSetup setup() {
        shell::AppSetup setup;
        setup.launch_page_html = "<!doctype html><title>Launch</title>";
        setup.ipc = [this](const shell::IpcCall& call) -> Status {
            log.push_back("ipc " + call.window->label() + " " + call.page_url + " " + call.command + " " + call.args_json);
            if (call.command == "desktop_refused") return fail("refused");
            return {};
        };
        setup.window_events = [this](shell::Window& w, shell::WindowEvent event) {
            window_events.push_back((event == shell::WindowEvent::Resized ? "resized " : "fullscreen ") + w.label());
        };
        setup.build_menu = [] { return menu::build_menu(false); };
        setup.menu_event = [this](const std::string& id) { menu_events.push_back(id); };
        setup.geometry_labels = {"main", "orva"};
        setup.files = &qm::testing::os_files();
        return setup;
    }

    // The backend over a fake engine, under the host.
    void build(std::optional<std::string> runtime = "131.0.2903.86") {
        app.reset();
        backend = nullptr;
        auto fake = std::make_unique<FakeEngine>();
        fake->version = std::move(runtime);
        engine = fake.get();
        services = std::make_shared<FoldersPlatform>(folder.path());
        Win32Options options{std::move(fake), services, nullptr};
        // The taskbar's overlay icon, as asked of it: the window and the count.
        options.taskbar_badge = [this](HWND window, const std::optional<platform::BadgeImage>&,
                                       std::optional<std::int64_t> count) -> Status {
            badges.emplace_back(window, count);
            return {};
        };
        auto built = build_backend(std::move(options));
        ASSERT_TRUE(built.ok()) << built.error();
        backend = built->get();
        auto hosted = shell::Host::create(std::move(*built), *services, setup());
        ASSERT_TRUE(hosted.ok()) << hosted.error();
        app = std::move(*hosted);
    }

    HWND hwnd_of(const shell::Window* w) { return backend->hwnd(shell::Host::native_id(*w)); }

    // A window spec whose handlers write what reaches them to the log.
    shell::WindowSpec spec(const std::string& label, const std::string& url = "https://app.quillmarch.com/") {
        shell::WindowSpec plan;
        plan.label = label;
        plan.url = url;
        plan.title = "Quillmarch";
        plan.inner = {500, 400};
        plan.minimum = {300, 200};
        plan.user_agent = "Agent/1.0";
        plan.init_script = "window.bridged = true;";
        // Hidden unless a test needs it shown: on a display without a window manager Wine waits
        // two seconds for a shown window to be withdrawn when it is destroyed.
        plan.visible = false;
        plan.handlers.navigation = [this](shell::Window& w, const std::string& u, bool user_gesture) {
            log.push_back("navigation " + w.label() + " " + u + (user_gesture ? " (user)" : ""));
            return u.find("cancel") != std::string::npos ? shell::NavigationDecision::Cancel
                                                         : shell::NavigationDecision::Allow;
        };
        plan.handlers.load_started = [this](shell::Window& w, const std::string& u) {
            log.push_back("load_started " + w.label() + " " + u);
        };
        plan.handlers.load_finished = [this](shell::Window& w, const std::string& u) {
            log.push_back("load_finished " + w.label() + " " + u);
        };
        plan.handlers.new_window = [this](shell::Window& w, const std::string& u) {
            log.push_back("new_window " + w.label() + " " + u);
        };
        plan.handlers.title_changed = [this](shell::Window& w, const std::string& t) {
            log.push_back("title_changed " + w.label() + " " + t);
        };
        plan.handlers.download_started = [this](shell::DownloadId id, const std::string& u, const std::string& p) {
            log.push_back("download_started " + std::to_string(id) + " " + u + " " + p);
            return "C:\\Downloads\\chosen-" + std::to_string(id) + ".bin";
        };
        plan.handlers.download_finished = [this](shell::DownloadId id, const std::string& u,
                                                 const std::optional<std::string>& path, bool ok) {
            log.push_back("download_finished " + std::to_string(id) + " " + u + " " + path.value_or("(none)") + " " +
                          (ok ? "ok" : "failed"));
        };
        return plan;
    }

    // Creates the window and hands it its web view: the environment is made at the first window.
    Opened open(shell::WindowSpec plan) {
        auto made = app->create_window(std::move(plan));
        EXPECT_TRUE(made.ok()) << (made.ok() ? "" : made.error());
        if (!made.ok()) return {};
        if (engine->done) engine->finish();
        Opened opened;
        opened.window = *made;
        opened.hwnd = hwnd_of(*made);
        opened.controller = engine->environment->answer(opened.hwnd);
        opened.view = opened.controller ? opened.controller->webview.get() : nullptr;
        if (opened.view) opened.view->finish_adding_scripts();
        return opened;
    }
    Opened open(const std::string& label) { return open(spec(label)); }

    // The log's entries from index on.
    std::vector<std::string> since(size_t index) const {
        return {log.begin() + static_cast<std::ptrdiff_t>(std::min(index, log.size())), log.end()};
    }

    qm::testing::TempFolder folder;
    FakeEngine* engine = nullptr;
    std::shared_ptr<platform::Platform> services;
    std::unique_ptr<shell::Host> app;
    Backend* backend = nullptr;
    std::vector<std::string> log;
    std::vector<std::string> window_events;   // "resized main", "fullscreen main"
    std::vector<std::string> menu_events;
    std::vector<std::pair<HWND, std::optional<std::int64_t>>> badges;
};

}  // namespace qm::shell::windows_desktop::testing
