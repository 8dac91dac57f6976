/*
 * Drives the size and geometry dialogs through scripted input and checks what each one returns. A
 * Script is built as a chain of steps: wait for a titled dialog, type, choose list entries, tick
 * boxes, answer a message box, then OK or Cancel. Start sets it running, and only then does the
 * test call the dialog function, which blocks in its modal loop while the steps act on it.
 * Afterwards the test compares the function's result and outputs, along with what the steps
 * captured into locals, against the case. FreshSettings clears remembered values before the cases
 * that must not see those of an earlier case.
 */
#include "dialogs/geometry_dlgs.h"

#include <gtest/gtest.h>

#include <string>

#include "canvas/tools.h"
#include "engine/resample.h"
#include "tests/dialogs/dialog_script.h"

using namespace dlgtest;

namespace {

// Adds nothing to DialogTest, whose owner() gives each dialog its owner window.
class GeometryDialogs : public DialogTest {};




// Returns the text of the combo box's selected entry, or an empty string when nothing is selected
// and CB_GETCURSEL gives -1; entries must fit the 128-character buffer.
std::wstring Selected(HWND dlg, i32 item) {
    HWND list = Item(dlg, item);
    i32 sel = (i32)SendMessageW(list, CB_GETCURSEL, 0, 0);
    wchar_t text[128] = L"";
    if (sel >= 0) SendMessageW(list, CB_GETLBTEXT, (WPARAM)sel, (LPARAM)text);
    return text;
}

bool Enabled(HWND dlg, i32 item) { return IsWindowEnabled(Item(dlg, item)) != 0; }

// The texts of a dialog's static controls, one per line.
std::wstring StaticTexts(HWND dlg) {
    // Visits only direct children, in window order, adding each static's text followed by a
    // newline; the tests search the result for a single line.
    std::wstring all;
    for (HWND c = GetWindow(dlg, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        wchar_t cls[32];
        GetClassNameW(c, cls, 32);
        if (_wcsicmp(cls, L"Static") == 0) all += Text(c) + L"\n";
    }
    return all;
}


// ---------------------------------------------------------------------------------------------
// Resize / Resample / Upscale

struct ResizeCase {
    const char *what;
    i32 mode, method;           // list entries
    const wchar_t *shared;      // "Sharpen after:" / "Detail strength:", null: untouched
    const wchar_t *edge, *grain;
    bool cleanUp;
    // Checked field by field against the options the dialog returns.
    ResizeOptions want;
};

// Each case picks a mode and method, types slider values and sets the clean-up box, then expects
// exactly its options. Fields the chosen mode does not use come back 0 whatever was typed: nearest
// gives 30 for edge, and the grain 10 and clean-up tick typed into it give nothing. Pixel art
// types neither the shared nor the edge value, and both come back as 50.
TEST_F(GeometryDialogs, ResizeGivesExactlyTheChosenOptions) {
    const ResizeCase cases[] = {
        {"nearest", 0, 0, nullptr, L"30", L"10", true, {0, 0, 0, 0, 0, 0, 30, 0}},
        {"automatic", 1, 0, L"25", L"50", L"0", false, {1, ResampleAutomatic, 0, 0, 25, 0, 50, 0}},
        {"bilinear", 1, 1, L"0", L"50", L"0", false, {1, ResampleBilinear, 0, 0, 0, 0, 50, 0}},
        {"bicubic", 1, 2, L"7", L"50", L"0", false, {1, ResampleBicubic, 0, 0, 7, 0, 50, 0}},
        {"smoother", 1, 3, L"100", L"50", L"0", false, {1, ResampleBicubicSmoother, 0, 0, 100, 0, 50, 0}},
        {"sharper", 1, 4, L"40", L"50", L"0", false, {1, ResampleBicubicSharper, 0, 0, 40, 0, 50, 0}},
        {"lanczos", 1, 5, L"60", L"50", L"0", false, {1, ResampleLanczos, 0, 0, 60, 0, 50, 0}},
        {"area", 1, 6, L"3", L"50", L"0", false, {1, ResampleAreaAverage, 0, 0, 3, 0, 50, 0}},
        {"recovery", 2, 0, L"80", L"20", L"12", true, {2, 0, 0, 80, 0, 12, 20, 1}},
        {"lanczos edge", 2, 1, L"35", L"90", L"0", false, {2, 0, 1, 35, 0, 0, 90, 0}},
        {"pixel art", 2, 2, nullptr, nullptr, L"40", true, {2, 0, 2, 50, 0, 40, 50, 1}},
    };
    for (const ResizeCase &c : cases) {
        SCOPED_TRACE(c.what);
        // Clears remembered values, so a slider left untyped starts from its default rather than
        // from the previous case's value.
        FreshSettings();
        Script s;
        s.WaitDialog(L"Resize Image")
            .Do([&](HWND d) { ChooseEntry(d, 1, c.mode); })
            .Do([&](HWND d) { ChooseEntry(d, 2, c.method); })
            .Do([&](HWND d) {
                // Items 8, 11, 10 and 9 are the shared slider, the edge slider, the grain slider
                // and the clean-up box, in the order ResizeCase names them.
                if (c.shared) TypeSliderValue(d, 8, c.shared);
                if (c.edge) TypeSliderValue(d, 11, c.edge);
                TypeSliderValue(d, 10, c.grain);
                SetCheck(d, 9, c.cleanUp);
            })
            .Ok();
        s.Start();
        i32 w = 120, h = 80;
        // Every field starts at a value no case expects, so any field the dialog leaves unwritten
        // fails its check.
        ResizeOptions got = {-1, -1, -1, -1, -1, -1, -1, 9};
        // No size is typed, so w and h must come back as the 120 x 80 passed in.
        EXPECT_TRUE(DlgResizeImage(owner(), 120, 80, 3, &w, &h, &got));
        EXPECT_TRUE(s.Finished());
        EXPECT_EQ(got.mode, c.want.mode);
        EXPECT_EQ(got.resampleMethod, c.want.resampleMethod);
        EXPECT_EQ(got.upscaleMethod, c.want.upscaleMethod);
        EXPECT_EQ(got.detail, c.want.detail);
        EXPECT_EQ(got.sharpenAfter, c.want.sharpenAfter);
        EXPECT_EQ(got.grain, c.want.grain);
        EXPECT_EQ(got.edge, c.want.edge);
        EXPECT_EQ(got.cleanUp, c.want.cleanUp);
        EXPECT_EQ(w, 120);
        EXPECT_EQ(h, 80);
    }
}

// Each mode keeps its own shared slider value and method: 33 and Lanczos in Resample, 77 and entry
// 1 in Upscale, both found again after switching away and back. Upscale first shows its own 50,
// not Resample's 33.
TEST_F(GeometryDialogs, ResizeKeepsEachModesOwnSliderAndMethod) {
    std::wstring label1, label2, backTo1, backTo2, method1, method2;
    // Each flag starts opposite to its expected value, so a step that never ran fails.
    bool pixelArtShared = true, pixelArtEdge = true, pixelArtGrain = false, pixelArtCleanUp = false;
    Script s;
    s.WaitDialog(L"Resize Image")
        .Do([](HWND d) { ChooseEntry(d, 1, 1); })
        .Do([](HWND d) { ChooseEntry(d, 2, 5); })
        .Do([](HWND d) { TypeSliderValue(d, 8, L"33"); })
        .Do([](HWND d) { ChooseEntry(d, 1, 2); })
        .Do([&](HWND d) { label2 = Text(GetDlgItem(d, 8 + DlgItemIdOffset + DlgValueBoxOffset)); })
        .Do([](HWND d) { TypeSliderValue(d, 8, L"77"); })
        .Do([](HWND d) { ChooseEntry(d, 2, 1); })
        .Do([](HWND d) { ChooseEntry(d, 1, 1); })
        .Do([&](HWND d) {
            backTo1 = Text(GetDlgItem(d, 8 + DlgItemIdOffset + DlgValueBoxOffset));
            method1 = Selected(d, 2);
        })
        .Do([](HWND d) { ChooseEntry(d, 1, 2); })
        .Do([&](HWND d) {
            backTo2 = Text(GetDlgItem(d, 8 + DlgItemIdOffset + DlgValueBoxOffset));
            method2 = Selected(d, 2);
        })
        .Do([](HWND d) { ChooseEntry(d, 2, 2); })
        .Do([&](HWND d) {
            pixelArtShared = Enabled(d, 8);
            pixelArtEdge = Enabled(d, 11);
            pixelArtGrain = Enabled(d, 10);
            pixelArtCleanUp = Enabled(d, 9);
        })
        .Cancel();
    s.Start();
    i32 w = 100, h = 100;
    ResizeOptions o = {};
    EXPECT_FALSE(DlgResizeImage(owner(), 100, 100, 3, &w, &h, &o));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(label2, L"50");  // the remembered detail strength's default
    EXPECT_EQ(backTo1, L"33");
    EXPECT_EQ(method1, L"Lanczos (high quality)");
    EXPECT_EQ(backTo2, L"77");
    EXPECT_EQ(method2, L"Lanczos + edge sharpening (crisper)");
    EXPECT_FALSE(pixelArtShared);
    EXPECT_FALSE(pixelArtEdge);
    EXPECT_TRUE(pixelArtGrain);
    EXPECT_TRUE(pixelArtCleanUp);
    // Cancel wrote nothing.
    EXPECT_EQ(ReadSetting(L"Dlg Resize Image", L"mode"), L"<none>");
}

// A request of -1 (nothing chosen) or a stale remembered mode opens in a valid mode.
TEST_F(GeometryDialogs, ResizeModeRequestsOutsideTheModesOpenAValidMode) {
    // stored is written as the remembered mode before opening (null writes none), request is
    // passed as the requested mode, and shown is the mode entry expected.
    struct Case {
        const wchar_t *stored;
        i32 request;
        const wchar_t *shown;
    } cases[] = {
        {L"2", -1, L"Upscale \u2013 enlarge and restore detail"},
        {L"7", -1, L"Upscale \u2013 enlarge and restore detail"},
        {L"-1", 5, L"Resize \u2013 exact pixels, hard edges"},
        {L"0", 1, L"Resample \u2013 smooth interpolation"},
        {nullptr, -1, L"Resample \u2013 smooth interpolation"},
    };
    // From the cases: a valid request of 1 wins over a stored 0; with request -1, a stored 2 is
    // used; with nothing stored, Resample opens; request 5 with a stored -1 opens Resize; request
    // -1 with a stored 7 opens Upscale.
    for (const Case &c : cases) {
        FreshSettings();
        if (c.stored) IniSetString(L"Dlg Resize Image", L"mode", c.stored);
        // Every case remembers a method of 99; the method list must still show an entry.
        IniSetString(L"Dlg Resize Image", L"algo1", L"99");
        std::wstring shown, method;
        Script s;
        s.WaitDialog(L"Resize Image")
            .Do([&](HWND d) {
                shown = Selected(d, 1);
                method = Selected(d, 2);
            })
            .Ok();
        s.Start();
        i32 w = 50, h = 40;
        ResizeOptions o = {};
        EXPECT_TRUE(DlgResizeImage(owner(), 50, 40, c.request, &w, &h, &o));
        EXPECT_EQ(shown, c.shown) << (c.stored ? c.stored : L"(none)") << " " << c.request;
        EXPECT_FALSE(method.empty());
        EXPECT_GE(o.mode, 0);
        EXPECT_LE(o.mode, 2);
    }
}

TEST_F(GeometryDialogs, ResizeLinksWidthHeightPercentAndScale) {
    std::wstring afterWidth[2], afterScale[3], afterPercent[2], sizeLine;
    Script s;
    s.WaitDialog(L"Resize Image")
        .SetText(4, L"300")
        .Do([&](HWND d) {
            afterWidth[0] = Text(Item(d, 5));
            afterWidth[1] = Text(Item(d, 6));
        })
        .Do([](HWND d) { ChooseEntry(d, 3, 2); })
        .Do([&](HWND d) {
            afterScale[0] = Text(Item(d, 4));
            afterScale[1] = Text(Item(d, 5));
            afterScale[2] = Text(Item(d, 6));
        })
        .SetText(6, L"150")
        .Do([&](HWND d) {
            afterPercent[0] = Text(Item(d, 4));
            afterPercent[1] = Selected(d, 3);
        })
        .Do([&](HWND d) { sizeLine = StaticTexts(d); })
        .Ok();
    s.Start();
    i32 w = 200, h = 150;
    ResizeOptions o = {};
    // The dialog returns the size of the last edit, 150 percent of 200 x 150.
    EXPECT_TRUE(DlgResizeImage(owner(), 200, 150, 1, &w, &h, &o));
    EXPECT_EQ(afterWidth[0], L"225");
    EXPECT_EQ(afterWidth[1], L"150.0");
    EXPECT_EQ(afterScale[0], L"100");
    EXPECT_EQ(afterScale[1], L"75");
    EXPECT_EQ(afterScale[2], L"50.0");
    EXPECT_EQ(afterPercent[0], L"300");
    EXPECT_EQ(afterPercent[1], L"Custom");
    EXPECT_NE(sizeLine.find(L"New size: 300 \u00D7 225 px  (0.07 megapixels), from 200 \u00D7 150"), std::wstring::npos)
        << std::string(sizeLine.begin(), sizeLine.end());
    EXPECT_EQ(w, 300);
    EXPECT_EQ(h, 225);
}

// The dialogs that set a canvas size take what the program's one size rule takes: sides of 1 to
// 30000 and at most 250,000,000 pixels, both limits included. A size refused on OK is explained
// by the dialog's text, which names both limits, and the dialog stays open for a correction.
TEST_F(GeometryDialogs, CanvasSizesFollowTheOneSizeRuleWithBothLimitsIncluded) {
    // Resize Image and Canvas Size show one text and New Image another; both texts name the same
    // limits.
    const wchar_t *const kSize = L"Size must be between 1 and 30000 pixels per side (max 250 megapixels).";
    const wchar_t *const kNew = L"Width and height must be between 1 and 30000 pixels (max 250 megapixels).";
    enum Which { Resize, Canvas, New };
    // The cases sit on both limits: 30000 on a side and 25000 x 10000 = 250,000,000 pixels are
    // accepted. 25000 x 10001 is refused for 25,000 pixels too many, and 15000 x 20000 =
    // 300,000,000 is refused although each side is within 30000.
    struct Case {
        Which dialog;
        i32 w, h;
        const wchar_t *message;  // null: accepted
    } cases[] = {
        {Resize, 30000, 1, nullptr},     {Resize, 30001, 10, kSize},    {Resize, 0, 10, kSize},
        {Resize, 25000, 10000, nullptr}, {Resize, 25000, 10001, kSize}, {Resize, 15000, 20000, kSize},
        {Canvas, 1, 30000, nullptr},     {Canvas, 10, 30001, kSize},    {Canvas, 25000, 10000, nullptr},
        {Canvas, 10001, 25000, kSize},   {New, 30000, 1, nullptr},      {New, 30001, 1, kNew},
        {New, 10, 0, kNew},              {New, 10000, 25000, nullptr},  {New, 10000, 25001, kNew},
    };
    static const wchar_t *const kTitles[] = {L"Resize Image", L"Canvas Size", L"New Image"};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << kTitles[c.dialog] << " " << c.w << " x " << c.h);
        // Resize Image's width and height boxes are items 4 and 5; in the other two dialogs they
        // are 1 and 2.
        i32 widthItem = c.dialog == Resize ? 4 : 1, heightItem = widthItem + 1;
        std::wstring message;
        wchar_t wt[16], ht[16];
        swprintf(wt, 16, L"%d", c.w);
        swprintf(ht, 16, L"%d", c.h);
        Script s;
        s.WaitDialog(kTitles[c.dialog]);
        // Unticks box 7 of Resize Image, so typing the width does not rewrite the height as it
        // does in the linking test.
        if (c.dialog == Resize) s.Do([](HWND d) { SetCheck(d, 7, false); });
        s.SetText(widthItem, wt).SetText(heightItem, ht).Ok();
        // For a refused size, the script answers the message box and keeps its text, then waits
        // until the dialog is visible and enabled again. It then enters 64 x 48, which is within
        // both limits and is accepted.
        if (c.message)
            s.AnswerBox(IDOK, &message)
                .Until([](HWND d) { return IsWindowVisible(d) && IsWindowEnabled(d); })
                .SetText(widthItem, L"64")
                .SetText(heightItem, L"48")
                .Ok();
        s.Start();
        i32 w = 10, h = 10;
        bool ok = false;
        if (c.dialog == Resize) {
            ResizeOptions o = {};
            ok = DlgResizeImage(owner(), 10, 10, 1, &w, &h, &o);
        } else if (c.dialog == Canvas) {
            i32 column = 1, row = 1;
            u32 colour = 0;
            ok = DlgCanvasSize(owner(), 10, 10, &w, &h, &column, &row, &colour);
        } else {
            NewImageOptions o = {10, 10, 72, 16777216, 0xFF000000, 0};
            ok = DlgNewImage(owner(), &o);
            w = o.width;
            h = o.height;
        }
        EXPECT_TRUE(ok);
        EXPECT_TRUE(s.Finished());
        // message stays empty when no box appeared.
        EXPECT_EQ(message, c.message ? c.message : L"");
        // Accepted cases return the typed size; refused ones return the 64 x 48 entered as the
        // correction.
        EXPECT_EQ(w, c.message ? 64 : c.w);
        EXPECT_EQ(h, c.message ? 48 : c.h);
    }
}

