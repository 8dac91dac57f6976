// The Print dialog: its page preview geometry, the printed-size line and the preview following
// the choices, the values it gives back on "Print" (margins and copies clamped) and nothing on
// Cancel. No printer is needed: the dialog opens without one.
#include "dialogs/print_dlg.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/document.h"
#include "files/print.h"
#include "tests/dialogs/dialog_script.h"
#include "tests/shell/test_dib.h"

using namespace dlgtest;

namespace {

PrintSettings Settings(i32 paper, bool landscape, i32 scale, double margin) {
    PrintSettings s = {};
    s.paper = paper;
    s.landscape = landscape;
    s.scaleMode = scale;
    s.centre = 1;
    s.margin = margin;
    s.copies = 1;
    return s;
}

TEST(PrintPreviewGeometry, PageImageAndTheFirstPagesPartOfTheThumbnail) {
    struct Case {
        const char *what;
        PrintSettings s;
        i32 imageW, imageH, dpi, thumbW, thumbH;
        RECT page, printable, image;
        i32 srcW, srcH;
    } cases[] = {
        // Letter in a 300 x 400 client: 32 px per inch, centred; the image fitted 8 x 5.33 in.
        {"fit", Settings(0, false, 0, 0.25), 300, 200, 100, 360, 240, {14, 24, 286, 376}, {22, 32, 279, 369},
         {22, 115, 278, 286}, 360, 240},
        // Landscape: 11 x 8.5 in at 272 / 11 px per inch; a 1-inch image centred at actual size.
        {"landscape", Settings(0, true, 1, 0.5), 100, 100, 100, 360, 360, {14, 95, 286, 305}, {26, 107, 274, 293},
         {138, 188, 163, 213}, 360, 360},
        // 20 x 12 inches over 3 x 2 pages: the first page shows 8 of 20 and 10.5 of 12 inches.
        {"tiled", Settings(0, false, 1, 0.25), 2000, 1200, 100, 360, 216, {14, 24, 286, 376}, {22, 32, 279, 369},
         {22, 32, 278, 368}, 144, 189},
        // An index outside the table is drawn as the first paper.
        {"paper 42", Settings(42, false, 0, 0.25), 300, 200, 100, 360, 240, {14, 24, 286, 376}, {22, 32, 279, 369},
         {22, 115, 278, 286}, 360, 240},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        PrintPrevGeometry g;
        PrintPrevComputeGeometry(300, 400, 28, &c.s, c.imageW, c.imageH, c.dpi, c.thumbW, c.thumbH, &g);
        EXPECT_EQ(g.page.left, c.page.left);
        EXPECT_EQ(g.page.top, c.page.top);
        EXPECT_EQ(g.page.right, c.page.right);
        EXPECT_EQ(g.page.bottom, c.page.bottom);
        EXPECT_EQ(g.printable.left, c.printable.left);
        EXPECT_EQ(g.printable.top, c.printable.top);
        EXPECT_EQ(g.printable.right, c.printable.right);
        EXPECT_EQ(g.printable.bottom, c.printable.bottom);
        EXPECT_EQ(g.image.left, c.image.left);
        EXPECT_EQ(g.image.top, c.image.top);
        EXPECT_EQ(g.image.right, c.image.right);
        EXPECT_EQ(g.image.bottom, c.image.bottom);
        EXPECT_EQ(g.srcWidth, c.srcW);
        EXPECT_EQ(g.srcHeight, c.srcH);
    }
}

// The preview as it paints, captured through WM_PRINTCLIENT into a 32-bit bitmap.
struct Capture {
    std::vector<u32> pixels;
    i32 width = 0, height = 0;
    u32 At(i32 x, i32 y) const { return pixels[(size_t)y * width + x] & 0xFFFFFFu; }
};

Capture CapturePreview(HWND preview) {
    Capture c;
    RECT rc;
    GetClientRect(preview, &rc);
    c.width = rc.right;
    c.height = rc.bottom;
    TestDib dib(c.width, c.height, 0);
    SendMessageW(preview, WM_PRINTCLIENT, (WPARAM)dib.dc, PRF_CLIENT);
    c.pixels = dib.Pixels();
    return c;
}

Document *Halves(i32 width, i32 height, i32 dpi) {
    Document *doc = DocNew(width, height, dpi, 0xFFFF0000u, 16777216);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < height; y++)
        for (i32 x = width / 2; x < width; x++) p[(size_t)y * width + x] = 0xFF0000FFu;
    DocInvalidateAll(doc);
    return doc;
}

