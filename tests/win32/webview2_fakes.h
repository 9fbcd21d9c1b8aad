// Small fakes of the WebView2 interfaces the backend uses. Every method a fake does not define
// returns E_NOTIMPL (its generated stub base); IUnknown is real. Each fake records what the
// backend asked of it, and the tests raise its events.
#pragma once

#include <windows.h>

#include <shlwapi.h>

#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "port/windows/backend/com.h"
#include "port/windows/backend/webview2_engine.h"
#include "webview2_stubs.h"

namespace qm::shell::windows_desktop::testing {

inline std::string utf8(LPCWSTR text) { return text ? platform::windows_desktop::narrow(text) : std::string(); }
inline std::wstring utf16(const std::string& text) { return platform::windows_desktop::wide(text); }

inline HRESULT give(const std::string& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    *out = co_string(utf16(text));
    return S_OK;
}

template <class T>
HRESULT give(const ComPtr<T>& object, T** out) {
    if (!out) return E_POINTER;
    *out = object.get();
    if (*out) (*out)->AddRef();
    return S_OK;
}

// IUnknown of a fake: the backend's own (counted references), answering for the interfaces it
// is given (besides IUnknown), all of them through the stub.
template <class Stub>
class Fake : public ComObject<Stub> {
public:
    explicit Fake(std::initializer_list<const IID*> interfaces) : interfaces_(interfaces) {}

private:
    void* find(REFIID iid) override {
        for (const IID* each : interfaces_) {
            if (IsEqualIID(iid, *each)) return static_cast<Stub*>(this);
        }
        return nullptr;
    }

    std::vector<const IID*> interfaces_;
};

// Runs task from this thread's message loop, after the current call: how the engine completes its
// asynchronous calls ("the handler is invoked ... when the operation completes").
inline void later(std::function<void()> task) {
    static std::map<UINT_PTR, std::function<void()>> tasks;
    const UINT_PTR timer = SetTimer(nullptr, 0, 0, [](HWND, UINT, UINT_PTR id, DWORD) {
        KillTimer(nullptr, id);
        auto node = tasks.extract(id);
        if (!node.empty()) node.mapped()();
    });
    if (timer) tasks[timer] = std::move(task);
}

template <class T, class... Args>
ComPtr<T> make(Args&&... args) {
    return ComPtr<T>::adopt(new T(std::forward<Args>(args)...));
}

// One event of a fake: its handlers by token.
template <class Handler>
class Event {
public:
    HRESULT add(Handler* handler, EventRegistrationToken* token) {
        if (!handler || !token) return E_POINTER;
        token->value = ++last_;
        handlers_.emplace(last_, ComPtr<Handler>(handler));
        return S_OK;
    }
    HRESULT remove(EventRegistrationToken token) {
        handlers_.erase(token.value);
        return S_OK;
    }
    // Calls every handler, as the engine does; the number of handlers reached.
    template <class... Args>
    size_t raise(Args... args) {
        auto current = handlers_;
        for (auto& [token, handler] : current) handler->Invoke(args...);
        return current.size();
    }
    size_t size() const { return handlers_.size(); }
    void clear() { handlers_.clear(); }

private:
    std::map<INT64, ComPtr<Handler>> handlers_;
    INT64 last_ = 0;
};

// ---- event arguments -------------------------------------------------------------------------

class NavigationStartingArgs final : public Fake<Stub_ICoreWebView2NavigationStartingEventArgs> {
public:
    NavigationStartingArgs(std::string uri, UINT64 id, bool redirected = false, bool user_initiated = false)
        : Fake({&IID_ICoreWebView2NavigationStartingEventArgs}), uri(std::move(uri)), id(id), redirected(redirected),
          user_initiated(user_initiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
    // "TRUE when the navigation was initiated through a user gesture as opposed to programmatic
    // navigation by page script" (WebView2.idl, IsUserInitiated).
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return *out = user_initiated, S_OK; }
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return *out = id, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* out) override { return *out = redirected, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* out) override { return *out = cancel, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Cancel(BOOL value) override { return cancel = value, S_OK; }
    std::string uri;
    UINT64 id;
    BOOL redirected;
    BOOL user_initiated;
    BOOL cancel = FALSE;
};

class ContentLoadingArgs final : public Fake<Stub_ICoreWebView2ContentLoadingEventArgs> {
public:
    ContentLoadingArgs(UINT64 id, bool error_page = false)
        : Fake({&IID_ICoreWebView2ContentLoadingEventArgs}), id(id), error_page(error_page) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return *out = id, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* out) override { return *out = error_page, S_OK; }
    UINT64 id;
    BOOL error_page;
};

