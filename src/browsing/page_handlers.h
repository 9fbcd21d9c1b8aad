// The five web-view handlers that keep every window on the service.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "shell/context.h"

namespace qm::browsing {

shell::WebViewHandlers page_handlers(shell::Context& ctx);

// A navigation to the document on screen that changes only the fragment (the target has one):
// it loads nothing, so it is allowed without a decision and never watched.
bool same_document(std::string_view current, std::string_view target);

// Leaves a page that must not stay in the window: the engine's own back when there is an entry to
// return to, else a load of leaving_fallback.
void leave_page(shell::Context& ctx, shell::Window& w);
// The remembered location when it is an app URL, else the sign-in URL.
std::string leaving_fallback(const state::AppState& state);

// Where a download goes in the Downloads folder: the proposed file name (or "download"),
// never an existing file nor one another download is writing (" (1)", " (2)"… before the extension).
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view proposed,
                                           const shell::Context& ctx);

}  // namespace qm::browsing
