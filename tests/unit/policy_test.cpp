// The URL classes that keep windows on the service.
#include <gtest/gtest.h>

#include <string>

#include "config/local_origin.h"
#include "policy/service_paths.h"
#include "policy/url_policy.h"
#include "policy/web_permissions.h"
#include "url/idna.h"
#include "url/url.h"

namespace qm::policy {
namespace {

// Parses text for one case and fails the test when parsing fails. It still returns an empty Url,
// so the classifier under test runs and reports its own result.
url::Url parsed(const std::string& text) {
    auto u = url::parse(text);
    EXPECT_TRUE(u.ok()) << text;
    return u.ok() ? *u : url::Url{};
}

// A record as a parser never hands it over (capitals in a special host), to test the
// functions' own case folding.
url::Url record(const std::string& scheme, const std::string& host) {
    // Only scheme, host and a single empty path segment are set; every other field keeps the
    // default of url::Url.
    url::Url u;
    u.scheme = scheme;
    u.host = host;
    u.path = {""};
    return u;
}

// One row of a classification table: a URL text and whether the classifier should accept it.
struct ClassCase {
    const char* url;
    bool expected;
};

class IsAppUrl : public ::testing::TestWithParam<ClassCase> {};
// The URL is streamed after the check so that a failing row names its input.
TEST_P(IsAppUrl, Classifies) { EXPECT_EQ(is_app_url(parsed(GetParam().url)), GetParam().expected) << GetParam().url; }
// Accepted: the apex host and subdomains at any depth, with capitals, trailing dots or a port,
// over https only. Rejected: plain http, other schemes, a missing dot boundary, the name as the
// start of another domain, the name in the path, and userinfo that puts it before the @.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsAppUrl,
    ::testing::Values(ClassCase{"https://quillmarch.com/", true}, ClassCase{"https://app.quillmarch.com/dashboard", true},
                      ClassCase{"https://groups.quillmarch.com/g/team", true},
                      ClassCase{"https://a.b.c.quillmarch.com/x", true}, ClassCase{"https://QuillMarch.COM/x", true},
                      ClassCase{"https://quillmarch.com./x", true}, ClassCase{"https://app.quillmarch.com../x", true},
                      ClassCase{"https://quillmarch.com:8443/x", true},
                      ClassCase{"http://quillmarch.com/", false}, ClassCase{"http://app.quillmarch.com/", false},
                      ClassCase{"wss://quillmarch.com/", false}, ClassCase{"https://evilquillmarch.com/", false},
                      ClassCase{"https://quillmarch.com.evil.com/", false}, ClassCase{"https://quillmarch.co/", false},
                      ClassCase{"https://evil.com/quillmarch.com", false},
                      ClassCase{"https://quillmarch.com@evil.com/", false}, ClassCase{"about:blank", false},
                      ClassCase{"quillmarch://quillmarch.com/", false}));

// Host capitals and any number of trailing dots are folded, but the scheme is not, so "HTTPS" in a
// record is rejected. A Url with no host at all is rejected rather than read as empty.
TEST(IsAppUrlRecord, FoldsCapitalsAndTrailingDots) {
    EXPECT_TRUE(is_app_url(record("https", "APP.QuillMarch.Com..")));
    EXPECT_FALSE(is_app_url(record("https", "xQUILLMARCH.COM")));
    EXPECT_FALSE(is_app_url(record("HTTPS", "quillmarch.com")));
    url::Url no_host = record("https", "");
    // reset() leaves host without a value, which is not the same as the empty string that record
    // sets.
    no_host.host.reset();
    EXPECT_FALSE(is_app_url(no_host));
}

// A leading dot or several trailing dots still match. Rejected: the empty host, a lone dot, either
// label alone, a missing dot boundary and a label added after the suffix.
TEST(IsAppHost, MatchesTheApexAndItsSubdomains) {
    for (const char* host : {"quillmarch.com", "QUILLMARCH.com", "x.quillmarch.com", "a.b.quillmarch.com...",
                             ".quillmarch.com"})
        EXPECT_TRUE(is_app_host(host)) << host;
    for (const char* host : {"", ".", "quillmarch", "com", "xquillmarch.com", "quillmarch.com.evil", "quillmarch.co"})
        EXPECT_FALSE(is_app_host(host)) << host;
}

// Hosts that only IDNA processing makes the service's or a sign-in host. With ICU they are those
// hosts, as the engine reads them; without ICU (Windows without icu.dll) they do not parse, so they
// are taken for neither the service nor any other host. ASCII spellings need no ICU.
TEST(ServiceHostsWithAndWithoutIcu, InternationalSpellingsParseOnlyWithIcu) {
    struct Case {
        const char* input;
        const char* host;  // with ICU
    };
    const Case international[] = {
        {"https://\xEF\xBD\x81pp.quillmarch.com/dashboard", "app.quillmarch.com"},  // full-width "a"
        {"https://app\xE3\x80\x82quillmarch.com/", "app.quillmarch.com"},          // ideographic full stop
        {"https://QUILLMARCH.COM\xEF\xBC\x8E/", "quillmarch.com."},                  // full-width full stop
        {"https://app.%EF%BD%91uillmarch.com/", "app.quillmarch.com"},             // percent-encoded full-width "q"
        {"https://login.\xEF\xBD\x8Cive.com/", "login.live.com"},                   // a sign-in host
    };
    // ICU counts as present when it reports a nonempty version.
    const bool with_icu = !url::idna::icu_version().empty();
    for (const Case& c : international) {
        const auto u = url::parse(c.input);
        // With ICU each spelling must parse, give the listed host and then fall in the service
        // class or the sign-in class.
        if (with_icu) {
            ASSERT_TRUE(u.ok()) << c.input << ": " << u.error();
            EXPECT_EQ(u->hostname(), c.host) << c.input;
            EXPECT_TRUE(is_app_url(*u) || is_auth_url(*u)) << c.input;
        } else {
            // gtest evaluates the streamed message only when the assertion fails, so u->href() is
            // reached only when u did parse.
            ASSERT_FALSE(u.ok()) << c.input << " parsed as " << u->href();
            EXPECT_EQ(u.error(), "invalid international domain name") << c.input;
        }
    }
    // These must parse and classify with or without ICU, including a capitalised host with a
    // trailing dot.
    for (const char* ascii : {"https://APP.QuillMarch.com./x", "https://quillmarch.com/login", "https://login.live.com/"}) {
        const auto u = url::parse(ascii);
        ASSERT_TRUE(u.ok()) << ascii;
        EXPECT_TRUE(is_app_url(*u) || is_auth_url(*u)) << ascii;
    }
}

class IsAuthUrl : public ::testing::TestWithParam<ClassCase> {};
TEST_P(IsAuthUrl, Classifies) { EXPECT_EQ(is_auth_url(parsed(GetParam().url)), GetParam().expected) << GetParam().url; }
// Sign-in hosts match exactly, and capitals, one trailing dot or a port are accepted. A plain http
// address, a subdomain of a listed host, the bare parent domains and the service's own apex are
// rejected.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsAuthUrl,
    ::testing::Values(ClassCase{"https://accounts.google.com/o/oauth2", true},
                      ClassCase{"https://accounts.youtube.com/", true},
                      ClassCase{"https://login.microsoftonline.com/common", true},
                      ClassCase{"https://login.microsoft.com/", true}, ClassCase{"https://login.live.com/", true},
                      ClassCase{"https://account.live.com/", true}, ClassCase{"https://appleid.apple.com/auth", true},
                      ClassCase{"https://ACCOUNTS.Google.com/", true}, ClassCase{"https://login.live.com./x", true},
                      ClassCase{"https://appleid.apple.com:444/", true},
                      ClassCase{"http://accounts.google.com/", false},
                      ClassCase{"https://sub.accounts.google.com/", false},
                      ClassCase{"https://google.com/", false}, ClassCase{"https://apple.com/", false},
                      ClassCase{"https://live.com/", false}, ClassCase{"https://quillmarch.com/", false}));

