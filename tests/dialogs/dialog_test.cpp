/*
 * Tests of the dialog framework, covering the grid layout at two DPIs, the widening label column,
 * pages, curved sliders, keys, wheel and typed values, number parsing, remembered values, the
 * modal loop, swatches, and the folder and program choosers. Each test builds a dialog with
 * DlgCreate and the DlgAdd builders, then either checks it directly or runs it. A run first queues
 * a Script of steps and starts it, then calls DlgRunModal; the timer steps run inside that loop
 * and capture results into locals that the test checks after the loop returns. DlgDestroy comes
 * last, after any reads of the dialog's values. SetUp gives every test the light theme at 96 DPI
 * and an empty settings file.
 */
#include "dialogs/dialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "shell/posted_filter.h"
#include "tests/dialogs/dialog_script.h"

using namespace dlgtest;

namespace {

// Fixture without DialogTest's owner window or tool colours. Dialogs here have no owner unless a
// test makes its own Owner.
class DialogFramework : public ::testing::Test {
  protected:
    void SetUp() override {
        InitOnce();
        UseTheme(false, 96);
        FreshSettings();
    }
    // Several tests switch to 144 DPI, so the light theme at 96 DPI is put back to keep the fonts
    // and scale from carrying into the next test.
    void TearDown() override { UseTheme(false, 96); }
};

// An expected rectangle in the dialog's client coordinates: top-left corner and size.
struct Box {
    i32 x, y, w, h;
};

// ASSERT_TRUE returns only from this helper, so a missing control skips its four checks while the
// test goes on.
void ExpectAt(HWND dlg, HWND control, Box want, const char *what) {
    ASSERT_TRUE(control) << what;
    RECT rc = ClientRectIn(dlg, control);
    EXPECT_EQ(rc.left, want.x) << what;
    EXPECT_EQ(rc.top, want.y) << what;
    EXPECT_EQ(rc.right - rc.left, want.w) << what;
    EXPECT_EQ(rc.bottom - rc.top, want.h) << what;
}

// The first child of the dialog with the given text (labels have no id of their own).
HWND ChildWithText(HWND dlg, const wchar_t *text) {
    // Walks the children in z-order and compares whole texts exactly. It returns null when none
    // match, which ExpectAt then reports with its label.
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (Text(c) == text) return c;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Layout

TEST_F(DialogFramework, BuildersPlaceControlsOnTheGridAtEachDpi) {
    // S scales a 96-DPI length the way the framework is expected to: at 144 DPI, S(16) =
    // MulDiv(16, 144, 96) = 24 and S(26) = 39.
    for (u32 dpi : {96u, 144u}) {
        SCOPED_TRACE(dpi);
        UseTheme(false, dpi);
        auto S = [dpi](i32 v) { return MulDiv(v, (int)dpi, 96); };
        const i32 margin = S(16), row = S(26), gap = S(8), label = S(130);
        // At 96 DPI the content is 440 - 2*16 = 408 wide, and controls right of a label start at
        // col = 16 + 130 = 146.
        const i32 content = S(440) - 2 * margin, col = margin + label;

        Dialog *dlg = DlgCreate(nullptr, L"Grid", 440, 130);
        ASSERT_TRUE(dlg->window);
        EXPECT_EQ(dlg->margin, margin);
        EXPECT_EQ(dlg->contentWidth, content);
        HWND w = dlg->window;
        // y follows the builders' cursor. Each check below places a control relative to y, then
        // advances y by what that row should take.
        i32 y = margin;

        DlgAddHeading(dlg, L"Heading");
        ExpectAt(w, ChildWithText(w, L"Heading"), {margin, y + S(4), content, S(20)}, "heading");
        // The heading sits S(4) below the cursor and takes S(26) in all, 26 at 96 DPI.
        y += S(4) + S(22);

        DlgAddEdit(dlg, 1, L"Name:", L"abc", 120);
        ExpectAt(w, ChildWithText(w, L"Name:"), {margin, y + S(4), label - S(6), row - S(4)}, "edit label");
        ExpectAt(w, Item(w, 1), {col, y, S(120), row - S(2)}, "edit");
        // Ordinary rows advance by a row plus half a gap: 26 + 4 = 30 at 96 DPI.
        y += row + gap / 2;

        DlgAddSlider(dlg, 2, L"Amount:", 0, 100, 40, 0);
        // The slider fills what the label column, the S(58) value box and the S(6) gap leave: 408
        // - 130 - 58 - 6 = 214 at 96 DPI.
        i32 sliderW = content - label - S(58) - S(6);
        ExpectAt(w, Item(w, 2), {col, y, sliderW, row}, "slider");
        ExpectAt(w, GetDlgItem(w, 2 + DlgItemIdOffset + DlgValueBoxOffset),
                 {col + sliderW + S(6), y + S(1), S(58), row - S(4)}, "value box");
        y += row + gap / 2;

        DlgAddCheck(dlg, 3, L"Check", 1);
        ExpectAt(w, Item(w, 3), {margin, y, content, row - S(2)}, "check");
        // A check row advances S(2) less than other rows, 28 at 96 DPI.
        y += row + gap / 2 - S(2);

        static const wchar_t *const kTexts[] = {L"One", L"Two"};
        DlgAddList(dlg, 4, L"List:", kTexts, 2, 1, 0);
        // Only the list's left edge, top and width are checked; its height is left unchecked.
        RECT list = ClientRectIn(w, Item(w, 4));
        EXPECT_EQ(list.left, col);
        EXPECT_EQ(list.top, y);
        EXPECT_EQ(list.right - list.left, content - label);
        y += row + gap / 2;

        DlgAddColor(dlg, 5, L"Color:", 0x123456);
        ExpectAt(w, Item(w, 5), {col, y, S(70), row - S(2)}, "swatch");
        y += row + gap / 2;

        DlgAddButton(dlg, 6, L"Press", 100);
        ExpectAt(w, Item(w, 6), {col, y, S(100), row}, "button");
        y += row + gap / 2;

        DlgAddParagraph(dlg, L"One line.");
        ExpectAt(w, ChildWithText(w, L"One line."), {margin, y + S(4), content, row}, "paragraph");
        y += row;
        // At 96 DPI the sum is 16 + 26 + 30 + 30 + 28 + 30 + 30 + 30 + 26 = 246.
        EXPECT_EQ(dlg->cursorY, y);

        // The buttons row and the window built around the content.
        Script script;
        // These are filled by the script step while DlgRunModal pumps messages, and are read only
        // after it returns.
        RECT client = {};
        HWND ok = nullptr, cancel = nullptr;
        script.WaitDialog(L"Grid").Do([&](HWND d) {
            GetClientRect(d, &client);
            ok = GetDlgItem(d, IDOK);
            cancel = GetDlgItem(d, IDCANCEL);
            // The buttons are right-aligned to the content. At 96 DPI, Cancel spans 332..424 and
            // OK spans 232..324, both with their tops at 246 + 6 = 252.
            ExpectAt(d, cancel, {margin + content - S(92), y + S(6), S(92), S(30)}, "Cancel");
            ExpectAt(d, ok, {margin + content - S(92) - S(8) - S(92), y + S(6), S(92), S(30)}, "OK");
            EXPECT_EQ(GetWindowLongW(ok, GWL_STYLE) & BS_DEFPUSHBUTTON, BS_DEFPUSHBUTTON);
        }).Cancel();
        script.Start();
        // Blocks in the dialog's modal loop until the script's posted Cancel ends it.
        DlgRunModal(dlg, L"OK", true);
        EXPECT_TRUE(script.Finished());
        // At 96 DPI the client area is 408 + 32 = 440 wide and 246 + 6 + 30 + 16 = 298 tall.
        EXPECT_EQ(client.right, content + 2 * margin);
        EXPECT_EQ(client.bottom, y + S(6) + S(30) + margin);
        DlgDestroy(dlg);
    }
}

// Width of one line of text in the interface font.
i32 InterfaceTextWidth(const wchar_t *text) {
    // Measures in a screen DC with the interface font selected, as a label would draw. The
    // previous font is selected back before the DC is released.
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gApp.fontUi);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, (int)wcslen(text), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx;
}

// A label wider than the column it was given widens the column before the dialog shows, by as
// much as that label (or a text announced for a label) needs: every label widens with it, the
// controls right of it move over unchanged in size, the check box and the paragraph that span
// the dialog reach its new right edge, the OK and Cancel buttons stay at that edge, and the
// dialog is as much wider. A short number box leaves room enough: the dialog keeps its width.
TEST_F(DialogFramework, TheLabelColumnWidensToItsWidestLabelBeforeTheDialogShows) {
    const wchar_t *kLong = L"A label far longer than its column:";
    const wchar_t *kLater = L"Another label given later, longer still:";
    struct Case {
        const char *what;
        const wchar_t *announced;  // a label's later text, or null
        bool slider;               // a full-width slider row, else a number box of 100 px
    } cases[] = {{"slider", nullptr, true}, {"announced text", kLater, true}, {"number box", nullptr, false}};
    for (u32 dpi : {96u, 144u})
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << dpi << " DPI, " << c.what);
            UseTheme(false, dpi);
            auto S = [dpi](i32 v) { return MulDiv(v, (int)dpi, 96); };
            const i32 margin = S(16), content = S(440) - 2 * margin;
            const wchar_t *widest = c.announced ? c.announced : kLong;
            // The label column the test expects is the widest text plus S(6). The ASSERT makes
            // sure each case really overflows the S(130) column, so grow is positive.
            const i32 label = InterfaceTextWidth(widest) + S(6);
            ASSERT_GT(label, S(130));
            const i32 grow = label - S(130);

