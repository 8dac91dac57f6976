// Filters within the selection: the function type of every adjustment and effect, the
// context margins they need, and the one operation that applies a filter to the active layer
// inside the selection with an undo record.
#pragma once
#include "document.h"

// Changes width x height pixels (0xAARRGGBB, straight alpha, rows packed top-down) in place.
// params is the filter's own parameter record, read only, null for filters without one.
// A filter treats the buffer as the whole image, accepts any size from 1 x 1, keeps no
// pointer after it returns and gives the same result for the same input on every call.
typedef void (*FilterFn)(u32 *pixels, i32 width, i32 height, const void *params);

// How far a filter must see beyond the work rectangle, as the effect descriptors state it.
enum EffectMargin : i32 {
    EffectMarginNone = 0,        // point operations
    EffectMarginBlur = 1,        // ceil(3 x first slider value) + 2
    EffectMarginWholeLayer = 2,  // the buffer is always the entire layer
};

// Margins in pixels handed to ImageCmdApplyFilter.
enum : i32 {
    FilterMarginNone = 0,             // adjustments, Add Noise, Pixelate, Color Depth, ...
    FilterMarginKernel3 = 1,          // 3 x 3 kernels: Emboss, Edge Detect
    FilterMarginWholeLayer = 0x100000 // larger than any layer: HDR Tone Map, Lens Flare
};

// The margin in pixels for a descriptor's mode; sliderValue is the dialog's first slider.
i32 EffectMarginPixels(i32 mode, float sliderValue);
// Applies filter to the active layer within the selection as one undo record labelled label
// (at most 47 characters). margin is in pixels (see above).
void ImageCmdApplyFilter(Document *doc, const wchar_t *label, FilterFn filter, const void *params,
                         i32 margin);
