// Shared by resampling, resize with options and the detail-recovery upscaler: one pixel as
// four floats in memory order (blue, green, red, alpha), with SSE2 where the compiler has it
// and a plain twin otherwise. Both forms do the same IEEE operations lane by lane, so they
// give the same results.
#pragma once
#include "util.h"

#if defined(__SSE2__)
#include <emmintrin.h>

typedef __m128 F4;
static inline F4 F4Zero() { return _mm_setzero_ps(); }
static inline F4 F4Set1(float v) { return _mm_set1_ps(v); }
static inline F4 F4Load(const float *p) { return _mm_loadu_ps(p); }
static inline void F4Store(float *p, F4 v) { _mm_storeu_ps(p, v); }
static inline F4 F4Add(F4 a, F4 b) { return _mm_add_ps(a, b); }
static inline F4 F4Sub(F4 a, F4 b) { return _mm_sub_ps(a, b); }
static inline F4 F4Mul(F4 a, F4 b) { return _mm_mul_ps(a, b); }
static inline F4 F4Div(F4 a, F4 b) { return _mm_div_ps(a, b); }
static inline F4 F4Min(F4 a, F4 b) { return _mm_min_ps(a, b); }
static inline F4 F4Max(F4 a, F4 b) { return _mm_max_ps(a, b); }
static inline float F4Alpha(F4 v) { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 0xFF)); }

// Straight pixel -> (a b, a g, a r, a): products of two bytes are exact in single precision.
static inline F4 F4PremulFromPixel(u32 p) {
    __m128i z = _mm_setzero_si128();
    __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)p), z), z);
    __m128 f = _mm_cvtepi32_ps(v);
    __m128 a = _mm_shuffle_ps(f, f, 0xFF);
    // Alpha lane times 1 keeps alpha itself.
    __m128 m = _mm_castsi128_ps(_mm_set_epi32(0x3F800000, 0, 0, 0));
    __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_mul_ps(f, _mm_or_ps(_mm_and_ps(a, keep), m));
}

// Pixel -> (b, g, r, a) as floats.
static inline F4 F4FromPixel(u32 p) {
    __m128i z = _mm_setzero_si128();
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)p), z), z));
}

// Lanes already limited to 0..255.5: truncate(v) of each, packed to a pixel.
static inline u32 F4TruncToPixel(F4 v) {
    __m128i q = _mm_cvttps_epi32(v);
    q = _mm_packs_epi32(q, q);
    return (u32)_mm_cvtsi128_si32(_mm_packus_epi16(q, q));
}

// Colour lanes of v with the alpha lane replaced by a.
static inline F4 F4SetAlpha(F4 v, float a) {
    __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_or_ps(_mm_and_ps(v, keep), _mm_andnot_ps(keep, _mm_set1_ps(a)));
}

// Colour lanes divided by the alpha lane, alpha lane kept.
static inline F4 F4DivideColourByAlpha(F4 v, float alpha) {
    __m128 q = _mm_div_ps(v, _mm_set1_ps(alpha));
    __m128 keep = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    return _mm_or_ps(_mm_and_ps(q, keep), _mm_andnot_ps(keep, v));
}
#else
struct F4 {
    float v[4];
};
static inline F4 F4Zero() { return F4{{0, 0, 0, 0}}; }
static inline F4 F4Set1(float x) { return F4{{x, x, x, x}}; }
static inline F4 F4Load(const float *p) { return F4{{p[0], p[1], p[2], p[3]}}; }
static inline void F4Store(float *p, F4 a) {
    for (int i = 0; i < 4; i++) p[i] = a.v[i];
}
#define VL_F4_OP(name, expr)                                                                        \
    static inline F4 name(F4 a, F4 b) {                                                             \
        F4 r;                                                                                       \
        for (int i = 0; i < 4; i++) r.v[i] = (expr);                                                \
        return r;                                                                                   \
    }