class PrintDialog : public DialogTest {};

TEST_F(PrintDialog, ThePreviewAndTheSizeLineFollowTheChoices) {
    Document *doc = Halves(300, 200, 100);
    PrintSettings settings = Settings(0, false, 0, 0.25);
    std::wstring fit, actual, tiled, marginClamped;
    Capture fitted, actualSize;
    PrintPrevGeometry fittedGeometry = {}, actualGeometry = {};
    auto geometry = [&](HWND d, PrintPrevGeometry *g, i32 scale) {
        RECT rc;
        GetClientRect(GetDlgItem(d, 13), &rc);
        PrintSettings s = Settings(0, false, scale, 0.25);
        PrintPrevComputeGeometry(rc.right, rc.bottom, DlgScale(28), &s, 300, 200, 100, 360, 240, g);
    };
    Script s;
    s.WaitDialog(L"Print")
        .Do([&](HWND d) {
            fit = Text(GetDlgItem(d, 14));
            fitted = CapturePreview(GetDlgItem(d, 13));
            geometry(d, &fittedGeometry, 0);
            ChooseEntry(d, 4, 1);  // actual size
            actual = Text(GetDlgItem(d, 14));
            actualSize = CapturePreview(GetDlgItem(d, 13));
            geometry(d, &actualGeometry, 1);
            SetWindowTextW(Item(d, 5), L"3");  // 2.5 x 5 in printable
            tiled = Text(GetDlgItem(d, 14));
        })
        .Cancel();
    s.Start();
    EXPECT_FALSE(DlgPrint(owner(), doc, &settings));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(fit, L"Printed size: 8.00 x 5.33 in  (38 dpi)");
    EXPECT_EQ(actual, L"Printed size: 3.00 x 2.00 in  (100 dpi)");
    EXPECT_EQ(tiled,
              L"Actual size is larger than one page: it prints on 2 pages (2 x 1). The preview shows the first.");

    // The thumbnail sits in the image rectangle, the paper around it is white, the field the
    // panel colour; fitted it is wider than at actual size.
    for (auto [cap, g] : {std::pair{&fitted, &fittedGeometry}, std::pair{&actualSize, &actualGeometry}}) {
        const RECT &im = g->image;
        i32 midY = (im.top + im.bottom) / 2;
        EXPECT_EQ(cap->At(im.left + (im.right - im.left) / 4, midY), 0xFF0000u);
        EXPECT_EQ(cap->At(im.right - (im.right - im.left) / 4, midY), 0x0000FFu);
        EXPECT_EQ(cap->At((g->page.left + g->page.right) / 2, (g->page.top + im.top) / 2), 0xFFFFFFu);
        EXPECT_EQ(cap->At(2, 2), gApp.clrPanel & 0xFFFFFFu);
    }
    EXPECT_GT(fittedGeometry.image.right - fittedGeometry.image.left,
              2 * (actualGeometry.image.right - actualGeometry.image.left));
    DocDestroy(doc);
}

// The height the text of a static control needs at its width, wrapped at words in its font.
i32 WrappedHeight(HWND control) {
    RECT rc;
    GetClientRect(control, &rc);
    std::wstring text = Text(control);
    HDC dc = GetDC(control);
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(control, WM_GETFONT, 0, 0));
    RECT need = {0, 0, rc.right, 0};
    DrawTextW(dc, text.c_str(), -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return need.bottom;
}

