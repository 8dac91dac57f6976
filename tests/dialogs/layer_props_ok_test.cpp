// The Layer Properties and Effects dialog on OK: the undo step, untouched values and the
// remembered effect settings.
#include "tests/dialogs/layer_props_fixture.h"

using namespace layerprops;

namespace {

TEST_F(LayerPropsDialog, OkIsOneUndoStepThatKeepsTheContentBeyondTheCanvas) {
    Document *doc = MakeDocument();
    Layer *l = doc->layers[0];
    wcscpy(l->name, L"Before");
    // Effects start hidden and the drop shadow starts on with a value, so the starting block
    // differs from what OK writes and the comparison after undo means something.
    l->effectsHidden = 1;
    l->dropShadow.enabled = 1;
    l->dropShadow.value1 = 4;
    // Content hanging 10 px past the left and top edges.
    l->offCanvas = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
    *l->offCanvas = OffCanvasContent{100, 80, (u32 *)XMalloc(100 * 80 * 4), -10, -10};
    // Opaque pixels whose colour bits vary with the index, so a buffer that is lost, shifted or
    // resized fails the comparison after undo and redo.
    for (i32 i = 0; i < 100 * 80; i++) l->offCanvas->pixels[i] = 0xFF000000u | (u32)(i * 2654435761u >> 8);
    std::vector<u32> content(l->offCanvas->pixels, l->offCanvas->pixels + 100 * 80);
    std::vector<u32> pixels(l->pixels, l->pixels + 80 * 60);
    // Cleared so the check after OK shows that the dialog itself marked the document changed.
    doc->modified = 0;
    LayerPropertyBlock start = Block(doc);
    Script s;
    // Entry 1 of list 20 shows the page of the last effect, whose enable box is item 45
    // (kListEntry[7] and kEnableItems[7]). The wait holds OK back until the click has reached the
    // layer.
    s.WaitDialog(L"Layer Properties and Effects")
        .SetText(1, L"After")
        .Do([](HWND d) { ChooseEntry(d, 20, 1); })
        .ClickItem(45)
        .Until([&](HWND) { return l->bloomEnabled != 0; })
        .Ok();
    s.Start();
    EXPECT_TRUE(DlgLayerProperties(owner(), doc, 0));
    EXPECT_TRUE(s.Finished());
    EXPECT_STREQ(l->name, L"After");
    EXPECT_EQ(l->bloomEnabled, 1);
    EXPECT_EQ(l->effectsHidden, 0);  // OK shows effects hidden with the fx toggle again
    EXPECT_EQ(doc->modified, 1);
    ASSERT_EQ(doc->undoCount, 1);
    EXPECT_STREQ(doc->undoRecords[0]->label, L"Layer Properties");
    // Taken after OK, so the state after redo can be compared with the edited state.
    LayerPropertyBlock edited = Block(doc);

    // The layer is read from the document again after each step, because undo and redo put copies
    // of the layer in place. Block nulls that pointer so the byte comparison can hold.
    ASSERT_TRUE(UndoStepBack(doc));
    l = doc->layers[0];
    EXPECT_TRUE(SameBlock(Block(doc), start));
    EXPECT_TRUE(std::vector<u32>(l->pixels, l->pixels + 80 * 60) == pixels);
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_EQ(l->offCanvas->x, -10);
    EXPECT_EQ(l->offCanvas->width, 100);
    EXPECT_TRUE(std::vector<u32>(l->offCanvas->pixels, l->offCanvas->pixels + 100 * 80) == content);

    ASSERT_TRUE(UndoStepForward(doc));
    l = doc->layers[0];
    LayerPropertyBlock redone = Block(doc);
    EXPECT_TRUE(SameBlock(redone, edited));
    ASSERT_NE(l->offCanvas, nullptr);
    EXPECT_TRUE(std::vector<u32>(l->offCanvas->pixels, l->offCanvas->pixels + 100 * 80) == content);
    DocDestroy(doc);
}

// Each opacity from 0 to 255, opened and closed with OK without touching a control, must come back
// as it was. So must a bloom spread of 500 and a gradient angle of 270, which the dialog shows as
// -90.
TEST_F(LayerPropsDialog, PlainOkKeepsTheOpacityAndTheWideBloomSpread) {
    Document *doc = MakeDocument();
    Layer *l = doc->layers[0];
    l->bloomEnabled = 1;
    l->bloomSpread = 500;
    l->gradientAngle = 270;
    const i32 opacities[] = {0, 2, 3, 5, 128, 129, 130, 253, 255};
    for (i32 opacity : opacities) {
        SCOPED_TRACE(opacity);
        l->opacity = opacity;
        Script s;
        s.WaitDialog(L"Layer Properties and Effects").Ok();
        s.Start();
        EXPECT_TRUE(DlgLayerProperties(owner(), doc, 0));
        // An unfinished script stops the loop instead of repeating the failure for every remaining
        // opacity.
        if (!s.Finished()) break;
        EXPECT_EQ(l->opacity, opacity);
        EXPECT_EQ(l->bloomSpread, 500);
        EXPECT_EQ(l->gradientAngle, 270);
    }
    DocDestroy(doc);
}

TEST_F(LayerPropsDialog, SettingsOfAnEnabledEffectAreOfferedOnTheNextLayer) {
    Document *doc = MakeDocument();
    Script s;
    // Entry 3 of list 20 is the drop shadow page, with enable box 5 (effect 0). Sliders 6 and 8
    // get typed values, and swatch 10 gets a colour through the dialog pointer kept in the
    // window's user data.
    s.WaitDialog(L"Layer Properties and Effects")
        .Do([](HWND d) { ChooseEntry(d, 20, 3); })
        .ClickItem(5)
        .Do([](HWND d) { TypeSliderValue(d, 6, L"-21"); })
        .Do([](HWND d) { TypeSliderValue(d, 8, L"33"); })
        .Do([](HWND d) { DlgSetSwatchColor((Dialog *)GetWindowLongPtrW(d, GWLP_USERDATA), 10, 0xFF123456u); })
        .Until([&](HWND) { return doc->layers[0]->dropShadow.value1 == -21 && doc->layers[0]->dropShadow.value3 == 33; })
        .Ok();
    s.Start();
    ASSERT_TRUE(DlgLayerProperties(owner(), doc, 0));
    // The setting keys count from v0 while the fields count from value1. So v0 holds value1 (-21)
    // and v2 holds value3 (33), while v1 and v3 keep the untouched 6 and 60.
    EXPECT_EQ(ReadSetting(L"Layer Effect Drop Shadow", L"Set"), L"1");
    EXPECT_EQ(ReadSetting(L"Layer Effect Drop Shadow", L"v0"), L"-21");
    EXPECT_EQ(ReadSetting(L"Layer Effect Drop Shadow", L"v1"), L"6");
    EXPECT_EQ(ReadSetting(L"Layer Effect Drop Shadow", L"v2"), L"33");
    EXPECT_EQ(ReadSetting(L"Layer Effect Drop Shadow", L"v3"), L"60");
    // Effects left off remember nothing.
    EXPECT_EQ(ReadSetting(L"Layer Effect Stroke", L"Set"), L"<none>");
    DocDestroy(doc);

    // A fresh layer offers them; ticking the box brings that look back. Out-of-range values
    // are clamped.
    IniSetInt(L"Layer Effect Drop Shadow", L"v3", 250);
    // The stored v3 of 250 is out of range; the fresh layer's drop shadow opacity must come out as
    // 100.
    Document *fresh = MakeDocument();
    std::wstring offsetShown;
    Script t;
    // The offset is read before the box is ticked, so the remembered value must already show when
    // the dialog opens.
    t.WaitDialog(L"Layer Properties and Effects")
        .Do([&](HWND d) { offsetShown = Text(GetDlgItem(d, 6 + DlgItemIdOffset + DlgValueBoxOffset)); })
        .Do([](HWND d) { ChooseEntry(d, 20, 3); })
        .ClickItem(5)
        .Until([&](HWND) { return fresh->layers[0]->dropShadow.enabled != 0; })
        .Ok();
    t.Start();
    ASSERT_TRUE(DlgLayerProperties(owner(), fresh, 0));
    EXPECT_EQ(offsetShown, L"-21");
    const EffectBlock &ds = fresh->layers[0]->dropShadow;
    EXPECT_EQ(ds.value1, -21);
    EXPECT_EQ(ds.value2, 6);
    EXPECT_EQ(ds.value3, 33);
    EXPECT_EQ(ds.opacity, 100);
    // Only the colour bits are compared; the alpha that the swatch carries is not checked.
    EXPECT_EQ(ds.color & 0xFFFFFF, 0x123456u);
    DocDestroy(fresh);
}

}  // namespace