            Dialog *dlg = DlgCreate(nullptr, L"Wide", 440, 130);
            // Announced before any label is added: only the text's width counts, so in that case
            // the column follows kLater although no label shows it.
            if (c.announced) DlgFitLabelColumn(dlg, c.announced);
            DlgAddEdit(dlg, 1, L"Name:", L"abc", 120);
            if (c.slider)
                DlgAddSlider(dlg, 2, kLong, 0, 100, 40, 0);
            else
                DlgAddNumber(dlg, 2, kLong, 4, 0, 100);
            DlgAddCheck(dlg, 3, L"Check", 1);
            DlgAddParagraph(dlg, L"One line.");
            // With a slider row the content grows by grow. A 100 px number box still fits after
            // the wider column, so that case keeps the 440 width.
            const i32 right = c.slider ? margin + content + grow : margin + content;  // of the content
            Script script;
            script.WaitDialog(L"Wide").Do([&](HWND d) {
                RECT client;
                GetClientRect(d, &client);
                EXPECT_EQ(client.right, right + margin);
                // Even the short label takes the whole widened column less S(6). Its height S(22)
                // is row - S(4).
                ExpectAt(d, ChildWithText(d, L"Name:"), {margin, margin + S(4), label - S(6), S(22)}, "short label");
                RECT name = ClientRectIn(d, Item(d, 1));
                EXPECT_EQ(name.left, margin + label) << "the edit moved over";
                EXPECT_EQ(name.right - name.left, S(120));
                RECT longLabel = ClientRectIn(d, ChildWithText(d, kLong));
                EXPECT_GE(longLabel.right - longLabel.left, InterfaceTextWidth(kLong)) << "the long label is cut";
                RECT control = ClientRectIn(d, Item(d, 2));
                EXPECT_EQ(control.left, margin + label);
                if (c.slider) {
                    // The slider keeps the width it had with the S(130) column; it only moves
                    // right by grow.
                    EXPECT_EQ(control.right - control.left, content - S(130) - S(58) - S(6)) << "slider width";
                    RECT box = ClientRectIn(d, GetDlgItem(d, 2 + DlgItemIdOffset + DlgValueBoxOffset));
                    EXPECT_EQ(box.right, right) << "the value box ends at the right edge";
                } else {
                    EXPECT_EQ(control.right - control.left, S(100));
                }
                EXPECT_EQ(ClientRectIn(d, Item(d, 3)).right, right) << "check box";
                EXPECT_EQ(ClientRectIn(d, ChildWithText(d, L"One line.")).right, right) << "paragraph";
                EXPECT_EQ(ClientRectIn(d, GetDlgItem(d, IDCANCEL)).right, right) << "Cancel";
            }).Cancel();
            script.Start();
            DlgRunModal(dlg, L"OK", true);
            EXPECT_TRUE(script.Finished());
            DlgDestroy(dlg);
        }
}

