/*
 * Runs expressions in a hidden WebView2 page and reports whether each one resolves to true. The
 * first evaluate starts the page: it creates a host window that is never shown, asks the backend's
 * environment for a controller, and attach navigates that controller to about:blank. Calls made
 * before the page loads wait in waiting_ and run when navigation completes. run wraps each
 * expression with detached_script under a new number kept in running_, and the web-message handler
 * uses detached_outcome to match posted outcomes back to their callbacks. Outcomes always reach
 * callers through answer, and the engine handlers hold self_, which the destructor nulls.
 */
#include "port/windows/backend/detached_page.h"

#include <nlohmann/json.hpp>

#include "port/windows/services/win32_text.h"
#include "port/windows/backend/win32_backend_state.h"

namespace qm::shell::windows_desktop {

namespace {

using platform::windows_desktop::wide;

// The window class registered for the host window; registering it again for a later page finds it
// already there, and CreateWindowExW still uses it.
constexpr wchar_t kHostClass[] = L"QuillmarchDetachedPage";
// This is both the page navigated to and the only message source the handler accepts, compared as
// exact text.
constexpr char kBlank[] = "about:blank";

}  // namespace

// Promise.resolve treats plain values and promises alike. A rejection or a synchronous throw posts
// false, and value === true makes anything but the boolean true post false, such as 1 or "true".
// The id goes in as a decimal literal, so 42 ends the script with "})(42);".
std::string detached_script(std::uint64_t id, std::string_view expression) {
    // The expression stands on lines of its own: a last line comment in it ends there.
    return "(function (id) {\n"
           "  var post = function (value) {\n"
           "    window.chrome.webview.postMessage(JSON.stringify({ probe: id, value: value === true }));\n"
           "  };\n"
           "  try {\n"
           "    Promise.resolve((\n" +
           std::string(expression) +
           "\n    )).then(post, function () { post(false); });\n"
           "  } catch (e) {\n"
           "    post(false);\n"
           "  }\n"
           "})(" +
           std::to_string(id) + ");";
}

std::optional<std::pair<std::uint64_t, bool>> detached_outcome(std::string_view message) {
    // With exceptions off, unreadable text parses to a discarded value, which is not an object, so
    // the next line returns nothing.
    const auto root = nlohmann::json::parse(message.begin(), message.end(), nullptr, /*allow_exceptions=*/false);
    if (!root.is_object()) return std::nullopt;
    const auto probe = root.find("probe");
    const auto value = root.find("value");
    // probe must be a non-negative integer, so -1 and 1.5 are both rejected; value must be a JSON
    // boolean, so the string "true" is rejected.
    if (probe == root.end() || !probe->is_number_unsigned() || value == root.end() || !value->is_boolean()) {
        return std::nullopt;
    }
    return std::pair{probe->get<std::uint64_t>(), value->get<bool>()};
}

// Handlers copy this shared pointer instead of capturing this, so they can tell whether the page
// still exists when an engine event arrives.
DetachedPage::DetachedPage(Backend& app) : app_(app), self_(std::make_shared<DetachedPage*>(this)) {}

// Nulling self_ first makes any later engine callback a no-op. The teardown then removes the event
// handlers, closes the controller and destroys the host window. Callbacks still in waiting_ or
// running_ are destroyed without being called.
DetachedPage::~DetachedPage() {
    *self_ = nullptr;
    for (auto& remove : unsubscribe_) remove();
    if (controller_) controller_->Close();
    if (host_) DestroyWindow(host_);
}

// Only NotStarted falls through to create the page, and state_ leaves NotStarted right after, so
// the window and controller are requested at most once per page. Failed answers false, but still
// through answer, after the current event.
void DetachedPage::evaluate(const std::string& expression, std::function<void(bool)> done) {
    switch (state_) {
        case State::Ready:
            run(expression, std::move(done));
            return;
        case State::Failed:
            answer(std::move(done), false);
            return;
        case State::Starting:
            waiting_.emplace_back(expression, std::move(done));
            return;
        case State::NotStarted:
            break;
    }
    // The request is queued before any failure path, so give_up answers it false if the page
    // cannot be made.
    waiting_.emplace_back(expression, std::move(done));
    state_ = State::Starting;

    WNDCLASSEXW host_class{};
    host_class.cbSize = sizeof host_class;
    host_class.lpfnWndProc = DefWindowProcW;
    host_class.hInstance = GetModuleHandleW(nullptr);
    host_class.lpszClassName = kHostClass;
    RegisterClassExW(&host_class);
    // A top-level window that is never shown: the controller needs a parent window.
    host_ = CreateWindowExW(WS_EX_TOOLWINDOW, kHostClass, L"", WS_POPUP, 0, 0, 64, 64, nullptr, nullptr,
                            GetModuleHandleW(nullptr), nullptr);
    // If there is no host window, the state becomes Failed and the request just queued is answered
    // false.
    if (!host_) {
        give_up();
        return;
    }
    auto self = self_;
    // The callback looks the page up through self, so it does nothing if the page was destroyed
    // before it ran.
    app_.with_environment([self](ICoreWebView2Environment* environment) {
        DetachedPage* page = *self;
        if (!page) return;
        auto created = QM_HANDLER(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  [self](HRESULT result, ICoreWebView2Controller* controller) -> HRESULT {
                                      DetachedPage* page = *self;
                                      if (!page) {
                                          // A controller that arrives for a destroyed page is
                                          // closed, so no hidden webview outlives its page.
                                          if (controller) controller->Close();
                                          return S_OK;
                                      }
                                      if (FAILED(result) || !controller) {
                                          page->give_up();
                                      } else {
                                          page->attach(ComPtr<ICoreWebView2Controller>(controller));
                                      }
                                      return S_OK;
                                  });
        // A call that fails at once never invokes created, so give_up must be called here.
        if (FAILED(environment->CreateCoreWebView2Controller(page->host_, created.get()))) page->give_up();
    });
}

// The page becomes Ready only in the navigation-completed handler, so no script runs before
// about:blank has loaded.
void DetachedPage::attach(ComPtr<ICoreWebView2Controller> controller) {
    controller_ = std::move(controller);
    controller_->put_IsVisible(FALSE);
    if (FAILED(controller_->get_CoreWebView2(webview_.put())) || !webview_) {
        give_up();
        return;
    }
    auto self = self_;
    EventRegistrationToken loaded{};
    auto on_loaded = QM_HANDLER(ICoreWebView2NavigationCompletedEventHandler,
                                [self](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) -> HRESULT {
                                    DetachedPage* page = *self;
                                    // Only the first completion while Starting counts; a later
                                    // navigation, or one after give_up, leaves the state alone.
                                    if (!page || page->state_ != State::Starting) return S_OK;
                                    page->state_ = State::Ready;
                                    // Taking the queue out first leaves waiting_ empty once the
                                    // page is Ready, so the queue is not drained twice.
                                    auto waiting = std::exchange(page->waiting_, {});
                                    for (auto& [expression, done] : waiting) page->run(expression, std::move(done));
                                    return S_OK;
                                });
    if (SUCCEEDED(webview_->add_NavigationCompleted(on_loaded.get(), &loaded))) {
        // The removal is kept only when the subscription succeeded; the destructor runs it with
        // the saved token.
        unsubscribe_.push_back([webview = webview_, loaded] { webview->remove_NavigationCompleted(loaded); });
    }
    EventRegistrationToken messages{};
    auto on_message = QM_HANDLER(
        ICoreWebView2WebMessageReceivedEventHandler,
        [self](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) -> HRESULT {
            DetachedPage* page = *self;
            if (!page) return S_OK;
            // Only the blank page itself answers.
            if (read_string([&](LPWSTR* out) { return args->get_Source(out); }) != kBlank) return S_OK;
            LPWSTR text = nullptr;
            // The text is freed on failure too, since the call may still have set it.
            if (FAILED(args->TryGetWebMessageAsString(&text))) {
                CoTaskMemFree(text);
                return S_OK;
            }
            // Messages not in the probe shape are ignored.
            const auto outcome = detached_outcome(take_string(text));
            if (!outcome) return S_OK;
            auto it = page->running_.find(outcome->first);
            // An unknown number, or one already answered, is ignored, so a repeated message
            // answers its caller only once.
            if (it == page->running_.end()) return S_OK;
            auto done = std::move(it->second);
            page->running_.erase(it);
            page->answer(std::move(done), outcome->second);
            return S_OK;
        });
    if (SUCCEEDED(webview_->add_WebMessageReceived(on_message.get(), &messages))) {
        unsubscribe_.push_back([webview = webview_, messages] { webview->remove_WebMessageReceived(messages); });
    }
    // If navigation fails, the state becomes Failed. The handlers stay subscribed until the
    // destructor removes them.
    if (FAILED(webview_->Navigate(wide(kBlank).c_str()))) give_up();
}

void DetachedPage::run(const std::string& expression, std::function<void(bool)> done) {
    // Numbers start at 1 and are never reused by this page.
    const std::uint64_t id = ++last_id_;
    running_.emplace(id, std::move(done));
    // ExecuteScript's own result is ignored, because the outcome arrives as a web message. A
    // promise that never settles leaves its callback in running_ until abandon.
    auto finished = QM_HANDLER(ICoreWebView2ExecuteScriptCompletedHandler, [](HRESULT, LPCWSTR) { return S_OK; });
    if (FAILED(webview_->ExecuteScript(wide(detached_script(id, expression)).c_str(), finished.get()))) {
        // The entry was placed just above, so operator[] finds it rather than creating one.
        auto failed = std::move(running_[id]);
        running_.erase(id);
        answer(std::move(failed), false);
    }
}

// Only queued requests are answered here; requests already in running_ still wait for their
// messages, and only abandon answers those too.
void DetachedPage::give_up() {
    state_ = State::Failed;
    auto waiting = std::exchange(waiting_, {});
    for (auto& [expression, done] : waiting) answer(std::move(done), false);
}

void DetachedPage::abandon() {
    give_up();
    auto running = std::exchange(running_, {});
    for (auto& [id, done] : running) answer(std::move(done), false);
}

void DetachedPage::answer(std::function<void(bool)> done, bool outcome) {
    // Never inside the engine's event: the answer may navigate windows.
    app_.post([done = std::move(done), outcome] { done(outcome); });
}

}  // namespace qm::shell::windows_desktop
