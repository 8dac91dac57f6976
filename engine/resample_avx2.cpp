// The AVX2 kernels of fused resampling, two pixels (eight floats) per vector, chosen once per
// operation on processors that have AVX2. Every lane does the IEEE operations of the baseline
// F4 code in the same order (separate multiply and add, taps in order), so the bytes are the
// same. Only the code between the target pragmas is compiled for AVX2; the shared header is
// included first so that nothing it declares changes instruction set.
#include "resample_p.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// F4AlphaWeightedToPixel of eight pixels held two per vector.
static inline __m256i AlphaWeightedToPixels8(const __m256 acc[4]) {
    const __m256 zero = _mm256_setzero_ps(), top = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f);
    const __m256 tiny = _mm256_set1_ps(0.0001f);
    __m256i q[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) {
        __m256 w = _mm256_permute_ps(acc[i], 0xFF);
        __m256 v = _mm256_blend_ps(_mm256_div_ps(acc[i], w), acc[i], 0x88);
        v = _mm256_add_ps(_mm256_min_ps(_mm256_max_ps(v, zero), top), half);
        __m256i live = _mm256_castps_si256(_mm256_cmp_ps(w, tiny, _CMP_GT_OQ));
        q[i] = _mm256_and_si256(_mm256_cvttps_epi32(v), live);
    }
    // Halves hold pixels (0 | 1), (2 | 3), ...: packing gives (0 2 4 6 | 1 3 5 7).
    __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
    return _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

static inline __m256 PairWeights(const float *w) {
    __m256 v = _mm256_castps128_ps256(_mm_castpd_ps(_mm_load_sd((const double *)w)));
    return _mm256_permutevar8x32_ps(v, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1));
}

static inline __m256 PairLoad(const float *a, const float *b) {
    return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(a)), _mm_loadu_ps(b), 1);
}

void ResampleRowTileAvx2(const ResampleFusedJob *j, const float *seg, i32 base, i32 x0, i32 x1, u32 *out) {
    i32 x = x0;
    for (; x + 8 <= x1; x += 8) {
        const float *s0[4], *s1[4], *w[4];
        i32 count[4], common = 0x7FFFFFFF;
        __m256 acc[4];
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) {
            const i32 *e = j->he + (x + 2 * p) * 3;
            s0[p] = seg + (size_t)(e[0] - base) * 4;
            s1[p] = seg + (size_t)(e[3] - base) * 4;
            i32 pair = (x + 2 * p) / 2;
            w[p] = j->pairWeights + (size_t)pair * j->hMax * 2;
            count[p] = j->pairCount[pair];
            if (count[p] < common) common = count[p];
            acc[p] = _mm256_mul_ps(PairWeights(w[p]), PairLoad(s0[p], s1[p]));
        }
        i32 k = 1;
        for (; k < common; k++)
#pragma GCC unroll 4
            for (int p = 0; p < 4; p++)
                acc[p] = _mm256_add_ps(acc[p], _mm256_mul_ps(PairWeights(w[p] + 2 * k),
                                                             PairLoad(s0[p] + 4 * k, s1[p] + 4 * k)));
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++)
            for (i32 kk = k; kk < count[p]; kk++)
                acc[p] = _mm256_add_ps(acc[p], _mm256_mul_ps(PairWeights(w[p] + 2 * kk),
                                                             PairLoad(s0[p] + 4 * kk, s1[p] + 4 * kk)));
        _mm256_storeu_si256((__m256i *)(out + (x - x0)), AlphaWeightedToPixels8(acc));
    }
    for (; x < x1; x++) {
        const i32 *e = j->he + x * 3;
        const float *s = seg + (size_t)(e[0] - base) * 4, *w = j->hw + e[2];
        F4 acc = F4Mul(F4Set1(w[0]), F4Load(s));
        for (i32 k = 1; k < e[1]; k++) acc = F4Add(acc, F4Mul(F4Set1(w[k]), F4Load(s + 4 * k)));
        out[x - x0] = F4AlphaWeightedToPixel(acc);
    }
}

