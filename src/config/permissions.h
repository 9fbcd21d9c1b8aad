// Page permission grants (the capabilities) and the decision made for every page command.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace qm::config {

inline constexpr std::string_view kWindowDragCommand = "window_start_drag";

struct Capability {
    std::string identifier;
    std::vector<std::string> windows;      // label patterns, "*" matches any text
    bool local = false;                    // covers the local pages
    std::vector<std::string> remote_urls;  // URL patterns such as "https://*.example.com/*"
    std::vector<std::string> permissions;  // "allow-desktop-notify", "deny-…", "allow-window-start-drag"
};

Result<Capability> parse_capability(std::string_view json_text);

class Permissions {
public:
    // Only the grantable commands can ever be allowed, whatever a capability names.
    Permissions(std::vector<Capability> capabilities, std::vector<std::string_view> grantable);
    static Permissions from_capabilities(const std::vector<std::string_view>& capability_texts,
                                         std::vector<std::string_view> grantable);

    // True when a grant names the command for this window label and this page.
    // page_url is the calling top frame's URL text; anything unparsable is refused.
    bool allows(std::string_view command, std::string_view window_label, std::string_view page_url) const;

private:
    std::vector<Capability> capabilities_;
    std::vector<std::string_view> grantable_;
};

// The permission names of a command: "desktop_set_badge" -> "allow-desktop-set-badge".
std::string allow_permission(std::string_view command);
std::string deny_permission(std::string_view command);

}  // namespace qm::config
