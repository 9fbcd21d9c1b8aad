// A shell window: a GtkWindow holding one WebKitWebView.
//
// How WebKit's events reach the page handlers:
// - "decide-policy" with a navigation action: the navigation decision, also for each
//   server redirect. WebKitGTK asks it for sub-frames too without saying which frame;
//   the decision's rules suit those as they are (other sites load, system links go to
//   the desktop, unsupported schemes stay cancelled), and the load watchdog probes only
//   while the window's own top-level load is pending (started, not yet committed).
// - "decide-policy" with a new-window action (a link with a target) and "create"
//   (window.open): the new-window request; the engine's own window is always refused.
// - "load-changed" COMMITTED: a page load starts (the new address is known then);
//   FINISHED: it finished. Same-document navigations (history.pushState, fragments)
//   commit no load.
// - "notify::title": the title change. Downloads arrive through the web context.
#include <cmath>

#include "shell/gtk/gtk_app.h"
#include "shell/gtk/test_hooks.h"
#include "shell/ipc_protocol.h"
#include "url/url.h"

namespace qm::shell::linux_desktop {

namespace {

// Every method called on a detached window fails with this.
Error closed() { return fail("the window is closed"); }

// nullptr when the action has no request or the request has no URI; callers then skip the handler.
const char* request_uri(WebKitNavigationAction* action) {
    WebKitURIRequest* request = webkit_navigation_action_get_request(action);
    return request ? webkit_uri_request_get_uri(request) : nullptr;
}

}  // namespace

// The window is built hidden; create_window shows it after the first navigation when the plan asks
// for that.
GtkShellWindow::GtkShellWindow(GtkApp& app, shell::WindowSpec plan)
    : app_(app), label_(plan.label), handlers_(std::move(plan.handlers)) {
    test_hooks::count_window(+1);
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window_), plan.title.c_str());
    // inner gives the default size, which a restored geometry below may replace.
    gtk_window_set_default_size(GTK_WINDOW(window_), plan.inner.width, plan.inner.height);
    GdkGeometry hints{};
    hints.min_width = plan.minimum.width;
    hints.min_height = plan.minimum.height;
    // Only the minimum-size hint is set; the other hint fields are ignored.
    gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
    if (app.window_icon()) gtk_window_set_icon(GTK_WINDOW(window_), app.window_icon());
    if (plan.always_on_top) gtk_window_set_keep_above(GTK_WINDOW(window_), TRUE);
    if (plan.all_workspaces) gtk_window_stick(GTK_WINDOW(window_));
    if (!plan.maximizable) {
        // With GDK_FUNC_ALL set, the other bits name functions to remove, so the window manager
        // offers everything except maximize. This needs the GdkWindow, which exists only from
        // realize on.
        g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* w, gpointer) {
                             gdk_window_set_functions(gtk_widget_get_window(w),
                                                      GdkWMFunction(GDK_FUNC_ALL | GDK_FUNC_MAXIMIZE));
                         }),
                         nullptr);
        // The flag stays on the widget so maximize() refuses, and on_window_state undoes, any
        // maximize the window manager performs anyway.
        g_object_set_data(G_OBJECT(window_), "qm-not-maximizable", GINT_TO_POINTER(1));
    }
    // Centering is only the fallback when no geometry was restored; restore itself centers a
    // window that has a size but no position.
    if (!app.geometry().restore(label_, GTK_WINDOW(window_)) && plan.centered) {
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
    }

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    // The bridge script is injected into the top frame only, at document start, before any page
    // script runs.
    WebKitUserScript* bridge =
        webkit_user_script_new(plan.init_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, bridge);
    // The content manager holds its own reference to the script, so this one is dropped.
    webkit_user_script_unref(bridge);

    WebKitSettings* settings = webkit_settings_new();
    // Each view gets its own settings: the plan's user agent, with developer extras off.
    webkit_settings_set_user_agent(settings, plan.user_agent.c_str());
    webkit_settings_set_enable_developer_extras(settings, FALSE);

    // The web context and the content manager are construct-only properties, so they are passed
    // when the view is created.
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", app.web_context(),
                                         "user-content-manager", content, "settings", settings, nullptr));
    // The view holds these objects now; only this function's references are dropped.
    g_object_unref(content);
    g_object_unref(settings);
    // The application menu bar above the web view.
    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    // The menu bar is built for this window from the app's shared plan. It does not expand, so the
    // view takes the remaining space.
    gtk_box_pack_start(GTK_BOX(column), render_menu_bar(app.menu(), *this), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window_), column);
    // Only the contents are shown; the toplevel stays hidden until show().
    gtk_widget_show_all(column);

    // Every handler is connected with this as its data, which is what detach disconnects by.
    g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(window_, "configure-event", G_CALLBACK(on_configure), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
    g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
    g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(view_, "load-failed", G_CALLBACK(on_load_failed), this);
    g_signal_connect(view_, "notify::title", G_CALLBACK(on_title), this);
    g_signal_connect(view_, "user-message-received", G_CALLBACK(on_user_message), this);
    g_signal_connect(view_, "load-failed-with-tls-errors", G_CALLBACK(on_tls_error), this);
}

