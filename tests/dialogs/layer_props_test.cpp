// The Layer Properties and Effects dialog while it is open, and Cancel.
#include "tests/dialogs/layer_props_fixture.h"

using namespace layerprops;

namespace {

// Each of the eight effects in turn must change the composite live when ticked on its own page and
// restore it exactly when unticked. Cancel afterwards must leave the block, the composite and the
// undo list as they started.
TEST_F(LayerPropsDialog, EachEffectShowsOnTheCanvasBeforeOkAndCancelTakesItAway) {
    Document *doc = MakeDocument();
    std::vector<u32> before = Composite(doc);
    LayerPropertyBlock start = Block(doc);
    bool shown[LayerFxCount] = {}, gone[LayerFxCount] = {};
    std::wstring entries[LayerFxCount];
    Script s(60000);
    s.WaitDialog(L"Layer Properties and Effects");
    // For each effect: show its page, wait until its enable box is visible, tick it and wait for a
    // changed composite. Then read the list entry's text while it is ticked, untick it and wait
    // for the composite to match again. shown and gone are set inside the waits, so they stay
    // false if a wait never succeeds.
    for (i32 e = 0; e < LayerFxCount; e++) {
        s.Do([e](HWND d) { ChooseEntry(d, 20, kListEntry[e]); })
            .Until([e](HWND d) { return IsWindowVisible(Item(d, kEnableItems[e])) != 0; })
            .ClickItem(kEnableItems[e])
            .Until([&, e](HWND) { return shown[e] = Composite(doc) != before; })
            .Do([&, e](HWND d) {
                wchar_t text[64];
                // Read while the effect is on, when the entry carries two spaces and a check mark
                // after the effect's name.
                SendMessageW(Item(d, 20), CB_GETLBTEXT, (WPARAM)kListEntry[e], (LPARAM)text);
                entries[e] = text;
            })
            .ClickItem(kEnableItems[e])
            .Until([&, e](HWND) { return gone[e] = Composite(doc) == before; });
    }
    s.Cancel();
    s.Start();
    EXPECT_FALSE(DlgLayerProperties(owner(), doc, 0));
    EXPECT_TRUE(s.Finished());
    for (i32 e = 0; e < LayerFxCount; e++) {
        EXPECT_TRUE(shown[e]) << e;
        EXPECT_TRUE(gone[e]) << e;
        EXPECT_EQ(entries[e], std::wstring(gLayerEffectNames[e]) + L"  \u2713");
    }
    EXPECT_TRUE(SameBlock(Block(doc), start));
    EXPECT_TRUE(Composite(doc) == before);
    EXPECT_EQ(doc->undoCount, 0);
    DocDestroy(doc);
}

TEST_F(LayerPropsDialog, CancelAfterLiveChangesLeavesTheLayerByteIdentical) {
    // Runs with the modified flag both clear and set, so Cancel must put back whatever the flag
    // was rather than force one value.
    for (u8 modified : {0, 1}) {
        Document *doc = MakeDocument();
        Layer *l = doc->layers[0];
        wcscpy(l->name, L"Leaf");
        l->opacity = 77;
        l->blendMode = BlendScreen;
        // The dialog shows hidden effects while it is open (the wait sees effectsHidden cleared),
        // and Cancel must hide them again.
        l->effectsHidden = 1;
        l->gradientAngle = 270;
        l->bloomSpread = 500;
        doc->modified = modified;
        LayerPropertyBlock start = Block(doc);
        std::vector<u32> pixels(l->pixels, l->pixels + 80 * 60);
        Script s;
        // Slider 2 at 40 reaches the layer as opacity 102, which is 40 percent of 255. Entry 1 of
        // list 3 gives Multiply, and entry 7 of list 20 shows the stroke page, whose enable box is
        // 39 (effect 6).
        s.WaitDialog(L"Layer Properties and Effects")
            .SetText(1, L"Renamed")
            .Do([](HWND d) { TypeSliderValue(d, 2, L"40"); })
            .Do([](HWND d) { ChooseEntry(d, 3, 1); })
            .Do([](HWND d) { ChooseEntry(d, 20, 7); })
            .ClickItem(39)
            .Until([&](HWND) {
                // Cancel is sent only once every live change has reached the layer, so Cancel has
                // something to put back.
                return l->strokeEnabled && wcscmp(l->name, L"Renamed") == 0 && l->opacity == 102 &&
                       l->blendMode == BlendMultiply && !l->effectsHidden;
            })
            .Cancel();
        s.Start();
        EXPECT_FALSE(DlgLayerProperties(owner(), doc, 0));
        EXPECT_TRUE(s.Finished());
        EXPECT_TRUE(SameBlock(Block(doc), start));
        EXPECT_TRUE(std::vector<u32>(l->pixels, l->pixels + 80 * 60) == pixels);
        EXPECT_EQ(doc->modified, modified);
        EXPECT_EQ(doc->undoCount, 0);
        DocDestroy(doc);
    }
}

// An angle of 270 shows as 270 − 360 = -90 in the value box of slider 37.
TEST_F(LayerPropsDialog, GradientAngleAboveHalfATurnShowsNegative) {
    Document *doc = MakeDocument();
    doc->layers[0]->gradientAngle = 270;
    std::wstring shown;
    Script s;
    s.WaitDialog(L"Layer Properties and Effects")
        .Do([&](HWND d) { shown = Text(GetDlgItem(d, 37 + DlgItemIdOffset + DlgValueBoxOffset)); })
        .Cancel();
    s.Start();
    DlgLayerProperties(owner(), doc, 0);
    EXPECT_EQ(shown, L"-90");
    DocDestroy(doc);
}

// The Reset button, item 66 on the stroke page, puts back thickness 3, opacity 100, smoothness 1,
// the outside position and black, while the enable box stays ticked.
TEST_F(LayerPropsDialog, ResetPutsTheDefaultsBackAndLeavesTheEnableBox) {
    Document *doc = MakeDocument();
    Layer *l = doc->layers[0];
    l->strokeEnabled = 1;
    l->strokeThickness = 40;
    l->strokeOpacity = 20;
    l->strokePosition = StrokeInside;
    l->strokeColor = 0xABCDEF;
    Script s;
    s.WaitDialog(L"Layer Properties and Effects")
        .Do([](HWND d) { ChooseEntry(d, 20, 7); })
        .ClickItem(66)
        .Until([&](HWND) { return l->strokeThickness == 3; })
        .Ok();
    s.Start();
    ASSERT_TRUE(DlgLayerProperties(owner(), doc, 0));
    EXPECT_EQ(l->strokeEnabled, 1);
    EXPECT_EQ(l->strokeThickness, 3);
    EXPECT_EQ(l->strokeOpacity, 100);
    EXPECT_EQ(l->strokeSmoothness, 1);
    EXPECT_EQ(l->strokePosition, StrokeOutside);
    EXPECT_EQ(l->strokeColor & 0xFFFFFF, 0u);
    DocDestroy(doc);
}

// With one layer, both index 1 and index -1 are refused, and no dialog window is left behind.
TEST_F(LayerPropsDialog, AnIndexOutsideTheLayersOpensNothing) {
    Document *doc = MakeDocument();
    EXPECT_FALSE(DlgLayerProperties(owner(), doc, 1));
    EXPECT_FALSE(DlgLayerProperties(owner(), doc, -1));
    EXPECT_FALSE(FindTop(L"VLDlg"));
    DocDestroy(doc);
}

}  // namespace
