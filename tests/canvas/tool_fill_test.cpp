/*
 * Tests the fill, picker and shape tools, and placement into a layer, by driving ToolMouseDown,
 * ToolMouseDrag and ToolMouseUp on small documents and then reading back layer pixels, undo
 * records and the preview overlay. Most tests build a document with TwoRegions, set options on
 * gTool.current and the primary and secondary colours, then use the Click or Drag helpers. Tool
 * state lives in globals (gTool, gToolDrag, gToolOverlay), so the fixture resets it around every
 * test. The shape tests compare the committed pixels against Rendered, which draws the same shape
 * separately with GpDrawShape.
 */
#include "canvas/tool_fill.h"

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "canvas/textshape.h"
#include "canvas/tool_move.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "files/codec/codecs.h"
#include "tool_test_util.h"

namespace {

// Every test shares global tool state, so each one starts from ToolInit defaults with
// settings-file access disabled.
class FillTools : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Codec startup runs once per suite, and only if gGdiplusReady says it has not already
        // happened.
        if (!gGdiplusReady) CodecStartup();
    }
    void SetUp() override {
        IniDisable();
        ToolInit();
    }
    void TearDown() override {
        // A test that fails mid-drag would otherwise leave a drag open for the next test, so the
        // drag state is wiped before reinitialising.
        gToolDrag = ToolDragState{};
        ToolInit();
    }
};

// A white Background with a normal layer on top: two red squares, (2, 2)-(10, 10) and
// (30, 2)-(38, 10), on transparent pixels, with a blue bar between them.
Document *TwoRegions() {
    // The doc is 40 x 20 with a white Background; the layer has to be the same size, because At
    // indexes every layer with doc->width as the stride.
    Document *doc = ToolTestDoc(40, 20, 0xFFFFFFFF);
    Layer *l = LayerCreate(40, 20, L"Regions");
    for (i32 y = 0; y < 20; y++)
        for (i32 x = 0; x < 40; x++) {
            u32 &p = l->pixels[y * 40 + x];
            // The blue bar spans every row, so with a contiguous fill the transparent area is
            // still one connected region going round the squares, but the two red squares are not
            // connected to each other.
            if (y >= 2 && y < 10 && ((x >= 2 && x < 10) || (x >= 30 && x < 38))) p = 0xFFFF0000u;
            else if (x >= 18 && x < 22) p = 0xFF0000FFu;
        }
    DocInsertLayer(doc, l, 1);
    // This is cleared so that tests can see a tool set the flag rather than inherit it from
    // building the document.
    doc->modified = 0;
    return doc;
}

// This assumes the layer is exactly the canvas size; content past the edge (offCanvas) is not
// reachable through it.
u32 At(const Document *doc, i32 layer, i32 x, i32 y) { return doc->layers[layer]->pixels[y * doc->width + x]; }

// Down and up at the same point, with no drag in between.
void Click(Document *doc, double x, double y, i32 button = ToolButtonLeft, i32 mods = 0) {
    ToolMouseDown(doc, x, y, button, mods);
    ToolMouseUp(doc, x, y, button, mods);
}

void Drag(Document *doc, double x0, double y0, double x1, double y1, i32 mods = 0, i32 button = ToolButtonLeft) {
    ToolMouseDown(doc, x0, y0, button, mods);
    // Four intermediate drag events at quarter steps; for example, (25, 8) to (55, 18) passes
    // through (32.5, 10.5), (40, 13), (47.5, 15.5) and (55, 18). The drag events pass button 0.
    for (i32 i = 1; i <= 4; i++) ToolMouseDrag(doc, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, 0, mods);
    ToolMouseUp(doc, x1, y1, button, mods);
}

