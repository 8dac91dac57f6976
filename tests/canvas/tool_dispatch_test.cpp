/*
 * Tests the tool dispatcher, the ToolMouseDown, ToolMouseDrag, ToolMouseUp, ToolKey and ToolCancel
 * entry points that pass mouse and key events to the current tool and to the one drag state a
 * press starts. Each case builds a fresh SceneDoc, picks a tool with ToolTestUse, sends events,
 * and compares a DocState captured before and after: pixels of both layers, the selection mask,
 * undo counters and the modified flag. The fixture resets the tool settings, the clone source and
 * the drag state around each test, so a drag left open by one test cannot reach the next. Two
 * tests replay a path through the direct stroke calls and expect the same pixels.
 */
#include "canvas/tools.h"

#include <cstring>

#include <gtest/gtest.h>

#include "canvas/tool_brush.h"
#include "canvas/tool_select.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "tool_test_util.h"

namespace {

// A textured two-layer document with a selection of the rectangle (20, 20)-(60, 60).
Document *SceneDoc() {
    // The document is 100 x 80; the selection rectangle below lies wholly inside it, so presses at
    // (30, 30) or (40, 40) fall in the selection and presses at (5, 5) or (10, 10) fall outside.
    Document *doc = ToolTestDoc(100, 80, 0xFFFFFFFF);
    Layer *l = LayerCreate(100, 80, L"Paint");
    // The index times a large odd constant, shifted, gives neighbouring pixels unrelated colours
    // with alpha forced to 0xFF, so any tool that blends, copies or smudges changes bytes that the
    // comparisons can see.
    for (i32 i = 0; i < 100 * 80; i++) l->pixels[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    // Index 1 puts the textured layer above layer 0; the stroke comparison reads layers[1].
    DocInsertLayer(doc, l, 1);
    // The mask is 40 x 40 because the rectangle (20, 20)-(60, 60) is 40 pixels each way; all 255
    // makes every pixel in it fully selected.
    u8 shape[40 * 40];
    memset(shape, 255, sizeof shape);
    SelCombine(doc, shape, Rect{20, 20, 60, 60}, SelModeReplace);
    // Cleared last so that a test checking modified sees only the changes its own events make.
    doc->modified = 0;
    return doc;
}

struct DocState {
    std::vector<u32> layer0, layer1;
    std::vector<u8> mask;
    Rect bounds;
    i32 undoCount, undoPosition, active;
    u8 modified;
};

// The mask is copied only when one exists; with no selection it stays empty, so a selection
// appearing or vanishing makes two captures differ.
DocState Capture(const Document *doc) {
    DocState s;
    s.layer0 = ToolTestPixels(doc->layers[0]);
    s.layer1 = ToolTestPixels(doc->layers[1]);
    if (doc->selMask) s.mask.assign(doc->selMask, doc->selMask + (size_t)doc->width * doc->height);
    s.bounds = doc->selBounds;
    s.undoCount = doc->undoCount;
    s.undoPosition = doc->undoPosition;
    s.active = doc->activeLayer;
    s.modified = doc->modified;
    return s;
}

void ExpectSame(const DocState &a, const DocState &b, const char *what) {
    EXPECT_EQ(a.layer0, b.layer0) << what;
    EXPECT_EQ(a.layer1, b.layer1) << what;
    EXPECT_EQ(a.mask, b.mask) << what;
    EXPECT_EQ(a.bounds.x0, b.bounds.x0) << what;
    EXPECT_EQ(a.bounds.y1, b.bounds.y1) << what;
    EXPECT_EQ(a.undoCount, b.undoCount) << what;
    EXPECT_EQ(a.undoPosition, b.undoPosition) << what;
    EXPECT_EQ(a.modified, b.modified) << what;
}

class Dispatch : public ::testing::Test {
  protected:
    void SetUp() override {
        IniDisable();
        ToolInit();
        gToolClone = ToolCloneState{};
    }
    void TearDown() override {
        gToolDrag = ToolDragState{};
        ToolInit();
    }
};

// The outcomes a press can show; the test tells them apart by the order of checks in its if-chain.
enum Started { Nothing, Marquee, Lasso, OutlineMove, Polygon, Stroke, AltPick, WandSelection, SourceSet, DragOnly };

// What a mouse-down starts, by tool, button and modifier keys (the press at (30, 30) lies in
// the selection).
TEST_F(Dispatch, MouseDownStartsTheOperation) {
    struct Case {
        i32 tool, button, mods;
        Started started;
    } cases[] = {
        {ToolIdRectSelect, ToolButtonLeft, 0, OutlineMove},
        {ToolIdRectSelect, ToolButtonLeft, ToolModCtrl, Marquee},
        {ToolIdRectSelect, ToolButtonLeft, ToolModShift, Marquee},
        {ToolIdRectSelect, ToolButtonRight, 0, Marquee},
        {ToolIdEllipseSelect, ToolButtonLeft, ToolModAlt, Marquee},
        {ToolIdLasso, ToolButtonLeft, 0, OutlineMove},
        {ToolIdLasso, ToolButtonLeft, ToolModCtrl, Lasso},
        {ToolIdPolygonSelect, ToolButtonLeft, ToolModCtrl, Polygon},
        {ToolIdMagicWand, ToolButtonLeft, ToolModCtrl, WandSelection},
        {ToolIdMagicWand, ToolButtonLeft, 0, OutlineMove},
        {ToolIdBrush, ToolButtonLeft, 0, Stroke},
        {ToolIdBrush, ToolButtonRight, ToolModShift, Stroke},
        {ToolIdBrush, ToolButtonLeft, ToolModAlt, AltPick},
        {ToolIdEraser, ToolButtonLeft, ToolModAlt, Stroke},
        {ToolIdBurn, ToolButtonRight, ToolModAlt, Stroke},
        {ToolIdClone, ToolButtonLeft, 0, Nothing},  // no source yet
        {ToolIdClone, ToolButtonLeft, ToolModCtrl, SourceSet},
        {ToolIdHeal, ToolButtonLeft, ToolModCtrl, SourceSet},
        {ToolIdFill, ToolButtonLeft, 0, DragOnly},
        {ToolIdFill, ToolButtonLeft, ToolModAlt, AltPick},
        {ToolIdPicker, ToolButtonRight, 0, DragOnly},
        {ToolIdLine, ToolButtonLeft, ToolModAlt, AltPick},
        {ToolIdText, ToolButtonLeft, ToolModAlt, AltPick},
        {ToolIdZoom, ToolButtonLeft, 0, Nothing},
        {ToolIdPan, ToolButtonLeft, 0, Nothing},
    };
    for (const Case &c : cases) {
        ToolTestUse(c.tool);
        gToolClone = ToolCloneState{};
        Document *doc = SceneDoc();
        ToolMouseDown(doc, 30, 30, c.button, c.mods);
        bool drag = ToolIsDragging();
        bool stroke = doc->pendingStroke != nullptr;
        // The first matching signal wins: an outline move and overlays come before the stroke, a
        // stroke before a set clone source. The wand with Ctrl counts as a selection only when it
        // has pushed one undo record at the press, and a drag with Alt and nothing else is read as
        // the colour pick.
        Started got = Nothing;
        if (ToolOutlineMoveActive()) got = OutlineMove;
        else if (gToolOverlay.marqueeShown) got = Marquee;
        else if (ToolPolygonActive()) got = Polygon;
        else if (gToolOverlay.lassoShown) got = Lasso;
        else if (stroke) got = Stroke;
        else if (gToolClone.sourceSet) got = SourceSet;
        else if (drag && doc->undoCount == 1 && c.tool == ToolIdMagicWand) got = WandSelection;
        else if (drag && (c.mods & ToolModAlt)) got = AltPick;
        else if (drag) got = DragOnly;
        EXPECT_EQ(got, c.started) << "tool " << c.tool << " button " << c.button << " mods " << c.mods;
        // Polygon clicks and setting a clone source finish at the press, so they leave no drag
        // open.
        bool expectDrag = c.started != Nothing && c.started != Polygon && c.started != SourceSet;
        EXPECT_EQ(drag, expectDrag) << "tool " << c.tool;
        // Cancel must end both the drag and any polygon, or the next case would start inside them.
        ToolCancel(doc);
        EXPECT_FALSE(ToolIsDragging());
        EXPECT_FALSE(ToolPolygonActive());
        DocDestroy(doc);
    }
}

// Esc in the middle of a drag puts the document back byte for byte and leaves neither an undo
// nor a redo entry.
TEST_F(Dispatch, EscapeMidDragRestoresTheDocument) {
    struct Case {
        i32 tool, mods;
        double x, y;  // the press
    } cases[] = {
        {ToolIdBrush, 0, 10, 10},         {ToolIdEraser, ToolModAlt, 10, 10}, {ToolIdSmudge, 0, 10, 10},
        {ToolIdSpotHeal, 0, 10, 10},      {ToolIdSponge, 0, 70, 10},          {ToolIdRectSelect, 0, 5, 5},
        {ToolIdRectSelect, 0, 30, 30},    {ToolIdLasso, 0, 5, 5},             {ToolIdLasso, 0, 40, 40},
        {ToolIdMagicWand, 0, 30, 30},     {ToolIdEllipseSelect, ToolModCtrl, 30, 30},
    };
    for (const Case &c : cases) {
        ToolTestUse(c.tool);
        Document *doc = SceneDoc();
        // The earlier record gives Esc something it must keep: restoring the document must not
        // undo past it or leave a redo entry.
        UndoPushSelection(doc, L"Earlier");  // something to undo, nothing to redo
        doc->modified = 0;
        DocState before = Capture(doc);
        ToolMouseDown(doc, c.x, c.y, ToolButtonLeft, c.mods);
        ASSERT_TRUE(ToolIsDragging()) << c.tool;
        // Eight steps of (7, 5) take a press at (10, 10) to (66, 50), across the selection edge.
        for (i32 i = 1; i <= 8; i++) ToolMouseDrag(doc, c.x + i * 7, c.y + i * 5, 0, c.mods);
        ToolKey(doc, 27);
        EXPECT_FALSE(ToolIsDragging());
        ExpectSame(Capture(doc), before, "after Esc");
        EXPECT_FALSE(UndoCanRedo(doc)) << c.tool;
        EXPECT_EQ(doc->pendingStroke, nullptr);
        EXPECT_FALSE(gToolOverlay.marqueeShown);
        EXPECT_FALSE(gToolOverlay.lassoShown);
        // The mouse-up that follows finds no drag.
        ToolMouseUp(doc, c.x + 60, c.y + 40, ToolButtonLeft, c.mods);
        ExpectSame(Capture(doc), before, "after the mouse-up");
        DocDestroy(doc);
    }
}

TEST_F(Dispatch, DragBelongsToItsDocument) {
    ToolTestUse(ToolIdBrush);
    Document *doc = SceneDoc(), *other = SceneDoc();
    DocState otherBefore = Capture(other);
    ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
    // While doc owns the drag, this press, drag and release on other change nothing in either
    // document.
    ToolMouseDown(other, 50, 50, ToolButtonLeft, 0);  // a second press during a drag is ignored
    ToolMouseDrag(other, 60, 60, 0, 0);
    ToolMouseUp(other, 60, 60, ToolButtonLeft, 0);
    EXPECT_TRUE(ToolIsDragging());
    ExpectSame(Capture(other), otherBefore, "other document");
    ToolMouseDrag(doc, 40, 10, 0, 0);
    ToolMouseUp(doc, 40, 10, ToolButtonLeft, 0);
    EXPECT_FALSE(ToolIsDragging());
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Brush");
    // A cancel reaches the drag's own document, whichever document it names.
    DocState before = Capture(doc);
    ToolMouseDown(doc, 10, 50, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 60, 50, 0, 0);
    // The cancel names other but still ends doc's drag and drops its pending stroke.
    ToolCancel(other);
    EXPECT_FALSE(ToolIsDragging());
    EXPECT_EQ(doc->pendingStroke, nullptr);
    ExpectSame(Capture(doc), before, "cancelled from the other document");
    // Null documents are ignored everywhere.
    ToolMouseDown(nullptr, 1, 1, ToolButtonLeft, 0);
    ToolMouseDrag(nullptr, 1, 1, 0, 0);
    ToolMouseUp(nullptr, 1, 1, ToolButtonLeft, 0);
    ToolCancel(nullptr);
    ToolKey(nullptr, 13);
    EXPECT_FALSE(ToolIsDragging());
    DocDestroy(doc);
    DocDestroy(other);
}

// Mouse events through the dispatcher give the same pixels as calling the brush directly.
TEST_F(Dispatch, StrokeThroughTheDispatcherEqualsDirectCalls) {
    ToolTestUse(ToolIdBrush);
    gTool.current.size = 9;
    gTool.primary = 0xFF3366CC;
    const double path[][2] = {{5, 5}, {12.5, 9.25}, {30, 33}, {31, 33.5}, {70, 20}, {90, 70}};
    Document *a = SceneDoc(), *b = SceneDoc();
    ToolMouseDown(a, path[0][0], path[0][1], ToolButtonLeft, 0);
    for (i32 i = 1; i < 6; i++) ToolMouseDrag(a, path[i][0], path[i][1], 0, 0);
    ToolMouseUp(a, path[5][0], path[5][1], ToolButtonLeft, 0);
    // The direct stroke starts from the spacing state a fresh press starts from, so its dabs land
    // on the same points as the dispatched stroke's.
    ToolStrokeResetSpacing();
    ASSERT_TRUE(ToolStrokeBegin(b, path[0][0], path[0][1], ToolButtonLeft, 0));
    // The direct drag is given the previous point as well; the dispatcher keeps that point itself
    // between events.
    for (i32 i = 1; i < 6; i++) ToolStrokeDrag(b, path[i - 1][0], path[i - 1][1], path[i][0], path[i][1]);
    ToolStrokeEnd(b);
    EXPECT_EQ(ToolTestPixels(a->layers[1]), ToolTestPixels(b->layers[1]));
    EXPECT_EQ(a->undoCount, 1);
    DocDestroy(a);
    DocDestroy(b);
}

TEST_F(Dispatch, MarqueeModesComeFromThePressAndTheSquareFromTheRelease) {
    ToolTestUse(ToolIdRectSelect);
    Document *doc = SceneDoc();
    // Ctrl at the press picks the add mode, which the release keeps even though Ctrl is no longer
    // held.
    ToolMouseDown(doc, 70, 10, ToolButtonLeft, ToolModCtrl);  // add
    ToolMouseDrag(doc, 90, 20, 0, 0);
    // During the drag the rectangle follows the pointer as it is, with no square applied yet.
    EXPECT_EQ(gToolOverlay.marqueeRect.x1, 90);
    EXPECT_EQ(gToolOverlay.marqueeRect.y1, 20);
    // Shift at the release makes the 20 x 10 drag from (70, 10) a 20 x 20 square, so row 25 is
    // selected although the drag ended at row 20.
    ToolMouseUp(doc, 90, 20, ToolButtonLeft, ToolModShift);  // square at the release; Ctrl from the press
    EXPECT_FALSE(gToolOverlay.marqueeShown);
    EXPECT_EQ(doc->selMask[25 * 100 + 80], 255);  // 20 x 20 square
    EXPECT_EQ(doc->selMask[40 * 100 + 40], 255);  // the earlier selection stays (add)
    EXPECT_EQ(doc->undoCount, 1);
    DocDestroy(doc);
}

TEST_F(Dispatch, PolygonThroughTheDispatcher) {
    ToolTestUse(ToolIdPolygonSelect);
    Document *doc = SceneDoc();
    SelDeselect(doc);
    // Polygon presses add points without opening a drag; the hover adds a trailing point, so two
    // placed points and the hovered one make three.
    ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
    EXPECT_FALSE(ToolIsDragging());
    ToolMouseUp(doc, 10, 10, ToolButtonLeft, 0);
    ToolMouseDown(doc, 50, 10, ToolButtonLeft, 0);
    ToolMouseUp(doc, 50, 10, ToolButtonLeft, 0);
    ToolMouseHover(doc, 50, 50);
    EXPECT_EQ(gToolOverlay.lassoCount, 3);
    ToolMouseDown(doc, 50, 50, ToolButtonLeft, 0);
    // The third press adds (50, 50); Enter closes the triangle as one selection record.
    ToolKey(doc, 13);  // Enter closes
    EXPECT_FALSE(ToolPolygonActive());
    EXPECT_TRUE(SelExists(doc));
    EXPECT_EQ(doc->undoCount, 1);
    // Esc drops a polygon being drawn.
    ToolMouseDown(doc, 70, 70, ToolButtonLeft, ToolModAlt);
    ToolMouseDown(doc, 90, 70, ToolButtonLeft, 0);
    ToolKey(doc, 27);
    EXPECT_FALSE(ToolPolygonActive());
    EXPECT_EQ(doc->undoCount, 1);
    // A double click adds its point and closes.
    ToolMouseDown(doc, 60, 5, ToolButtonLeft, ToolModCtrl);
    ToolMouseDown(doc, 90, 5, ToolButtonLeft, 0);
    // The double click adds (90, 30), closing the triangle (60, 5), (90, 5), (90, 30); at row 10
    // it spans x 66 to 90, so (85, 10) is selected and added to the earlier selection.
    ToolDoubleClick(doc, 90, 30, 0);
    EXPECT_FALSE(ToolPolygonActive());
    EXPECT_EQ(doc->selMask[10 * 100 + 85], 255);
    EXPECT_EQ(doc->undoCount, 2);
    DocDestroy(doc);
}

TEST_F(Dispatch, CancelOfAMovedOutlineLeavesNoRedo) {
    ToolTestUse(ToolIdEllipseSelect);
    Document *doc = SceneDoc();
    UndoPushSelection(doc, L"Earlier");
    doc->modified = 0;
    DocState before = Capture(doc);
    // The press lies inside the selection, so the ellipse tool moves the outline, and the first
    // drag already pushes a record, making the count 2.
    ToolMouseDown(doc, 30, 30, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 45, 38, 0, 0);
    EXPECT_EQ(doc->undoCount, 2);
    // Cancel must drop that record rather than step back over it, which would leave a redo entry.
    ToolCancel(doc);  // the capture was lost
    ExpectSame(Capture(doc), before, "after cancel");
    EXPECT_FALSE(UndoStepForward(doc));
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Earlier");
    DocDestroy(doc);
}

TEST_F(Dispatch, MoveNudgeNeedsTheMoveTool) {
    Document *doc = SceneDoc();
    // With no ToolTestUse(ToolIdMove) call, the tool current after ToolInit refuses the nudge, and
    // a null document is refused as well.
    EXPECT_FALSE(ToolMoveNudge(doc, 1, 0));
    EXPECT_FALSE(ToolMoveNudge(nullptr, 1, 0));
    DocDestroy(doc);
}

}  // namespace
