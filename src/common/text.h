// UTF-8 text helpers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qm::text {

// Removes Unicode White_Space characters from both ends.
std::string_view trim_white_space(std::string_view s);
// The first max_scalars Unicode scalar values of valid UTF-8 text, never splitting one.
std::string truncate_scalars(std::string_view s, std::size_t max_scalars);

}  // namespace qm::text
