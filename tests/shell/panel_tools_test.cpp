// The toolbox, the colour panel and the tool options bar, driven with mouse messages.
#include <cmath>

#include "canvas/tools.h"
#include "shell/colorpanel.h"
#include "shell/keys.h"
#include "shell/mainwnd.h"
#include "shell/options_bar.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/toolbox.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

namespace {

// Fixture: starts the app with browsing off, sizes the main window to 1400 x 900, opens a 64 x 48
// white document and lays the panels out, so each test begins with the toolbox, colour panel and
// options bar placed for a document at a known size.
class PanelToolsTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        // SWP_NOMOVE keeps the window where it is; only the size is fixed, so the panel geometry
        // the tests compute matches what the windows get.
        SetWindowPos(gApp.mainWnd, nullptr, 0, 0, 1400, 900, SWP_NOZORDER | SWP_NOMOVE);
        doc = GuiNewDocument(64, 48, 0xFFFFFFFF);
        RECT rc;
        GetClientRect(gApp.mainWnd, &rc);
        Rect content;
        PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
        GuiPumpPending();
    }
    // Sends a press and a release at one point. WM_RBUTTONDOWN gets MK_RBUTTON and a WM_RBUTTONUP;
    // any other message gets MK_LBUTTON and a WM_LBUTTONUP. The release carries no key state.
    static void Click(HWND hwnd, i32 x, i32 y, UINT down = WM_LBUTTONDOWN) {
        GuiMouse(hwnd, down, x, y, down == WM_RBUTTONDOWN ? MK_RBUTTON : MK_LBUTTON);
        GuiMouse(hwnd, down == WM_RBUTTONDOWN ? WM_RBUTTONUP : WM_LBUTTONUP, x, y, 0);
    }
    // Linear search of the current options bar by label, skipping controls with no label. It
    // returns nullptr when the current tool has no such control, which the tests use to check that
    // a control is gone.
    static const OptionsBarControl *Control(const wchar_t *label) {
        i32 count = 0;
        const OptionsBarControl *controls = OptionsBarControls(&count);
        for (i32 i = 0; i < count; i++)
            if (controls[i].label && wcscmp(controls[i].label, label) == 0) return &controls[i];
        return nullptr;
    }
    // The toolbox's client height, which ToolboxButtonRect takes because where the buttons go
    // depends on how tall the toolbox is.
    static i32 BoxHeight() {
        RECT rc;
        GetClientRect(gApp.toolsWnd, &rc);
        return rc.bottom;
    }
    // Reads a colour panel box by its control id into a 32-character buffer, so any text past 31
    // characters is cut off.
    static std::wstring EditText(i32 id) {
        wchar_t text[32] = {};
        GetDlgItemTextW(gApp.colorWnd, id, text, 32);
        return text;
    }
    Document *doc = nullptr;
};