// The size line under the preview shows its whole text for every choice, between the preview
// and the buttons, at 96 and 144 DPI.
TEST_F(PrintDialog, TheSizeLineIsNeverCutOff) {
    struct Case {
        const char *what;
        i32 scale;             // 0 fit, 1 actual size
        const wchar_t *margin;
    } cases[] = {
        {"fit", 0, L"0.25"},
        {"actual size", 1, L"0.25"},
        {"actual size, wide margins", 1, L"3"},
    };
    Document *doc = Halves(3000, 2000, 1);
    for (u32 dpi : {96u, 144u}) {
        UseTheme(false, dpi);
        PrintSettings settings = Settings(0, false, 0, 0.25);
        std::vector<std::wstring> lines;
        Script s;
        s.WaitDialog(L"Print").Do([&](HWND d) {
            HWND note = GetDlgItem(d, 14);
            for (const Case &c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << " at " << dpi << " dpi");
                ChooseEntry(d, 4, c.scale);
                SetWindowTextW(Item(d, 5), c.margin);
                lines.push_back(Text(note));
                RECT box;
                GetClientRect(note, &box);
                EXPECT_LE(WrappedHeight(note), box.bottom) << testing::PrintToString(lines.back());
                const RECT at = ClientRectIn(d, note), preview = ClientRectIn(d, GetDlgItem(d, 13));
                EXPECT_GE(at.top, preview.bottom);
                EXPECT_LE(at.bottom, ClientRectIn(d, GetDlgItem(d, IDOK)).top);
            }
        });
        s.Cancel();
        s.Start();
        EXPECT_FALSE(DlgPrint(owner(), doc, &settings));
        EXPECT_TRUE(s.Finished());
        ASSERT_EQ(lines.size(), 3u);
        EXPECT_EQ(lines[2], L"Actual size is larger than one page: it prints on 480000 pages (1200 x 400). The "
                            L"preview shows the first.");
    }
    DocDestroy(doc);
}

TEST_F(PrintDialog, PrintGivesBackTheChoicesClampedAndCancelNothing) {
    Document *doc = Halves(64, 64, 72);
    PrintSettings settings = Settings(3, false, 0, 0.5);
    // Runs the dialog with these choices, ending it with Print (accept) or Cancel.
    auto run = [&](PrintSettings *out, const wchar_t *margin, const wchar_t *copies, bool accept) {
        std::wstring m = margin, c = copies;
        Script s;
        s.WaitDialog(L"Print").Do([m, c](HWND d) {
            EXPECT_EQ(Text(Item(d, 5)), L"0.50");
            EXPECT_EQ(Text(Item(d, 6)), L"1");
            EXPECT_EQ(SendMessageW(Item(d, 2), CB_GETCURSEL, 0, 0), 3);
            ChooseEntry(d, 2, 5);
            ChooseEntry(d, 3, 1);
            ChooseEntry(d, 4, 1);
            SetCheck(d, 7, false);
            SetWindowTextW(Item(d, 5), m.c_str());
            SetWindowTextW(Item(d, 6), c.c_str());
        });
        if (accept) s.Ok();
        else s.Cancel();
        s.Start();
        bool printed = DlgPrint(owner(), doc, out);
        EXPECT_TRUE(s.Finished());
        return printed;
    };
    EXPECT_FALSE(run(&settings, L"1", L"2", false));
    EXPECT_EQ(settings.paper, 3);
    EXPECT_EQ(settings.landscape, 0);
    EXPECT_EQ(settings.margin, 0.5);
    EXPECT_EQ(settings.copies, 1);

    struct Case {
        const wchar_t *margin, *copies;
        double wantMargin;
        i32 wantCopies;
    } cases[] = {{L"5", L"150", 3, 99}, {L"-2", L"0", 0, 1}, {L"abc", L"x", 0, 1}, {L"1.25", L"7", 1.25, 7}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "margin " << c.margin << " copies " << c.copies);
        PrintSettings got = Settings(3, false, 0, 0.5);
        EXPECT_TRUE(run(&got, c.margin, c.copies, true));
        EXPECT_EQ(got.paper, 5);
        EXPECT_EQ(got.landscape, 1);
        EXPECT_EQ(got.scaleMode, 1);
        EXPECT_EQ(got.centre, 0);
        EXPECT_EQ(got.margin, c.wantMargin);
        EXPECT_EQ(got.copies, c.wantCopies);
        EXPECT_EQ(got.devMode, nullptr);
    }
    DocDestroy(doc);
}

}  // namespace
