// The launch page, embedded as it is (cmake/embed-assets.cmake): builds without Brotli.
#include "config/assets.h"

namespace qm::assets {

std::optional<std::string> launch_page_html() { return std::string(launch_page_packed()); }

}  // namespace qm::assets
