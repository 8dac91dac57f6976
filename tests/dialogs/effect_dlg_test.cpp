/*
 * Drives each effect dialog with a Script that waits for the dialog by title, types values into
 * slider value boxes, waits for the live preview to change the layer, then presses OK or Cancel.
 * It then compares the result with a twin document filtered directly by ImageCmdApplyFilter with
 * the same parameters and margin. The fixture resets theme and remembered settings and saves the
 * tool state, so no test sees values another test left behind. All tests share one owner window,
 * made once per suite.
 */
#include "tests/dialogs/active_layer.h"
#include "dialogs/effect_dlg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "canvas/tools.h"
#include "engine/adjust.h"
#include "engine/document.h"
#include "engine/effect_filters.h"
#include "engine/selection.h"
#include "engine/spiral.h"
#include "engine/undo.h"
#include "engine/whiten.h"
#include "tests/dialogs/dialog_script.h"

using namespace dlgtest;

namespace {

// Light, tinted paper with dark specks and a few colour patches, so that every adjustment and
// effect changes something.
Document *MakeDocument(i32 width, i32 height) {
    Document *doc = DocNew(width, height, 72, 0xFFFFFFFF, 16777216);
    Layer *layer = doc->layers[0];
    for (i32 y = 0; y < height; y++)
        for (i32 x = 0; x < width; x++) {
            // Worked through at x = 0, y = 0: the base is 200, 190, 170; 0 % 23 == 0 makes it a
            // dark speck; then (0 + 0) % 5 == 0 makes it a red patch. The patch test comes last,
            // so patches override specks.
            u32 r = 200 + (x * 7 + y * 3) % 50, g = 190 + (x * 5 + y * 11) % 40, b = 170 + (x * 13) % 60;
            if ((x * 31 + y * 17) % 23 == 0 || ((x / 6) % 4 == 1 && (y / 5) % 3 == 1)) r = 30, g = 40, b = 60;
            if ((x / 9 + y / 9) % 5 == 0) r = 220, g = 60, b = 50;
            // Opaque ARGB: alpha 0xFF over red, green and blue in the low three bytes, the layout
            // Pixels compares.
            layer->pixels[(size_t)y * width + x] = 0xFF000000u | (r << 16) | (g << 8) | b;
        }
    return doc;
}

// Copies only layer 0's pixels (width * height * 4 bytes) and, when there is one, the selection
// mask and bounds. The modified flag and undo records are not copied, so the twin starts with no
// undo history.
Document *Twin(const Document *doc) {
    Document *twin = DocNew(doc->width, doc->height, 72, 0, 16777216);
    memcpy(twin->layers[0]->pixels, doc->layers[0]->pixels, (size_t)doc->width * doc->height * 4);
    if (doc->selMask) {
        twin->selMask = (u8 *)XMalloc((size_t)doc->width * doc->height);
        memcpy(twin->selMask, doc->selMask, (size_t)doc->width * doc->height);
        twin->selBounds = doc->selBounds;
    }
    return twin;
}

const wchar_t *TopLabel(const Document *doc) {
    // Label of the newest undo record, or an empty string when the document has none.
    return doc->undoCount > 0 ? doc->undoRecords[doc->undoCount - 1]->label : L"";
}

class EffectDialog : public ::testing::Test {
  protected:
    // Black primary and white secondary, with the primary selected, are the colours the Spiral
    // case packs as its two colours.
    void SetUp() override {
        InitOnce();
        UseTheme(false, 96);
        FreshSettings();
        saved_ = gTool;
        gTool.primary = 0xFF000000u;
        gTool.secondary = 0xFFFFFFFFu;
        gTool.secondarySelected = 0;
    }
    // Clearing the drag state keeps a stroke left open by ToolDragIsCancelledBeforeTheDialog out
    // of later tests.
    void TearDown() override {
        gTool = saved_;
        gToolDrag = ToolDragState{};
    }
    ToolState saved_;
    static void SetUpTestSuite() { owner_ = new Owner(); }
    static inline Owner *owner_ = nullptr;
    HWND owner() { return owner_->hwnd; }
};

// ---------------------------------------------------------------------------------------------

TEST_F(EffectDialog, CancelAfterPreviewLeavesTheLayerAndModifiedFlagAsBefore) {
    // Both starting values of the flag, so Cancel is shown to restore whichever one was there
    // rather than forcing a fixed value.
    for (u8 modified : {0, 1}) {
        Document *doc = MakeDocument(120, 90);
        SelectRect(doc, {20, 15, 100, 70});
        doc->modified = modified;
        std::vector<u32> before = Pixels(doc);
        bool previewed = false;
        Script s;
        s.WaitDialog(L"Gaussian Blur")
            .SetText(1 + DlgValueBoxOffset, L"4.5")
            .Until([&](HWND) { return previewed = Pixels(doc) != before; })
            .Cancel();
        s.Start();
        EXPECT_FALSE(EffectDlgGaussianBlur(owner(), doc));
        EXPECT_TRUE(s.Finished());
        EXPECT_TRUE(previewed);
        EXPECT_TRUE(Pixels(doc) == before);
        EXPECT_EQ(doc->modified, modified);
        EXPECT_EQ(doc->undoCount, 0);
        DocDestroy(doc);
    }
}

TEST_F(EffectDialog, PreviewAndApplyMatchTheFilterThroughAFeatheredSelection) {
    Document *doc = MakeDocument(160, 120);
    SelectRect(doc, {40, 30, 120, 90});
    SelFeather(doc, 6.0f);
    // Both twins are made after feathering, so they carry the same soft mask as the document.
    Document *previewTwin = Twin(doc);
    Document *applyTwin = Twin(doc);
    const float radius = 4.5f;
    // The preview filters the saved pixels with the margin of the slider's maximum (100):
    // ceil(300) + 2; the final application uses the chosen radius: ceil(13.5) + 2.
    ImageCmdApplyFilter(previewTwin, L"Preview", FilterGaussianBlur, &radius, 302);
    ImageCmdApplyFilter(applyTwin, L"Gaussian Blur", FilterGaussianBlur, &radius, 16);
    std::vector<u32> before = Pixels(doc), previewWant = Pixels(previewTwin), applyWant = Pixels(applyTwin);
    std::vector<u32> previewSeen;
    Script s;
    s.WaitDialog(L"Gaussian Blur")
        .SetText(1 + DlgValueBoxOffset, L"4.5")
        .Until([&](HWND) { return Pixels(doc) == previewWant; })
        .Do([&](HWND) { previewSeen = Pixels(doc); })
        .Ok();
    s.Start();
    EXPECT_TRUE(EffectDlgGaussianBlur(owner(), doc));
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(Pixels(doc) == applyWant);
    EXPECT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(TopLabel(doc), L"Gaussian Blur");
    EXPECT_TRUE(doc->modified);
    // At the soft edge both the preview and the result lie between the old and the blurred pixel.
    i32 blended = 0;
    for (i32 x = 0; x < 160; x++) {
        // Row 60 runs through the middle of the selection (y 30 to 90) and crosses its feathered
        // left and right edges near x = 40 and x = 120.
        size_t i = 60 * 160 + x;
        u8 m = doc->selMask[i];
        // Pixels fully outside, fully inside, or left unchanged by the blur say nothing about
        // blending, so they are skipped.
        if (m == 0 || m == 255 || before[i] == previewWant[i]) continue;
        EXPECT_NE(previewSeen[i], before[i]);
        EXPECT_NE(Pixels(doc)[i], before[i]);
        blended++;
    }
    EXPECT_GT(blended, 4);
    // Undo gives back exactly the pixels from before the dialog.
    EXPECT_TRUE(UndoStepBack(doc));
    EXPECT_TRUE(Pixels(doc) == before);
    DocDestroy(doc);
    DocDestroy(previewTwin);
    DocDestroy(applyTwin);
}

TEST_F(EffectDialog, ApplyWithoutPreviewLeavesTheFlagToTheFilter) {
    Document *doc = MakeDocument(64, 48);
    doc->modified = 0;
    std::vector<u32> before = Pixels(doc);
    Script s;
    // Item 50 is the live preview box; waiting until it reads unchecked before typing ensures the
    // value is entered with no preview running.
    s.WaitDialog(L"Threshold").ClickItem(50).Until([&](HWND d) {
        return SendMessageW(Item(d, 50), BM_GETCHECK, 0, 0) == BST_UNCHECKED;
    }).SetText(1 + DlgValueBoxOffset, L"150").Ok();
    s.Start();
    EXPECT_TRUE(EffectDlgThreshold(owner(), doc));
    Document *twin = Twin(doc);
    // The twin was made after the dialog applied, so the original pixels are copied back into it
    // before it is filtered.
    memcpy(twin->layers[0]->pixels, before.data(), before.size() * 4);
    i32 level = 150;
    // Threshold works per pixel, so it needs no margin.
    ImageCmdApplyFilter(twin, L"Threshold", FilterThreshold, &level, 0);
    EXPECT_TRUE(Pixels(doc) == Pixels(twin));
    // No preview ran, so the 1 here can only come from the filter application.
    EXPECT_EQ(doc->modified, 1);
    EXPECT_EQ(doc->undoCount, 1);
    // "Live preview" off was remembered with the other values.
    EXPECT_EQ(ReadSetting(L"Dlg Threshold", L"c50"), L"0");
    EXPECT_EQ(ReadSetting(L"Dlg Threshold", L"c1"), L"150");
    DocDestroy(doc);
    DocDestroy(twin);
}

TEST_F(EffectDialog, SwitchingThePreviewOffPutsThePixelsBack) {
    Document *doc = MakeDocument(64, 48);
    std::vector<u32> before = Pixels(doc);
    Script s;
    // Posterize previews as soon as it opens; the first Until waits for that, and unchecking item
    // 50 must then restore the exact original pixels.
    s.WaitDialog(L"Posterize")
        .Until([&](HWND) { return Pixels(doc) != before; })
        .ClickItem(50)
        .Until([&](HWND) { return Pixels(doc) == before; })
        .Cancel();
    s.Start();
    EXPECT_FALSE(EffectDlgPosterize(owner(), doc));
    EXPECT_TRUE(s.Finished());
    DocDestroy(doc);
}

TEST_F(EffectDialog, NothingToFilterShowsNoDialog) {
    Document *doc = MakeDocument(32, 32);
    SelectRect(doc, {4, 4, 10, 10});
    doc->selBounds = {40, 40, 50, 50};  // bounds that lie off the layer
    // The selection bounds lie off the layer, so the entry returns false without ever showing a
    // dialog.
    EXPECT_FALSE(EffectDlgGaussianBlur(owner(), doc));
    EXPECT_FALSE(FindTop(L"VLDlg"));
    Document *bare = DocAlloc(16, 16, 72);  // no layer at all
    EXPECT_FALSE(EffectDlgGamma(owner(), bare));
    Document *unselected = MakeDocument(16, 16);
    EXPECT_FALSE(EffectDlgWhitenArea(owner(), unselected));  // Whiten Area needs a selection
    EXPECT_FALSE(FindTop(L"VLDlg"));
    DocDestroy(doc);
    DocDestroy(bare);
    DocDestroy(unselected);
}

TEST_F(EffectDialog, RememberedValuesReturnOnTheNextOpening) {
    Document *doc = MakeDocument(48, 32);
    Script s;
    // The value box for slider n is at item n + DlgValueBoxOffset.
    s.WaitDialog(L"Sharpen").SetText(1 + DlgValueBoxOffset, L"2.5").SetText(2 + DlgValueBoxOffset, L"180").Ok();
    s.Start();
    EXPECT_TRUE(EffectDlgSharpen(owner(), doc));
    std::wstring radius, amount;
    Script s2;
    s2.WaitDialog(L"Sharpen").Do([&](HWND d) {
        // GetDlgItem takes the real control id, so DlgItemIdOffset has to be added here, whereas
        // the Script's item numbers are written without it.
        radius = Text(GetDlgItem(d, 1 + DlgItemIdOffset + DlgValueBoxOffset));
        amount = Text(GetDlgItem(d, 2 + DlgItemIdOffset + DlgValueBoxOffset));
    }).Cancel();
    s2.Start();
    EXPECT_FALSE(EffectDlgSharpen(owner(), doc));
    EXPECT_EQ(radius, L"2.5");
    EXPECT_EQ(amount, L"180");
    DocDestroy(doc);
}

// ---------------------------------------------------------------------------------------------
// The sixteen descriptors

struct Typed {
    // The slider's number, counted from 1, as the value-box offsets use it.
    i32 item;
    const wchar_t *text;
};

struct DescriptorCase {
    bool (*entry)(HWND, Document *);
    const wchar_t *title;
    const wchar_t *undoLabel;
    FilterFn filter;
    std::vector<Typed> typed;        // values typed into the sliders' value boxes
    std::function<void(u8 *)> pack;  // the parameter record those values give
    i32 margin;                      // pixels handed to the filter application
    bool previewOff;                 // the preview starts off and is switched on
};

TEST_F(EffectDialog, EveryDescriptorOpensPreviewsAndApplies) {
    // The blur margins follow ceil(3 × first value) + 2. For example, Gaussian 2.5 gives ceil(7.5)
    // + 2 = 10, Blur 3 gives 11, Lens Blur 4 gives 14, Motion Blur 9 gives 29 and Sharpen 1.2
    // gives 6. The other filters use 0, except HDR Tone Map.
    const DescriptorCase cases[] = {
        {EffectDlgBrightnessContrast, L"Brightness / Contrast", L"Brightness/Contrast", FilterBrightnessContrast,
         {{1, L"30"}, {2, L"-20"}},
         [](u8 *p) { *(BrightnessContrastParams *)p = {30, -20}; }, 0, false},
        {EffectDlgGamma, L"Gamma", L"Gamma", FilterGamma,
         {{1, L"1.45"}, {2, L"10"}, {3, L"-5"}, {4, L"7"}},
         [](u8 *p) { *(GammaParams *)p = {1.45f, 10, -5, 7}; }, 0, false},
        {EffectDlgHueSaturation, L"Hue / Saturation / Lightness", L"Hue/Saturation", FilterHueSaturation,
         {{1, L"40"}, {2, L"-30"}, {3, L"12"}},
         [](u8 *p) { *(HslParams *)p = {40, -30, 12}; }, 0, false},
        {EffectDlgColorize, L"Colorize", L"Colorize", FilterColorize,
         {{1, L"120"}, {2, L"80"}, {3, L"-10"}},
         [](u8 *p) { *(HslParams *)p = {120, 80, -10}; }, 0, false},
        {EffectDlgPosterize, L"Posterize", L"Posterize", FilterPosterize, {{1, L"3"}},
         [](u8 *p) { *(i32 *)p = 3; }, 0, false},
        {EffectDlgThreshold, L"Threshold", L"Threshold", FilterThreshold, {{1, L"100"}},
         [](u8 *p) { *(i32 *)p = 100; }, 0, false},
        {EffectDlgGaussianBlur, L"Gaussian Blur", L"Gaussian Blur", FilterGaussianBlur, {{1, L"2.5"}},
         [](u8 *p) { *(float *)p = 2.5f; }, 10, false},
        {EffectDlgBlur, L"Blur", L"Blur", FilterBlur, {{1, L"3"}}, [](u8 *p) { *(float *)p = 3.0f; }, 11, false},
        {EffectDlgLensBlur, L"Lens Blur", L"Lens Blur", FilterLensBlur, {{1, L"4"}, {2, L"2.5"}},
         [](u8 *p) { *(LensBlurParams *)p = {4.0f, 2.5f}; }, 14, false},
        {EffectDlgMotionBlur, L"Motion Blur", L"Motion Blur", FilterMotionBlur, {{1, L"9"}, {2, L"30"}},
         [](u8 *p) { *(MotionBlurParams *)p = {9.0f, 30.0f}; }, 29, false},
        {EffectDlgSharpen, L"Sharpen", L"Sharpen", FilterSharpen, {{1, L"1.2"}, {2, L"250"}, {3, L"4"}},
         [](u8 *p) { *(SharpenParams *)p = {1.2f, 250, 4}; }, 6, false},
        {EffectDlgAddNoise, L"Add Noise", L"Add Noise", FilterAddNoise, {{1, L"35"}},
         [](u8 *p) { *(AddNoiseParams *)p = {35, 0, 1}; }, 0, false},
        {EffectDlgPixelate, L"Pixelate", L"Pixelate", FilterPixelate, {{1, L"5"}},
         [](u8 *p) { *(i32 *)p = 5; }, 0, false},
        {EffectDlgHdrToneMap, L"HDR Tone Map", L"HDR Tone Map", FilterHdrToneMap,
         {{1, L"0.8"}, {2, L"0.4"}, {3, L"2.25"}, {4, L"1.2"}, {5, L"0.9"}, {6, L"12"}},
         [](u8 *p) { *(HdrToneMapParams *)p = {0.8f, 0.4f, 2.25f, 1.2f, 0.9f, 12.0f}; }, 0x100000, true},
        {EffectDlgSpiral, L"Spiral", L"Spiral", FilterSpiral, {{1, L"6"}, {2, L"80"}, {3, L"3"}},
         [](u8 *p) { *(SpiralParams *)p = {0xFF000000u, 0xFFFFFFFFu, 6.0f, 80.0f, 3.0f, 0}; }, 0, false},
        {EffectDlgWhitenArea, L"Whiten Area", L"Whiten Area", FilterWhitenArea,
         {{1, L"20"}, {2, L"10"}, {3, L"120"}, {4, L"30"}, {5, L"15"}, {6, L"2"}},
         [](u8 *p) { *(WhitenParams *)p = {20, 10, 120, 30, 15, 2}; }, 0, false},
    };
    for (const DescriptorCase &c : cases) {
        // The case's index in the table, so a failing expectation names the descriptor.
        SCOPED_TRACE(testing::Message() << (int)(&c - cases));
        Document *doc = MakeDocument(96, 72);
        SelectRect(doc, {14, 10, 80, 60});
        Document *twin = Twin(doc);
        std::vector<u32> before = Pixels(doc);
        bool previewed = false;
        Script s;
        s.WaitDialog(c.title);
        // For a dialog whose preview starts off, the script waits until the box really reads
        // unchecked before clicking it on; otherwise the click could switch it off.
        if (c.previewOff)
            s.Until([](HWND d) { return SendMessageW(Item(d, 50), BM_GETCHECK, 0, 0) == BST_UNCHECKED; })
                .ClickItem(50);
        for (const Typed &t : c.typed) s.SetText(t.item + DlgValueBoxOffset, t.text);
        // OK is pressed only after a preview has changed the layer, so every dialog is shown both
        // previewing and applying.
        s.Until([&](HWND) { return previewed = Pixels(doc) != before; }).Ok();
        s.Start();
        EXPECT_TRUE(c.entry(owner(), doc));
        EXPECT_TRUE(s.Finished());
        EXPECT_TRUE(previewed);
        EXPECT_EQ(doc->undoCount, 1);
        EXPECT_STREQ(TopLabel(doc), c.undoLabel);

        // Big enough and aligned for every parameter record in the table; zero-filled so that
        // fields a case's pack leaves unset are zero.
        alignas(8) u8 params[64] = {};
        c.pack(params);
        // Whiten Area's filter has to be prepared against the twin before it is applied and
        // released afterwards, unlike the other filters.
        if (c.filter == FilterWhitenArea) {
            ASSERT_TRUE(FilterWhitenPrepare(twin, (WhitenParams *)params));
        }
        ImageCmdApplyFilter(twin, c.undoLabel, c.filter, params, c.margin);
        if (c.filter == FilterWhitenArea) FilterWhitenRelease((WhitenParams *)params);
        EXPECT_TRUE(Pixels(doc) == Pixels(twin));
        // Guards against a case whose filter and dialog both leave the pixels unchanged and so
        // match trivially.
        EXPECT_TRUE(Pixels(doc) != before);
        DocDestroy(doc);
        DocDestroy(twin);
    }
}

TEST_F(EffectDialog, UniformNoiseAndMonochromePackTheirFlags) {
    Document *doc = MakeDocument(64, 48);
    Document *twin = Twin(doc);
    Script s;
    // CB_SETCURSEL sends no notification, so the CBN_SELCHANGE that the dialog reacts to is sent
    // by hand after choosing index 1.
    s.WaitDialog(L"Add Noise").SetText(1 + DlgValueBoxOffset, L"25").ClickItem(51).Do([](HWND d) {
        SendMessageW(Item(d, 22), CB_SETCURSEL, 1, 0);  // "Uniform"
        SendMessageW(d, WM_COMMAND, MAKEWPARAM(22 + DlgItemIdOffset, CBN_SELCHANGE), (LPARAM)Item(d, 22));
    }).Ok();
    s.Start();
    EXPECT_TRUE(EffectDlgAddNoise(owner(), doc));
    // These are the values the dialog is expected to pack after 25 is typed, item 51 is clicked
    // and Uniform is chosen.
    AddNoiseParams p = {25, 1, 0};
    ImageCmdApplyFilter(twin, L"Add Noise", FilterAddNoise, &p, 0);
    EXPECT_TRUE(Pixels(doc) == Pixels(twin));
    DocDestroy(doc);
    DocDestroy(twin);
}

TEST_F(EffectDialog, SpiralColoursFollowTheToolColours) {
    // The secondary colour box is the selected one: its colour goes into "Color 1:".
    gTool.primary = 0xFFFF0000u;
    gTool.secondary = 0xFF0000FFu;
    gTool.secondarySelected = 1;
    Document *doc = MakeDocument(64, 48);
    SelectRect(doc, {8, 8, 56, 40});
    Document *twin = Twin(doc);
    u32 c1 = 0, c2 = 0, swapped1 = 0, reset1 = 0;
    Script s;
    // The colour boxes (items 20 and 21) hold their colour in GWLP_USERDATA. Item 24 swaps the two
    // colours and item 23 resets them to the tool colours. The final swap leaves red as colour 1
    // before OK.
    s.WaitDialog(L"Spiral").Do([&](HWND d) {
        c1 = (u32)GetWindowLongPtrW(Item(d, 20), GWLP_USERDATA);
        c2 = (u32)GetWindowLongPtrW(Item(d, 21), GWLP_USERDATA);
    }).ClickItem(24).Do([&](HWND d) { swapped1 = (u32)GetWindowLongPtrW(Item(d, 20), GWLP_USERDATA); })
        .ClickItem(23).Do([&](HWND d) { reset1 = (u32)GetWindowLongPtrW(Item(d, 20), GWLP_USERDATA); })
        .ClickItem(24).ClickItem(51).Ok();
    s.Start();
    EXPECT_TRUE(EffectDlgSpiral(owner(), doc));
    EXPECT_EQ(c1, 0xFF0000FFu);
    EXPECT_EQ(c2, 0xFFFF0000u);
    EXPECT_EQ(swapped1, 0xFFFF0000u);
    EXPECT_EQ(reset1, 0xFF0000FFu);
    // Red and blue reflect the final swap. 12, 100 and 2 are values nobody typed, so they come
    // from a fresh setting. The trailing 1 follows the click on item 51.
    SpiralParams p = {0xFFFF0000u, 0xFF0000FFu, 12.0f, 100.0f, 2.0f, 1};
    ImageCmdApplyFilter(twin, L"Spiral", FilterSpiral, &p, 0);
    EXPECT_TRUE(Pixels(doc) == Pixels(twin));
    // Colours are remembered as six hex digits, RRGGBB, with the alpha byte left out.
    EXPECT_EQ(ReadSetting(L"Dlg Spiral", L"c20"), L"FF0000");
    EXPECT_EQ(ReadSetting(L"Dlg Spiral", L"c21"), L"0000FF");
    DocDestroy(doc);
    DocDestroy(twin);
}

TEST_F(EffectDialog, ToolDragIsCancelledBeforeTheDialog) {
    Document *doc = MakeDocument(64, 48);
    std::vector<u32> before = Pixels(doc);
    // Starts a brush stroke and leaves it mid-drag, so the dialog opens while a tool drag is still
    // open.
    ToolInit();
    ToolSwitchSettings(gTool.tool, ToolIdBrush);
    gTool.tool = ToolIdBrush;
    ToolMouseDown(doc, 10, 10, ToolButtonLeft, 0);
    ToolMouseDrag(doc, 40, 30, MK_LBUTTON, 0);
    ASSERT_TRUE(ToolIsDragging());
    ASSERT_TRUE(Pixels(doc) != before);  // the stroke has painted
    bool draggingInDialog = true;
    Script s;
    // Checked from inside the open dialog, so the drag must already have ended before the dialog
    // showed.
    s.WaitDialog(L"Pixelate").Do([&](HWND) {
        draggingInDialog = ToolIsDragging();
    }).Cancel();
    s.Start();
    EXPECT_FALSE(EffectDlgPixelate(owner(), doc));
    EXPECT_FALSE(draggingInDialog);
    EXPECT_TRUE(Pixels(doc) == before);  // the stroke was taken back, the preview too
    EXPECT_EQ(doc->undoCount, 0);
    DocDestroy(doc);
}

}  // namespace