// Eight target pixels x .. x + 7 of the vertical sums.
static inline __m256i ColumnsEight(const float *const *rows, const float *w, i32 count, i32 x) {
    const size_t o = (size_t)x * 4;
    __m256 wk = _mm256_set1_ps(w[0]);
    __m256 acc[4];
#pragma GCC unroll 4
    for (int i = 0; i < 4; i++) acc[i] = _mm256_mul_ps(wk, _mm256_loadu_ps(rows[0] + o + 8 * i));
    for (i32 k = 1; k < count; k++) {
        wk = _mm256_set1_ps(w[k]);
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++)
            acc[i] = _mm256_add_ps(acc[i], _mm256_mul_ps(wk, _mm256_loadu_ps(rows[k] + o + 8 * i)));
    }
    return AlphaWeightedToPixels8(acc);
}

static inline u32 ColumnsOne(const float *const *rows, const float *w, i32 count, i32 x) {
    const size_t o = (size_t)x * 4;
    F4 acc = F4Mul(F4Set1(w[0]), F4Load(rows[0] + o));
    for (i32 k = 1; k < count; k++) acc = F4Add(acc, F4Mul(F4Set1(w[k]), F4Load(rows[k] + o)));
    return F4AlphaWeightedToPixel(acc);
}

void ResampleColumnsAvx2(const float *const *rows, const float *w, i32 count, i32 n, u32 *dst, bool stream) {
    i32 x = 0;
    if (stream) {
        // Pixels up to the first 32-byte boundary one by one, then whole aligned vectors
        // straight to memory (no read of the target's old contents).
        i32 head = (i32)((32 - ((uintptr_t)dst & 31)) & 31) / 4;
        for (; x < head && x < n; x++) dst[x] = ColumnsOne(rows, w, count, x);
        for (; x + 8 <= n; x += 8) _mm256_stream_si256((__m256i *)(dst + x), ColumnsEight(rows, w, count, x));
    }
    for (; x + 8 <= n; x += 8) _mm256_storeu_si256((__m256i *)(dst + x), ColumnsEight(rows, w, count, x));
    for (; x < n; x++) dst[x] = ColumnsOne(rows, w, count, x);
}

void ResamplePremulAvx2(const u32 *src, float *dst, i32 n) {
    const __m256 one = _mm256_set1_ps(1.0f);
    i32 x = 0;
    for (; x + 2 <= n; x += 2) {
        __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(src + x))));
        __m256 a = _mm256_blend_ps(_mm256_permute_ps(f, 0xFF), one, 0x88);
        _mm256_storeu_ps(dst + (size_t)x * 4, _mm256_mul_ps(f, a));
    }
    for (; x < n; x++) F4Store(dst + (size_t)x * 4, F4PremulFromPixel(src[x]));
}

void ResamplePremulPhasesAvx2(const u32 *src, float *dst, i32 n, i32 step, size_t phaseFloats) {
    if (step == 1) {
        ResamplePremulAvx2(src, dst, n);
        return;
    }
    const __m256 one = _mm256_set1_ps(1.0f);
    // Pixel x sits in phase r at element m; x + 1 in phase r + 1 (or 0 of element m + 1).
    i32 x = 0, r = 0, m = 0;
    auto at = [&](i32 phase, i32 element) { return dst + phaseFloats * phase + (size_t)element * 4; };
    for (; x + 2 <= n; x += 2) {
        __m256 f = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(src + x))));
        __m256 v = _mm256_mul_ps(f, _mm256_blend_ps(_mm256_permute_ps(f, 0xFF), one, 0x88));
        _mm_storeu_ps(at(r, m), _mm256_castps256_ps128(v));
        if (++r == step) r = 0, m++;
        _mm_storeu_ps(at(r, m), _mm256_extractf128_ps(v, 1));
        if (++r == step) r = 0, m++;
    }
    if (x < n) F4Store(at(r, m), F4PremulFromPixel(src[x]));
}

