// The AVX2 kernels of the box blurs, chosen once per operation on processors that have AVX2.
// They compute exactly what their plain twins in blur.cpp compute (integer sums, the same
// exact division). Only the code between the target pragmas is compiled for AVX2; the shared
// header is included first so that nothing it declares changes instruction set.
#include "blur_p.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// ShortDivider in vector form.
struct DivideLanes {
    __m256i low, mul;
    __m128i shift, mulShift;
    bool direct;
};

static inline DivideLanes MakeDivideLanes(const ShortDivider &sd) {
    return {_mm256_set1_epi16((short)sd.low), _mm256_set1_epi16((short)sd.mul), _mm_cvtsi32_si128(sd.shift),
            _mm_cvtsi32_si128(sd.mulShift), sd.direct};
}

static inline __m256i DivideShort(__m256i n, const DivideLanes &d) {
    if (d.direct) return _mm256_srl_epi16(_mm256_mulhi_epu16(n, d.mul), d.mulShift);
    __m256i hi = _mm256_mulhi_epu16(n, d.low);
    return _mm256_srl_epi16(_mm256_add_epi16(_mm256_srli_epi16(_mm256_sub_epi16(n, hi), 1), hi), d.shift);
}

static inline u32 DivideShortScalar(u32 n, const ShortDivider &sd) {
    u32 hi = (n * (sd.low & 0xFFFF)) >> 16;
    return (((n - hi) >> 1) + hi) >> sd.shift;
}

// Eight pixels a step: unpacking 32 bytes within their 128-bit halves gives pixels
// (0, 1, 4, 5) and (2, 3, 6, 7) in 16-bit lanes, and packing the two quotients back within
// the halves restores the order.
// The vector steps for a radius known when compiling (R > 0), so that the window loop unrolls,
// or for any radius (R = 0). Returns the first pixel left to do.
template <int R>
static inline i32 BoxRowDirect4Steps(const u8 *src, u8 *dst, i32 width, i32 radius, const DivideLanes &dl) {
    const i32 r = R > 0 ? R : radius;
    const __m256i z = _mm256_setzero_si256(), half = _mm256_set1_epi16((short)r);
    i32 x = 0;
    for (; x + 8 <= width; x += 8) {
        const u8 *p = src + (ptrdiff_t)(x - r) * 4;
        __m256i lo = half, hi = half;
#pragma GCC unroll 9
        for (i32 j = 0; j <= 2 * r; j++) {
            __m256i v = _mm256_loadu_si256((const __m256i *)(p + j * 4));
            lo = _mm256_add_epi16(lo, _mm256_unpacklo_epi8(v, z));
            hi = _mm256_add_epi16(hi, _mm256_unpackhi_epi8(v, z));
        }
        __m256i q = _mm256_packus_epi16(DivideShort(lo, dl), DivideShort(hi, dl));
        _mm256_storeu_si256((__m256i *)(dst + x * 4), q);
    }
    return x;
}

void BoxRowDirect4Avx2(const u8 *src, u8 *dst, i32 width, i32 r, const ShortDivider &sd) {
    const DivideLanes dl = MakeDivideLanes(sd);
    i32 x;
    switch (r) {
    case 1: x = BoxRowDirect4Steps<1>(src, dst, width, r, dl); break;
    case 2: x = BoxRowDirect4Steps<2>(src, dst, width, r, dl); break;
    case 3: x = BoxRowDirect4Steps<3>(src, dst, width, r, dl); break;
    case 4: x = BoxRowDirect4Steps<4>(src, dst, width, r, dl); break;
    default: x = BoxRowDirect4Steps<0>(src, dst, width, r, dl); break;
    }
    for (; x < width; x++)
        for (i32 c = 0; c < 4; c++) {
            u32 s = (u32)r;
            for (i32 j = -r; j <= r; j++) s += src[(ptrdiff_t)(x + j) * 4 + c];
            dst[x * 4 + c] = (u8)DivideShortScalar(s, sd);
        }
}

