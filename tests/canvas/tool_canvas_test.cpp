// Painting and selecting with mouse messages on the canvas window, at 100 % and 200 %: the
// canvas hands the tools the image points under the pointer, so the result is the one of
// calling the tools directly with those points, and the window shows it.
#include "canvas/tools.h"

#include <vector>

#include "canvas/tool_brush.h"
#include "canvas/tool_select.h"
#include "canvas/view.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/mainwnd.h"
#include "shell/tabs.h"
#include "tests/canvas/canvas_test_util.h"
#include "tests/support/gui_harness.h"

namespace {

const i32 kWidth = 150, kHeight = 110;

std::vector<u32> Pixels(const Layer *l) { return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height); }

// Diagonal bands with a dark spot, on the Background layer.
void Paint(Layer *l) {
    for (i32 y = 0; y < l->height; y++)
        for (i32 x = 0; x < l->width; x++) {
            u32 band = (u32)((x + 2 * y) / 9 % 4) * 0x202020u;
            bool spot = (x - 60) * (x - 60) + (y - 50) * (y - 50) < 25;
            l->pixels[y * l->width + x] = spot ? 0xFF101010u : 0xFF406080u + band;
        }
}

// A document outside the program that gets the same calls directly.
Document *Twin(const Document *doc) {
    Document *twin = DocNew(doc->width, doc->height, 72, 0xFFFFFFFF, 0);
    memcpy(twin->layers[0]->pixels, doc->layers[0]->pixels, (size_t)doc->width * doc->height * 4);
    return twin;
}

struct ClientPoint {
    i32 x, y;
};

class ToolCanvas : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        ASSERT_NE(gApp.canvasWnd, nullptr);
    }
    // A new document at the zoom, its top-left corner in view; tools are selected after it
    // opens (their commands need a document).
    Document *Open(double zoom) {
        Document *doc = GuiNewDocument(kWidth, kHeight, 0xFFFFFFFF);
        Paint(doc->layers[0]);
        doc->modified = 0;
        ViewSetZoomAt(doc, zoom, 0, 0);
        GuiPumpPending();
        return doc;
    }
    // Open at 100 % with a "Block" layer above the Background: a solid rectangle over
    // (20, 20)-(50, 40), the rest transparent.
    Document *OpenWithBlock() {
        Document *doc = Open(1.0);
        Layer *l = LayerCreate(kWidth, kHeight, L"Block");
        for (i32 y = 20; y < 40; y++)
            for (i32 x = 20; x < 50; x++) l->pixels[y * kWidth + x] = 0xFF2040C0u;
        DocInsertLayer(doc, l, -1);
        return doc;
    }
    void Select(i32 tool) {
        GuiCommand(CmdToolFirst + (u32)tool);
        ASSERT_EQ(gTool.tool, tool);
    }
    // A client point over the image point (x, y) of the top-left part of the image.
    ClientPoint At(Document *doc, double x, double y) {
        double sx, sy;
        ViewImageToScreen(doc, x, y, &sx, &sy);
        RECT rc;
        GetClientRect(gApp.canvasWnd, &rc);
        EXPECT_TRUE(sx >= 0 && sy >= 0 && sx < rc.right && sy < rc.bottom) << "the point is in view";
        return ClientPoint{(i32)sx, (i32)sy};
    }
    void Image(Document *doc, ClientPoint p, double *x, double *y) { ViewScreenToImage(doc, p.x, p.y, x, y); }
    // Sends a mouse message at p with the real pointer there too: the Move and Crop tools skip
    // a move while another is queued, and a move the system queues carries the pointer's place.
    void MouseAt(UINT msg, WPARAM keys, ClientPoint p) {
        POINT screen = {p.x, p.y};
        ClientToScreen(gApp.canvasWnd, &screen);
        SetCursorPos(screen.x, screen.y);
        GuiPumpPending();
        SendMessageW(gApp.canvasWnd, msg, keys, MAKELPARAM(p.x, p.y));
    }
};

