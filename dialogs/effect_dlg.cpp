// The effect dialog. While it is open the filter is previewed on the active layer itself, from
// a saved copy of the pixels around the selection; every way out puts the saved pixels back
// first, so Apply's undo record sees the originals and Cancel leaves the layer and the
// modified flag exactly as they were.
#include "dialogs/effect_dlg.h"

#include <cstring>

#include "canvas/tools.h"
#include "dialogs/dialog.h"
#include "engine/document.h"
#include "engine/whiten.h"

// Item numbers of the dialog's controls (sliders are items 1..6).
enum : i32 {
    // Items 20..24 and 50..51 sit above the six slider items and stay inside the 0..91 item range
    // that the framework's per-control arrays cover. Items 20, 21, 22 and 51 are the numbers
    // EffectDescriptor's fields name.
    kItemColour1 = 20,
    kItemColour2 = 21,
    kItemList = 22,
    kItemUseToolColours = 23,
    kItemSwapColours = 24,
    kItemLivePreview = 50,
    kItemCheck = 51,
};

// Delays of the one-shot preview timer, in milliseconds.
enum : u32 {
    // Armed only when Live preview starts checked. The framework holds the timer until the dialog
    // is on the screen, so the first preview never paints over a dialog that is not yet shown.
    kPreviewFirstMs = 10,    // the first preview, as soon as the dialog is on the screen
    kPreviewChangeMs = 90,   // after the last of a burst of changes
    kPreviewToggleMs = 1,    // "Live preview" switched
};

// ---------------------------------------------------------------------------------------------
// Callbacks

static void EffectDlgReadParams(Dialog *dlg, EffectPreview *st) {
    // Slider slots past sliderCount stay 0, and params is zeroed before the packer fills it. The
    // list choice and swatch colours are published in globals first, because the packer reads them
    // during the call on the last line.
    const EffectDescriptor *d = st->descriptor;
    double values[6] = {};
    for (i32 i = 1; i <= d->sliderCount && i <= 6; i++) values[i - 1] = DlgGetValue(dlg, i);
    memset(st->params, 0, sizeof st->params);
    if (d->listTexts) {
        i32 choice = DlgListSelection(dlg, kItemList);
        // Clamped into 0..listCount-1. For Add Noise with 2 entries, no selection (-1) gives 0 and
        // a choice of 5 gives 1.
        gEffectListChoice = choice < 0 ? 0 : (choice >= d->listCount ? d->listCount - 1 : choice);
    }
    if (d->colourLabel1) {
        // The alpha is forced opaque, so the packers get 0xFFRRGGBB whatever alpha the swatch
        // holds.
        gEffectColour1 = DlgSwatchColor(dlg, kItemColour1) | 0xFF000000u;
        gEffectColour2 = DlgSwatchColor(dlg, kItemColour2) | 0xFF000000u;
    }
    // Item 51 exists only when the descriptor has a check label; without one the packer always
    // gets 0.
    u8 check = d->checkLabel && DlgIsChecked(dlg, kItemCheck) ? 1 : 0;
    d->packer(values, check, st->params);
}

// The filter runs synchronously on the UI thread, so the wait cursor shows until it returns. With
// Live preview off, any preview on the layer is replaced by the saved pixels and redrawn. Clearing
// previewApplied stops the exit paths from restoring a second time.
static void EffectDlgOnTimer(Dialog *dlg) {
    EffectPreview *st = (EffectPreview *)dlg->context;
    if (DlgIsChecked(dlg, kItemLivePreview)) {
        EffectDlgReadParams(dlg, st);
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        EffectPreviewRun(st);
        SetCursor(previous);
    } else if (st->previewApplied) {
        EffectPreviewWrite(st, nullptr, true);
        st->previewApplied = 0;
    }
}

static void SetToolColours(Dialog *dlg) {
    DlgSetSwatchColor(dlg, kItemColour1, ToolSelectedColour() | 0xFF000000u);
    DlgSetSwatchColor(dlg, kItemColour2, ToolOtherColour() | 0xFF000000u);
}

// Every change that affects the result reschedules the one-shot preview. The two buttons write the
// swatches themselves and then set the timer. Switching Live preview uses a 1 ms delay, so the
// layer shows or loses the preview almost at once. Other items, such as OK and Cancel, start no
// preview.
static void EffectDlgOnChange(Dialog *dlg, i32 item) {
    switch (item) {
    case kItemUseToolColours:
        SetToolColours(dlg);
        DlgSetTimer(dlg, kPreviewChangeMs);
        break;
    case kItemSwapColours: {
        u32 c1 = DlgSwatchColor(dlg, kItemColour1), c2 = DlgSwatchColor(dlg, kItemColour2);
        DlgSetSwatchColor(dlg, kItemColour1, c2);
        DlgSetSwatchColor(dlg, kItemColour2, c1);
        DlgSetTimer(dlg, kPreviewChangeMs);
        break;
    }
    case kItemLivePreview:
        DlgSetTimer(dlg, kPreviewToggleMs);
        break;
    case 1: case 2: case 3: case 4: case 5: case 6:
    case kItemColour1: case kItemColour2: case kItemList: case kItemCheck:
        DlgSetTimer(dlg, kPreviewChangeMs);
        break;
    default:
        break;
    }
}

