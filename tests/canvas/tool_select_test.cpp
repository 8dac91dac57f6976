#include "canvas/tool_select.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/tools.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "tool_test_util.h"

namespace {

u8 SelAt(const Document *doc, i32 x, i32 y) { return doc->selMask ? doc->selMask[(size_t)y * doc->width + x] : 0; }

double SelSum(const Document *doc) {
    double s = 0;
    if (!doc->selMask) return 0;
    for (size_t i = 0; i < (size_t)doc->width * doc->height; i++) s += doc->selMask[i] / 255.0;
    return s;
}

class SelectTool : public ::testing::Test {
  protected:
    void SetUp() override {
        IniDisable();
        ToolInit();
        ToolTestUse(ToolIdRectSelect);
    }
    void TearDown() override {
        gToolScreenScale = nullptr;
        ToolInit();
    }
    // A rectangle or ellipse dragged from (x0, y0) to (x1, y1) with the keys held at the press.
    static void Marquee(Document *doc, i32 shape, double x0, double y0, double x1, double y1, i32 mods) {
        ToolMarqueeBegin(x0, y0, shape);
        ToolMarqueeDrag(doc, x0, y0, x1, y1, (mods & ToolModShift) != 0);
        ToolMarqueeEnd(doc, shape, x0, y0, x1, y1, (mods & ToolModShift) != 0, mods);
    }
};

TEST_F(SelectTool, MarqueeRectangle) {
    struct Case {
        double x0, y0, x1, y1;
        bool square;
        Rect r;
    } cases[] = {
        {10.2, 10.6, 30.4, 20.5, false, {10, 11, 30, 21}},
        {10, 10, 30, 20, true, {10, 10, 30, 30}},   // Shift: both sides take the larger extent
        {10, 10, 0, 5, true, {0, 0, 10, 10}},       // the direction of each side is kept
        {10, 10, 14, -20, true, {10, -20, 40, 10}},
    };
    for (const Case &c : cases) {
        Rect r;
        ToolMarqueeRect(&r, c.x0, c.y0, c.x1, c.y1, c.square);
        EXPECT_TRUE(SameRect(r, c.r));
    }
}

// Rectangle (10..30) then a second one (20..40) along the same rows; the keys at the press pick
// how the two combine.
TEST_F(SelectTool, ModifierKeysChooseTheMode) {
    struct Case {
        i32 mods;
        u8 left, middle, right;  // at x 15, 25, 35
    } cases[] = {
        {0, 0, 255, 255},
        {ToolModCtrl, 255, 255, 255},
        {ToolModAlt, 255, 0, 0},
        {ToolModCtrl | ToolModAlt, 0, 255, 0},
    };
    for (const Case &c : cases) {
        Document *doc = ToolTestDoc(50, 50, 0xFFFFFFFF);
        Marquee(doc, 0, 10, 10, 30, 30, 0);
        Marquee(doc, 0, 20, 10, 40, 30, c.mods);
        EXPECT_EQ(SelAt(doc, 15, 20), c.left) << c.mods;
        EXPECT_EQ(SelAt(doc, 25, 20), c.middle) << c.mods;
        EXPECT_EQ(SelAt(doc, 35, 20), c.right) << c.mods;
        EXPECT_EQ(doc->undoCount, 2);
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection");
        UndoStepBack(doc);
        EXPECT_EQ(SelAt(doc, 15, 20), 255);
        EXPECT_EQ(SelAt(doc, 35, 20), 0);
        DocDestroy(doc);
    }
}

TEST_F(SelectTool, ShiftMakesASquareAndTheOptionModeApplies) {
    Document *doc = ToolTestDoc(60, 60, 0xFFFFFFFF);
    Marquee(doc, 0, 5, 5, 25, 15, ToolModShift);
    Rect b = doc->selBounds;
    EXPECT_EQ(b.x0, 5);
    EXPECT_EQ(b.y0, 5);
    EXPECT_EQ(b.x1, 25);
    EXPECT_EQ(b.y1, 25);
    gTool.current.selmode = SelModeAdd;  // the options bar's mode without keys
    Marquee(doc, 0, 40, 40, 50, 50, 0);
    EXPECT_EQ(SelAt(doc, 10, 10), 255);
    EXPECT_EQ(SelAt(doc, 45, 45), 255);
    DocDestroy(doc);
}

TEST_F(SelectTool, ClickDeselectsOnlyInModeNewWithoutKeys) {
    struct Case {
        i32 mods;
        i32 selmode;
        bool deselects;
    } cases[] = {
        {0, 0, true}, {ToolModShift, 0, true}, {ToolModCtrl, 0, false}, {ToolModAlt, 0, false}, {0, 1, false},
    };
    for (const Case &c : cases) {
        Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
        gTool.current.selmode = 0;
        Marquee(doc, 0, 5, 5, 20, 20, 0);
        gTool.current.selmode = c.selmode;
        Marquee(doc, 0, 30, 30, 30.7, 30.2, c.mods);
        EXPECT_EQ(SelExists(doc), !c.deselects);
        EXPECT_EQ(doc->undoCount, c.deselects ? 2 : 1);
        if (c.deselects) {
            EXPECT_STREQ(UndoLabelForUndo(doc), L"Deselect");
        }
        DocDestroy(doc);
    }
}

// An ellipse is anti-aliased: its coverage sums to its area, the centre is full, the bounding
// box corners are empty, and pixels on the edge are partly covered.
TEST_F(SelectTool, EllipseHasAnAntiAliasedEdge) {
    Document *doc = ToolTestDoc(60, 60, 0xFFFFFFFF);
    Marquee(doc, 1, 10, 10, 50, 30, 0);
    EXPECT_NEAR(SelSum(doc), M_PI * 20 * 10, 3.0);
    EXPECT_EQ(SelAt(doc, 30, 20), 255);
    EXPECT_EQ(SelAt(doc, 10, 10), 0);
    EXPECT_EQ(SelAt(doc, 49, 29), 0);
    i32 partial = 0;
    for (i32 x = 10; x < 50; x++) {
        u8 v = SelAt(doc, x, 12);
        if (v > 0 && v < 255) partial++;
        EXPECT_EQ(v, SelAt(doc, 59 - x, 12));          // mirror symmetry about x = 30
        EXPECT_EQ(SelAt(doc, x, 12), SelAt(doc, x, 27));  // and about y = 20
    }
    EXPECT_GE(partial, 2);
    DocDestroy(doc);
}

// An ellipse dragged past the canvas edge is squeezed into the canvas.
TEST_F(SelectTool, EllipsePastTheEdgeIsInscribedInTheClippedRectangle) {
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    Marquee(doc, 1, -40, 0, 40, 40, 0);
    EXPECT_NEAR(SelSum(doc), M_PI * 20 * 20, 3.0);
    EXPECT_EQ(SelAt(doc, 20, 20), 255);
    DocDestroy(doc);
}

TEST_F(SelectTool, PolygonAreasAndEdges) {
    Document *doc = ToolTestDoc(50, 50, 0xFFFFFFFF);
    double sx[] = {10, 30, 30, 10}, sy[] = {10, 10, 30, 30};
    ToolSelectShape(doc, 2, Rect{}, sx, sy, 4, SelModeReplace);
    EXPECT_EQ(SelAt(doc, 10, 10), 255);
    EXPECT_EQ(SelAt(doc, 29, 29), 255);
    EXPECT_EQ(SelAt(doc, 30, 20), 0);
    EXPECT_EQ(SelAt(doc, 9, 20), 0);
    EXPECT_NEAR(SelSum(doc), 400.0, 0.01);
    // A right triangle: half of each diagonal pixel.
    double tx[] = {10, 30, 10}, ty[] = {10, 30, 30};
    ToolSelectShape(doc, 2, Rect{}, tx, ty, 3, SelModeReplace);
    EXPECT_NEAR(SelSum(doc), 200.0, 1.0);
    EXPECT_EQ(SelAt(doc, 11, 28), 255);
    EXPECT_EQ(SelAt(doc, 28, 11), 0);
    u8 diagonal = SelAt(doc, 20, 20);
    EXPECT_GT(diagonal, 96);
    EXPECT_LT(diagonal, 160);
    EXPECT_EQ(doc->undoCount, 2);
    DocDestroy(doc);
}

TEST_F(SelectTool, PolygonClosedByDoubleClick) {
    ToolTestUse(ToolIdPolygonSelect);
    Document *doc = ToolTestDoc(60, 60, 0xFFFFFFFF);
    ToolPolygonClick(doc, 10, 10, 0);
    ToolPolygonClick(doc, 40, 10, 0);
    EXPECT_TRUE(ToolPolygonActive());
    ToolPolygonHover(doc, 44, 44);
    EXPECT_EQ(gToolOverlay.lassoCount, 3);  // two vertices and the rubber band
    EXPECT_EQ(gToolOverlay.lassoPoints[2].x, 44);
    ToolPolygonDoubleClick(doc, 40, 40);
    EXPECT_FALSE(ToolPolygonActive());
    EXPECT_FALSE(gToolOverlay.lassoShown);
    EXPECT_NEAR(SelSum(doc), 450.0, 1.0);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection");
    DocDestroy(doc);
}

// The polygon closes within 7 screen pixels of its first vertex at any zoom.
TEST_F(SelectTool, PolygonClosesNearItsFirstVertex) {
    ToolTestUse(ToolIdPolygonSelect);
    struct Case {
        double zoom, dx;
        bool closes;
    } cases[] = {{1.0, 6.9, true}, {1.0, 7.2, false}, {4.0, 1.7, true}, {4.0, 1.8, false}, {0.5, 13.9, true}};
    for (const Case &c : cases) {
        Document *doc = ToolTestDoc(100, 100, 0xFFFFFFFF);
        doc->zoom = c.zoom;
        ToolPolygonClick(doc, 30, 30, 0);
        ToolPolygonClick(doc, 70, 30, 0);
        ToolPolygonClick(doc, 70, 70, 0);
        ToolPolygonClick(doc, 30 + c.dx, 30, 0);
        EXPECT_EQ(ToolPolygonActive(), !c.closes) << c.zoom << " " << c.dx;
        EXPECT_EQ(SelExists(doc), c.closes);
        ToolPolygonDrop(doc);
        DocDestroy(doc);
    }
    // With only two vertices a click near the first adds a third.
    Document *doc = ToolTestDoc(100, 100, 0xFFFFFFFF);
    ToolPolygonClick(doc, 30, 30, 0);
    ToolPolygonClick(doc, 70, 30, 0);
    ToolPolygonClick(doc, 31, 31, 0);
    EXPECT_TRUE(ToolPolygonActive());
    EXPECT_EQ(ToolPolygonCount(), 3);
    ToolPolygonUndoPoint(doc);
    EXPECT_EQ(ToolPolygonCount(), 2);
    ToolPolygonUndoPoint(doc);
    ToolPolygonUndoPoint(doc);
    EXPECT_FALSE(ToolPolygonActive());
    EXPECT_FALSE(SelExists(doc));
    EXPECT_EQ(doc->undoCount, 0);
    DocDestroy(doc);
}

TEST_F(SelectTool, PolygonModeComesFromItsFirstClick) {
    ToolTestUse(ToolIdPolygonSelect);
    Document *doc = ToolTestDoc(60, 60, 0xFFFFFFFF);
    Marquee(doc, 0, 0, 0, 60, 60, 0);
    ToolPolygonClick(doc, 10, 10, ToolModAlt);
    ToolPolygonClick(doc, 30, 10, 0);
    ToolPolygonClick(doc, 30, 30, ToolModCtrl);
    ToolPolygonClick(doc, 10, 30, 0);
    ToolPolygonClose(doc);
    EXPECT_EQ(SelAt(doc, 20, 20), 0);  // subtracted
    EXPECT_EQ(SelAt(doc, 40, 40), 255);
    DocDestroy(doc);
}

TEST_F(SelectTool, LassoOfFewerThanThreePoints) {
    ToolTestUse(ToolIdLasso);
    struct Case {
        i32 mods;
        bool deselects;
    } cases[] = {{0, true}, {ToolModCtrl, false}, {ToolModAlt, false}};
    for (const Case &c : cases) {
        Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
        Marquee(doc, 0, 5, 5, 20, 20, 0);
        ToolLassoBegin(30, 30);
        ToolLassoDrag(doc, 30.5, 30.5);  // closer than 1 pixel: not added
        ToolLassoDrag(doc, 33, 30);
        ToolLassoEnd(doc, c.mods);
        EXPECT_EQ(SelExists(doc), !c.deselects);
        EXPECT_FALSE(gToolOverlay.lassoShown);
        DocDestroy(doc);
    }
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    ToolLassoBegin(5, 5);
    ToolLassoDrag(doc, 35, 5);
    ToolLassoDrag(doc, 35, 35);
    EXPECT_EQ(gToolOverlay.lassoCount, 3);
    ToolLassoEnd(doc, 0);
    EXPECT_NEAR(SelSum(doc), 450.0, 1.0);
    EXPECT_EQ(doc->undoCount, 1);
    DocDestroy(doc);
}

TEST_F(SelectTool, FeatherGrowsTheChangedArea) {
    Document *doc = ToolTestDoc(200, 200, 0xFFFFFFFF);
    gTool.current.feather = 10;
    Marquee(doc, 0, 60, 60, 100, 100, 0);
    Rect b = doc->selBounds;
    // The margin is trunc(10 x 2.6) + 2 = 28 pixels; the blur reaches into it.
    EXPECT_GE(b.x0, 32);
    EXPECT_LT(b.x0, 60);
    EXPECT_LE(b.x1, 128);
    EXPECT_GT(b.x1, 100);
    EXPECT_EQ(SelAt(doc, 80, 80), 255);
    u8 edge = SelAt(doc, 60, 80);
    EXPECT_GT(edge, 64);
    EXPECT_LT(edge, 192);
    DocDestroy(doc);
}

// Regions: the left half is colour A with a block of A + 20 per channel inside; the right half
// colour B with an island of A that does not touch the left half; a transparent strip with
// differing colour bytes runs along the bottom.
Document *WandFixture() {
    const u32 A = 0xFF506070, A20 = 0xFF647484, B = 0xFFE0C0A0;
    Document *doc = ToolTestDoc(80, 60, 0);
    Layer *l = doc->layers[0];
    for (i32 y = 0; y < 60; y++)
        for (i32 x = 0; x < 80; x++) {
            u32 c = x < 40 ? A : B;
            if (x >= 10 && x < 20 && y >= 10 && y < 20) c = A20;
            if (x >= 60 && x < 70 && y >= 10 && y < 20) c = A;
            if (y >= 50) c = (u32)(x * 3) << 8 | (u32)y;  // alpha 0
            l->pixels[(size_t)y * 80 + x] = c;
        }
    return doc;
}

TEST_F(SelectTool, MagicWandRegions) {
    ToolTestUse(ToolIdMagicWand);
    struct Case {
        i32 tol, contig;
        i32 x, y;
        double area;
    } cases[] = {
        {0, 1, 2, 2, 40 * 50 - 100},        // the left half without the lighter block
        {32, 1, 2, 2, 40 * 50},             // 20 per channel is within 26
        {0, 0, 2, 2, 40 * 50 - 100 + 100},  // not contiguous: the island too
        {32, 0, 2, 2, 40 * 50 + 100},
        {0, 1, 15, 15, 100},                // the block alone
        {0, 1, 5, 55, 80 * 10},             // every transparent pixel, whatever its colour bytes
        {100, 1, 2, 2, 80 * 60},
    };
    for (const Case &c : cases) {
        Document *doc = WandFixture();
        gTool.current.wandtol = c.tol;
        gTool.current.wandcontig = c.contig;
        ToolMagicWand(doc, c.x, c.y, 0);
        EXPECT_NEAR(SelSum(doc), c.area, 0.01) << c.tol << " " << c.contig << " " << c.x << "," << c.y;
        EXPECT_EQ(doc->undoCount, 1);
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection");
        DocDestroy(doc);
    }
    // Keys combine as for the other selection tools.
    Document *doc = WandFixture();
    gTool.current.wandtol = 0;
    gTool.current.wandcontig = 1;
    ToolMagicWand(doc, 2, 2, 0);
    ToolMagicWand(doc, 45, 2, ToolModCtrl);
    EXPECT_NEAR(SelSum(doc), 80 * 50 - 200, 0.01);
    ToolMagicWand(doc, 2, 2, ToolModAlt);
    EXPECT_NEAR(SelSum(doc), 40 * 50 - 100, 0.01);
    ToolMagicWand(doc, -1, 2, 0);  // outside: nothing
    EXPECT_EQ(doc->undoCount, 3);
    DocDestroy(doc);
}

// The flood against a plain breadth-first search with the matching rule written out, on
// random images of a few colours (transparent ones among them) at several tolerances. Widths
// that are not a multiple of 16 exercise the end of every row.
TEST(Flood, MatchesAPlainSearch) {
    const u32 palette[] = {0xFF808080, 0xFF848286, 0xFF909090, 0xFF102030, 0x00112233, 0x00FFFFFF, 0x10808080};
    u32 seed = 99;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 17;
        seed ^= seed << 5;
        return seed;
    };
    for (i32 trial = 0; trial < 24; trial++) {
        i32 w = 17 + (i32)(next() % 60), h = 5 + (i32)(next() % 40);
        std::vector<u32> img((size_t)w * h);
        for (u32 &p : img) p = palette[next() % 7];
        i32 sx = (i32)(next() % w), sy = (i32)(next() % h), threshold = (i32)(next() % 3) * 8 + (trial % 2) * 120;
        u32 sp = img[(size_t)sy * w + sx];
        auto matches = [&](u32 p) {
            if ((sp >> 24) == 0 && (p >> 24) == 0) return true;
            for (i32 sh = 0; sh < 32; sh += 8)
                if (std::abs((i32)((p >> sh) & 255) - (i32)((sp >> sh) & 255)) > threshold) return false;
            return true;
        };
        for (bool contiguous : {true, false}) {
            std::vector<u8> expect((size_t)w * h, 0);
            if (contiguous) {
                std::vector<ToolPoint> queue = {{sx, sy}};
                expect[(size_t)sy * w + sx] = 255;
                for (size_t q = 0; q < queue.size(); q++) {
                    ToolPoint p = queue[q];
                    const ToolPoint around[] = {{p.x - 1, p.y}, {p.x + 1, p.y}, {p.x, p.y - 1}, {p.x, p.y + 1}};
                    for (ToolPoint n : around) {
                        if (n.x < 0 || n.y < 0 || n.x >= w || n.y >= h) continue;
                        size_t i = (size_t)n.y * w + n.x;
                        if (expect[i] || !matches(img[i])) continue;
                        expect[i] = 255;
                        queue.push_back(n);
                    }
                }
            } else {
                for (size_t i = 0; i < img.size(); i++) expect[i] = matches(img[i]) ? 255 : 0;
            }
            std::vector<u8> marks((size_t)w * h, 0);
            Rect box;
            ToolFloodMark(img.data(), w, h, sx, sy, threshold, contiguous, marks.data(), &box);
            ASSERT_EQ(marks, expect) << trial << " " << contiguous;
            Rect b = {w, h, 0, 0};
            for (i32 y = 0; y < h; y++)
                for (i32 x = 0; x < w; x++)
                    if (expect[(size_t)y * w + x]) b = Rect{std::min(b.x0, x), std::min(b.y0, y),
                                                            std::max(b.x1, x + 1), std::max(b.y1, y + 1)};
            EXPECT_TRUE(SameRect(box, b));
        }
    }
}

