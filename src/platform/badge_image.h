// The unread-count picture: 32 x 32 straight RGBA, rows top to bottom.
#pragma once

#include <array>
#include <cstdint>

namespace qm::platform {

inline constexpr int kBadgeSize = 32;
using BadgeImage = std::array<std::uint8_t, kBadgeSize * kBadgeSize * 4>;

BadgeImage badge_image(std::int64_t count);   // count >= 1

}  // namespace qm::platform
