// The Layers panel: rows select, hide and reorder; opacity and blend mode change the
// composite; thumbnails; the buttons.
#include "shell/layers_panel.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "canvas/tools.h"
#include "canvas/xform.h"
#include "engine/composite.h"
#include "engine/document.h"
#include "engine/undo.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/tabs.h"
#include "shell/theme.h"
#include "shell/toolbox.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

namespace {

class LayersPanelTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        SetWindowPos(gApp.mainWnd, nullptr, 0, 0, 1200, 900, SWP_NOZORDER | SWP_NOMOVE);
        doc = GuiNewDocument(40, 30, 0xFFFFFFFF);
        // Three layers: white background, red, blue at the top.
        GuiCommand(CmdNewLayer);
        LayerFill(doc->layers[1], 0xFFFF0000);
        GuiCommand(CmdNewLayer);
        LayerFill(doc->layers[2], 0xFF0000FF);
        DocInvalidateAll(doc);
        doc->modified = 0;
        RECT rc;
        GetClientRect(gApp.mainWnd, &rc);
        Rect content;
        PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
        GuiPumpPending();
        RECT lc;
        GetClientRect(gApp.layersWnd, &lc);
        geo = LayersPanelGeometryFor(lc.right, lc.bottom, gApp.dpi);
    }
    // The middle of a row's name (row 0 is the top layer).
    POINT RowPoint(i32 row) {
        Rect r = {};
        for (i32 y = geo.list.y0; y < geo.list.y1; y++)
            if (LayersPanelHitTestRow(gApp.layersWnd, geo.list.x0 + 100, y, &r) == row) break;
        return POINT{r.x0 + 100, (r.y0 + r.y1) / 2};
    }
    POINT EyePoint(i32 row) {
        POINT p = RowPoint(row);
        p.x -= 100 - PanelScale(12);
        return p;
    }
    void Click(POINT p, WPARAM keys = 0) {
        GuiMouse(gApp.layersWnd, WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON | keys);
        GuiMouse(gApp.layersWnd, WM_LBUTTONUP, p.x, p.y, keys);
    }
    u32 Composite() {
        CompositeUpdate(doc);
        return CompositePixelAt(doc, 5, 5);
    }
    Document *doc = nullptr;
    LayersPanelGeometry geo = {};
};

TEST_F(LayersPanelTest, RowsSelectAndTheEyeHidesWithTheModifiedMark) {
    ASSERT_EQ(doc->layerCount, 3);
    Click(RowPoint(2));
    EXPECT_EQ(doc->activeLayer, 0);
    Click(RowPoint(1));
    EXPECT_EQ(doc->activeLayer, 1);
    EXPECT_EQ(Composite() & 0xFFFFFF, 0x0000FFu);
    Click(EyePoint(0));
    EXPECT_FALSE(doc->layers[2]->visible);
    EXPECT_EQ(doc->activeLayer, 2);
    EXPECT_TRUE(doc->modified);
    EXPECT_EQ(Composite() & 0xFFFFFF, 0xFF0000u);
    // A quick double click on the eye leaves it as it was.
    POINT eye = EyePoint(0);
    GuiMouse(gApp.layersWnd, WM_LBUTTONDOWN, eye.x, eye.y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_LBUTTONUP, eye.x, eye.y, 0);
    GuiMouse(gApp.layersWnd, WM_LBUTTONDBLCLK, eye.x, eye.y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_LBUTTONUP, eye.x, eye.y, 0);
    EXPECT_FALSE(doc->layers[2]->visible);
    EXPECT_EQ(doc->undoPosition, 2);  // the two new layers; hiding records nothing
}

TEST_F(LayersPanelTest, DragReorderIsOneUndoStep) {
    Layer *top = doc->layers[2], *bottom = doc->layers[0];
    POINT from = RowPoint(0), to = RowPoint(2);
    GuiMouse(gApp.layersWnd, WM_LBUTTONDOWN, from.x, from.y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_LBUTTONUP, to.x, to.y, 0);
    EXPECT_EQ(doc->layers[0], top);
    EXPECT_EQ(doc->layers[1], bottom);
    EXPECT_EQ(doc->activeLayer, 0);
    ASSERT_EQ(doc->undoPosition, 3);
    EXPECT_STREQ(doc->undoRecords[2]->label, L"Reorder Layers");
    EXPECT_EQ(Composite() & 0xFFFFFF, 0xFF0000u);
    GuiCommand(CmdUndo);
    EXPECT_EQ(doc->layerCount, 3);
    EXPECT_STREQ(doc->layers[2]->name, top->name);
    EXPECT_EQ(Composite() & 0xFFFFFF, 0x0000FFu);
    // Released on the row it started from: nothing, no undo step.
    from = RowPoint(1);
    Click(from);
    EXPECT_EQ(doc->undoPosition, 2);
}