// ---------------------------------------------------------------------------------------------
// Canvas Size, Resize Layer, Free Rotate, Color Depth

TEST_F(GeometryDialogs, CanvasSizeGivesEachAnchor) {
    // Anchor entries run in rows of three: column is entry % 3 and row is entry / 3, so entry 5
    // gives column 2, row 1.
    for (i32 entry = 0; entry < 9; entry++) {
        SCOPED_TRACE(entry);
        FreshSettings();
        Script s;
        s.WaitDialog(L"Canvas Size").Do([entry](HWND d) { ChooseEntry(d, 3, entry); }).SetText(1, L"90.4").Ok();
        s.Start();
        i32 w = 40, h = 30, column = 1, row = 1;
        u32 colour = 0x00123456;
        EXPECT_TRUE(DlgCanvasSize(owner(), 40, 30, &w, &h, &column, &row, &colour));
        EXPECT_EQ(column, entry % 3);
        EXPECT_EQ(row, entry / 3);
        // The typed 90.4 comes back as a whole 90; the untouched height stays 30.
        EXPECT_EQ(w, 90);
        EXPECT_EQ(h, 30);
        // The incoming colour's zero alpha comes back as 0xFF, opaque.
        EXPECT_EQ(colour, 0xFF123456u);
    }
}

