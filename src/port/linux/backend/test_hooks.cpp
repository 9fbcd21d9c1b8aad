/*
 * Applies end-to-end test settings to the web engine, only in a build with QM_TEST_HOOKS;
 * otherwise every function is a no-op. apply() sets the proxy and loads the test certificate into
 * a file-level pointer. retry_with_trusted_certificate() later reuses that pointer for hosts that
 * were not allowed up front. count_window() keeps a live count that is printed at exit.
 */
#include "port/linux/backend/test_hooks.h"

#ifdef QM_TEST_HOOKS

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "config/build_values.h"

namespace qm::shell::linux_desktop::test_hooks {

namespace {
// Set by apply() and read by the retry; it stays null when no certificate was given or loading
// failed.
GTlsCertificate* trusted = nullptr;
std::atomic<int> live_windows{0};
}

void count_window(int delta) {
    // The static initializer runs once, so the exit report is registered once, on the first count.
    static const bool reported = [] {
        std::atexit([] { std::fprintf(stderr, "qm-test: shell windows alive at exit: %d\n", live_windows.load()); });
        return true;
    }();
    (void)reported;
    live_windows += delta;
}

void apply(WebKitWebContext* context) {
    WebKitWebsiteDataManager* data = webkit_web_context_get_website_data_manager(context);
    if (const char* proxy = std::getenv("QM_TEST_PROXY"); proxy && *proxy) {
        WebKitNetworkProxySettings* settings = webkit_network_proxy_settings_new(proxy, nullptr);
        webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM, settings);
        webkit_network_proxy_settings_free(settings);
    }
    if (const char* file = std::getenv("QM_TEST_TRUST_CERT"); file && *file) {
        GError* error = nullptr;
        trusted = g_tls_certificate_new_from_file(file, &error);
        // On failure the proxy setting stays, but no host is allowed, and the retry always returns
        // false.
        if (!trusted) {
            g_warning("QM_TEST_TRUST_CERT: %s", error->message);
            g_clear_error(&error);
            return;
        }
        // The service's own hosts are allowed up front, so that their sub-resources load too.
        const std::string apex(build::kApexDomain);
        for (const std::string& host : {apex, std::string(build::kClassicAppHost), std::string(build::kGroupAppHost)}) {
            webkit_web_context_allow_tls_certificate_for_host(context, trusted, host.c_str());
        }
        for (auto host : build::kSignInHosts) {
            webkit_web_context_allow_tls_certificate_for_host(context, trusted, std::string(host).c_str());
        }
    }
}

bool retry_with_trusted_certificate(WebKitWebView* view, const char* uri, GTlsCertificate* certificate) {
    // Any other certificate, or none, returns false so the caller handles the TLS error normally.
    if (!trusted || !certificate || !g_tls_certificate_is_same(trusted, certificate)) return false;
    GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
    if (!parsed) return false;
    webkit_web_context_allow_tls_certificate_for_host(webkit_web_view_get_context(view), trusted,
                                                      g_uri_get_host(parsed));
    g_uri_unref(parsed);
    // Reloads only after the host is allowed, so the second load accepts the certificate.
    webkit_web_view_load_uri(view, uri);
    return true;
}

}  // namespace qm::shell::linux_desktop::test_hooks

#else

namespace qm::shell::linux_desktop::test_hooks {
void apply(WebKitWebContext*) {}
bool retry_with_trusted_certificate(WebKitWebView*, const char*, GTlsCertificate*) { return false; }
void count_window(int) {}
}  // namespace qm::shell::linux_desktop::test_hooks

#endif
