// Every window of the shell is built here, and the main window's first reveal.
#pragma once

#include <optional>
#include <string_view>

#include "common/result.h"
#include "url/url.h"
#include "browsing/bridge_config.h"
#include "shell/context.h"

namespace qm::browsing {

inline constexpr std::string_view kMainLabel = "main";
inline constexpr std::string_view kMiniLabel = "orva";
inline constexpr std::string_view kHelpLabel = "help";
inline constexpr std::string_view kPageLabelPrefix = "page-";

// The deep-link address, else the remembered app location, else the sign-in URL.
url::Url choose_start_location(const std::optional<url::Url>& deep_link, const state::AppState& state);
// The remembered location when it is an app URL (a damaged or edited state file may hold anything),
// else the sign-in URL: where the main window starts without a link, and where a window that must
// leave a page without history to return to goes.
url::Url remembered_app_location(const state::AppState& state);

// User agent, bridge script with this window's configuration, and the page handlers.
void configure_webview(shell::Context& ctx, shell::WindowSpec& plan, WindowMode mode, const std::optional<url::Url>& start);

Result<shell::Window*> build_main_window(shell::Context& ctx, const url::Url& start);
void reveal_main_once(shell::Context& ctx);
void reveal_main_window(shell::Context& ctx);
void show_in_main_window(shell::Context& ctx, const url::Url& address);
void open_mini_window(shell::Context& ctx);
void open_help_window(shell::Context& ctx);
void open_page_window(shell::Context& ctx, const url::Url& address);

}  // namespace qm::browsing