// The refusal names the rule that refused: the per-side limit, or the pixel count when both
// sides are within it.
TEST_F(GeometryDialogs, ResizeLayerAllowsAtMost150Megapixels) {
    struct Case {
        const char *what;
        const wchar_t *width, *height;
        const wchar_t *message;
    } cases[] = {
        {"320 MP", L"20000", L"16000", L"Size must be at most 150 megapixels (width \u00d7 height)."},
        {"150 MP and one pixel row more", L"15000", L"10001",
         L"Size must be at most 150 megapixels (width \u00d7 height)."},
        {"wide", L"30001", L"10", L"Size must be between 1 and 30000 pixels per side."},
        {"zero", L"0", L"10", L"Size must be between 1 and 30000 pixels per side."},
    };
    // In the megapixel cases, 20000 x 16000 = 320,000,000 and 15000 x 10001 = 150,015,000; both
    // exceed 150,000,000 while each side stays within 30000. The other two cases break the
    // per-side limit.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::wstring message;
        Script s;
        // Box 4 is unticked, so the typed height stands. After the refusal, 50 in item 3 gives 50
        // x 40 from 100 x 80, and method entry 4 gives ResampleNearest.
        s.WaitDialog(L"Resize Layer")
            .Do([](HWND d) { SetCheck(d, 4, false); })
            .SetText(1, c.width)
            .SetText(2, c.height)
            .Ok()
            .AnswerBox(IDOK, &message)
            .Until([](HWND d) { return IsWindowEnabled(d) != 0; })
            .SetText(3, L"50")
            .Do([](HWND d) { ChooseEntry(d, 5, 4); })
            .Ok();
        s.Start();
        i32 w = 100, h = 80, method = -1;
        EXPECT_TRUE(DlgResizeLayer(owner(), 100, 80, &w, &h, &method));
        EXPECT_TRUE(s.Finished());
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(w, 50);
        EXPECT_EQ(h, 40);
        EXPECT_EQ(method, ResampleNearest);
    }
    // With the aspect kept, the linked height follows the width into the refusal.
    std::wstring linked, message;
    Script s;
    // Box 4 is ticked, so width 20000 on a 100 x 80 layer makes the height 16000, and the refusal
    // comes from the pixel count; Cancel then returns false.
    s.WaitDialog(L"Resize Layer")
        .Do([](HWND d) { SetCheck(d, 4, true); })
        .SetText(1, L"20000")
        .Do([&](HWND d) { linked = Text(Item(d, 2)); })
        .Ok()
        .AnswerBox(IDOK, &message)
        .Until([](HWND d) { return IsWindowEnabled(d) != 0; })
        .Cancel();
    s.Start();
    i32 w = 100, h = 80, method = -1;
    EXPECT_FALSE(DlgResizeLayer(owner(), 100, 80, &w, &h, &method));
    EXPECT_EQ(linked, L"16000");  // 20000 x 16000 = 320 MP
    EXPECT_EQ(message, L"Size must be at most 150 megapixels (width \u00d7 height).");
}