TEST_F(FillTools, ContiguousFillsTheConnectedRegionGlobalFillsEveryMatch) {
    // Runs once with contiguous on and once with it off, on a fresh document each time.
    for (i32 contiguous : {1, 0}) {
        ToolTestUse(ToolIdFill);
        gTool.current.contiguous = contiguous;
        gTool.current.tolerance = 0;
        gTool.primary = 0xFF00FF00u;
        Document *doc = TwoRegions();
        Click(doc, 5.5, 5.5);
        EXPECT_EQ(At(doc, 1, 5, 5), 0xFF00FF00u);
        // Only the global fill reaches the right square, since the two squares share a colour but
        // are separated by transparent pixels and the blue bar.
        EXPECT_EQ(At(doc, 1, 33, 5), contiguous ? 0xFFFF0000u : 0xFF00FF00u) << contiguous;
        EXPECT_EQ(At(doc, 1, 20, 5), 0xFF0000FFu);
        EXPECT_EQ(At(doc, 1, 12, 5), 0u);
        // One click gives exactly one undo record, and stepping it back restores both squares in
        // either mode.
        EXPECT_EQ(doc->undoCount, 1);
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Flood Fill");
        EXPECT_TRUE(doc->modified);
        UndoStepBack(doc);
        EXPECT_EQ(At(doc, 1, 5, 5), 0xFFFF0000u);
        EXPECT_EQ(At(doc, 1, 33, 5), 0xFFFF0000u);
        DocDestroy(doc);
    }
}

// Tolerance t matches channel differences up to trunc(255 t^2 / 10000 + 0.5).
TEST_F(FillTools, ToleranceBounds) {
    struct Case {
        i32 tolerance, difference;
        bool filled;
    } cases[] = {
        {0, 0, true}, {0, 1, false}, {10, 3, true}, {10, 4, false}, {50, 64, true},
        {50, 65, false}, {100, 255, true}, {-5, 1, false}, {150, 255, true},
    };
    // Each case uses a fresh 4 x 1 document, with only pixel 1 changed in green from 0x00 to the
    // difference, which cannot carry into red because the largest difference is 255.
    for (const Case &c : cases) {
        ToolTestUse(ToolIdFill);
        // From the formula above, 10 gives trunc(2.55 + 0.5) = 3 and 50 gives trunc(63.75 + 0.5) =
        // 64. The -5 case does not fill a difference of 1, even though the formula would give
        // trunc(1.1375) = 1, and 150 still matches 255.
        gTool.current.tolerance = c.tolerance;
        gTool.current.contiguous = 1;
        Document *doc = ToolTestDoc(4, 1, 0xFF800080u);
        doc->layers[0]->pixels[1] = 0xFF800080u + (u32)c.difference * 0x100u;  // green differs
        gTool.primary = 0xFF000000u;
        Click(doc, 0.5, 0.5);
        // A black result is how the test tells a fill apart, since no pixel is black before the
        // click.
        EXPECT_EQ(At(doc, 0, 1, 0) == 0xFF000000u, c.filled) << c.tolerance << " " << c.difference;
        // The pixel beyond only joins through the one between.
        EXPECT_EQ(At(doc, 0, 2, 0) == 0xFF000000u, c.filled) << c.tolerance << " " << c.difference;
        DocDestroy(doc);
    }
}

TEST_F(FillTools, TransparentPixelsMatchWhateverTheirColourBytes) {
    ToolTestUse(ToolIdFill);
    gTool.current.tolerance = 0;
    gTool.primary = 0xFF123456u;
    Document *doc = TwoRegions();
    Layer *l = doc->layers[1];
    // Two alpha-0 pixels with colour bytes that differ from the 0u around them; at tolerance 0
    // they still fill along with the other transparent pixels.
    l->pixels[12 * 40 + 12] = 0x00FFFFFFu;
    l->pixels[13 * 40 + 12] = 0x0000FF00u;
    Click(doc, 12.5, 15.5);
    EXPECT_EQ(At(doc, 1, 12, 12), 0xFF123456u);
    EXPECT_EQ(At(doc, 1, 12, 13), 0xFF123456u);
    // (0, 0) lies on the far side of the transparent area from the click, so this confirms the
    // fill spread all round the square.
    EXPECT_EQ(At(doc, 1, 0, 0), 0xFF123456u);
    EXPECT_EQ(At(doc, 1, 5, 5), 0xFFFF0000u);
    DocDestroy(doc);
}

