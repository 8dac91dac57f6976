// The commands that ask for values, run from their menu items in the whole program: the
// effect dialogs with their live preview, the selection prompts, About and the Open Tabs list.
#include <gtest/gtest.h>

#include <vector>

#include "dialogs/dialog.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/commands.h"
#include "tests/support/gui_harness.h"

namespace {

class DialogCommands : public GuiTest {};

// A document whose pixels every adjustment and effect changes: tinted paper with dark marks.
Document *PatternDocument() {
    Document *doc = GuiNewDocument(120, 90, 0xFFFFFFFF);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < 90; y++)
        for (i32 x = 0; x < 120; x++) {
            u32 r = 200 + (x * 7 + y * 3) % 50, g = 180 + (x * 5) % 60, b = 160 + (y * 13) % 70;
            if ((x * 31 + y * 17) % 19 == 0) r = 30, g = 40, b = 50;
            p[y * 120 + x] = 0xFF000000u | r << 16 | g << 8 | b;
        }
    return doc;
}

void SelectRect(Document *doc, Rect r) {
    std::vector<u8> shape((size_t)(r.x1 - r.x0) * (r.y1 - r.y0), 255);
    SelCombine(doc, shape.data(), r, SelModeReplace);
}

std::vector<u32> Pixels(const Document *doc) {
    const Layer *l = doc->layers[doc->activeLayer];
    return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height);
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

TEST_F(DialogCommands, OpenTabsListSwitchesAndCloses) {
    GuiStartApp();
    for (i32 i = 0; i < 3; i++) GuiNewDocument(40 + i, 30, 0xFFFFFFFF);
    ASSERT_EQ(gApp.activeTab, 2);
    bool switchEnabledBefore = true;
    i32 rows = 0;
    GuiExpectDialog(L"VLDlg", L"Open Tabs", [&](HWND dlg) {
        rows = (i32)SendMessageW(OpenTabsList(dlg), LB_GETCOUNT, 0, 0);
        switchEnabledBefore = IsWindowEnabled(GetDlgItem(dlg, 2 + DlgItemIdOffset));
        PickRow(dlg, 0);
        GuiPressButtonText(dlg, L"Switch To Tab");
    });
    GuiCommand(CmdTabsMore);
    EXPECT_EQ(rows, 3);
    EXPECT_FALSE(switchEnabledBefore);  // nothing selected yet
    EXPECT_EQ(gApp.activeTab, 0);

    // Closing rows one by one: the list ends itself with the last tab.
    GuiExpectDialog(L"VLDlg", L"Open Tabs", [&](HWND dlg) {
        for (i32 left = 3; left > 0; left--) {
            PickRow(dlg, 0);
            GuiPressButtonText(dlg, L"Close Tab");
            if (left > 1) {
                EXPECT_EQ(SendMessageW(OpenTabsList(dlg), LB_GETCOUNT, 0, 0), left - 1);
            }
        }
    });
    GuiCommand(CmdTabsMore);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(gApp.docCount, 0);
}

TEST_F(DialogCommands, OpenTabsCloseAllAsksFirst) {
    GuiStartApp();
    GuiNewDocument(40, 30, 0xFFFFFFFF);
    GuiNewDocument(50, 30, 0xFFFFFFFF);
    GuiExpectDialog(L"VLDlg", L"Open Tabs", [&](HWND dlg) {
        GuiExpectMessageBox(L"Close all 2 open tabs?", IDNO);
        GuiPressButtonText(dlg, L"Close All Tabs");
        GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the question");
        EXPECT_EQ(gApp.docCount, 2);
        GuiExpectMessageBox(L"Close all 2 open tabs?", IDYES);
        GuiPressButtonText(dlg, L"Close All Tabs");
    });
    GuiCommand(CmdTabsMore);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(gApp.docCount, 0);
}

}  // namespace
