// The web-platform permissions a page asks the engine for (notifications, camera, …): which
// ones the shell answers itself, and how.
#pragma once

#include <string_view>

namespace qm::policy {

enum class WebPermission { Notifications, Other };
enum class PermissionAnswer {
    Allow,
    Deny,
    EngineDefault,   // the engine's own handling (it asks the user)
};

// The service's pages may show notifications (the bridge turns them into native ones); every
// other page, or an address that does not parse, is refused them. Other permissions are left to
// the engine.
PermissionAnswer web_permission(WebPermission kind, std::string_view page_url);

}  // namespace qm::policy
