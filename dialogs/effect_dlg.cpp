// The effect dialog and its sixteen descriptors. While the dialog is open the filter is
// previewed on the active layer itself, from a saved copy of the pixels around the selection;
// every way out puts the saved pixels back first, so Apply's undo record sees the originals and
// Cancel leaves the layer and the modified flag exactly as they were.
#include "dialogs/effect_dlg.h"

#include <cmath>
#include <cstring>

#include "dialogs/dialog.h"
#include "engine/adjust.h"
#include "engine/document.h"
#include "engine/effect_filters.h"
#include "engine/effects.h"
#include "engine/selection.h"
#include "engine/spiral.h"
#include "engine/whiten.h"

// Item numbers of the dialog's controls (sliders are items 1..6).
enum : i32 {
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
    kPreviewFirstMs = 10,    // the first preview, as soon as the dialog shows
    kPreviewChangeMs = 90,   // after the last of a burst of changes
    kPreviewToggleMs = 1,    // "Live preview" switched
};

struct EffectPreview {
    const EffectDescriptor *descriptor;
    Document *doc;
    Layer *layer;               // the active layer at start
    Rect inner;                 // selection bounds clipped to the layer
    Rect outer;                 // inner grown by the preview margin, clipped to the layer
    u32 *saved;                 // the layer's pixels inside outer, rows packed, owned
    u8 savedModified;
    u8 previewApplied;
    alignas(8) u8 params[64];   // the filter's parameter record
    u32 *scratch;               // outer-sized buffer the preview filters, owned, reused
};

// Two values the packers cannot get from their arguments, published just before a packer runs.
static i32 gEffectListChoice;
static u32 gEffectColour1, gEffectColour2;  // 0xFFRRGGBB

// ---------------------------------------------------------------------------------------------
// Parameter packers. "int" truncates toward zero, as the filters' records expect.

static i32 Int(double v) { return (i32)v; }

static void PackBrightnessContrastParams(const double v[6], u8, void *out) {
    BrightnessContrastParams *p = (BrightnessContrastParams *)out;
    p->brightness = Int(v[0]);
    p->contrast = Int(v[1]);
}

static void PackGammaParams(const double v[6], u8, void *out) {
    GammaParams *p = (GammaParams *)out;
    p->gamma = (float)v[0];
    p->redShift = Int(v[1]);
    p->greenShift = Int(v[2]);
    p->blueShift = Int(v[3]);
}

static void PackHslParams(const double v[6], u8, void *out) {
    HslParams *p = (HslParams *)out;
    p->hue = Int(v[0]);
    p->saturation = Int(v[1]);
    p->lightness = Int(v[2]);
}

static void PackColorizeParams(const double v[6], u8 check, void *out) { PackHslParams(v, check, out); }

static void PackIntParams(const double v[6], u8, void *out) {
    i32 value = Int(v[0]);
    memcpy(out, &value, sizeof value);
}

static void PackFloatParams(const double v[6], u8, void *out) {
    float value = (float)v[0];
    memcpy(out, &value, sizeof value);
}

static void PackLensBlurParams(const double v[6], u8, void *out) {
    LensBlurParams *p = (LensBlurParams *)out;
    p->radius = (float)v[0];
    p->glow = (float)v[1];
}

static void PackMotionBlurParams(const double v[6], u8, void *out) {
    MotionBlurParams *p = (MotionBlurParams *)out;
    p->distance = (float)v[0];
    p->angle = (float)v[1];
}

static void PackSharpenParams(const double v[6], u8, void *out) {
    SharpenParams *p = (SharpenParams *)out;
    p->radius = (float)v[0];
    p->amount = Int(v[1]);
    p->threshold = Int(v[2]);
}

static void PackAddNoiseParams(const double v[6], u8 check, void *out) {
    AddNoiseParams *p = (AddNoiseParams *)out;
    p->amount = Int(v[0]);
    p->monochromatic = check ? 1 : 0;
    p->gaussian = gEffectListChoice == 0 ? 1 : 0;
}