TEST_F(LayersPanelTest, ALayerDeletedDuringADragIsNotMovedByItsOldIndex) {
    POINT from = RowPoint(0), to = RowPoint(1);
    GuiMouse(gApp.layersWnd, WM_LBUTTONDOWN, from.x, from.y, MK_LBUTTON);
    ASSERT_EQ(doc->activeLayer, 2);
    // Delete by key while the button is held: the dragged layer goes away.
    GuiCommand(CmdDeleteLayer);
    ASSERT_EQ(doc->layerCount, 2);
    Layer *a = doc->layers[0], *b = doc->layers[1];
    i32 position = doc->undoPosition;
    GuiMouse(gApp.layersWnd, WM_MOUSEMOVE, to.x, to.y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_LBUTTONUP, to.x, to.y, 0);
    EXPECT_EQ(doc->layers[0], a);
    EXPECT_EQ(doc->layers[1], b);
    EXPECT_EQ(doc->undoPosition, position);
}

TEST_F(LayersPanelTest, OpacityBoxSliderAndWheel) {
    HWND edit = GetDlgItem(gApp.layersWnd, LayersPanelOpacityId);
    ASSERT_NE(edit, nullptr);
    Click(RowPoint(0));
    Layer *layer = doc->layers[2];
    layer->opacity = 128;
    SetWindowTextW(edit, L"50");
    EXPECT_EQ(layer->opacity, 128);
    EXPECT_FALSE(doc->modified);
    SetWindowTextW(edit, L"51");
    EXPECT_EQ(layer->opacity, 130);
    EXPECT_TRUE(doc->modified);
    SetWindowTextW(edit, L"0");
    EXPECT_EQ(layer->opacity, 0);
    EXPECT_EQ(Composite() & 0xFFFFFF, 0xFF0000u);
    // The slider: the far end of the track is 100 %.
    i32 y = (geo.track.y0 + geo.track.y1) / 2;
    GuiMouse(gApp.layersWnd, WM_LBUTTONDOWN, geo.track.x1 + 4, y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_LBUTTONUP, geo.track.x1 + 4, y, 0);
    EXPECT_EQ(layer->opacity, 255);
    wchar_t text[8] = {};
    GetWindowTextW(edit, text, 8);
    EXPECT_STREQ(text, L"100");
    GuiMouse(gApp.layersWnd, WM_LBUTTONDOWN, geo.track.x0, y, MK_LBUTTON);
    GuiMouse(gApp.layersWnd, WM_LBUTTONUP, geo.track.x0, y, 0);
    EXPECT_EQ(layer->opacity, 0);
    // The wheel over the track: one per notch, five with Shift, never past 100.
    POINT pt = {geo.track.x0 + 10, y};
    ClientToScreen(gApp.layersWnd, &pt);
    SendMessageW(gApp.layersWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(LayersPanelPercent(layer->opacity), 1);
    layer->opacity = (97 * 255 + 50) / 100;
    SendMessageW(gApp.layersWnd, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(LayersPanelPercent(layer->opacity), 100);
    // The opacity box takes digits only.
    SetFocus(edit);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    SendMessageW(edit, WM_CHAR, 'x', 0);
    SendMessageW(edit, WM_CHAR, '7', 0);
    GetWindowTextW(edit, text, 8);
    EXPECT_STREQ(text, L"7");
    EXPECT_EQ(LayersPanelPercent(layer->opacity), 7);
}

// Text put into the opacity box without typing (pasted, or set by a program) changes the
// opacity only when it is a number; anything else leaves the layer as it was.
TEST_F(LayersPanelTest, OpacityBoxTextThatIsNoNumberChangesNothing) {
    HWND edit = GetDlgItem(gApp.layersWnd, LayersPanelOpacityId);
    ASSERT_NE(edit, nullptr);
    Click(RowPoint(0));
    Layer *layer = doc->layers[2];
    struct Case {
        const wchar_t *text;
        i32 opacity;  // afterwards, starting from 200 each time
    } cases[] = {
        {L"abc", 200}, {L"-", 200}, {L"x5", 200}, {L" ", 200}, {L"1e", 200},
        {L"40", 102},  {L"250", 255}, {L"0", 0},
    };
    for (const Case &c : cases) {
        layer->opacity = 200;
        doc->modified = 0;
        const i32 undo = doc->undoCount;
        SetWindowTextW(edit, c.text);
        EXPECT_EQ(layer->opacity, c.opacity) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(doc->modified != 0, c.opacity != 200) << testing::PrintToString(std::wstring(c.text));
        EXPECT_EQ(doc->undoCount, undo);
    }
}

// A whole number, blanks around it allowed, clamped to 0..100; anything else is no percent.
TEST(LayersOpacityTextTest, OnlyWholeNumbersAreRead) {
    struct Case {
        const wchar_t *text;
        bool number;
        i32 value;
    } cases[] = {
        {L"0", true, 0},     {L"57", true, 57},  {L"100", true, 100}, {L"999", true, 100},
        {L" 12 ", true, 12}, {L"-7", true, 0},   {L"+3", true, 3},    {L"", false, 0},
        {L"abc", false, 0},  {L"12a", false, 0}, {L"a12", false, 0},  {L"-", false, 0},
        {L"1 2", false, 0},  {L"4.5", false, 0}, {L"99999999999999", true, 100}, {L"-99999999999999", true, 0},
    };
    for (const Case &c : cases) {
        i32 v = -12345;
        EXPECT_EQ(LayersPanelParsePercent(c.text, &v), c.number) << testing::PrintToString(std::wstring(c.text));
        if (c.number) {
            EXPECT_EQ(v, c.value) << testing::PrintToString(std::wstring(c.text));
        }
    }
}

// While a Layer Rotate or Layer Resize session runs, the opacity box is disabled and keeps the
// theme: its background is the palette's edit colour and its percent is drawn in the dimmed text
// colour where the enabled box draws it, in the dark theme as in the light one. What is checked
// is what the panel's own repaints leave on the screen when the session starts, as a user sees
// it, and then after a paint of the box alone.
TEST_F(LayersPanelTest, TheDisabledOpacityBoxKeepsTheTheme) {
    HWND edit = GetDlgItem(gApp.layersWnd, LayersPanelOpacityId);
    ASSERT_NE(edit, nullptr);
    Click(RowPoint(0));
    ASSERT_EQ(doc->activeLayer, 2);
    RECT rc;
    GetClientRect(edit, &rc);
    auto painted = [&] {
        return !GetUpdateRect(gApp.layersWnd, nullptr, FALSE) && !GetUpdateRect(edit, nullptr, FALSE);
    };
    // What the box shows on the screen: whether each pixel lies between the background and the
    // text colour (the text's smoothed edges), and the box around the pixels nearer the text
    // colour. Returns how many pixels are the background colour.
    auto look = [&](u32 back, u32 text, i32 *stray, RECT *ink) {
        i32 w, h;
        const std::vector<u32> shown = WindowShownPixels(edit, &w, &h);
        i32 background = 0;
        *stray = 0;
        SetRectEmpty(ink);
        for (i32 y = 0; y < rc.bottom; y++)
            for (i32 x = 0; x < rc.right; x++) {
                u32 p = shown[(size_t)y * w + x];
                background += p == back;
                i32 toText = 0, toBack = 0;
                bool between = true;
                for (i32 shift = 0; shift < 24; shift += 8) {
                    i32 c = (p >> shift) & 255, a = (back >> shift) & 255, b = (text >> shift) & 255;
                    between &= c >= std::min(a, b) - 24 && c <= std::max(a, b) + 24;
                    toText += std::abs(c - b);
                    toBack += std::abs(c - a);
                }
                *stray += !between;
                RECT dot = {x, y, x + 1, y + 1};
                if (toText < toBack) UnionRect(ink, ink, &dot);
            }
        return background;
    };
    for (i32 theme : {THEME_DARK, THEME_LIGHT}) {
        SCOPED_TRACE(theme == THEME_DARK ? "dark" : "light");
        MainSetTheme(theme);
        const u32 back = gApp.clrEdit & 0xFFFFFF;
        i32 stray;
        RECT enabledInk, disabledInk;
        ASSERT_TRUE(GuiPumpUntil(painted, "the panel painted in the theme"));
        ASSERT_TRUE(IsWindowEnabled(edit));
        look(back, gApp.clrText & 0xFFFFFF, &stray, &enabledInk);
        ASSERT_FALSE(IsRectEmpty(&enabledInk));

        ToolboxSelectTool(ToolIdLayerRotate);
        ASSERT_TRUE(XformIsActive());
        ASSERT_TRUE(GuiPumpUntil([&] { return !IsWindowEnabled(edit) && painted(); }, "the box disabled"));
        for (bool own : {false, true}) {
            SCOPED_TRACE(own ? "after the box's own paint" : "after the panel's paint");
            if (own) RedrawWindow(edit, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
            i32 background = look(back, gApp.clrTextDim & 0xFFFFFF, &stray, &disabledInk);
            EXPECT_EQ(stray, 0) << "pixels in neither the edit nor the dimmed text colour";
            EXPECT_GT(background, rc.right * rc.bottom / 2);
            EXPECT_TRUE(EqualRect(&disabledInk, &enabledInk))
                << "the percent at " << disabledInk.left << ", " << disabledInk.top << ", " << disabledInk.right
                << ", " << disabledInk.bottom << " rather than " << enabledInk.left << ", " << enabledInk.top << ", "
                << enabledInk.right << ", " << enabledInk.bottom;
        }
        XformCancel();
        RedrawWindow(gApp.layersWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
        EXPECT_TRUE(IsWindowEnabled(edit));
    }
}

TEST_F(LayersPanelTest, ButtonsRunTheLayerCommands) {
    Rect add = geo.buttons[0], del = geo.buttons[2], merge = geo.buttons[3];
    Click(POINT{add.x0 + 5, add.y0 + 5});
    EXPECT_EQ(doc->layerCount, 4);
    Click(POINT{del.x0 + 5, del.y0 + 5});
    EXPECT_EQ(doc->layerCount, 3);
    // Merge Down is refused on the bottom layer.
    Click(RowPoint(2));
    ASSERT_EQ(doc->activeLayer, 0);
    ASSERT_FALSE(IsCommandEnabled(CmdMergeDown));
    Click(POINT{merge.x0 + 5, merge.y0 + 5});
    EXPECT_EQ(doc->layerCount, 3);
}

TEST_F(LayersPanelTest, ThumbnailsFollowTheThemeSwitch) {
    // The 40 x 30 document's thumbnails leave a band of the field colour above the image.
    auto bandColour = [&]() {
        RECT rc;
        GetClientRect(gApp.layersWnd, &rc);
        TestDib dib(rc.right, rc.bottom, 0);
        LayersPanelPaint(gApp.layersWnd, dib.dc, Rect{0, 0, rc.right, rc.bottom});
        POINT p = RowPoint(1);
        Rect r;
        LayersPanelHitTestRow(gApp.layersWnd, p.x, p.y, &r);
        i32 edge = PanelScale(30), tx = r.x0 + PanelScale(30), ty = r.y0 + (r.y1 - r.y0 - PanelScale(2) - edge) / 2;
        return dib.Rgb(tx + edge / 2, ty + 2);
    };
    EXPECT_EQ(bandColour(), gApp.clrField & 0xFFFFFF);
    u32 before = gApp.clrField;
    MainSetTheme(gApp.dark ? THEME_LIGHT : THEME_DARK);
    ASSERT_NE(gApp.clrField, before);
    EXPECT_EQ(bandColour(), gApp.clrField & 0xFFFFFF);
}

TEST(LayersThumbnailTest, PlacesAndAveragesTheLayer) {
    // A 300 x 100 layer: 30 x 10 placed 10 rows down; opaque red over half of it.
    Layer *wide = LayerCreate(300, 100, L"wide");
    for (i32 y = 0; y < 100; y++)
        for (i32 x = 0; x < 150; x++) wide->pixels[y * 300 + x] = 0xFFFF0000;
    std::vector<u32> t(30 * 30);
    LayersPanelBuildThumbnail(wide, 30, 0xFF202020, t.data());
    EXPECT_EQ(t[9 * 30 + 0], 0xFF202020u);
    EXPECT_EQ(t[10 * 30 + 0], 0xFFFF0000u);
    EXPECT_EQ(t[19 * 30 + 14], 0xFFFF0000u);
    EXPECT_EQ(t[20 * 30 + 0], 0xFF202020u);
    // Transparent pixels show the checker of 3-pixel cells: 204 and 153 by turns.
    EXPECT_EQ(t[10 * 30 + 29], 0xFF999999u);
    EXPECT_EQ(t[10 * 30 + 25], 0xFFCCCCCCu);
    EXPECT_EQ(t[13 * 30 + 25], 0xFF999999u);
    LayerDestroy(wide);
    Layer *dot = LayerCreate(1, 1, L"dot");
    dot->pixels[0] = 0xFF00FF00;
    LayersPanelBuildThumbnail(dot, 30, 0xFF202020, t.data());
    for (u32 p : t) ASSERT_EQ(p, 0xFF00FF00u);
    LayerDestroy(dot);
}

TEST(LayersThumbnailTest, ABiggerEdgeGetsABiggerBuffer) {
    Layer *layer = LayerCreate(60, 60, L"layer");
    LayerFill(layer, 0xFF123456);
    gApp.clrField = 0xFF202020;
    LayersPanelThumbnail(layer, 30);
    // The DPI went up: the cached thumbnail is made again at the new edge.
    const u32 *big = LayersPanelThumbnail(layer, 45);
    std::vector<u32> expected(45 * 45);
    LayersPanelBuildThumbnail(layer, 45, 0xFF202020, expected.data());
    for (i32 i = 0; i < 45 * 45; i++) ASSERT_EQ(big[i], expected[i]) << i;
    // Stale thumbnails are rebuilt, fresh ones kept.
    LayerFill(layer, 0xFF654321);
    EXPECT_EQ(LayersPanelThumbnail(layer, 45)[0], 0xFF123456u);
    layer->thumbnailStale = 1;
    EXPECT_EQ(LayersPanelThumbnail(layer, 45)[0], 0xFF654321u);
    LayerDestroy(layer);
}

}  // namespace

// Beside the disabled opacity box, the blend list and the opacity slider look disabled too while
// a Layer Rotate or Layer Resize session runs: the list's name and the slider's filled track lose
// the text and accent colours, which come back when the session ends.
TEST_F(LayersPanelTest, TheBlendListAndSliderLookDisabledBesideTheDisabledBox) {
    Click(RowPoint(0));
    // Pixels of the panel within a rectangle that lie within 12 of the colour in every channel.
    auto count = [](Rect r, u32 colour) {
        i32 w, h, n = 0;
        const std::vector<u32> shown = WindowShownPixels(gApp.layersWnd, &w, &h);
        for (i32 y = r.y0; y < r.y1 && y < h; y++)
            for (i32 x = r.x0; x < r.x1 && x < w; x++) {
                u32 p = shown[(size_t)y * w + x];
                bool close = true;
                for (i32 shift = 0; shift < 24; shift += 8)
                    close &= std::abs((i32)((p >> shift) & 255) - (i32)((colour >> shift) & 255)) <= 12;
                n += close;
            }
        return n;
    };
    for (i32 theme : {THEME_DARK, THEME_LIGHT}) {
        SCOPED_TRACE(theme == THEME_DARK ? "dark" : "light");
        MainSetTheme(theme);
        for (bool session : {false, true, false}) {
            SCOPED_TRACE(session ? "during a session" : "without a session");
            if (session) ToolboxSelectTool(ToolIdLayerRotate);
            else if (XformIsActive()) XformCancel();
            ASSERT_EQ(XformIsActive(), session);
            RedrawWindow(gApp.layersWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
            RECT rc;
            GetClientRect(gApp.layersWnd, &rc);
            const LayersPanelGeometry geo = LayersPanelGeometryFor(rc.right, rc.bottom, gApp.dpi);
            EXPECT_EQ(count(geo.blend, gApp.clrText) > 0, !session) << "the blend mode's name in the text colour";
            EXPECT_EQ(count(geo.track, gApp.clrAccent) > 0, !session) << "the slider's filled track in the accent";
        }
    }
}
