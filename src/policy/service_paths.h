// The paths of the service's two web apps that the shell relies on, in one place: where a location
// may be remembered, where each section the Go menu jumps to lives, which pages the mini window
// keeps, and the pages the shell opens itself. The bridge has them from its configuration
// (browsing/bridge_config.cpp) and keeps no copy.
#pragma once

#include <array>
#include <string_view>
#include <vector>

namespace qm::policy {

inline constexpr std::string_view kSignInPath = "/login";
inline constexpr std::string_view kMiniPagePath = "/orva-mini";
inline constexpr std::string_view kSupportPath = "/support";

// Path prefixes under which a location may be remembered, in order of matching.
extern const std::array<std::string_view, 38> APP_PATHS;

// A section the page shows when the Go menu (or Settings) asks for it. Candidates are in order of
// preference: the page's own link to the first one present is clicked, else a path is loaded.
struct Section {
    std::string_view name;                  // what the menu asks for: lower-case letters, digits, "-"
    std::vector<std::string_view> classic;  // paths in the classic app
    std::vector<std::string_view> group;    // paths in the group app; "{g}" stands for "/g/<slug>"
    std::string_view classic_fallback;      // loaded in the classic app when no link matches; empty:
                                            // the first candidate
};
extern const std::vector<Section> SECTIONS;

// The section of that name; nothing for a name the service has no section for.
const Section* find_section(std::string_view name);

// Besides its own page, the mini window keeps the pages whose path begins with one of these (a
// plain prefix test: "/login" also covers "/login-help"; "/api/" needs its slash): signing in and
// its callbacks. Any other page of the service goes to the main window.
extern const std::array<std::string_view, 7> MINI_STAYS;

}  // namespace qm::policy