// The sign-in check folds capitals and a trailing dot in a record too.
TEST(IsAuthUrlRecord, FoldsCapitals) { EXPECT_TRUE(is_auth_url(record("https", "LOGIN.Live.com."))); }

class IsInternalUrl : public ::testing::TestWithParam<ClassCase> {};
TEST_P(IsInternalUrl, Classifies) {
    EXPECT_EQ(is_internal_url(parsed(GetParam().url)), GetParam().expected) << GetParam().url;
}
// Internal means the engine's own pages (about, blob, data) and the registered local scheme with
// any host. The same host name over http, https or ftp is not internal, and neither are loopback,
// file, javascript or mailto addresses.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsInternalUrl,
    ::testing::Values(ClassCase{"about:blank", true}, ClassCase{"about:srcdoc", true},
                      ClassCase{"blob:https://quillmarch.com/0b6c1e2a-6c4e-4b7e-9a43-3f6f0e9c1a11", true},
                      ClassCase{"data:text/html,<p>hi</p>", true},
                      ClassCase{"qm-app://localhost/index.html?to=x&offline=1", true},
                      ClassCase{"qm-app://other/", true},
                      // Only the registered scheme: anything may listen on loopback under that name.
                      ClassCase{"http://qm-app.localhost/index.html", false},
                      ClassCase{"https://qm-app.localhost:8443/", false},
                      ClassCase{"http://qm-app.localhost./", false}, ClassCase{"ftp://qm-app.localhost/", false},
                      ClassCase{"https://localhost/", false}, ClassCase{"https://quillmarch.com/", false},
                      ClassCase{"file:///etc/passwd", false}, ClassCase{"javascript:alert(1)", false},
                      ClassCase{"mailto:a@b.c", false}));

