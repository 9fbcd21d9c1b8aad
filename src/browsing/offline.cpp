#include "browsing/offline.h"

#include "config/local_origin.h"
#include "policy/url_policy.h"
#include "url/url.h"
#include "browsing/reachability.h"

namespace qm::browsing {

std::string offline_target(std::string_view reported) {
    auto u = url::parse(reported);
    if (u && policy::is_app_url(*u)) return u->href();
    return policy::sign_in_url();
}

std::string offline_address(std::string_view reported) {
    return config::launch_page_url() + "?" + url::form_urlencode({{"to", offline_target(reported)}, {"offline", "1"}});
}

void show_offline(shell::Context& ctx, shell::Window& window, std::string_view reported) {
    const std::string address = offline_address(reported);
    if (!window.navigation_pending()) {
        (void)window.navigate(address);
        return;
    }
    // The stalled address's own origin is asked: a stalled sign-in host is not confirmed by the
    // service answering.
    probe_reachable(ctx, reported, [&ctx, label = window.label(), address](bool reachable) {
        if (reachable) return;
        // A page that began to load meanwhile is left alone.
        auto* w = ctx.shell.window(label);
        if (w && w->navigation_pending()) (void)w->navigate(address);
    });
}

}  // namespace qm::browsing
