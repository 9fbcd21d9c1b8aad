// Web process side of the page-to-host channel. It defines window.__qmIpc in the top
// frame of every document before any page script runs, and stamps every call with the
// top frame's address as the web process knows it. Sub-frames get no entry point, and
// a copy of the top frame's invoke called from a sub-frame is refused here.
#include <webkit2/webkit-web-extension.h>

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
    auto* page = static_cast<WebKitWebPage*>(data);
    if (!JSC_IS_VALUE(done) || !jsc_value_is_function(done)) return;
    WebKitFrame* main_frame = webkit_web_page_get_main_frame(page);
    JSCContext* main_context = webkit_frame_get_js_context(main_frame);
    const bool from_top_frame = jsc_context_get_current() == main_context;
    g_object_unref(main_context);
    if (!from_top_frame) {
        finish_call(done, FALSE, "This frame may not call the app.");
        return;
    }
    const char* uri = webkit_frame_get_uri(main_frame);
    GVariant* params = g_variant_new("(sss)", command ? command : "", args ? args : "{}", uri ? uri : "");
    auto* pending = new PendingCall{JSC_VALUE(g_object_ref(done))};
    webkit_web_page_send_message_to_view(page, webkit_user_message_new("qm-ipc", params), nullptr, on_reply, pending);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    JSCValue* native = jsc_value_new_function(context, "post", G_CALLBACK(post), page, nullptr, G_TYPE_NONE, 3,
                                              G_TYPE_STRING, G_TYPE_STRING, JSC_TYPE_VALUE);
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
