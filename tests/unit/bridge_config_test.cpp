/*
 * Tests the JSON configuration the host gives the page bridge: its exact text, and that its values
 * come from the URL policy, the build values and the service paths rather than from copies. The
 * embedded page assets are checked too: the bridge spells none of those values, the launch page
 * spells only the apex domain and the sign-in path, and both carry the shared probe function
 * exactly once. Further tests cover placeholder substitution in the bridge script, the user agent
 * for each platform, the top-frame wrapper and the sync record.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "config/assets.h"
#include "config/build_values.h"
#include "browsing/page_sync.h"
#include "policy/url_policy.h"
#include "url/url.h"
#include "browsing/bridge_config.h"
#include "shell/ipc_protocol.h"
#include "page/probe.h"
#include "policy/service_paths.h"

using namespace qm::browsing;

// Keys are sorted, there are no spaces, and whole numbers such as 46.0 and 1.0 keep their decimal
// point; the platform is spliced in so that it is the one visible variable.
TEST(BridgeConfig, MainWindowObjectIsCompactSortedWithWholeNumbersKeepingTheirDecimal) {
    const std::string platform = "windows";
    EXPECT_EQ(bridge_config_json(platform, "main", WindowMode::Main, "https://app.quillmarch.com/dashboard", 1.0),
              R"({"apexDomain":"quillmarch.com","authHosts":["accounts.google.com","accounts.youtube.com",)"
              R"("login.microsoftonline.com","login.microsoft.com","login.live.com","account.live.com",)"
              R"("appleid.apple.com"],"defaultStart":"https://quillmarch.com/login","groupHost":"groups.quillmarch.com",)"
              R"("label":"main","lightsBottom":46.0,)"
              R"("lightsMiddle":26.0,"lightsRight":90.0,"mini":false,"miniPath":"/orva-mini",)"
              R"("miniStays":["/login","/register","/setup-account","/forgot-password","/reset-password",)"
              R"("/post-login","/api/"],"overlay":false,"platform":")" + platform + R"(",)"
              R"("sections":{"availability":{"classic":["/availability","/my-availability"],)"
              R"("group":["{g}/me/availability","{g}/time-off"]},)"
              R"("home":{"classic":["/dashboard","/home","/site-schedule"],"classicFallback":"/post-login",)"
              R"("group":["{g}"]},"people":{"classic":["/radiologists"],"group":["{g}/users"]},)"
              R"("schedule":{"classic":["/schedules","/my-schedule","/site-schedule"],)"
              R"("group":["{g}/schedules","{g}/me/schedule"]},)"
              R"("settings":{"classic":["/profile","/my-profile"],"group":["{g}/profile","{g}/me/profile"]}},)"
              R"("start":"https://app.quillmarch.com/dashboard",)"
              R"("systemSchemes":["mailto","tel","sms","maps","webcal","webcals","facetime","facetime-audio"],)"
              R"("version":"2.0.7","zoom":1.0})");
}

// The bridge has no copy of the URL policy: the configuration carries the policy's own values, and
// the page tests run on the configuration the host writes.
TEST(BridgeConfig, CarriesTheUrlPolicysValuesThatThePageUses) {
    // Each value is compared with its source constant and also passed back through the policy's
    // own predicate, so a value the policy would reject fails here.
    const auto cfg = nlohmann::json::parse(bridge_config_json("windows", "main", WindowMode::Main, std::nullopt, 1.0));
    const std::string apex = cfg.at("apexDomain");
    EXPECT_EQ(apex, qm::build::kApexDomain);
    EXPECT_TRUE(qm::policy::is_app_host(apex));
    const std::string group = cfg.at("groupHost");
    EXPECT_EQ(group, qm::build::kGroupAppHost);
    EXPECT_TRUE(qm::policy::is_app_host(group));
    EXPECT_EQ(cfg.at("defaultStart"), qm::policy::sign_in_url());

    // Every sign-in host, made into an https URL, must count as an auth URL.
    std::vector<std::string> auth = cfg.at("authHosts");
    EXPECT_EQ(auth, std::vector<std::string>(qm::build::kSignInHosts.begin(), qm::build::kSignInHosts.end()));
    for (const std::string& host : auth) {
        EXPECT_TRUE(qm::policy::is_auth_url(*qm::url::parse("https://" + host + "/"))) << host;
    }
    std::vector<std::string> schemes = cfg.at("systemSchemes");
    EXPECT_EQ(schemes, std::vector<std::string>(qm::policy::SYSTEM_SCHEMES.begin(), qm::policy::SYSTEM_SCHEMES.end()));
    for (const std::string& scheme : schemes) EXPECT_TRUE(qm::policy::is_system_scheme(scheme)) << scheme;
    // The counter-case: https is not a system scheme.
    EXPECT_FALSE(qm::policy::is_system_scheme("https"));
}

// The section jumps and the mini window's rules run on the service's path list as the host has it.
TEST(BridgeConfig, CarriesTheServicesPathsThatThePageUses) {
    // A mini window with another label; the section and mini values come out the same whatever the
    // mode.
    const auto cfg = nlohmann::json::parse(bridge_config_json("windows", "orva", WindowMode::Mini, std::nullopt, 1.0));
    EXPECT_EQ(cfg.at("miniPath"), qm::policy::kMiniPagePath);
    std::vector<std::string> stays = cfg.at("miniStays");
    EXPECT_EQ(stays, std::vector<std::string>(qm::policy::MINI_STAYS.begin(), qm::policy::MINI_STAYS.end()));

    const auto& sections = cfg.at("sections");
    ASSERT_TRUE(sections.is_object());
    // Matching the count and then finding each section by name means the JSON has no missing or
    // extra section.
    EXPECT_EQ(sections.size(), qm::policy::SECTIONS.size());
    const auto texts = [](const std::vector<std::string_view>& paths) {
        return std::vector<std::string>(paths.begin(), paths.end());
    };
    for (const qm::policy::Section& section : qm::policy::SECTIONS) {
        const std::string name(section.name);
        ASSERT_TRUE(sections.contains(name)) << name;
        const auto& row = sections.at(name);
        EXPECT_EQ(row.at("classic").get<std::vector<std::string>>(), texts(section.classic)) << name;
        EXPECT_EQ(row.at("group").get<std::vector<std::string>>(), texts(section.group)) << name;
        // A fallback only where the section has one: the bridge loads the first candidate otherwise.
        if (section.classic_fallback.empty()) {
            EXPECT_FALSE(row.contains("classicFallback")) << name;
        } else {
            EXPECT_EQ(row.at("classicFallback"), section.classic_fallback) << name;
        }
    }
}

TEST(BridgeConfig, ThePageTestsRunOnTheConfigurationTheHostWrites) {
    // QM_TESTDATA_DIR is a path given at compile time to the test data folder.
    std::ifstream in(std::string(QM_TESTDATA_DIR) + "/main-window-config.json");
    ASSERT_TRUE(in) << "tests/data/main-window-config.json";
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The file has the default build's values, as the page assets do; another apex domain's build
    // substitutes them the same way.
    const std::string_view apex = qm::build::kApexDomain;
    // Each occurrence of the 14-character default domain is replaced by the build's apex. The
    // search resumes after the inserted text, so an apex that contains the default domain is not
    // replaced twice.
    for (size_t at = text.find("quillmarch.com"); at != std::string::npos;
         at = text.find("quillmarch.com", at + apex.size())) {
        text.replace(at, 14, apex);
    }
    nlohmann::json expected = nlohmann::json::parse(text);
    // The comparison is between parsed JSON, so key order and spacing in the file do not matter.
    EXPECT_EQ(nlohmann::json::parse(bridge_config_json("windows", "main", WindowMode::Main, std::nullopt, 1.0)), expected);
}

// Neither page asset spells a value of the URL policy or a path of the service but the launch page's
// apex domain and sign-in path, which it needs even without the bridge, and which are the build's.
TEST(PageAssets, OnlyTheLaunchPageSpellsTheApexDomainAndTheSignInPathAndTheyAreTheBuilds) {
    // The bridge text must not hold the apex, any sign-in host, or any system scheme followed by
    // ":" or "|".
    const std::string_view bridge = qm::assets::bridge_source();
    EXPECT_EQ(bridge.find(qm::build::kApexDomain), std::string_view::npos);
    for (std::string_view host : qm::build::kSignInHosts) EXPECT_EQ(bridge.find(host), std::string_view::npos) << host;
    for (std::string_view scheme : qm::policy::SYSTEM_SCHEMES) {
        EXPECT_EQ(bridge.find(std::string(scheme) + ":"), std::string_view::npos) << scheme;
        EXPECT_EQ(bridge.find(std::string(scheme) + "|"), std::string_view::npos) << scheme;
    }
    // No path of a section, of the mini window's kept pages or the mini page, as a string literal.
    std::vector<std::string_view> paths(qm::policy::MINI_STAYS.begin(), qm::policy::MINI_STAYS.end());
    paths.push_back(qm::policy::kMiniPagePath);
    for (const qm::policy::Section& section : qm::policy::SECTIONS) {
        paths.insert(paths.end(), section.classic.begin(), section.classic.end());
        paths.insert(paths.end(), section.group.begin(), section.group.end());
        if (!section.classic_fallback.empty()) paths.push_back(section.classic_fallback);
    }
    // Paths are looked for only as literals in either quote character; the bare "{g}" mark is
    // skipped.
    for (std::string_view path : paths) {
        if (path == "{g}") continue;   // the mark of the slug base, which the bridge fills in
        for (const char* quote : {"\"", "'"}) {
            EXPECT_EQ(bridge.find(quote + std::string(path) + quote), std::string_view::npos) << path;
        }
    }

    // The launch page must define APEX as the build's domain and name it in its error text. Its
    // fallback URL joins APEX with the sign-in path, and that join must equal sign_in_url().
    const auto launch = qm::assets::launch_page_html();
    ASSERT_TRUE(launch);
    const std::string apex(qm::build::kApexDomain);
    EXPECT_NE(launch->find("var APEX = \"" + apex + "\";"), std::string::npos);
    EXPECT_NE(launch->find("Quillmarch can\u2019t reach " + apex + ". "), std::string::npos);
    // Its last resort, the sign-in page, is the host's.
    EXPECT_NE(launch->find("\"https://\" + APEX + \"" + std::string(qm::policy::kSignInPath) + "\""), std::string::npos);
    EXPECT_EQ("https://" + apex + std::string(qm::policy::kSignInPath), qm::policy::sign_in_url());
    // No other copy: the sign-in page and the service-URL test are built from that constant.
    size_t count = 0;
    // The search advances one character at a time and counts every occurrence; the apex must
    // appear exactly twice, in the APEX definition and in the error text.
    for (size_t at = launch->find(apex); at != std::string::npos; at = launch->find(apex, at + 1)) ++count;
    EXPECT_EQ(count, 2u);
}

// The bridge and the launch page carry the one probe the host runs too, put in place of their
// mark by the build; each gives its own time limit.
TEST(PageAssets, BothPagesCarryTheHostsProbeOnceInPlaceOfTheirMark) {
    // The probe text must begin with this exact signature and end with a brace, so finding it
    // verbatim in a page shows that the whole function was inserted.
    const std::string_view probe = qm::page::kProbeFunction;
    ASSERT_TRUE(probe.starts_with("function probe(origin, stamp, limit) {") && probe.ends_with("}")) << probe;
    const auto launch = qm::assets::launch_page_html();
    ASSERT_TRUE(launch);
    struct Case {
        std::string_view name;
        std::string_view text;
        std::string_view call;
    } cases[] = {
        {"bridge", qm::assets::bridge_source(), "probe(origin, now(), 6000)"},
        {"launch page", *launch, "probe(origin, Date.now(), 8000)"},
    };
    // In each page the probe appears exactly once and its mark is gone. The first "function
    // probe(" is the inserted one, so no definition of its own comes before it, and the page calls
    // it with its own limit, 6000 or 8000.
    for (const Case& c : cases) {
        const size_t at = c.text.find(probe);
        ASSERT_NE(at, std::string_view::npos) << c.name;
        EXPECT_EQ(c.text.find(probe, at + 1), std::string_view::npos) << c.name;
        EXPECT_EQ(c.text.find("__QM_PROBE__"), std::string_view::npos) << c.name;
        EXPECT_EQ(c.text.find("function probe("), at) << c.name << ": a probe of its own";
        EXPECT_NE(c.text.find(c.call), std::string_view::npos) << c.name;
    }
}

// The mini window has mini true and a null start, and zoom 1.25 is the last member.
TEST(BridgeConfig, MiniWindowHasMiniTrueAndNoStart) {
    const std::string json = bridge_config_json("windows", "orva", WindowMode::Mini, std::nullopt, 1.25);
    EXPECT_NE(json.find(R"("label":"orva")"), std::string::npos);
    EXPECT_NE(json.find(R"("mini":true)"), std::string::npos);
    EXPECT_NE(json.find(R"("start":null)"), std::string::npos);
    EXPECT_NE(json.find(R"("zoom":1.25})"), std::string::npos);
}

// A NaN zoom is written as null, since JSON has no NaN.
TEST(BridgeConfig, NonFiniteZoomIsNull) {
    EXPECT_NE(bridge_config_json("windows", "main", WindowMode::Other, std::nullopt, std::nan("")).find(R"("zoom":null)"),
              std::string::npos);
}

// Every placeholder is replaced together with the "{}" after it; text without a placeholder comes
// back unchanged.
TEST(BridgeConfig, EveryPlaceholderIsReplaced) {
    EXPECT_EQ(bridge_script("a /*__QM_CONFIG__*/ {} b /*__QM_CONFIG__*/ {}", "{\"x\":1}"),
              "a {\"x\":1} b {\"x\":1}");
    EXPECT_EQ(bridge_script("no placeholder", "{}"), "no placeholder");
}

