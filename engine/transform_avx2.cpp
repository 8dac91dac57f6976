// The AVX2 span of free rotation, eight target pixels per step, chosen at run time on
// processors that have AVX2. It repeats FreeRotatePixel operation for operation in every
// lane, so it gives the same bytes. Only the code between the target pragmas is compiled for
// AVX2; the shared header is included first so that nothing it declares changes instruction
// set.
#include "transform_p.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif

// Eight pixels' byte `index` of each 32-bit word (0 blue, 1 green, 2 red) as floats.
static inline __m256 ByteF(__m256i p, __m256i select) { return _mm256_cvtepi32_ps(_mm256_shuffle_epi8(p, select)); }

static inline __m256i ByteSelect(char b) {
    const char z = -1;
    return _mm256_setr_epi8(b, z, z, z, b + 4, z, z, z, b + 8, z, z, z, b + 12, z, z, z, b, z, z, z, b + 4, z, z, z,
                            b + 8, z, z, z, b + 12, z, z, z);
}

void FreeRotateSpanAvx2(const FreeRotateJob *job, i32 y, i32 x0, i32 x1) {
    const i32 w = job->srcWidth, h = job->srcHeight;
    u32 *out = job->dst + (size_t)y * job->dstWidth;
    const int *src = (const int *)job->src;
    const double dy = y + 0.5 - job->halfH;
    const __m256d vc = _mm256_set1_pd(job->c), vs = _mm256_set1_pd(job->s);
    const __m256d sdy = _mm256_set1_pd(job->s * dy), cdy = _mm256_set1_pd(job->c * dy);
    const __m256d half = _mm256_set1_pd(0.5), halfW = _mm256_set1_pd(job->halfW);
    const __m256d halfw = _mm256_set1_pd(job->halfw), halfh = _mm256_set1_pd(job->halfh);
    const __m256d zero = _mm256_setzero_pd(), minusOne = _mm256_set1_pd(-1.0);
    const __m256d lastX = _mm256_set1_pd(w - 1), lastY = _mm256_set1_pd(h - 1);
    const __m256d wd = _mm256_set1_pd(w), hd = _mm256_set1_pd(h);
    const __m256d lanesLo = _mm256_set_pd(3, 2, 1, 0), lanesHi = _mm256_set_pd(7, 6, 5, 4);
    const __m256 one = _mm256_set1_ps(1.0f), lo = _mm256_setzero_ps(), hi = _mm256_set1_ps(255.0f);
    const __m256 rnd = _mm256_set1_ps(0.5f), tiny = _mm256_set1_ps(0.001f);
    const __m256i bg = _mm256_set1_epi32((i32)job->background), stride = _mm256_set1_epi32(w);
    const __m256i selR = ByteSelect(2), selG = ByteSelect(1), selB = ByteSelect(0);
    i32 x = x0;
    for (; x + 8 <= x1; x += 8) {
        __m256d xd = _mm256_set1_pd((double)x);
        __m256d dxLo = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(xd, lanesLo), half), halfW);
        __m256d dxHi = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(xd, lanesHi), half), halfW);
        __m256d sxLo = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vc, dxLo), sdy), halfw), half);
        __m256d sxHi = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(vc, dxHi), sdy), halfw), half);
        __m256d syLo = _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(cdy, _mm256_mul_pd(vs, dxLo)), halfh), half);
        __m256d syHi = _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(cdy, _mm256_mul_pd(vs, dxHi)), halfh), half);
        __m256d inLo = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(sxLo, zero, _CMP_GE_OQ), _mm256_cmp_pd(sxLo, lastX, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(syLo, zero, _CMP_GE_OQ), _mm256_cmp_pd(syLo, lastY, _CMP_LT_OQ)));
        __m256d inHi = _mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(sxHi, zero, _CMP_GE_OQ), _mm256_cmp_pd(sxHi, lastX, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(syHi, zero, _CMP_GE_OQ), _mm256_cmp_pd(syHi, lastY, _CMP_LT_OQ)));
        if ((_mm256_movemask_pd(inLo) & _mm256_movemask_pd(inHi)) != 15) {
            __m256d outLo = _mm256_or_pd(
                _mm256_or_pd(_mm256_cmp_pd(sxLo, minusOne, _CMP_LT_OQ), _mm256_cmp_pd(syLo, minusOne, _CMP_LT_OQ)),
                _mm256_or_pd(_mm256_cmp_pd(sxLo, wd, _CMP_GT_OQ), _mm256_cmp_pd(syLo, hd, _CMP_GT_OQ)));
            __m256d outHi = _mm256_or_pd(
                _mm256_or_pd(_mm256_cmp_pd(sxHi, minusOne, _CMP_LT_OQ), _mm256_cmp_pd(syHi, minusOne, _CMP_LT_OQ)),
                _mm256_or_pd(_mm256_cmp_pd(sxHi, wd, _CMP_GT_OQ), _mm256_cmp_pd(syHi, hd, _CMP_GT_OQ)));
            if ((_mm256_movemask_pd(outLo) & _mm256_movemask_pd(outHi)) == 15) {
                _mm256_storeu_si256((__m256i *)(out + x), bg);
            } else {
                for (i32 i = 0; i < 8; i++) out[x + i] = FreeRotatePixel(job, x + i, y);
            }
            continue;
        }
        // Inside the source the coordinates are at least 0, so truncation is the floor.
        __m128i ixLo = _mm256_cvttpd_epi32(sxLo), ixHi = _mm256_cvttpd_epi32(sxHi);
        __m128i iyLo = _mm256_cvttpd_epi32(syLo), iyHi = _mm256_cvttpd_epi32(syHi);
        __m128 fxLo = _mm256_cvtpd_ps(_mm256_sub_pd(sxLo, _mm256_cvtepi32_pd(ixLo)));
        __m128 fxHi = _mm256_cvtpd_ps(_mm256_sub_pd(sxHi, _mm256_cvtepi32_pd(ixHi)));
        __m128 fyLo = _mm256_cvtpd_ps(_mm256_sub_pd(syLo, _mm256_cvtepi32_pd(iyLo)));
        __m128 fyHi = _mm256_cvtpd_ps(_mm256_sub_pd(syHi, _mm256_cvtepi32_pd(iyHi)));
        __m256 fx = _mm256_insertf128_ps(_mm256_castps128_ps256(fxLo), fxHi, 1);
        __m256 fy = _mm256_insertf128_ps(_mm256_castps128_ps256(fyLo), fyHi, 1);
        __m256i ix = _mm256_inserti128_si256(_mm256_castsi128_si256(ixLo), ixHi, 1);
        __m256i iy = _mm256_inserti128_si256(_mm256_castsi128_si256(iyLo), iyHi, 1);
        __m256i index = _mm256_add_epi32(_mm256_mullo_epi32(iy, stride), ix);
        __m256 gx = _mm256_sub_ps(one, fx), gy = _mm256_sub_ps(one, fy);
        __m256 sa = _mm256_setzero_ps(), sr = _mm256_setzero_ps(), sg = _mm256_setzero_ps(), sb = _mm256_setzero_ps();
        // Taps in the order of FreeRotatePixel; each gathered just before it is used, which
        // keeps fewer vectors alive.
        for (i32 t = 0; t < 4; t++) {
            const int *base = src + (t & 1) + (t & 2 ? w : 0);
            __m256i p = _mm256_i32gather_epi32(base, index, 4);
            __m256 weight = _mm256_mul_ps(t & 1 ? fx : gx, t & 2 ? fy : gy);
            __m256 wa = _mm256_mul_ps(weight, _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24)));
            sa = _mm256_add_ps(sa, wa);
            sr = _mm256_add_ps(sr, _mm256_mul_ps(wa, ByteF(p, selR)));
            sg = _mm256_add_ps(sg, _mm256_mul_ps(wa, ByteF(p, selG)));
            sb = _mm256_add_ps(sb, _mm256_mul_ps(wa, ByteF(p, selB)));
        }
        __m256i a = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(sa, hi), rnd));
        __m256i r = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_div_ps(sr, sa), lo), hi), rnd));
        __m256i g = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_div_ps(sg, sa), lo), hi), rnd));
        __m256i b = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_div_ps(sb, sa), lo), hi), rnd));
        __m256i px = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(r, 16)),
                                     _mm256_or_si256(_mm256_slli_epi32(g, 8), b));
        __m256i live = _mm256_castps_si256(_mm256_cmp_ps(sa, tiny, _CMP_GT_OQ));
        _mm256_storeu_si256((__m256i *)(out + x), _mm256_and_si256(px, live));
    }
    for (; x < x1; x++) out[x] = FreeRotatePixel(job, x, y);
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