TEST_F(PanelToolsTest, ToolButtonsMakeAToolCurrentAndRebuildTheOptionsBar) {
    // Each index stays -1 if its tool is not among the first ToolIdCount entries of ToolboxTable.
    i32 brush = -1, fill = -1, rotate = -1;
    for (i32 i = 0; i < ToolIdCount; i++) {
        if (ToolboxTable[i].tool == ToolIdBrush) brush = i;
        if (ToolboxTable[i].tool == ToolIdFill) fill = i;
        if (ToolboxTable[i].tool == ToolIdLayerRotate) rotate = i;
    }
    Rect r = ToolboxButtonRect(brush, BoxHeight(), gApp.dpi);
    // Each click lands 5 pixels inside the button's top-left corner, well within the button.
    Click(gApp.toolsWnd, r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(gTool.tool, ToolIdBrush);
    ASSERT_NE(Control(L"Spacing"), nullptr);
    // The Spacing control edits the working copy of the settings directly: its value pointer is
    // the field in gTool.current.
    EXPECT_EQ(Control(L"Spacing")->value, &gTool.current.spacing);
    r = ToolboxButtonRect(fill, BoxHeight(), gApp.dpi);
    Click(gApp.toolsWnd, r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(gTool.tool, ToolIdFill);
    EXPECT_EQ(Control(L"Spacing"), nullptr);
    EXPECT_NE(Control(L"Contiguous"), nullptr);
    // Without a document Layer Rotate has no layer to work on: the current tool stays.
    GuiCommand(CmdClose);
    ASSERT_EQ(gApp.docCount, 0);
    r = ToolboxButtonRect(rotate, BoxHeight(), gApp.dpi);
    Click(gApp.toolsWnd, r.x0 + 5, r.y0 + 5);
    EXPECT_EQ(gTool.tool, ToolIdFill);
    // (1, 1) lies in the toolbox margin before the first button, so it hits no tool.
    EXPECT_EQ(ToolboxHitTest(1, 1), -1);
}

TEST_F(PanelToolsTest, TooltipsNameTheKeysThatSelectLineAndRoundedRectangle) {
    for (i32 i = 0; i < ToolIdCount; i++) {
        if (ToolboxTable[i].tool == ToolIdLine) {
            EXPECT_STREQ(ToolboxTable[i].tooltip, L"Line (N)");
        }
        if (ToolboxTable[i].tool == ToolIdRoundRect) {
            EXPECT_STREQ(ToolboxTable[i].tooltip, L"Rounded rectangle (Shift+N)");
        }
    }
    // MainHandleKey returns true when it consumed the key. With Shift, N selects the rounded
    // rectangle; without it, N selects the line.
    EXPECT_TRUE(MainHandleKey('N', KeyShift));
    EXPECT_EQ(gTool.tool, ToolIdRoundRect);
    EXPECT_TRUE(MainHandleKey('N', 0));
    EXPECT_EQ(gTool.tool, ToolIdLine);
}

TEST_F(PanelToolsTest, SwatchesAndBoxesSetTheColours) {
    // The geometry is computed for the colour panel's 96-DPI size of 262 x 282, scaled, which is
    // the size the layout gives it. That lets the swatch and box rectangles stand for the real
    // window. Swatch 6 gives red, 15 blue and 11 green.
    ColorPanelGeometry g = ColorPanelGeometryFor(PanelScale(262), PanelScale(282), gApp.dpi);
    // With the secondary box not selected, left clicks act on the primary colour.
    gTool.secondarySelected = 0;
    Click(gApp.colorWnd, g.swatches[6].x0 + 2, g.swatches[6].y0 + 2);
    EXPECT_EQ(gTool.primary, 0xFFFF0000u);
    EXPECT_EQ(EditText(ColorPanelHexId), L"FF0000");
    // A right click on a swatch sets the secondary colour even while the primary box is selected,
    // and leaves the primary alone.
    Click(gApp.colorWnd, g.swatches[15].x0 + 2, g.swatches[15].y0 + 2, WM_RBUTTONDOWN);
    EXPECT_EQ(gTool.secondary, 0xFF0000FFu);
    EXPECT_EQ(gTool.primary, 0xFFFF0000u);
    // Selecting the secondary box makes the swatches and the edit boxes act on it.
    Click(gApp.colorWnd, g.secondary.x1 - 3, g.secondary.y1 - 3);
    EXPECT_TRUE(gTool.secondarySelected);
    // The channel boxes now show the secondary colour, 0xFF0000FF, so Blue reads 255.
    EXPECT_EQ(EditText(ColorPanelBlueId), L"255");
    Click(gApp.colorWnd, g.swatches[11].x0 + 2, g.swatches[11].y0 + 2);
    EXPECT_EQ(gTool.secondary, 0xFF00FF00u);
    // The overlap belongs to the primary box.
    Click(gApp.colorWnd, g.secondary.x0 + 2, g.secondary.y0 + 2);
    EXPECT_FALSE(gTool.secondarySelected);
    // The field's top-right corner is the pure hue of the panel: red.
    Click(gApp.colorWnd, g.field.x1 - 1, g.field.y0);
    EXPECT_EQ(gTool.primary, 0xFFFF0000u);
    // At the bottom-left corner the value is 0, which gives black whatever the hue.
    Click(gApp.colorWnd, g.field.x0, g.field.y1 - 1);
    EXPECT_EQ(gTool.primary, 0xFF000000u);
    // The bottom of the hue bar is just short of a full turn.
    GuiMouse(gApp.colorWnd, WM_LBUTTONDOWN, g.hue.x0 + 2, g.hue.y1 - 1, MK_LBUTTON);
    // The drag goes 30 pixels past the bar's bottom. The hue is held at 359.99 rather than going
    // past it.
    GuiMouse(gApp.colorWnd, WM_MOUSEMOVE, g.hue.x0 + 2, g.hue.y1 + 30, MK_LBUTTON);
    GuiMouse(gApp.colorWnd, WM_LBUTTONUP, g.hue.x0 + 2, g.hue.y1 + 30, 0);
    float h, s, v;
    ColorPanelHsv(&h, &s, &v);
    EXPECT_FLOAT_EQ(h, 359.99f);
}

TEST_F(PanelToolsTest, HexBoxTakesSixHexDigitsOnly) {
    gTool.secondarySelected = 0;
    // Setting the hex box's text is enough to apply it; no Enter is needed.
    SetDlgItemTextW(gApp.colorWnd, ColorPanelHexId, L"ff8000");
    EXPECT_EQ(gTool.primary, 0xFFFF8000u);
    EXPECT_EQ(EditText(ColorPanelRedId), L"255");
    // 0x80 from "ff8000" shows as 128.
    EXPECT_EQ(EditText(ColorPanelGreenId), L"128");
    EXPECT_EQ(EditText(ColorPanelBlueId), L"0");
    // Each refused text leaves the primary colour at FF8000. The list covers a 0x prefix, a sign,
    // leading spaces, a letter beyond f, and five or seven digits.
    const wchar_t *refused[] = {L" 0xF0F", L"0x0F0F", L"+12345", L"-12345", L"  1234", L"12345g", L"12345", L"1234567"};
    for (const wchar_t *text : refused) {
        SetDlgItemTextW(gApp.colorWnd, ColorPanelHexId, text);
        EXPECT_EQ(gTool.primary, 0xFFFF8000u) << "text \"" << testing::PrintToString(std::wstring(text)) << "\"";
    }
    u32 rgb = 0;
    // Mixed case is accepted. The result holds only the three colour bytes, with no alpha.
    EXPECT_TRUE(ColorPanelParseHex(L"aBc09F", &rgb));
    EXPECT_EQ(rgb, 0xABC09Fu);
    // A channel box replaces its channel and rewrites the hex box.
    SetDlgItemTextW(gApp.colorWnd, ColorPanelGreenId, L"300");
    // 300 is held to 255: red 255 and green 255 over blue 0 gives FFFF00.
    EXPECT_EQ(gTool.primary, 0xFFFFFF00u);
    EXPECT_EQ(EditText(ColorPanelHexId), L"FFFF00");
}

// Enter or Esc in one of the colour boxes ends the typing there: the keyboard goes back to the
// canvas, so tool letters and shortcuts work at once, and every box shows the colour in effect
// (an unfinished hex text gives way to it).
TEST_F(PanelToolsTest, EnterAndEscInAColourBoxHandTheKeysBackToTheCanvas) {
    // One keystroke per case: the box typed into, the key that ends the typing, the text typed,
    // and then the expected primary colour and the hex and Red box texts afterwards.
    struct Case {
        i32 box;
        u32 key;
        const wchar_t *typed;
        u32 colour;
        const wchar_t *hex, *red;
    };
    // The cases run one after another on one colour. Hex "12" with Esc is incomplete, so 00FF00
    // stays and the hex box shows it again. Red 200 with Enter gives C8FF00. Green 17 with Esc
    // still applies, as 0x11, giving C81100. An empty Red box counts as 0, giving 001100.
    const Case cases[] = {
        {ColorPanelHexId, VK_RETURN, L"00FF00", 0xFF00FF00u, L"00FF00", L"0"},
        {ColorPanelHexId, VK_ESCAPE, L"12", 0xFF00FF00u, L"00FF00", L"0"},
        {ColorPanelRedId, VK_RETURN, L"200", 0xFFC8FF00u, L"C8FF00", L"200"},
        {ColorPanelGreenId, VK_ESCAPE, L"17", 0xFFC81100u, L"C81100", L"200"},
        {ColorPanelRedId, VK_RETURN, L"", 0xFF001100u, L"001100", L"0"},
    };
    gTool.secondarySelected = 0;
    for (const Case &c : cases) {
        HWND box = GetDlgItem(gApp.colorWnd, c.box);
        ASSERT_NE(box, nullptr);
        // Pan is selected each time so the B pressed afterwards has a visible effect: the tool
        // changes to Brush.
        ToolboxSelectTool(ToolIdPan);
        SetFocus(box);
        SetWindowTextW(box, c.typed);
        GuiKey(c.key, 0, box);
        EXPECT_EQ(GetFocus(), gApp.canvasWnd) << c.box << " " << c.key;
        EXPECT_EQ(gTool.primary, c.colour) << c.box << " " << c.key;
        EXPECT_EQ(EditText(ColorPanelHexId), c.hex) << c.box << " " << c.key;
        EXPECT_EQ(EditText(ColorPanelRedId), c.red) << c.box << " " << c.key;
        // The next key reaches the canvas: a tool letter.
        GuiKey('B');
        EXPECT_EQ(gTool.tool, ToolIdBrush) << c.box << " " << c.key;
    }
    // And a shortcut of the accelerator table.
    SetFocus(GetDlgItem(gApp.colorWnd, ColorPanelBlueId));
    GuiKey(VK_RETURN, 0, GetDlgItem(gApp.colorWnd, ColorPanelBlueId));
    // GuiExpectDialog sets up an answer for the New Image dialog that presses Cancel. With no
    // expectations left over, Ctrl+N did open the dialog.
    GuiExpectDialog(L"VLDlg", L"New Image", [](HWND dlg) { GuiPressButton(dlg, IDCANCEL); });
    GuiKey('N', KeyCtrl);
    EXPECT_EQ(GuiPendingExpectations(), 0) << "Ctrl+N opened no New Image dialog";
}

TEST_F(PanelToolsTest, ASqueezedColourFieldKeepsTheColourValid) {
    ColorPanelGeometry g = ColorPanelGeometryFor(PanelScale(262), PanelScale(282), gApp.dpi);
    // The drag starts inside the full-size field, and the panel is then resized under the held
    // button.
    GuiMouse(gApp.colorWnd, WM_LBUTTONDOWN, g.field.x0 + 5, g.field.y0 + 5, MK_LBUTTON);
    // The panel shrinks under the drag until the field is one pixel wide, then to 10 x 10.
    i32 width = PanelScale(47);
    SetWindowPos(gApp.colorWnd, nullptr, 0, 0, width, PanelScale(282), SWP_NOZORDER | SWP_NOMOVE);
    const Rect squeezed = ColorPanelGeometryFor(width, PanelScale(282), gApp.dpi).field;
    // A 47-pixel panel leaves a field exactly one pixel wide. Asserting this keeps the case
    // meaningful if the geometry changes.
    ASSERT_EQ(squeezed.x1 - squeezed.x0, 1);
    GuiMouse(gApp.colorWnd, WM_MOUSEMOVE, g.field.x0 + 40, g.field.y0 + 40, MK_LBUTTON);
    UpdateWindow(gApp.colorWnd);
    // At 10 x 10 the panel is smaller than its parts. The move, the repaint and the release must
    // still leave hue, saturation and value in range and the alpha opaque.
    SetWindowPos(gApp.colorWnd, nullptr, 0, 0, 10, 10, SWP_NOZORDER | SWP_NOMOVE);
    GuiMouse(gApp.colorWnd, WM_MOUSEMOVE, 3, 3, MK_LBUTTON);
    InvalidateRect(gApp.colorWnd, nullptr, FALSE);
    UpdateWindow(gApp.colorWnd);
    GuiMouse(gApp.colorWnd, WM_LBUTTONUP, 3, 3, 0);
    float h, s, v;
    ColorPanelHsv(&h, &s, &v);
    EXPECT_TRUE(s >= 0 && s <= 1) << s;
    EXPECT_TRUE(v >= 0 && v <= 1) << v;
    EXPECT_TRUE(h >= 0 && h < 360) << h;
    EXPECT_EQ(gTool.primary >> 24, 0xFFu);
}

TEST_F(PanelToolsTest, SlidersCheckBoxesAndButtonsEditTheWorkingCopy) {
    ToolboxSelectTool(ToolIdBrush);
    const OptionsBarControl *size = Control(L"Size");
    ASSERT_NE(size, nullptr);
    i32 x0 = size->active.x0, y = (size->active.y0 + size->active.y1) / 2;
    struct Case {
        const wchar_t *label;
        i32 t, expected;
    };
    // At 96 DPI the size track is 170 wide: one value per pixel over the first 102 pixels.
    const Case cases[] = {{L"Size", 102, 103}, {L"Size", 170, 400}, {L"Size", 0, 1}, {L"Size", 500, 400},
                          {L"Opacity", 53, 51}, {L"Opacity", 106, 100}};
    for (const Case &c : cases) {
        const OptionsBarControl *control = Control(c.label);
        x0 = control->active.x0;
        y = (control->active.y0 + control->active.y1) / 2;
        // At other DPIs the offset is scaled by the real track's width over its 96-DPI width: 170
        // for labels starting with S, 106 otherwise. The values themselves are checked only at 96
        // DPI.
        i32 t = gApp.dpi == 96 ? c.t : c.t * (control->active.x1 - control->active.x0) / (c.label[0] == 'S' ? 170 : 106);
        GuiMouse(gApp.optsWnd, WM_LBUTTONDOWN, x0, y, MK_LBUTTON);
        GuiMouse(gApp.optsWnd, WM_MOUSEMOVE, x0 + t, y, MK_LBUTTON);
        GuiMouse(gApp.optsWnd, WM_LBUTTONUP, x0 + t, y, 0);
        if (gApp.dpi == 96) {
            EXPECT_EQ(*control->value, c.expected) << testing::PrintToString(std::wstring(c.label)) << " at " << c.t;
        }
    }
    // The release ended the drag, so no control is being dragged.
    EXPECT_EQ(OptionsBarDragged(), -1);
    // Fine mode with Shift: 8 pixels move the size by 2.
    size = Control(L"Size");
    x0 = size->active.x0;
    y = (size->active.y0 + size->active.y1) / 2;
    GuiMouse(gApp.optsWnd, WM_LBUTTONDOWN, x0 + 50, y, MK_LBUTTON);
    i32 before = gTool.current.size;
    // The first Shift move, at the press point, switches to fine mode without moving. The next 8
    // pixels then add 2, which is 4 pixels per unit.
    GuiMouse(gApp.optsWnd, WM_MOUSEMOVE, x0 + 50, y, MK_LBUTTON | MK_SHIFT);
    GuiMouse(gApp.optsWnd, WM_MOUSEMOVE, x0 + 58, y, MK_LBUTTON | MK_SHIFT);
    GuiMouse(gApp.optsWnd, WM_LBUTTONUP, x0 + 58, y, 0);
    if (gApp.dpi == 96) {
        EXPECT_EQ(gTool.current.size, before + 2);
    }
    // The wheel steps by one, by five with Shift, within the range.
    gTool.current.size = 398;
    // The move puts the pointer over the Size slider. The wheel message carries screen
    // coordinates, hence ClientToScreen.
    GuiMouse(gApp.optsWnd, WM_MOUSEMOVE, x0 + 5, y, 0);
    POINT pt = {x0 + 5, y};
    ClientToScreen(gApp.optsWnd, &pt);
    // Shift with one notch adds 5 to 398, and the result is held at the maximum, 400.
    SendMessageW(gApp.optsWnd, WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, 120), MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(gTool.current.size, 400);
    // A delta of -240, two notches, still moves the size by one.
    SendMessageW(gApp.optsWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-240), MAKELPARAM(pt.x, pt.y));
    EXPECT_EQ(gTool.current.size, 399);

    // A check box toggles; a double click toggles it back.
    ToolboxSelectTool(ToolIdFill);
    const OptionsBarControl *contiguous = Control(L"Contiguous");
    ASSERT_NE(contiguous, nullptr);
    i32 was = gTool.current.contiguous;
    Rect a = contiguous->active;
    Click(gApp.optsWnd, a.x0 + 4, (a.y0 + a.y1) / 2);
    EXPECT_EQ(gTool.current.contiguous, !was);
    // The plain click toggles back to was. The double click then toggles once more, ending at
    // !was.
    GuiMouse(gApp.optsWnd, WM_LBUTTONDOWN, a.x0 + 4, (a.y0 + a.y1) / 2, MK_LBUTTON);
    GuiMouse(gApp.optsWnd, WM_LBUTTONUP, a.x0 + 4, (a.y0 + a.y1) / 2, 0);
    GuiMouse(gApp.optsWnd, WM_LBUTTONDBLCLK, a.x0 + 4, (a.y0 + a.y1) / 2, MK_LBUTTON);
    GuiMouse(gApp.optsWnd, WM_LBUTTONUP, a.x0 + 4, (a.y0 + a.y1) / 2, 0);
    EXPECT_EQ(gTool.current.contiguous, !was);

    // The value is the tool's setting: it is written to the settings file at the end.
    ToolboxSelectTool(ToolIdBrush);
    i32 size399 = gTool.current.size;
    // Stopping the app writes the settings file. Each tool's values are stored under its own
    // "Tool" section.
    GuiStopApp();
    EXPECT_EQ(GuiIniInt(L"Tool Brush", L"size", -1), size399);
    EXPECT_EQ(GuiIniInt(L"Tool Fill", L"contiguous", -1), !was);
}

TEST_F(PanelToolsTest, ASliderDragEndsWhenTheToolChangesUnderIt) {
    ToolboxSelectTool(ToolIdBrush);
    const OptionsBarControl *size = Control(L"Size");
    ASSERT_NE(size, nullptr);
    i32 x0 = size->active.x0, y = (size->active.y0 + size->active.y1) / 2;
    GuiMouse(gApp.optsWnd, WM_LBUTTONDOWN, x0 + 10, y, MK_LBUTTON);
    // Pressing at x0 + 10 starts a drag of control 0, the Size slider.
    ASSERT_EQ(OptionsBarDragged(), 0);
    // G selects Fill while the button is still down; Fill's first control is a slider too.
    i32 tolerance = gTool.current.tolerance;
    EXPECT_TRUE(MainHandleKey('G', 0));
    ASSERT_EQ(gTool.tool, ToolIdFill);
    EXPECT_EQ(OptionsBarDragged(), -1);
    // With the drag ended, this move over the spot where Fill's first slider now sits must not
    // change the tolerance.
    GuiMouse(gApp.optsWnd, WM_MOUSEMOVE, x0 + 90, y, MK_LBUTTON);
    GuiMouse(gApp.optsWnd, WM_LBUTTONUP, x0 + 90, y, 0);
    EXPECT_EQ(gTool.current.tolerance, tolerance);
}

TEST_F(PanelToolsTest, DropDownsShowTheStoredEntryAndApplyIsAccented) {
    ToolboxSelectTool(ToolIdPicker);
    const OptionsBarControl *sample = Control(L"Sample");
    ASSERT_NE(sample, nullptr);
    gTool.current.sample = 5;
    // A stored sample of 5 shows as entry 2 of the drop-down, and 7 shows as entry 0.
    EXPECT_EQ(OptionsBarDropDownIndex(*sample), 2);
    gTool.current.sample = 7;
    EXPECT_EQ(OptionsBarDropDownIndex(*sample), 0);

    ToolboxSelectTool(ToolIdCrop);
    const OptionsBarControl *apply = Control(L"Apply"), *cancel = Control(L"Cancel");
    ASSERT_NE(apply, nullptr);
    ASSERT_NE(cancel, nullptr);
    RECT rc;
    GetClientRect(gApp.optsWnd, &rc);
    TestDib dib(rc.right, rc.bottom, 0);
    // The bar is painted into a bitmap so pixel colours can be read. Only the low 24 bits are
    // compared, because Rgb returns no alpha.
    OptionsBarPaint(gApp.optsWnd, dib.dc, Rect{0, 0, rc.right, rc.bottom});
    i32 y = (apply->active.y0 + apply->active.y1) / 2;
    EXPECT_EQ(dib.Rgb(apply->active.x0 + 3, y), gApp.clrAccent & 0xFFFFFF);
    EXPECT_EQ(dib.Rgb(cancel->active.x0 + 3, y), gApp.clrHover & 0xFFFFFF);
}

}  // namespace