// DlgCreate leaves the window hidden. It is checked here for the window class and style bits
// without ever being shown.
TEST_F(DialogFramework, WindowHasTheDialogStyles) {
    Dialog *dlg = DlgCreate(nullptr, L"Styles", 300, 100);
    LONG style = GetWindowLongW(dlg->window, GWL_STYLE);
    LONG ex = GetWindowLongW(dlg->window, GWL_EXSTYLE);
    EXPECT_EQ((u32)style & 0x82C80000u, 0x82C80000u);
    EXPECT_TRUE(ex & WS_EX_CONTROLPARENT);
    EXPECT_TRUE(ex & WS_EX_DLGMODALFRAME);
    wchar_t cls[32];
    GetClassNameW(dlg->window, cls, 32);
    EXPECT_STREQ(cls, L"VLDlg");
    EXPECT_FALSE(IsWindowVisible(dlg->window));
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, PagesShowOnlyTheirOwnControls) {
    Dialog *dlg = DlgCreate(nullptr, L"Pages", 400, 100);
    DlgAddCheck(dlg, 1, L"Always", 0);
    // The end of the always-shown part, where each page is expected to start.
    i32 top = dlg->cursorY;
    DlgBeginPage(dlg, 1);
    DlgAddCheck(dlg, 2, L"Page one", 0);
    DlgAddCheck(dlg, 3, L"Page one again", 0);
    i32 bottom1 = dlg->cursorY;
    DlgBeginPage(dlg, 2);
    EXPECT_EQ(dlg->cursorY, top);  // the second page starts where the first did
    DlgAddCheck(dlg, 4, L"Page two", 0);
    DlgEndPages(dlg);
    EXPECT_EQ(dlg->cursorY, bottom1);  // below the taller page
    DlgShowPage(dlg, 2);
    // IsWindowVisible also needs the dialog to be visible, and this dialog never is, so the
    // WS_VISIBLE style bits below carry the real checks.
    EXPECT_TRUE(IsWindowVisible(Item(dlg->window, 1)) || !IsWindowVisible(dlg->window));
    EXPECT_TRUE(GetWindowLongW(Item(dlg->window, 1), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(Item(dlg->window, 2), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(Item(dlg->window, 3), GWL_STYLE) & WS_VISIBLE);
    EXPECT_TRUE(GetWindowLongW(Item(dlg->window, 4), GWL_STYLE) & WS_VISIBLE);
    DlgShowPage(dlg, 1);
    EXPECT_TRUE(GetWindowLongW(Item(dlg->window, 2), GWL_STYLE) & WS_VISIBLE);
    EXPECT_FALSE(GetWindowLongW(Item(dlg->window, 4), GWL_STYLE) & WS_VISIBLE);
    DlgDestroy(dlg);
}

// ---------------------------------------------------------------------------------------------
// Curves

struct CurveCase {
    // One range for a curved slider, with the position count the test expects for it.
    double min, max;
    i32 decimals;
    bool symmetric;
    i32 steps;  // N
};

TEST_F(DialogFramework, CurvedSliderPositionCount) {
    const CurveCase cases[] = {
        {0, 100, 0, false, 1000},      // 320 raised to the minimum
        {0, 250, 1, false, 8000},
        {0.1, 100, 1, false, 3197},    // ceil(3196.8)
        {-100, 100, 0, true, 1000},
        {0, 100000, 2, false, 200000}, // capped
    };
    for (const CurveCase &c : cases) {
        Dialog *dlg = DlgCreate(nullptr, L"Curve", 440, 130);
        DlgAddCurvedSlider(dlg, 1, L"V:", c.min, c.max, c.min, c.decimals, c.symmetric);
        i32 id = 1 + DlgItemIdOffset;
        // curveSteps is keyed by the control id including DlgItemIdOffset, not by the item number.
        EXPECT_EQ(dlg->curveSteps[id], c.steps) << c.min << ".." << c.max;
        EXPECT_EQ(SendMessageW(Item(dlg->window, 1), TBM_GETRANGEMAX, 0, 0), c.steps);
        // The page size is a twentieth of the positions: 1000 gives 50 and 200000 gives 10000.
        EXPECT_EQ(SendMessageW(Item(dlg->window, 1), TBM_GETPAGESIZE, 0, 0), c.steps / 20);
        DlgDestroy(dlg);
    }
}

struct CurvePoint {
    bool symmetric;
    i32 position;
    double value;
};

// The one-sided points fit a square curve: position 500 of 1000 is one half, squared one quarter,
// and a quarter of 100 is 25; 900 gives 81. The symmetric points mirror about position 500, which
// shows 0.
TEST_F(DialogFramework, CurvesMapPositionsToValuesAndBack) {
    // 0..100 (one-sided) and -100..100 (symmetric), both with 1000 positions.
    const CurvePoint points[] = {
        {false, 0, 0},    {false, 100, 1},    {false, 500, 25},  {false, 900, 81},
        {false, 1000, 100}, {true, 0, -100},  {true, 250, -35},  {true, 500, 0},
        {true, 600, 10.4}, {true, 750, 35},    {true, 1000, 100},
    };
    Dialog *dlg = DlgCreate(nullptr, L"Curve", 440, 130);
    DlgAddCurvedSlider(dlg, 1, L"A:", 0, 100, 0, 0, false);
    DlgAddCurvedSlider(dlg, 2, L"B:", -100, 100, 0, 0, true);
    for (const CurvePoint &p : points) {
        i32 id = (p.symmetric ? 2 : 1) + DlgItemIdOffset;
        EXPECT_NEAR(DlgCurveToValue(dlg, id, p.position), p.value, 1e-9) << p.position;
        // The inverse must land exactly on each listed position, not on a neighbour.
        EXPECT_EQ(DlgCurveToPos(dlg, id, p.value), p.position) << p.value;
    }
    // Every position survives the round trip, and values past the ends map to the ends.
    for (i32 id : {1 + DlgItemIdOffset, 2 + DlgItemIdOffset}) {
        // ASSERT stops at the first position that fails the round trip instead of reporting up to
        // 1001 failures.
        for (i32 p = 0; p <= 1000; p++) ASSERT_EQ(DlgCurveToPos(dlg, id, DlgCurveToValue(dlg, id, p)), p);
        // Values far past either end map to the end positions 0 and 1000.
        EXPECT_EQ(DlgCurveToPos(dlg, id, -1e9), 0);
        EXPECT_EQ(DlgCurveToPos(dlg, id, 1e9), 1000);
    }
    DlgDestroy(dlg);
}

// 1.65 is the middle of 0.3..3. The test expects it at position (n + 1) / 2, and expects both end
// positions to give the end values with no rounding error.
TEST_F(DialogFramework, SymmetricSliderShowsMidpointAndExactEnds) {
    Dialog *dlg = DlgCreate(nullptr, L"Curve", 440, 130);
    DlgAddCurvedSlider(dlg, 1, L"Gamma:", 0.3, 3, 1.65, 2, true);
    HWND slider = Item(dlg->window, 1);
    i32 n = dlg->curveSteps[1 + DlgItemIdOffset];
    EXPECT_EQ(SendMessageW(slider, TBM_GETPOS, 0, 0), (n + 1) / 2);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 1.65);
    SendMessageW(slider, TBM_SETPOS, TRUE, 0);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 0.3);
    SendMessageW(slider, TBM_SETPOS, TRUE, n);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 3.0);
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, TypedValuesLandOnTheCurveUnchanged) {
    // Any value with the slider's decimals has a position that shows exactly that value.
    Dialog *dlg = DlgCreate(nullptr, L"Curve", 440, 130);
    DlgAddCurvedSlider(dlg, 1, L"Radius:", 0.1, 100, 3, 1, false);
    DlgAddCurvedSlider(dlg, 2, L"Hue:", -180, 180, 0, 0, true);
    HWND s1 = Item(dlg->window, 1), s2 = Item(dlg->window, 2);
    // Walks 0.1 to 100.0 in tenths; floor(tenth + 0.5) / 10.0 is tenth / 10.0 for whole tenth.
    // ASSERT stops at the first tenth that doesn't come back exactly.
    for (i32 tenth = 1; tenth <= 1000; tenth++) {
        SendMessageW(s1, TBM_SETPOS, TRUE, DlgCurveToPos(dlg, 1 + DlgItemIdOffset, tenth / 10.0));
        ASSERT_DOUBLE_EQ(DlgGetValue(dlg, 1), std::floor(tenth + 0.5) / 10.0) << tenth;
    }
    for (i32 v = -180; v <= 180; v++) {
        SendMessageW(s2, TBM_SETPOS, TRUE, DlgCurveToPos(dlg, 2 + DlgItemIdOffset, v));
        ASSERT_DOUBLE_EQ(DlgGetValue(dlg, 2), v);
    }
    DlgDestroy(dlg);
}