static void PackPixelateParams(const double v[6], u8 check, void *out) { PackIntParams(v, check, out); }

// Six floats in slider order: the HDR Tone Map and Whiten Area records.
static void PackSixFloats(const double v[6], float *out) {
    for (i32 i = 0; i < 6; i++) out[i] = (float)v[i];
}

static void PackHdrToneMapParams(const double v[6], u8, void *out) {
    HdrToneMapParams *p = (HdrToneMapParams *)out;
    float f[6];
    PackSixFloats(v, f);
    p->exposure = f[0];
    p->compression = f[1];
    p->detail = f[2];
    p->saturation = f[3];
    p->gamma = f[4];
    p->smoothing = f[5];
}

static void PackWhitenParams(const double v[6], u8, void *out) {
    WhitenParams *p = (WhitenParams *)out;
    float f[6];
    PackSixFloats(v, f);
    p->darkDetection = f[0];
    p->fillBrightness = f[1];
    p->fillSaturation = f[2];
    p->tintHue = f[3];
    p->tintIntensity = f[4];
    p->edgeFeather = f[5];
}

static void PackSpiralParams(const double v[6], u8 check, void *out) {
    SpiralParams *p = (SpiralParams *)out;
    p->color1 = gEffectColour1;
    p->color2 = gEffectColour2;
    p->thickness = (float)v[0];
    p->radius = (float)v[1];
    p->softness = (float)v[2];
    p->counterClockwise = check ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Descriptors

static const wchar_t *const kNoiseDistributions[] = {L"Gaussian", L"Uniform"};

#define SYM SliderSymmetric
#define LIN SliderLinear
#define CUR SliderCurved

static const EffectDescriptor kBrightnessContrast = {
    L"Brightness / Contrast", L"Brightness/Contrast",
    {{L"Brightness:", -100, 100, 0, 0, SYM}, {L"Contrast:", -100, 100, 0, 0, SYM}}, 2,
    nullptr, FilterBrightnessContrast, PackBrightnessContrastParams, EffectMarginNone, 1};

static const EffectDescriptor kGamma = {
    L"Gamma", L"Gamma",
    {{L"Gamma:", 0.3, 3, 1, 2, LIN},
     {L"Red shift:", -100, 100, 0, 0, SYM},
     {L"Green shift:", -100, 100, 0, 0, SYM},
     {L"Blue shift:", -100, 100, 0, 0, SYM}}, 4,
    nullptr, FilterGamma, PackGammaParams, EffectMarginNone, 1};

static const EffectDescriptor kHueSaturation = {
    L"Hue / Saturation / Lightness", L"Hue/Saturation",
    {{L"Hue:", -180, 180, 0, 0, SYM},
     {L"Saturation:", -100, 100, 0, 0, SYM},
     {L"Lightness:", -100, 100, 0, 0, SYM}}, 3,
    nullptr, FilterHueSaturation, PackHslParams, EffectMarginNone, 1};

static const EffectDescriptor kColorize = {
    L"Colorize", L"Colorize",
    {{L"Hue:", 0, 360, 200, 0, LIN},
     {L"Saturation:", 0, 100, 60, 0, LIN},
     {L"Lightness:", -100, 100, 0, 0, SYM}}, 3,
    nullptr, FilterColorize, PackColorizeParams, EffectMarginNone, 1};

static const EffectDescriptor kPosterize = {
    L"Posterize", L"Posterize", {{L"Levels per channel:", 2, 32, 4, 0, LIN}}, 1,
    nullptr, FilterPosterize, PackIntParams, EffectMarginNone, 1};

static const EffectDescriptor kThreshold = {
    L"Threshold", L"Threshold", {{L"Threshold:", 0, 255, 128, 0, LIN}}, 1,
    nullptr, FilterThreshold, PackIntParams, EffectMarginNone, 1};

static const EffectDescriptor kGaussianBlur = {
    L"Gaussian Blur", L"Gaussian Blur", {{L"Radius (px):", 0.1, 100, 3, 1, CUR}}, 1,
    nullptr, FilterGaussianBlur, PackFloatParams, EffectMarginBlur, 1};

static const EffectDescriptor kBlur = {
    L"Blur", L"Blur", {{L"Strength (px):", 1, 50, 2, 0, CUR}}, 1,
    nullptr, FilterBlur, PackFloatParams, EffectMarginBlur, 1};

static const EffectDescriptor kLensBlur = {
    L"Lens Blur", L"Lens Blur",
    {{L"Radius (px):", 1, 60, 8, 0, CUR}, {L"Highlight glow:", 0, 20, 4, 1, LIN}}, 2,
    nullptr, FilterLensBlur, PackLensBlurParams, EffectMarginBlur, 1};

static const EffectDescriptor kMotionBlur = {
    L"Motion Blur", L"Motion Blur",
    {{L"Distance (px):", 1, 300, 20, 0, CUR}, {L"Angle (\x00B0):", -180, 180, 0, 0, LIN}}, 2,
    nullptr, FilterMotionBlur, PackMotionBlurParams, EffectMarginBlur, 1};

static const EffectDescriptor kSharpen = {
    L"Sharpen", L"Sharpen",
    {{L"Radius (px):", 0.3, 20, 1.5, 1, CUR},
     {L"Amount (%):", 0, 500, 100, 0, CUR},
     {L"Threshold:", 0, 60, 0, 0, CUR}}, 3,
    nullptr, FilterSharpen, PackSharpenParams, EffectMarginBlur, 1};

static const EffectDescriptor kAddNoise = {
    L"Add Noise", L"Add Noise", {{L"Amount (%):", 1, 100, 20, 0, CUR}}, 1,
    L"Monochromatic (gray) noise", FilterAddNoise, PackAddNoiseParams, EffectMarginNone, 1,
    nullptr, nullptr, L"Distribution:", kNoiseDistributions, 2};

static const EffectDescriptor kPixelate = {
    L"Pixelate", L"Pixelate", {{L"Block size (px):", 2, 200, 8, 0, CUR}}, 1,
    nullptr, FilterPixelate, PackPixelateParams, EffectMarginNone, 1};

static const EffectDescriptor kHdrToneMap = {
    L"HDR Tone Map", L"HDR Tone Map",
    {{L"Exposure (EV):", -3, 3, 0, 1, LIN},
     {L"Range compression:", 0.2, 1, 0.55, 2, LIN},
     {L"Local detail:", 0.5, 3, 1.5, 2, LIN},
     {L"Color saturation:", 0.5, 1.5, 1, 2, LIN},
     {L"Gamma:", 0.5, 2, 1, 2, LIN},
     {L"Smoothing radius:", 4, 100, 30, 0, LIN}}, 6,
    nullptr, FilterHdrToneMap, PackHdrToneMapParams, EffectMarginWholeLayer, 0};

static const EffectDescriptor kSpiral = {
    L"Spiral", L"Spiral",
    {{L"Line thickness (px):", 1, 200, 12, 0, LIN},
     {L"Radius (%):", 5, 150, 100, 0, LIN},
     {L"Edge softness (px):", 0, 60, 2, 0, LIN}}, 3,
    L"Spiral turns counter-clockwise", FilterSpiral, PackSpiralParams, EffectMarginNone, 1,
    L"Color 1:", L"Color 2:"};

static const EffectDescriptor kWhitenArea = {
    L"Whiten Area", L"Whiten Area",
    {{L"Dark detection (%):", -30, 80, 15, 0, LIN},
     {L"Fill brightness (%):", 0, 100, 0, 0, LIN},
     {L"Fill saturation (%):", 0, 300, 100, 0, LIN},
     {L"Tint hue (degrees):", 0, 360, 0, 0, LIN},
     {L"Tint intensity (%):", 0, 100, 0, 0, LIN},
     {L"Edge feather (px):", 0, 40, 4, 0, LIN}}, 6,
    nullptr, FilterWhitenArea, PackWhitenParams, EffectMarginNone, 1};

#undef SYM
#undef LIN
#undef CUR

// ---------------------------------------------------------------------------------------------
// Preview

// Writes the inner rectangle: the filtered pixels (or, for null, the saved ones) through the
// selection mask, exactly as ImageCmdApplyFilter blends its result. The margin is never written.
static void EffectDlgWritePreview(EffectPreview *st, const u32 *pixels, bool refresh) {
    Layer *layer = st->layer;
    const Document *doc = st->doc;
    i32 ow = st->outer.x1 - st->outer.x0;
    i32 iw = st->inner.x1 - st->inner.x0;
    for (i32 y = st->inner.y0; y < st->inner.y1; y++) {
        size_t offset = (size_t)(y - st->outer.y0) * ow + (st->inner.x0 - st->outer.x0);
        const u32 *o = st->saved + offset;
        const u32 *p = pixels ? pixels + offset : o;
        u32 *dst = layer->pixels + (size_t)y * layer->width + st->inner.x0;
        if (!doc->selMask) {
            memcpy(dst, p, (size_t)iw * sizeof(u32));
            continue;
        }
        const u8 *mask = doc->selMask + (size_t)y * doc->width + st->inner.x0;
        for (i32 i = 0; i < iw; i++) {
            u32 m = mask[i];
            dst[i] = m == 255 ? p[i] : (m == 0 ? o[i] : LerpArgb(o[i], p[i], (i32)m));
        }
    }
    if (refresh) LayerInvalidateRect(st->doc, st->doc->activeLayer, st->inner);
}

static void EffectDlgReadParams(Dialog *dlg, EffectPreview *st) {
    const EffectDescriptor *d = st->descriptor;
    double values[6] = {};
    for (i32 i = 1; i <= d->sliderCount && i <= 6; i++) values[i - 1] = DlgGetValue(dlg, i);
    memset(st->params, 0, sizeof st->params);
    if (d->listTexts) {
        i32 choice = DlgListSelection(dlg, kItemList);
        gEffectListChoice = choice < 0 ? 0 : (choice >= d->listCount ? d->listCount - 1 : choice);
    }
    if (d->colourLabel1) {
        gEffectColour1 = DlgSwatchColor(dlg, kItemColour1) | 0xFF000000u;
        gEffectColour2 = DlgSwatchColor(dlg, kItemColour2) | 0xFF000000u;
    }
    u8 check = d->checkLabel && DlgIsChecked(dlg, kItemCheck) ? 1 : 0;
    d->packer(values, check, st->params);
}

static void EffectDlgOnTimer(Dialog *dlg) {
    EffectPreview *st = (EffectPreview *)dlg->context;
    if (DlgIsChecked(dlg, kItemLivePreview)) {
        EffectDlgReadParams(dlg, st);
        i32 ow = st->outer.x1 - st->outer.x0, oh = st->outer.y1 - st->outer.y0;
        size_t count = (size_t)ow * (size_t)oh;
        if (!st->scratch) st->scratch = (u32 *)XMalloc(count * sizeof(u32));
        memcpy(st->scratch, st->saved, count * sizeof(u32));
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        st->descriptor->filter(st->scratch, ow, oh, st->params);
        SetCursor(previous);
        EffectDlgWritePreview(st, st->scratch, true);
        st->previewApplied = 1;
    } else if (st->previewApplied) {
        EffectDlgWritePreview(st, nullptr, true);
        st->previewApplied = 0;
    }
}

static void SetToolColours(Dialog *dlg) {
    DlgSetSwatchColor(dlg, kItemColour1, DlgSelectedColour() | 0xFF000000u);
    DlgSetSwatchColor(dlg, kItemColour2, DlgOtherColour() | 0xFF000000u);
}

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

static void BuildControls(Dialog *dlg, const EffectDescriptor *d) {
    if (d->colourLabel1) {
        DlgAddColor(dlg, kItemColour1, d->colourLabel1, DlgSelectedColour());
        DlgAddColor(dlg, kItemColour2, d->colourLabel2, DlgOtherColour());
        DlgAddButton(dlg, kItemUseToolColours, L"Use primary && secondary", 170);
        DlgAddButton(dlg, kItemSwapColours, L"Swap colors", 170);
    }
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
    Layer *layer = doc ? DocActiveLayer(doc) : nullptr;
    if (!layer) return false;
    DlgCancelToolDrag(doc);

    EffectPreview st = {};
    st.descriptor = d;
    st.doc = doc;
    st.layer = layer;
    st.savedModified = doc->modified;
    Rect sel;
    SelBounds(&sel, doc);
    st.inner = RectClip(sel, layer->width, layer->height);
    if (RectIsEmpty(st.inner)) return false;

    // The preview sees as far as the largest value the first slider can take.
    i32 previewMargin = EffectMarginPixels(d->margin, (float)d->sliders[0].max);
    st.outer = RectGrow(st.inner, previewMargin, layer->width, layer->height);
    i32 ow = st.outer.x1 - st.outer.x0, oh = st.outer.y1 - st.outer.y0;
    st.saved = (u32 *)XMalloc((size_t)ow * (size_t)oh * sizeof(u32));
    for (i32 y = 0; y < oh; y++)
        memcpy(st.saved + (size_t)y * ow,
               layer->pixels + (size_t)(st.outer.y0 + y) * layer->width + st.outer.x0,
               (size_t)ow * sizeof(u32));

    Dialog *dlg = DlgCreate(owner, d->title, 440, 130);
    dlg->context = &st;
    dlg->onChange = EffectDlgOnChange;
    dlg->onTimer = EffectDlgOnTimer;
    dlg->remember = 1;
    BuildControls(dlg, d);
    if (DlgIsChecked(dlg, kItemLivePreview)) DlgSetTimer(dlg, kPreviewFirstMs);

    bool applied = DlgRunModal(dlg, L"Apply", true);
    if (applied) {
        EffectDlgReadParams(dlg, &st);
        if (st.previewApplied) EffectDlgWritePreview(&st, nullptr, false);
        doc->modified = st.savedModified;
        alignas(8) u8 params[64];
        memcpy(params, st.params, sizeof params);
        i32 margin = EffectMarginPixels(d->margin, (float)DlgGetValue(dlg, 1));
        DlgDestroy(dlg);
        ImageCmdApplyFilter(doc, d->undoLabel, d->filter, params, margin);
    } else {
        if (st.previewApplied) {
            EffectDlgWritePreview(&st, nullptr, true);
            doc->modified = st.savedModified;
        }
        DlgDestroy(dlg);
    }
    XFree(st.scratch);
    XFree(st.saved);
    return applied;
}

bool EffectDlgBrightnessContrast(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kBrightnessContrast); }
bool EffectDlgGamma(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kGamma); }
bool EffectDlgHueSaturation(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kHueSaturation); }
bool EffectDlgColorize(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kColorize); }
bool EffectDlgPosterize(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kPosterize); }
bool EffectDlgThreshold(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kThreshold); }
bool EffectDlgGaussianBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kGaussianBlur); }
bool EffectDlgBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kBlur); }
bool EffectDlgLensBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kLensBlur); }
bool EffectDlgMotionBlur(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kMotionBlur); }
bool EffectDlgSharpen(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kSharpen); }
bool EffectDlgAddNoise(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kAddNoise); }
bool EffectDlgPixelate(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kPixelate); }
bool EffectDlgHdrToneMap(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kHdrToneMap); }
bool EffectDlgSpiral(HWND owner, Document *doc) { return EffectDlgRun(owner, doc, &kSpiral); }

// Whiten Area reads the selection's shape through a mask the engine prepares around the run.
bool EffectDlgWhitenArea(HWND owner, Document *doc) {
    if (!FilterWhitenPrepare(doc)) return false;
    bool applied = EffectDlgRun(owner, doc, &kWhitenArea);
    FilterWhitenRelease();
    return applied;
}
