#include "canvas/tool_crop.h"

#include <gtest/gtest.h>

#include "engine/image_cmds.h"
#include "engine/undo.h"
#include "tool_test_util.h"

namespace {

class CropTool : public ::testing::Test {
  protected:
    void SetUp() override {
        IniDisable();
        ToolInit();
        ToolTestUse(ToolIdCrop);
        gToolOverlay.cropShown = 0;
        gToolScreenScale = nullptr;
    }
    void TearDown() override {
        gToolDrag = ToolDragState{};
        gToolOverlay = ToolOverlayState{};
        gToolScreenScale = nullptr;
        ToolInit();
    }
};

// A 100 x 80 document whose pixels tell their place.
Document *Numbered() {
    Document *doc = ToolTestDoc(100, 80, 0xFFFFFFFF);
    for (i32 i = 0; i < 100 * 80; i++) doc->layers[0]->pixels[i] = 0xFF000000u | (u32)i;
    doc->modified = 0;
    return doc;
}

void Drag(Document *doc, double x0, double y0, double x1, double y1) {
    ToolMouseDown(doc, x0, y0, ToolButtonLeft, 0);
    ToolMouseDrag(doc, (x0 + x1) / 2, (y0 + y1) / 2, 0, 0);
    ToolMouseDrag(doc, x1, y1, 0, 0);
    ToolMouseUp(doc, x1, y1, ToolButtonLeft, 0);
}

::testing::AssertionResult Frame(i32 x0, i32 y0, i32 x1, i32 y1) {
    if (!gToolOverlay.cropShown) return ::testing::AssertionFailure() << "no frame";
    return SameRect(gToolOverlay.cropRect, Rect{x0, y0, x1, y1});
}

TEST_F(CropTool, DrawingAFrameRoundsAndClampsToTheCanvas) {
    Document *doc = Numbered();
    Drag(doc, 10.4, 20.6, 30.5, 5.2);
    EXPECT_TRUE(Frame(10, 5, 31, 21));
    Drag(doc, -20, 70, 150, 200);  // starts outside the frame: a new frame
    EXPECT_TRUE(Frame(0, 70, 100, 80));
    // A click outside the frame removes it: the new frame stays smaller than 2 x 2.
    ToolMouseDown(doc, 50, 10, ToolButtonLeft, 0);
    ToolMouseUp(doc, 50, 10, ToolButtonLeft, 0);
    EXPECT_FALSE(gToolOverlay.cropShown);
    DocDestroy(doc);
}

// Handles are 9 screen pixels wide: 4.5 image pixels at 200 %, 36 at 25 %.
TEST_F(CropTool, HandlesResizeTheFrame) {
    struct Case {
        double scale;
        double x0, y0, x1, y1;  // the drag
        Rect expect;
    } cases[] = {
        {2.0, 24.4, 40, 10, 40, {6, 20, 60, 60}},    // left edge, 4.4 away: dx = -14
        {2.0, 24.6, 40, 10, 40, {5, 20, 45, 60}},    // 4.6 away: inside, the frame moves by -15
        {2.0, 60, 60, 70, 75, {20, 20, 70, 75}},     // bottom-right corner
        {2.0, 40, 20, 40, -10, {20, 0, 60, 60}},     // top edge stops at the canvas
        {2.0, 20, 40, 90, 40, {59, 20, 60, 60}},     // left edge past the right stops one short
        {2.0, 60, 40, 0, 40, {20, 20, 21, 60}},      // right edge past the left
        {0.25, -16, 40, -6, 40, {30, 20, 60, 60}},   // 36 away at 25 %
        {0.25, -16.5, 40, -6, 40, {0, 40, 0, 40}},   // 36.5 away: a new frame, dropped at the up
        {1.0, 40, 40, 200, 40, {60, 20, 100, 60}},   // moving stops at the canvas edge, same size
        {1.0, 40, 40, -200, -200, {0, 0, 40, 40}},
    };
    for (const Case &c : cases) {
        Document *doc = Numbered();
        static double scale;
        scale = c.scale;
        gToolScreenScale = [](const Document *) { return scale; };
        gToolOverlay.cropShown = 1;
        gToolOverlay.cropRect = Rect{20, 20, 60, 60};
        ToolMouseDown(doc, c.x0, c.y0, ToolButtonLeft, 0);
        ToolMouseDrag(doc, c.x1, c.y1, 0, 0);
        const Rect e = c.expect;
        EXPECT_TRUE(Frame(e.x0, e.y0, e.x1, e.y1)) << c.scale << " " << c.x0 << ", " << c.y0;
        // At the mouse-up a frame narrower or lower than 2 pixels goes away.
        ToolMouseUp(doc, c.x1, c.y1, ToolButtonLeft, 0);
        EXPECT_EQ(gToolOverlay.cropShown != 0, e.x1 - e.x0 >= 2 && e.y1 - e.y0 >= 2) << c.x0 << ", " << c.y0;
        DocDestroy(doc);
    }
}

TEST_F(CropTool, ApplyCropsWithOneUndoRecord) {
    Document *doc = Numbered();
    Drag(doc, 10, 5, 40, 25);
    ToolKey(doc, 13);
    EXPECT_FALSE(gToolOverlay.cropShown);
    ASSERT_EQ(doc->width, 30);
    ASSERT_EQ(doc->height, 20);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF000000u | (5 * 100 + 10));
    EXPECT_EQ(doc->layers[0]->pixels[29 * 1 + 19 * 30], 0xFF000000u | (24 * 100 + 39));
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Crop");
    UndoStepBack(doc);
    EXPECT_EQ(doc->width, 100);
    DocDestroy(doc);
}

