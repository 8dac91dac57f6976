// The effect descriptors with their parameter packers, and the preview pass of the effect
// dialog, which needs no window: the filter runs on a copy of the pixels saved around the
// selection and its result is written into the layer through the selection mask.
#include "dialogs/effect_preview.h"

#include <cstring>

#include "engine/adjust.h"
#include "engine/document.h"
#include "engine/effect_filters.h"
#include "engine/effects.h"
#include "engine/selection.h"
#include "engine/spiral.h"
#include "engine/whiten.h"

// Two values the packers cannot get from their arguments, published just before a packer runs.
i32 gEffectListChoice;
// Written by EffectDlgReadParams only when the descriptor has swatch labels; Spiral's packer is
// the one that reads them.
u32 gEffectColour1, gEffectColour2;
// Filled by FilterWhitenPrepare and released by FilterWhitenRelease around the Whiten Area run.
// PackWhitenParams copies only its mask fields.
WhitenParams gEffectWhitenShape;

// ---------------------------------------------------------------------------------------------
// Parameter packers. "int" truncates toward zero, as the filters' records expect.

static i32 Int(double v) { return (i32)v; }

// The sliders have 0 decimals, so truncation only drops float noise; for example, -37.0 becomes
// -37.
static void PackBrightnessContrastParams(const double v[6], u8, void *out) {
    BrightnessContrastParams *p = (BrightnessContrastParams *)out;
    p->brightness = Int(v[0]);
    p->contrast = Int(v[1]);
}

// Gamma keeps its two decimals as a float (for example 1.25); the three shifts are truncated to
// whole numbers.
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

// Colorize fills the same HslParams layout as Hue/Saturation, only from different slider ranges.
static void PackColorizeParams(const double v[6], u8 check, void *out) { PackHslParams(v, check, out); }

// The record is a single i32 at offset 0, which Posterize, Threshold and, through
// PackPixelateParams, Pixelate use.
static void PackIntParams(const double v[6], u8, void *out) {
    i32 value = Int(v[0]);
    memcpy(out, &value, sizeof value);
}

// The record is a single float, used by Gaussian Blur and Blur. Blur's slider has 0 decimals, so
// its strength is always whole.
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

// The radius keeps its decimal as a float, while amount and threshold are truncated.
static void PackSharpenParams(const double v[6], u8, void *out) {
    SharpenParams *p = (SharpenParams *)out;
    p->radius = (float)v[0];
    p->amount = Int(v[1]);
    p->threshold = Int(v[2]);
}

// List entry 0 is "Gaussian" in kNoiseDistributions, so choice 0 sets gaussian to 1 and "Uniform"
// (choice 1) sets it to 0.
static void PackAddNoiseParams(const double v[6], u8 check, void *out) {
    AddNoiseParams *p = (AddNoiseParams *)out;
    p->amount = Int(v[0]);
    p->monochromatic = check ? 1 : 0;
    p->gaussian = gEffectListChoice == 0 ? 1 : 0;
}

static void PackPixelateParams(const double v[6], u8 check, void *out) { PackIntParams(v, check, out); }

// Six floats in slider order: the HDR Tone Map and Whiten Area records.
static void PackSixFloats(const double v[6], float *out) {
    // All six slots are read. Slots past sliderCount would be 0 from EffectDlgReadParams, but both
    // users have six sliders.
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

// The mask pointer is handed on, not copied, so it is only usable until FilterWhitenRelease.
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
    p->mask = gEffectWhitenShape.mask;
    p->maskWidth = gEffectWhitenShape.maskWidth;
    p->maskHeight = gEffectWhitenShape.maskHeight;
}

// The colours come from the globals and are already opaque; the check box selects
// counter-clockwise turns.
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

// Slider curves, as SliderCurve numbers them.
#define LIN 0
// These equal SliderLinear, SliderCurved and SliderSymmetric, and the #undef lines after the table
// keep them local to it.
#define CUR 1
#define SYM 2

// The fields run: title, undo label, sliders as {label, min, max, default, decimals, curve},
// slider count, check label, filter, packer, margin, previewDefault, then the optional swatch
// labels, list label, texts and count. Omitted trailing fields are null or zero.
const EffectDescriptor gEffectBrightnessContrast = {
    L"Brightness / Contrast", L"Brightness/Contrast",
    {{L"Brightness:", -100, 100, 0, 0, SYM}, {L"Contrast:", -100, 100, 0, 0, SYM}}, 2,
    nullptr, FilterBrightnessContrast, PackBrightnessContrastParams, EffectMarginNone, 1};

// With 2 decimals, the linear Gamma slider spans positions 30..300, since a position is the value
// x 100.
const EffectDescriptor gEffectGamma = {
    L"Gamma", L"Gamma",
    {{L"Gamma:", 0.3, 3, 1, 2, LIN},
     {L"Red shift:", -100, 100, 0, 0, SYM},
     {L"Green shift:", -100, 100, 0, 0, SYM},
     {L"Blue shift:", -100, 100, 0, 0, SYM}}, 4,
    nullptr, FilterGamma, PackGammaParams, EffectMarginNone, 1};

