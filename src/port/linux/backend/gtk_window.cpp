// The GTK backend's windows: a GtkWindow holding the menu bar over one WebKitWebView.
//
// How WebKit's events reach the host:
// - "decide-policy" with a navigation action: navigation_requested with the action's user gesture,
//   also for each server redirect. WebKitGTK asks it for sub-frames too without saying which frame.
// - "decide-policy" with a new-window action (a link with a target) and "create" (window.open):
//   new_window_requested; the engine's own window is always refused.
// - "load-changed": WebKit numbers no navigations, so each top-level load that starts (STARTED) is
//   the next navigation, REDIRECTED starts it again (same id); COMMITTED commits its document (the new address is known then);
//   FINISHED ends it, as does "load-failed" (WebKit then also sends FINISHED). Same-document
//   navigations (history.pushState, fragments) start no load.
// - "web-process-terminated" (crashed, or over its memory limit): web_process_gone with the page's
//   process lost; the web view stays and a reload starts a new process. WebKitGTK's engine runs in
//   this process, so it is never lost alone.
// - "notify::title": title_changed. "permission-request": permission_requested. Script message
//   "qm-ipc" from the web-process extension: page_message. Downloads arrive through the web context.
// - "configure-event" and "window-state-event": window_state_changed; a change of full screen is
//   fullscreen_changed.
#include <cmath>

#include "port/linux/backend/gtk_backend_state.h"
#include "port/linux/backend/test_hooks.h"

namespace qm::shell::linux_desktop {

namespace {

// Yields null when the action carries no request; callers turn that into an empty address.
const char* request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

std::string current_uri(WebKitWebView* view) {
    const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
    return uri ? uri : "";
}

GtkNativeWindow* self_of(gpointer data) { return static_cast<GtkNativeWindow*>(data); }
NativeEvents& events_of(GtkNativeWindow* w) { return w->backend->events(); }

// Does nothing before the window is realized. The flags come from the cached w->state, so they are
// only as fresh as the last window-state event.
void report_state(GtkNativeWindow* w, std::optional<Size> inner = std::nullopt) {
    if (!gtk_widget_get_realized(w->window)) return;
    state::WindowObservation seen;
    gtk_window_get_position(GTK_WINDOW(w->window), &seen.x, &seen.y);
    if (inner) {
        seen.width = inner->width;
        seen.height = inner->height;
    } else {
        gtk_window_get_size(GTK_WINDOW(w->window), &seen.width, &seen.height);
    }
    seen.maximized = w->state & GDK_WINDOW_STATE_MAXIMIZED;
    seen.fullscreen = w->state & GDK_WINDOW_STATE_FULLSCREEN;
    seen.minimized = w->state & GDK_WINDOW_STATE_ICONIFIED;
    seen.visible = gtk_widget_get_visible(w->window);
    seen.decorated = gtk_window_get_decorated(GTK_WINDOW(w->window));
    events_of(w).window_state_changed(w->id, seen);
}

// ---- toolkit and engine events ----------------------------------------------------------------

void on_destroy(GtkWidget*, gpointer data) { self_of(data)->backend->window_gone(self_of(data)); }

gboolean on_configure(GtkWidget*, GdkEvent* event, gpointer data) {
    // The configure event's own width and height are passed in and reported instead of querying
    // the window.
    report_state(self_of(data), Size{event->configure.width, event->configure.height});
    return FALSE;
}

gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    // Stored before reporting so report_state and later is_maximized/is_fullscreen see the new
    // flags.
    w->state = event->new_window_state;
    // Not maximizable: a maximize that reaches the window anyway is undone.
    if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) && !w->maximizable) {
        gtk_window_unmaximize(GTK_WINDOW(w->window));
    }
    const WindowId id = w->id;
    NativeEvents& events = events_of(w);
    report_state(w);
    // Only a change in the full screen bit produces fullscreen_changed; other state changes are
    // reported through window_state_changed alone.
    if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
        events.fullscreen_changed(id, (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) != 0);
    }
    return FALSE;
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer data) {
    GtkNativeWindow* w = self_of(data);
    // New-window actions are always ignored so WebKit opens nothing itself; the host alone decides
    // whether to open the address.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = request_uri(action);
        const std::string address = uri ? uri : "";
        webkit_policy_decision_ignore(decision);
        events_of(w).new_window_requested(w->id, address);
        return TRUE;
    }
    // Other decision types, such as responses, return FALSE so WebKit applies its default.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = request_uri(action);
    const bool user_gesture = webkit_navigation_action_is_user_gesture(action);
    if (events_of(w).navigation_requested(w->id, uri ? uri : "", user_gesture) == NavigationDecision::Allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    const char* uri = request_uri(action);
    events_of(w).new_window_requested(w->id, uri ? uri : "");
    // Returning null tells WebKit no view was created, so window.open never yields an engine
    // window.
    return nullptr;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    switch (event) {
        // Example: a window at navigation 3 gets STARTED and reports 4; a following REDIRECTED,
        // COMMITTED and FINISHED all report 4.
        case WEBKIT_LOAD_STARTED:
            w->committed = false;
            events_of(w).navigation(w->id, ++w->navigation, NavigationPhase::Started, current_uri(view));
            return;
        case WEBKIT_LOAD_REDIRECTED:
            events_of(w).navigation(w->id, w->navigation, NavigationPhase::Started, current_uri(view));
            return;
        case WEBKIT_LOAD_COMMITTED:
            w->committed = true;
            events_of(w).navigation(w->id, w->navigation, NavigationPhase::Committed, current_uri(view));
            return;
        case WEBKIT_LOAD_FINISHED:
            events_of(w).navigation(w->id, w->navigation, NavigationPhase::Finished, current_uri(view));
            return;
    }
}