// The stroke's path in image pixels; at 200 % each client point lies half a pixel off the
// grid every other step.
const double kPath[][2] = {{12, 14}, {30.5, 20}, {58, 47.5}, {61, 52}, {95.5, 70}, {120, 33}};

TEST_F(ToolCanvas, StrokesEqualDirectCallsAtBothZooms) {
    struct Case {
        i32 tool;
        UINT down, up;
        WPARAM keys;
        i32 button;
        const wchar_t *label;
    } cases[] = {
        {ToolIdBrush, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, ToolButtonLeft, L"Brush"},
        {ToolIdEraser, WM_RBUTTONDOWN, WM_RBUTTONUP, MK_RBUTTON, ToolButtonRight, L"Erase"},
        {ToolIdSmudge, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, ToolButtonLeft, L"Smudge"},
        {ToolIdSpotHeal, WM_LBUTTONDOWN, WM_LBUTTONUP, MK_LBUTTON, ToolButtonLeft, L"Spot Healing"},
    };
    gTool.primary = 0xFFE03020;
    gTool.secondary = 0xFF20C040;
    HWND canvas = gApp.canvasWnd;
    for (double zoom : {1.0, 2.0}) {
        for (const Case &c : cases) {
            Document *doc = Open(zoom);
            ASSERT_DOUBLE_EQ(doc->zoom, zoom);
            Select(c.tool);
            gTool.current.size = 11;
            const std::vector<u32> before = Pixels(doc->layers[0]);
            Document *twin = Twin(doc);

            std::vector<ClientPoint> points;
            for (const auto &p : kPath) points.push_back(At(doc, p[0], p[1]));
            SendMessageW(canvas, c.down, c.keys, MAKELPARAM(points[0].x, points[0].y));
            for (size_t i = 1; i < points.size(); i++)
                SendMessageW(canvas, WM_MOUSEMOVE, c.keys, MAKELPARAM(points[i].x, points[i].y));
            SendMessageW(canvas, c.up, 0, MAKELPARAM(points.back().x, points.back().y));
            EXPECT_FALSE(ToolIsDragging());

            double x, y, lastX, lastY;
            Image(doc, points[0], &x, &y);
            ToolStrokeResetSpacing();
            ASSERT_TRUE(ToolStrokeBegin(twin, x, y, c.button, 0));
            for (size_t i = 1; i < points.size(); i++) {
                lastX = x;
                lastY = y;
                Image(doc, points[i], &x, &y);
                ToolStrokeDrag(twin, lastX, lastY, x, y);
            }
            ToolStrokeEnd(twin);

            const std::vector<u32> after = Pixels(doc->layers[0]);
            EXPECT_NE(after, before) << c.label << " at " << zoom;
            EXPECT_EQ(after, Pixels(twin->layers[0])) << c.label << " at " << zoom;
            EXPECT_EQ(doc->undoCount, 1) << c.label;
            EXPECT_STREQ(UndoLabelForUndo(doc), c.label);
            GuiCommand(CmdUndo);
            EXPECT_EQ(Pixels(doc->layers[0]), before) << c.label << " undone";
            DocDestroy(twin);
        }
    }
}

// What the window shows after a stroke: the brush colour under the stroke, the image beside it.
TEST_F(ToolCanvas, TheCanvasShowsTheStroke) {
    gTool.primary = 0xFFE03020;
    Document *doc = Open(2.0);
    Select(ToolIdBrush);
    gTool.current.size = 15;
    gTool.current.hardness = 100;
    HWND canvas = gApp.canvasWnd;
    // (64, 60) lies inside a band, so the smooth view shows its colour unmixed.
    ClientPoint a = At(doc, 20, 30), b = At(doc, 100, 30), off = At(doc, 64.5, 60.5);
    SendMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(a.x, a.y));
    SendMessageW(canvas, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(b.x, b.y));
    SendMessageW(canvas, WM_LBUTTONUP, 0, MAKELPARAM(b.x, b.y));
    RedrawWindow(canvas, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    HDC dc = GetDC(canvas);
    COLORREF under = GetPixel(dc, (a.x + b.x) / 2, a.y), beside = GetPixel(dc, off.x, off.y);
    ReleaseDC(canvas, dc);
    EXPECT_EQ(under, RGB(0xE0, 0x30, 0x20));
    u32 image = doc->layers[0]->pixels[60 * kWidth + 64];
    EXPECT_EQ(beside, RGB((image >> 16) & 255, (image >> 8) & 255, image & 255));
}