GtkShellWindow::~GtkShellWindow() {
    test_hooks::count_window(-1);
    // A window that its destroy handler already detached has no toolkit window left to destroy.
    if (!window_) return;
    GtkWidget* native = window_;
    // Detaching first keeps on_destroy from calling into the app for a window that is being
    // deleted.
    detach();
    gtk_widget_destroy(native);
}

// The one teardown path: from here on no handler of the window or its view runs for this object,
// and every method answers that the window is closed. The toolkit window itself is being
// destroyed by the caller (the user closed it) or by the destructor.
void GtkShellWindow::detach() {
    g_signal_handlers_disconnect_by_data(window_, this);
    g_signal_handlers_disconnect_by_data(view_, this);
    window_ = nullptr;
    view_ = nullptr;
}

std::string GtkShellWindow::url() const {
    // Empty when the window is closed or before the view has an address.
    const char* uri = view_ ? webkit_web_view_get_uri(view_) : nullptr;
    return uri ? uri : "";
}

Status GtkShellWindow::navigate(const std::string& address) {
    if (!view_) return closed();
    webkit_web_view_load_uri(view_, address.c_str());
    return {};
}

Status GtkShellWindow::eval(const std::string& script) {
    if (!view_) return closed();
    // Fire and forget: no result or error is collected.
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, nullptr, nullptr);
    return {};
}

Status GtkShellWindow::set_zoom(double factor) {
    if (!view_) return closed();
    // Non-finite, zero and negative factors are refused; 1.0 is normal size.
    if (!std::isfinite(factor) || factor <= 0) return fail("invalid zoom");
    webkit_web_view_set_zoom_level(view_, factor);
    return {};
}

Status GtkShellWindow::reload() {
    if (!view_) return closed();
    webkit_web_view_reload(view_);
    return {};
}

Status GtkShellWindow::print() {
    if (!view_) return closed();
    // The print dialog runs its own loop: open it after the current event, so the
    // request is answered as soon as it is handed over.
    app_.post([&app = app_, label = label_] {
        // The app stores only GtkShellWindow objects, so the cast matches what the lookup returns.
        auto* w = static_cast<GtkShellWindow*>(app.window(label));
        if (!w) return;
        WebKitPrintOperation* operation = webkit_print_operation_new(w->view_);
        webkit_print_operation_run_dialog(operation, GTK_WINDOW(w->window_));
        g_object_unref(operation);
    });
    return {};
}

Status GtkShellWindow::set_title(const std::string& title) {
    if (!window_) return closed();
    gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
    return {};
}

Status GtkShellWindow::show() {
    if (!window_) return closed();
    gtk_widget_show(window_);
    return {};
}

Status GtkShellWindow::focus() {
    if (!window_) return closed();
    gtk_window_present(GTK_WINDOW(window_));
    return {};
}

Status GtkShellWindow::unminimize() {
    if (!window_) return closed();
    gtk_window_deiconify(GTK_WINDOW(window_));
    return {};
}

bool GtkShellWindow::has_focus() const { return window_ && gtk_window_is_active(GTK_WINDOW(window_)); }

std::optional<bool> GtkShellWindow::is_maximized() const {
    if (!window_) return std::nullopt;
    return (state_ & GDK_WINDOW_STATE_MAXIMIZED) != 0;
}

Status GtkShellWindow::maximize() {
    if (!window_) return closed();
    if (g_object_get_data(G_OBJECT(window_), "qm-not-maximizable")) return fail("the window cannot be maximized");
    gtk_window_maximize(GTK_WINDOW(window_));
    return {};
}