// ---------------------------------------------------------------------------------------------
// Keyboard, wheel and value boxes

TEST_F(DialogFramework, ArrowKeysStepCurvedSliderByOneShownUnit) {
    Dialog *dlg = DlgCreate(nullptr, L"Steps", 440, 130);
    // One decimal shown, so each arrow key is expected to move the value by 0.1 from 2.3.
    DlgAddCurvedSlider(dlg, 1, L"Radius (px):", 0.1, 100, 2.3, 1, false);
    HWND box = GetDlgItem(dlg->window, 1 + DlgItemIdOffset + DlgValueBoxOffset);
    std::vector<std::wstring> shown;
    i32 changes = 0;
    // The callback captures nothing and reaches the local counter through d->context, which must
    // point at it for as long as the dialog can call back.
    dlg->context = &changes;
    dlg->onChange = [](Dialog *d, i32 item) {
        if (item == 1) ++*(i32 *)d->context;
    };
    Script script;
    // Focusing the slider also makes it Key's fallback target when another process holds the
    // foreground.
    script.WaitDialog(L"Steps").Focus(1);
    for (UINT vk : {VK_RIGHT, VK_RIGHT, VK_LEFT, VK_LEFT, VK_LEFT})
        script.Key(vk).Do([&](HWND) { shown.push_back(Text(box)); });
    script.Ok();
    script.Start();
    EXPECT_TRUE(DlgRunModal(dlg, L"OK", true));
    EXPECT_TRUE(script.Finished());
    // Each Do runs after the posted key has been handled (the timer message comes later).
    EXPECT_EQ(shown, (std::vector<std::wstring>{L"2.4", L"2.5", L"2.4", L"2.3", L"2.2"}));
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 2.2);
    // At least one change per key is required, and more are allowed.
    EXPECT_GE(changes, 5);
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, SliderStepsClampAtTheEnds) {
    Dialog *dlg = DlgCreate(nullptr, L"Ends", 440, 130);
    DlgAddCurvedSlider(dlg, 1, L"A:", 0.1, 100, 99.9, 1, false);
    DlgAddSlider(dlg, 2, L"B:", 0, 10, 0, 0);
    i32 a = 1 + DlgItemIdOffset, b = 2 + DlgItemIdOffset;
    DlgSliderStep(dlg, a, 1);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 100.0);
    DlgSliderStep(dlg, a, 1);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 100.0);
    DlgSliderStep(dlg, b, -1);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 2), 0.0);
    DlgSliderStep(dlg, b, 1);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 2), 1.0);
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, MouseWheelOverASliderStepsIt) {
    Dialog *dlg = DlgCreate(nullptr, L"Wheel", 440, 130);
    DlgAddSlider(dlg, 1, L"Level:", 0, 20, 10, 0);
    DlgAddCheck(dlg, 2, L"Other", 0);
    Script script;
    // The focus is on the check box, so the wheel must act on the slider under the pointer.
    // WM_MOUSEWHEEL carries screen coordinates, hence GetWindowRect. Two notches up and one down
    // take 10 to 11.
    script.WaitDialog(L"Wheel").Focus(2).Do([](HWND d) {
        RECT rc;
        GetWindowRect(Item(d, 1), &rc);
        LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        SendMessageW(d, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), at);
        SendMessageW(d, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), at);
        SendMessageW(d, WM_MOUSEWHEEL, MAKEWPARAM(0, (WORD)-WHEEL_DELTA), at);
    });
    std::wstring box;
    // Read in a later step, after the wheel messages sent above have been handled.
    script.Do([&](HWND d) { box = Text(GetDlgItem(d, 1 + DlgItemIdOffset + DlgValueBoxOffset)); }).Ok();
    script.Start();
    DlgRunModal(dlg, L"OK", true);
    EXPECT_TRUE(script.Finished());
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 11.0);
    EXPECT_EQ(box, L"11");
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, TypingIntoAValueBoxMovesTheSliderOnlyForNumbers) {
    struct Case {
        const wchar_t *typed;
        double value;  // the slider's value afterwards (it starts at 2.0)
    };
    // The slider runs 0..20 with one decimal. Numbers out of range are clamped (250 → 20, -3 → 0)
    // and surrounding spaces are accepted. Non-numbers, infinities, NaN, empty text and hex keep
    // 2.0.
    const Case cases[] = {
        {L"7.5", 7.5}, {L"abc", 2.0}, {L"1e999", 2.0}, {L"nan", 2.0}, {L"inf", 2.0},
        {L"", 2.0},    {L"250", 20.0}, {L"-3", 0.0},   {L" 4 ", 4.0}, {L"0x10", 2.0},
    };
    for (const Case &c : cases) {
        Dialog *dlg = DlgCreate(nullptr, L"Typed", 440, 130);
        DlgAddSlider(dlg, 1, L"Size:", 0, 20, 2, 1);
        i32 changes = 0;
        dlg->context = &changes;
        dlg->onChange = [](Dialog *d, i32) { ++*(i32 *)d->context; };
        // The dialog is never shown: setting the value box text is enough for the dialog to react,
        // without any modal loop.
        SetWindowTextW(GetDlgItem(dlg->window, 1 + DlgItemIdOffset + DlgValueBoxOffset), c.typed);
        EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), c.value) << c.value;
        EXPECT_EQ(changes, 1);  // the dialog hears of every edit, number or not
        DlgDestroy(dlg);
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers in edits

