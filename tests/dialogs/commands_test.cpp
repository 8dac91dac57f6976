// The commands that ask for values, run from their menu items in the whole program: the
// effect dialogs with their live preview, the selection prompts, About and the Open Tabs list.
#include <gtest/gtest.h>

#include <vector>

#include "tests/dialogs/active_layer.h"
#include "dialogs/dialog.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/commands.h"
#include "tests/support/gui_harness.h"
#include "tests/support/timer_script.h"

namespace {

class DialogCommands : public GuiTest {};

// Pixels every adjustment and effect changes: shaded paper with dark marks of 4 x 4 (Whiten
// Area takes a mark of 12 pixels or more).
void FillPattern(Layer *layer) {
    u32 *p = layer->pixels;
    for (i32 y = 0; y < layer->height; y++)
        for (i32 x = 0; x < layer->width; x++) {
            u32 r = 215 + x / 8, g = 205 + y / 9, b = 185 + (x + y) / 14;
            if (((x / 4) * 31 + (y / 4) * 17) % 19 == 0) r = 30, g = 40, b = 50;
            p[y * layer->width + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
}

Document *PatternDocument() {
    Document *doc = GuiNewDocument(120, 90, 0xFFFFFFFF);
    FillPattern(doc->layers[0]);
    return doc;
}

struct EffectCommand {
    u32 id;
    const wchar_t *title;
    const wchar_t *undoLabel;
};

TEST_F(DialogCommands, EveryAdjustAndEffectDialogPreviewsAndAppliesFromItsMenu) {
    const EffectCommand commands[] = {
        {CmdBrightnessContrast, L"Brightness / Contrast", L"Brightness/Contrast"},
        {CmdGamma, L"Gamma", L"Gamma"},
        {CmdHueSaturation, L"Hue / Saturation / Lightness", L"Hue/Saturation"},
        {CmdColorize, L"Colorize", L"Colorize"},
        {CmdPosterize, L"Posterize", L"Posterize"},
        {CmdThreshold, L"Threshold", L"Threshold"},
        {CmdHdrToneMap, L"HDR Tone Map", L"HDR Tone Map"},
        {CmdGaussianBlur, L"Gaussian Blur", L"Gaussian Blur"},
        {CmdBlur, L"Blur", L"Blur"},
        {CmdLensBlur, L"Lens Blur", L"Lens Blur"},
        {CmdMotionBlur, L"Motion Blur", L"Motion Blur"},
        {CmdSharpen, L"Sharpen", L"Sharpen"},
        {CmdAddNoise, L"Add Noise", L"Add Noise"},
        {CmdPixelate, L"Pixelate", L"Pixelate"},
        {CmdSpiral, L"Spiral", L"Spiral"},
        {CmdWhitenArea, L"Whiten Area", L"Whiten Area"},
    };
    GuiStartApp();
    Document *doc = PatternDocument();
    SelectRect(doc, {20, 15, 100, 75});
    for (const EffectCommand &c : commands) {
        SCOPED_TRACE(testing::Message() << c.id);
        EXPECT_FALSE(GuiMenuGrayed(c.id));
        // Every one but Whiten Area ("Whiten Area (selection)") says that it asks for values.
        std::wstring menu = GuiMenuText(c.id);
        if (c.id != CmdWhitenArea) {
            EXPECT_NE(menu.find(L"\x2026"), std::wstring::npos);
        }
        // Each effect starts from the pattern: after Threshold, say, the selection holds only
        // black and white, which a tone map leaves as they are.
        FillPattern(doc->layers[0]);
        std::vector<u32> before = Pixels(doc);
        i32 records = doc->undoCount;
        bool previewed = false;
        GuiExpectDialog(L"VLDlg", c.title, [&](HWND dlg) {
            // Nudge the first slider one step, as a user dragging it would, and wait for the
            // preview on the canvas (HDR Tone Map starts with it off).
            HWND live = GetDlgItem(dlg, 50 + DlgItemIdOffset);
            if (SendMessageW(live, BM_GETCHECK, 0, 0) != BST_CHECKED) SendMessageW(live, BM_CLICK, 0, 0);
            HWND slider = GetDlgItem(dlg, 1 + DlgItemIdOffset);
            SendMessageW(slider, WM_KEYDOWN, VK_RIGHT, 0);
            SendMessageW(slider, WM_KEYUP, VK_RIGHT, 0);
            previewed = GuiPumpUntil([&] { return Pixels(doc) != before; }, "preview on the layer");
            EXPECT_EQ(doc->undoCount, records);  // a preview is no undo step
            GuiPressButton(dlg, IDOK);
        });
        GuiCommand(c.id);
        EXPECT_TRUE(previewed);
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_EQ(doc->undoCount, records < 15 ? records + 1 : 15);  // the history keeps 15
        EXPECT_STREQ(doc->undoRecords[doc->undoCount - 1]->label, c.undoLabel);
        EXPECT_NE(GuiMenuText(CmdUndo).find(c.undoLabel), std::wstring::npos);
    }
}

TEST_F(DialogCommands, CancelledEffectLeavesTheDocumentUnmodified) {
    GuiStartApp();
    Document *doc = PatternDocument();
    doc->modified = 0;
    std::vector<u32> before = Pixels(doc);
    GuiExpectDialog(L"VLDlg", L"Gaussian Blur", [&](HWND dlg) {
        GuiSetEditText(dlg, 0, L"6");
        GuiPumpUntil([&] { return Pixels(doc) != before; }, "preview on the layer");
        GuiPressButton(dlg, IDCANCEL);
    });
    GuiCommand(CmdGaussianBlur);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_TRUE(Pixels(doc) == before);
    EXPECT_EQ(doc->modified, 0);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd).find(L" *"), std::wstring::npos);
}

TEST_F(DialogCommands, SelectionPromptsChangeTheSelection) {
    GuiStartApp();
    Document *doc = PatternDocument();
    SelectRect(doc, {40, 30, 80, 60});

    GuiExpectDialog(L"VLDlg", L"Grow Selection", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"abc");
        GuiExpectMessageBox(L"Please enter a value between 1 and 500.", IDOK);
        GuiPressButton(dlg, IDOK);
        GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the range message");
        GuiSetEditText(dlg, 0, L"3");
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdGrow);
    EXPECT_EQ(doc->selBounds.x0, 37);
    EXPECT_EQ(doc->selBounds.y1, 63);
    EXPECT_STREQ(doc->undoRecords[doc->undoCount - 1]->label, L"Grow Selection");

