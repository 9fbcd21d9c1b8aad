// The fixed URL classes that keep windows on the service.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "url/url.h"

namespace qm::policy {

// Link schemes that belong to the system's own handlers (mail, telephone, calendars, maps).
extern const std::array<std::string_view, 8> SYSTEM_SCHEMES;

std::string sign_in_url();   // "https://" + apex domain + "/login"
std::string support_url();   // "https://" + apex domain + "/support"

// Host test of the service: trailing dots removed, ASCII lower-cased, equal to the
// apex domain or ending with "." + apex domain.
bool is_app_host(std::string_view host);

bool is_app_url(const url::Url& u);
bool is_auth_url(const url::Url& u);
bool is_internal_url(const url::Url& u);
bool is_system_scheme(std::string_view scheme);
bool can_open_externally(const url::Url& u);
std::optional<std::string> rememberable_url(const url::Url& u);

}  // namespace qm::policy
