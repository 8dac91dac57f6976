// Colour depth reduction: an optimised palette of up to 256 colours by median cut, and fixed
// high-colour depths (5-5-5, 5-6-5), each with optional Floyd-Steinberg error diffusion.
// Alpha is never changed.
#pragma once
#include "util.h"

enum ColorDepthMode : i32 {
    ColorDepthPalette = 0,  // median cut to colorCount colours
    ColorDepth555 = 1,      // 32,768 colours
    ColorDepth565 = 2,      // 65,536 colours
};

// Parameter record of FilterColorDepth.
struct ColorDepthParams {
    i32 colorCount;  // mode 0: 2..256 reduces; above 16,777,215 means true colour (no change)
    u8 dither;       // 1 diffuses the error (Floyd-Steinberg)
    i32 mode;        // ColorDepthMode
};

void FilterColorDepth(u32 *pixels, i32 width, i32 height, const void *params);
i32 ImgQuantizeMedianCut(u32 *pixels, i32 width, i32 height, i32 colorCount, u8 dither, u32 palette[256]);
void ImgReduceBitDepth(u32 *pixels, i32 width, i32 height, i32 redBits, i32 greenBits, i32 blueBits, u8 dither);