// Over http and https no host makes a record internal, whatever its case, the loopback names
// included; only the registered scheme does.
TEST(IsInternalUrlRecord, NoHostNameOverHttpIsTheShellsOwn) {
    for (auto host : {"QM-APP.localhost", "qm-app.localhost", "localhost", "127.0.0.1"}) {
        EXPECT_FALSE(is_internal_url(record("http", host))) << host;
        EXPECT_FALSE(is_internal_url(record("https", host))) << host;
    }
    EXPECT_TRUE(is_internal_url(record("qm-app", "localhost")));
}

// The set is matched exactly and with case: no capitals, no trailing colon or space, and no
// neighbouring scheme such as the video variant.
TEST(IsSystemScheme, ExactlyTheEightSchemes) {
    for (const char* scheme : {"mailto", "tel", "sms", "maps", "webcal", "webcals", "facetime", "facetime-audio"})
        EXPECT_TRUE(is_system_scheme(scheme)) << scheme;
    for (const char* scheme : {"", "MAILTO", "mailto:", "http", "https", "file", "skype", "facetime-video", "tel "})
        EXPECT_FALSE(is_system_scheme(scheme)) << scheme;
}

class CanOpenExternally : public ::testing::TestWithParam<ClassCase> {};
TEST_P(CanOpenExternally, Classifies) {
    EXPECT_EQ(can_open_externally(parsed(GetParam().url)), GetParam().expected) << GetParam().url;
}
// Web addresses on http or https and the system schemes may go to the default handler. Rejected:
// file, ftp, javascript, the local scheme, engine pages and the app's own link scheme.
INSTANTIATE_TEST_SUITE_P(
    Cases, CanOpenExternally,
    ::testing::Values(ClassCase{"https://example.com/", true}, ClassCase{"http://example.com/", true},
                      ClassCase{"mailto:someone@example.com", true}, ClassCase{"tel:+15551234", true},
                      ClassCase{"sms:+15551234", true}, ClassCase{"maps:?q=x", true},
                      ClassCase{"webcal://example.com/cal.ics", true}, ClassCase{"webcals://example.com/c", true},
                      ClassCase{"facetime:someone", true}, ClassCase{"facetime-audio:someone", true},
                      ClassCase{"file:///tmp/x", false}, ClassCase{"ftp://example.com/x", false},
                      ClassCase{"javascript:alert(1)", false}, ClassCase{"qm-app://localhost/index.html", false},
                      ClassCase{"about:blank", false}, ClassCase{"data:,x", false},
                      ClassCase{"quillmarch://schedules", false}));

