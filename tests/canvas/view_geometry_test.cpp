#include "canvas/view.h"

#include <cmath>

#include <gtest/gtest.h>

namespace {

struct DocHolder {
    Document *doc;
    DocHolder(i32 w, i32 h) : doc(DocAlloc(w, h, 72)) {}
    ~DocHolder() { DocDestroy(doc); }
};

// Screen position of an image point through the geometry, and back.
double ToScreen(const ViewGeometry &g, double v, bool vertical) {
    return (vertical ? g.originY : g.originX) + v * g.scale;
}
double ToImage(const ViewGeometry &g, double s, bool vertical) {
    return (s - (vertical ? g.originY : g.originX)) / g.scale;
}

TEST(ViewGeometry, MapsImageToScreenAndBackAtSeveralZoomsAndDpis) {
    struct Case {
        double zoom;
        u32 dpi;
        i32 scrollX, scrollY;
        double scale;
        i32 originX, originY;
    } cases[] = {
        // 1000 x 800 in a 400 x 300 client: neither axis fits, the origin is minus the scroll.
        {1.0, 96, 100, 50, 1.0, -100, -50},
        {2.0, 144, 30, 700, 3.0, -30, -700},
        {0.25, 192, 3, 9, 0.5, -3, -9},    // 500 x 400 does not fit 400 x 300 either
        {0.1, 96, 40, 40, 0.1, 150, 110},  // 100 x 80 fits both axes: centred, scroll ignored
        {0.35, 96, 5, 0, 0.35, 25, 10},    // 350 x 280: centred at floor(50 / 2), floor(20 / 2)
    };
    for (const Case &c : cases) {
        DocHolder d(1000, 800);
        d.doc->zoom = c.zoom;
        d.doc->scrollX = c.scrollX;
        d.doc->scrollY = c.scrollY;
        ViewGeometry g = ViewGeometryFor(d.doc, 400, 300, c.dpi);
        EXPECT_DOUBLE_EQ(g.scale, c.scale) << c.zoom << " at " << c.dpi;
        EXPECT_EQ(g.originX, c.originX) << c.zoom << " at " << c.dpi;
        EXPECT_EQ(g.originY, c.originY) << c.zoom << " at " << c.dpi;
        EXPECT_EQ(g.clientWidth, 400);
        EXPECT_EQ(g.clientHeight, 300);
        for (double v : {0.0, 0.5, 17.25, 999.0}) {
            EXPECT_NEAR(ToImage(g, ToScreen(g, v, false), false), v, 1e-9);
            EXPECT_NEAR(ToImage(g, ToScreen(g, v, true), true), v, 1e-9);
        }
        // The pixel under a screen point is the floor of its image coordinate, unclamped.
        EXPECT_LT(ToImage(g, g.originX - 1, false), 0.0);
        EXPECT_EQ((i32)std::floor(ToImage(g, g.originX + c.scale * 7.5, false)), 7);
    }
}

TEST(ViewGeometry, ScrollClampsAtBothEndsPerAxis) {
    DocHolder d(1000, 100);
    d.doc->zoom = 1.5;  // content 1500 x 150 at 96 DPI in 400 x 300: only x scrolls
    struct Case {
        i32 inX, inY, outX, outY;
    } cases[] = {{-5, -5, 0, 0}, {1100, 40, 1100, 0}, {1101, 0, 1100, 0}, {999999, 7, 1100, 0}};
    for (const Case &c : cases) {
        d.doc->scrollX = c.inX;
        d.doc->scrollY = c.inY;
        ViewClampScrollFor(d.doc, 400, 300, 96);
        EXPECT_EQ(d.doc->scrollX, c.outX) << c.inX;
        EXPECT_EQ(d.doc->scrollY, c.outY) << c.inY;
    }
    // The content length is ceil(size x scale): 333 x 1.01 = 336.33 gives 337 - 300 = 37.
    DocHolder e(10, 333);
    e.doc->zoom = 1.01;
    e.doc->scrollY = 500;
    ViewClampScrollFor(e.doc, 400, 300, 96);
    EXPECT_EQ(e.doc->scrollY, 37);
}

TEST(ViewGeometry, PresetStepsFollowTheTable) {
    struct Case {
        double from;
        i32 dir;
        double to;
    } cases[] = {
        {64, 1, 64},          {0.02, -1, 0.02},     {0.0833, 1, 0.125}, {0.0832, 1, 0.0833},
        {0.08325, 1, 0.125},  {0.01, -1, 0.02},     {288, 1, 64},       {1.0, 1, 1.5},
        {1.0, -1, 0.6667},    {1.0, 0, 0.6667},     {0.005, -1, 0.02},  {63.99, 1, 64},
        {3.0, 7, 2.0},        {64 / 1.001, 1, 64},  {100, -1, 64},
    };
    for (const Case &c : cases) EXPECT_DOUBLE_EQ(ViewStepZoom(c.from, c.dir), c.to) << c.from << " " << c.dir;
}

TEST(ViewGeometry, ZoomAboutAnAnchorKeepsTheImagePointUnderIt) {
    const u32 dpis[] = {96, 144, 192};
    const double zooms[] = {0.05, 0.3333, 1.0, 2.0, 6.0, 64.0};
    const i32 anchors[][2] = {{0, 0}, {123, 77}, {399, 299}, {200, 150}};
    i32 checked = 0;
    for (u32 dpi : dpis)
        for (double z0 : zooms)
            for (double z1 : zooms)
                for (auto &a : anchors) {
                    DocHolder d(3000, 2000);
                    d.doc->zoom = z0;
                    d.doc->scrollX = 1000000;
                    d.doc->scrollY = 1000000;
                    ViewClampScrollFor(d.doc, 400, 300, dpi);
                    d.doc->scrollX /= 2;
                    d.doc->scrollY /= 3;
                    ViewGeometry g0 = ViewGeometryFor(d.doc, 400, 300, dpi);
                    double ix = ToImage(g0, a[0], false), iy = ToImage(g0, a[1], true);
                    d.doc->fitMode = 2;
                    ViewZoomAtFor(d.doc, z1, a[0], a[1], 400, 300, dpi);
                    EXPECT_EQ(d.doc->zoom, z1);
                    EXPECT_EQ(d.doc->fitMode, 0);
                    ViewGeometry g1 = ViewGeometryFor(d.doc, 400, 300, dpi);
                    // Where the new view leaves room around the image the point cannot stay;
                    // elsewhere it is within one screen pixel (truncation).
                    bool xFree = 3000 * g1.scale > 400 && ix >= 0 && ix <= 3000 &&
                                 d.doc->scrollX > 0 && d.doc->scrollX < (i32)std::ceil(3000 * g1.scale) - 400;
                    bool yFree = 2000 * g1.scale > 300 && iy >= 0 && iy <= 2000 &&
                                 d.doc->scrollY > 0 && d.doc->scrollY < (i32)std::ceil(2000 * g1.scale) - 300;
                    checked += xFree + yFree;
                    if (xFree) {
                        EXPECT_NEAR(ToScreen(g1, ix, false), a[0], 1.0) << z0 << "->" << z1 << " " << dpi;
                    }
                    if (yFree) {
                        EXPECT_NEAR(ToScreen(g1, iy, true), a[1], 1.0) << z0 << "->" << z1 << " " << dpi;
                    }
                }
    // Most combinations leave the anchor's image point free to stay put.
    EXPECT_GT(checked, 300);
}

TEST(ViewGeometry, ZoomIsClampedAndCentresAnAxisThatFits) {
    DocHolder d(100, 5000);
    d.doc->scrollX = 40;
    d.doc->scrollY = 40;
    ViewZoomAtFor(d.doc, 1000.0, 10, 10, 400, 300, 96);
    EXPECT_EQ(d.doc->zoom, 64.0);
    ViewZoomAtFor(d.doc, 0.001, 10, 10, 400, 300, 96);
    EXPECT_EQ(d.doc->zoom, 0.01);
    ViewZoomAtFor(d.doc, 1.0, 10, 10, 400, 300, 96);
    // 100 pixels wide fits the 400-pixel client: x is centred and its offset is 0.
    EXPECT_EQ(d.doc->scrollX, 0);
    EXPECT_EQ(ViewGeometryFor(d.doc, 400, 300, 96).originX, 150);
    // Actual pixels at 150 % DPI: zoom 1 / 1.5 and one image pixel per screen pixel.
    ViewZoomAtFor(d.doc, 1.0 / 1.5, 10, 10, 400, 300, 144);
    EXPECT_DOUBLE_EQ(ViewGeometryFor(d.doc, 400, 300, 144).scale, 1.0);
}

TEST(ViewGeometry, FitGivesTheLargerZoomThatShowsEverything) {
    struct Case {
        i32 w, h, cw, ch;
        u32 dpi;
        u8 noEnlarge;
        double zoom;
        i32 mode;
    } cases[] = {
        {4000, 1000, 800, 600, 96, 0, (800 - 24) / 4000.0, 2},           // wide: width decides
        {1000, 4000, 800, 600, 96, 0, (600 - 24) / 4000.0, 2},           // tall: height decides
        {1000, 4000, 800, 600, 192, 1, (600 - 48) / 8000.0, 1},          // margin scales with DPI
        {2, 2, 800, 600, 96, 0, 288.0, 2},                               // no upper clamp
        {2, 2, 800, 600, 96, 1, 1.0, 1},                                 // never enlarges
        {100000, 10, 800, 600, 96, 0, 0.01, 2},                          // clamped below
        {300, 200, 800, 600, 144, 0, (800 - 36) / (300 * 1.5), 2},
    };
    for (const Case &c : cases) {
        DocHolder d(c.w, c.h);
        d.doc->scrollX = d.doc->scrollY = 77;
        d.doc->fitMode = 0;
        EXPECT_TRUE(ViewFitFor(d.doc, c.noEnlarge, c.cw, c.ch, c.dpi));
        EXPECT_DOUBLE_EQ(d.doc->zoom, c.zoom) << c.w << "x" << c.h;
        EXPECT_EQ(d.doc->fitMode, c.mode);
        EXPECT_EQ(d.doc->scrollY, 0);
    }
    // A fitted image smaller than the window is centred.
    DocHolder s(200, 100);
    ViewFitFor(s.doc, 1, 800, 600, 96);
    ViewGeometry g = ViewGeometryFor(s.doc, 800, 600, 96);
    EXPECT_EQ(g.originX, 300);
    EXPECT_EQ(g.originY, 250);
    // A client area below 20 pixels on either axis leaves everything as it was.
    s.doc->zoom = 3.0;
    s.doc->fitMode = 0;
    EXPECT_FALSE(ViewFitFor(s.doc, 0, 19, 600, 96));
    EXPECT_FALSE(ViewFitFor(s.doc, 0, 600, 19, 96));
    EXPECT_EQ(s.doc->zoom, 3.0);
    EXPECT_EQ(s.doc->fitMode, 0);
}

TEST(ViewGeometry, WheelDistanceIsProportionalAndTruncated) {
    struct Case {
        i32 delta;
        u32 dpi;
        i32 pixels;
    } cases[] = {{120, 96, 60}, {-120, 96, -60}, {240, 144, 180}, {30, 96, 15}, {-30, 96, -15},
                 {1, 96, 0},    {-1, 96, 0},     {119, 96, 59},   {120, 120, 75}};
    for (const Case &c : cases) EXPECT_EQ(ViewWheelDistance(c.delta, c.dpi), c.pixels) << c.delta << " " << c.dpi;
}

TEST(ViewGeometry, HugeCanvasAtHighZoomKeepsExactExtents) {
    // 30000 pixels at zoom 32 on a 200 % screen: 1,920,000 screen pixels per axis.
    DocHolder d(30000, 30000);
    d.doc->zoom = 32.0;
    d.doc->scrollX = 2000000000;
    d.doc->scrollY = 1920000 - 1000;
    ViewClampScrollFor(d.doc, 1600, 1000, 192);
    EXPECT_EQ(d.doc->scrollX, 1920000 - 1600);
    EXPECT_EQ(d.doc->scrollY, 1920000 - 1000);
    ViewGeometry g = ViewGeometryFor(d.doc, 1600, 1000, 192);
    EXPECT_DOUBLE_EQ(ToImage(g, 1600, false), 30000.0);
    // Zooming out about the bottom-right corner keeps that corner there.
    ViewZoomAtFor(d.doc, 24.0, 1600, 1000, 1600, 1000, 192);
    g = ViewGeometryFor(d.doc, 1600, 1000, 192);
    EXPECT_NEAR(ToScreen(g, 30000.0, false), 1600, 1.0);
    EXPECT_NEAR(ToScreen(g, 30000.0, true), 1000, 1.0);
    EXPECT_EQ(ViewToInt(1e12), 2147483647);
    EXPECT_EQ(ViewToInt(-1e12), (i32)-2147483647 - 1);
}

}  // namespace