// With box 3 ticked, the dialog returns 0 and the swatch (item 4) is disabled; unticked, the
// swatch's colour comes back. An incoming opaque colour leaves the box unticked and is returned as
// it came. The angle comes back as typed and expand stays 1.
TEST_F(GeometryDialogs, FreeRotateCornersFollowTheTransparentBox) {
    struct Case {
        u32 incoming;
        bool untick;
        u32 want;
        bool swatchEnabled;
    } cases[] = {
        {0x00FFFFFF, false, 0, false},                 // below 0x1000000: transparent
        {0x00FFFFFF, true, 0xFFF0E0D0u, true},         // the colour box that is not selected
        {0xFF336699, false, 0xFF336699u, true},
    };
    for (const Case &c : cases) {
        FreshSettings();
        bool enabledBefore = false;
        Script s;
        s.WaitDialog(L"Free Rotate")
            .Do([&](HWND d) {
                if (c.untick) SetCheck(d, 3, false);
                enabledBefore = Enabled(d, 4);
            })
            .Do([](HWND d) { TypeSliderValue(d, 1, L"-12.5"); })
            .Ok();
        s.Start();
        double angle = 15;
        u8 expand = 1;
        u32 colour = c.incoming;
        EXPECT_TRUE(DlgFreeRotate(owner(), &angle, &expand, &colour));
        EXPECT_EQ(enabledBefore, c.swatchEnabled);
        EXPECT_EQ(colour, c.want);
        EXPECT_DOUBLE_EQ(angle, -12.5);
        EXPECT_EQ(expand, 1);
    }
}

