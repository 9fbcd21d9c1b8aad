// Web process side of the page-to-host channel. It defines window.__qmIpc in the top
// frame of every document before any page script runs, and stamps every call with the
// top frame's address as the web process knows it. Sub-frames get no entry point. A call
// is refused when the top frame no longer shows the document that the entry point was
// made for: a document that is being left still runs its pagehide and visibilitychange
// handlers while the frame's address is already that of the next document.
#include <webkit2/webkit-web-extension.h>

#include <string>

namespace {

constexpr const char* kInstaller = R"JS((function (post) {
  'use strict';
  var P = Promise, S = String, stringify = JSON.stringify, freeze = Object.freeze;
  var ipc = freeze({
    invoke: function (cmd, args) {
      return new P(function (resolve, reject) {
        var text;
        try { text = stringify(args === undefined ? {} : args); } catch (e) { reject(S(e && e.message || e)); return; }
        if (typeof text !== 'string') text = '{}';
        post(S(cmd), text, function (ok, value) { if (ok) resolve(null); else reject(S(value)); });
      });
    }
  });
  Object.defineProperty(window, '__qmIpc', { value: ipc, enumerable: false, configurable: false, writable: false });
}))JS";

struct PendingCall {
    JSCValue* done;
};

// One document's entry point: its page, the page's top frame, and the origin of the document it
// was made for.
struct EntryPoint {
    WebKitWebPage* page;
    WebKitFrame* main_frame;  // a reference
    std::string origin;
};

// "scheme://host:port" of an address; empty for an address without a host.
std::string origin_of(const char* uri) {
    if (!uri || !*uri) return {};
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return {};
    const char* host = g_uri_get_host(parsed);
    std::string origin;
    if (host && *host) {
        origin = std::string(g_uri_get_scheme(parsed)) + "://" + host + ":" + std::to_string(g_uri_get_port(parsed));
    }
    g_uri_unref(parsed);
    return origin;
}

void finish_call(JSCValue* done, gboolean ok, const char* text) {
    JSCValue* result = jsc_value_function_call(done, G_TYPE_BOOLEAN, ok, G_TYPE_STRING, text, G_TYPE_NONE);
    if (result) g_object_unref(result);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    auto* pending = static_cast<PendingCall*>(data);
    GError* error = nullptr;
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
    if (!reply) {
        finish_call(pending->done, FALSE, error ? error->message : "IPC failed");
        g_clear_error(&error);
    } else {
        GVariant* params = webkit_user_message_get_parameters(reply);
        gboolean ok = FALSE;
        const char* text = "IPC failed";
        if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) g_variant_get(params, "(b&s)", &ok, &text);
        finish_call(pending->done, ok, text);
        g_object_unref(reply);
    }
    g_object_unref(pending->done);
    delete pending;
}

void post(const char* command, const char* args, JSCValue* done, gpointer data) {
    const auto* entry = static_cast<const EntryPoint*>(data);
    WebKitWebPage* page = entry->page;
    if (!JSC_IS_VALUE(done) || !jsc_value_is_function(done)) return;
    // The function lives in the top frame's realm only. A same-origin sub-frame can reach that realm
    // anyway (it can run code there), so it has the top document's trust; a cross-origin one cannot.
    const char* uri = webkit_frame_get_uri(entry->main_frame);
    if (entry->origin.empty() || origin_of(uri) != entry->origin) {
        finish_call(done, FALSE, "This page is no longer shown.");
        return;
    }
    GVariant* params = g_variant_new("(sss)", command ? command : "", args ? args : "{}", uri ? uri : "");
    auto* pending = new PendingCall{JSC_VALUE(g_object_ref(done))};
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("qm-ipc", params), nullptr, on_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* entry = new EntryPoint{page, WEBKIT_FRAME(g_object_ref(frame)), origin_of(webkit_frame_get_uri(frame))};
    JSCValue* native = jsc_value_new_function(
        context, "post", G_CALLBACK(post), entry,
        [](gpointer data) {
            auto* dropped = static_cast<EntryPoint*>(data);
            g_object_unref(dropped->main_frame);
            delete dropped;
        },
        G_TYPE_NONE, 3, G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
    JSCValue* installer = jsc_context_evaluate(context, kInstaller, -1);
    if (installer && jsc_value_is_function(installer)) {
        JSCValue* result = jsc_value_function_call(installer, JSC_TYPE_VALUE, native, G_TYPE_NONE);
        if (result) g_object_unref(result);
    }
    if (JSCException* exception = jsc_context_get_exception(context)) {
        g_warning("IPC entry point: %s", jsc_exception_get_message(exception));
        jsc_context_clear_exception(context);
    }
    if (installer) g_object_unref(installer);
    g_object_unref(native);
    g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(on_window_object_cleared),
                     nullptr);
}
