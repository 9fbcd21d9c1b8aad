// The unread-count picture, pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include "platform/badge_image.h"

namespace qm::platform {
namespace {

// One pixel's four channels as ints, so comparisons and failure messages show numbers.
struct Rgba {
    int r, g, b, a;
    bool operator==(const Rgba&) const = default;
};

// The image is 32 pixels wide with four RGBA bytes per pixel, row by row; pixel (2, 1) starts at
// byte (1 * 32 + 2) * 4 = 136.
Rgba pixel(const BadgeImage& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * 32 + static_cast<std::size_t>(x)) * 4;
    return {image[i], image[i + 1], image[i + 2], image[i + 3]};
}

// Lets gtest print an Rgba in failure messages.
void PrintTo(const Rgba& p, std::ostream* os) { *os << "(" << p.r << "," << p.g << "," << p.b << "," << p.a << ")"; }

constexpr Rgba kWhite{255, 255, 255, 255};
// The disc colour at a given alpha; only alpha varies across the disc.
Rgba disc(int alpha) { return {229, 72, 77, alpha}; }

// The text drawn at font-cell resolution: "#" where the cell at (column, row) of the text
// is white, "." where it is not. Each cell must be uniformly one or the other.
std::string text_cells(const BadgeImage& image, int x0, int y0, int columns, int scale) {
    // Each font cell is a scale-by-scale square at (x0 + column * scale, y0 + row * scale). The
    // five rows are joined by "/", and "?" marks a partly white cell, so a glyph off by a pixel
    // shows up.
    std::string out;
    for (int row = 0; row < 5; ++row) {
        if (row) out += '/';
        for (int column = 0; column < columns; ++column) {
            int white = 0;
            for (int dy = 0; dy < scale; ++dy)
                for (int dx = 0; dx < scale; ++dx)
                    white += pixel(image, x0 + column * scale + dx, y0 + row * scale + dy) == kWhite;
            out += white == scale * scale ? '#' : white == 0 ? '.' : '?';
        }
    }
    return out;
}

// Counts white pixels outside the rectangle, which proves nothing is drawn beyond the glyph's
// cells.
int white_pixels_outside(const BadgeImage& image, int left, int top, int width, int height) {
    int count = 0;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const bool inside = x >= left && x < left + width && y >= top && y < top + height;
            if (!inside && pixel(image, x, y) == kWhite) ++count;
        }
    return count;
}

// The centre pixel is text, the corner is fully transparent, and (16, 1) lies inside the disc at
// full alpha.
TEST(BadgeImage, OneFromTheDescription) {
    const BadgeImage image = badge_image(1);
    EXPECT_EQ(pixel(image, 15, 15), kWhite);
    EXPECT_EQ(pixel(image, 0, 0), disc(0));
    EXPECT_EQ(pixel(image, 16, 1), disc(255));
    // Cells of 4 x 4 pixels, the glyph in columns 10 to 21 and rows 6 to 25.
    EXPECT_EQ(text_cells(image, 10, 6, 3, 4), ".#./##./.#./.#./###");
    EXPECT_EQ(white_pixels_outside(image, 10, 6, 12, 20), 0);
}

struct DigitCase {
    int count;
    const char* cells;
};

class BadgeDigit : public ::testing::TestWithParam<DigitCase> {};

// Every single digit uses the same three-by-five cells at scale four: 12 by 20 pixels from (10,
// 6).
TEST_P(BadgeDigit, DrawsTheDigitCentredAtScaleFour) {
    const BadgeImage image = badge_image(GetParam().count);
    EXPECT_EQ(text_cells(image, 10, 6, 3, 4), GetParam().cells);
    EXPECT_EQ(white_pixels_outside(image, 10, 6, 12, 20), 0);
}

INSTANTIATE_TEST_SUITE_P(Digits, BadgeDigit,
                         ::testing::Values(DigitCase{1, ".#./##./.#./.#./###"}, DigitCase{2, "###/..#/###/#../###"},
                                           DigitCase{3, "###/..#/###/..#/###"}, DigitCase{4, "#.#/#.#/###/..#/..#"},
                                           DigitCase{5, "###/#../###/..#/###"}, DigitCase{6, "###/#../###/#.#/###"},
                                           DigitCase{7, "###/..#/..#/..#/..#"}, DigitCase{8, "###/#.#/###/#.#/###"},
                                           DigitCase{9, "###/#.#/###/..#/###"}));

// Two glyphs three cells wide with one empty column between make seven columns, which at scale
// three is 21 by 15 pixels from (5, 8). Every count from 10 up to the largest int64 gives the same
// image.
TEST(BadgeImage, TenAndMoreIsNinePlusAtScaleThree) {
    const BadgeImage image = badge_image(10);
    // "9" in columns 5 to 13, "+" in columns 17 to 25, rows 8 to 22; one empty font column between.
    EXPECT_EQ(text_cells(image, 5, 8, 7, 3), "###..../#.#..#./###.###/..#..#./###....");
    EXPECT_EQ(white_pixels_outside(image, 5, 8, 21, 15), 0);
    for (const std::int64_t count : {std::int64_t{11}, std::int64_t{99}, std::int64_t{100000},
                                     std::numeric_limits<std::int64_t>::max()}) {
        EXPECT_EQ(badge_image(count), image) << count;
    }
}

// The samples fit a centre at (15.5, 15.5). At (0, 15) the offsets are 15.5 and 0.5, so the
// distance is about 15.508, and 0.492 * 255 truncates to 125.
TEST(BadgeImage, DiscEdgeIsAntiAliased) {
    const BadgeImage image = badge_image(1);
    struct Sample {
        int x, y, alpha;
    };
    // alpha = trunc(clamp(16 - distance, 0, 1) * 255)
    for (const Sample s : {Sample{0, 15, 125}, Sample{0, 16, 125}, Sample{31, 15, 125}, Sample{15, 0, 125},
                           Sample{16, 31, 125}, Sample{1, 9, 27}, Sample{26, 27, 109}, Sample{27, 27, 0},
                           Sample{4, 4, 0}, Sample{31, 31, 0}, Sample{3, 15, 255}, Sample{15, 30, 255}}) {
        EXPECT_EQ(pixel(image, s.x, s.y), disc(s.alpha)) << s.x << "," << s.y;
    }
}

// Anti-aliasing changes only the disc's alpha: every pixel is opaque white or the disc colour at
// some alpha, never a blend of the two.
TEST(BadgeImage, OnlyDiscColourOrOpaqueWhite) {
    for (const std::int64_t count : {1, 4, 8, 10, 1000}) {
        const BadgeImage image = badge_image(count);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const Rgba p = pixel(image, x, y);
                EXPECT_TRUE(p == kWhite || (p.r == 229 && p.g == 72 && p.b == 77)) << count << " at " << x << "," << y;
            }
    }
}

// Alpha must not change under a left-right mirror or under a swap of x and y, so the disc is
// symmetric both ways.
TEST(BadgeImage, DiscIsSymmetric) {
    const BadgeImage image = badge_image(8);   // "8" is itself mirror-symmetric left to right
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            EXPECT_EQ(pixel(image, x, y).a, pixel(image, 31 - x, y).a) << x << "," << y;
            EXPECT_EQ(pixel(image, x, y).a, pixel(image, y, x).a) << x << "," << y;
        }
}

}  // namespace
}  // namespace qm::platform
