// Links of the shell's own scheme and the second-launch message.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "url/url.h"

namespace qm::links {

inline constexpr std::string_view kLinkScheme = "quillmarch";
inline constexpr std::uint32_t kSecondLaunchDataId = 1543;
inline constexpr std::uint32_t kLegacySecondLaunchDataId = 1542;

// A command line yields a link only with exactly one argument after the program
// path, parsing as a URL of the link scheme.
std::optional<url::Url> link_from_command_line(const std::vector<std::string>& argv);

// The first link that names an app location, as that location.
std::optional<url::Url> deep_link_target(const std::vector<url::Url>& links);

// The new-links notification payload: a JSON array of URL strings; nothing when malformed.
std::optional<std::vector<url::Url>> parse_links_payload(std::string_view json_text);

struct SecondLaunch {
    std::string working_directory;
    std::vector<std::string> arguments;   // program path first
};

// Text that is not valid UTF-8 has each bad sequence replaced with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Working directory, then a zero byte and each argument, all UTF-8.
std::string encode_second_launch(const SecondLaunch& launch);
// Identifier 1543: split at zero bytes; 1542: up to the first zero byte, split at "|";
// any other identifier: nothing.
std::optional<SecondLaunch> decode_second_launch(std::uint32_t data_id, std::string_view payload);

}  // namespace qm::links
