// The AVX2 combine of Sharpen, eight pixels per step, and Lens Blur's disc sums, chosen once
// per operation on processors that have AVX2; every lane does the operations of the plain code
// in the same order. Only the code between the target pragmas is compiled for AVX2; the shared header
// is included first so that nothing it declares changes instruction set.
#include "effect_filters_p.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Pulls the byte at the given shift out of each of eight packed pixels and converts it to float;
// shifts 16, 8 and 0 give the three colour channels, which are written back at the same shifts.
static inline __m256 Channel(__m256i p, int shift) {
    return _mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(p, shift), _mm256_set1_epi32(255)));
}

void SharpenRowAvx2(const u32 *original, const u32 *blurred, u32 *dst, i32 width, const SharpenRows &s) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 sign = _mm256_set1_ps(-0.0f), three = _mm256_set1_ps(3.0f), k = _mm256_set1_ps(s.k);
    const __m256 t = _mm256_set1_ps(s.t), halfT = _mm256_set1_ps(s.halfT);
    const __m256i alphaMask = _mm256_set1_epi32((int)0xFF000000u);
    i32 x = 0;
    for (; x + 8 <= width; x += 8) {
        __m256i px = _mm256_loadu_si256((const __m256i *)(original + x));
        __m256i bl = _mm256_loadu_si256((const __m256i *)(blurred + x));
        __m256 c[3] = {Channel(px, 16), Channel(px, 8), Channel(px, 0)};
        __m256 cb[3] = {Channel(bl, 16), Channel(bl, 8), Channel(bl, 0)};
        __m256 strength = k, keep = zero;
        // With a threshold, d is the mean absolute channel difference from the blur; at or below
        // halfT the pixel is kept unchanged, and from halfT to t the strength rises linearly to k.
        // Example: k 2, t 20, halfT 10, d 15 gives strength 2 × 5 / 10 = 1.
        if (s.t > 0.0f) {
            // Clearing the sign bit with -0.0 takes each absolute difference.
            __m256 d = _mm256_add_ps(_mm256_add_ps(_mm256_andnot_ps(sign, _mm256_sub_ps(c[0], cb[0])),
                                                   _mm256_andnot_ps(sign, _mm256_sub_ps(c[1], cb[1]))),
                                     _mm256_andnot_ps(sign, _mm256_sub_ps(c[2], cb[2])));
            d = _mm256_div_ps(d, three);
            keep = _mm256_cmp_ps(d, halfT, _CMP_LE_OQ);
            __m256 fade = _mm256_div_ps(_mm256_mul_ps(k, _mm256_sub_ps(d, halfT)), _mm256_sub_ps(t, halfT));
            strength = _mm256_blendv_ps(k, fade, _mm256_cmp_ps(d, t, _CMP_LT_OQ));
        }
        __m256i out = _mm256_and_si256(px, alphaMask);
#pragma GCC unroll 3
        for (int ch = 0; ch < 3; ch++) {
            __m256 v = _mm256_add_ps(c[ch], _mm256_mul_ps(_mm256_sub_ps(c[ch], cb[ch]), strength));
            // Truncating after adding 0.5 rounds the clamped value to nearest, so 254.6 becomes
            // 255.
            __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, zero), top), half));
            out = _mm256_or_si256(out, _mm256_slli_epi32(b, 16 - 8 * ch));
        }
        // Each compare lane is all ones or all zeros, so the byte blend swaps in whole original
        // pixels where keep is set.
        out = _mm256_blendv_epi8(out, px, _mm256_castps_si256(keep));
        _mm256_storeu_si256((__m256i *)(dst + x), out);
    }
    // The fewer than eight leftover pixels go through the plain code, starting at column x.
    if (x < width) SharpenRowTail(original + x, blurred + x, dst + x, width - x, s);
}

void LensAddDiscRowAvx2(double *acc, const double *hi, const double *lo, size_t count) {
    size_t i = 0;
    // Four vectors per step; with count 23, this loop covers 16 values, the next one four, and
    // LensAddDiscRow the last three from index i.
    for (; i + 16 <= count; i += 16)
        for (size_t k = i; k < i + 16; k += 4)
            _mm256_storeu_pd(acc + k, _mm256_add_pd(_mm256_loadu_pd(acc + k),
                                                    _mm256_sub_pd(_mm256_loadu_pd(hi + k), _mm256_loadu_pd(lo + k))));
    for (; i + 4 <= count; i += 4)
        _mm256_storeu_pd(acc + i, _mm256_add_pd(_mm256_loadu_pd(acc + i),
                                                _mm256_sub_pd(_mm256_loadu_pd(hi + i), _mm256_loadu_pd(lo + i))));
    if (i < count) LensAddDiscRow(acc, hi, lo, i, count);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
