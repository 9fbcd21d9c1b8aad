// The bridge configuration object and the bridge script of each window.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::windows {

enum class WindowMode { Main, Mini, Other };

#ifdef _WIN32
inline constexpr std::string_view kPlatformName = "windows";
#else
inline constexpr std::string_view kPlatformName = "linux";
#endif

inline constexpr std::string_view kConfigPlaceholder = "/*__QM_CONFIG__*/ {}";
inline constexpr std::string_view kIdentityToken = "QuillmarchDesktop/";

// Compact JSON, members in ascending byte order, numbers with ".0" after whole values.
std::string bridge_config_json(std::string_view label, WindowMode mode, const std::optional<std::string>& start,
                               double zoom);
// The bridge source with every placeholder replaced by the configuration.
std::string bridge_script(std::string_view bridge_source, std::string_view config_json);

// "QuillmarchDesktop/<version>".
std::string identity_token();
// The engine's own user agent followed by the identity token.
std::string desktop_user_agent(std::string_view engine_user_agent);
// The WebView2 form: a Chrome and Edge identification with the runtime's major version
// (its version text up to the first "."; "132" when the version is unknown).
std::string windows_user_agent(const std::optional<std::string>& runtime_version);

}  // namespace qm::windows