// Rows are laid out top to bottom: swatches and their buttons, sliders, list, check box, and then
// Live preview after a 4 px scaled gap. Because dlg->remember is set, these controls may come back
// with remembered values instead of the descriptor defaults.
static void BuildControls(Dialog *dlg, const EffectDescriptor *d) {
    if (d->colourLabel1) {
        DlgAddColor(dlg, kItemColour1, d->colourLabel1, ToolSelectedColour());
        DlgAddColor(dlg, kItemColour2, d->colourLabel2, ToolOtherColour());
        DlgAddButton(dlg, kItemUseToolColours, L"Use primary && secondary", 170);
        DlgAddButton(dlg, kItemSwapColours, L"Swap colors", 170);
    }
    // Slider i is item i + 1, which is the numbering EffectDlgReadParams reads back.
    for (i32 i = 0; i < d->sliderCount && i < 6; i++) {
        const EffectSlider &s = d->sliders[i];
        if (s.curve == SliderLinear)
            DlgAddSlider(dlg, i + 1, s.label, s.min, s.max, s.def, s.decimals);
        else
            DlgAddCurvedSlider(dlg, i + 1, s.label, s.min, s.max, s.def, s.decimals,
                               s.curve == SliderSymmetric);
    }
    if (d->listTexts) DlgAddList(dlg, kItemList, d->listLabel, d->listTexts, d->listCount, 0, 0);
    if (d->checkLabel) DlgAddCheck(dlg, kItemCheck, d->checkLabel, 0);
    dlg->cursorY += DlgScale(4);
    DlgAddCheck(dlg, kItemLivePreview, L"Live preview", d->previewDefault);
}

bool EffectDlgRun(HWND owner, Document *doc, const EffectDescriptor *d) {
    // With no document or no active layer, the function returns false and no dialog appears.
    if (!doc || !DocActiveLayer(doc)) return false;
    DlgCancelToolDrag(doc);
    EffectPreview st;
    // Begin fails when the selection misses the layer; nothing was allocated, so EffectPreviewEnd
    // is not needed.
    if (!EffectPreviewBegin(&st, doc, d)) return false;

    Dialog *dlg = DlgCreate(owner, d->title, 440, 130);
    // The context points at this stack frame; that is valid because the dialog is destroyed before
    // the function returns.
    dlg->context = &st;
    dlg->onChange = EffectDlgOnChange;
    dlg->onTimer = EffectDlgOnTimer;
    dlg->remember = 1;
    BuildControls(dlg, d);
    // This tests the built check box, not d->previewDefault, so a remembered Live preview setting
    // decides whether the first preview runs.
    if (DlgIsChecked(dlg, kItemLivePreview)) DlgSetTimer(dlg, kPreviewFirstMs);

    bool applied = DlgRunModal(dlg, L"Apply", true);
    if (applied) {
        // Read once more because the last change may have come inside the 90 ms delay, and its
        // preview would then never have run. This must happen before DlgDestroy, while the
        // controls still exist.
        EffectDlgReadParams(dlg, &st);
        if (st.previewApplied) EffectPreviewWrite(&st, nullptr, false);
        doc->modified = st.savedModified;
        alignas(8) u8 params[64];
        memcpy(params, st.params, sizeof params);
        // The margin comes from slider 1's chosen value, not from its maximum as in
        // EffectPreviewBegin. For example, Gaussian Blur at radius 3 gets the margin for 3.
        i32 margin = EffectMarginPixels(d->margin, (float)DlgGetValue(dlg, 1));
        // The dialog is gone before the filter runs. The packed record has already been copied
        // into params.
        DlgDestroy(dlg);
        ImageCmdApplyFilter(doc, d->undoLabel, d->filter, params, margin);
    } else {
        // When no preview was ever written, the layer and the modified flag are untouched, so
        // nothing is restored.
        if (st.previewApplied) {
            EffectPreviewWrite(&st, nullptr, true);
            doc->modified = st.savedModified;
        }
        DlgDestroy(dlg);
    }
    EffectPreviewEnd(&st);
    return applied;
}

bool EffectDlgBrightnessContrast(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectBrightnessContrast); }
bool EffectDlgGamma(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectGamma); }
bool EffectDlgHueSaturation(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectHueSaturation); }
bool EffectDlgColorize(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectColorize); }
bool EffectDlgPosterize(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectPosterize); }
bool EffectDlgThreshold(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectThreshold); }
bool EffectDlgGaussianBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectGaussianBlur); }
bool EffectDlgBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectBlur); }
bool EffectDlgLensBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectLensBlur); }
bool EffectDlgMotionBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectMotionBlur); }
bool EffectDlgSharpen(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectSharpen); }
bool EffectDlgAddNoise(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectAddNoise); }
bool EffectDlgPixelate(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectPixelate); }
bool EffectDlgHdrToneMap(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectHdrToneMap); }
bool EffectDlgSpiral(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &gEffectSpiral); }

// Whiten Area reads the selection's shape through a mask the engine prepares around the run
// and the packer puts into the parameters.
bool EffectDlgWhitenArea(HWND owner, Document *doc) {
    // If preparation fails, no dialog opens. The shape is released after the run, whether it ended
    // in Apply or Cancel, so the mask stays valid for every packer call, including the final one
    // on Apply.
    if (!FilterWhitenPrepare(doc, &gEffectWhitenShape)) return false;
    bool applied = EffectDlgRun(owner, doc, &gEffectWhitenArea);
    FilterWhitenRelease(&gEffectWhitenShape);
    return applied;
}