class SourceChangedArgs final : public Fake<Stub_ICoreWebView2SourceChangedEventArgs> {
public:
    explicit SourceChangedArgs(bool new_document)
        : Fake({&IID_ICoreWebView2SourceChangedEventArgs}), new_document(new_document) {}
    HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* out) override { return *out = new_document, S_OK; }
    BOOL new_document;
};

class ProcessFailedArgs final : public Fake<Stub_ICoreWebView2ProcessFailedEventArgs> {
public:
    explicit ProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind)
        : Fake({&IID_ICoreWebView2ProcessFailedEventArgs}), kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* out) override {
        return *out = kind, S_OK;
    }
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
};

class NavigationCompletedArgs final : public Fake<Stub_ICoreWebView2NavigationCompletedEventArgs> {
public:
    NavigationCompletedArgs(UINT64 id, bool success)
        : Fake({&IID_ICoreWebView2NavigationCompletedEventArgs}), id(id), success(success) {}
    HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* out) override { return *out = id, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* out) override { return *out = success, S_OK; }
    UINT64 id;
    BOOL success;
};

class NewWindowArgs final : public Fake<Stub_ICoreWebView2NewWindowRequestedEventArgs> {
public:
    explicit NewWindowArgs(std::string uri, bool user_initiated = true)
        : Fake({&IID_ICoreWebView2NewWindowRequestedEventArgs}), uri(std::move(uri)), user_initiated(user_initiated) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
    // False for "programmatic window opens from a script that are not directly triggered by user
    // interaction ... The Microsoft Edge popup blocker is disabled for WebView".
    HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* out) override { return *out = user_initiated, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return *out = handled, S_OK; }
    std::string uri;
    BOOL user_initiated;
    BOOL handled = FALSE;
};

class WebMessageArgs final : public Fake<Stub_ICoreWebView2WebMessageReceivedEventArgs> {
public:
    // text: the message when it is a string; nothing for a message of another type.
    WebMessageArgs(std::string source, std::optional<std::string> text)
        : Fake({&IID_ICoreWebView2WebMessageReceivedEventArgs}), source(std::move(source)), text(std::move(text)) {}
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override { return give(source, out); }
    HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* out) override {
        if (!text) return *out = nullptr, E_INVALIDARG;
        return give(*text, out);
    }
    std::string source;
    std::optional<std::string> text;
};

class ResourceRequest final : public Fake<Stub_ICoreWebView2WebResourceRequest> {
public:
    explicit ResourceRequest(std::string uri) : Fake({&IID_ICoreWebView2WebResourceRequest}), uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
    std::string uri;
};

class ResourceResponse final : public Fake<Stub_ICoreWebView2WebResourceResponse> {
public:
    ResourceResponse(IStream* content, int status, std::string reason, std::string headers)
        : Fake({&IID_ICoreWebView2WebResourceResponse}), status(status), reason(std::move(reason)), headers(std::move(headers)) {
        // The body as the engine would read it.
        char buffer[4096];
        ULONG got = 0;
        while (content && SUCCEEDED(content->Read(buffer, sizeof buffer, &got)) && got > 0) body.append(buffer, got);
    }
    HRESULT STDMETHODCALLTYPE get_StatusCode(int* out) override { return *out = status, S_OK; }
    int status;
    std::string reason;
    std::string headers;
    std::string body;
};