TEST_F(FillTools, FillIntoASelectionStaysInsideIt) {
    ToolTestUse(ToolIdFill);
    gTool.current.tolerance = 0;
    gTool.current.opacity = 50;
    gTool.primary = 0xFF0000FFu;
    Document *doc = TwoRegions();
    // Columns 0..15: rows 4..7 fully selected, row 8 at a feathered 100.
    u8 shape[16 * 5];
    // The mask is 16 x 5 for Rect{0, 4, 16, 9}: rows 4..7 at 255 and the last row (y = 8) at 100.
    memset(shape, 255, sizeof shape);
    memset(shape + 4 * 16, 100, 16);
    SelCombine(doc, shape, Rect{0, 4, 16, 9}, SelModeReplace);
    Click(doc, 5.5, 5.5);
    for (i32 y = 0; y < 20; y++)
        for (i32 x = 0; x < 40; x++) {
            // This rebuilds the pixels TwoRegions laid down, as the reference for every pixel the
            // fill should leave alone.
            u32 before = (y >= 2 && y < 10 && ((x >= 2 && x < 10) || (x >= 30 && x < 38))) ? 0xFFFF0000u
                         : (x >= 18 && x < 22)                                               ? 0xFF0000FFu
                                                                                              : 0u;
            u32 expect = before;
            bool region = y >= 2 && y < 10 && x >= 2 && x < 10;
            if (region && y >= 4 && y <= 8) {
                // Opacity 50 gives 127 of 255, scaled by the selection value: full selection gives
                // alpha 255 * 127 / 255 = 127, and the feathered row gives 100 * 127 / 255 = 49
                // (integer division).
                u32 m = y == 8 ? 100 : 255;
                expect = BlendOver(before, 0x0000FFu | (m * 127 / 255) << 24);
            }
            // Rows 2..3 and row 9 of the left square are outside the selection and must stay red,
            // even though they are connected to the click.
            ASSERT_EQ(At(doc, 1, x, y), expect) << x << ", " << y;
        }
    // A fill wholly outside the selection changes nothing and records nothing.
    Click(doc, 33.5, 2.5);
    // The right square lies outside the selection, so the count stays at the first fill's single
    // record.
    EXPECT_EQ(doc->undoCount, 1);
    DocDestroy(doc);
}

