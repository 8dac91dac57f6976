#include "canvas/tool_brush.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include <gtest/gtest.h>

#include "canvas/tools.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "tool_test_util.h"

namespace {

struct Pt {
    double x, y;
};

i32 Chan(u32 p, i32 shift) { return (i32)((p >> shift) & 255); }

// Saturation as the spread of the three channels.
i32 Spread(u32 p) {
    i32 r = Chan(p, 16), g = Chan(p, 8), b = Chan(p, 0);
    return std::max(r, std::max(g, b)) - std::min(r, std::min(g, b));
}

// A textured layer: every pixel differs from its neighbours, so blurring, smudging and
// sharpening all change something.
Document *TexturedDoc(i32 w, i32 h) {
    Document *doc = ToolTestDoc(w, h, 0xFF000000);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            u32 r = (u32)((x * 37 + y * 11) % 200 + 30), g = (u32)((x * 5 + y * 23) % 180 + 40),
                b = (u32)(((x ^ y) * 13) % 160 + 60);
            p[(size_t)y * w + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return doc;
}

class BrushTool : public ::testing::Test {
  protected:
    void SetUp() override {
        IniDisable();
        ToolInit();
        gToolClone = ToolCloneState{};
        ToolTestUse(ToolIdBrush);
    }
    void TearDown() override { ToolInit(); }
    // A stroke through the points; returns whether it began.
    static bool Stroke(Document *doc, std::initializer_list<Pt> pts, i32 button = ToolButtonLeft, i32 mods = 0) {
        const Pt *p = pts.begin();
        if (!ToolStrokeBegin(doc, p->x, p->y, button, mods)) return false;
        for (const Pt *q = p + 1; q != pts.end(); q++) ToolStrokeDrag(doc, q[-1].x, q[-1].y, q->x, q->y);
        ToolStrokeEnd(doc);
        return true;
    }
    static void SetSource(Document *doc, double x, double y) {
        EXPECT_FALSE(ToolStrokeBegin(doc, x, y, ToolButtonLeft, ToolModCtrl));
    }
};

// Every tool: one stroke is one undo record with the tool's label; undo gives back the bytes,
// redo the stroke's result.
TEST_F(BrushTool, EveryToolStrokeIsOneUndoRecord) {
    struct Case {
        i32 tool;
        const wchar_t *label;
    } cases[] = {{ToolIdBrush, L"Brush"},    {ToolIdEraser, L"Erase"},         {ToolIdBlur, L"Blur"},
                 {ToolIdSmudge, L"Smudge"},  {ToolIdSharpen, L"Sharpen"},      {ToolIdClone, L"Clone"},
                 {ToolIdSpotHeal, L"Spot Healing"}, {ToolIdHeal, L"Healing Brush"}, {ToolIdSponge, L"Sponge"},
                 {ToolIdBurn, L"Burn"}};
    for (const Case &c : cases) {
        ToolTestUse(c.tool);
        gTool.current.size = 20;
        gTool.current.strength = 100;
        gTool.current.exposure = 100;
        Document *doc = TexturedDoc(150, 100);
        std::vector<u32> before = ToolTestPixels(doc->layers[0]);
        if (c.tool == ToolIdClone || c.tool == ToolIdHeal) SetSource(doc, 20, 80);
        ASSERT_TRUE(Stroke(doc, {{10, 20}, {60, 30}, {140, 60}, {100, 90}}));
        std::vector<u32> after = ToolTestPixels(doc->layers[0]);
        EXPECT_NE(after, before) << c.tool;
        ASSERT_EQ(doc->undoCount, 1) << c.tool;
        EXPECT_STREQ(UndoLabelForUndo(doc), c.label);
        EXPECT_EQ(doc->pendingStroke, nullptr);
        ASSERT_TRUE(UndoStepBack(doc));
        EXPECT_EQ(ToolTestPixels(doc->layers[0]), before) << c.tool;
        ASSERT_TRUE(UndoStepForward(doc));
        EXPECT_EQ(ToolTestPixels(doc->layers[0]), after) << c.tool;
        DocDestroy(doc);
    }
}

// Aborting a stroke puts every pixel back and leaves no record.
TEST_F(BrushTool, AbortRestoresTheLayer) {
    for (i32 tool : {ToolIdBrush, ToolIdSmudge, ToolIdSpotHeal, ToolIdBurn}) {
        ToolTestUse(tool);
        Document *doc = TexturedDoc(120, 80);
        std::vector<u32> before = ToolTestPixels(doc->layers[0]);
        ASSERT_TRUE(ToolStrokeBegin(doc, 10, 10, ToolButtonLeft, 0));
        ToolStrokeDrag(doc, 10, 10, 100, 70);
        ToolStrokeAbort(doc);
        EXPECT_EQ(ToolTestPixels(doc->layers[0]), before);
        EXPECT_EQ(doc->undoCount, 0);
        EXPECT_EQ(doc->pendingStroke, nullptr);
        // The coverage mask is clean for the next stroke: its centre is painted.
        ToolTestUse(ToolIdBrush);
        gTool.current.opacity = 50;
        gTool.primary = 0xFF000000;
        ASSERT_TRUE(Stroke(doc, {{50.5, 40.5}}));
        EXPECT_EQ(doc->layers[0]->pixels[40 * 120 + 50], BlendOver(before[40 * 120 + 50], 0x7F000000u));
        DocDestroy(doc);
    }
}

// The Brush computes each pixel from its colour before the stroke: a stroke at opacity 50 that
// crosses itself many times covers no pixel by more than half.
TEST_F(BrushTool, BrushDoesNotBuildUpWithinAStroke) {
    Document *doc = ToolTestDoc(100, 100, 0xFFFFFFFF);
    gTool.current.size = 16;
    gTool.current.opacity = 50;
    gTool.current.spacing = 5;
    ToolStrokeBegin(doc, 10, 50, ToolButtonLeft, 0);
    Pt last = {10, 50};
    for (i32 i = 0; i < 20; i++) {
        Pt next = {i % 2 ? 10.0 : 90.0, 50.0 + (i % 3) - 1};
        ToolStrokeDrag(doc, last.x, last.y, next.x, next.y);
        last = next;
    }
    ToolStrokeEnd(doc);
    i32 darkest = 255;
    for (u32 p : ToolTestPixels(doc->layers[0])) darkest = std::min(darkest, Chan(p, 0));
    EXPECT_EQ(darkest, 128);  // white under black at alpha 127
    EXPECT_EQ(doc->undoCount, 1);
    // A second stroke starts from the first one's result.
    ToolStrokeBegin(doc, 50, 50, ToolButtonLeft, 0);
    ToolStrokeEnd(doc);
    EXPECT_EQ(Chan(doc->layers[0]->pixels[50 * 100 + 50], 0), 64);
    DocDestroy(doc);
}

// Burn works on the current pixels: passing again over the same place raises the saturation
// further.
TEST_F(BrushTool, BurnBuildsUp) {
    ToolTestUse(ToolIdBurn);
    gTool.current.size = 30;
    gTool.current.exposure = 20;
    Document *doc = ToolTestDoc(100, 40, 0xFF8C6E64);
    const u32 *p = doc->layers[0]->pixels + 20 * 100 + 50;
    i32 start = Spread(*p), prev = start;
    for (i32 pass = 0; pass < 3; pass++) {
        ToolStrokeBegin(doc, 10, 20, ToolButtonLeft, 0);
        for (i32 i = 0; i < 10; i++) ToolStrokeDrag(doc, i % 2 ? 90 : 10, 20, i % 2 ? 10 : 90, 20);
        ToolStrokeEnd(doc);
        EXPECT_GT(Spread(*p), prev) << pass;
        prev = Spread(*p);
    }
    EXPECT_GT(prev, start + 10);
    DocDestroy(doc);
}

TEST_F(BrushTool, SpongeAndBurnLimits) {
    for (i32 tool : {ToolIdSponge, ToolIdBurn}) {
        ToolTestUse(tool);
        gTool.current.size = 20;
        gTool.current.exposure = 100;
        Document *doc = ToolTestDoc(60, 30, 0);
        u32 *px = doc->layers[0]->pixels;
        for (i32 i = 0; i < 60 * 30; i++) px[i] = i % 2 ? 0x00FF0000u : 0xFFFF0000u;  // transparent / pure red
        std::vector<u32> before = ToolTestPixels(doc->layers[0]);
        ToolStrokeBegin(doc, 5, 15, ToolButtonLeft, 0);
        for (i32 i = 0; i < 6; i++) ToolStrokeDrag(doc, i % 2 ? 55 : 5, 15, i % 2 ? 5 : 55, 15);
        ToolStrokeEnd(doc);
        const std::vector<u32> after = ToolTestPixels(doc->layers[0]);
        for (i32 i = 1; i < 60 * 30; i += 2) ASSERT_EQ(after[i], before[i]);  // transparent pixels untouched
        if (tool == ToolIdBurn) {
            EXPECT_EQ(after, before);  // a fully saturated colour stays
        } else {
            EXPECT_LT(Spread(after[15 * 60 + 30]), 255);
        }
        DocDestroy(doc);
    }
}

TEST_F(BrushTool, EraserOnTheBackgroundPaintsTheOtherColour) {
    ToolTestUse(ToolIdEraser);
    gTool.current.size = 10;
    gTool.current.hardness = 100;
    gTool.primary = 0xFF000000;
    gTool.secondary = 0xFF00FF00;
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    ASSERT_TRUE(doc->layers[0]->background);
    Stroke(doc, {{20, 20}});
    EXPECT_EQ(doc->layers[0]->pixels[20 * 40 + 20], 0xFF00FF00u);
    // On an ordinary layer the same stroke makes the pixels transparent.
    Layer *l = LayerCreate(40, 40, L"Layer");
    LayerFill(l, 0xFF336699);
    DocInsertLayer(doc, l, 1);
    Stroke(doc, {{20, 20}});
    EXPECT_EQ(l->pixels[20 * 40 + 20] >> 24, 0u);
    EXPECT_EQ(l->pixels[20 * 40 + 20] & 0xFFFFFF, 0x336699u);
    EXPECT_EQ(l->pixels[0], 0xFF336699u);
    DocDestroy(doc);
}

TEST_F(BrushTool, RightButtonPaintsTheOtherColour) {
    gTool.current.hardness = 100;
    gTool.primary = 0xFFFF0000;
    gTool.secondary = 0xFF0000FF;
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    Stroke(doc, {{10, 10}});
    Stroke(doc, {{30, 30}}, ToolButtonRight);
    EXPECT_EQ(doc->layers[0]->pixels[10 * 40 + 10], 0xFFFF0000u);
    EXPECT_EQ(doc->layers[0]->pixels[30 * 40 + 30], 0xFF0000FFu);
    DocDestroy(doc);
}

// Hardness 100: a disc with one pixel of anti-aliased edge. Hardness 0: coverage falls
// smoothly from the centre.
TEST_F(BrushTool, HardnessShapesTheDab) {
    gTool.primary = 0xFF000000;
    gTool.current.size = 20;
    Document *doc = ToolTestDoc(60, 60, 0xFFFFFFFF);
    gTool.current.hardness = 100;
    Stroke(doc, {{30, 30}});
    const u32 *p = doc->layers[0]->pixels;
    i32 partial = 0;
    for (i32 x = 0; x < 60; x++) {
        i32 v = Chan(p[30 * 60 + x], 0);
        if (v != 0 && v != 255) partial++;
        if (std::fabs(x + 0.5 - 30) < 9.4) {
            EXPECT_EQ(v, 0) << x;
        }
    }
    EXPECT_EQ(partial, 2);  // one soft pixel on each side
    UndoStepBack(doc);
    gTool.current.hardness = 0;
    Stroke(doc, {{30, 30}});
    i32 prev = -1;
    for (i32 x = 30; x < 42; x++) {
        i32 v = Chan(p[30 * 60 + x], 0);
        EXPECT_GE(v, prev) << x;
        prev = v;
    }
    EXPECT_LT(Chan(p[30 * 60 + 30], 0), 10);
    EXPECT_GT(Chan(p[30 * 60 + 38], 0), 150);
    DocDestroy(doc);
}

TEST_F(BrushTool, BrushRespectsTheSelection) {
    gTool.current.size = 30;
    gTool.current.hardness = 100;
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    u8 shape[20 * 40];
    memset(shape, 255, sizeof shape);
    SelCombine(doc, shape, Rect{0, 0, 20, 40}, SelModeReplace);
    Stroke(doc, {{20, 20}});
    EXPECT_EQ(doc->layers[0]->pixels[20 * 40 + 15], 0xFF000000u);
    EXPECT_EQ(doc->layers[0]->pixels[20 * 40 + 25], 0xFFFFFFFFu);
    DocDestroy(doc);
}

TEST_F(BrushTool, CloneCopiesFromTheSourceOffset) {
    ToolTestUse(ToolIdClone);
    gTool.current.size = 12;
    gTool.current.hardness = 100;
    Document *doc = TexturedDoc(120, 60);
    std::vector<u32> before = ToolTestPixels(doc->layers[0]);
    double sx, sy;
    EXPECT_FALSE(ToolCloneSource(50, 50, &sx, &sy));
    EXPECT_FALSE(Stroke(doc, {{70, 20}}));  // no source yet: nothing happens
    EXPECT_EQ(doc->undoCount, 0);
    SetSource(doc, 20.4, 30.2);
    ASSERT_TRUE(ToolCloneSource(99, 99, &sx, &sy));
    EXPECT_EQ(sx, 20.4);  // before the first stroke: the Ctrl+clicked point
    EXPECT_EQ(sy, 30.2);
    ASSERT_TRUE(Stroke(doc, {{70, 30}, {90, 30}}));
    // offset = floor(source - pointer + 0.5) = (-50, 0)
    const u32 *p = doc->layers[0]->pixels;
    for (i32 x = 70; x <= 90; x++) EXPECT_EQ(p[30 * 120 + x], before[30 * 120 + x - 50]) << x;
    // Aligned: the next stroke keeps the offset.
    ASSERT_TRUE(ToolCloneSource(100, 10, &sx, &sy));
    EXPECT_EQ(sx, 50.0);
    EXPECT_EQ(sy, 10.0);
    ASSERT_TRUE(Stroke(doc, {{100, 10}}));
    EXPECT_EQ(p[10 * 120 + 100], before[10 * 120 + 50]);
    // Not aligned: every stroke starts again from the Ctrl+clicked point.
    gTool.current.cloneconst = 0;
    ASSERT_TRUE(Stroke(doc, {{110, 50}}));
    EXPECT_EQ(p[50 * 120 + 110], before[30 * 120 + 20]);
    DocDestroy(doc);
}

// With a soft brush each dab adds to a pixel's coverage until it is full.
TEST_F(BrushTool, CloneCoverageBuildsUpTowardsFull) {
    ToolTestUse(ToolIdClone);
    gTool.current.size = 20;
    gTool.current.hardness = 0;
    gTool.current.spacing = 10;
    Document *doc = ToolTestDoc(120, 40, 0xFFFFFFFF);
    for (i32 y = 0; y < 40; y++)
        for (i32 x = 0; x < 40; x++) doc->layers[0]->pixels[y * 120 + x] = 0xFF000000;
    SetSource(doc, 20, 20);
    // The pixel at x = 86 sits 6 pixels right of the first dab; dabs move across it.
    ASSERT_TRUE(ToolStrokeBegin(doc, 80, 20, ToolButtonLeft, 0));
    const u32 *p = doc->layers[0]->pixels + 20 * 120 + 86;
    i32 prev = Chan(*p, 0);
    EXPECT_LT(prev, 255);
    EXPECT_GT(prev, 0);
    for (i32 i = 0; i < 4; i++) {
        ToolStrokeDrag(doc, 80 + i * 2, 20, 82 + i * 2, 20);
        EXPECT_LE(Chan(*p, 0), prev);
        prev = Chan(*p, 0);
    }
    ToolStrokeEnd(doc);
    EXPECT_LT(prev, 40);
    DocDestroy(doc);
}

TEST_F(BrushTool, SmudgeClickChangesNothing) {
    ToolTestUse(ToolIdSmudge);
    Document *doc = TexturedDoc(50, 50);
    std::vector<u32> before = ToolTestPixels(doc->layers[0]);
    ASSERT_TRUE(Stroke(doc, {{25, 25}}));
    EXPECT_EQ(ToolTestPixels(doc->layers[0]), before);
    EXPECT_EQ(doc->undoCount, 0);
    // Dragging carries colour along the path.
    gTool.current.strength = 100;
    Document *two = ToolTestDoc(80, 20, 0xFFFFFFFF);
    for (i32 y = 0; y < 20; y++)
        for (i32 x = 0; x < 20; x++) two->layers[0]->pixels[y * 80 + x] = 0xFF000000;
    ASSERT_TRUE(Stroke(two, {{12, 10}, {40, 10}}));
    EXPECT_LT(Chan(two->layers[0]->pixels[10 * 80 + 26], 0), 200);
    EXPECT_EQ(two->undoCount, 1);
    DocDestroy(two);
    DocDestroy(doc);
}

TEST_F(BrushTool, SpotHealingRemovesADarkSpot) {
    ToolTestUse(ToolIdSpotHeal);
    gTool.current.size = 16;
    Document *doc = ToolTestDoc(120, 120, 0xFF808080);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 57; y < 63; y++)
        for (i32 x = 57; x < 63; x++) p[y * 120 + x] = 0xFF101010;
    ASSERT_TRUE(ToolStrokeBegin(doc, 58, 58, ToolButtonLeft, 0));
    ToolStrokeDrag(doc, 58, 58, 62, 62);
    EXPECT_NE(p[60 * 120 + 60], 0xFF101010u);  // the grey marks show during the stroke
    ToolStrokeEnd(doc);
    for (i32 y = 40; y < 80; y++)
        for (i32 x = 40; x < 80; x++) {
            u32 v = p[y * 120 + x];
            ASSERT_LE(std::abs(Chan(v, 0) - 0x80), 2) << x << "," << y;
            ASSERT_EQ(v >> 24, 255u);
        }
    EXPECT_EQ(doc->undoCount, 1);
    UndoStepBack(doc);
    EXPECT_EQ(p[60 * 120 + 60], 0xFF101010u);
    DocDestroy(doc);
}

// Over a flat area the Healing Brush blends the source in so its colour meets the surroundings.
TEST_F(BrushTool, HealingBrushMatchesTheSurroundings) {
    ToolTestUse(ToolIdHeal);
    gTool.current.size = 14;
    Document *doc = ToolTestDoc(140, 60, 0xFF6090C0);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < 60; y++)
        for (i32 x = 0; x < 40; x++) p[y * 140 + x] = 0xFF203040 + (u32)((x + y) % 3);  // a darker textured source
    SetSource(doc, 20, 30);
    ASSERT_TRUE(Stroke(doc, {{90, 30}, {100, 30}}));
    for (i32 x = 84; x < 107; x++) {
        u32 v = p[30 * 140 + x];
        EXPECT_LE(std::abs(Chan(v, 16) - 0x60), 4) << x;
        EXPECT_LE(std::abs(Chan(v, 0) - 0xC0), 4) << x;
    }
    DocDestroy(doc);
}