Status GtkShellWindow::unmaximize() {
    if (!window_) return closed();
    gtk_window_unmaximize(GTK_WINDOW(window_));
    return {};
}

std::optional<bool> GtkShellWindow::is_fullscreen() const {
    if (!window_) return std::nullopt;
    return (state_ & GDK_WINDOW_STATE_FULLSCREEN) != 0;
}

Status GtkShellWindow::set_fullscreen(bool on) {
    if (!window_) return closed();
    if (on) {
        gtk_window_fullscreen(GTK_WINDOW(window_));
    } else {
        gtk_window_unfullscreen(GTK_WINDOW(window_));
    }
    return {};
}

Status GtkShellWindow::set_badge(const std::optional<platform::BadgeImage>& picture, std::optional<std::int64_t> count) {
    if (!window_) return closed();
    // The launcher count applies to the whole app and is set even when the icon part fails below.
    app_.linux_platform().set_launcher_count(count);
    GdkPixbuf* base = app_.window_icon();
    if (!base) return fail("no window icon");
    if (!picture) {
        gtk_window_set_icon(GTK_WINDOW(window_), base);
    } else {
        // The badge goes over the lower right corner of the icon.
        GdkPixbuf* icon = gdk_pixbuf_copy(base);
        // Wraps the picture's bytes without copying them (RGBA, 8 bits, rowstride kBadgeSize*4,
        // never freed by the pixbuf), and badge is released before this call ends.
        GdkPixbuf* badge = gdk_pixbuf_new_from_data(picture->data(), GDK_COLORSPACE_RGB, TRUE, 8, platform::kBadgeSize,
                                                    platform::kBadgeSize, platform::kBadgeSize * 4, nullptr, nullptr);
        // With the 64x64 icon from load_icon and a badge size of, for example, 24, the badge lands
        // at x = y = 40.
        const int x = gdk_pixbuf_get_width(icon) - platform::kBadgeSize;
        const int y = gdk_pixbuf_get_height(icon) - platform::kBadgeSize;
        // Using the same offsets for destination and source, scale 1 and full alpha blends the
        // badge pixels onto the copy in place.
        gdk_pixbuf_composite(badge, icon, x, y, platform::kBadgeSize, platform::kBadgeSize, x, y, 1.0, 1.0,
                             GDK_INTERP_NEAREST, 255);
        // The window takes its own reference, so both local pixbufs are then released.
        gtk_window_set_icon(GTK_WINDOW(window_), icon);
        g_object_unref(badge);
        g_object_unref(icon);
    }
    return {};
}

Status GtkShellWindow::start_drag() {
    if (!window_) return closed();
    GdkDisplay* display = gtk_widget_get_display(window_);
    GdkSeat* seat = gdk_display_get_default_seat(display);
    // When there is no seat or no pointer device, this fails before any drag starts.
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer) return fail("no pointer");
    int x = 0;
    int y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Button 1 and the pointer's root position start a window-manager move, as if the title bar
    // were being dragged.
    gtk_window_begin_move_drag(GTK_WINDOW(window_), 1, x, y, GDK_CURRENT_TIME);
    return {};
}

void GtkShellWindow::close() {
    // Asks the toolkit to close the window, as the user would, and on_destroy does the rest; once
    // the window is closed this does nothing.
    if (window_) gtk_window_close(GTK_WINDOW(window_));
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    // Detaching comes before telling the app, because the app moves this object to closed_ and no
    // signal may reach it after that.
    w->detach();
    w->app_.window_destroyed(w);
}

gboolean GtkShellWindow::on_configure(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    // Geometry is recorded on every configure, moves as well as resizes, with the state last seen.
    w->app_.geometry().record(w->label_, GTK_WINDOW(w->window_), w->state_);
    const auto& configure = event->configure;
    // Moves that do not change the size report nothing to the resize handler.
    if (configure.width != w->width_ || configure.height != w->height_) {
        w->width_ = configure.width;
        w->height_ = configure.height;
        if (w->app_.setup().window_events) w->app_.setup().window_events(*w, shell::WindowEvent::Resized);
    }
    // Returning FALSE lets the default handlers run too.
    return FALSE;
}

