/*
 * Builds the JSON configuration that each window's bridge script receives, splices it into the
 * bridge source, and chooses the user agent of web views. bridge_config_json gathers build values,
 * URL-policy lists and a per-section table into one object and serialises it compactly.
 * bridge_script then puts that text in place of every placeholder. The user-agent functions append
 * the identity token either to the engine's own agent or, on "windows", to a Chrome and Edge
 * identification built from the runtime's major version.
 */
#include "browsing/bridge_config.h"

#include <array>
#include <cmath>
#include <nlohmann/json.hpp>

#include "config/build_values.h"
#include "config/version.h"
#include "policy/service_paths.h"
#include "policy/url_policy.h"

namespace qm::browsing {

namespace {
// Where the title-bar control cluster of an overlay title bar sits, in window pixels.
constexpr double kLightsBottom = 46.0;
constexpr double kLightsMiddle = 26.0;
constexpr double kLightsRight = 90.0;

template <typename Names>
nlohmann::json string_list(const Names& names) {
    nlohmann::json list = nlohmann::json::array();
    for (std::string_view name : names) list.push_back(std::string(name));
    return list;
}

// {"home":{"classic":[…],"classicFallback":"/post-login","group":[…]},…}: what the bridge's section
// jumps need of each section.
nlohmann::json section_table() {
    // Each row holds the section's classic and group lists; classicFallback is added only when the
    // section's fallback is not empty.
    nlohmann::json table = nlohmann::json::object();
    for (const policy::Section& section : policy::SECTIONS) {
        nlohmann::json row = {{"classic", string_list(section.classic)}, {"group", string_list(section.group)}};
        if (!section.classic_fallback.empty()) row["classicFallback"] = std::string(section.classic_fallback);
        table[std::string(section.name)] = std::move(row);
    }
    return table;
}
}  // namespace

std::string bridge_config_json(std::string_view platform, std::string_view label, WindowMode mode,
                               const std::optional<std::string>& start, double zoom) {
    nlohmann::json cfg = nlohmann::json::object();   // std::map: members in ascending byte order
    // The URL policy's values and the service's paths that the page needs too: the bridge holds no
    // copy of its own.
    cfg["apexDomain"] = std::string(build::kApexDomain);
    cfg["authHosts"] = string_list(build::kSignInHosts);
    cfg["defaultStart"] = policy::sign_in_url();
    cfg["groupHost"] = std::string(build::kGroupAppHost);
    cfg["label"] = std::string(label);
    cfg["lightsBottom"] = kLightsBottom;
    cfg["lightsMiddle"] = kLightsMiddle;
    cfg["lightsRight"] = kLightsRight;
    cfg["mini"] = mode == WindowMode::Mini;
    cfg["miniPath"] = std::string(policy::kMiniPagePath);
    cfg["miniStays"] = string_list(policy::MINI_STAYS);
    cfg["overlay"] = false;   // the Linux and Windows shells keep the system title bar
    cfg["platform"] = std::string(platform);
    cfg["sections"] = section_table();
    // A missing start is written as null, so the member is always present.
    cfg["start"] = start ? nlohmann::json(*start) : nlohmann::json(nullptr);
    cfg["systemSchemes"] = string_list(policy::SYSTEM_SCHEMES);
    cfg["version"] = std::string(config::app_version());
    // JSON cannot hold NaN or infinity, so a non-finite zoom is written as null instead.
    cfg["zoom"] = std::isfinite(zoom) ? nlohmann::json(zoom) : nlohmann::json(nullptr);
    // An indent of -1 gives compact output; the replace handler writes invalid UTF-8 in any string
    // as U+FFFD instead of throwing.
    return cfg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string bridge_script(std::string_view bridge_source, std::string_view config_json) {
    std::string out;
    out.reserve(bridge_source.size() + config_json.size());
    size_t pos = 0;
    while (true) {
        // The search resumes after the placeholder just replaced, so inserted configuration text
        // is never searched again: a source with two placeholders gets two copies.
        const size_t hit = bridge_source.find(kConfigPlaceholder, pos);
        if (hit == std::string_view::npos) break;
        out.append(bridge_source.substr(pos, hit - pos));
        out.append(config_json);
        pos = hit + kConfigPlaceholder.size();
    }
    // The text after the last placeholder, or the whole source when there was none.
    out.append(bridge_source.substr(pos));
    return out;
}

std::string identity_token() { return std::string(kIdentityToken) + std::string(config::app_version()); }

std::string desktop_user_agent(std::string_view engine_user_agent) {
    // With no engine agent, the token stands alone and has no leading space.
    if (engine_user_agent.empty()) return identity_token();
    return std::string(engine_user_agent) + " " + identity_token();
}

std::string windows_user_agent(const std::optional<std::string>& runtime_version) {
    std::string major = "132";
    // When there is no ".", find returns npos and substr keeps the whole text: "131.0.2903.70"
    // gives "131", and "131" stays "131".
    if (runtime_version) major = runtime_version->substr(0, runtime_version->find('.'));
    return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + major +
           ".0.0.0 Safari/537.36 Edg/" + major + ".0.0.0 " + identity_token();
}

std::string web_view_user_agent(std::string_view platform, std::string_view engine_user_agent,
                                const std::optional<std::string>& engine_version) {
    if (platform == "windows") return windows_user_agent(engine_version);
    return desktop_user_agent(engine_user_agent);
}

}  // namespace qm::browsing
