/*
 * Drives the Lens Flare dialog: a click on its pad places the light, and the chosen values are
 * stored under "Dlg Lens Flare". OK must give the same pixels and undo step as applying
 * FilterLensFlare to a twin document through ImageCmdApplyFilter. Dragging beyond the pad keeps
 * the light on its edge, and Cancel leaves the pixels, the undo list and the settings alone. The
 * thumbnail size is fitted to the dialog, and a document without an active layer opens nothing.
 */
#include "dialogs/lensflare_dlg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/document.h"
#include "engine/filter.h"
#include "engine/undo.h"
#include "tests/dialogs/dialog_script.h"

using namespace dlgtest;

namespace {

Document *MakeDocument(i32 w, i32 h) {
    Document *doc = DocNew(w, h, 72, 0xFF000000u, 16777216);
    u32 *p = doc->layers[0]->pixels;
    // Green follows x and blue follows y, so pixels differ across the image and the flare's
    // placement shows in the comparison with the twin.
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) p[(size_t)y * w + x] = 0xFF000000u | (u32)((x * 3) & 255) << 8 | (u32)(y & 255);
    return doc;
}

std::vector<u32> Pixels(const Document *doc) {
    const Layer *l = doc->layers[0];
    return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height);
}

class LensFlareDialog : public DialogTest {};

// The pad is item 4, found like other items through DlgItemIdOffset.
HWND Pad(HWND dlg) { return GetDlgItem(dlg, 4 + DlgItemIdOffset); }


TEST_F(LensFlareDialog, AClickPlacesTheLightAndApplyEqualsTheFilter) {
    Document *doc = MakeDocument(200, 120);
    std::vector<u32> before = Pixels(doc);
    RECT client = {};
    std::vector<u32> thumbBefore, thumbAfter;
    Script s;
    s.WaitDialog(L"Lens Flare")
        .Do([&](HWND d) {
            GetClientRect(Pad(d), &client);
            // Press and release at a quarter of the width and half the height, with no move in
            // between.
            SendMessageW(Pad(d), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(client.right / 4, client.bottom / 2));
            SendMessageW(Pad(d), WM_LBUTTONUP, 0, MAKELPARAM(client.right / 4, client.bottom / 2));
        })
        .Do([](HWND d) { ChooseEntry(d, 1, 2); })
        .Do([](HWND d) { TypeSliderValue(d, 2, L"150"); })
        .Do([](HWND d) { TypeSliderValue(d, 3, L"60"); })
        .Ok();
    s.Start();
    EXPECT_TRUE(DlgLensFlare(owner(), doc));
    EXPECT_TRUE(s.Finished());
    ASSERT_GT(client.right, 0);
    // The light is kept as a fraction of the pad and stored in thousandths, rounded: a pad 400
    // wide clicked at 100 gives 0.25 and a stored 250.
    float x = (float)(client.right / 4) / client.right, y = (float)(client.bottom / 2) / client.bottom;
    EXPECT_EQ(IniGetInt(L"Dlg Lens Flare", L"x", -1), (i32)(x * 1000 + 0.5f));
    EXPECT_EQ(IniGetInt(L"Dlg Lens Flare", L"y", -1), (i32)(y * 1000 + 0.5f));
    // Entry 2 of list 1, slider 2 at 150 and slider 3 at 60 come back as lens, bright and size.
    EXPECT_EQ(IniGetInt(L"Dlg Lens Flare", L"lens", -1), 2);
    EXPECT_EQ(IniGetInt(L"Dlg Lens Flare", L"bright", -1), 150);
    EXPECT_EQ(IniGetInt(L"Dlg Lens Flare", L"size", -1), 60);

    Document *twin = MakeDocument(200, 120);
    // The typed 150 and 60 become 1.5 and 0.6 in the filter parameters.
    LensFlareParams p = {x, y, 2, 1.5f, 0.6f};
    // Equal pixels afterwards show that the dialog applied exactly these parameters.
    ImageCmdApplyFilter(twin, L"Lens Flare", FilterLensFlare, &p, FilterMarginWholeLayer);
    EXPECT_TRUE(Pixels(doc) == Pixels(twin));
    EXPECT_NE(Pixels(doc), before);
    ASSERT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(doc->undoRecords[0]->label, L"Lens Flare");
    DocDestroy(doc);
    DocDestroy(twin);
}

TEST_F(LensFlareDialog, DraggingPastThePadKeepsTheLightOnItsEdgeAndCancelLeavesAll) {
    Document *doc = MakeDocument(90, 60);
    std::vector<u32> before = Pixels(doc);
    PadState seen = {};
    std::vector<u32> thumbMoved;
    Script s;
    s.WaitDialog(L"Lens Flare")
        .Do([&](HWND d) {
            HWND pad = Pad(d);
            SendMessageW(pad, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            // The short cast keeps -40 negative when it is packed into 16 bits. The light must
            // clamp to 0 across and 1 down, and dragging must end on release.
            SendMessageW(pad, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM((WORD)(short)-40, 3000));
            SendMessageW(pad, WM_LBUTTONUP, 0, MAKELPARAM((WORD)(short)-40, 3000));
            // Copied while the pad still exists, since Cancel closes the dialog.
            seen = *(PadState *)GetWindowLongPtrW(pad, GWLP_USERDATA);
        })
        .Cancel();
    s.Start();
    EXPECT_FALSE(DlgLensFlare(owner(), doc));
    EXPECT_FLOAT_EQ(seen.lightX, 0.0f);
    EXPECT_FLOAT_EQ(seen.lightY, 1.0f);
    EXPECT_EQ(seen.dragging, 0);
    EXPECT_TRUE(Pixels(doc) == before);
    EXPECT_EQ(doc->undoCount, 0);
    EXPECT_EQ(ReadSetting(L"Dlg Lens Flare", L"x"), L"<none>");
    DocDestroy(doc);
}

TEST_F(LensFlareDialog, TheThumbnailFitsTheDialog) {
    struct Case {
        i32 iw, ih, w, h;
    } cases[] = {
        {800, 400, 408, 204},   // the dialog's width
        {300, 3000, 25, 250},   // tall: 250 high, at least 40 wide
        {100, 1000, 40, 250},
        {5000, 100, 408, 40},   // wide: at least 40 high
    };
    for (const Case &c : cases) {
        i32 w = 0, h = 0;
        // Widest 408 and tallest 250: 800 x 400 scales to 408 x 204, 300 x 3000 to 25 x 250, and
        // 5000 x 100 to 408 x 8, which is raised to 40 high.
        LensFlareThumbSize(408, c.iw, c.ih, 250, &w, &h);
        // A width under 40 in the table is raised to 40 in the check.
        EXPECT_EQ(w, c.w < 40 ? 40 : c.w) << c.iw << "x" << c.ih;
        EXPECT_EQ(h, c.h) << c.iw << "x" << c.ih;
    }
}

TEST_F(LensFlareDialog, NoActiveLayerOpensNothing) {
    // A document from DocAlloc, which this test treats as having no active layer, must be refused
    // with no window left behind.
    Document *bare = DocAlloc(16, 16, 72);
    EXPECT_FALSE(DlgLensFlare(owner(), bare));
    EXPECT_FALSE(FindTop(L"VLDlg"));
    DocDestroy(bare);
}

}  // namespace