void ResampleRowTileStepAvx2(const ResampleFusedJob *j, const float *seg, size_t phaseFloats, i32 x0, i32 x1,
                             u32 *out) {
    const i32 step = j->hStep, count = j->he[1];
    const float *w = j->hw + j->he[2];
    const i32 n = x1 - x0;
    i32 t = 0;
    for (; t + 8 <= n; t += 8) {
        // Four named sums: held in registers, not in an array in memory.
        __m256 wk = _mm256_set1_ps(w[0]);
        const float *s = seg + (size_t)t * 4;
        __m256 a0 = _mm256_mul_ps(wk, _mm256_loadu_ps(s)), a1 = _mm256_mul_ps(wk, _mm256_loadu_ps(s + 8));
        __m256 a2 = _mm256_mul_ps(wk, _mm256_loadu_ps(s + 16)), a3 = _mm256_mul_ps(wk, _mm256_loadu_ps(s + 24));
        i32 r = 1, m = 0;
        if (r == step) r = 0, m++;
        for (i32 k = 1; k < count; k++) {
            wk = _mm256_set1_ps(w[k]);
            s = seg + phaseFloats * r + (size_t)(t + m) * 4;
            a0 = _mm256_add_ps(a0, _mm256_mul_ps(wk, _mm256_loadu_ps(s)));
            a1 = _mm256_add_ps(a1, _mm256_mul_ps(wk, _mm256_loadu_ps(s + 8)));
            a2 = _mm256_add_ps(a2, _mm256_mul_ps(wk, _mm256_loadu_ps(s + 16)));
            a3 = _mm256_add_ps(a3, _mm256_mul_ps(wk, _mm256_loadu_ps(s + 24)));
            if (++r == step) r = 0, m++;
        }
        const __m256 acc[4] = {a0, a1, a2, a3};
        _mm256_storeu_si256((__m256i *)(out + t), AlphaWeightedToPixels8(acc));
    }
    for (; t < n; t++) {
        F4 acc = F4Mul(F4Set1(w[0]), F4Load(seg + (size_t)t * 4));
        for (i32 k = 1; k < count; k++)
            acc = F4Add(acc, F4Mul(F4Set1(w[k]), F4Load(seg + phaseFloats * (k % step) + (size_t)(t + k / step) * 4)));
        out[t] = F4AlphaWeightedToPixel(acc);
    }
}

// Straight pixels in 32-bit lanes (b, g, r, a) as premultiplied floats (b a, g a, r a, a).
static inline __m256 PremulLanes(__m256i v) {
    __m256 f = _mm256_cvtepi32_ps(v);
    return _mm256_mul_ps(f, _mm256_blend_ps(_mm256_permute_ps(f, 0xFF), _mm256_set1_ps(1.0f), 0x88));
}

// Byte shuffle that widens pixel t of each 128-bit half to four 32-bit lanes.
static inline __m256i PixelSelect(int t) {
    const char z = -1, b = (char)(4 * t);
    return _mm256_setr_epi8(b, z, z, z, b + 1, z, z, z, b + 2, z, z, z, b + 3, z, z, z, b, z, z, z, b + 1, z, z, z,
                            b + 2, z, z, z, b + 3, z, z, z);
}

// Eight targets at a time as four pairs (x, x + 1) per vector; the taps of both pixels of a
// pair come four at a time from one load per pixel.
void ResampleBoxRowAvx2(const u32 *src, i32 n, i32 step, float w, u32 *out) {
    const __m256 wv = _mm256_set1_ps(w);
    const __m256i sel[4] = {PixelSelect(0), PixelSelect(1), PixelSelect(2), PixelSelect(3)};
    i32 x = 0;
    for (; x + 8 <= n; x += 8) {
        // Every term is a product of non-negative values, so 0 + the first term is that term.
        __m256 acc[4];
        const u32 *a[4];
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) {
            a[p] = src + (size_t)(x + 2 * p) * step;
            acc[p] = _mm256_setzero_ps();
        }
        i32 k = 0;
        for (; k + 4 <= step; k += 4)
#pragma GCC unroll 4
            for (int p = 0; p < 4; p++) {
                __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)(a[p] + k))),
                                                    _mm_loadu_si128((const __m128i *)(a[p] + step + k)), 1);
                for (int t = 0; t < 4; t++) {
                    __m256 term = _mm256_mul_ps(wv, PremulLanes(_mm256_shuffle_epi8(v, sel[t])));
                    acc[p] = _mm256_add_ps(acc[p], term);
                }
            }
        for (; k < step; k++)