TEST_F(SelectTool, MagicWandOnTheMergedImage) {
    ToolTestUse(ToolIdMagicWand);
    Document *doc = ToolTestDoc(20, 20, 0xFF000000);
    Layer *top = LayerCreate(20, 20, L"Top");
    for (i32 y = 0; y < 20; y++)
        for (i32 x = 10; x < 20; x++) top->pixels[y * 20 + x] = 0xFFFFFFFF;
    DocInsertLayer(doc, top, 1);
    gTool.current.wandtol = 0;
    ToolMagicWand(doc, 2, 2, 0);  // the active (top) layer: its transparent half
    EXPECT_NEAR(SelSum(doc), 200, 0.01);
    doc->activeLayer = 0;
    ToolMagicWand(doc, 15, 2, 0);  // the background alone is all black
    EXPECT_NEAR(SelSum(doc), 400, 0.01);
    gTool.current.wandall = 1;
    ToolMagicWand(doc, 15, 2, 0);  // merged: only the white half
    EXPECT_NEAR(SelSum(doc), 200, 0.01);
    EXPECT_EQ(SelAt(doc, 15, 2), 255);
    DocDestroy(doc);
}

TEST_F(SelectTool, OutlineDraggedOffTheCanvasAndBack) {
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    Marquee(doc, 0, 5, 5, 15, 15, 0);
    ASSERT_TRUE(ToolOutlineMoveStarts(doc, 8, 8));
    EXPECT_FALSE(ToolOutlineMoveStarts(doc, 20, 20));
    ToolOutlineMoveBegin(doc);
    ToolOutlineMoveDrag(doc, 8, 8, 8.3, 8.2);  // rounds to no offset: nothing yet
    EXPECT_EQ(doc->undoCount, 1);
    ToolOutlineMoveDrag(doc, 8, 8, 0, 8);  // 3 columns leave the canvas
    EXPECT_EQ(doc->undoCount, 2);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Move Selection Outline");
    EXPECT_EQ(SelAt(doc, 0, 5), 255);
    ToolOutlineMoveDrag(doc, 8, 8, 18, 8);  // back and further right: whole again
    EXPECT_NEAR(SelSum(doc), 100, 0.01);
    EXPECT_EQ(SelAt(doc, 15, 5), 255);
    ToolOutlineMoveDrag(doc, 8, 8, -2, 8);
    ToolOutlineMoveEnd(doc, ToolIdRectSelect, 8, 8, 0);
    EXPECT_NEAR(SelSum(doc), 50, 0.01);  // after the mouse-up the part that left is gone
    EXPECT_EQ(doc->selBounds.x0, 0);
    EXPECT_EQ(doc->selBounds.x1, 5);
    UndoStepBack(doc);
    EXPECT_NEAR(SelSum(doc), 100, 0.01);
    DocDestroy(doc);
}