    GuiExpectDialog(L"VLDlg", L"Shrink Selection", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"5");
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdShrink);
    EXPECT_EQ(doc->selBounds.x0, 42);
    EXPECT_EQ(GuiIniString(L"Dlg Shrink Selection", L"c1"), L"5");

    GuiExpectDialog(L"VLDlg", L"Feather Selection", [](HWND dlg) {
        GuiSetEditText(dlg, 0, L"4");
        GuiPressButton(dlg, IDOK);
    });
    GuiCommand(CmdFeather);
    EXPECT_STREQ(doc->undoRecords[doc->undoCount - 1]->label, L"Feather");
    u8 edge = doc->selMask[45 * 120 + 42];
    EXPECT_GT(edge, 0);
    EXPECT_LT(edge, 255);
    EXPECT_EQ(GuiPendingExpectations(), 0);
}

TEST_F(DialogCommands, AboutOpensFromTheHelpMenu) {
    GuiStartApp();
    std::wstring text;
    GuiExpectDialog(L"VLDlg", L"About Velmora", [&](HWND dlg) {
        text = GuiDialogText(dlg);
        GuiPressButtonText(dlg, L"Close");
    });
    GuiCommand(CmdAbout);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_NE(text.find(L"Velmora 2.9.7"), std::wstring::npos);
    EXPECT_NE(text.find(L"Processor: "), std::wstring::npos);
}

HWND OpenTabsList(HWND dlg) { return GetDlgItem(dlg, 1 + DlgItemIdOffset); }

void PickRow(HWND dlg, i32 row) {
    SendMessageW(OpenTabsList(dlg), LB_SETCURSEL, row, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(1 + DlgItemIdOffset, LBN_SELCHANGE), (LPARAM)OpenTabsList(dlg));
}