const EffectDescriptor gEffectHueSaturation = {
    L"Hue / Saturation / Lightness", L"Hue/Saturation",
    {{L"Hue:", -180, 180, 0, 0, SYM},
     {L"Saturation:", -100, 100, 0, 0, SYM},
     {L"Lightness:", -100, 100, 0, 0, SYM}}, 3,
    nullptr, FilterHueSaturation, PackHslParams, EffectMarginNone, 1};

const EffectDescriptor gEffectColorize = {
    L"Colorize", L"Colorize",
    {{L"Hue:", 0, 360, 200, 0, LIN},
     {L"Saturation:", 0, 100, 60, 0, LIN},
     {L"Lightness:", -100, 100, 0, 0, SYM}}, 3,
    nullptr, FilterColorize, PackColorizeParams, EffectMarginNone, 1};

const EffectDescriptor gEffectPosterize = {
    L"Posterize", L"Posterize", {{L"Levels per channel:", 2, 32, 4, 0, LIN}}, 1,
    nullptr, FilterPosterize, PackIntParams, EffectMarginNone, 1};

const EffectDescriptor gEffectThreshold = {
    L"Threshold", L"Threshold", {{L"Threshold:", 0, 255, 128, 0, LIN}}, 1,
    nullptr, FilterThreshold, PackIntParams, EffectMarginNone, 1};

// EffectPreviewBegin sizes the saved region for the margin at the first slider's largest value,
// here radius 100.
const EffectDescriptor gEffectGaussianBlur = {
    L"Gaussian Blur", L"Gaussian Blur", {{L"Radius (px):", 0.1, 100, 3, 1, CUR}}, 1,
    nullptr, FilterGaussianBlur, PackFloatParams, EffectMarginBlur, 1};

const EffectDescriptor gEffectBlur = {
    L"Blur", L"Blur", {{L"Strength (px):", 1, 50, 2, 0, CUR}}, 1,
    nullptr, FilterBlur, PackFloatParams, EffectMarginBlur, 1};

const EffectDescriptor gEffectLensBlur = {
    L"Lens Blur", L"Lens Blur",
    {{L"Radius (px):", 1, 60, 8, 0, CUR}, {L"Highlight glow:", 0, 20, 4, 1, LIN}}, 2,
    nullptr, FilterLensBlur, PackLensBlurParams, EffectMarginBlur, 1};

const EffectDescriptor gEffectMotionBlur = {
    L"Motion Blur", L"Motion Blur",
    {{L"Distance (px):", 1, 300, 20, 0, CUR}, {L"Angle (\x00B0):", -180, 180, 0, 0, LIN}}, 2,
    nullptr, FilterMotionBlur, PackMotionBlurParams, EffectMarginBlur, 1};

const EffectDescriptor gEffectSharpen = {
    L"Sharpen", L"Sharpen",
    {{L"Radius (px):", 0.3, 20, 1.5, 1, CUR},
     {L"Amount (%):", 0, 500, 100, 0, CUR},
     {L"Threshold:", 0, 60, 0, 0, CUR}}, 3,
    nullptr, FilterSharpen, PackSharpenParams, EffectMarginBlur, 1};

// Add Noise is the only descriptor with a list; its check box is the monochromatic option.
const EffectDescriptor gEffectAddNoise = {
    L"Add Noise", L"Add Noise", {{L"Amount (%):", 1, 100, 20, 0, CUR}}, 1,
    L"Monochromatic (gray) noise", FilterAddNoise, PackAddNoiseParams, EffectMarginNone, 1,
    nullptr, nullptr, L"Distribution:", kNoiseDistributions, 2};

const EffectDescriptor gEffectPixelate = {
    L"Pixelate", L"Pixelate", {{L"Block size (px):", 2, 200, 8, 0, CUR}}, 1,
    nullptr, FilterPixelate, PackPixelateParams, EffectMarginNone, 1};

// previewDefault 0 starts Live preview off unless a remembered setting turns it on. This is also
// the only descriptor with EffectMarginWholeLayer.
const EffectDescriptor gEffectHdrToneMap = {
    L"HDR Tone Map", L"HDR Tone Map",
    {{L"Exposure (EV):", -3, 3, 0, 1, LIN},
     {L"Range compression:", 0.2, 1, 0.55, 2, LIN},
     {L"Local detail:", 0.5, 3, 1.5, 2, LIN},
     {L"Color saturation:", 0.5, 1.5, 1, 2, LIN},
     {L"Gamma:", 0.5, 2, 1, 2, LIN},
     {L"Smoothing radius:", 4, 100, 30, 0, LIN}}, 6,
    nullptr, FilterHdrToneMap, PackHdrToneMapParams, EffectMarginWholeLayer, 0};

// The swatch labels make BuildControls add the two swatches and their two buttons.
const EffectDescriptor gEffectSpiral = {
    L"Spiral", L"Spiral",
    {{L"Line thickness (px):", 1, 200, 12, 0, LIN},
     {L"Radius (%):", 5, 150, 100, 0, LIN},
     {L"Edge softness (px):", 0, 60, 2, 0, LIN}}, 3,
    L"Spiral turns counter-clockwise", FilterSpiral, PackSpiralParams, EffectMarginNone, 1,
    L"Color 1:", L"Color 2:"};

