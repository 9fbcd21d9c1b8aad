/*
 * Draws the unread-count badge into a 32 x 32 RGBA buffer. It first paints a disc whose alpha
 * fades over its edge, then paints white cells of a 3 x 5 bitmap font, each cell scaled up to a
 * square block. find_glyph looks a character up in kFont, and put writes one pixel's four bytes at
 * (y * 32 + x) * 4.
 */
#include "platform/badge_image.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace qm::platform {

namespace {

constexpr std::uint8_t kDisc[3] = {229, 72, 77};

// 3 x 5 cells per character; in each row value 4 is the left column, 2 the middle, 1 the right.
struct Glyph {
    char ch;
    std::uint8_t rows[5];
};
constexpr Glyph kFont[] = {
    {'0', {7, 5, 5, 5, 7}}, {'1', {2, 6, 2, 2, 7}}, {'2', {7, 1, 7, 4, 7}}, {'3', {7, 1, 7, 1, 7}},
    {'4', {5, 5, 7, 1, 1}}, {'5', {7, 4, 7, 1, 7}}, {'6', {7, 4, 7, 5, 7}}, {'7', {7, 1, 1, 1, 1}},
    {'8', {7, 5, 7, 5, 7}}, {'9', {7, 5, 7, 1, 7}}, {'+', {0, 2, 7, 2, 0}},
};

const Glyph* find_glyph(char ch) {
    for (const Glyph& g : kFont)
        if (g.ch == ch) return &g;
    return nullptr;
}

void put(BadgeImage& image, int x, int y, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    const std::size_t i = (static_cast<std::size_t>(y) * kBadgeSize + static_cast<std::size_t>(x)) * 4;
    image[i] = r;
    image[i + 1] = g;
    image[i + 2] = b;
    image[i + 3] = a;
}

}  // namespace

BadgeImage badge_image(std::int64_t count) {
    BadgeImage image{};

    // The disc: full inside radius 15, anti-aliased over the last pixel up to radius 16.
    for (int y = 0; y < kBadgeSize; ++y) {
        for (int x = 0; x < kBadgeSize; ++x) {
            const double dx = x - 15.5;
            const double dy = y - 15.5;
            const double d = std::sqrt(dx * dx + dy * dy);
            // The centre 15.5 lies between the middle pixels. A pixel at distance 15.2 gets full
            // coverage, one at 15.7 gets 0.3 (alpha 76), and one at 16 or beyond gets 0.
            const double coverage = std::clamp(16.0 - d, 0.0, 1.0);
            const double alpha = std::clamp(coverage * 255.0, 0.0, 255.0);
            put(image, x, y, kDisc[0], kDisc[1], kDisc[2], static_cast<std::uint8_t>(alpha));
        }
    }

    // A single digit at scale 4; ten or more is "9+" at scale 3.
    std::string_view text;
    int scale = 3;
    char digit[1];
    // A count below 1 leaves text empty, so only the disc is drawn.
    if (count >= 1 && count <= 9) {
        digit[0] = static_cast<char>('0' + count);
        text = std::string_view(digit, 1);
        scale = 4;
    } else if (count >= 10) {
        text = "9+";
    }
    const int n = static_cast<int>(text.size());
    // Each character takes 4 cells (3 plus a gap), less the last gap. One digit at scale 4 is 12
    // px wide, so x0 = 10 and y0 = 6. "9+" at scale 3 is 21 px wide, so x0 = 5 and y0 = 8 after
    // integer division.
    const int x0 = (kBadgeSize - (4 * n - 1) * scale) / 2;
    const int y0 = (kBadgeSize - 5 * scale) / 2;
    for (int k = 0; k < n; ++k) {
        const Glyph* glyph = find_glyph(text[static_cast<std::size_t>(k)]);
        // A character missing from kFont is skipped, and the disc shows where it would be.
        if (!glyph) continue;
        for (int r = 0; r < 5; ++r) {
            for (int c = 0; c < 3; ++c) {
                // 4 >> c gives 4, 2 and 1 for columns 0, 1 and 2, which matches the font's bits
                // from left to right.
                if (!(glyph->rows[r] & (4 >> c))) continue;
                const int left = x0 + 4 * scale * k + scale * c;
                const int top = y0 + scale * r;
                for (int py = top; py < top + scale; ++py)
                    for (int px = left; px < left + scale; ++px) put(image, px, py, 255, 255, 255, 255);
            }
        }
    }
    return image;
}

}  // namespace qm::platform
