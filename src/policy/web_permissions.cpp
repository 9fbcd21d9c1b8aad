/*
 * Answers only notification requests itself: it allows them when the page URL parses to an https
 * page of the service, and refuses them otherwise.
 */
#include "policy/web_permissions.h"

#include "policy/url_policy.h"
#include "url/url.h"

namespace qm::policy {

PermissionAnswer web_permission(WebPermission kind, std::string_view page_url) {
    if (kind != WebPermission::Notifications) return PermissionAnswer::EngineDefault;
    const auto page = url::parse(page_url);
    return page && is_app_url(*page) ? PermissionAnswer::Allow : PermissionAnswer::Deny;
}

}  // namespace qm::policy