// The shipped bridge holds the placeholder exactly once, so the configuration goes into one place.
TEST(BridgeConfig, TheEmbeddedBridgeHoldsThePlaceholderOnce) {
    const std::string_view source = qm::assets::bridge_source();
    const size_t first = source.find(kConfigPlaceholder);
    ASSERT_NE(first, std::string_view::npos);
    EXPECT_EQ(source.find(kConfigPlaceholder, first + 1), std::string_view::npos);
}

// The identity token follows the engine's agent after a space.
TEST(UserAgent, DesktopAgentAppendsTheIdentityToken) {
    EXPECT_EQ(desktop_user_agent("Mozilla/5.0 Engine"), "Mozilla/5.0 Engine QuillmarchDesktop/2.0.7");
}

// Only the runtime's major version is used, followed by .0.0.0, in both browser tokens. A bare
// "140" works, and with no version 132 is used.
TEST(UserAgent, WindowsFormulaUsesTheRuntimeMajorVersion) {
    const std::string tail = ".0.0.0 QuillmarchDesktop/2.0.7";
    EXPECT_EQ(windows_user_agent("131.0.2903.86"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
              "Safari/537.36 Edg/131" + tail);
    EXPECT_NE(windows_user_agent("140").find("Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0 "), std::string::npos);
    EXPECT_NE(windows_user_agent(std::nullopt).find("Chrome/132.0.0.0 Safari/537.36 Edg/132" + tail),
              std::string::npos);
}

// Only the platform "windows" uses the fixed formula; the others append the token to the engine's
// agent, whatever version is passed.
TEST(UserAgent, TheWindowsBuildUsesTheWebView2FormulaAndOtherBuildsTheEnginesOwnAgent) {
    struct Case {
        std::string_view platform;
        std::optional<std::string> version;
        std::string expected;
    };
    const Case cases[] = {
        {"windows", "131.0.2903.86", windows_user_agent("131.0.2903.86")},
        {"windows", std::nullopt, windows_user_agent(std::nullopt)},
        {"linux", "131.0.2903.86", "Mozilla/5.0 Engine QuillmarchDesktop/2.0.7"},
        {"linux", std::nullopt, "Mozilla/5.0 Engine QuillmarchDesktop/2.0.7"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(web_view_user_agent(c.platform, "Mozilla/5.0 Engine", c.version), c.expected) << c.platform;
    }
    // The engine's own agent has no part in the Windows form.
    EXPECT_EQ(web_view_user_agent("windows", "Mozilla/5.0 Engine", "140.0.1").find("Engine "), std::string::npos);
}

// The wrapper runs the script only when window is the top window, with window as this. A newline
// before the closing text keeps a final line comment from swallowing it.
TEST(TopFrameScript, TheScriptRunsAsItIsInTheTopFrameOnly) {
    const std::string script = "(function () {\n  \"use strict\";\n  window.x = 1;\n})();\n// last line";
    const std::string wrapped = qm::shell::ipc::top_frame_script(script);
    EXPECT_EQ(wrapped, "if (window === window.top) (function () {\n" + script + "\n}).call(window);\n");
    // The script's last line comment ends before the closing text.
    EXPECT_EQ(wrapped.substr(wrapped.find("// last line")), "// last line\n}).call(window);\n");
}

// The record is compact with fullscreen before zoom, and an infinite zoom becomes null;
// sync_script passes the record to a call that runs only when window.__qmDesktop exists.
TEST(SyncRecord, FullscreenThenZoomCompact) {
    EXPECT_EQ(qm::browsing::sync_script(false, 1.25), "window.__qmDesktop && window.__qmDesktop.sync({\"fullscreen\":false,\"zoom\":1.25})");
    EXPECT_EQ(qm::browsing::sync_record(true, 1.0), "{\"fullscreen\":true,\"zoom\":1.0}");
    EXPECT_EQ(qm::browsing::sync_record(false, std::numeric_limits<double>::infinity()), "{\"fullscreen\":false,\"zoom\":null}");
}