// Rectangle Select and the Magic Wand through the canvas select what the direct calls select.
TEST_F(ToolCanvas, SelectionsEqualDirectCallsAtBothZooms) {
    HWND canvas = gApp.canvasWnd;
    for (double zoom : {1.0, 2.0}) {
        Document *doc = Open(zoom);
        Select(ToolIdRectSelect);
        ClientPoint p0 = At(doc, 17.5, 9), p1 = At(doc, 83, 64.5);
        SendMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(p0.x, p0.y));
        SendMessageW(canvas, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p1.x, p1.y));
        SendMessageW(canvas, WM_LBUTTONUP, 0, MAKELPARAM(p1.x, p1.y));
        double x0, y0, x1, y1;
        Image(doc, p0, &x0, &y0);
        Image(doc, p1, &x1, &y1);
        Rect r;
        ToolMarqueeRect(&r, x0, y0, x1, y1, false);
        ASSERT_TRUE(SelExists(doc)) << zoom;
        EXPECT_TRUE(RectEqual(doc->selBounds, r)) << zoom;
        EXPECT_STREQ(UndoLabelForUndo(doc), L"Selection");
        i32 inside = 0;
        for (i32 y = 0; y < kHeight; y++)
            for (i32 x = 0; x < kWidth; x++) inside += doc->selMask[y * kWidth + x] == 255;
        EXPECT_EQ(inside, (r.x1 - r.x0) * (r.y1 - r.y0)) << zoom;

        // A Magic Wand click on the dark spot, outside the selection, replaces it.
        Select(ToolIdMagicWand);
        gTool.current.wandtol = 0;
        Document *twin = Twin(doc);
        ClientPoint spot = At(doc, 60.25, 50.75);
        SendMessageW(canvas, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(spot.x, spot.y));
        SendMessageW(canvas, WM_LBUTTONUP, 0, MAKELPARAM(spot.x, spot.y));
        double sx, sy;
        Image(doc, spot, &sx, &sy);
        ToolMagicWand(twin, ToolFloorPixel(sx), ToolFloorPixel(sy), 0);
        ASSERT_TRUE(SelExists(doc) && SelExists(twin));
        EXPECT_EQ(std::vector<u8>(doc->selMask, doc->selMask + kWidth * kHeight),
                  std::vector<u8>(twin->selMask, twin->selMask + kWidth * kHeight))
            << zoom;
        EXPECT_EQ(doc->selMask[50 * kWidth + 60], 255);
        EXPECT_EQ(doc->selMask[20 * kWidth + 30], 0) << "the rectangle was replaced";
        EXPECT_EQ(doc->undoCount, 2);
        DocDestroy(twin);
    }
}

// A Move tool drag on a layer marks the document modified; Esc while the button is held puts
// the layer back, and the title shows the document unmodified as it was.
TEST_F(ToolCanvas, EscapeDuringAMoveDragClearsTheModifiedMark) {
    Document *doc = OpenWithBlock();
    doc->modified = 0;
    MainUpdateTitle();
    const std::wstring saved = GuiWindowText(gApp.mainWnd);
    ASSERT_EQ(saved.find(L'*'), std::wstring::npos) << testing::PrintToString(saved);
    Select(ToolIdMove);
    const std::vector<u32> before = Pixels(doc->layers[1]);
    HWND canvas = gApp.canvasWnd;
    ClientPoint a = At(doc, 30, 30), b = At(doc, 70, 60);
    MouseAt(WM_LBUTTONDOWN, MK_LBUTTON, a);
    MouseAt(WM_MOUSEMOVE, MK_LBUTTON, b);
    ASSERT_TRUE(ToolIsDragging());
    ASSERT_TRUE(doc->modified);
    GuiKey(VK_ESCAPE, 0, canvas);
    MouseAt(WM_LBUTTONUP, 0, b);
    EXPECT_FALSE(ToolIsDragging());
    EXPECT_EQ(Pixels(doc->layers[1]), before);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_FALSE(doc->modified);
    GuiPumpPending();
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), saved);
}

