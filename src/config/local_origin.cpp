/*
 * Builds the launch page's URL from the local-origin constants and checks parsed URLs against
 * them: equal scheme and host, plus the exact path for the launch page.
 */
#include "config/local_origin.h"

namespace qm::config {

std::string launch_page_url() {
    return std::string(kLocalScheme) + "://" + std::string(kLocalHost) + std::string(kLaunchPagePath);
}

bool is_local_page(const url::Url& page) {
    return page.scheme == kLocalScheme && page.host && *page.host == kLocalHost;
}

bool is_launch_page(const url::Url& address) {
    return is_local_page(address) && address.pathname() == kLaunchPagePath;
}

}  // namespace qm::config