// expected holds the normalised text to store, or nullopt when the page must not be remembered.
struct RememberCase {
    const char* url;
    std::optional<std::string> expected;
};

class RememberableUrl : public ::testing::TestWithParam<RememberCase> {};
TEST_P(RememberableUrl, NormalisesAppLocations) {
    EXPECT_EQ(rememberable_url(parsed(GetParam().url)), GetParam().expected) << GetParam().url;
}
// Query, fragment, userinfo and port are dropped; host capitals are folded, a trailing dot stays
// and percent escapes are kept. The path must equal an entry or continue it past a slash;
// "/dashboards", "/g", a capitalised path, the root, sign-in, support, http and other hosts all
// give nullopt.
INSTANTIATE_TEST_SUITE_P(
    Cases, RememberableUrl,
    ::testing::Values(
        RememberCase{"https://quillmarch.com/dashboard", "https://quillmarch.com/dashboard"},
        RememberCase{"https://app.quillmarch.com/dashboard/week", "https://app.quillmarch.com/dashboard/week"},
        RememberCase{"https://quillmarch.com/dashboard/", "https://quillmarch.com/dashboard/"},
        RememberCase{"https://groups.quillmarch.com/g/team", "https://groups.quillmarch.com/g/team"},
        RememberCase{"https://groups.quillmarch.com/g/team/schedule/2024", "https://groups.quillmarch.com/g/team/schedule/2024"},
        RememberCase{"https://quillmarch.com/g/", "https://quillmarch.com/g/"},
        RememberCase{"https://quillmarch.com/admin?tab=users#top", "https://quillmarch.com/admin"},
        RememberCase{"https://user:pw@quillmarch.com:8443/schedules", "https://quillmarch.com/schedules"},
        RememberCase{"https://App.QuillMarch.com./schedule-studio", "https://app.quillmarch.com./schedule-studio"},
        RememberCase{"https://quillmarch.com/my-schedule/%C3%A9", "https://quillmarch.com/my-schedule/%C3%A9"},
        RememberCase{"https://quillmarch.com/dashboards", std::nullopt},
        RememberCase{"https://quillmarch.com/g", std::nullopt},
        RememberCase{"https://quillmarch.com/", std::nullopt},
        RememberCase{"https://quillmarch.com/login", std::nullopt},
        RememberCase{"https://quillmarch.com/orva-mini", std::nullopt},
        RememberCase{"https://quillmarch.com/support", std::nullopt},
        RememberCase{"https://quillmarch.com/x/dashboard", std::nullopt},
        RememberCase{"https://quillmarch.com/Dashboard", std::nullopt},
        RememberCase{"http://quillmarch.com/dashboard", std::nullopt},
        RememberCase{"https://example.com/dashboard", std::nullopt}));

// Entries ending in '/', such as "/g/", are prefixes only, so just a path below them is checked.
// For other entries, "/admin/x" and "/admin" are kept while "/adminx" must give nullopt.
TEST(AppPaths, EveryEntryAndWhatLiesBelowItIsRememberable) {
    for (const std::string_view entry : APP_PATHS) {
        const std::string base = "https://quillmarch.com" + std::string(entry);
        const std::string below = base + (entry.back() == '/' ? "team/x" : "/x");
        EXPECT_EQ(rememberable_url(parsed(below)), below);
        if (entry.back() != '/') {
            EXPECT_EQ(rememberable_url(parsed(base)), base);
            EXPECT_EQ(rememberable_url(parsed(base + "x")), std::nullopt) << entry;
        }
    }
    // Pins both ends of the list, so dropping or moving an end entry shows up here.
    EXPECT_EQ(APP_PATHS.front(), "/g/");
    EXPECT_EQ(APP_PATHS.back(), "/admin");
}

