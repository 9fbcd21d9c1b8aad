// Page permission grants and the decision made for every page command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/assets.h"
#include "commands/host_commands.h"
#include "config/permissions.h"

namespace qm::config {
namespace {

// Every command pages may call, in name order. The web capability must grant an allow for each in
// this order, and the command table must list exactly these.
const std::vector<std::string> kGranted = {
    "desktop_notify",   "desktop_offline",   "desktop_open_external",         "desktop_print",
    "desktop_remember", "desktop_set_badge", "desktop_titlebar_double_click", "window_start_drag",
};
// The same names as string_views, used as the command-table argument of Permissions and to compare
// with command_names().
const std::vector<std::string_view> kGrantable(kGranted.begin(), kGranted.end());
// Window labels to try, including the empty label and unknown names. The built-in grants use the
// "*" window pattern, so all of them match.
const std::vector<std::string> kLabels = {"main", "orva", "help", "page-1", "page-42", "", "anything"};

TEST(PermissionNames, FromCommandNames) {
    // allow_permission prefixes "allow-" and turns each underscore into a hyphen. deny_permission
    // does the same with "deny-".
    EXPECT_EQ(allow_permission("desktop_set_badge"), "allow-desktop-set-badge");
    EXPECT_EQ(allow_permission("desktop_titlebar_double_click"), "allow-desktop-titlebar-double-click");
    EXPECT_EQ(allow_permission(kWindowDragCommand), "allow-window-start-drag");
    EXPECT_EQ(deny_permission("desktop_notify"), "deny-desktop-notify");
}

TEST(Capabilities, EmbeddedGrantsRead) {
    // The local grant covers all windows and local pages only, with just the title-bar double
    // click and the window drag.
    const auto local = parse_capability(assets::capability_local());
    ASSERT_TRUE(local.ok()) << local.error();
    EXPECT_EQ(local->identifier, "local");
    EXPECT_EQ(local->windows, std::vector<std::string>{"*"});
    EXPECT_TRUE(local->local);
    EXPECT_TRUE(local->remote_urls.empty());
    EXPECT_EQ(local->permissions,
              (std::vector<std::string>{"allow-desktop-titlebar-double-click", "allow-window-start-drag"}));

    // The web grant also covers all windows and local pages. It adds the site's https apex and any
    // of its subdomains, with every command of kGranted.
    const auto web = parse_capability(assets::capability_web());
    ASSERT_TRUE(web.ok()) << web.error();
    EXPECT_EQ(web->identifier, "quillmarch-web");
    EXPECT_EQ(web->windows, std::vector<std::string>{"*"});
    EXPECT_TRUE(web->local);
    EXPECT_EQ(web->remote_urls, (std::vector<std::string>{"https://quillmarch.com/*", "https://*.quillmarch.com/*"}));
    std::vector<std::string> allows;
    for (const auto& command : kGranted) allows.push_back(allow_permission(command));
    // Order matters: the permissions must equal the allow names in kGranted order.
    EXPECT_EQ(web->permissions, allows);
}

TEST(Capabilities, MalformedGrantsAreErrors) {
    // Each text breaks one rule: not JSON or not an object; a missing, non-string or empty
    // identifier; windows not an array of strings; local not a bool; remote not an object; its
    // urls not an array of strings, or holding a bare "*"; or permissions not an array.
    for (const char* text : {
             "", "not json", "[]", R"({"windows": ["*"]})", R"({"identifier": 1})", R"({"identifier": ""})",
             R"({"identifier": "x", "windows": "*"})", R"({"identifier": "x", "windows": [1]})",
             R"({"identifier": "x", "local": "yes"})", R"({"identifier": "x", "remote": []})",
             R"({"identifier": "x", "remote": {"urls": [7]}})", R"({"identifier": "x", "remote": {"urls": ["*"]}})",
             R"({"identifier": "x", "permissions": "allow-desktop-print"})",
         }) {
        EXPECT_FALSE(parse_capability(text).ok()) << text;
    }
}

// The built-in grants, every command against every window label.
struct PageCase {
    const char* name;
    const char* url;
    bool granted;
};

class BuiltinGrants : public ::testing::TestWithParam<PageCase> {};

// Each page case expects one answer for all eight commands and all labels, because the built-in
// grants treat them alike.
TEST_P(BuiltinGrants, SameAnswerForEveryCommandAndWindow) {
    const Permissions& permissions = commands::page_permissions();
    for (const auto& command : kGranted)
        for (const auto& label : kLabels)
            EXPECT_EQ(permissions.allows(command, label, GetParam().url), GetParam().granted)
                << command << " in \"" << label << "\" from " << GetParam().url;
}

// Granted: https on the apex or any depth of subdomain, even with the default port written out or
// user info present, and the local launch page with or without a query. Refused: plain http,
// another port, other hosts (a look-alike name, or the site name as the leading labels of another
// host), the local scheme over http or on another host, other schemes, and empty or unparsable
// URLs.
INSTANTIATE_TEST_SUITE_P(
    Pages, BuiltinGrants,
    ::testing::Values(PageCase{"ApexHttps", "https://quillmarch.com/dashboard", true},
                      PageCase{"ApexRoot", "https://quillmarch.com", true},
                      PageCase{"Subdomain", "https://app.quillmarch.com/schedules?week=3#top", true},
                      PageCase{"TwoLevelSubdomain", "https://a.b.quillmarch.com/g/team", true},
                      PageCase{"ExplicitDefaultPort", "https://quillmarch.com:443/x", true},
                      PageCase{"WithUserInfo", "https://u:p@app.quillmarch.com/x", true},
                      PageCase{"LaunchPage", "qm-app://localhost/index.html", true},
                      PageCase{"OfflineLaunchPage", "qm-app://localhost/index.html?to=https%3A%2F%2Fquillmarch.com&offline=1",
                               true},
                      PageCase{"ApexHttp", "http://quillmarch.com/dashboard", false},
                      PageCase{"SubdomainHttp", "http://app.quillmarch.com/", false},
                      PageCase{"OtherPort", "https://quillmarch.com:8443/dashboard", false},
                      PageCase{"OtherSite", "https://example.com/", false},
                      PageCase{"LookAlike", "https://evilquillmarch.com/", false},
                      PageCase{"ApexAsSubdomain", "https://quillmarch.com.evil.com/", false},
                      PageCase{"SignInHost", "https://accounts.google.com/", false},
                      PageCase{"LocalHostOverHttp", "http://qm-app.localhost/index.html", false},
                      PageCase{"LocalSchemeOtherHost", "qm-app://elsewhere/index.html", false},
                      PageCase{"AboutBlank", "about:blank", false}, PageCase{"Data", "data:text/html,x", false},
                      PageCase{"File", "file:///tmp/index.html", false}, PageCase{"Empty", "", false},
                      PageCase{"Unparsable", "not a url", false}, PageCase{"BadHost", "https://[::1/", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BuiltinGrants, TheGrantableCommandsAreTheCommandTable) {
    // command_names() must return exactly kGrantable, in the same order.
    EXPECT_EQ(commands::command_names(), kGrantable);
    // A capability can name any permission; only a command of the table is ever allowed.
    const Permissions permissions({Capability{"x", {"*"}, true, {}, {"allow-desktop-print", "allow-window-close"}}},
                                  {"desktop_print"});
    // The second argument limits which commands can ever be allowed. window_close has an allow in
    // the capability but no entry in the table, so it stays refused.
    EXPECT_TRUE(permissions.allows("desktop_print", "main", "qm-app://localhost/index.html"));
    EXPECT_FALSE(permissions.allows("window_close", "main", "qm-app://localhost/index.html"));
}

TEST(BuiltinGrants, OtherCommandsAreRefusedEverywhere) {
    const Permissions& permissions = commands::page_permissions();
    // Only exact command names match. Changes of case, hyphens, the allow- permission name, a
    // trailing space, a prefix and names outside the table are all refused, even on granted pages.
    for (const char* command : {"Desktop_Notify", "DESKTOP_PRINT", "desktop-notify", "allow-desktop-notify",
                                "desktop_notify ", "", "desktop", "desktop_unknown", "window_close", "window-start-drag",
                                "Window_Start_Drag", "plugin:event|listen", "event_listen", "webview_print"}) {
        for (const char* page : {"https://quillmarch.com/dashboard", "qm-app://localhost/index.html"})
            EXPECT_FALSE(permissions.allows(command, "main", page)) << command << " from " << page;
    }
}

// Builds a capability named "test". The arguments follow the field order: windows, local, remote
// URLs, permissions.
Capability capability(std::vector<std::string> windows, bool local, std::vector<std::string> urls,
                      std::vector<std::string> permissions) {
    return Capability{"test", std::move(windows), local, std::move(urls), std::move(permissions)};
}

TEST(Decision, LocalGrantAloneCoversOnlyItsTwoCommandsOnLocalPages) {
    const auto local = parse_capability(assets::capability_local());
    ASSERT_TRUE(local.ok());
    // Only the local grant is loaded, with the full command table. Commands it does not name stay
    // refused, and its two commands fail on a remote page because it lists no remote URLs.
    const Permissions permissions({*local}, kGrantable);
    const std::string page = "qm-app://localhost/index.html";
    EXPECT_TRUE(permissions.allows("desktop_titlebar_double_click", "main", page));
    EXPECT_TRUE(permissions.allows("window_start_drag", "help", page));
    EXPECT_FALSE(permissions.allows("desktop_notify", "main", page));
    EXPECT_FALSE(permissions.allows("desktop_titlebar_double_click", "main", "https://quillmarch.com/"));
}

TEST(Decision, DenyWinsWhereItApplies) {
    const Permissions permissions({
        capability({"*"}, true, {"https://quillmarch.com/*"}, {"allow-desktop-print", "allow-desktop-notify"}),
        capability({"orva"}, false, {"https://quillmarch.com/*"}, {"deny-desktop-print"}),
        capability({"*"}, false, {"https://other.example/*"}, {"deny-desktop-notify"}),
    }, kGrantable);
    // The orva deny overrides the wildcard allow for a matching remote page. The cases below show
    // a deny takes effect only when its window, its local-or-remote scope and its URL all match.
    EXPECT_FALSE(permissions.allows("desktop_print", "orva", "https://quillmarch.com/x"));
    EXPECT_TRUE(permissions.allows("desktop_print", "main", "https://quillmarch.com/x"));   // deny is for "orva"
    EXPECT_TRUE(permissions.allows("desktop_print", "orva", "qm-app://localhost/index.html"));   // deny is remote only
    EXPECT_TRUE(permissions.allows("desktop_notify", "orva", "https://quillmarch.com/x"));   // deny is for another site
}

TEST(Decision, DenyAloneGrantsNothing) {
    const Permissions permissions({capability({"*"}, true, {}, {"deny-desktop-print"})}, kGrantable);
    // A deny with no matching allow still leaves the command refused, since refusal is the
    // default.
    EXPECT_FALSE(permissions.allows("desktop_print", "main", "qm-app://localhost/index.html"));
}

TEST(Decision, WindowPatterns) {
    const Permissions permissions({
        capability({"main"}, true, {}, {"allow-desktop-print"}),
        capability({"page-*"}, true, {}, {"allow-desktop-notify"}),
    }, kGrantable);
    const std::string page = "qm-app://localhost/index.html";
    // A plain label matches only exactly, so "main2" fails. "page-*" matches any label starting
    // with "page-", including "page-" itself, but not one with text before that prefix.
    EXPECT_TRUE(permissions.allows("desktop_print", "main", page));
    EXPECT_FALSE(permissions.allows("desktop_print", "main2", page));
    EXPECT_FALSE(permissions.allows("desktop_print", "orva", page));
    EXPECT_TRUE(permissions.allows("desktop_notify", "page-12", page));
    EXPECT_TRUE(permissions.allows("desktop_notify", "page-", page));
    EXPECT_FALSE(permissions.allows("desktop_notify", "main", page));
    EXPECT_FALSE(permissions.allows("desktop_notify", "xpage-1", page));
}

TEST(Decision, UrlPatternsComponentByComponent) {
    const Permissions permissions({
        capability({"*"}, false, {"https://*.example.com/*"}, {"allow-desktop-print"}),
        capability({"*"}, false, {"https://example.com:8443/app/*"}, {"allow-desktop-notify"}),
    }, kGrantable);
    EXPECT_TRUE(permissions.allows("desktop_print", "main", "https://a.example.com/"));
    EXPECT_TRUE(permissions.allows("desktop_print", "main", "https://a.b.example.com/x?q#h"));
    EXPECT_FALSE(permissions.allows("desktop_print", "main", "https://example.com/"));
    EXPECT_FALSE(permissions.allows("desktop_print", "main", "https://a.example.com:444/"));
    EXPECT_FALSE(permissions.allows("desktop_print", "main", "wss://a.example.com/"));
    EXPECT_TRUE(permissions.allows("desktop_notify", "main", "https://example.com:8443/app/x"));
    EXPECT_FALSE(permissions.allows("desktop_notify", "main", "https://example.com:8443/other"));
    EXPECT_FALSE(permissions.allows("desktop_notify", "main", "https://example.com/app/x"));
}

}  // namespace
}  // namespace qm::config