TEST_F(DialogFramework, EditTextThatIsNoFiniteNumberKeepsThePreviousValue) {
    // Besides non-numbers and non-finite values, trailing text, hex and 1e16 are refused, while
    // -1e15 is taken further below.
    const wchar_t *const invalid[] = {L"1e999", L"-1e999", L"nan", L"NaN", L"inf", L"abc",
                                      L"",      L"12abc",  L"1e16", L"0x1F", L"--1"};
    Dialog *dlg = DlgCreate(nullptr, L"Numbers", 340, 150);
    DlgAddNumber(dlg, 1, L"Value:", 42, 0, 100);
    HWND edit = Item(dlg->window, 1);
    for (const wchar_t *text : invalid) {
        SetWindowTextW(edit, text);
        EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 42.0);
        double v = 0;
        // DlgGetValue falls back to the last good number, and DlgReadNumber reports the refusal as
        // false for each text.
        EXPECT_FALSE(DlgReadNumber(dlg, 1, &v));
    }
    SetWindowTextW(edit, L"17.25");
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 17.25);
    SetWindowTextW(edit, L"nan");
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 17.25);  // the last number it held
    SetWindowTextW(edit, L"-1e15");
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), -1e15);
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, HugeValuesAreFormattedWithinTheFieldsRange) {
    Dialog *dlg = DlgCreate(nullptr, L"Huge", 440, 130);
    // 1e300 is expected to show as 1e15 written out, and a slider of 0..100 given 1e15 is clamped
    // to 100 in both its box and its position. The first field still returns 1e15 exactly.
    DlgAddNumber(dlg, 1, L"Big:", 1e15, 0, 160);
    DlgAddNumber(dlg, 2, L"Bigger:", 1e300, 0, 160);
    DlgAddNumber(dlg, 3, L"Negative:", -2.5e12, 1, 160);
    DlgAddSlider(dlg, 4, L"Slider:", 0, 100, 1e15, 0);
    EXPECT_EQ(Text(Item(dlg->window, 1)), L"1000000000000000");
    EXPECT_EQ(Text(Item(dlg->window, 2)), L"1000000000000000");
    EXPECT_EQ(Text(Item(dlg->window, 3)), L"-2500000000000.0");
    EXPECT_EQ(Text(GetDlgItem(dlg->window, 4 + DlgItemIdOffset + DlgValueBoxOffset)), L"100");
    EXPECT_EQ(SendMessageW(Item(dlg->window, 4), TBM_GETPOS, 0, 0), 100);
    EXPECT_DOUBLE_EQ(DlgGetValue(dlg, 1), 1e15);
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, ListSelectionOutOfRangeIsClamped) {
    static const wchar_t *const kTexts[] = {L"A", L"B", L"C"};
    struct Case {
        i32 selected;
        const wchar_t *stored;  // remembered value, or null
        i32 expect;
    };
    // Out-of-range selections clamp to 0 or 2. A stored value in range, such as "2", overrides the
    // passed selection. Unusable stored text leaves the passed selection, which is then clamped,
    // as 9 → 2.
    const Case cases[] = {
        {7, nullptr, 2}, {-4, nullptr, 0}, {1, L"3", 1}, {1, L"-1", 1}, {1, L"abc", 1}, {9, L"5", 2}, {0, L"2", 2},
    };
    for (const Case &c : cases) {
        // A new settings file per case, so one case's stored value cannot leak into the next.
        FreshSettings();
        // The key is written in section "Dlg " plus the dialog title, under "c" plus the item
        // number.
        if (c.stored) IniSetString(L"Dlg Lists", L"c1", c.stored);
        Dialog *dlg = DlgCreate(nullptr, L"Lists", 400, 100);
        // Set before the list is added; only controls added while remember is set are restored and
        // saved.
        dlg->remember = 1;
        DlgAddList(dlg, 1, L"Pick:", kTexts, 3, c.selected, 0);
        EXPECT_EQ(DlgListSelection(dlg, 1), c.expect) << c.selected;
        DlgDestroy(dlg);
    }
}

// ---------------------------------------------------------------------------------------------
// Remembered values

