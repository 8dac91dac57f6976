// The effect dialog: one dialog for the sixteen adjustments and effects with parameters, driven
// by a constant descriptor per command, with a live preview on the active layer.
#pragma once
#include <windows.h>

#include "dialogs/effect_preview.h"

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