gboolean on_load_failed(WebKitWebView* view, WebKitLoadEvent, char*, GError*, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    // Failed before its document committed: the navigation is over (FINISHED follows as well).
    if (!w->committed) events_of(w).navigation(w->id, w->navigation, NavigationPhase::Finished, current_uri(view));
    return FALSE;   // the engine shows its error page
}

void on_title(WebKitWebView* view, GParamSpec*, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    const char* title = webkit_web_view_get_title(view);
    events_of(w).title_changed(w->id, title ? title : "");
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason, gpointer data) {
    // The shell never ends a web process itself.
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
    GtkNativeWindow* w = self_of(data);
    events_of(w).web_process_gone(w->id, ProcessLoss::Page, current_uri(view));
}

gboolean on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    if (g_strcmp0(webkit_user_message_get_name(message), "qm-ipc") != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    // Anything that is not a "(ss)" payload is left to other handlers by returning FALSE.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) return FALSE;
    const char* request = nullptr;
    const char* page = nullptr;
    // The first string is the request and the second the page; they are passed to the host in the
    // opposite order.
    g_variant_get(params, "(&s&s)", &request, &page);
    if (auto reply = events_of(w).page_message(w->id, page, request)) {
        // A reply goes back only when the host returns one; otherwise the message is still claimed
        // by returning TRUE.
        webkit_user_message_send_reply(message, webkit_user_message_new("qm-ipc-reply", g_variant_new("(s)", reply->c_str())));
    }
    return TRUE;
}

gboolean on_permission(WebKitWebView* view, WebKitPermissionRequest* request, gpointer data) {
    GtkNativeWindow* w = self_of(data);
    // Only notification requests are told apart; every other kind reaches the host as Other.
    const auto kind = WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) ? policy::WebPermission::Notifications
                                                                         : policy::WebPermission::Other;
    switch (events_of(w).permission_requested(w->id, kind, current_uri(view))) {
        case policy::PermissionAnswer::Allow:
            webkit_permission_request_allow(request);
            return TRUE;
        case policy::PermissionAnswer::Deny:
            webkit_permission_request_deny(request);
            return TRUE;
        case policy::PermissionAnswer::EngineDefault:
            // FALSE leaves the request to WebKit's default handling.
            return FALSE;
    }
    return FALSE;
}