// A dialog with one control of each remembered kind; returns whether OK ended it.
bool RunRememberDialog(Script &script, double *number, bool *checked, i32 *selection, u32 *colour) {
    static const wchar_t *const kTexts[] = {L"Zero", L"One", L"Two"};
    Dialog *dlg = DlgCreate(nullptr, L"Remember Me", 440, 130);
    dlg->remember = 1;
    DlgAddSlider(dlg, 1, L"Amount:", 0, 50, 10, 1);
    DlgAddCheck(dlg, 2, L"Flag", 0);
    DlgAddList(dlg, 3, L"Pick:", kTexts, 3, 0, 0);
    DlgAddColor(dlg, 4, L"Color:", 0x102030);
    // Cleared before item 5, so "Not kept" is expected never to be written: c5 reads back as the
    // default.
    dlg->remember = 0;
    DlgAddNumber(dlg, 5, L"Not kept:", 5, 0, 60);
    *number = DlgGetValue(dlg, 1);
    *checked = DlgIsChecked(dlg, 2);
    *selection = DlgListSelection(dlg, 3);
    *colour = DlgSwatchColor(dlg, 4);
    // The four outputs were read before the modal loop, so they show what creation restored from
    // the settings file or the defaults, not what the script changes afterwards.
    script.Start();
    bool ok = DlgRunModal(dlg, L"OK", true);
    DlgDestroy(dlg);
    return ok;
}

TEST_F(DialogFramework, RememberedValuesComeBackOnlyAfterOk) {
    double number;
    bool checked;
    i32 selection;
    u32 colour;
    // Changes all four kept controls and the unkept one. The list selection is set without a
    // notification, and the swatch colour is written straight into its GWLP_USERDATA, which the
    // test relies on holding the colour. Until waits for the posted check-box click to land.
    auto change = [](Script &s) {
        s.WaitDialog(L"Remember Me")
            .SetText(1 + DlgValueBoxOffset, L"12.5")
            .ClickItem(2)
            .Do([](HWND d) {
                SendMessageW(Item(d, 3), CB_SETCURSEL, 2, 0);
                SetWindowLongPtrW(Item(d, 4), GWLP_USERDATA, (LONG_PTR)0xFFABCDEF);
            })
            .Until([](HWND d) { return SendMessageW(Item(d, 2), BM_GETCHECK, 0, 0) == BST_CHECKED; })
            .SetText(5, L"77");
    };
    {
        Script s;
        change(s);
        s.Cancel();
        EXPECT_FALSE(RunRememberDialog(s, &number, &checked, &selection, &colour));
        EXPECT_TRUE(s.Finished());
    }
    // FreshSettings deleted the file, and it still does not exist after Cancel.
    EXPECT_EQ(GetFileAttributesW(IniPath()), INVALID_FILE_ATTRIBUTES);  // Cancel wrote nothing
    {
        Script s;
        // Nothing was saved, so the defaults come back. The colour given as 0x102030 reads back
        // with alpha 0xFF.
        s.WaitDialog(L"Remember Me").Key(VK_ESCAPE);  // Esc is Cancel too
        RunRememberDialog(s, &number, &checked, &selection, &colour);
        EXPECT_DOUBLE_EQ(number, 10.0);
        EXPECT_FALSE(checked);
        EXPECT_EQ(selection, 0);
        EXPECT_EQ(colour, 0xFF102030u);
    }
    {
        Script s;
        change(s);
        s.Ok();
        EXPECT_TRUE(RunRememberDialog(s, &number, &checked, &selection, &colour));
        EXPECT_TRUE(s.Finished());
    }
    // Stored forms: the number with its decimal, the check as 1, the list index, and the colour as
    // RRGGBB hex without alpha.
    EXPECT_EQ(ReadSetting(L"Dlg Remember Me", L"c1"), L"12.5");
    EXPECT_EQ(ReadSetting(L"Dlg Remember Me", L"c2"), L"1");
    EXPECT_EQ(ReadSetting(L"Dlg Remember Me", L"c3"), L"2");
    EXPECT_EQ(ReadSetting(L"Dlg Remember Me", L"c4"), L"ABCDEF");
    EXPECT_EQ(ReadSetting(L"Dlg Remember Me", L"c5"), L"<none>");
    {
        Script s;
        s.WaitDialog(L"Remember Me").Cancel();
        RunRememberDialog(s, &number, &checked, &selection, &colour);
        EXPECT_DOUBLE_EQ(number, 12.5);
        EXPECT_TRUE(checked);
        EXPECT_EQ(selection, 2);
        EXPECT_EQ(colour, 0xFFABCDEFu);
    }
}

TEST_F(DialogFramework, UnusableRememberedValuesFallBackToDefaults) {
    struct Case {
        const wchar_t *key, *stored;
    };
    // Refused entries: 51 and -0.5 fall outside 0..50, checks accept only 0 and 1, list indexes
    // only 0..2, and a colour of seven digits is one more than the six it is stored with.
    const Case cases[] = {
        {L"c1", L"abc"}, {L"c1", L"51"}, {L"c1", L"-0.5"}, {L"c1", L"nan"}, {L"c1", L"1e999"},
        {L"c2", L"-1"},  {L"c2", L"2"},  {L"c2", L"x"},    {L"c3", L"3"},   {L"c3", L"-1"},
        {L"c4", L"1000000"}, {L"c4", L"-5"}, {L"c4", L"zz"},
    };
    for (const Case &c : cases) {
        // Labels failures with the case's index in the array.
        SCOPED_TRACE(testing::Message() << (int)(&c - cases));
        FreshSettings();
        IniSetString(L"Dlg Remember Me", c.key, c.stored);
        double number;
        bool checked;
        i32 selection;
        u32 colour;
        Script s;
        s.WaitDialog(L"Remember Me").Cancel();
        RunRememberDialog(s, &number, &checked, &selection, &colour);
        EXPECT_DOUBLE_EQ(number, 10.0);
        EXPECT_FALSE(checked);
        EXPECT_EQ(selection, 0);
        EXPECT_EQ(colour, 0xFF102030u);
    }
}

// ---------------------------------------------------------------------------------------------
// Modal loop