// After a save, the first change marks the title with "*" and has the tab strip drawn again
// (with the modified dot) together, whichever tool makes it.
TEST_F(ToolCanvas, TheTitleAndTheTabMarkTheFirstChangeAfterASave) {
    struct Case {
        const char *what;
        i32 tool;
        bool drag;  // a drag from (30, 30) to (70, 60), else the Right arrow key on the canvas
    } cases[] = {
        {"Move tool drag", ToolIdMove, true},
        {"Move tool nudge", ToolIdMove, false},
        {"Rectangle Select drag", ToolIdRectSelect, true},
        {"Brush stroke", ToolIdBrush, true},
    };
    HWND canvas = gApp.canvasWnd;
    auto settle = [](const char *after) {  // the pending refresh done and its paints drawn
        GuiPumpUntil([] { return gPendingRefresh == 0; }, after);
        GuiPumpPending();
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = OpenWithBlock();
        ASSERT_TRUE(DocSetPath(doc, GuiScratchPath(L"saved.vly").c_str()));
        GuiCommand(CmdSave);
        ASSERT_FALSE(doc->modified);
        const std::wstring saved = GuiWindowText(gApp.mainWnd);
        ASSERT_EQ(saved, std::wstring(doc->title) + L" \u2014 Velmora");
        Select(c.tool);
        settle("the refresh after the save");
        if (c.drag) {
            MouseAt(WM_LBUTTONDOWN, MK_LBUTTON, At(doc, 30, 30));
            MouseAt(WM_MOUSEMOVE, MK_LBUTTON, At(doc, 70, 60));
            MouseAt(WM_LBUTTONUP, 0, At(doc, 70, 60));
        } else {
            GuiKey(VK_RIGHT, 0, canvas);
        }
        ASSERT_TRUE(doc->modified);
        EXPECT_EQ(GuiWindowText(gApp.mainWnd), std::wstring(doc->title) + L" * \u2014 Velmora");
        settle("the refresh after the change");
        // What the tab strip shows now is what it draws afresh: the tab with its dot.
        i32 w = 0, h = 0;
        const std::vector<u32> shown = WindowShownPixels(gApp.tabsWnd, &w, &h);
        EXPECT_TRUE(shown == WindowPixels(gApp.tabsWnd, &w, &h)) << "the tab strip was drawn after the change";
        doc->modified = 0;
        TabCloseAll();
    }
}

// Enter on the canvas while the button still draws a crop frame crops to the frame as it
// stands; the rest of the gesture reaches no frame on the new canvas.
TEST_F(ToolCanvas, EnterDuringACropDragCropsOnceAndEndsTheDrag) {
    Document *doc = Open(1.0);
    Select(ToolIdCrop);
    ClientPoint a = At(doc, 10, 20), b = At(doc, 70, 60), c = At(doc, 90, 80);
    MouseAt(WM_LBUTTONDOWN, MK_LBUTTON, a);
    MouseAt(WM_MOUSEMOVE, MK_LBUTTON, b);
    ASSERT_TRUE(ToolIsDragging());
    GuiKey(VK_RETURN, 0, gApp.canvasWnd);
    EXPECT_FALSE(ToolIsDragging());
    EXPECT_EQ(doc->width, 60);
    EXPECT_EQ(doc->height, 40);
    MouseAt(WM_MOUSEMOVE, MK_LBUTTON, c);
    MouseAt(WM_LBUTTONUP, 0, c);
    EXPECT_FALSE(ToolGetOverlay()->cropShown);
    EXPECT_EQ(doc->width, 60);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(UndoLabelForUndo(doc), L"Crop");
}

}  // namespace
