#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "config/assets.h"
#include "menu/zoom.h"
#include "browsing/bridge_config.h"

using namespace qm::browsing;

TEST(BridgeConfig, MainWindowObjectIsCompactSortedWithWholeNumbersKeepingTheirDecimal) {
    const std::string platform(kPlatformName);   // "windows" in the Windows build
    EXPECT_EQ(bridge_config_json("main", WindowMode::Main, "https://app.quillmarch.com/dashboard", 1.0),
              R"({"defaultStart":"https://quillmarch.com/login","label":"main","lightsBottom":46.0,)"
              R"("lightsMiddle":26.0,"lightsRight":90.0,"mini":false,"miniPath":"/orva-mini","overlay":false,)"
              R"("platform":")" + platform + R"(","start":"https://app.quillmarch.com/dashboard","version":"2.0.7","zoom":1.0})");
}

TEST(BridgeConfig, MiniWindowHasMiniTrueAndNoStart) {
    const std::string json = bridge_config_json("orva", WindowMode::Mini, std::nullopt, 1.25);
    EXPECT_NE(json.find(R"("label":"orva")"), std::string::npos);
    EXPECT_NE(json.find(R"("mini":true)"), std::string::npos);
    EXPECT_NE(json.find(R"("start":null)"), std::string::npos);
    EXPECT_NE(json.find(R"("zoom":1.25})"), std::string::npos);
}

TEST(BridgeConfig, NonFiniteZoomIsNull) {
    EXPECT_NE(bridge_config_json("main", WindowMode::Other, std::nullopt, std::nan("")).find(R"("zoom":null)"),
              std::string::npos);
}

TEST(BridgeConfig, EveryPlaceholderIsReplaced) {
    EXPECT_EQ(bridge_script("a /*__QM_CONFIG__*/ {} b /*__QM_CONFIG__*/ {}", "{\"x\":1}"),
              "a {\"x\":1} b {\"x\":1}");
    EXPECT_EQ(bridge_script("no placeholder", "{}"), "no placeholder");
}

TEST(BridgeConfig, TheEmbeddedBridgeHoldsThePlaceholderOnce) {
    const std::string_view source = qm::assets::bridge_source();
    const size_t first = source.find(kConfigPlaceholder);
    ASSERT_NE(first, std::string_view::npos);
    EXPECT_EQ(source.find(kConfigPlaceholder, first + 1), std::string_view::npos);
}

TEST(UserAgent, DesktopAgentAppendsTheIdentityToken) {
    EXPECT_EQ(desktop_user_agent("Mozilla/5.0 Engine"), "Mozilla/5.0 Engine QuillmarchDesktop/2.0.7");
}

TEST(UserAgent, WindowsFormulaUsesTheRuntimeMajorVersion) {
    const std::string tail = ".0.0.0 QuillmarchDesktop/2.0.7";
    EXPECT_EQ(windows_user_agent("131.0.2903.86"),
              "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/131.0.0.0 "
              "Safari/537.36 Edg/131" + tail);
    EXPECT_NE(windows_user_agent("140").find("Chrome/140.0.0.0 Safari/537.36 Edg/140.0.0.0 "), std::string::npos);
    EXPECT_NE(windows_user_agent(std::nullopt).find("Chrome/132.0.0.0 Safari/537.36 Edg/132" + tail),
              std::string::npos);
}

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

TEST(TopFrameScript, TheScriptRunsAsItIsInTheTopFrameOnly) {
    const std::string script = "(function () {\n  \"use strict\";\n  window.x = 1;\n})();\n// last line";
    const std::string wrapped = top_frame_script(script);
    EXPECT_EQ(wrapped, "if (window === window.top) (function () {\n" + script + "\n}).call(window);\n");
    // The script's last line comment ends before the closing text.
    EXPECT_EQ(wrapped.substr(wrapped.find("// last line")), "// last line\n}).call(window);\n");
}

TEST(SyncRecord, FullscreenThenZoomCompact) {
    EXPECT_EQ(qm::menu::sync_script(false, 1.25), "window.__qmDesktop && window.__qmDesktop.sync({\"fullscreen\":false,\"zoom\":1.25})");
    EXPECT_EQ(qm::menu::sync_record(true, 1.0), "{\"fullscreen\":true,\"zoom\":1.0}");
    EXPECT_EQ(qm::menu::sync_record(false, std::numeric_limits<double>::infinity()), "{\"fullscreen\":false,\"zoom\":null}");
}
