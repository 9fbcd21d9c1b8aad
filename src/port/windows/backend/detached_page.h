// Shell::evaluate_detached on WebView2: a hidden controller (IsVisible false) in the windows'
// environment, on about:blank, in a window that is never shown. ExecuteScript does not wait for
// a promise, so each expression is wrapped in a small script that posts its outcome back as a
// web message; the host matches outcomes to requests by number.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "WebView2.h"
#include "port/windows/backend/com.h"

namespace qm::shell::windows_desktop {

class Backend;

// The script that evaluates the expression in the hidden page and posts {"probe":id,"value":…},
// value true exactly when the expression's promise resolves to true.
std::string detached_script(std::uint64_t id, std::string_view expression);
// The request number and outcome in such a message; nothing for any other text.
std::optional<std::pair<std::uint64_t, bool>> detached_outcome(std::string_view message);

class DetachedPage {
public:
    explicit DetachedPage(Backend& app);
    ~DetachedPage();

    // done runs after the current event with the outcome (false when the page cannot be made).
    void evaluate(const std::string& expression, std::function<void(bool)> done);

    // The engine went away under the page: everything asked of it is answered false.
    void abandon();

    HWND host() const { return host_; }

private:
    void attach(ComPtr<ICoreWebView2Controller> controller);
    void run(const std::string& expression, std::function<void(bool)> done);
    void give_up();
    void answer(std::function<void(bool)> done, bool outcome);

    enum class State { NotStarted, Starting, Ready, Failed };

    Backend& app_;
    std::shared_ptr<DetachedPage*> self_;
    State state_ = State::NotStarted;
    HWND host_ = nullptr;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    std::vector<std::function<void()>> unsubscribe_;
    std::vector<std::pair<std::string, std::function<void(bool)>>> waiting_;
    std::map<std::uint64_t, std::function<void(bool)>> running_;
    std::uint64_t last_id_ = 0;
};

}  // namespace qm::shell::windows_desktop