class ResourceRequestedArgs final : public Fake<Stub_ICoreWebView2WebResourceRequestedEventArgs> {
public:
    explicit ResourceRequestedArgs(std::string uri)
        : Fake({&IID_ICoreWebView2WebResourceRequestedEventArgs}), request(make<ResourceRequest>(std::move(uri))) {}
    HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** out) override {
        return give(ComPtr<ICoreWebView2WebResourceRequest>(request.get()), out);
    }
    HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* value) override {
        response = ComPtr<ICoreWebView2WebResourceResponse>(value);
        return S_OK;
    }
    const ResourceResponse* answer() const { return static_cast<const ResourceResponse*>(response.get()); }
    ComPtr<ResourceRequest> request;
    ComPtr<ICoreWebView2WebResourceResponse> response;
};

class PermissionArgs final : public Fake<Stub_ICoreWebView2PermissionRequestedEventArgs> {
public:
    PermissionArgs(std::string uri, COREWEBVIEW2_PERMISSION_KIND kind)
        : Fake({&IID_ICoreWebView2PermissionRequestedEventArgs}), uri(std::move(uri)), kind(kind) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
    HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* out) override { return *out = kind, S_OK; }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* out) override { return *out = state, S_OK; }
    HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE value) override { return state = value, S_OK; }
    std::string uri;
    COREWEBVIEW2_PERMISSION_KIND kind;
    COREWEBVIEW2_PERMISSION_STATE state = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
};

class DownloadOperation final : public Fake<Stub_ICoreWebView2DownloadOperation> {
public:
    explicit DownloadOperation(std::string uri) : Fake({&IID_ICoreWebView2DownloadOperation}), uri(std::move(uri)) {}
    HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* out) override { return give(uri, out); }
    HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* out) override { return *out = state, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return give(result_path, out); }
    HRESULT STDMETHODCALLTYPE add_StateChanged(ICoreWebView2StateChangedEventHandler* h, EventRegistrationToken* t) override {
        return state_changed.add(h, t);
    }
    HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken t) override { return state_changed.remove(t); }
    HRESULT STDMETHODCALLTYPE get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* out) override {
        return *out = reason, S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* out) override { return *out = can_resume, S_OK; }
    // The download ends in this state with the engine's final path (an interruption for a reason
    // that neither the user nor the engine resumes).
    size_t end(COREWEBVIEW2_DOWNLOAD_STATE final_state, std::string path) {
        state = final_state;
        result_path = std::move(path);
        return changed();
    }
    // "The connection with the file host was broken. The InterruptReason property can be
    // accessed ... Host can check whether an interrupted download can be resumed with the
    // CanResume property": paused by the user (USER_PAUSED), or interrupted for a reason after
    // which it "may automatically resume" (SERVER_NO_RANGE, FILE_HASH_MISMATCH, FILE_TOO_SHORT).
    size_t interrupt(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON why, bool resumable) {
        state = COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED;
        reason = why;
        can_resume = resumable;
        return changed();
    }
    // "Once resumed, a download is in the COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS state."
    size_t resume() {
        state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
        reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
        can_resume = FALSE;
        return changed();
    }
    std::string uri;
    COREWEBVIEW2_DOWNLOAD_STATE state = COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS;
    COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON reason = COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON_NONE;
    BOOL can_resume = FALSE;
    std::shared_ptr<bool> view_closed;   // the web view that started it, once closed
    std::string result_path;
    Event<ICoreWebView2StateChangedEventHandler> state_changed;

private:
    size_t changed() {
        // A closed web view "releases the associated references to any associated event
        // handlers": its downloads report nothing more.
        if (view_closed && *view_closed) return 0;
        return state_changed.raise(static_cast<ICoreWebView2DownloadOperation*>(this), static_cast<IUnknown*>(nullptr));
    }
};