// Enter (or the options bar's Apply) while the mouse button still holds a crop drag: the drag
// ends as a mouse-up would, the crop applies to the frame as it stands, and the events that
// follow on the old canvas change nothing.
TEST_F(CropTool, ApplyDuringADragEndsTheDragFirst) {
    struct Case {
        const char *what;
        bool frameFirst;        // a frame (20, 20)-(60, 60) is shown before the press
        double x0, y0, x1, y1;  // press, then one drag event
        bool byKey;             // Enter, else ToolCropApply
        i32 width, height;      // the canvas afterwards
    } cases[] = {
        {"drawing, Enter", false, 10, 5, 40, 25, true, 30, 20},
        {"drawing, Apply", false, 10, 5, 40, 25, false, 30, 20},
        {"moving, Enter", true, 40, 40, 50, 35, true, 40, 40},
        {"right edge, Apply", true, 60, 40, 75, 40, false, 55, 40},
        {"too small to keep", false, 10, 5, 11, 30, true, 100, 80},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = Numbered();
        if (c.frameFirst) {
            gToolOverlay.cropShown = 1;
            gToolOverlay.cropRect = Rect{20, 20, 60, 60};
        }
        ToolMouseDown(doc, c.x0, c.y0, ToolButtonLeft, 0);
        ToolMouseDrag(doc, c.x1, c.y1, 0, 0);
        ASSERT_TRUE(ToolIsDragging());
        if (c.byKey) ToolKey(doc, 13);
        else ToolCropApply(doc);
        EXPECT_FALSE(ToolIsDragging());
        EXPECT_FALSE(gToolOverlay.cropShown);
        EXPECT_EQ(doc->width, c.width);
        EXPECT_EQ(doc->height, c.height);
        EXPECT_EQ(doc->undoCount, c.width == 100 ? 0 : 1);
        // The rest of the gesture reaches no frame and no canvas.
        ToolMouseDrag(doc, c.x1 + 30, c.y1 + 30, 0, 0);
        ToolMouseUp(doc, c.x1 + 30, c.y1 + 30, ToolButtonLeft, 0);
        EXPECT_FALSE(gToolOverlay.cropShown);
        EXPECT_EQ(doc->width, c.width);
        EXPECT_EQ(doc->undoCount, c.width == 100 ? 0 : 1);
        DocDestroy(doc);
        gToolOverlay.cropShown = 0;
    }
}

TEST_F(CropTool, EscapeCancelAndOtherToolsLeaveTheDocumentUntouched) {
    Document *doc = Numbered();
    auto before = ToolTestPixels(doc->layers[0]);
    Drag(doc, 10, 5, 40, 25);
    ToolKey(doc, 27);
    EXPECT_FALSE(gToolOverlay.cropShown);
    Drag(doc, 10, 5, 40, 25);
    ToolCropCancel(doc);
    EXPECT_FALSE(gToolOverlay.cropShown);
    // Enter with another tool current does not crop.
    Drag(doc, 10, 5, 40, 25);
    ToolTestUse(ToolIdBrush);
    ToolKey(doc, 13);
    EXPECT_TRUE(gToolOverlay.cropShown);
    EXPECT_EQ(doc->width, 100);
    EXPECT_EQ(ToolTestPixels(doc->layers[0]), before);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_FALSE(doc->modified);
    DocDestroy(doc);
}

// After the canvas shrinks (an undo, a crop elsewhere) the frame is clipped to it, or removed
// when nothing of it is left.
TEST_F(CropTool, FrameFollowsTheCanvasSize) {
    Document *doc = Numbered();
    ImageCmdCrop(doc, Rect{0, 0, 50, 40});
    UndoStepBack(doc);
    Drag(doc, 30, 20, 90, 70);
    EXPECT_TRUE(Frame(30, 20, 90, 70));
    UndoStepForward(doc);  // back to 50 x 40
    ToolCropFitCanvas(doc);
    EXPECT_TRUE(Frame(30, 20, 50, 40));
    ToolCropApply(doc);
    EXPECT_EQ(doc->width, 20);
    EXPECT_EQ(doc->height, 20);
    EXPECT_EQ(doc->layers[0]->pixels[0], 0xFF000000u | (20 * 100 + 30));
    // A frame wholly outside the new canvas goes away.
    UndoStepBack(doc);
    UndoStepBack(doc);
    Drag(doc, 60, 50, 90, 70);
    UndoStepForward(doc);
    ToolCropFitCanvas(doc);
    EXPECT_FALSE(gToolOverlay.cropShown);
    ToolCropApply(doc);
    EXPECT_EQ(doc->width, 50);
    DocDestroy(doc);
}

}  // namespace
