// The five web-view handlers that keep every window on the service.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "app/context.h"

namespace qm::browsing {

shell::WebViewHandlers page_handlers(app::Context& ctx);

// A navigation to the document on screen that changes only the fragment (the target has one):
// it loads nothing, so it is allowed without a decision and never watched.
bool same_document(std::string_view current, std::string_view target);

// The script that leaves a page that must not stay in the window.
std::string leaving_script(std::string_view fallback_location);

// Where a download goes in the Downloads folder: the proposed file name (or "download"),
// never an existing file nor one another download is writing (" (1)", " (2)"… before the extension).
std::filesystem::path download_destination(const std::filesystem::path& folder, std::string_view proposed,
                                           const app::Context& ctx);

}  // namespace qm::browsing
