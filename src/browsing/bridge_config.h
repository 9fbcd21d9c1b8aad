// The bridge configuration object and the bridge script of each window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::browsing {

enum class WindowMode { Main, Mini, Other };

inline constexpr std::string_view kConfigPlaceholder = "/*__QM_CONFIG__*/ {}";
inline constexpr std::string_view kIdentityToken = "QuillmarchDesktop/";

// Compact JSON, members in ascending byte order, numbers with ".0" after whole values.
// platform: the system's name as pages see it ("linux", "windows").
std::string bridge_config_json(std::string_view platform, std::string_view label, WindowMode mode,
                               const std::optional<std::string>& start, double zoom);
// The bridge source with every placeholder replaced by the configuration.
std::string bridge_script(std::string_view bridge_source, std::string_view config_json);

// "QuillmarchDesktop/<version>".
std::string identity_token();
// The engine's own user agent followed by the identity token.
std::string desktop_user_agent(std::string_view engine_user_agent);
// The WebView2 form: a Chrome and Edge identification with the runtime's major version
// (its version text up to the first "."; "132" when the version is unknown).
std::string windows_user_agent(const std::optional<std::string>& runtime_version);
// The user agent of every web view on the named system: the WebView2 form from the engine's
// version on "windows", elsewhere the engine's own user agent with the token.
std::string web_view_user_agent(std::string_view platform, std::string_view engine_user_agent,
                                const std::optional<std::string>& engine_version);

}  // namespace qm::browsing
