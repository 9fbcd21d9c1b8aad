// Web process side of the page-to-host channel. In the top frame of every document, before any
// page script runs, it installs window.__qmIpc (bridge/ipc.js, the same entry point every backend
// uses) over a script message to the web view, and stamps every request with the top frame's
// address as the web process knows it. Sub-frames get no entry point.
//
// A request from a document that the top frame no longer shows is stamped with no address, so the
// host refuses it: a document that is being left still runs its pagehide and visibilitychange
// handlers while the frame's address is already that of the next document.
#include <webkit2/webkit-web-extension.h>

#include <string>

#include "page/ipc_shim.h"

namespace {

constexpr const char* kRequestMessage = "qm-ipc";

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

// The shim's receive function, held only while its request is on the way.
void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
    JSCValue* receive = JSC_VALUE(data);
    WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr);
    GVariant* params = reply ? webkit_user_message_get_parameters(reply) : nullptr;
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(s)"))) {
        const char* text = nullptr;
        g_variant_get(params, "(&s)", &text);
        JSCValue* ignored = jsc_value_function_call(receive, G_TYPE_STRING, text, G_TYPE_NONE);
        if (ignored) g_object_unref(ignored);
    }
    // Without a reply the request stays unanswered: only the host forms replies.
    if (reply) g_object_unref(reply);
    g_object_unref(receive);
}

void send(const char* request, JSCValue* receive, gpointer data) {
    const auto* entry = static_cast<const EntryPoint*>(data);
    if (!request || !JSC_IS_VALUE(receive) || !jsc_value_is_function(receive)) return;
    // The function lives in the top frame's realm only. A same-origin sub-frame can reach that realm
    // anyway (it can run code there), so it has the top document's trust; a cross-origin one cannot.
    const char* uri = webkit_frame_get_uri(entry->main_frame);
    const bool shown = !entry->origin.empty() && origin_of(uri) == entry->origin;
    GVariant* params = g_variant_new("(ss)", request, shown && uri ? uri : "");
    webkit_web_page_send_message_to_view(entry->page, webkit_user_message_new(kRequestMessage, params), nullptr,
                                         on_reply, g_object_ref(receive));
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
    auto* entry = new EntryPoint{page, WEBKIT_FRAME(g_object_ref(frame)), origin_of(webkit_frame_get_uri(frame))};
    JSCValue* native = jsc_value_new_function(
        context, "send", G_CALLBACK(send), entry,
        [](gpointer data) {
            auto* dropped = static_cast<EntryPoint*>(data);
            g_object_unref(dropped->main_frame);
            delete dropped;
        },
        G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE);
    const std::string installer_text(qm::page::kIpcShim);
    JSCValue* installer = jsc_context_evaluate(context, installer_text.c_str(), static_cast<gssize>(installer_text.size()));
    if (installer && jsc_value_is_function(installer)) {
        JSCValue* receive = jsc_value_function_call(installer, JSC_TYPE_VALUE, native, G_TYPE_NONE);
        if (receive) g_object_unref(receive);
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
