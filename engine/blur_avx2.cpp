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

// UnpremultiplySpan's result on eight pixels at a time, each channel in its own vector:
// 255 c / a truncated (at most 255) in integers: with c' = min(c, a), n = 255 c' and
// m = floor(2^24 / a) + 1 = (2^24 + e) / a with 0 < e <= a, n m / 2^24 = n / a + n e / (a 2^24)
// and n e <= 255^3 < 2^24, so the excess never reaches the next integer: (n m) >> 24 is the
// quotient, and n m < 2^32. c >= a gives 255, as the saturating forms do. floor(2^24 / a)
// comes exact from single precision: for 2^j <= a < 2^(j+1) the quotient's fraction is at
// least 1 / a, more than the half unit 2^-(j+1) of its rounding. Alpha 0 makes every c' and
// so every channel 0. Alpha 255 gives c back.
void UnpremultiplySpanAvx2(u32 *px, uint64_t count) {
    const __m256i z = _mm256_setzero_si256(), alphaMask = _mm256_set1_epi32((int)0xFF000000u);
    const __m256i byte = _mm256_set1_epi32(255), one = _mm256_set1_epi32(1);
    const __m256 scale = _mm256_set1_ps(16777216.0f);
    uint64_t i = 0;
    for (; i + 8 <= count; i += 8) {
        __m256i v = _mm256_loadu_si256((const __m256i *)(px + i));
        __m256i alpha = _mm256_and_si256(v, alphaMask);
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, alphaMask)) == -1) continue;
        if (_mm256_movemask_epi8(_mm256_cmpeq_epi32(alpha, z)) == -1) {
            _mm256_storeu_si256((__m256i *)(px + i), z);
            continue;
        }
        __m256i a = _mm256_srli_epi32(v, 24);
        __m256i m = _mm256_add_epi32(_mm256_cvttps_epi32(_mm256_div_ps(scale, _mm256_cvtepi32_ps(a))), one);
        auto channel = [&](__m256i c) {
            c = _mm256_min_epi32(c, a);
            __m256i n = _mm256_sub_epi32(_mm256_slli_epi32(c, 8), c);
            return _mm256_srli_epi32(_mm256_mullo_epi32(n, m), 24);
        };
        __m256i b = channel(_mm256_and_si256(v, byte));
        __m256i g = channel(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte));
        __m256i r = channel(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte));
        __m256i p = _mm256_or_si256(_mm256_or_si256(alpha, _mm256_slli_epi32(r, 16)),
                                    _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        _mm256_storeu_si256((__m256i *)(px + i), p);
    }
    if (i < count) UnpremultiplySpanTail(px + i, count - i);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
