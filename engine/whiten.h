// Whiten Area: fills each selected area with the tone of the paper around the mark in it,
// carrying the paper's shading into the fill. The selection's shape reaches the filter as a
// mask inside its parameter record, made by FilterWhitenPrepare and freed by
// FilterWhitenRelease.
#pragma once
#include "util.h"

struct Document;

struct WhitenParams {
    float darkDetection;   // percent -30..80: how readily pixels count as marks
    float fillBrightness;  // percent 0..100: moves the fill colour toward white
    float fillSaturation;  // percent 0..300: 100 keeps the paper's saturation
    float tintHue;         // degrees
    float tintIntensity;   // percent 0..100; 0 is no tint
    float edgeFeather;     // pixels 0..40, used truncated
    // The selection's shape over its bounds clipped to the active layer (the buffer that
    // ImageCmdApplyFilter cuts out): 255 inside (selection 12 or more), 0 outside. Owned by
    // the record FilterWhitenPrepare filled; copies of the record share it.
    const u8 *mask;
    i32 maskWidth, maskHeight;
};

bool FilterWhitenPrepare(Document *doc, WhitenParams *params);
void FilterWhitenRelease(WhitenParams *params);
void FilterWhitenArea(u32 *pixels, i32 width, i32 height, const void *params);

bool ImgWhitenRegion(const u32 *src, i32 srcWidth, i32 boxX, i32 boxY, i32 boxWidth, i32 boxHeight,
                     const u8 *regionMask, double centroidX, double centroidY, u32 *result,
                     const WhitenParams *params);
void ImgMorphMask(u8 *mask, i32 width, i32 height, i32 radius, i32 mode);
void ImgBoxBlurFloatPlane(float *plane, i32 width, i32 height, i32 radius);
