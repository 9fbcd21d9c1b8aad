// The page assets and capability grants embedded at build time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm::assets {

std::string_view bridge_source();        // bridge/bridge.js with its configuration placeholder
std::string_view launch_page_packed();   // dist/index.html as embedded: Brotli on Linux, as it is on Windows
std::string_view capability_local();     // capabilities/local.json
std::string_view capability_web();       // capabilities/quillmarch-web.json
std::string_view window_icon_png();      // icons/128x128.png, the default window icon

// The launch page, decompressed; nothing when the embedded bytes are damaged.
std::optional<std::string> launch_page_html();

}  // namespace qm::assets