HWND gStayedOpen;
bool gListStayedOpen;

void CALLBACK CloseIfStillOpen(HWND, UINT, UINT_PTR timer, DWORD) {
    KillThreadTimer(timer);
    gListStayedOpen = IsWindow(gStayedOpen) && IsWindowVisible(gStayedOpen);
    if (gListStayedOpen) GuiPressButton(gStayedOpen, IDCANCEL);
    gStayedOpen = nullptr;
}

TEST_F(DialogCommands, OpenTabsListSwitchesAndCloses) {
    GuiStartApp();
    for (i32 i = 0; i < 3; i++) GuiNewDocument(40 + i, 30, 0xFFFFFFFF);
    ASSERT_EQ(gApp.activeTab, 2);
    bool switchEnabledBefore = true;
    i32 rows = 0;
    GuiExpectDialog(L"VLDlg", L"Open Tabs", [&](HWND dlg) {
        rows = (i32)SendMessageW(OpenTabsList(dlg), LB_GETCOUNT, 0, 0);
        switchEnabledBefore = IsWindowEnabled(GetDlgItem(dlg, 2 + DlgItemIdOffset));
        PickRow(dlg, gApp.browseOpen);  // the first document: the Browse tab comes before it
        GuiPressButtonText(dlg, L"Switch To Tab");
    });
    GuiCommand(CmdTabsMore);
    EXPECT_EQ(rows, 3 + gApp.browseOpen);
    EXPECT_FALSE(switchEnabledBefore);  // nothing selected yet
    EXPECT_EQ(gApp.activeTab, 0);

    // Closing rows one by one, first row first. The list ends itself once no document is left,
    // also when the Browse tab then takes over.
    i32 closes = 0;
    GuiExpectDialog(L"VLDlg", L"Open Tabs", [&](HWND dlg) {
        HWND list = OpenTabsList(dlg);
        while (gApp.docCount > 0 && closes < 10) {
            i32 docs = gApp.docCount, browse = gApp.browseOpen;
            PickRow(dlg, gApp.browseOpen);  // the first document
            GuiPressButtonText(dlg, L"Close Tab");
            closes++;
            ASSERT_TRUE(GuiPumpUntil([&] {
                return (gApp.docCount != docs || gApp.browseOpen != browse) &&
                       SendMessageW(list, LB_GETCOUNT, 0, 0) == gApp.docCount + gApp.browseOpen;
            }, "the row closed and the list refilled"));
        }
        // The dialog's own loop ends right after this answer returns when the list ended
        // itself; a timer then finds it gone. Left open, the timer fires inside that loop and
        // closes it.
        gStayedOpen = dlg;
        SetThreadTimer(0, CloseIfStillOpen);
    });
    GuiCommand(CmdTabsMore);
    GuiPumpUntil([] { return gStayedOpen == nullptr; }, "the check of the list");
    EXPECT_FALSE(gListStayedOpen) << "the list stayed open without documents";
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(closes, rows - gApp.browseOpen);
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_TRUE(gApp.browseOpen);  // the Browse tab took over
}

TEST_F(DialogCommands, OpenTabsCloseAllAsksFirst) {
    GuiStartApp();
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    GuiNewDocument(50, 30, 0xFFFFFFFF);
    // The Browse tab counts as a tab when it is open.
    const std::wstring question = L"Close all " + std::to_wstring(2 + gApp.browseOpen) + L" open tabs?";
    GuiExpectDialog(L"VLDlg", L"Open Tabs", [&](HWND dlg) {
        GuiExpectMessageBox(question.c_str(), IDNO);
        GuiPressButtonText(dlg, L"Close All Tabs");
        GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the question");
        EXPECT_EQ(gApp.docCount, 2);
        GuiExpectMessageBox(question.c_str(), IDYES);
        GuiPressButtonText(dlg, L"Close All Tabs");
    });
    GuiCommand(CmdTabsMore);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(gApp.docCount, 0);
    EXPECT_FALSE(gApp.browseOpen);
}

}  // namespace