TEST_F(DialogFramework, ModalLoopDisablesTheOwnerAndGivesTheFocusBack) {
    Owner owner;
    // The Owner constructor put the focus on its child; the test needs that focus to check that it
    // comes back.
    ASSERT_EQ(GetFocus(), owner.child);
    Dialog *dlg = DlgCreate(owner.hwnd, L"Modal", 360, 100);
    DlgAddCheck(dlg, 1, L"First", 0);
    bool ownerEnabled = true;
    HWND focus = nullptr;
    RECT dr = {}, orc = {};
    Script script;
    // Captured while the modal loop runs: the owner must be disabled, the focus on the first tab
    // stop, and the dialog centred on the owner.
    script.WaitDialog(L"Modal").Do([&](HWND d) {
        ownerEnabled = IsWindowEnabled(owner.hwnd);
        focus = GetFocus();
        GetWindowRect(d, &dr);
        GetWindowRect(owner.hwnd, &orc);
    }).Ok();
    script.Start();
    EXPECT_TRUE(DlgRunModal(dlg, L"OK", true));
    EXPECT_TRUE(script.Finished());
    EXPECT_FALSE(ownerEnabled);
    EXPECT_EQ(focus, Item(dlg->window, 1));  // the first tab stop
    // Centred on the owner.
    EXPECT_NEAR((dr.left + dr.right) / 2, (orc.left + orc.right) / 2, 1);
    EXPECT_NEAR((dr.top + dr.bottom) / 2, (orc.top + orc.bottom) / 2, 1);
    DlgDestroy(dlg);
    // After DlgDestroy the owner is enabled again and the focus is back on the child it had
    // before.
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    EXPECT_EQ(GetFocus(), owner.child);
}

TEST_F(DialogFramework, EscapeAndTheCloseBoxCancelAndEnterAccepts) {
    struct Case {
        const char *name;
        std::function<void(Script &)> answer;
        bool accepted;
    };
    const Case cases[] = {
        {"Esc", [](Script &s) { s.Key(VK_ESCAPE); }, false},
        {"close box", [](Script &s) { s.Do([](HWND d) { PostMessageW(d, WM_SYSCOMMAND, SC_CLOSE, 0); }); }, false},
        {"Cancel", [](Script &s) { s.Cancel(); }, false},
        {"Enter", [](Script &s) { s.Key(VK_RETURN); }, true},
        {"OK", [](Script &s) { s.Ok(); }, true},
    };
    for (const Case &c : cases) {
        Owner owner;
        Dialog *dlg = DlgCreate(owner.hwnd, L"Answer", 360, 100);
        DlgAddEdit(dlg, 1, L"Name:", L"x", 120);
        Script script;
        script.WaitDialog(L"Answer");
        c.answer(script);
        script.Start();
        // Esc, the close box and Cancel must return false; Enter and OK must return true.
        EXPECT_EQ(DlgRunModal(dlg, L"OK", true), c.accepted) << c.name;
        EXPECT_TRUE(script.Finished()) << c.name;
        DlgDestroy(dlg);
        // The owner is re-enabled however the dialog ended.
        EXPECT_TRUE(IsWindowEnabled(owner.hwnd)) << c.name;
    }
}

TEST_F(DialogFramework, OkCallbackCanKeepTheDialogOpen) {
    Dialog *dlg = DlgCreate(nullptr, L"Refuse", 360, 100);
    i32 asked = 0;
    dlg->context = &asked;
    // The first OK gets false and leaves the dialog open; the second gets true. The script waits
    // for the first refusal and for the dialog to still be visible before pressing OK again.
    dlg->onOk = [](Dialog *d) { return ++*(i32 *)d->context >= 2; };
    Script script;
    script.WaitDialog(L"Refuse").Ok().Until([&](HWND) { return asked == 1; }).Until([](HWND d) {
        return IsWindowVisible(d);
    }).Ok();
    script.Start();
    EXPECT_TRUE(DlgRunModal(dlg, L"OK", true));
    EXPECT_EQ(asked, 2);
    DlgDestroy(dlg);
}

TEST_F(DialogFramework, WithoutAVisibleOwnerTheDialogCentresOnTheWorkArea) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    // Three variants: no owner, a minimised owner and a hidden owner. Each must centre the dialog
    // on the work area. Owner is made fresh each pass and destroyed at its end.
    for (int variant = 0; variant < 3; variant++) {
        Owner owner;
        HWND ownerHwnd = variant == 0 ? nullptr : owner.hwnd;
        if (variant == 1) ShowWindow(owner.hwnd, SW_MINIMIZE);
        if (variant == 2) ShowWindow(owner.hwnd, SW_HIDE);
        Dialog *dlg = DlgCreate(ownerHwnd, L"Centred", 300, 100);
        RECT dr = {};
        Script script;
        script.WaitDialog(L"Centred").Do([&](HWND d) { GetWindowRect(d, &dr); }).Cancel();
        script.Start();
        DlgRunModal(dlg, L"OK", true);
        DlgDestroy(dlg);
        EXPECT_NEAR((dr.left + dr.right) / 2, (work.left + work.right) / 2, 1) << variant;
        EXPECT_NEAR((dr.top + dr.bottom) / 2, (work.top + work.bottom) / 2, 1) << variant;
    }
}

TEST_F(DialogFramework, DialogTallerThanTheWorkAreaStartsAtItsTop) {
    RECT work;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    Dialog *dlg = DlgCreate(nullptr, L"Tall", 300, 100);
    // Pushes the content 200 px beyond the work area's height, so the window cannot fit and is
    // expected to start at the work area's top.
    dlg->cursorY += (work.bottom - work.top) + 200;
    RECT dr = {};
    Script script;
    script.WaitDialog(L"Tall").Do([&](HWND d) { GetWindowRect(d, &dr); }).Cancel();
    script.Start();
    DlgRunModal(dlg, L"OK", true);
    DlgDestroy(dlg);
    EXPECT_EQ(dr.top, work.top);
}