class DownloadStartingArgs final : public Fake<Stub_ICoreWebView2DownloadStartingEventArgs> {
public:
    DownloadStartingArgs(ComPtr<DownloadOperation> operation, std::string proposed)
        : Fake({&IID_ICoreWebView2DownloadStartingEventArgs}), operation(std::move(operation)), result_path(std::move(proposed)) {}
    HRESULT STDMETHODCALLTYPE get_DownloadOperation(ICoreWebView2DownloadOperation** out) override {
        return give(ComPtr<ICoreWebView2DownloadOperation>(operation.get()), out);
    }
    HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* out) override { return give(result_path, out); }
    HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR value) override { return result_path = utf8(value), S_OK; }
    ComPtr<DownloadOperation> operation;
    std::string result_path;
};

class AcceleratorArgs final : public Fake<Stub_ICoreWebView2AcceleratorKeyPressedEventArgs> {
public:
    AcceleratorArgs(UINT key, COREWEBVIEW2_KEY_EVENT_KIND kind, bool repeated = false)
        : Fake({&IID_ICoreWebView2AcceleratorKeyPressedEventArgs}), key(key), kind(kind) {
        status.RepeatCount = 1;
        status.WasKeyDown = repeated;
        status.IsMenuKeyDown = kind == COREWEBVIEW2_KEY_EVENT_KIND_SYSTEM_KEY_DOWN;
    }
    // The key message's flags: WasKeyDown "indicates that the key was held down", set on every
    // auto-repeated press.
    HRESULT STDMETHODCALLTYPE get_PhysicalKeyStatus(COREWEBVIEW2_PHYSICAL_KEY_STATUS* out) override {
        return *out = status, S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_KeyEventKind(COREWEBVIEW2_KEY_EVENT_KIND* out) override { return *out = kind, S_OK; }
    HRESULT STDMETHODCALLTYPE get_VirtualKey(UINT* out) override { return *out = key, S_OK; }
    HRESULT STDMETHODCALLTYPE get_Handled(BOOL* out) override { return *out = handled, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Handled(BOOL value) override { return handled = value, S_OK; }
    UINT key;
    COREWEBVIEW2_KEY_EVENT_KIND kind;
    COREWEBVIEW2_PHYSICAL_KEY_STATUS status{};
    BOOL handled = FALSE;
};

// ---- the web view, its controller and the environment ----------------------------------------

// An event of a fake interface: its add_ and remove_ methods and its handlers.
#define QM_FAKE_EVENT(Name, Handler)                                                                         \
    HRESULT STDMETHODCALLTYPE add_##Name(Handler* h, EventRegistrationToken* t) override { return Name.add(h, t); } \
    HRESULT STDMETHODCALLTYPE remove_##Name(EventRegistrationToken t) override { return Name.remove(t); }         \
    Event<Handler> Name;

class Settings final : public Fake<Stub_ICoreWebView2Settings2> {
public:
    Settings() : Fake({&IID_ICoreWebView2Settings, &IID_ICoreWebView2Settings2}) {}
    HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL value) override { return status_bar = value, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL value) override { return context_menus = value, S_OK; }
    HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL value) override { return dev_tools = value, S_OK; }
    HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL value) override { return zoom_control = value, S_OK; }
    HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR value) override { return user_agent = utf8(value), S_OK; }
    // The engine's defaults.
    BOOL status_bar = TRUE;
    BOOL context_menus = TRUE;
    BOOL dev_tools = TRUE;
    BOOL zoom_control = TRUE;
    std::string user_agent;
};