VL_F4_OP(F4Add, a.v[i] + b.v[i])
VL_F4_OP(F4Sub, a.v[i] - b.v[i])
VL_F4_OP(F4Mul, a.v[i] * b.v[i])
VL_F4_OP(F4Div, a.v[i] / b.v[i])
VL_F4_OP(F4Min, a.v[i] < b.v[i] ? a.v[i] : b.v[i])
VL_F4_OP(F4Max, a.v[i] > b.v[i] ? a.v[i] : b.v[i])
#undef VL_F4_OP
static inline float F4Alpha(F4 a) { return a.v[3]; }
static inline F4 F4FromPixel(u32 p) {
    return F4{{(float)(p & 255), (float)((p >> 8) & 255), (float)((p >> 16) & 255), (float)(p >> 24)}};
}
static inline F4 F4PremulFromPixel(u32 p) {
    F4 f = F4FromPixel(p);
    float a = f.v[3];
    return F4{{f.v[0] * a, f.v[1] * a, f.v[2] * a, a * 1.0f}};
}
static inline u32 F4TruncToPixel(F4 a) {
    u32 r = 0;
    for (int i = 0; i < 4; i++) r |= (u32)(i32)a.v[i] << (8 * i);
    return r;
}
static inline F4 F4DivideColourByAlpha(F4 a, float alpha) {
    return F4{{a.v[0] / alpha, a.v[1] / alpha, a.v[2] / alpha, a.v[3]}};
}
static inline F4 F4SetAlpha(F4 v, float a) { return F4{{v.v[0], v.v[1], v.v[2], a}}; }
#endif

// Each lane: 0 when negative, 255 when above 255, else truncate(value + 0.5).
static inline u32 F4RoundToPixel(F4 v) {
    v = F4Min(F4Max(v, F4Zero()), F4Set1(255.0f));
    return F4TruncToPixel(F4Add(v, F4Set1(0.5f)));
}

// Weighted sums of premultiplied values (alpha lane = weight of alpha) back to a straight
// pixel: transparent black when the alpha weight is not above 0.0001, else colour / weight
// and the weight itself as alpha, each clamped and rounded.
static inline u32 F4AlphaWeightedToPixel(F4 acc) {
    float w = F4Alpha(acc);
    if (!(w > 0.0001f)) return 0;
    return F4RoundToPixel(F4DivideColourByAlpha(acc, w));
}

// The largest tap count of a weight table built by ImgBuildResampleWeights.
i32 ResampleMaxCount(const i32 *entries, i32 dstLength);
// Tap sums of n (1..4) consecutive targets of a weight table over a row of 4-float pixels
// that their taps never leave (row points at source index 0).
void ResampleSumTaps4(F4 acc[4], i32 n, const i32 *entries, const float *weights, const float *row);

// The separable resampling of ImgResample, fused: a band of target rows runs both passes a
// tile of target columns at a time, keeping the rows of the horizontal pass that its
// vertical taps need (as premultiplied floats of the rounded 8-bit intermediate) in a ring.
struct ResampleFusedJob {
    const u32 *src;
    u32 *dst;
    i32 sw, sh, tw, th;
    const i32 *he;            // horizontal entries (first, count, offset) per target column
    const float *hw;
    const i32 *ve;            // vertical entries per target row
    const float *vw;
    i32 hMax, vMax;           // largest tap counts
    const float *pairWeights; // AVX2: per pair of target columns and tap, (w0, w1); zero past a count
    const i32 *pairCount;     // AVX2: taps of each pair, the larger of its two counts
    i32 level;                // 2 AVX2, else the baseline kernels
    bool stream;              // AVX2: the target is far larger than the caches, written past them
    i32 hStep;                // AVX2: every target column reads its taps hStep source columns after
                              // the one before it, with one table of weights (ResampleUniformStep),
                              // from a segment split into phases; 0 otherwise
};

