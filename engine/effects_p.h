// Layer-effects internals shared by their source files.
#pragma once
#include "effects.h"

// The byte planes of one render, each ww x wh with its top-left pixel at canvas (wx, wy): the
// window, one margin larger than the area being rendered. A plane is null when its effect is
// off. Owned by FxRender and freed at the end of the render.
struct FxPlanes {
    i32 wx, wy, ww, wh;
    u8 *alpha;       // the layer's alpha
    u8 *shadow;
    u8 *outerGlow;
    u8 *innerGlow;
    u8 *bloom;
    u8 *outerRing;   // stroke outside the layer's edge
    u8 *innerRing;   // stroke inside it
};

// The kinds of pass a render makes, by what a pixel costs in each.
enum FxPass : i32 {
    FxPassPlane,            // a byte plane taken from the pixels or moved: alpha, shadow, bounds
    FxPassDistanceRows,     // the distance transform along the rows
    FxPassDistanceColumns,  // down the columns, with the square root
    FxPassRing,             // a stroke ring from the distances
    FxPassCompose,          // one plane laid into the under or over buffer
    FxPassHeight,           // one box of the bevel's height blur, along rows or down columns
    FxPassFill,             // one fill effect (copy, overlay, gradient or bevel) of the fill buffer
};
// Work units (ParallelForWork: about a nanosecond of one processor) of `pixels` pixels of a
// pass.
i64 FxPassWork(FxPass pass, i64 pixels);
// The bands a pass over `count` rows or columns holding `pixels` pixels gets on `cpus`
// processors where one thread costs `threadNanoseconds`: the calling thread alone (1) until the
// work pays for a second band.
i32 FxPassBands(FxPass pass, i32 count, i64 pixels, i32 cpus, i64 threadNanoseconds);
// Runs a pass over count rows or columns holding `pixels` pixels in the bands its work pays
// for at the thread cost this process measured (ParallelForWork): a brush dab's window stays on
// the calling thread, a photograph's is split.
void FxRun(FxPass pass, i32 count, i64 pixels, BandFn fn, void *ctx);
// ImgGaussBlurBytes of one channel, in the bands its work pays for.
void FxBlurBytes(u8 *plane, i32 width, i32 height, float radius);
// Euclidean distance of every pixel of a width x height plane to the nearest source pixel
// (mask >> 7 == polarity), its passes run through FxRun.
void FxDistanceField(float *plane, const u8 *mask, i32 width, i32 height, i32 polarity);

inline i32 FxClampPercent(i32 v) { return v < 0 ? 0 : v > 100 ? 100 : v; }
// Percent opacity as 0..255, truncated.
inline u32 FxOpacity255(i32 percent) { return (u32)(FxClampPercent(percent) * 255 / 100); }

// Stroke rings into p->outerRing / p->innerRing from the alpha plane (effects_distance.cpp).
void FxMakeStrokeRings(const Layer *l, FxPlanes *p);
// The fill buffer over the area: the layer's pixels with colour overlay, gradient overlay and
// bevel (effects_fill.cpp). The area lies inside the window of p.
void FxRenderFill(const Layer *l, const FxPlanes *p, Rect area);
// How far the bevel's height plane and its slopes reach (effects_fill.cpp).
i32 FxBevelReach(const Layer *l);
// Pixels that ImgGaussBlurBytes / ImgGaussBlurFloat of this radius reach on each side.
i32 FxByteBlurReach(float radius);
i32 FxFloatBlurReach(float radius);