TEST_F(FillTools, PickerAveragesTheMergedImage) {
    ToolTestUse(ToolIdPicker);
    Document *doc = ToolTestDoc(6, 6, 0xFF000000u);
    Layer *l = LayerCreate(6, 6, L"Top");
    // Top layer: the 3 x 3 block around (1, 1) alternates opaque red and half-transparent blue.
    for (i32 i = 0; i < 9; i++) l->pixels[(i / 3) * 6 + i % 3] = i % 2 ? 0x800000FFu : 0xFFFF0000u;
    DocInsertLayer(doc, l, 1);
    struct Case {
        i32 sample, button;
        double x, y;
        u32 primary, secondary;
    } cases[] = {
        // One pixel, the composite of red over black.
        {1, ToolButtonLeft, 0.5, 0.5, 0xFFFF0000u, 0xFFFFFFFFu},
        // 3 x 3: all opaque in the composite: 5 red, 4 blue over black (0, 0, 128).
        {2, ToolButtonLeft, 1.5, 1.5, 0xFF8D0038u, 0xFFFFFFFFu},
        {3, ToolButtonRight, 1.2, 1.9, 0xFF000000u, 0xFF8D0038u},
        // At the corner only the 2 x 2 inside counts: red, blue, blue, red.
        {2, ToolButtonLeft, 0.5, 0.5, 0xFF7F0040u, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        gTool.primary = 0xFF000000u;
        gTool.secondary = 0xFFFFFFFFu;
        gTool.current.sample = c.sample;
        // Each case resets both colours first, so it shows which colour the button and
        // secondarySelected choose: the right button writes secondary and leaves primary black.
        Click(doc, c.x, c.y, c.button);
        EXPECT_EQ(gTool.primary, c.primary) << c.sample << " " << c.x;
        EXPECT_EQ(gTool.secondary, c.secondary) << c.sample << " " << c.x;
    }
    // Outside the canvas nothing is picked.
    gTool.primary = 0xFF010203u;
    Click(doc, -0.5, 2);
    // Both x = -0.5 and x = 6.0 are outside the 6-pixel-wide canvas, since the last column is 5.
    Click(doc, 6.0, 2);
    EXPECT_EQ(gTool.primary, 0xFF010203u);
    DocDestroy(doc);
    // A fully transparent area gives opaque black; the selected box takes the left click.
    doc = DocAlloc(4, 4, 72);
    DocInsertLayer(doc, LayerCreate(4, 4, L"Empty"), 0);
    // With the secondary box selected, a left click writes secondary instead of primary.
    gTool.secondarySelected = 1;
    gTool.secondary = 0xFFFFFFFFu;
    Click(doc, 2, 2);
    EXPECT_EQ(gTool.secondary, 0xFF000000u);
    DocDestroy(doc);
}

TEST_F(FillTools, AltTurnsThePaintingToolsIntoThePicker) {
    Document *doc = TwoRegions();
    // The same Alt behaviour is checked for each of these five tools on one shared document.
    for (i32 tool : {ToolIdFill, ToolIdBrush, ToolIdLine, ToolIdRectangle, ToolIdText}) {
        ToolTestUse(tool);
        gTool.primary = 0xFF000000u;
        // At (0, 0) the layer is transparent, so the picked colour is the white Background
        // underneath.
        ToolMouseDown(doc, 0.5, 0.5, ToolButtonLeft, ToolModAlt);
        EXPECT_EQ(gTool.primary, 0xFFFFFFFFu) << tool;
        // Dragging with Alt keeps picking: (5, 5) is inside the left red square.
        ToolMouseDrag(doc, 5.5, 5.5, 0, ToolModAlt);
        EXPECT_EQ(gTool.primary, 0xFFFF0000u) << tool;
        ToolMouseUp(doc, 5.5, 5.5, ToolButtonLeft, ToolModAlt);
    }
    // Picking adds no undo record, and neither do any of the Alt strokes.
    EXPECT_EQ(doc->undoCount, 0);
    DocDestroy(doc);
}

TEST_F(FillTools, ShiftConstrainsLinesTo45DegreesAndShapesToSquares) {
    struct Case {
        i32 kind;
        double angle;    // degrees of the drag for lines
        double dx, dy;   // the drag for the other kinds
        double ex, ey;   // the constrained end relative to the start
    } cases[] = {
        {0, 20, 0, 0, 10, 0},
        {0, 30, 0, 0, 10 * M_SQRT1_2, 10 * M_SQRT1_2},
        {0, 22.5, 0, 0, 10 * M_SQRT1_2, 10 * M_SQRT1_2},
        {0, -67.4, 0, 0, 10 * M_SQRT1_2, -10 * M_SQRT1_2},
        {0, 100, 0, 0, 0, 10},
        {0, 180, 0, 0, -10, 0},
        {1, 0, 7, -3, 7, -7},
        {2, 0, -2, 9, -9, 9},
        {3, 0, 0, -4, 4, -4},
    };
    // For lines the end point lies 10 from (5, 5) at the given angle; for shapes it is the start
    // plus (dx, dy).
    for (const Case &c : cases) {
        double x1, y1;
        if (c.kind == 0) {
            x1 = 5 + 10 * cos(c.angle * M_PI / 180);
            y1 = 5 + 10 * sin(c.angle * M_PI / 180);
        } else {
            x1 = 5 + c.dx;
            y1 = 5 + c.dy;
        }
        double ux = x1, uy = y1;
        // With mods 0 the point must come back unchanged, and EXPECT_EQ checks that exactly, with
        // no tolerance.
        ToolConstrainShape(c.kind, 5, 5, &ux, &uy, 0);
        EXPECT_EQ(ux, x1);
        EXPECT_EQ(uy, y1);
        // With Shift, lines snap to the nearest multiple of 45 degrees and keep their length, with
        // 22.5 rounding up to 45. Shapes become squares whose side is the larger of |dx| and |dy|
        // and whose signs follow the drag; for example (7, -3) becomes (7, -7), and a zero dx, as
        // in (0, -4), counts as positive and gives (4, -4).
        ToolConstrainShape(c.kind, 5, 5, &x1, &y1, ToolModShift);
        EXPECT_NEAR(x1, 5 + c.ex, 1e-9) << c.kind << " " << c.angle;
        EXPECT_NEAR(y1, 5 + c.ey, 1e-9) << c.kind << " " << c.angle;
    }
}

// The pixels a shape renders on its own in a buffer of the canvas's size.
std::vector<u32> Rendered(i32 w, i32 h, i32 kind, double x0, double y0, double x1, double y1) {
    std::vector<u32> buf((size_t)w * h);
    // The outline takes the left button's colour; the fill takes the same colour when shapefill is
    // 1, and otherwise the other colour. Both are forced opaque.
    GpDrawShape(buf.data(), w, h, kind, (float)x0, (float)y0, (float)x1, (float)y1, (float)gTool.current.linewidth,
                (float)gTool.current.cornerradius, gTool.current.shapefill, ToolButtonColour(ToolButtonLeft) | 0xFF000000u,
                (gTool.current.shapefill == 1 ? ToolButtonColour(ToolButtonLeft) : ToolOtherColour()) | 0xFF000000u,
                gTool.current.aa != 0);
    return buf;
}

TEST_F(FillTools, LineWithShiftDrawsTheSnappedLineOnce) {
    ToolTestUse(ToolIdLine);
    gTool.current.linewidth = 3;
    gTool.current.aa = 0;
    gTool.primary = 0xFF00FF00u;
    Document *doc = ToolTestDoc(60, 40, 0xFF000000u);
    // 20 degrees snaps to a horizontal line.
    Drag(doc, 10, 20, 10 + 40 * cos(0.349), 20 + 40 * sin(0.349), ToolModShift);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Line");
    EXPECT_EQ(At(doc, 0, 30, 20), 0xFF00FF00u);
    EXPECT_EQ(At(doc, 0, 30, 25), 0xFF000000u);
    // (40, 31) lies on the unsnapped 20-degree path, since 20 + 30 * tan(20 degrees) is about
    // 30.9, so it stays black only if the unsnapped line was never committed.
    EXPECT_EQ(At(doc, 0, 40, 31), 0xFF000000u);
    DocDestroy(doc);
}

TEST_F(FillTools, AClickWithoutADragDrawsNothing) {
    for (i32 tool : {ToolIdLine, ToolIdRectangle, ToolIdEllipse, ToolIdRoundRect}) {
        ToolTestUse(tool);
        Document *doc = TwoRegions();
        auto before = ToolTestPixels(doc->layers[1]);
        ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
        // The move of (0.6, 0.9) stays below one pixel, so it does not count as a drag: no
        // preview, no pixels, no undo record and no pending stroke.
        ToolMouseDrag(doc, 10.6, 10.9, 0, 0);
        EXPECT_FALSE(gToolOverlay.previewShown);
        ToolMouseUp(doc, 10.6, 10.9, ToolButtonLeft, 0);
        EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
        EXPECT_EQ(doc->undoCount, 0);
        EXPECT_EQ(doc->pendingStroke, nullptr);
        DocDestroy(doc);
    }
}

TEST_F(FillTools, ThePreviewFollowsTheDragWithTheShapeOptions) {
    ToolTestUse(ToolIdRoundRect);
    gTool.current.shapefill = 2;
    gTool.current.linewidth = 6;
    gTool.current.cornerradius = 9;
    gTool.current.opacity = 40;
    gTool.primary = 0xFF112233u;
    gTool.secondary = 0xFF445566u;
    Document *doc = TwoRegions();
    ToolMouseDown(doc, 5, 5, ToolButtonRight, 0);
    // Shift applies on a drag event too: (15, 7) from the start becomes a 15-pixel square, ending
    // at (20, 20).
    ToolMouseDrag(doc, 20, 12, 0, ToolModShift);
    const ToolOverlayState &o = gToolOverlay;
    EXPECT_TRUE(o.previewShown);
    EXPECT_EQ(o.previewKind, 3);
    EXPECT_EQ(o.previewFillMode, 2);
    EXPECT_EQ(o.previewOpacity, 40);
    EXPECT_EQ(o.previewEndX, 20);
    EXPECT_EQ(o.previewEndY, 20);  // Shift makes a square
    EXPECT_EQ(o.previewWidth, 6.0f);
    EXPECT_EQ(o.previewRadius, 9.0f);
    // The right button outlines with the other colour and fills with the selected one.
    EXPECT_EQ(o.previewStroke, 0xFF445566u);
    EXPECT_EQ(o.previewFill, 0xFF112233u);
    // Cancelling hides the preview and leaves no undo record.
    ToolCancel(doc);
    EXPECT_FALSE(o.previewShown);
    EXPECT_EQ(doc->undoCount, 0);
    DocDestroy(doc);
}

// A rectangle and an ellipse drawn past the canvas edge keep the part outside in the layer's
// content; moving the layer back shows it. One undo record each, which restores the layer.
TEST_F(FillTools, ShapesPastTheEdgeKeepTheirOutsidePart) {
    for (i32 tool : {ToolIdRectangle, ToolIdEllipse}) {
        ToolTestUse(tool);
        // With aa off and the same options, Rendered reproduces the committed shape pixel for
        // pixel.
        gTool.current.shapefill = 1;
        gTool.current.aa = 0;
        gTool.current.linewidth = 2;
        gTool.primary = 0xFFFF00FFu;
        Document *doc = TwoRegions();
        auto before = ToolTestPixels(doc->layers[1]);
        // From (25, 8) to (55, 18): 15 of 30 pixels hang past the right edge.
        Drag(doc, 25, 8, 55, 18);
        Layer *l = doc->layers[1];
        ASSERT_NE(l->offCanvas, nullptr) << tool;
        EXPECT_EQ(doc->undoCount, 1);
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Shape");
        // The whole shape, drawn on a canvas wide enough, appears once the layer moves left.
        auto whole = Rendered(80, 20, tool - ToolIdLine, 25, 8, 55, 18);
        ToolTestUse(ToolIdMove);
        // The move tool shifts the layer left by 20, so canvas column x now shows what was at x +
        // 20.
        Drag(doc, 30, 10, 10, 10);
        for (i32 y = 0; y < 20; y++)
            for (i32 x = 20; x < 40; x++) {
                u32 shape = whole[y * 80 + x + 20];
                // Only pixels the shape covered opaquely are compared; elsewhere the layer shows
                // its own red squares or transparency.
                if (shape >> 24 == 255) {
                    ASSERT_EQ(At(doc, 1, x, y), shape) << tool << " at " << x << ", " << y;
                }
            }
        // And moving it back restores the first state with the shape on it.
        Drag(doc, 10, 10, 30, 10);
        // Moving right by 20 undoes the shift, so (39, 13) again shows the shape's own pixel at
        // that spot.
        EXPECT_EQ(At(doc, 1, 39, 13), whole[13 * 80 + 39]);
        // Three steps back, in order: the move back, the move left, then the shape itself, which
        // drops offCanvas.
        UndoStepBack(doc);
        UndoStepBack(doc);
        UndoStepBack(doc);
        EXPECT_EQ(ToolTestPixels(doc->layers[1]), before);
        EXPECT_EQ(doc->layers[1]->offCanvas, nullptr);
        DocDestroy(doc);
    }
}

TEST_F(FillTools, OnTheBackgroundThePartPastTheEdgeIsLost) {
    ToolTestUse(ToolIdRectangle);
    gTool.current.shapefill = 1;
    gTool.current.aa = 0;
    gTool.primary = 0xFF0000FFu;
    Document *doc = TwoRegions();
    doc->activeLayer = 0;
    Drag(doc, 25, 8, 55, 18);
    // The Background gets no content past the edge; only the on-canvas part of the rectangle is
    // drawn.
    EXPECT_EQ(doc->layers[0]->offCanvas, nullptr);
    EXPECT_EQ(At(doc, 0, 35, 12), 0xFF0000FFu);
    EXPECT_EQ(At(doc, 0, 10, 12), 0xFFFFFFFFu);
    EXPECT_EQ(doc->undoCount, 1);
    UndoStepBack(doc);
    EXPECT_EQ(At(doc, 0, 35, 12), 0xFFFFFFFFu);
    DocDestroy(doc);
}

TEST_F(FillTools, ShapeOpacityAndSelection) {
    ToolTestUse(ToolIdRectangle);
    gTool.current.shapefill = 1;
    gTool.current.aa = 0;
    gTool.current.opacity = 50;
    gTool.primary = 0xFF0000FFu;
    Document *doc = TwoRegions();
    u8 shape[20 * 20];
    memset(shape, 255, sizeof shape);
    // The selection covers columns 0..19, so the rectangle from x = 12 to 28 is cut off at x = 20.
    SelCombine(doc, shape, Rect{0, 0, 20, 20}, SelModeReplace);
    Drag(doc, 12, 4, 28, 16);
    // Inside the selection at half strength over transparent pixels, nothing outside it.
    EXPECT_EQ(At(doc, 1, 14, 10), 0x7F0000FFu);
    EXPECT_EQ(At(doc, 1, 24, 10), 0u);
    EXPECT_EQ(doc->undoCount, 1);
    DocDestroy(doc);
}

TEST_F(FillTools, PlacingIntoALayerKeepsItsContentAndRefusesPastTheLimit) {
    Document *doc = TwoRegions();
    Layer *l = doc->layers[1];
    u32 src[4] = {0xFF00FF00u, 0x00000000u, 0xFF00FF00u, 0xFF00FF00u};
    // A 2 x 2 source at (39, -1) hangs one column past the right edge and one row above the top.
    ASSERT_TRUE(ToolPlaceIntoLayer(doc, l, 39, -1, src, 2, 2, 100));
    ASSERT_NE(l->offCanvas, nullptr);
    // The content grows just enough to hold the canvas and the source: from x 0 and y -1, 41 x 21
    // pixels.
    EXPECT_EQ(l->offCanvas->x, 0);
    EXPECT_EQ(l->offCanvas->y, -1);
    EXPECT_EQ(l->offCanvas->width, 41);
    EXPECT_EQ(l->offCanvas->height, 21);
    EXPECT_EQ(At(doc, 1, 39, 0), 0xFF00FF00u);
    EXPECT_EQ(At(doc, 1, 5, 5), 0xFFFF0000u);
    // Content row 1 is canvas row 0; column 40 is past the edge. It holds src[3], while src[1] at
    // (40, -1) was transparent.
    EXPECT_EQ(l->offCanvas->pixels[1 * 41 + 40], 0xFF00FF00u);
    EXPECT_EQ(l->offCanvas->pixels[0 * 41 + 40], 0u);
    // A content far away would grow past 1.5e8 pixels: nothing changes.
    auto pixels = ToolTestPixels(l);
    // Reaching (20000, 20000) would take the content to about 20001 x 20002, or roughly 4e8
    // pixels, so ToolPlaceFits refuses and ToolPlaceIntoLayer leaves the size and the pixels
    // unchanged.
    EXPECT_FALSE(ToolPlaceFits(l, 20000, 20000, 1, 1));
    EXPECT_FALSE(ToolPlaceIntoLayer(doc, l, 20000, 20000, src, 1, 1, 100));
    EXPECT_EQ(l->offCanvas->width, 41);
    EXPECT_EQ(ToolTestPixels(l), pixels);
    DocDestroy(doc);
}

}  // namespace