#pragma GCC unroll 4
            for (int p = 0; p < 4; p++) {
                __m128i pair = _mm_insert_epi32(_mm_cvtsi32_si128((int)a[p][k]), (int)a[p][step + k], 1);
                __m256 term = _mm256_mul_ps(wv, PremulLanes(_mm256_cvtepu8_epi32(pair)));
                acc[p] = _mm256_add_ps(acc[p], term);
            }
        _mm256_storeu_si256((__m256i *)(out + x), AlphaWeightedToPixels8(acc));
    }
    ResampleBoxRowPlain(src, x, n, step, w, out);
}

void ResampleBoxAccumulateAvx2(const u32 *row, i32 n, float w, float *acc, bool first) {
    const __m256 wv = _mm256_set1_ps(w);
    i32 x = 0;
    for (; x + 2 <= n; x += 2) {
        __m256 term = _mm256_mul_ps(wv, PremulLanes(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i *)(row + x)))));
        float *o = acc + (size_t)x * 4;
        _mm256_storeu_ps(o, first ? term : _mm256_add_ps(_mm256_loadu_ps(o), term));
    }
    for (; x < n; x++) {
        F4 v = F4Mul(F4Set1(w), F4PremulFromPixel(row[x]));
        F4Store(acc + (size_t)x * 4, first ? v : F4Add(F4Load(acc + (size_t)x * 4), v));
    }
}

void ResampleBoxFinishAvx2(const float *acc, i32 n, u32 *dst) {
    i32 x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 v[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++) v[i] = _mm256_loadu_ps(acc + (size_t)(x + 2 * i) * 4);
        _mm256_storeu_si256((__m256i *)(dst + x), AlphaWeightedToPixels8(v));
    }
    for (; x < n; x++) dst[x] = F4AlphaWeightedToPixel(F4Load(acc + (size_t)x * 4));
}

// Byte shuffle that puts channel c of pixels `first` and `first` + 1 of each 128-bit half
// side by side as 16-bit lanes, for c = blue, green, red, alpha.
static inline __m256i ChannelPairs(int first) {
    const char z = -1, p = (char)(4 * first), q = (char)(4 * first + 4);
    return _mm256_setr_epi8(p, z, q, z, p + 1, z, q + 1, z, p + 2, z, q + 2, z, p + 3, z, q + 3, z, p, z, q, z,
                            p + 1, z, q + 1, z, p + 2, z, q + 2, z, p + 3, z, q + 3, z);
}

// Their multipliers: the two alphas beside each colour pair, and 1 beside the alpha pair (the
// alpha lanes are left zero here and get their 1 from kAlphaOnes).
static inline __m256i AlphaPairs(int first) {
    const char z = -1, p = (char)(4 * first + 3), q = (char)(4 * first + 7);
    return _mm256_setr_epi8(p, z, q, z, p, z, q, z, p, z, q, z, z, z, z, z, p, z, q, z, p, z, q, z, p, z, q, z, z, z,
                            z, z);
}

// Integer sums (colour x alpha per colour, alpha) of pixels 0 .. 3 of each 128-bit half of v,
// as four 32-bit lanes per half, and of pixels 0, 1 (lo) and 2, 3 (hi) separately.
struct PremulPairs {
    __m256i chLo, chHi, aLo, aHi, ones;
    PremulPairs()
        : chLo(ChannelPairs(0)), chHi(ChannelPairs(2)), aLo(AlphaPairs(0)), aHi(AlphaPairs(2)),
          ones(_mm256_setr_epi16(0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1)) {}
    __m256i Lo(__m256i v) const {
        return _mm256_madd_epi16(_mm256_shuffle_epi8(v, chLo), _mm256_or_si256(_mm256_shuffle_epi8(v, aLo), ones));
    }
    __m256i Hi(__m256i v) const {
        return _mm256_madd_epi16(_mm256_shuffle_epi8(v, chHi), _mm256_or_si256(_mm256_shuffle_epi8(v, aHi), ones));
    }
};

static inline __m256i Load2x128(const u32 *a, const u32 *b) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128((const __m128i *)a)),
                                   _mm_loadu_si128((const __m128i *)b), 1);
}

