#include "policy/service_paths.h"

namespace qm::policy {

// Only "/g/" (the group app's per-group paths) ends with a slash.
const std::array<std::string_view, 38> APP_PATHS = {
    "/g/", "/dashboard", "/home", "/schedules", "/schedule-generator", "/schedule-studio",
    "/availability", "/credentials", "/history", "/rules", "/unassigned", "/validate",
    "/confirmations", "/lines", "/notifications", "/reports", "/send-email", "/site-emails",
    "/solver", "/sync-calendars", "/system", "/tasks", "/team-tasks", "/chat", "/fellows",
    "/profile", "/radiologists", "/sites", "/changelog", "/connect-claude", "/my-analytics",
    "/my-availability", "/my-profile", "/my-schedule", "/site-billing", "/site-profile",
    "/site-schedule", "/admin",
};

// The paths are those the two web apps show each role today; a role sees only some of the links.
const std::vector<Section> SECTIONS = {
    {"home", {"/dashboard", "/home", "/site-schedule"}, {"{g}"}, "/post-login"},
    {"schedule", {"/schedules", "/my-schedule", "/site-schedule"}, {"{g}/schedules", "{g}/me/schedule"}, {}},
    {"availability", {"/availability", "/my-availability"}, {"{g}/me/availability", "{g}/time-off"}, {}},
    {"people", {"/radiologists"}, {"{g}/users"}, {}},
    {"settings", {"/profile", "/my-profile"}, {"{g}/profile", "{g}/me/profile"}, {}},
};

const Section* find_section(std::string_view name) {
    for (const Section& section : SECTIONS) {
        if (section.name == name) return &section;
    }
    return nullptr;
}

const std::array<std::string_view, 7> MINI_STAYS = {
    kSignInPath, "/register", "/setup-account", "/forgot-password", "/reset-password", "/post-login", "/api/",
};

}  // namespace qm::policy
