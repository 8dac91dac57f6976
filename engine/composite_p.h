// Compositor internals shared by its source files.
#pragma once
#include "composite.h"

// Blends one span of a layer part into the accumulator row: acc[i] = part src[i] laid onto
// acc[i] with the part's alpha scaled by op (0..255), in the kernel's blend mode.
typedef void (*CompositeRowFn)(u32 *acc, const u32 *src, i32 count, u32 op);

// The kernel of a blend mode (out-of-range modes blend as Normal); chosen once per layer.
CompositeRowFn CompositeRowKernel(i32 mode, u32 op);
// The kernel for the first part of a row, when the accumulator is still transparent: it
// writes the part with its alpha scaled, or 0 where the scaled alpha is 0, in every mode.
CompositeRowFn CompositeFirstKernel(u32 op);
// The same kernels in their AVX2 form; called only on processors that have AVX2.
CompositeRowFn CompositeRowKernelAvx2(i32 mode, u32 op);
CompositeRowFn CompositeFirstKernelAvx2(u32 op);
// Test seam: false limits the kernels to SSE2; true lets them use AVX2 where present.
void CompositeAllowAvx2(bool allow);

// BlendChannel(mode, b, s) for every b, s as a 256 x 256 table indexed (b << 8) | s; built
// once on first use (thread-safe) for the modes the kernels look up rather than compute.
const u8 *BlendTable(i32 mode);

// floor(n / a) for 1 <= a <= 255 and 0 <= n <= 255 * a, given r = 1.0f / a (single precision,
// as the SIMD kernels compute it lane for lane): (n + 0.5) * r is within 3e-5 of (n + 0.5) / a,
// which lies at least 0.5 / a >= 0.00196 away from every integer, so truncating it gives the
// exact quotient.
inline u32 DivByAlpha(u32 n, float r) { return (u32)(((float)n + 0.5f) * r); }

// Soft Light, the one mode computed in single precision.
u32 BlendSoftLightChannel(u32 b, u32 s);

// 2 * x / 255 rounded, as ((x * 514 + 32896) >> 16), for x = b * s up to 65025.
inline u32 Div255Twice(u32 x) { return (x * 514 + 32896) >> 16; }

// BlendChannel, inline so that kernels of one mode fold it to that mode's formula.
inline u32 BlendChannelOf(u32 mode, u32 b, u32 s) {
    switch (mode) {
    case BlendNormal: return s;
    case BlendMultiply: return Div255(b * s);
    case BlendScreen: return b + s - Div255(b * s);
    case BlendOverlay: return b >= 128 ? 255 - Div255Twice((255 - b) * (255 - s)) : Div255Twice(b * s);
    case BlendDarken: return b < s ? b : s;
    case BlendLighten: return b > s ? b : s;
    case BlendDifference: return b > s ? b - s : s - b;
    case BlendSoftLight: return BlendSoftLightChannel(b, s);
    case BlendHardLight: return s >= 128 ? 255 - Div255Twice((255 - b) * (255 - s)) : Div255Twice(b * s);
    case BlendColorDodge:
        if (s == 255) return b > 0 ? 255 : 0;
        return b * 255 / (255 - s) < 255 ? b * 255 / (255 - s) : 255;
    case BlendColorBurn:
        if (s == 0) return b == 255 ? 255 : 0;
        return 255 - ((255 - b) * 255 / s < 255 ? (255 - b) * 255 / s : 255);
    case BlendExclusion: return b + s - Div255Twice(b * s);
    case BlendLinearDodge: return b + s < 255 ? b + s : 255;
    case BlendLinearBurn: return b + s > 255 ? b + s - 255 : 0;
    default: return s;
    }
}

