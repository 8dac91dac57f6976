// The effect descriptors (one constant record per adjustment or effect with parameters) and
// the effect dialog's preview pass, which needs no window.
#pragma once
#include "engine/filter.h"
#include "engine/whiten.h"

struct EffectSlider {
    const wchar_t *label;
    double min, max, def;
    i32 decimals;
    i32 curve;  // a SliderCurve
};

// Fills a filter's parameter record (at most 64 bytes, zeroed by the caller) from the dialog's
// slider values (already rounded to each slider's decimals) and the check box.
typedef void (*EffectPackFn)(const double values[6], u8 check, void *params);

struct EffectDescriptor {
    const wchar_t *title;       // window title and settings section "Dlg <title>"
    const wchar_t *undoLabel;
    EffectSlider sliders[6];    // slider n is item n (1..6)
    i32 sliderCount;
    const wchar_t *checkLabel;  // item 51, or null
    FilterFn filter;
    EffectPackFn packer;
    i32 margin;                 // an EffectMargin
    u8 previewDefault;
    const wchar_t *colourLabel1, *colourLabel2;  // swatches, items 20 and 21, or null
    const wchar_t *listLabel;                    // drop-down list, item 22
    const wchar_t *const *listTexts;             // or null
    i32 listCount;
};

// The state of one run of the effect dialog.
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

// Published by the dialog just before a packer runs: the list's choice and the two swatch
// colours (0xFFRRGGBB), which Add Noise and Spiral read.
extern i32 gEffectListChoice;
extern u32 gEffectColour1, gEffectColour2;
// The selection's shape of the running Whiten Area dialog (FilterWhitenPrepare), which its
// packer hands on with the slider values.
extern WhitenParams gEffectWhitenShape;

extern const EffectDescriptor gEffectBrightnessContrast;
extern const EffectDescriptor gEffectGamma;
extern const EffectDescriptor gEffectHueSaturation;
extern const EffectDescriptor gEffectColorize;
extern const EffectDescriptor gEffectPosterize;
extern const EffectDescriptor gEffectThreshold;
extern const EffectDescriptor gEffectGaussianBlur;
extern const EffectDescriptor gEffectBlur;
extern const EffectDescriptor gEffectLensBlur;
extern const EffectDescriptor gEffectMotionBlur;
extern const EffectDescriptor gEffectSharpen;
extern const EffectDescriptor gEffectAddNoise;
extern const EffectDescriptor gEffectPixelate;
extern const EffectDescriptor gEffectHdrToneMap;
extern const EffectDescriptor gEffectSpiral;
extern const EffectDescriptor gEffectWhitenArea;

bool EffectPreviewBegin(EffectPreview *st, Document *doc, const EffectDescriptor *d);
void EffectPreviewRun(EffectPreview *st);
void EffectPreviewWrite(EffectPreview *st, const u32 *pixels, bool refresh);
void EffectPreviewEnd(EffectPreview *st);