void ResampleBoxRowExactAvx2(const u32 *src, i32 n, i32 step, float w, u32 *out) {
    const __m256 wv = _mm256_set1_ps(w);
    const PremulPairs pp;
    i32 x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256i sum[4];
        if (step == 2) {
            // Eight source pixels are four targets: (x, x + 2 | x + 1, x + 3) per load.
#pragma GCC unroll 2
            for (int h = 0; h < 2; h++) {
                __m256i v = _mm256_loadu_si256((const __m256i *)(src + (size_t)(x + 4 * h) * 2));
                __m256i a = pp.Lo(v), b = pp.Hi(v);
                sum[2 * h] = _mm256_permute2x128_si256(a, b, 0x20);
                sum[2 * h + 1] = _mm256_permute2x128_si256(a, b, 0x31);
            }
        } else {
#pragma GCC unroll 4
            for (int p = 0; p < 4; p++) {
                const u32 *a = src + (size_t)(x + 2 * p) * step;
                sum[p] = _mm256_setzero_si256();
                for (i32 k = 0; k < step; k += 4) {
                    __m256i v = Load2x128(a + k, a + step + k);
                    sum[p] = _mm256_add_epi32(sum[p], _mm256_add_epi32(pp.Lo(v), pp.Hi(v)));
                }
            }
        }
        __m256 acc[4];
#pragma GCC unroll 4
        for (int p = 0; p < 4; p++) acc[p] = _mm256_mul_ps(_mm256_cvtepi32_ps(sum[p]), wv);
        _mm256_storeu_si256((__m256i *)(out + x), AlphaWeightedToPixels8(acc));
    }
    ResampleBoxRowPlain(src, x, n, step, w, out);
}

void ResampleBoxAccumulateExactAvx2(const u32 *row, i32 n, i32 *acc, bool first) {
    const char z = -1;
    const __m256i alpha = _mm256_setr_epi8(6, 7, 6, 7, 6, 7, z, z, 14, 15, 14, 15, 14, 15, z, z, 6, 7, 6, 7, 6, 7, z,
                                           z, 14, 15, 14, 15, 14, 15, z, z);
    const __m256i ones = _mm256_setr_epi16(0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1);
    i32 x = 0;
    for (; x + 4 <= n; x += 4) {
        // Products of two bytes fit 16 bits unsigned; they widen to 32 bits without sign.
        __m256i c = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(row + x)));
        __m256i prod = _mm256_mullo_epi16(c, _mm256_or_si256(_mm256_shuffle_epi8(c, alpha), ones));
        __m256i p01 = _mm256_cvtepu16_epi32(_mm256_castsi256_si128(prod));
        __m256i p23 = _mm256_cvtepu16_epi32(_mm256_extracti128_si256(prod, 1));
        i32 *o = acc + (size_t)x * 4;
        if (!first) {
            p01 = _mm256_add_epi32(p01, _mm256_loadu_si256((const __m256i *)o));
            p23 = _mm256_add_epi32(p23, _mm256_loadu_si256((const __m256i *)(o + 8)));
        }
        _mm256_storeu_si256((__m256i *)o, p01);
        _mm256_storeu_si256((__m256i *)(o + 8), p23);
    }
    for (; x < n; x++) {
        u32 p = row[x], a = p >> 24;
        i32 *o = acc + (size_t)x * 4;
        for (int c = 0; c < 4; c++) {
            i32 v = (i32)(((p >> (8 * c)) & 255) * (c == 3 ? 1 : a));
            o[c] = first ? v : o[c] + v;
        }
    }
}

void ResampleBoxFinishExactAvx2(const i32 *acc, i32 n, float w, u32 *dst) {
    const __m256 wv = _mm256_set1_ps(w);
    i32 x = 0;
    for (; x + 8 <= n; x += 8) {
        __m256 v[4];
#pragma GCC unroll 4
        for (int i = 0; i < 4; i++)
            v[i] = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_loadu_si256((const __m256i *)(acc + (size_t)(x + 2 * i) * 4))),
                                 wv);
        _mm256_storeu_si256((__m256i *)(dst + x), AlphaWeightedToPixels8(v));
    }
    for (; x < n; x++) {
        const i32 *a = acc + (size_t)x * 4;
        const float sums[4] = {(float)a[0], (float)a[1], (float)a[2], (float)a[3]};
        dst[x] = F4AlphaWeightedToPixel(F4Mul(F4Set1(w), F4Load(sums)));
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