// AVX2 kernels of the fused passes; each gives the bytes of its baseline twin.
// Horizontal pass of targets x0 .. x1 - 1 (x0 even) from a premultiplied float segment whose
// element 0 is source index `base`; rounded pixels into out[0 .. x1 - x0).
void ResampleRowTileAvx2(const ResampleFusedJob *j, const float *seg, i32 base, i32 x0, i32 x1, u32 *out);
// Vertical pass over n pixels: rows[k] (count of them) weighted by w[k] in tap order. With
// `stream` the aligned vectors go straight to memory (the caller fences before the target is
// read by another thread).
void ResampleColumnsAvx2(const float *const *rows, const float *w, i32 count, i32 n, u32 *dst, bool stream);
// Straight pixels to premultiplied floats (b a, g a, r a, a).
void ResamplePremulAvx2(const u32 *src, float *dst, i32 n);
// The same, split into `step` phases: pixel i goes to phase i % step, element i / step, and
// each phase starts phaseFloats floats after the one before.
void ResamplePremulPhasesAvx2(const u32 *src, float *dst, i32 n, i32 step, size_t phaseFloats);
// Horizontal pass of targets x0 .. x1 - 1 when j->hStep is set: target x0 + t, tap k reads
// element t + k / hStep of phase k % hStep of the segment (whose first pixel is target x0's
// first tap); sums in tap order with the weights of target 0.
void ResampleRowTileStepAvx2(const ResampleFusedJob *j, const float *seg, size_t phaseFloats, i32 x0, i32 x1,
                             u32 *out);
// Targets `from` .. n - 1 of the area average below in the plain F4 form (the vector kernels'
// tails, and the whole row at the baseline level).
static inline void ResampleBoxRowPlain(const u32 *src, i32 from, i32 n, i32 step, float w, u32 *out) {
    const F4 w4 = F4Set1(w);
    for (i32 x = from; x < n; x++) {
        const u32 *s = src + (size_t)x * step;
        F4 acc = F4Mul(w4, F4PremulFromPixel(s[0]));
        for (i32 k = 1; k < step; k++) acc = F4Add(acc, F4Mul(w4, F4PremulFromPixel(s[k])));
        out[x] = F4AlphaWeightedToPixel(acc);
    }
}

// Area average by whole factors, where every target pixel sums `step` consecutive source
// pixels with one weight w (weight tables of first index i x step and `step` equal weights).
// Horizontal: out[x] = the rounded alpha-weighted sum of src[x step .. x step + step - 1].
void ResampleBoxRowAvx2(const u32 *src, i32 n, i32 step, float w, u32 *out);
// Vertical, one source row at a time: acc (4 floats a pixel) = w x the premultiplied row when
// `first`, else acc + w x the premultiplied row.
void ResampleBoxAccumulateAvx2(const u32 *row, i32 n, float w, float *acc, bool first);
// The accumulated sums rounded to pixels.
void ResampleBoxFinishAvx2(const float *acc, i32 n, u32 *dst);
// The same area average in integers, for steps that are powers of two up to 256 with the
// weight w = 1 / step: every product and partial sum of the float form is then a multiple of
// w below 2^24 w, which single precision holds exactly, so the sums can be taken as integers
// (colour x alpha and alpha, per channel) and scaled by w once; the bytes are the same.
// Horizontal: as ResampleBoxRowAvx2.
void ResampleBoxRowExactAvx2(const u32 *src, i32 n, i32 step, float w, u32 *out);
// Vertical: acc (4 integers a pixel) = the row premultiplied in integers when `first`, else
// acc + that.
void ResampleBoxAccumulateExactAvx2(const u32 *row, i32 n, i32 *acc, bool first);
// w x the accumulated sums rounded to pixels.
void ResampleBoxFinishExactAvx2(const i32 *acc, i32 n, float w, u32 *dst);
// Test seam: 1 runs the baseline kernels only, 2 (the default) also AVX2 where the processor
// has it.
void ResampleSetKernelLevel(i32 level);
// Test seam: targets of at least this many bytes are streamed (0 restores the default).
void ResampleSetStreamBytes(size_t bytes);