class WebView final : public Fake<Stub_ICoreWebView2_16> {
public:
    WebView()
        : Fake({&IID_ICoreWebView2, &IID_ICoreWebView2_2, &IID_ICoreWebView2_3, &IID_ICoreWebView2_4,
                &IID_ICoreWebView2_5, &IID_ICoreWebView2_6, &IID_ICoreWebView2_7, &IID_ICoreWebView2_8,
                &IID_ICoreWebView2_9, &IID_ICoreWebView2_10, &IID_ICoreWebView2_11, &IID_ICoreWebView2_12,
                &IID_ICoreWebView2_13, &IID_ICoreWebView2_14, &IID_ICoreWebView2_15, &IID_ICoreWebView2_16}),
          settings(make<Settings>()) {}

    HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** out) override {
        return give(ComPtr<ICoreWebView2Settings>(settings.get()), out);
    }
    // "After running Close, most methods will fail": so does the address of a closed web view.
    HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* out) override {
        if (*closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        return give(source, out);
    }
    // "If the document has no explicit title or is otherwise empty, a default that may or may not
    // match the URI of the document is used": here, the address.
    HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* out) override { return give(title.empty() ? source : title, out); }
    HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
        if (*closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        navigations.push_back(utf8(uri));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Reload() override {
        if (*closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        showing_error_page = false;
        return ++reloads, S_OK;
    }
    // CanGoBack: "TRUE if the WebView is able to navigate to a previous page in the navigation
    // history"; CanGoForward: "TRUE if the WebView is able to navigate to a next page".
    HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* out) override { return *out = history_before > 0, S_OK; }
    HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* out) override { return *out = history_after > 0, S_OK; }
    // "If this method is run after the NavigationStarting event during a navigation, the script
    // runs in the new document when loading it, around the time ContentLoading is run": it waits
    // in deferred, not in the page on screen.
    HRESULT STDMETHODCALLTYPE ExecuteScript(LPCWSTR script, ICoreWebView2ExecuteScriptCompletedHandler*) override {
        if (*closed) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        (navigating ? deferred : executed).push_back(utf8(script));
        return S_OK;
    }
    // GoBack: "Navigates the WebView to the previous page in the navigation history"; GoForward:
    // "... to the next page". The documentation sets no condition on a pending navigation, so the
    // step is taken at once. What a step without such a page does is not documented: the fake goes
    // nowhere (the backend asks CanGoBack/CanGoForward first and never relies on it). Each call is
    // recorded.
    HRESULT STDMETHODCALLTYPE GoBack() override {
        history_steps.push_back("back");
        if (history_before > 0) --history_before, ++history_after, ++backs;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GoForward() override {
        history_steps.push_back("forward");
        if (history_after > 0) --history_after, ++history_before;
        return S_OK;
    }

    // A top-level navigation as the engine runs it: NavigationStarting (the navigation pending
    // unless cancelled), then ContentLoading of its document (the scripts that waited for it run
    // there), then NavigationCompleted.
    bool start_navigation(const std::string& uri, UINT64 id) {
        auto args = make<NavigationStartingArgs>(uri, id);
        NavigationStarting.raise(self(), args.get());
        navigating = !args->cancel;
        return navigating;
    }
    // "SourceChanged runs before ContentLoading for navigation to a new document."
    void load_content(const std::string& uri, UINT64 id) {
        source = uri;
        SourceChanged.raise(self(), make<SourceChangedArgs>(true).get());
        navigating = false;
        ran_in_new_document.insert(ran_in_new_document.end(), deferred.begin(), deferred.end());
        deferred.clear();
        ContentLoading.raise(self(), make<ContentLoadingArgs>(id).get());
        if (document_loaded) document_loaded(uri);
    }
    // ContainsFullScreenElementChanged "triggers when the ContainsFullScreenElement property
    // changes. An HTML element inside the WebView may enter fullscreen to the size of the WebView
    // or leave fullscreen ... The listener ... may resize the WebView in response." Its args (an
    // IUnknown without members) are none here.
    size_t element_fullscreen(bool on) {
        contains_fullscreen_element = on;
        return ContainsFullScreenElementChanged.raise(self(), static_cast<IUnknown*>(nullptr));
    }
    HRESULT STDMETHODCALLTYPE get_ContainsFullScreenElement(BOOL* out) override {
        return *out = contains_fullscreen_element, S_OK;
    }
    // The page changes its address without a new document: "SourceChanged runs when navigating to
    // a different site or fragment navigations. It does not trigger for ... history.pushState with
    // the same URL as the current page": it does for one to another address.
    void change_source_in_document(const std::string& uri) {
        source = uri;
        SourceChanged.raise(self(), make<SourceChangedArgs>(false).get());
    }
    // RENDER_PROCESS_EXITED: "the main frame's render process ended unexpectedly ... A new render
    // process is created automatically and navigated to an error page. You can use the Reload
    // method to try to recover from this failure."
    size_t render_process_exited() {
        showing_error_page = true;
        return ProcessFailed.raise(self(), make<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED).get());
    }
    void complete_navigation(UINT64 id, bool success) {
        navigating = false;
        NavigationCompleted.raise(self(), make<NavigationCompletedArgs>(id, success).get());
    }
    HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* added) override {
        document_scripts.push_back(utf8(script));
        scripts_being_added.emplace_back(added);
        return S_OK;
    }
    // The engine completes the scripts' addition, later than the calls.
    void finish_adding_scripts() {
        auto added = std::exchange(scripts_being_added, {});
        for (auto& handler : added) handler->Invoke(S_OK, L"id");
    }
    HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
        posted.push_back(utf8(text));
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
        filters.emplace_back(utf8(uri), context);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND kind) override {
        print_dialogs.push_back(kind);
        return print_result;
    }

    QM_FAKE_EVENT(NavigationStarting, ICoreWebView2NavigationStartingEventHandler)
    QM_FAKE_EVENT(ContentLoading, ICoreWebView2ContentLoadingEventHandler)
    QM_FAKE_EVENT(NavigationCompleted, ICoreWebView2NavigationCompletedEventHandler)
    QM_FAKE_EVENT(NewWindowRequested, ICoreWebView2NewWindowRequestedEventHandler)
    QM_FAKE_EVENT(DocumentTitleChanged, ICoreWebView2DocumentTitleChangedEventHandler)
    QM_FAKE_EVENT(WebMessageReceived, ICoreWebView2WebMessageReceivedEventHandler)
    QM_FAKE_EVENT(WebResourceRequested, ICoreWebView2WebResourceRequestedEventHandler)
    QM_FAKE_EVENT(PermissionRequested, ICoreWebView2PermissionRequestedEventHandler)
    QM_FAKE_EVENT(DownloadStarting, ICoreWebView2DownloadStartingEventHandler)
    QM_FAKE_EVENT(ProcessFailed, ICoreWebView2ProcessFailedEventHandler)
    QM_FAKE_EVENT(SourceChanged, ICoreWebView2SourceChangedEventHandler)
    QM_FAKE_EVENT(ContainsFullScreenElementChanged, ICoreWebView2ContainsFullScreenElementChangedEventHandler)

    // A download of this web view: DownloadStarting with its operation.
    void start_download(const ComPtr<DownloadOperation>& operation, const std::string& proposed) {
        operation->view_closed = closed;
        DownloadStarting.raise(self(), make<DownloadStartingArgs>(operation, proposed).get());
    }
    // "After running Close, most methods will fail and event handlers stop running. Specifically,
    // the WebView releases the associated references to any associated event handlers."
    void close() {
        *closed = true;
        NavigationStarting.clear();
        ContentLoading.clear();
        NavigationCompleted.clear();
        NewWindowRequested.clear();
        DocumentTitleChanged.clear();
        WebMessageReceived.clear();
        WebResourceRequested.clear();
        PermissionRequested.clear();
        DownloadStarting.clear();
        ProcessFailed.clear();
        SourceChanged.clear();
        ContainsFullScreenElementChanged.clear();
    }

    // The handlers of every event still registered.
    size_t handlers() const {
        return NavigationStarting.size() + ContentLoading.size() + NavigationCompleted.size() +
               NewWindowRequested.size() + DocumentTitleChanged.size() + WebMessageReceived.size() +
               WebResourceRequested.size() + PermissionRequested.size() + DownloadStarting.size() + ProcessFailed.size() +
               SourceChanged.size() + ContainsFullScreenElementChanged.size();
    }
    ICoreWebView2* self() { return this; }

    ComPtr<Settings> settings;
    std::shared_ptr<bool> closed = std::make_shared<bool>(false);
    std::string source;
    std::string title;
    std::vector<std::string> navigations;
    std::vector<std::string> executed;             // ran in the page on screen
    std::vector<std::string> deferred;             // waiting for the pending navigation's document
    std::vector<std::string> ran_in_new_document;  // ran there once it loaded
    std::vector<std::string> history_steps;        // "back", "forward"
    bool navigating = false;
    bool showing_error_page = false;   // the engine's, after the page's process was lost
    BOOL contains_fullscreen_element = FALSE;
    std::function<void(const std::string& uri)> document_loaded;   // after ContentLoading (its controller's zoom)
    std::vector<std::string> document_scripts;
    std::vector<ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>> scripts_being_added;
    std::vector<std::string> posted;
    std::vector<std::pair<std::string, COREWEBVIEW2_WEB_RESOURCE_CONTEXT>> filters;
    std::vector<COREWEBVIEW2_PRINT_DIALOG_KIND> print_dialogs;
    HRESULT print_result = S_OK;
    int reloads = 0;
    int history_before = 0;   // entries before the current one
    int history_after = 0;    // entries after it
    int backs = 0;
};