void ColsStepShortAvx2(uint16_t *sum, const u8 *pi, const u8 *po, u8 *d, i32 n, i32 r, const ShortDivider &sd) {
    const __m256i half = _mm256_set1_epi16((short)r);
    const DivideLanes dl = MakeDivideLanes(sd);
    i32 i = 0;
    for (; i + 32 <= n; i += 32) {
        __m256i *sp = (__m256i *)(sum + i);
        __m256i s0 = _mm256_loadu_si256(sp), s1 = _mm256_loadu_si256(sp + 1);
        __m256i q0 = DivideShort(_mm256_add_epi16(s0, half), dl);
        __m256i q1 = DivideShort(_mm256_add_epi16(s1, half), dl);
        _mm256_storeu_si256((__m256i *)(d + i), _mm256_permute4x64_epi64(_mm256_packus_epi16(q0, q1), 0xD8));
        __m256i a0 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(pi + i)));
        __m256i a1 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(pi + i + 16)));
        __m256i b0 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(po + i)));
        __m256i b1 = _mm256_cvtepu8_epi16(_mm_loadu_si128((const __m128i *)(po + i + 16)));
        _mm256_storeu_si256(sp, _mm256_sub_epi16(_mm256_add_epi16(s0, a0), b0));
        _mm256_storeu_si256(sp + 1, _mm256_sub_epi16(_mm256_add_epi16(s1, a1), b1));
    }
    for (; i < n; i++) {
        u32 v = sum[i];
        d[i] = (u8)DivideShortScalar(v + (u32)r, sd);
        sum[i] = (uint16_t)(v + pi[i] - po[i]);
    }
}


// PremultiplySpan's SSE2 steps on eight pixels at a time: 16-bit lanes, c a + 128 then the
// high half of the product by 257; unpacking and packing within the 128-bit halves keep the
// pixel order. Groups of opaque pixels are left as they are.
void PremultiplySpanAvx2(u32 *px, uint64_t count) {
    const __m256i z = _mm256_setzero_si256(), half = _mm256_set1_epi16(128), m257 = _mm256_set1_epi16(257);
    const __m256i alphaMask = _mm256_set1_epi32((int)0xFF000000u);
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i v = _mm256_loadu_si256((const __m256i *)(px + i));
        __m256i alpha = _mm256_and_si256(v, alphaMask);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaMask)) == -1) continue;
        __m256i lo = _mm256_unpacklo_epi8(v, z), hi = _mm256_unpackhi_epi8(v, z);
        __m256i alo = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(lo, 0xFF), 0xFF);
        __m256i ahi = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(hi, 0xFF), 0xFF);
        lo = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(lo, alo), half), m257);
        hi = _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(hi, ahi), half), m257);
        __m256i r = _mm256_packus_epi16(lo, hi);
        r = _mm256_or_si256(_mm256_andnot_si256(alphaMask, r), alpha);
        _mm256_storeu_si256((__m256i *)(px + i), r);
    }
    if (i < count) PremultiplySpanTail(px + i, count - i);
}

// UnpremultiplySpan's SSE2 steps on eight pixels at a time: trunc((255 c + 0.5) x fl(1 / a)),
// two pixels per vector, packed back in order.
void UnpremultiplySpanAvx2(u32 *px, uint64_t count) {
    const __m256i z = _mm256_setzero_si256(), alphaMask = _mm256_set1_epi32((int)0xFF000000u);
    const __m256 k255 = _mm256_set1_ps(255.0f), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
    const __m256i spread[4] = {_mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1), _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3),
                               _mm256_setr_epi32(4, 4, 4, 4, 5, 5, 5, 5), _mm256_setr_epi32(6, 6, 6, 6, 7, 7, 7, 7)};
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i v = _mm256_loadu_si256((const __m256i *)(px + i));
        __m256i alpha = _mm256_and_si256(v, alphaMask);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaMask)) == -1) continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, z)) == -1) {
            _mm256_storeu_si256((__m256i *)(px + i), z);
            continue;
        }
        __m256 inv = _mm256_div_ps(one, _mm256_cvtepi32_ps(_mm256_srli_epi32(v, 24)));
        __m128i lo = _mm256_castsi256_si128(v), hi = _mm256_extracti128_si256(v, 1);
        __m128i bytes[4] = {lo, _mm_srli_si128(lo, 8), hi, _mm_srli_si128(hi, 8)};
        __m256i q[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; k++) {
            __m256 c = _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(bytes[k]));
            __m256 f = _mm256_permutevar8x32_ps(inv, spread[k]);
            q[k] = _mm256_cvttps_epi32(_mm256_mul_ps(_mm256_add_ps(_mm256_mul_ps(c, k255), half), f));
        }
        // Halves hold pixels (0 | 1), (2 | 3), ...: packing gives (0 2 4 6 | 1 3 5 7).
        __m256i p = _mm256_packus_epi16(_mm256_packs_epi32(q[0], q[1]), _mm256_packs_epi32(q[2], q[3]));
        p = _mm256_permutevar8x32_epi32(p, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256((__m256i *)(px + i), _mm256_or_si256(_mm256_andnot_si256(alphaMask, p), alpha));
    }
    if (i < count) UnpremultiplySpanTail(px + i, count - i);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