gboolean GtkShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    // The state is stored before the checks below, so the geometry record at the end sees the new
    // state.
    w->state_ = event->new_window_state;
    // Full screen comes with a resize, but the new state may arrive after the new size: a
    // change of full screen is reported as a resize too, so the handler sees the new state.
    if ((event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) && w->app_.setup().window_events) {
        w->app_.setup().window_events(*w, shell::WindowEvent::Resized);
    }
    // A window that cannot be maximized but was maximized by the window manager anyway is
    // unmaximized at once.
    if ((event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) &&
        g_object_get_data(G_OBJECT(w->window_), "qm-not-maximizable")) {
        gtk_window_unmaximize(GTK_WINDOW(w->window_));
    }
    w->app_.geometry().record(w->label_, GTK_WINDOW(w->window_), w->state_);
    return FALSE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    // The engine never opens target links itself: the decision is ignored and the URI goes to the
    // new-window handler.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        webkit_policy_decision_ignore(decision);
        if (const char* uri = request_uri(action); uri && w->handlers_.new_window) w->handlers_.new_window(*w, uri);
        return TRUE;
    }
    // Response decisions and any other types keep the engine's default handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = request_uri(action);
    // Without an address or a navigation handler, the navigation is allowed.
    if (!uri || !w->handlers_.navigation) {
        webkit_policy_decision_use(decision);
        return TRUE;
    }
    // Each branch returns TRUE, telling the engine the decision was made here.
    if (w->handlers_.navigation(*w, uri) == shell::NavigationDecision::Allow) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

GtkWidget* GtkShellWindow::on_create(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    if (const char* uri = request_uri(action); uri && w->handlers_.new_window) w->handlers_.new_window(*w, uri);
    // Returning nullptr refuses the engine's own window for window.open.
    return nullptr;
}

void GtkShellWindow::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    const char* uri = webkit_web_view_get_uri(view);
    const std::string address = uri ? uri : "";
    // Pending holds only from STARTED or REDIRECTED until the next event; COMMITTED and FINISHED
    // clear it, and so does a failure.
    w->navigation_pending_ = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    // load_started gets the address at commit, when the new URI is known.
    if (event == WEBKIT_LOAD_COMMITTED && w->handlers_.load_started) w->handlers_.load_started(*w, address);
    if (event == WEBKIT_LOAD_FINISHED && w->handlers_.load_finished) w->handlers_.load_finished(*w, address);
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, char*, GError*, gpointer self) {
    static_cast<GtkShellWindow*>(self)->navigation_pending_ = false;
    return FALSE;   // the engine shows its error page
}

void GtkShellWindow::on_title(WebKitWebView* view, GParamSpec*, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    const char* title = webkit_web_view_get_title(view);
    // A null title reaches the handler as an empty string.
    if (w->handlers_.title_changed) w->handlers_.title_changed(*w, title ? title : "");
}

gboolean GtkShellWindow::on_user_message(WebKitWebView*, WebKitUserMessage* message, gpointer self) {
    auto* w = static_cast<GtkShellWindow*>(self);
    // Messages with other names are left for other handlers.
    if (g_strcmp0(webkit_user_message_get_name(message), "qm-ipc") != 0) return FALSE;
    GVariant* params = webkit_user_message_get_parameters(message);
    // Only a (ss) tuple is accepted, holding the request and then the page.
    if (!params || !g_variant_is_of_type(params, G_VARIANT_TYPE("(ss)"))) return FALSE;
    const char* request = nullptr;
    const char* page = nullptr;
    // &s borrows the strings from params, which the message keeps alive for the rest of this call.
    g_variant_get(params, "(&s&s)", &request, &page);
    // No reply is sent when answer gives none.
    if (auto reply = shell::ipc::answer(w->app_.setup().ipc, w, page, request)) {
        // The new reply message is floating, and send_reply takes it.
        webkit_user_message_send_reply(message, webkit_user_message_new("qm-ipc-reply", g_variant_new("(s)", reply->c_str())));
    }
    return TRUE;
}

gboolean GtkShellWindow::on_tls_error(WebKitWebView* view, char* uri, GTlsCertificate* certificate,
                                      GTlsCertificateFlags, gpointer) {
    // Whether to retry is left to the test hook, and its result is this handler's answer.
    return test_hooks::retry_with_trusted_certificate(view, uri, certificate);
}

}  // namespace qm::shell::linux_desktop