TEST_F(GeometryDialogs, ColorDepthEntriesGiveTheirCountAndMode) {
    // Entry i expects want[i]: 65536 colours give mode 2, 32768 give mode 1, and the others give
    // mode 0.
    const ColorDepthParams want[11] = {{16777216, 0, 0}, {65536, 0, 2}, {32768, 0, 1}, {256, 0, 0},
                                       {128, 0, 0},      {64, 0, 0},    {32, 0, 0},    {16, 0, 0},
                                       {8, 0, 0},        {4, 0, 0},     {2, 0, 0}};
    for (i32 entry = 0; entry < 11; entry++) {
        FreshSettings();
        Script s;
        s.WaitDialog(L"Color Depth").Do([entry](HWND d) { ChooseEntry(d, 1, entry); }).Do([](HWND d) {
            // Unticks box 2; dither must come back 0.
            SetCheck(d, 2, false);
        }).Ok();
        s.Start();
        ColorDepthParams p = {256, 1, 0};
        EXPECT_TRUE(DlgColorDepth(owner(), nullptr, &p));
        EXPECT_EQ(p.colorCount, want[entry].colorCount) << entry;
        EXPECT_EQ(p.mode, want[entry].mode) << entry;
        EXPECT_EQ(p.dither, 0);
    }
    // The incoming count and mode select their entry.
    FreshSettings();
    std::wstring shown;
    Script s;
    s.WaitDialog(L"Color Depth").Do([&](HWND d) { shown = Selected(d, 1); }).Cancel();
    s.Start();
    // An incoming 32,768 colours selects the High color entry checked below.
    ColorDepthParams p = {32768, 1, 1};
    EXPECT_FALSE(DlgColorDepth(owner(), nullptr, &p));
    EXPECT_EQ(shown, L"High color \u2013 32,768 (RGB 5-5-5)");
}