TEST(ServiceAddresses, SignInAndSupport) {
    // Both addresses are fixed https pages on the apex host.
    EXPECT_EQ(sign_in_url(), "https://quillmarch.com/login");
    EXPECT_EQ(support_url(), "https://quillmarch.com/support");
}

// The local page is the registered scheme on host "localhost", with any query; another host or no
// host at all is not local.
TEST(LocalOrigin, LaunchPageIsALocalPage) {
    EXPECT_EQ(config::launch_page_url(), "qm-app://localhost/index.html");
    EXPECT_TRUE(config::is_local_page(parsed(config::launch_page_url())));
    EXPECT_TRUE(config::is_local_page(parsed("qm-app://localhost/index.html?to=x&offline=1")));
    EXPECT_FALSE(config::is_local_page(parsed("qm-app://localhost.evil/index.html")));
    EXPECT_FALSE(config::is_local_page(parsed("qm-app:///index.html")));
    // The local origin serves its one page and nothing else.
    EXPECT_TRUE(config::is_launch_page(parsed("qm-app://localhost/index.html?to=x&offline=1#top")));
    // Anything but exactly /index.html on that host fails: the root, a near spelling, a deeper
    // path, a trailing slash, another host and https.
    for (const char* other : {"qm-app://localhost/", "qm-app://localhost/index.htm", "qm-app://localhost/x/index.html",
                              "qm-app://localhost/index.html/", "qm-app://other/index.html",
                              "https://localhost/index.html"}) {
        EXPECT_FALSE(config::is_launch_page(parsed(other))) << other;
    }
    EXPECT_FALSE(config::is_local_page(parsed("http://localhost/index.html")));
    EXPECT_FALSE(config::is_local_page(parsed("http://qm-app.localhost/index.html")));
    // The record keeps "LOCALHOST" in capitals, and is_local_page does not fold it, unlike the
    // service classifiers.
    EXPECT_FALSE(config::is_local_page(record("qm-app", "LOCALHOST")));
}

TEST(WebPermissions, NotificationsOnlyForTheServicesPagesOthersLeftToTheEngine) {
    struct Case {
        WebPermission kind;
        const char* page;
        PermissionAnswer expected;
    };
    // Notifications are allowed only on https service pages. Plain http, lookalike hosts, sign-in
    // pages, the local page and text that does not parse are denied. Any other kind of permission
    // gets EngineDefault, whatever the page.
    const Case cases[] = {
        {WebPermission::Notifications, "https://app.quillmarch.com/schedule", PermissionAnswer::Allow},
        {WebPermission::Notifications, "https://quillmarch.com/", PermissionAnswer::Allow},
        {WebPermission::Notifications, "https://groups.quillmarch.com/g/x", PermissionAnswer::Allow},
        {WebPermission::Notifications, "http://app.quillmarch.com/", PermissionAnswer::Deny},
        {WebPermission::Notifications, "https://quillmarch.com.evil.example/", PermissionAnswer::Deny},
        {WebPermission::Notifications, "https://accounts.google.com/signin", PermissionAnswer::Deny},
        {WebPermission::Notifications, "qm-app://localhost/index.html", PermissionAnswer::Deny},
        {WebPermission::Notifications, "not a url", PermissionAnswer::Deny},
        {WebPermission::Other, "https://app.quillmarch.com/", PermissionAnswer::EngineDefault},
        {WebPermission::Other, "https://example.com/", PermissionAnswer::EngineDefault},
    };
    // web_permission takes the page as text, so the "not a url" row checks that a parse failure is
    // denied.
    for (const Case& c : cases) EXPECT_EQ(web_permission(c.kind, c.page), c.expected) << c.page;
}

}  // namespace
}  // namespace qm::policy