class Controller final : public Fake<Stub_ICoreWebView2Controller> {
public:
    Controller() : Fake({&IID_ICoreWebView2Controller}), webview(make<WebView>()) {
        webview->document_loaded = [this](const std::string& uri) { site_loaded(uri); };
    }
    ~Controller() { webview->document_loaded = nullptr; }
    HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** out) override {
        return give(ComPtr<ICoreWebView2>(webview.get()), out);
    }
    HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL value) override { return visible = value, S_OK; }
    HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* out) override { return *out = visible, S_OK; }
    HRESULT STDMETHODCALLTYPE put_Bounds(RECT value) override { return bounds = value, S_OK; }
    // "A zoom factor that is applied by the host by running ZoomFactor becomes the new default zoom
    // for the WebView ... When it is modified using the ZoomFactor property, the internal zoom factor
    // is updated immediately and no ZoomFactorChanged event is triggered. WebView associates the
    // last used zoom factor for each site. It is possible for the zoom factor to change when
    // navigating to a different page. When the zoom factor changes due to a navigation change, the
    // ZoomFactorChanged event runs right after the ContentLoading event."
    HRESULT STDMETHODCALLTYPE put_ZoomFactor(double value) override {
        zoom = value;
        site_zoom[site_of(webview->source)] = value;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* out) override { return *out = zoom, S_OK; }
    // A document of a site loaded: the zoom last used there comes back. The site is the address's
    // host here; the event's args (an IUnknown without members) are none.
    void site_loaded(const std::string& uri) {
        auto it = site_zoom.find(site_of(uri));
        if (it == site_zoom.end() || it->second == zoom) return;
        zoom = it->second;
        ZoomFactorChanged.raise(self(), static_cast<IUnknown*>(nullptr));
    }
    static std::string site_of(const std::string& uri) {
        const size_t start = uri.find("://");
        if (start == std::string::npos) return {};
        return uri.substr(start + 3, uri.find('/', start + 3) - (start + 3));
    }
    HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override { return ++focus_moves, S_OK; }
    HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Close() override {
        ++closes;
        webview->close();
        AcceleratorKeyPressed.clear();
        ZoomFactorChanged.clear();
        return S_OK;
    }
    // BROWSER_PROCESS_EXITED: "the browser process ended unexpectedly. The WebView automatically
    // moves to the Closed state. The app has to recreate a new WebView to recover from this
    // failure." Whether the view's calls still work inside the event is not documented: here they
    // fail already, so the backend cannot rely on them. Its handlers are released after the event.
    size_t browser_process_exited() {
        *webview->closed = true;
        const size_t reached = webview->ProcessFailed.raise(
            webview->self(), make<ProcessFailedArgs>(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED).get());
        webview->close();
        AcceleratorKeyPressed.clear();
        ZoomFactorChanged.clear();
        return reached;
    }
    // "Sets the parent window for the WebView. This causes the WebView to re-parent the main
    // WebView window to the newly provided window."
    HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND value) override { return parent = value, S_OK; }
    HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* out) override { return *out = parent, S_OK; }
    ICoreWebView2Controller* self() { return this; }

    ComPtr<WebView> webview;
    QM_FAKE_EVENT(AcceleratorKeyPressed, ICoreWebView2AcceleratorKeyPressedEventHandler)
    QM_FAKE_EVENT(ZoomFactorChanged, ICoreWebView2ZoomFactorChangedEventHandler)
    std::map<std::string, double> site_zoom;   // the zoom last used on each site
    BOOL visible = TRUE;
    HWND parent = nullptr;   // the window given to CreateCoreWebView2Controller, until re-parented
    RECT bounds{};
    double zoom = 1.0;
    int focus_moves = 0;
    int closes = 0;
};

