// Blur internals shared by the baseline and AVX2 source files.
#pragma once
#include "blur.h"

// Division of 16-bit box sums n < 256 d by the box width d, truncating: with
// s = 16 + ceil(log2 d) and m = ceil(2^s / d), floor(n m / 2^s) equals floor(n / d) because
// n (m d - 2^s) < 256 d (d - 1) < 2^s. The top bit of m is added back through the halving
// (n - hi) / 2 + hi, which cannot overflow.
//
// Most widths also have a 16-bit multiplier m' = ceil(2^s' / d) with s' = 16 + floor(log2 d)
// for which floor(n m' / 2^s') = floor(n / d) over the whole range (checked when the divider
// is made: n (m' d - 2^s') < 2^s' for the largest n); then one high multiply and a shift do.
struct ShortDivider {
    u32 low;      // m - 2^16
    i32 shift;    // s - 17
    bool direct;  // m' exists
    u32 mul;      // m'
    i32 mulShift; // s' - 16
};

// Boxes up to this wide keep their sums in 16 bits (255 x 255 + 127 < 2^16).
static const i32 kMaxShortBox = 255;
// Boxes up to this radius are summed directly along rows (every sample of the window added
// for each output) instead of with a running sum.
static const i32 kMaxDirectRadius = 4;

// Rows of a four-channel line whose window sums are taken directly: src points at pixel 0 of
// a row that repeats its edge pixels r times on either side. Output (sum + r) / (2r + 1).
void BoxRowDirect4Avx2(const u8 *src, u8 *dst, i32 width, i32 r, const ShortDivider &sd);
// One row of the running-sum column pass over n bytes with 16-bit sums: the rounded averages
// into d, then each sum gains pi and loses po.
void ColsStepShortAvx2(uint16_t *sum, const u8 *pi, const u8 *po, u8 *d, i32 n, i32 r, const ShortDivider &sd);

// Premultiplication and its inverse (ImgPremultiply, ImgUnpremultiply) of a span, eight pixels
// at a time; the last few go through the baseline spans (the *Tail functions).
void PremultiplySpanAvx2(u32 *px, uint64_t count);
void UnpremultiplySpanAvx2(u32 *px, uint64_t count);
void PremultiplySpanTail(u32 *px, uint64_t count);
void UnpremultiplySpanTail(u32 *px, uint64_t count);

// Test seam: 0 runs the plain kernels, 1 allows SSE2, 2 also AVX2 where the processor has it
// (the default). Each operation reads the level once.
void BlurSetKernelLevel(i32 level);
// Test seam: -1 lets each Gaussian choose between the fused cascade and separate passes (the
// default), 0 always takes separate passes, 1 always the fused cascade.
void BlurForceFused(i32 mode);
