#include "engine/heal.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace {

u32 Grey(u32 v) { return 0xFF000000u | v << 16 | v << 8 | v; }

struct Image {
    i32 w, h;
    std::vector<u32> px;
    std::vector<u8> mask;
    Image(i32 width, i32 height, u32 fill) : w(width), h(height), px((size_t)width * height, fill), mask(px.size(), 0) {}
    void Fill(i32 x0, i32 y0, i32 x1, i32 y1, u32 v) {
        for (i32 y = y0; y < y1; y++)
            for (i32 x = x0; x < x1; x++) px[(size_t)y * w + x] = v;
    }
    Rect Paint(i32 x0, i32 y0, i32 x1, i32 y1, u8 coverage = 255) {
        for (i32 y = y0; y < y1; y++)
            for (i32 x = x0; x < x1; x++) mask[(size_t)y * w + x] = coverage;
        return {x0, y0, x1, y1};
    }
    // Runs the solver on a copy; pixels outside the mask must come back unchanged.
    std::vector<u32> Heal(Rect bounds, bool useOffset, i32 dx, i32 dy, i32 opacity) const {
        std::vector<u32> out = px;
        HealRegion(px.data(), w, h, mask.data(), bounds, useOffset, dx, dy, opacity, out.data());
        for (size_t i = 0; i < px.size(); i++)
            if (!mask[i]) {
                EXPECT_EQ(out[i], px[i]) << "unpainted pixel " << i << " changed";
            }
        return out;
    }
};

// A dark 5 x 5 spot (value 20) in a grey 128 field, healed from 30 px right and 10 px down.
// The colour difference along the border is spread over the spot and added to the source.
struct BrushCase {
    const char *name;
    std::function<void(Image &)> source;  // prepares the source area
    i32 dx, dy, opacity;
    u32 expected;  // grey value of every healed pixel
};

TEST(HealRegion, HealingBrushCorrectsTheSourceToTheSurroundings) {
    const BrushCase cases[] = {
        // Source grey around, lighter inside: the border matches, so the source's 160 lands as is.
        {"lighter inside", [](Image &im) { im.Fill(40, 20, 45, 25, Grey(160)); }, 30, 10, 100, 160},
        // The whole source area lighter (200): shifted by the border difference -72 to grey.
        {"lighter around", [](Image &im) { im.Fill(30, 12, 58, 36, Grey(200)); }, 30, 10, 100, 128},
        // Half opacity: halfway between 20 and 160, (160 - 20) x 0.5 + 20 = 90.5, truncated.
        {"half opacity", [](Image &im) { im.Fill(40, 20, 45, 25, Grey(160)); }, 30, 10, 50, 90},
        // The source reaches past the right edge (x 38..43 of 40): the edge column repeats.
        // Columns 0..7 are darker so that reading into the next row would show.
        {"clamped source",
         [](Image &im) {
             im.Fill(37, 0, 40, 40, Grey(200));
             im.Fill(0, 0, 8, 40, Grey(60));
         },
         8, 0, 100, 128},
    };
    for (const BrushCase &c : cases) {
        const i32 w = c.dx == 8 ? 40 : 60;
        Image im(w, 40, Grey(128));
        c.source(im);
        const i32 x0 = c.dx == 8 ? 30 : 10;
        im.Fill(x0, 10, x0 + 5, 15, Grey(20));
        const Rect b = im.Paint(x0, 10, x0 + 5, 15);
        std::vector<u32> out = im.Heal(b, true, c.dx, c.dy, c.opacity);
        for (i32 y = 10; y < 15; y++)
            for (i32 x = x0; x < x0 + 5; x++) EXPECT_EQ(out[(size_t)y * w + x], Grey(c.expected)) << c.name;
    }
}

// Spot Healing on vertical stripes (3 px at 50, 3 px at 200): the search finds a place whose
// surroundings match exactly, so the spot is rebuilt with the stripes it covered.
TEST(HealRegion, SpotHealingFindsAMatchingPlace) {
    const i32 w = 80, h = 60;
    Image im(w, h, 0);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) im.px[(size_t)y * w + x] = Grey((x / 3) % 2 ? 200 : 50);
    const std::vector<u32> clean = im.px;
    im.Fill(30, 25, 35, 30, Grey(0));
    const Rect b = im.Paint(30, 25, 35, 30);
    std::vector<u32> out = im.Heal(b, false, 0, 0, 100);
    EXPECT_EQ(out, clean);
}

// Without an admissible source (every place but the spot itself would leave a 3 x 3 image, and
// offsets within 2 px of zero are not tried; or fewer than 8 pixels surround the spot) the spot
// takes the colour interpolated from its border, not border plus its own dark value.
TEST(HealRegion, SpotHealingWithoutSourceInterpolatesTheBorder) {
    struct NoSource {
        i32 w, h, x, y;
    };
    const NoSource cases[] = {{3, 3, 1, 1}, {2, 2, 0, 1}, {1, 5, 0, 2}};
    for (const NoSource &c : cases) {
        Image im(c.w, c.h, Grey(128));
        im.px[(size_t)c.y * c.w + c.x] = 0x40141414u;  // dark and half transparent
        const Rect b = im.Paint(c.x, c.y, c.x + 1, c.y + 1);
        std::vector<u32> out = im.Heal(b, false, 0, 0, 100);
        // Colour from the border; alpha stays as it was without a source.
        EXPECT_EQ(out[(size_t)c.y * c.w + c.x], 0x40808080u) << c.w << "x" << c.h;
    }
}

TEST(HealRegion, EmptyBoundsChangeNothing) {
    Image im(10, 10, Grey(90));
    im.Paint(2, 2, 4, 4);
    std::vector<u32> out = im.px;
    HealRegion(im.px.data(), 10, 10, im.mask.data(), Rect{12, 12, 20, 20}, true, 3, 3, 100, out.data());
    EXPECT_EQ(out, im.px);
}

TEST(HealPushPull, KnownValuesSpreadAndStay) {
    // A 5 x 3 field with weights on the left and right columns only.
    std::vector<float> rgb(15 * 3, 99.0f), weight(15, 0.0f);
    for (i32 y = 0; y < 3; y++) {
        for (int c = 0; c < 3; c++) {
            rgb[(y * 5 + 0) * 3 + c] = 10;
            rgb[(y * 5 + 4) * 3 + c] = 10;
        }
        weight[y * 5] = weight[y * 5 + 4] = 1;
    }
    HealPushPull(rgb.data(), weight.data(), 5, 3);
    for (float v : rgb) EXPECT_FLOAT_EQ(v, 10);
    // Nothing known at all: everything becomes zero.
    std::vector<float> none(4 * 3, 5.0f), zero(4, 0.0f);
    HealPushPull(none.data(), zero.data(), 2, 2);
    for (float v : none) EXPECT_EQ(v, 0);
}

}  // namespace