gboolean on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate* certificate, GTlsCertificateFlags, gpointer) {
    // Whatever the test hook returns decides whether WebKit treats the TLS error as handled.
    return test_hooks::retry_with_trusted_certificate(view, uri, certificate);
}

Error no_window() { return fail("no such window"); }

}  // namespace

// ---- making and losing windows ------------------------------------------------------------------

Status GtkBackend::create_window(WindowId id, const NativeWindowSpec& spec) {
    std::error_code ec;
    const auto extension = ipc_extension_library();
    // The extension is checked before anything is built, so a failure leaves no half-made window
    // and no count change.
    if (!extension) return fail("cannot read the program's own folder (/proc/self/exe), where its web-process extension is");
    if (!std::filesystem::is_regular_file(*extension, ec)) {
        return fail("the page IPC extension is missing: " + extension->string());
    }
    auto made = std::make_unique<GtkNativeWindow>();
    GtkNativeWindow* w = made.get();
    w->backend = this;
    w->id = id;
    w->label = spec.label;
    w->maximizable = spec.maximizable;
    // Counted here and uncounted in window_gone or destroy_window, whichever path removes the
    // window.
    test_hooks::count_window(+1);

    w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(w->window);
    gtk_window_set_title(window, spec.title.c_str());
    // The spec's inner size becomes the default size, and the minimum goes into the geometry hints
    // below.
    gtk_window_set_default_size(window, spec.inner.width, spec.inner.height);
    if (spec.position) gtk_window_move(window, spec.position->x, spec.position->y);
    GdkGeometry hints{};
    hints.min_width = spec.minimum.width;
    hints.min_height = spec.minimum.height;
    gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (icon_) gtk_window_set_icon(window, icon_);
    if (spec.always_on_top) gtk_window_set_keep_above(window, TRUE);
    if (spec.all_workspaces) gtk_window_stick(window);
    if (!spec.maximizable) {
        g_signal_connect(w->window, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                             // With GDK_FUNC_ALL set, the other bits name functions to remove, so
                             // this takes maximize out of the window manager's functions once the
                             // GdkWindow exists.
                             gdk_window_set_functions(gtk_widget_get_window(widget),
                                                      GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
                         }),
                         nullptr);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The host's init script is injected into the top frame only, before any page script runs.
    WebKitUserScript* bridge = webkit_user_script_new(spec.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    webkit_user_script_unref(bridge);
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_user_agent(settings, spec.user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    w->view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context(), "user-content-manager",
                                           content, "settings", settings, nullptr));
    // The view holds its own references to the content manager and the settings, so these local
    // ones are released.
    g_object_unref(content);
    g_object_unref(settings);

    // The application menu bar above the web view.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(column), render_menu_bar(menu_, *w), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(w->view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(w->window), column);
    gtk_widget_show_all(column);

    // Every handler gets w as its data, which lets window_gone and destroy_window disconnect them
    // all by data.
    g_signal_connect(w->window, "destroy", G_CALLBACK(on_destroy), w);
    g_signal_connect(w->window, "configure-event", G_CALLBACK(on_configure), w);
    g_signal_connect(w->window, "window-state-event", G_CALLBACK(on_window_state), w);
    g_signal_connect(w->view, "decide-policy", G_CALLBACK(on_decide_policy), w);
    g_signal_connect(w->view, "create", G_CALLBACK(on_create), w);
    g_signal_connect(w->view, "load-changed", G_CALLBACK(on_load_changed), w);
    g_signal_connect(w->view, "load-failed", G_CALLBACK(on_load_failed), w);
    g_signal_connect(w->view, "notify::title", G_CALLBACK(on_title), w);
    g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), w);
    g_signal_connect(w->view, "user-message-received", G_CALLBACK(on_user_message), w);
    g_signal_connect(w->view, "permission-request", G_CALLBACK(on_permission), w);
    g_signal_connect(w->view, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), w);
    // Stored last, once every widget and handler is in place.
    windows_.emplace(id, std::move(made));
    return {};
}