#undef QM_FAKE_EVENT

class Environment final : public Fake<Stub_ICoreWebView2Environment> {
public:
    struct Request {
        HWND parent;
        ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done;
    };

    Environment() : Fake({&IID_ICoreWebView2Environment}) {}
    HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
        requests.push_back({parent, ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(done)});
        if (fail_later) later([this, parent, failure = *fail_later] { answer(parent, failure); });
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                        ICoreWebView2WebResourceResponse** out) override {
        *out = new ResourceResponse(content, status, utf8(reason), utf8(headers));
        return S_OK;
    }
    // Answers the request for this parent window with a new controller (or the failure).
    ComPtr<Controller> answer(HWND parent, HRESULT result = S_OK) {
        for (auto it = requests.begin(); it != requests.end(); ++it) {
            if (it->parent != parent) continue;
            auto done = it->done;
            requests.erase(it);
            auto controller = SUCCEEDED(result) ? make<Controller>() : ComPtr<Controller>();
            if (controller) controller->parent = parent;
            done->Invoke(result, controller.get());
            return controller;
        }
        return {};
    }

    std::vector<Request> requests;
    // Set: every controller's creation fails with this, reported from the loop after the call.
    std::optional<HRESULT> fail_later;
};

class FakeEngine final : public Engine {
public:
    Result<std::string> runtime_version() override {
        if (!version) return fail("the Microsoft Edge WebView2 Runtime is not installed (fake)");
        return *version;
    }
    HRESULT create_environment(const std::wstring& folder, ICoreWebView2EnvironmentOptions* given,
                               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) override {
        ++creations;
        user_data_folder = folder;
        options = ComPtr<ICoreWebView2EnvironmentOptions>(given);
        done = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(handler);
        if (finish_later) later([this, result = *finish_later] { finish(result); });
        return S_OK;
    }
    // Completes the environment's creation.
    void finish(HRESULT result = S_OK) {
        auto handler = std::exchange(done, {});
        handler->Invoke(result, SUCCEEDED(result) ? environment.get() : nullptr);
    }

    std::optional<std::string> version = "131.0.2903.86";
    // Set: the environment's creation completes with this from the loop, after the call.
    std::optional<HRESULT> finish_later;
    int creations = 0;
    std::wstring user_data_folder;
    ComPtr<ICoreWebView2EnvironmentOptions> options;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done;
    ComPtr<Environment> environment = make<Environment>();
};

}  // namespace qm::shell::windows_desktop::testing