// Preset button 7 gives 1920 x 1080. Resolution 4801 and height abc are both wrong, and the size
// message comes first. Once the height is 1080, the resolution message follows, since 4801 is
// above 4800. Then 299.6 is taken as 300, and colour entry 2 gives 256 colours.
TEST_F(GeometryDialogs, NewImageChecksSizeThenResolution) {
    std::wstring first, second;
    Script s;
    s.WaitDialog(L"New Image")
        .Do([](HWND d) { PostMessageW(Item(d, 7), BM_CLICK, 0, 0); })  // 1080p
        .SetText(3, L"4801")
        .SetText(2, L"abc")
        .Ok()
        .AnswerBox(IDOK, &first)
        .Until([](HWND d) { return IsWindowEnabled(d) != 0; })
        .SetText(2, L"1080")
        .Ok()
        .AnswerBox(IDOK, &second)
        .Until([](HWND d) { return IsWindowEnabled(d) != 0; })
        .SetText(3, L"299.6")
        .Do([](HWND d) { ChooseEntry(d, 4, 2); })
        .Ok();
    s.Start();
    NewImageOptions o = {2560, 1440, 72, 16777216, 0xFF000000, 0};
    EXPECT_TRUE(DlgNewImage(owner(), &o));
    EXPECT_EQ(first, L"Width and height must be between 1 and 30000 pixels (max 250 megapixels).");
    EXPECT_EQ(second, L"Resolution must be between 1 and 4800 DPI.");
    EXPECT_EQ(o.width, 1920);
    EXPECT_EQ(o.height, 1080);
    EXPECT_EQ(o.dpi, 300);
    EXPECT_EQ(o.colorCount, 256);
    EXPECT_EQ(o.background, 0xFF000000u);
    EXPECT_EQ(o.accepted, 1);
    // Remembered values take precedence over the command's starting ones next time.
    std::wstring width;
    Script t;
    // Opened again with 2560 x 1440 passed in, the width box shows the remembered 1920; Cancel
    // leaves accepted at 0.
    t.WaitDialog(L"New Image").Do([&](HWND d) { width = Text(Item(d, 1)); }).Cancel();
    t.Start();
    NewImageOptions again = {2560, 1440, 72, 16777216, 0xFF000000, 0};
    EXPECT_FALSE(DlgNewImage(owner(), &again));
    EXPECT_EQ(width, L"1920");
    EXPECT_EQ(again.accepted, 0);
}

}  // namespace
