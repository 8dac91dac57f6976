// The effect dialog: one dialog for the sixteen adjustments and effects with parameters, driven
// by a constant descriptor per command, with a live preview on the active layer.
#pragma once
#include <windows.h>

#include "engine/filter.h"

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

bool EffectDlgRun(HWND owner, Document *doc, const EffectDescriptor *descriptor);
bool EffectDlgBrightnessContrast(HWND owner, Document *doc);
bool EffectDlgGamma(HWND owner, Document *doc);
bool EffectDlgHueSaturation(HWND owner, Document *doc);
bool EffectDlgColorize(HWND owner, Document *doc);
bool EffectDlgPosterize(HWND owner, Document *doc);
bool EffectDlgThreshold(HWND owner, Document *doc);
bool EffectDlgGaussianBlur(HWND owner, Document *doc);
bool EffectDlgBlur(HWND owner, Document *doc);
bool EffectDlgLensBlur(HWND owner, Document *doc);
bool EffectDlgMotionBlur(HWND owner, Document *doc);
bool EffectDlgSharpen(HWND owner, Document *doc);
bool EffectDlgAddNoise(HWND owner, Document *doc);
bool EffectDlgPixelate(HWND owner, Document *doc);
bool EffectDlgHdrToneMap(HWND owner, Document *doc);
bool EffectDlgSpiral(HWND owner, Document *doc);
bool EffectDlgWhitenArea(HWND owner, Document *doc);
