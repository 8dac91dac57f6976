/*
 * Tests the icon and shape drawing functions by drawing onto a test bitmap of a known background
 * and checking its pixels. A pixel that differs from kBack counts as drawn, and exact colours are
 * read at points of the icons' 24-unit grid, scaled to the bitmap's size. The tests share one
 * piece of state, gGdiplusReady: the drawing calls draw nothing unless CodecStartup has run. The
 * fixture therefore starts GDI+ once per suite, and the test that runs without GDI+ starts it
 * again before it ends.
 */
#include "shell/icons.h"

#include <climits>

#include <gtest/gtest.h>

#include "files/codec/codecs.h"
#include "tests/shell/test_dib.h"

namespace {

// Drawn colours are compared through Rgb, which masks off the alpha byte, while untouched pixels
// are compared whole with kBack.
const u32 kBack = 0x00808080;   // background of every test bitmap (GDI+ may set alpha)
const u32 kMain = 0xFF102030;
const u32 kAccent = 0xFFE04010;

class IconsTest : public ::testing::Test {
  protected:
    // Runs once before the suite's tests and starts GDI+ only when it is not already running, so
    // it never starts twice.
    static void SetUpTestSuite() {
        if (!gGdiplusReady) CodecStartup();
    }
};

// An icon drawn at (0, 0) on a fresh bitmap of its size.
std::vector<u32> Render(i32 id, i32 size, u32 main = kMain, u32 accent = kAccent, u32 back = kBack) {
    TestDib dib(size, size, back);
    DrawIcon(dib.dc, id, 0, 0, size, main, accent);
    return dib.Pixels();
}

// Pixels are stored row by row, size pixels wide, so (x, y) is at y * size + x.
u32 Rgb(const std::vector<u32> &px, i32 size, i32 x, i32 y) { return px[y * size + x] & 0xFFFFFF; }

// Pixel at grid point (u, v) of an icon drawn at size.
u32 GridRgb(const std::vector<u32> &px, i32 size, float u, float v) {
    // Grid coordinates are scaled and then truncated; for example, u = 12.5 at size 40 gives 12.5
    // * 40 / 24 = 20.83, which becomes pixel 20.
    return Rgb(px, size, (i32)(u * size / 24), (i32)(v * size / 24));
}

// Every drawing function on one DC, as a panel's paint would call them.
void DrawAll(HDC dc) {
    // Every primitive is drawn, so a blank bitmap afterwards shows that none of them drew.
    POINT tri[3] = {{2, 2}, {30, 4}, {10, 30}};
    UiFillRoundRect(dc, 2, 2, 28, 20, 6, kMain);
    UiStrokeRoundRect(dc, 2, 2, 28, 20, 6, 2, kMain);
    UiFillEllipse(dc, 4, 4, 20, 20, kMain);
    UiDrawLine(dc, 1, 1, 30, 30, 3, kMain);
    UiFillPolygon(dc, tri, 3, kMain);
    DrawIcon(dc, ICON_MOVE, 0, 0, 32, kMain, kAccent);
}

TEST(IconsWithoutGdiplus, DrawNothingBeforeStartAndAfterShutdown) {
    // GDI+ is shut down if an earlier test started it, so the first check really runs without it.
    if (gGdiplusReady) CodecShutdown();
    TestDib dib(32, 32, kBack);
    DrawAll(dib.dc);
    for (u32 p : dib.Pixels()) ASSERT_EQ(p, kBack) << "before start-up";

    // The same bitmap is reused, which is still kBack everywhere because the first DrawAll changed
    // nothing.
    CodecStartup();
    ASSERT_TRUE(gGdiplusReady);
    DrawAll(dib.dc);
    int changed = 0;
    for (u32 p : dib.Pixels()) changed += p != kBack;
    EXPECT_GT(changed, 100) << "the same calls draw once GDI+ runs";

    CodecShutdown();
    dib.Fill(kBack);
    DrawAll(dib.dc);
    for (u32 p : dib.Pixels()) ASSERT_EQ(p, kBack) << "after shutdown";
    // GDI+ is left running, because IconsTest starts it only once per suite.
    CodecStartup();
}

TEST_F(IconsTest, UnknownIdsDrawNothing) {
    // ICON_COUNT is one past the last id, and INT_MIN and INT_MAX probe the extremes.
    for (i32 id : {-1, (i32)ICON_COUNT, 1000, INT_MIN, INT_MAX}) {
        std::vector<u32> px = Render(id, 48);
        for (u32 p : px) ASSERT_EQ(p, kBack) << "id " << id;
    }
}

TEST_F(IconsTest, EveryKnownIconDrawsInsideItsSquare) {
    for (i32 id = 0; id < ICON_COUNT; id++) {
        // A 48-px icon in the middle of a 96-px bitmap: something is drawn, nothing spills more
        // than a pen's half-width beyond the square.
        TestDib dib(96, 96, kBack);
        DrawIcon(dib.dc, id, 24, 24, 48, kMain, kAccent);
        int inside = 0, outside = 0;
        for (i32 y = 0; y < 96; y++)
            for (i32 x = 0; x < 96; x++) {
                if (dib.At(x, y) == kBack) continue;
                // The 48-px square spans 24 to 72, widened by 2 px on each side for half a pen's
                // width.
                bool inSquare = x >= 22 && x < 74 && y >= 22 && y < 74;
                (inSquare ? inside : outside)++;
            }
        EXPECT_GT(inside, 40) << "icon " << id;
        EXPECT_EQ(outside, 0) << "icon " << id;
    }
}

TEST_F(IconsTest, ResetColoursShowsBlackOverWhite) {
    for (i32 size : {24, 48, 40}) {
        std::vector<u32> px = Render(ICON_RESET_COLORS, size);
        // Size 40 checks a scale that is not whole: grid 17 maps to 28.33, which becomes pixel 28.
        EXPECT_EQ(GridRgb(px, size, 17, 17), 0xFFFFFFu) << "white square, size " << size;
        EXPECT_EQ(GridRgb(px, size, 7, 7), 0x141414u) << "dark square on top, size " << size;
        EXPECT_EQ(GridRgb(px, size, 12.5f, 12.5f), 0x141414u) << "the overlap is dark";
        // The corners beyond both squares stay background.
        EXPECT_EQ(GridRgb(px, size, 22.5f, 22.5f), kBack & 0xFFFFFF);
        EXPECT_EQ(GridRgb(px, size, 20.5f, 5), kBack & 0xFFFFFF);
    }
}

TEST_F(IconsTest, CloseCrossScalesWithTheSize) {
    for (i32 size : {24, 48, 72}) {
        std::vector<u32> px = Render(ICON_CLOSE, size);
        EXPECT_EQ(GridRgb(px, size, 12, 12), kMain & 0xFFFFFF) << size;
        EXPECT_EQ(GridRgb(px, size, 8, 8), kMain & 0xFFFFFF) << size;
        EXPECT_EQ(GridRgb(px, size, 16, 8), kMain & 0xFFFFFF) << size;
        // This point lies above the centre, between the cross's two upper arms.
        EXPECT_EQ(GridRgb(px, size, 12, 6), kBack & 0xFFFFFF) << size;
        EXPECT_EQ(GridRgb(px, size, 2, 2), kBack & 0xFFFFFF) << size;
    }
    // Pen widths scale too: the 1.7-unit stroke is about 2 px wide at 24 and 5 px at 72.
    auto width = [](i32 size) {
        std::vector<u32> px = Render(ICON_RECTANGLE, size);
        int n = 0;
        // Counts main-coloured pixels along the middle row of the left half, which crosses the
        // rectangle's left side once. A 1.7-unit pen is about 1.7 px at 24 and 5.1 px at 72.
        for (i32 x = 0; x < size / 2; x++) n += Rgb(px, size, x, size / 2) == (kMain & 0xFFFFFF);
        return n;
    };
    EXPECT_LE(width(24), 3);
    EXPECT_GE(width(72), 4);
}

TEST_F(IconsTest, IconsDrawAtTheirPosition) {
    TestDib dib(80, 60, kBack);
    DrawIcon(dib.dc, ICON_RESET_COLORS, 30, 10, 48, kMain, kAccent);
    // At size 48, grid points 17 and 7 land on pixels 34 and 14, and these are shifted by the
    // origin (30, 10).
    EXPECT_EQ(dib.Rgb(30 + 34, 10 + 34), 0xFFFFFFu);
    EXPECT_EQ(dib.Rgb(30 + 14, 10 + 14), 0x141414u);
    EXPECT_EQ(dib.At(20, 20), kBack);
}

TEST_F(IconsTest, FaintAccentFillUsesNinetyOf255OfTheAccentAlpha) {
    // The New layer square's tint on white: alpha 90 for an opaque accent, 45 for alpha 128.
    struct Case {
        u32 accent;
        int alpha;
    } cases[] = {{0xFF0000FF, 90}, {0x800000FF, 45}};
    for (const Case &c : cases) {
        // Drawn on white, the layout puts red at bits 16 and green at bits 8. A blue accent at
        // alpha a gives red and green of 255 - a and leaves blue at 255. Alpha 128 gives 90 * 128
        // / 255, about 45.
        std::vector<u32> px = Render(ICON_LAYER_NEW, 48, kMain, c.accent, 0x00FFFFFF);
        u32 p = GridRgb(px, 48, 10, 13);
        // Allows two levels of difference for rounding in the blend.
        EXPECT_NEAR((int)((p >> 16) & 0xFF), 255 - c.alpha, 2);
        EXPECT_NEAR((int)((p >> 8) & 0xFF), 255 - c.alpha, 2);
        EXPECT_EQ(p & 0xFF, 0xFFu);
    }
}

TEST_F(IconsTest, SharedShapes) {
    // The two vectors must match pixel for pixel.
    EXPECT_EQ(Render(ICON_FOLDER, 48), Render(ICON_OPEN, 48)) << "the Browse folder is the Open folder";

    // The struck-through eye is the eye plus the diagonal from (4, 20) to (20, 4).
    std::vector<u32> eye = Render(ICON_EYE, 48), hidden = Render(ICON_EYE_HIDDEN, 48);
    EXPECT_EQ(GridRgb(eye, 48, 12, 12), kMain & 0xFFFFFF) << "pupil";
    EXPECT_EQ(GridRgb(hidden, 48, 12, 12), kMain & 0xFFFFFF);
    // This point lies on the diagonal u + v = 24 but outside the eye's outline.
    EXPECT_EQ(GridRgb(eye, 48, 5.5f, 18.5f), kBack & 0xFFFFFF);
    EXPECT_EQ(GridRgb(hidden, 48, 5.5f, 18.5f), kMain & 0xFFFFFF);
    int onlyInEye = 0;
    // The hidden eye must cover every pixel that the plain eye draws.
    for (size_t i = 0; i < eye.size(); i++) onlyInEye += eye[i] != kBack && hidden[i] == kBack;
    EXPECT_EQ(onlyInEye, 0);

    // Redo is Undo mirrored about the grid's vertical centre line: every pixel of one has a
    // pixel of the other at its mirrored place, give or take one pixel of rasterisation.
    std::vector<u32> undo = Render(ICON_UNDO, 48), redo = Render(ICON_REDO, 48);
    // Looks in a 3x3 neighbourhood, which allows one pixel of rasterisation difference.
    auto drawnNear = [](const std::vector<u32> &px, i32 x, i32 y) {
        for (i32 dy = -1; dy <= 1; dy++)
            for (i32 dx = -1; dx <= 1; dx++) {
                i32 u = x + dx, v = y + dy;
                if (u >= 0 && u < 48 && v >= 0 && v < 48 && px[v * 48 + u] != kBack) return true;
            }
        return false;
    };
    int drawn = 0, unmatched = 0;
    for (i32 y = 0; y < 48; y++)
        for (i32 x = 0; x < 48; x++) {
            if (undo[y * 48 + x] != kBack) {
                drawn++;
                // In a 48-px row, column x mirrors to column 47 - x.
                unmatched += !drawnNear(redo, 47 - x, y);
            }
            // The check runs both ways, so neither icon can have strokes that the other lacks.
            if (redo[y * 48 + x] != kBack) unmatched += !drawnNear(undo, 47 - x, y);
        }
    EXPECT_GT(drawn, 100);
    EXPECT_EQ(unmatched, 0);
    EXPECT_EQ(GridRgb(undo, 48, 4.5f, 8), kMain & 0xFFFFFF) << "Undo's head is on the left";
    EXPECT_EQ(GridRgb(redo, 48, 19.5f, 8), kMain & 0xFFFFFF) << "Redo's head is on the right";
}

TEST_F(IconsTest, RoundRectPrimitives) {
    TestDib dib(40, 30, kBack);
    // Radius larger than half the height: semicircular ends.
    UiFillRoundRect(dib.dc, 0, 0, 40, 20, 30, kMain);
    EXPECT_EQ(dib.Rgb(20, 10), kMain & 0xFFFFFF);
    EXPECT_EQ(dib.Rgb(1, 10), kMain & 0xFFFFFF);
    EXPECT_EQ(dib.Rgb(20, 1), kMain & 0xFFFFFF);
    EXPECT_EQ(dib.At(1, 1), kBack);
    EXPECT_EQ(dib.At(38, 18), kBack);
    // This point is below the 20-px height.
    EXPECT_EQ(dib.At(20, 22), kBack);

    // The stroke stays inside its box: pen 2 around (5, 5, 20, 16).
    dib.Fill(kBack);
    // With radius 0 the corners are square; the box covers x from 5 to 24 and y from 5 to 20.
    UiStrokeRoundRect(dib.dc, 5, 5, 20, 16, 0, 2, kAccent);
    EXPECT_EQ(dib.Rgb(15, 5), kAccent & 0xFFFFFF);
    EXPECT_EQ(dib.Rgb(5, 12), kAccent & 0xFFFFFF);
    EXPECT_EQ(dib.Rgb(24, 12), kAccent & 0xFFFFFF);
    EXPECT_EQ(dib.Rgb(15, 20), kAccent & 0xFFFFFF);
    for (i32 y = 0; y < 30; y++)
        for (i32 x = 0; x < 40; x++)
            if (x < 5 || x >= 25 || y < 5 || y >= 21) {
                ASSERT_EQ(dib.At(x, y), kBack) << x << "," << y;
            }
    EXPECT_EQ(dib.At(15, 12), kBack) << "outline only";
}

TEST_F(IconsTest, EllipsePolygonAndLinePrimitives) {
    TestDib dib(40, 40, kBack);
    UiFillEllipse(dib.dc, 10, 10, 20, 20, kMain);
    EXPECT_EQ(dib.Rgb(20, 20), kMain & 0xFFFFFF);
    EXPECT_EQ(dib.At(11, 11), kBack);
    EXPECT_EQ(dib.At(20, 32), kBack);

    dib.Fill(kBack);
    POINT tri[3] = {{5, 5}, {35, 5}, {5, 35}};
    // A count below three draws nothing, even though the array holds three points.
    UiFillPolygon(dib.dc, tri, 2, kMain);
    for (u32 p : dib.Pixels()) ASSERT_EQ(p, kBack) << "two points are no polygon";
    UiFillPolygon(dib.dc, tri, 3, kMain);
    EXPECT_EQ(dib.Rgb(10, 10), kMain & 0xFFFFFF);
    // This point is beyond the hypotenuse x + y = 40.
    EXPECT_EQ(dib.At(30, 30), kBack);
    // The caller's points are left as they were given.
    EXPECT_EQ(tri[1].x, 35);

    dib.Fill(kBack);
    UiDrawLine(dib.dc, 5, 20, 35, 20, 4, kAccent);
    EXPECT_EQ(dib.Rgb(20, 20), kAccent & 0xFFFFFF);
    // A pen 4 px wide gives a cap of radius 2, so the line reaches x = 3.
    EXPECT_EQ(dib.Rgb(4, 20), kAccent & 0xFFFFFF) << "round cap beyond the end point";
    EXPECT_EQ(dib.At(20, 15), kBack);
}

}  // namespace