const EffectDescriptor gEffectWhitenArea = {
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
// Preview pass

// Notes the modified flag, clips the selection bounds to the active layer (inner), grows them
// by the margin the filter may need at the first slider's largest value (outer) and saves the
// layer's pixels there. False, with nothing allocated, when there is no layer or nothing inside.
bool EffectPreviewBegin(EffectPreview *st, Document *doc, const EffectDescriptor *d) {
    // Zeroing leaves saved and scratch null and previewApplied 0, even on the false returns.
    memset(st, 0, sizeof *st);
    Layer *layer = doc ? DocActiveLayer(doc) : nullptr;
    if (!layer) return false;
    st->descriptor = d;
    st->doc = doc;
    st->layer = layer;
    // The flag is noted before any preview write, so every exit can restore it.
    st->savedModified = doc->modified;
    Rect sel;
    SelBounds(&sel, doc);
    st->inner = RectClip(sel, layer->width, layer->height);
    if (RectIsEmpty(st->inner)) return false;
    // Sized for the first slider's largest value, so outer holds enough margin for any setting.
    // RectGrow keeps outer inside the layer.
    i32 margin = EffectMarginPixels(d->margin, (float)d->sliders[0].max);
    st->outer = RectGrow(st->inner, margin, layer->width, layer->height);
    i32 ow = st->outer.x1 - st->outer.x0, oh = st->outer.y1 - st->outer.y0;
    // Rows are packed ow pixels wide, unlike the layer, whose rows are layer->width wide.
    st->saved = (u32 *)XMalloc((size_t)ow * (size_t)oh * sizeof(u32));
    for (i32 y = 0; y < oh; y++)
        memcpy(st->saved + (size_t)y * ow, layer->pixels + (size_t)(st->outer.y0 + y) * layer->width + st->outer.x0,
               (size_t)ow * sizeof(u32));
    return true;
}

// Writes the inner rectangle: the filtered pixels (or, for null, the saved ones) through the
// selection mask, exactly as ImageCmdApplyFilter blends its result. The margin is never written.
void EffectPreviewWrite(EffectPreview *st, const u32 *pixels, bool refresh) {
    Layer *layer = st->layer;
    const Document *doc = st->doc;
    i32 ow = st->outer.x1 - st->outer.x0;
    i32 iw = st->inner.x1 - st->inner.x0;
    for (i32 y = st->inner.y0; y < st->inner.y1; y++) {
        // This is an index into saved and scratch. For example, with outer at (90,90), inner at
        // (100,100) and ow 40, row y = 100 starts at 10 x 40 + 10 = 410.
        size_t offset = (size_t)(y - st->outer.y0) * ow + (st->inner.x0 - st->outer.x0);
        const u32 *o = st->saved + offset;
        // With pixels null, p and o point at the same saved row, so every branch below writes the
        // originals.
        const u32 *p = pixels ? pixels + offset : o;
        u32 *dst = layer->pixels + (size_t)y * layer->width + st->inner.x0;
        if (!doc->selMask) {
            memcpy(dst, p, (size_t)iw * sizeof(u32));
            continue;
        }
        // The mask is indexed with the document's width, while the layer row uses layer->width.
        const u8 *mask = doc->selMask + (size_t)y * doc->width + st->inner.x0;
        for (i32 i = 0; i < iw; i++) {
            u32 m = mask[i];
            // Mask 255 takes the filtered pixel, 0 keeps the saved one, and values in between
            // blend by LerpArgb with weight m (for example, 128 for a half-selected edge).
            dst[i] = m == 255 ? p[i] : (m == 0 ? o[i] : LerpArgb(o[i], p[i], (i32)m));
        }
    }
    // Only the inner rectangle is invalidated, because nothing outside it was written.
    if (refresh) LayerInvalidateRect(st->doc, st->doc->activeLayer, st->inner);
}

// One preview: the filter with st->params on a copy of the saved pixels, written into the
// layer and marked changed.
void EffectPreviewRun(EffectPreview *st) {
    i32 ow = st->outer.x1 - st->outer.x0, oh = st->outer.y1 - st->outer.y0;
    size_t count = (size_t)ow * (size_t)oh;
    // The scratch buffer is allocated on the first run and reused after that. Each run starts from
    // a fresh copy of saved, so previews never build on each other.
    if (!st->scratch) st->scratch = (u32 *)XMalloc(count * sizeof(u32));
    memcpy(st->scratch, st->saved, count * sizeof(u32));
    // The filter sees the whole outer region, so pixels at the inner edge can use the margin
    // around them; EffectPreviewWrite copies back only inner.
    st->descriptor->filter(st->scratch, ow, oh, st->params);
    EffectPreviewWrite(st, st->scratch, true);
    st->previewApplied = 1;
}

void EffectPreviewEnd(EffectPreview *st) {
    // Both buffers are freed and the pointers nulled.
    XFree(st->scratch);
    XFree(st->saved);
    st->scratch = st->saved = nullptr;
}
