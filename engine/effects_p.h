// Layer-effects internals shared by their source files.
#pragma once
#include "effects.h"

// The byte planes of one render, each ww x wh with its top-left pixel at canvas (wx, wy): the
// window, one margin larger than the area being rendered. A plane is null when its effect is
// off. Owned by FxRender and freed at the end of the render.
struct FxPlanes {
    i32 wx, wy, ww, wh;
    bool serial;     // small window: every pass runs on the calling thread (FxRun)
    u8 *alpha;       // the layer's alpha
    u8 *shadow;
    u8 *outerGlow;
    u8 *innerGlow;
    u8 *bloom;
    u8 *outerRing;   // stroke outside the layer's edge
    u8 *innerRing;   // stroke inside it
};

// Runs the band over count items: on the calling thread when serial, else through ParallelFor.
// A dab's window is rendered in about a millisecond; starting threads for each of its dozen
// passes would cost several times that.
void FxRun(i32 count, BandFn fn, void *ctx, bool serial);
// Whether a window of this many pixels is rendered on the calling thread.
bool FxSerialWindow(i64 pixels);
// Test seam: windows below this many pixels run serially (0: none does); negative restores the
// default.
void FxSetSerialPixelLimit(i64 pixels);
// ImgGaussBlurBytes of one channel; when serial, the same passes on the calling thread.
void FxBlurBytes(u8 *plane, i32 width, i32 height, float radius, bool serial);
// FxDistanceField with its passes run through FxRun.
void FxDistanceFieldRun(float *plane, const u8 *mask, i32 width, i32 height, i32 polarity, bool serial);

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