// The one teardown path, when the toolkit window is destroyed (closed by the user or by
// close_window): no handler of the window or its view runs again, its state goes, and the host
// hears of it.
void GtkBackend::window_gone(GtkNativeWindow* w) {
    // Disconnected first so no handler reaches w after it is freed by the erase below.
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    // Copied because erasing the map entry frees w.
    const WindowId id = w->id;
    windows_.erase(id);
    test_hooks::count_window(-1);
    events().window_destroyed(id);
}

void GtkBackend::close_window(WindowId id) {
    // Closes the window the way the user's close button does; if it is then destroyed, on_destroy
    // runs window_gone and the host hears window_destroyed.
    if (GtkNativeWindow* w = find(id)) gtk_window_close(GTK_WINDOW(w->window));
}

void GtkBackend::destroy_window(WindowId id) {
    auto it = windows_.find(id);
    if (it == windows_.end()) return;
    GtkNativeWindow* w = it->second.get();
    // Disconnecting before destroying keeps on_destroy from running, so this path sends the host
    // no window_destroyed event.
    g_signal_handlers_disconnect_by_data(w->window, w);
    g_signal_handlers_disconnect_by_data(w->view, w);
    gtk_widget_destroy(w->window);
    windows_.erase(it);
    test_hooks::count_window(-1);
}

// ---- verbs ------------------------------------------------------------------------------------------

std::string GtkBackend::url(WindowId id) {
    GtkNativeWindow* w = find(id);
    return w ? current_uri(w->view) : std::string();
}

Status GtkBackend::navigate(WindowId id, const std::string& address) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    webkit_web_view_load_uri(w->view, address.c_str());
    return {};
}

Status GtkBackend::evaluate(WindowId id, const std::string& script) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    // Fire and forget: no callback is given, so the script's result and any error are never seen.
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Status GtkBackend::set_zoom(WindowId id, double factor) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    // The factor is passed straight to WebKit as the zoom level, where 1.0 is normal size.
    webkit_web_view_set_zoom_level(w->view, factor);
    return {};
}

Status GtkBackend::reload(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    webkit_web_view_reload(w->view);
    return {};
}

Status GtkBackend::renew_web_view(WindowId id, const std::string& address) {
    // The web view is never lost here (the engine is this process): loading the address makes its
    // page again.
    return navigate(id, address);
}

Status GtkBackend::step_history(WindowId id, HistoryStep step) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    if (step == HistoryStep::Back) {
        // Fails instead of silently doing nothing when there is no history in that direction.
        if (!webkit_web_view_can_go_back(w->view)) return fail("no page to go back to");
        webkit_web_view_go_back(w->view);
    } else {
        if (!webkit_web_view_can_go_forward(w->view)) return fail("no page to go forward to");
        webkit_web_view_go_forward(w->view);
    }
    return {};
}

Status GtkBackend::print(WindowId id) {
    if (!find(id)) return no_window();
    // The print dialog runs its own loop: it opens after the current event, so the request is
    // answered as soon as it is handed over.
    post([this, id] {
        // Looked up again because the window may be gone by the time the posted task runs.
        GtkNativeWindow* w = find(id);
        if (!w) return;
        WebKitPrintOperation* operation = webkit_print_operation_new(w->view);
        webkit_print_operation_run_dialog(operation, GTK_WINDOW(w->window));
        g_object_unref(operation);
    });
    return {};
}

Status GtkBackend::set_title(WindowId id, const std::string& title) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    gtk_window_set_title(GTK_WINDOW(w->window), title.c_str());
    return {};
}

Status GtkBackend::show(WindowId id, bool maximized) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    // Maximized before it is shown so it first appears already maximized.
    if (maximized) gtk_window_maximize(GTK_WINDOW(w->window));
    gtk_widget_show(w->window);
    return {};
}

Status GtkBackend::focus(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    gtk_window_present(GTK_WINDOW(w->window));
    return {};
}

Status GtkBackend::unminimize(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    gtk_window_deiconify(GTK_WINDOW(w->window));
    return {};
}

