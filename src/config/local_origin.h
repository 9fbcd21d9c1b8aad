// The shell's local page origin: one custom scheme and host, defined here only.
#pragma once

#include <string>
#include <string_view>

#include "url/url.h"

namespace qm::config {

inline constexpr std::string_view kLocalScheme = "qm-app";
inline constexpr std::string_view kLocalHost = "localhost";
inline constexpr std::string_view kLaunchPagePath = "/index.html";

std::string launch_page_url();                    // "qm-app://localhost/index.html"
bool is_local_page(const url::Url& page);         // a page of the local page origin
// The one page the local origin serves: "/index.html" (any query); everything else is not found.
bool is_launch_page(const url::Url& address);

}  // namespace qm::config
