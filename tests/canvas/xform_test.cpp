#include "canvas/xform.h"

#include "canvas/overlay.h"
#include "canvas/view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

#include "engine/composite.h"
#include "engine/effects.h"
#include "engine/layer_cmds.h"
#include "engine/undo.h"
#include "tool_test_util.h"

namespace {

class LayerTransform : public ::testing::Test {
  protected:
    void SetUp() override {
        IniDisable();
        ToolInit();
        ToolTestUse(ToolIdBrush);
        gToolScreenScale = nullptr;
    }
    void TearDown() override {
        if (XformIsActive()) XformCancel();
        gToolDrag = ToolDragState{};
        ToolInit();
    }
};

// A white Background and a layer holding a textured block (20, 10)-(60, 34) with a part that
// hangs past the right edge of the 80 x 50 canvas (content to x = 90).
Document *SceneDoc() {
    Document *doc = ToolTestDoc(80, 50, 0xFFFFFFFF);
    Layer *l = LayerCreate(80, 50, L"Block");
    OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    o->width = 90;
    o->height = 50;
    o->pixels = (u32 *)XCalloc(90 * 50, sizeof(u32));
    for (i32 y = 10; y < 34; y++)
        for (i32 x = 20; x < 60; x++) o->pixels[y * 90 + x] = 0xFF000000u | (u32)(x * 3) << 16 | (u32)(y * 7) << 8 | 99u;
    for (i32 y = 20; y < 24; y++)
        for (i32 x = 60; x < 90; x++) o->pixels[y * 90 + x] = 0xFF00FF00u;
    l->offCanvas = o;
    LayerRenderOffCanvas(l);
    DocInsertLayer(doc, l, 1);
    doc->modified = 0;
    return doc;
}

struct LayerState {
    std::vector<u32> pixels, content;
    i32 cx, cy, cw, ch;
    u8 effectsHidden, shadow;
};

LayerState Capture(const Layer *l) {
    LayerState s = {ToolTestPixels(l), {}, 0, 0, 0, 0, l->effectsHidden, l->dropShadow.enabled};
    if (const OffCanvasContent *o = l->offCanvas) {
        s.content.assign(o->pixels, o->pixels + (size_t)o->width * o->height);
        s.cx = o->x;
        s.cy = o->y;
        s.cw = o->width;
        s.ch = o->height;
    }
    return s;
}

void ExpectSameLayer(const LayerState &a, const LayerState &b, const char *what) {
    EXPECT_EQ(a.pixels, b.pixels) << what;
    EXPECT_EQ(a.content, b.content) << what;
    EXPECT_EQ(a.cx, b.cx) << what;
    EXPECT_EQ(a.cy, b.cy) << what;
    EXPECT_EQ(a.cw, b.cw) << what;
    EXPECT_EQ(a.ch, b.ch) << what;
    EXPECT_EQ(a.effectsHidden, b.effectsHidden) << what;
    EXPECT_EQ(a.shadow, b.shadow) << what;
}

void Drag(Document *doc, double x0, double y0, double x1, double y1, i32 mods = 0) {
    ToolMouseDown(doc, x0, y0, ToolButtonLeft, mods);
    for (i32 i = 1; i <= 4; i++) ToolMouseDrag(doc, x0 + (x1 - x0) * i / 4, y0 + (y1 - y0) * i / 4, 0, mods);
    ToolMouseUp(doc, x1, y1, ToolButtonLeft, mods);
}

double HandleX(i32 k) {
    double p[8][2];
    XformHandlePositions(p);
    return p[k][0];
}
double HandleY(i32 k) {
    double p[8][2];
    XformHandlePositions(p);
    return p[k][1];
}

TEST_F(LayerTransform, AppliedRotationEqualsTheLayerCommand) {
    Document *doc = SceneDoc(), *reference = SceneDoc();
    ASSERT_TRUE(XformBegin(doc, 1, ToolIdBrush));
    EXPECT_TRUE(XformIsActive());
    // Content (20, 10)-(90, 34): centre (55, 22); the dot sits above it at (55, 10).
    EXPECT_DOUBLE_EQ(HandleX(0), 55);
    EXPECT_DOUBLE_EQ(HandleY(0), 10);
    Drag(doc, 55, 10, 75, 15);
    // Then the content moves by (-4, 3).
    Drag(doc, 50, 25, 46, 28);
    const double angle = gXform.angle, cx = gXform.centerX, cy = gXform.centerY;
    EXPECT_NEAR(angle, atan2(15 - 22.0, 75 - 55.0) * 180 / M_PI + 90, 1e-9);
    EXPECT_EQ(cx, 51);
    EXPECT_EQ(cy, 25);
    XformApply();
    EXPECT_FALSE(XformIsActive());
    EXPECT_EQ(gTool.tool, ToolIdMove);
    ASSERT_TRUE(ImageCmdRotateLayerAt(reference, 0, angle, 1, cx, cy));
    ExpectSameLayer(Capture(doc->layers[1]), Capture(reference->layers[1]), "rotated");
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Rotate Layer");
    DocDestroy(doc);
    DocDestroy(reference);
}

TEST_F(LayerTransform, AppliedResizeEqualsTheLayerCommand) {
    struct Case {
        i32 handle;
        double dx, dy;
        i32 mods;
    } cases[] = {
        {7, 13.4, 6.6, 0},
        {0, -5, 8, 0},
        {4, -10, 0, ToolModShift},
        {2, 20, -2, ToolModShift},
    };
    for (const Case &c : cases) {
        Document *doc = SceneDoc(), *reference = SceneDoc();
        ASSERT_TRUE(XformBegin(doc, 2, ToolIdBrush));
        const double hx = HandleX(c.handle), hy = HandleY(c.handle);
        Drag(doc, hx, hy, hx + c.dx, hy + c.dy, c.mods);
        i32 w, h, x, y;
        XformTargetRect(&w, &h, &x, &y);
        XformApply();
        ASSERT_TRUE(ImageCmdResizeLayerAt(reference, w, h, 1, x + w / 2.0, y + h / 2.0, 7));
        ExpectSameLayer(Capture(doc->layers[1]), Capture(reference->layers[1]), "resized");
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Resize Layer");
        DocDestroy(doc);
        DocDestroy(reference);
    }
}

// A rotation whose preview was skipped (the rotated bounds were too large to show) is applied
// all the same: the result comes from the layer as it was.
TEST_F(LayerTransform, ApplyWithoutAPreviewStillApplies) {
    Document *doc = SceneDoc(), *reference = SceneDoc();
    ASSERT_TRUE(XformBegin(doc, 1, ToolIdBrush));
    gXform.angle = 30;
    XformApply();
    ASSERT_TRUE(ImageCmdRotateLayerAt(reference, 0, 30, 1, 55, 22));
    ExpectSameLayer(Capture(doc->layers[1]), Capture(reference->layers[1]), "rotated");
    EXPECT_EQ(doc->undoCount, 1);
    DocDestroy(doc);
    DocDestroy(reference);
}

TEST_F(LayerTransform, CancelRestoresTheLayerAndItsEffects) {
    for (i32 mode : {1, 2}) {
        Document *doc = SceneDoc();
        Layer *l = doc->layers[1];
        l->dropShadow = EffectBlock{1, 3, 3, 2, 0, 60, 0};
        DocInvalidateAll(doc);
        CompositeUpdate(doc);
        std::vector<u32> composite(doc->composite, doc->composite + 80 * 50);
        const LayerState before = Capture(l);
        ASSERT_TRUE(XformBegin(doc, mode, ToolIdEllipseSelect));
        // The effects are hidden for the transform.
        EXPECT_FALSE(LayerHasVisibleEffects(doc->layers[1]));
        Drag(doc, HandleX(0), HandleY(0), HandleX(0) + 12, HandleY(0) + 9);
        Drag(doc, 40, 20, 10, 45);
        EXPECT_NE(ToolTestPixels(doc->layers[1]), before.pixels);
        XformCancel();
        EXPECT_FALSE(XformIsActive());
        ExpectSameLayer(Capture(doc->layers[1]), before, "cancelled");
        EXPECT_TRUE(LayerHasVisibleEffects(doc->layers[1]));
        CompositeUpdate(doc);
        EXPECT_EQ(std::vector<u32>(doc->composite, doc->composite + 80 * 50), composite);
        EXPECT_EQ(doc->undoCount, 0);
        EXPECT_FALSE(doc->modified);
        EXPECT_EQ(gTool.tool, ToolIdEllipseSelect);
        DocDestroy(doc);
    }
}

TEST_F(LayerTransform, ApplyingNothingRecordsNothing) {
    Document *doc = SceneDoc();
    const LayerState before = Capture(doc->layers[1]);
    ASSERT_TRUE(XformBegin(doc, 2, ToolIdLayerRotate));
    // Dragged and brought back to where it started.
    Drag(doc, HandleX(7), HandleY(7), HandleX(7) + 10, HandleY(7) + 10);
    Drag(doc, HandleX(7), HandleY(7), HandleX(7) - 10, HandleY(7) - 10);
    ToolKey(doc, 13);
    EXPECT_FALSE(XformIsActive());
    ExpectSameLayer(Capture(doc->layers[1]), before, "applied unchanged");
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_FALSE(doc->modified);
    EXPECT_EQ(gTool.tool, ToolIdMove);
    DocDestroy(doc);
}

TEST_F(LayerTransform, RotationHandleAngleAndLabel) {
    Document *doc = SceneDoc();
    ASSERT_TRUE(XformBegin(doc, 1, ToolIdBrush));
    // A quarter turn clockwise: from above the centre (55, 22) to its right.
    ToolMouseDown(doc, 55, 10, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 70, 22, 0, 0);
    double corners[4][2], handles[8][2];
    i32 count = 0;
    wchar_t label[48];
    ASSERT_TRUE(XformOverlay(corners, handles, &count, label, 48));
    EXPECT_EQ(count, 1);
    EXPECT_STREQ(label, L"90.0\u00B0");
    // The turned frame: the top-left corner (-35, -12) turned a quarter clockwise.
    EXPECT_NEAR(corners[0][0], 55 + 12, 1e-9);
    EXPECT_NEAR(corners[0][1], 22 - 35, 1e-9);
    // On round: through 180 the angle stays in (-180, 180].
    ToolMouseDrag(doc, 55, 40, 0, 0);
    EXPECT_NEAR(gXform.angle, 180, 1e-9);
    ToolMouseDrag(doc, 40, 22.01, 0, 0);
    EXPECT_GT(gXform.angle, -180);
    EXPECT_LT(gXform.angle, -89);
    ToolMouseDrag(doc, 55, 9, 0, 0);
    EXPECT_NEAR(gXform.angle, 0, 1e-9);
    ToolMouseUp(doc, 55, 9, ToolButtonLeft, 0);
    XformCancel();
    DocDestroy(doc);
}

// A document whose one layer above the Background fills the canvas with an opaque colour.
Document *WholeLayerDoc() {
    Document *doc = ToolTestDoc(80, 50, 0xFFFFFFFF);
    Layer *l = LayerCreate(80, 50, L"Whole");
    for (i32 i = 0; i < 80 * 50; i++) l->pixels[i] = 0xFF336699u;
    DocInsertLayer(doc, l, 1);
    return doc;
}

// At Fit zoom the turned frame reaches the canvas window's edges: the angle read-out under its
// lowest corner is kept inside the window, at its own size; where it fits it stays under the
// corner. An upright frame is never drawn across it: a layer that fills the canvas has its frame
// on the canvas's edges, which leave no room under it, and the read-out then sits inside the
// frame, clear of its outline (drawn 3 pixels wide).
TEST_F(LayerTransform, TheReadOutStaysInsideTheCanvasWindowAtFitZoom) {
    struct Client {
        i32 width, height;
        u32 dpi;
    } clients[] = {{400, 250, 96}, {240, 400, 144}, {800, 500, 192}, {1000, 640, 96}};
    for (Document *(*make)() : {SceneDoc, WholeLayerDoc}) {
        Document *doc = make();
        ASSERT_TRUE(XformBegin(doc, 1, ToolIdBrush));
        const bool whole = make == WholeLayerDoc;
        for (const Client &c : clients) {
            ViewFitFor(doc, 0, c.width, c.height, c.dpi);
            const ViewGeometry g = ViewGeometryFor(doc, c.width, c.height, c.dpi);
            for (double angle : {0.0, 45.0, 90.0, 150.0, -120.0, 180.0}) {
                SCOPED_TRACE(testing::Message() << (whole ? "whole layer, " : "") << c.width << " x " << c.height
                                                << " at " << c.dpi << " dpi, " << angle);
                gXform.angle = angle;
                XformFrame f;
                ASSERT_TRUE(XformOverlay(f.corners, f.handles, &f.handleCount, f.label, 48));
                const Rect r = CanvasXformLabelRect(f, g, c.dpi);
                EXPECT_GE(r.x0, 0);
                EXPECT_GE(r.y0, 0);
                EXPECT_LE(r.x1, c.width);
                EXPECT_LE(r.y1, c.height);
                EXPECT_EQ(r.x1 - r.x0, ViewScaleForDpi(140, c.dpi));
                EXPECT_EQ(r.y1 - r.y0, ViewScaleForDpi(20, c.dpi));
                if (!whole && c.width == 400 && c.height == 250 && c.dpi == 96 && angle == 0) {
                    // Upright in a 400 x 250 window the frame ends above the canvas's bottom
                    // edge: the read-out sits 8 pixels under its bottom-left corner (20, 34).
                    const i32 x = ViewToInt(20 * g.scale + g.originX + 0.5),
                              y = ViewToInt(34 * g.scale + g.originY + 0.5) + 8;
                    EXPECT_TRUE(RectEqual(r, Rect{x, y, x + 140, y + 20}))
                        << r.x0 << ", " << r.y0 << ", " << r.x1 << ", " << r.y1;
                }
                if (angle != 0 && angle != 180) continue;
                for (i32 i = 0; i < 4; i++) {
                    const double *a = f.corners[i], *b = f.corners[(i + 1) % 4];
                    auto screen = [](double v, double scale, double origin) { return ViewToInt(v * scale + origin + 0.5); };
                    const i32 ax = screen(a[0], g.scale, g.originX), ay = screen(a[1], g.scale, g.originY);
                    const i32 bx = screen(b[0], g.scale, g.originX), by = screen(b[1], g.scale, g.originY);
                    const Rect edge = {std::min(ax, bx) - 1, std::min(ay, by) - 1, std::max(ax, bx) + 2,
                                       std::max(ay, by) + 2};
                    const bool apart = edge.x1 <= r.x0 || r.x1 <= edge.x0 || edge.y1 <= r.y0 || r.y1 <= edge.y0;
                    EXPECT_TRUE(apart) << "edge " << i << " crosses the read-out";
                }
            }
        }
        XformCancel();
        DocDestroy(doc);
    }
}

TEST_F(LayerTransform, ResizeHandlesAndLimits) {
    Document *doc = SceneDoc();
    ASSERT_TRUE(XformBegin(doc, 2, ToolIdBrush));
    // Box (20, 10)-(90, 34). A press between two handles takes the nearer; on a tie the later.
    static double scale = 1.0;
    gToolScreenScale = [](const Document *) { return scale; };
    ToolMouseDown(doc, 26, 10, ToolButtonLeft, 0);  // handle 0 at 6, handle 1 at 29 away
    EXPECT_EQ(gXform.dragHandle, 0);
    ToolMouseUp(doc, 26, 10, ToolButtonLeft, 0);
    scale = 0.25;  // 36 image pixels of reach
    ToolMouseDown(doc, 20, 22, ToolButtonLeft, 0);  // handle 3 exactly; 0 and 5 at 12
    EXPECT_EQ(gXform.dragHandle, 3);
    ToolMouseUp(doc, 20, 22, ToolButtonLeft, 0);
    ToolMouseDown(doc, 20, 16, ToolButtonLeft, 0);  // handles 0 and 3 both 6 away: the later
    EXPECT_EQ(gXform.dragHandle, 3);
    ToolMouseUp(doc, 20, 16, ToolButtonLeft, 0);
    scale = 1.0;
    ToolMouseDown(doc, 40, 45, ToolButtonLeft, 0);  // nothing within 9: a move
    EXPECT_EQ(gXform.dragHandle, -2);
    ToolMouseUp(doc, 40, 45, ToolButtonLeft, 0);
    // The left edge dragged past the right stops at a width of 1.
    Drag(doc, 20, 22, 200, 22);
    i32 w, h, x, y;
    XformTargetRect(&w, &h, &x, &y);
    EXPECT_EQ(w, 1);
    EXPECT_EQ(x, 89);
    wchar_t label[48];
    double corners[4][2], handles[8][2];
    i32 count;
    XformOverlay(corners, handles, &count, label, 48);
    EXPECT_EQ(count, 8);
    EXPECT_STREQ(label, L"1 \u00D7 24");
    XformCancel();
    // Shift from a corner keeps the proportions by the larger factor; from the right handle
    // the height follows, centred.
    ASSERT_TRUE(XformBegin(doc, 2, ToolIdBrush));
    Drag(doc, 90, 34, 125, 37, ToolModShift);  // width x 1.5, height x 1.125: 1.5 wins
    EXPECT_DOUBLE_EQ(gXform.boxX1, 125);
    EXPECT_DOUBLE_EQ(gXform.boxY1, 46);
    EXPECT_DOUBLE_EQ(gXform.boxX0, 20);
    EXPECT_DOUBLE_EQ(gXform.boxY0, 10);
    XformCancel();
    ASSERT_TRUE(XformBegin(doc, 2, ToolIdBrush));
    Drag(doc, 90, 22, 55, 22, ToolModShift);  // half the width
    EXPECT_DOUBLE_EQ(gXform.boxY0, 16);
    EXPECT_DOUBLE_EQ(gXform.boxY1, 28);
    XformCancel();
    gToolScreenScale = nullptr;
    DocDestroy(doc);
}

// The resize preview scales by nearest neighbour into the layer: the source index is computed
// in 64 bits, so a wide destination still samples the right columns.
TEST_F(LayerTransform, NearestNeighbourPreviewOfWideLayers) {
    Document *doc = ToolTestDoc(70000, 2, 0xFFFFFFFF);
    Layer *l = LayerCreate(70000, 2, L"Wide");
    l->pixels[0] = 0xFF0000FFu;
    l->pixels[69999] = 0xFF00FF00u;
    DocInsertLayer(doc, l, 1);
    ASSERT_TRUE(XformBegin(doc, 2, ToolIdBrush));
    std::vector<u32> src(70000);
    for (i32 i = 0; i < 70000; i++) src[i] = 0xFF000000u | (u32)i;
    XformDrawPreview(doc, 0, 0, src.data(), 70000, 1, 70000, 2);
    for (i32 x : {0, 1, 35000, 65536, 69999}) {
        EXPECT_EQ(doc->layers[1]->pixels[x], 0xFF000000u | (u32)x) << x;
        EXPECT_EQ(doc->layers[1]->pixels[70000 + x], 0xFF000000u | (u32)x) << x;
    }
    XformCancel();
    EXPECT_EQ(doc->layers[1]->pixels[69999], 0xFF00FF00u);
    DocDestroy(doc);
}

TEST_F(LayerTransform, CommandsAndToolsWaitWhileATransformRuns) {
    Document *doc = SceneDoc();
    ASSERT_TRUE(XformBegin(doc, 1, ToolIdBrush));
    EXPECT_FALSE(XformBegin(doc, 2, ToolIdBrush));
    // Every canvas event goes to the transform, whatever the tool.
    ToolTestUse(ToolIdBrush);
    auto before = ToolTestPixels(doc->layers[0]);
    doc->activeLayer = 0;
    Drag(doc, 5, 45, 70, 45);
    EXPECT_EQ(ToolTestPixels(doc->layers[0]), before);
    EXPECT_EQ(doc->pendingStroke, nullptr);
    // Esc cancels it.
    ToolKey(doc, 27);
    EXPECT_FALSE(XformIsActive());
    EXPECT_EQ(doc->undoCount, 0);
    DocDestroy(doc);
}

}  // namespace