Status GtkBackend::maximize(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    gtk_window_maximize(GTK_WINDOW(w->window));
    return {};
}

Status GtkBackend::unmaximize(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    gtk_window_unmaximize(GTK_WINDOW(w->window));
    return {};
}

Status GtkBackend::set_fullscreen(WindowId id, bool on) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    if (on) {
        gtk_window_fullscreen(GTK_WINDOW(w->window));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(w->window));
    }
    return {};
}

Status GtkBackend::move(WindowId id, Point to) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    gtk_window_move(GTK_WINDOW(w->window), to.x, to.y);
    return {};
}

bool GtkBackend::has_focus(WindowId id) {
    GtkNativeWindow* w = find(id);
    return w && gtk_window_is_active(GTK_WINDOW(w->window));
}

bool GtkBackend::is_visible(WindowId id) {
    GtkNativeWindow* w = find(id);
    return w && gtk_widget_get_visible(w->window);
}

std::optional<bool> GtkBackend::is_maximized(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return std::nullopt;
    // Read from the state cached by on_window_state; false until the first window-state event
    // arrives.
    return (w->state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

std::optional<bool> GtkBackend::is_fullscreen(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return std::nullopt;
    return (w->state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

std::optional<Rect> GtkBackend::frame(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return std::nullopt;
    if (GdkWindow* shown = gtk_widget_get_window(w->window); shown && gtk_widget_get_mapped(w->window)) {
        GdkRectangle extents;
        // Frame extents include the window manager's decorations, so this is larger than the
        // window's inner size.
        gdk_window_get_frame_extents(shown, &extents);
        return Rect{extents.x, extents.y, extents.width, extents.height};
    }
    // Not on screen yet: the window manager's frame is not known, the window's size is.
    Rect planned;
    // Only width and height are filled; the position stays as Rect's default.
    gtk_window_get_default_size(GTK_WINDOW(w->window), &planned.width, &planned.height);
    return planned;
}

Status GtkBackend::set_badge(WindowId id, const std::optional<platform::BadgeImage>& picture,
                             std::optional<std::int64_t> count) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    // The launcher count is updated before anything else, even when the window has no icon.
    platform_.set_launcher_count(count);
    if (!icon_) return fail("no window icon");
    if (!picture) {
        // No picture restores the plain icon.
        gtk_window_set_icon(GTK_WINDOW(w->window), icon_);
        return {};
    }
    // The badge goes over the lower right corner of the icon.
    GdkPixbuf* icon = gdk_pixbuf_copy(icon_);
    // Wraps the picture's RGBA bytes without copying (no destroy function), so the picture must
    // outlive the badge, which is released before returning.
    GdkPixbuf* badge = gdk_pixbuf_new_from_data(picture->data(), GDK_COLORSPACE_RGB, TRUE, 8, platform::kBadgeSize,
                                                platform::kBadgeSize, platform::kBadgeSize * 4, nullptr, nullptr);
    // Example: for a 64-wide icon and a badge of side s, the badge covers x from 64−s to 64, flush
    // with the right edge.
    const int x = gdk_pixbuf_get_width(icon) - platform::kBadgeSize;
    const int y = gdk_pixbuf_get_height(icon) - platform::kBadgeSize;
    gdk_pixbuf_composite(badge, icon, x, y, platform::kBadgeSize, platform::kBadgeSize, x, y, 1.0, 1.0,
                         GDK_INTERP_NEAREST, 255);
    gtk_window_set_icon(GTK_WINDOW(w->window), icon);
    g_object_unref(badge);
    g_object_unref(icon);
    return {};
}

Status GtkBackend::start_drag(WindowId id) {
    GtkNativeWindow* w = find(id);
    if (!w) return no_window();
    GdkDisplay* display = gtk_widget_get_display(w->window);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Starts a window-manager move as if button 1 were pressed at the pointer's current root
    // position.
    gtk_window_begin_move_drag(GTK_WINDOW(w->window), 1, x, y, GDK_CURRENT_TIME);
    return {};
}

}  // namespace qm::shell::linux_desktop