// Cancelling a moved outline puts it back and leaves no entry to undo or redo.
TEST_F(SelectTool, OutlineMoveCancelLeavesNoHistory) {
    Document *doc = ToolTestDoc(40, 40, 0xFFFFFFFF);
    Marquee(doc, 0, 5, 5, 15, 15, 0);
    doc->modified = 0;
    std::vector<u8> before(doc->selMask, doc->selMask + 1600);
    Rect bounds = doc->selBounds;
    ToolOutlineMoveBegin(doc);
    ToolOutlineMoveDrag(doc, 8, 8, 20, 25);
    ToolOutlineMoveAbort(doc);
    EXPECT_FALSE(ToolOutlineMoveActive());
    ASSERT_TRUE(doc->selMask);
    EXPECT_EQ(std::vector<u8>(doc->selMask, doc->selMask + 1600), before);
    EXPECT_EQ(doc->selBounds.x0, bounds.x0);
    EXPECT_EQ(doc->selBounds.y1, bounds.y1);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_EQ(doc->undoPosition, 1);
    EXPECT_FALSE(UndoCanRedo(doc));
    EXPECT_FALSE(doc->modified);
    DocDestroy(doc);
}

TEST_F(SelectTool, OutlineClickWithoutMovingActsAsAClick) {
    Document *doc = WandFixture();
    Marquee(doc, 0, 0, 0, 30, 30, 0);
    ToolOutlineMoveBegin(doc);
    ToolOutlineMoveEnd(doc, ToolIdRectSelect, 8, 8, 0);
    EXPECT_FALSE(SelExists(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Deselect");
    ToolTestUse(ToolIdMagicWand);
    gTool.current.wandtol = 0;
    Marquee(doc, 0, 0, 0, 30, 30, 0);
    ToolOutlineMoveBegin(doc);
    ToolOutlineMoveEnd(doc, ToolIdMagicWand, 12, 12, 0);
    EXPECT_NEAR(SelSum(doc), 100, 0.01);  // the wand selected the block it was released on
    DocDestroy(doc);
}

}  // namespace