TEST_F(DialogFramework, QuitMessageEndsTheDialogAndIsPostedAgain) {
    Owner owner;
    Dialog *dlg = DlgCreate(owner.hwnd, L"Quit", 300, 100);
    Script script;
    // Ending the loop is expected to leave a WM_QUIT with exit code 7 in the queue, while
    // DlgRunModal returns false.
    script.WaitDialog(L"Quit").Do([](HWND) { PostedFilterQuit(7); });  // the program's own request
    script.Start();
    EXPECT_FALSE(DlgRunModal(dlg, L"OK", true));
    // Kills the script's thread timer before the queue is drained below.
    script.Stop();
    DlgDestroy(dlg);
    EXPECT_TRUE(IsWindowEnabled(owner.hwnd));
    MSG msg;
    bool quit = false;
    // Drains the whole queue and removes every message, looking for the quit and its code.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) {
            quit = true;
            EXPECT_EQ(msg.wParam, 7u);
        }
    EXPECT_TRUE(quit);
}

TEST_F(DialogFramework, TimerSeventySevenIsOneShot) {
    Dialog *dlg = DlgCreate(nullptr, L"Timer", 300, 100);
    i32 fired = 0;
    dlg->context = &fired;
    dlg->onTimer = [](Dialog *d) { ++*(i32 *)d->context; };
    DlgSetTimer(dlg, 5);
    Script script;
    // Waits for the first call, then more than 100 ms of tick count, so a repeating timer would
    // have time to fire again; exactly one call is expected.
    script.WaitDialog(L"Timer").Until([&](HWND) { return fired >= 1; });
    DWORD at = 0;
    script.Do([&](HWND) { at = GetTickCount(); }).Until([&](HWND) { return GetTickCount() - at > 100; }).Cancel();
    script.Start();
    DlgRunModal(dlg, L"OK", true);
    EXPECT_EQ(fired, 1);
    DlgDestroy(dlg);
}

// ---------------------------------------------------------------------------------------------
// Swatches

TEST_F(DialogFramework, SwatchClickOpensTheColourChooser) {
    Dialog *dlg = DlgCreate(nullptr, L"Swatch", 360, 100);
    DlgAddColor(dlg, 1, L"Color:", 0x336699);
    i32 changes = 0;
    dlg->context = &changes;
    dlg->onChange = [](Dialog *d, i32 item) {
        if (item == 1) ++*(i32 *)d->context;
    };
    Script script;
    // Cancels the colour chooser, then waits until the dialog is enabled and no chooser window
    // remains, so the second click cannot find the closing one.
    script.WaitDialog(L"Swatch").ClickItem(1).AnswerBox(IDCANCEL).Until([](HWND d) {
        return IsWindowEnabled(d) && !FindTop(L"#32770");
    });
    script.ClickItem(1).AnswerBox(IDOK).Until([&](HWND) { return changes == 1; }).Ok();
    script.Start();
    DlgRunModal(dlg, L"OK", true);
    EXPECT_TRUE(script.Finished());
    EXPECT_EQ(changes, 1);  // cancelled: nothing; chosen: one change
    // OK on the chooser leaves its starting colour, so the swatch keeps 0x336699 with alpha 0xFF,
    // yet that counts as one change.
    EXPECT_EQ(DlgSwatchColor(dlg, 1), 0xFF336699u);
    DlgDestroy(dlg);
}

// ---------------------------------------------------------------------------------------------
// Folder and program choosers

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH], longPath[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // Expands short 8.3 names so the path compares equal to the one the chooser returns; the
    // trailing backslash is removed before names are joined on.
    GetLongPathNameW(temp, longPath, MAX_PATH);
    std::wstring t = longPath;
    if (!t.empty() && t.back() == L'\\') t.pop_back();
    return t;
}

bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    // Wine's ntdll exports wine_get_version; Windows' does not.
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

TEST_F(DialogFramework, FolderChooserStartsAtTheEditsFolderAndReplacesItsText) {
    if (RunningOnWine())
        GTEST_SKIP() << "Wine's folder picker enumerates the whole shell namespace first and, on a "
                        "loaded machine, takes longer than any sensible time-out to appear";
    std::wstring folder = TempFolder() + L"\\vlpick";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (int accept = 0; accept < 2; accept++) {
        Dialog *dlg = DlgCreate(nullptr, L"Folders", 440, 130);
        DlgAddEdit(dlg, 1, L"Folder:", folder.c_str(), 250);
        // On the cancel pass the edit is changed first, so keeping "kept" shows that Cancel leaves
        // the text alone. On the accept pass the chooser starts at the edit's folder and OK
        // returns it.
        if (!accept) SetWindowTextW(Item(dlg->window, 1), L"kept");
        Script s;
        // No WaitDialog: the chooser is a "#32770" window, answered from inside the modal loop
        // that DlgBrowseFolder runs.
        s.AnswerBox(accept ? IDOK : IDCANCEL);
        s.Start();
        DlgBrowseFolder(dlg, 1, L"Choose a folder");
        EXPECT_TRUE(s.Finished());
        std::wstring text = Text(Item(dlg->window, 1));
        // Compared without case, since the chooser may return the path with other letter case.
        if (accept) EXPECT_EQ(_wcsicmp(text.c_str(), folder.c_str()), 0);
        else EXPECT_EQ(text, L"kept");
        DlgDestroy(dlg);
    }
    RemoveDirectoryW(folder.c_str());
}

TEST_F(DialogFramework, ProgramChooserReplacesTheEditOnlyWhenAFileIsChosen) {
    std::wstring program = TempFolder() + L"\\vltool.exe";
    // An empty file is created so the chooser has a real file to return; the handle is closed
    // right away.
    HANDLE h = CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
    for (int accept = 0; accept < 2; accept++) {
        Dialog *dlg = DlgCreate(nullptr, L"Programs", 440, 130);
        // On accept the edit holds the program's path, so OK returns it. On cancel it holds a path
        // that does not exist, which must stay unchanged.
        DlgAddEdit(dlg, 1, L"Program:", accept ? program.c_str() : L"C:\\nothing.exe", 250);
        Script s;
        s.AnswerBox(accept ? IDOK : IDCANCEL);
        s.Start();
        DlgBrowseProgram(dlg, 1, L"Choose a program");
        EXPECT_TRUE(s.Finished());
        std::wstring text = Text(Item(dlg->window, 1));
        if (accept) EXPECT_EQ(_wcsicmp(text.c_str(), program.c_str()), 0);
        else EXPECT_EQ(text, L"C:\\nothing.exe");
        DlgDestroy(dlg);
    }
    DeleteFileW(program.c_str());
}

}  // namespace