// The layer's content past the canvas survives a stroke, and undo brings the layer back exactly.
TEST_F(BrushTool, StrokeOnAMovedLayerKeepsItsOffCanvasPart) {
    gTool.current.size = 10;
    gTool.current.hardness = 100;
    gTool.primary = 0xFFFF0000;
    struct Case {
        i32 x, y, w, h;  // the content's box
        Pt at;           // where the stroke paints
    } cases[] = {
        {-60, -10, 200, 100, {40, 40}},  // content larger than the canvas on every side
        {50, 20, 120, 30, {20, 10}},     // paint where the content does not reach: it grows
    };
    for (const Case &c : cases) {
        Document *doc = ToolTestDoc(100, 60, 0xFFFFFFFF);
        Layer *l = LayerCreate(100, 60, L"Moved");
        l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
        *l->offCanvas = OffCanvasContent{c.w, c.h, (u32 *)XMalloc((size_t)c.w * c.h * 4), c.x, c.y};
        for (i32 i = 0; i < c.w * c.h; i++) l->offCanvas->pixels[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
        LayerRenderOffCanvas(l);
        DocInsertLayer(doc, l, 1);
        std::vector<u32> pixels = ToolTestPixels(l);
        std::vector<u32> content(l->offCanvas->pixels, l->offCanvas->pixels + c.w * c.h);

        ASSERT_TRUE(Stroke(doc, {{c.at.x, c.at.y}, {c.at.x + 20, c.at.y}}));
        ASSERT_TRUE(l->offCanvas);
        const OffCanvasContent *o = l->offCanvas;
        // The part past the canvas is untouched and the part on it matches the pixels.
        for (i32 y = 0; y < o->height; y++)
            for (i32 x = 0; x < o->width; x++) {
                i32 cx = o->x + x, cy = o->y + y;
                u32 v = o->pixels[(size_t)y * o->width + x];
                bool onCanvas = cx >= 0 && cy >= 0 && cx < 100 && cy < 60;
                if (onCanvas) {
                    ASSERT_EQ(v, l->pixels[cy * 100 + cx]);
                } else if (cx >= c.x && cy >= c.y && cx < c.x + c.w && cy < c.y + c.h) {
                    ASSERT_EQ(v, content[(size_t)(cy - c.y) * c.w + (cx - c.x)]);
                }
            }
        EXPECT_EQ(l->pixels[(i32)c.at.y * 100 + (i32)c.at.x + 10], 0xFFFF0000u);
        std::vector<u32> paintedPixels = ToolTestPixels(l);
        OffCanvasContent painted = *o;
        std::vector<u32> paintedContent(o->pixels, o->pixels + o->width * o->height);

        ASSERT_TRUE(UndoStepBack(doc));
        l = doc->layers[1];
        ASSERT_TRUE(l->offCanvas);
        EXPECT_EQ(ToolTestPixels(l), pixels);
        EXPECT_EQ(l->offCanvas->x, c.x);
        EXPECT_EQ(l->offCanvas->y, c.y);
        EXPECT_EQ(l->offCanvas->width, c.w);
        EXPECT_EQ(l->offCanvas->height, c.h);
        EXPECT_EQ(std::vector<u32>(l->offCanvas->pixels, l->offCanvas->pixels + c.w * c.h), content);

        ASSERT_TRUE(UndoStepForward(doc));
        EXPECT_EQ(ToolTestPixels(l), paintedPixels);
        EXPECT_EQ(l->offCanvas->x, painted.x);
        EXPECT_EQ(l->offCanvas->width, painted.width);
        EXPECT_EQ(std::vector<u32>(l->offCanvas->pixels, l->offCanvas->pixels + painted.width * painted.height),
                  paintedContent);
        DocDestroy(doc);
    }
}

TEST_F(BrushTool, NoActiveLayerNoStroke) {
    Document *doc = DocAlloc(20, 20, 72);
    EXPECT_FALSE(ToolStrokeBegin(doc, 5, 5, ToolButtonLeft, 0));
    EXPECT_EQ(doc->pendingStroke, nullptr);
    DocDestroy(doc);
}

TEST_F(BrushTool, DabRectangle) {
    struct Case {
        i32 w, h;
        float cx, cy, r;
        Rect out;
    } cases[] = {
        {100, 100, 50, 50, 5, {44, 44, 57, 57}},
        {100, 100, 2, 3, 5, {0, 0, 9, 10}},
        {100, 100, 99.5f, 99.5f, 5, {93, 93, 100, 100}},
        {100, 100, 150, 50, 5, {144, 44, 144, 57}},  // wholly outside: empty
    };
    for (const Case &c : cases) {
        Rect r;
        ToolDabRect(&r, c.w, c.h, c.cx, c.cy, c.r);
        EXPECT_TRUE(SameRect(r, c.out));
    }
}

}  // namespace
