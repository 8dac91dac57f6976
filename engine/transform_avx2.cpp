// The AVX2 span of free rotation, eight target pixels per step, chosen at run time on
// processors that have AVX2. It repeats FreeRotatePixel operation for operation in every
// lane, so it gives the same bytes. Only the code between the target pragmas is compiled for
// AVX2; the shared header is included first so that nothing it declares changes instruction
// set.
#include "transform_p.h"

#include <immintrin.h>

#include <cmath>
#include <utility>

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

// Target rows the source reads are prefetched ahead.
static const i32 kAhead = 6;

// What every step of one target row shares.
struct RotateRow {
    const FreeRotateJob *job;
    i32 y;
    i64 ahead;  // bytes from a tap to the one kAhead target rows further down
    double sdyScalar, cdyScalar;  // s dy and c dy of the row
    __m256d vc, vs, sdy, cdy, half, halfW, halfw, halfh, zero, minusOne, lastX, lastY, wd, hd, lanesLo, lanesHi;
    __m256 one, lo, hi, rnd, tiny;
    __m256i bg, selR, selG, selB;
};

static inline void RotateRowInit(RotateRow *r, const FreeRotateJob *job, i32 y) {
    const double dy = y + 0.5 - job->halfH;
    r->job = job;
    r->y = y;
    r->ahead = ((i64)std::floor(job->c * kAhead) * job->srcWidth + (i64)std::floor(job->s * kAhead)) * 4;
    r->vc = _mm256_set1_pd(job->c);
    r->vs = _mm256_set1_pd(job->s);
    r->sdyScalar = job->s * dy;
    r->cdyScalar = job->c * dy;
    r->sdy = _mm256_set1_pd(r->sdyScalar);
    r->cdy = _mm256_set1_pd(r->cdyScalar);
    r->half = _mm256_set1_pd(0.5);
    r->halfW = _mm256_set1_pd(job->halfW);
    r->halfw = _mm256_set1_pd(job->halfw);
    r->halfh = _mm256_set1_pd(job->halfh);
    r->zero = _mm256_setzero_pd();
    r->minusOne = _mm256_set1_pd(-1.0);
    r->lastX = _mm256_set1_pd(job->srcWidth - 1);
    r->lastY = _mm256_set1_pd(job->srcHeight - 1);
    r->wd = _mm256_set1_pd(job->srcWidth);
    r->hd = _mm256_set1_pd(job->srcHeight);
    r->lanesLo = _mm256_set_pd(3, 2, 1, 0);
    r->lanesHi = _mm256_set_pd(7, 6, 5, 4);
    r->one = _mm256_set1_ps(1.0f);
    r->lo = _mm256_setzero_ps();
    r->hi = _mm256_set1_ps(255.0f);
    r->rnd = _mm256_set1_ps(0.5f);
    r->tiny = _mm256_set1_ps(0.001f);
    r->bg = _mm256_set1_epi32((i32)job->background);
    r->selR = ByteSelect(2);
    r->selG = ByteSelect(1);
    r->selB = ByteSelect(0);
}

// Two halves as one vector of floats (the bits unchanged).
static inline __m256 Join(__m128i lo, __m128i hi) {
    return _mm256_castsi256_ps(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1));
}

// Source coordinates of target pixels x .. x + 7 of the row, as FreeRotatePixel finds them.
struct RotateCoords {
    __m256d sxLo, sxHi, syLo, syHi;
};

__attribute__((always_inline)) static inline RotateCoords RotateCoordsAt(const RotateRow &r, i32 x) {
    __m256d xd = _mm256_set1_pd((double)x);
    __m256d dxLo = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(xd, r.lanesLo), r.half), r.halfW);
    __m256d dxHi = _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(xd, r.lanesHi), r.half), r.halfW);
    return RotateCoords{
        _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r.vc, dxLo), r.sdy), r.halfw), r.half),
        _mm256_sub_pd(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(r.vc, dxHi), r.sdy), r.halfw), r.half),
        _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(r.cdy, _mm256_mul_pd(r.vs, dxLo)), r.halfh), r.half),
        _mm256_sub_pd(_mm256_add_pd(_mm256_sub_pd(r.cdy, _mm256_mul_pd(r.vs, dxHi)), r.halfh), r.half)};
}

// Eight target pixels whose four taps all lie inside the source.
__attribute__((always_inline)) static inline __m256i RotateInside(const RotateRow &r, const RotateCoords &k) {
    const FreeRotateJob *job = r.job;
    const i32 w = job->srcWidth;
    const __m256d sxLo = k.sxLo, sxHi = k.sxHi, syLo = k.syLo, syHi = k.syHi;
    // Inside the source the coordinates are at least 0, so truncation is the floor.
    __m128i ixLo = _mm256_cvttpd_epi32(sxLo), ixHi = _mm256_cvttpd_epi32(sxHi);
    __m128i iyLo = _mm256_cvttpd_epi32(syLo), iyHi = _mm256_cvttpd_epi32(syHi);
    __m128 fxLo = _mm256_cvtpd_ps(_mm256_sub_pd(sxLo, _mm256_cvtepi32_pd(ixLo)));
    __m128 fxHi = _mm256_cvtpd_ps(_mm256_sub_pd(sxHi, _mm256_cvtepi32_pd(ixHi)));
    __m128 fyLo = _mm256_cvtpd_ps(_mm256_sub_pd(syLo, _mm256_cvtepi32_pd(iyLo)));
    __m128 fyHi = _mm256_cvtpd_ps(_mm256_sub_pd(syHi, _mm256_cvtepi32_pd(iyHi)));
    __m256 fx = _mm256_insertf128_ps(_mm256_castps128_ps256(fxLo), fxHi, 1);
    __m256 fy = _mm256_insertf128_ps(_mm256_castps128_ps256(fyLo), fyHi, 1);
    // The two taps of each pixel in a source row are neighbours: one 64-bit load per pixel
    // and row, paired as pixels (0, 1 | 4, 5) and (2, 3 | 6, 7) so that taking the even and
    // the odd words of the two vectors gives each tap for pixels 0 .. 7 in order.
    // Addresses in 64 bits, taken from the registers (going through memory would stall the
    // loads that read them back).
    const __m256i base = _mm256_set1_epi64x((long long)(uintptr_t)job->src), stride = _mm256_set1_epi64x(w);
    auto address = [&](__m128i iy4, __m128i ix4) {
        __m256i at = _mm256_add_epi64(_mm256_mul_epi32(_mm256_cvtepi32_epi64(iy4), stride), _mm256_cvtepi32_epi64(ix4));
        return _mm256_add_epi64(base, _mm256_slli_epi64(at, 2));
    };
    __m256i atLo = address(iyLo, ixLo), atHi = address(iyHi, ixHi);
    __m128i at01 = _mm256_castsi256_si128(atLo), at23 = _mm256_extracti128_si256(atLo, 1);
    __m128i at45 = _mm256_castsi256_si128(atHi), at67 = _mm256_extracti128_si256(atHi, 1);
    const u32 *at[8] = {(const u32 *)_mm_cvtsi128_si64(at01), (const u32 *)_mm_extract_epi64(at01, 1),
                        (const u32 *)_mm_cvtsi128_si64(at23), (const u32 *)_mm_extract_epi64(at23, 1),
                        (const u32 *)_mm_cvtsi128_si64(at45), (const u32 *)_mm_extract_epi64(at45, 1),
                        (const u32 *)_mm_cvtsi128_si64(at67), (const u32 *)_mm_extract_epi64(at67, 1)};
    auto pairs = [&](int a, int b, size_t down) {
        return _mm_castpd_si128(_mm_loadh_pd(_mm_castsi128_pd(_mm_loadl_epi64((const __m128i *)(at[a] + down))),
                                             (const double *)(at[b] + down)));
    };
    // The source lines that target row y + kAhead will read lie about kAhead rows further
    // along the turned axis; asking for them now hides most of the wait for memory, as the
    // lines a tilted row crosses follow no pattern the processor would predict.
    // (Addresses as integers: they may lie outside the source, which a prefetch allows.)
    const uintptr_t next = (uintptr_t)r.ahead, below = next + (uintptr_t)w * 4;
    _mm_prefetch((const char *)((uintptr_t)at[0] + next), _MM_HINT_T0);
    _mm_prefetch((const char *)((uintptr_t)at[7] + next), _MM_HINT_T0);
    _mm_prefetch((const char *)((uintptr_t)at[0] + below), _MM_HINT_T0);
    _mm_prefetch((const char *)((uintptr_t)at[7] + below), _MM_HINT_T0);
    __m256 upperA = Join(pairs(0, 1, 0), pairs(4, 5, 0)), upperB = Join(pairs(2, 3, 0), pairs(6, 7, 0));
    __m256 lowerA = Join(pairs(0, 1, w), pairs(4, 5, w)), lowerB = Join(pairs(2, 3, w), pairs(6, 7, w));
    const __m256i taps[4] = {_mm256_castps_si256(_mm256_shuffle_ps(upperA, upperB, 0x88)),
                             _mm256_castps_si256(_mm256_shuffle_ps(upperA, upperB, 0xDD)),
                             _mm256_castps_si256(_mm256_shuffle_ps(lowerA, lowerB, 0x88)),
                             _mm256_castps_si256(_mm256_shuffle_ps(lowerA, lowerB, 0xDD))};
    __m256 gx = _mm256_sub_ps(r.one, fx), gy = _mm256_sub_ps(r.one, fy);
    const __m256 weights[4] = {_mm256_mul_ps(gx, gy), _mm256_mul_ps(fx, gy), _mm256_mul_ps(gx, fy),
                               _mm256_mul_ps(fx, fy)};
    // Taps in the order of FreeRotatePixel; the first sum is the first term itself (0 + wa).
    __m256 sa = _mm256_setzero_ps(), sr = _mm256_setzero_ps(), sg = _mm256_setzero_ps(), sb = _mm256_setzero_ps();
#pragma GCC unroll 4
    for (i32 t = 0; t < 4; t++) {
        __m256i p = taps[t];
        __m256 wa = _mm256_mul_ps(weights[t], _mm256_cvtepi32_ps(_mm256_srli_epi32(p, 24)));
        sa = _mm256_add_ps(sa, wa);
        sr = _mm256_add_ps(sr, _mm256_mul_ps(wa, ByteF(p, r.selR)));
        sg = _mm256_add_ps(sg, _mm256_mul_ps(wa, ByteF(p, r.selG)));
        sb = _mm256_add_ps(sb, _mm256_mul_ps(wa, ByteF(p, r.selB)));
    }
    auto channel = [&](__m256 sum) {
        return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(_mm256_max_ps(_mm256_div_ps(sum, sa), r.lo), r.hi), r.rnd));
    };
    __m256i a = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_min_ps(sa, r.hi), r.rnd));
    __m256i px = _mm256_or_si256(_mm256_or_si256(_mm256_slli_epi32(a, 24), _mm256_slli_epi32(channel(sr), 16)),
                                 _mm256_or_si256(_mm256_slli_epi32(channel(sg), 8), channel(sb)));
    __m256i live = _mm256_castps_si256(_mm256_cmp_ps(sa, r.tiny, _CMP_GT_OQ));
    return _mm256_and_si256(px, live);
}

// Target pixels x .. x + 7 of the row: the vector form where all eight read four taps inside
// the source, the background where all eight lie beyond it (*wholeBackground set), else pixel
// by pixel.
__attribute__((always_inline)) static inline __m256i RotateEight(const RotateRow &r, i32 x, bool *wholeBackground) {
    const FreeRotateJob *job = r.job;
    RotateCoords k = RotateCoordsAt(r, x);
    // Lanes whose four taps lie inside the source, and lanes beyond the background limit.
    auto inside = [&](__m256d sx, __m256d sy) {
        return _mm256_movemask_pd(_mm256_and_pd(
            _mm256_and_pd(_mm256_cmp_pd(sx, r.zero, _CMP_GE_OQ), _mm256_cmp_pd(sx, r.lastX, _CMP_LT_OQ)),
            _mm256_and_pd(_mm256_cmp_pd(sy, r.zero, _CMP_GE_OQ), _mm256_cmp_pd(sy, r.lastY, _CMP_LT_OQ))));
    };
    *wholeBackground = false;
    auto beyond = [&](__m256d sx, __m256d sy) {
        return _mm256_movemask_pd(_mm256_or_pd(
            _mm256_or_pd(_mm256_cmp_pd(sx, r.minusOne, _CMP_LT_OQ), _mm256_cmp_pd(sy, r.minusOne, _CMP_LT_OQ)),
            _mm256_or_pd(_mm256_cmp_pd(sx, r.wd, _CMP_GT_OQ), _mm256_cmp_pd(sy, r.hd, _CMP_GT_OQ))));
    };
    if ((inside(k.sxLo, k.syLo) & inside(k.sxHi, k.syHi)) != 15) {
        if ((beyond(k.sxLo, k.syLo) & beyond(k.sxHi, k.syHi)) == 15) {
            *wholeBackground = true;
            return r.bg;
        }
        alignas(32) u32 px[8];
        for (i32 i = 0; i < 8; i++) px[i] = FreeRotatePixel(job, x + i, r.y);
        return _mm256_load_si256((const __m256i *)px);
    }
    return RotateInside(r, k);
}

// The source coordinates of target pixel x of the row, by the lanes' own arithmetic.
static inline void SourceAt(const RotateRow &r, i32 x, double *sx, double *sy) {
    const FreeRotateJob *job = r.job;
    const double dx = ((double)x + 0.5) - job->halfW;
    *sx = ((job->c * dx + r.sdyScalar) + job->halfw) - 0.5;
    *sy = ((r.cdyScalar - job->s * dx) + job->halfh) - 0.5;
}

// Whether the four taps of target pixel x of the row lie inside the source.
static bool TapsInside(const RotateRow &r, i32 x) {
    double sx, sy;
    SourceAt(r, x, &sx, &sy);
    return sx >= 0 && sx < (double)(r.job->srcWidth - 1) && sy >= 0 && sy < (double)(r.job->srcHeight - 1);
}

// The source coordinates are monotonic in x (a product or a sum with a constant rounds
// monotonically): sx does not fall as x grows when c >= 0, sy does not fall when s <= 0. So
// each of the four tests of the background limit that holds at a column also holds on one
// side of it. Whether target pixel x lies beyond the limit by a test that holds at every
// column left of it (toward lower x), or right of it.
static bool BeyondOnward(const RotateRow &r, i32 x, bool left) {
    const FreeRotateJob *job = r.job;
    double sx, sy;
    SourceAt(r, x, &sx, &sy);
    // Onward (leftward or rightward) sx does not grow when xGrowsNot, does not fall when
    // xFallsNot; likewise sy.
    const bool sxRising = job->c >= 0, sxFalling = job->c <= 0, syRising = job->s <= 0, syFalling = job->s >= 0;
    const bool xGrowsNot = left ? sxRising : sxFalling, xFallsNot = left ? sxFalling : sxRising;
    const bool yGrowsNot = left ? syRising : syFalling, yFallsNot = left ? syFalling : syRising;
    return (xGrowsNot && sx < -1) || (xFallsNot && sx > (double)job->srcWidth) || (yGrowsNot && sy < -1) ||
           (yFallsNot && sy > (double)job->srcHeight);
}

// The run of columns x of the row, as doubles, where lo <= sx < hiX and lo <= sy < hiY, in
// closed form; only an estimate, which the callers check column by column.
static void EstimateRun(const RotateRow &r, i32 x0, i32 x1, double lo, double hiX, double hiY, double *first,
                        double *last) {
    const FreeRotateJob *job = r.job;
    // Bounds on dx = x + 0.5 - halfW from lo <= a dx + b < hi for both coordinates.
    double lower = x0 - 1.0 + 0.5 - job->halfW, upper = x1 + 1.0 + 0.5 - job->halfW;
    auto limit = [&](double a, double b, double hi) {
        if (a == 0) {
            if (!(b >= lo && b < hi)) upper = lower;
            return;
        }
        double p = (lo - b) / a, q = (hi - b) / a;
        if (p > q) std::swap(p, q);
        if (p > lower) lower = p;
        if (q < upper) upper = q;
    };
    limit(job->c, r.sdyScalar + job->halfw - 0.5, hiX);
    limit(-job->s, r.cdyScalar + job->halfh - 0.5, hiY);
    *first = lower - 0.5 + job->halfW;
    *last = upper - 0.5 + job->halfW;
}

static inline i32 ClampColumn(double v, i32 lo, i32 hi) { return v < lo ? lo : v > hi ? hi : (i32)v; }

// Columns *from .. *to - 1 (within x0 .. x1 - 1) of the row whose pixels all read four taps
// inside the source, so that their vectors need no test. The columns that pass the test form
// one run: it is estimated, and its ends are pulled inwards until they pass the test itself.
// The run may come out shorter than the true one, never longer.
static void InsideRun(const RotateRow &r, i32 x0, i32 x1, i32 *from, i32 *to) {
    double first, last;
    EstimateRun(r, x0, x1, 0.0, r.job->srcWidth - 1.0, r.job->srcHeight - 1.0, &first, &last);
    i32 a = ClampColumn(std::ceil(first) + 1, x0, x1), b = ClampColumn(std::floor(last) - 1, x0 - 1, x1 - 1);
    for (i32 i = 0; i < 4 && a <= b && !TapsInside(r, a); i++) a++;
    for (i32 i = 0; i < 4 && a <= b && !TapsInside(r, b); i++) b--;
    if (a > b || !TapsInside(r, a) || !TapsInside(r, b)) {
        *from = *to = x0;
        return;
    }
    *from = a;
    *to = b + 1;
}

// Columns x0 .. *from - 1 and *to .. x1 - 1 of the row, which lie beyond the background limit
// and are the background without any arithmetic; *from <= *to. The estimated ends are pushed
// outwards until the column just outside passes a test that holds all the way to the span's
// end (BeyondOnward); they may come out nearer the span's ends than the true ones, never
// farther in.
static void BackgroundEnds(const RotateRow &r, i32 x0, i32 x1, i32 *from, i32 *to) {
    double first, last;
    EstimateRun(r, x0, x1, -1.0, (double)r.job->srcWidth, (double)r.job->srcHeight, &first, &last);
    i32 a = ClampColumn(std::floor(first) - 1, x0, x1), b = ClampColumn(std::ceil(last) + 2, x0, x1);
    if (b < a) b = a;  // every column beyond: all of it goes to the left part (the loops only widen)
    for (i32 i = 0; i < 4 && a > x0 && !BeyondOnward(r, a - 1, true); i++) a--;
    if (a > x0 && !BeyondOnward(r, a - 1, true)) a = x0;
    for (i32 i = 0; i < 4 && b < x1 && !BeyondOnward(r, b, false); i++) b++;
    if (b < x1 && !BeyondOnward(r, b, false)) b = x1;
    *from = a;
    *to = b;
}

// The span's ends beyond the background limit are filled with the background, or left alone
// when the target already holds it; of the rest, vectors inside the run of columns whose taps
// all lie in the source skip the test, and vectors that turn out wholly background are not
// stored when the target already holds it. Ordinary stores: the lines of a freshly mapped
// target that the system has just cleared are often still in the caches, and stores that
// bypass the caches would write them to memory a second time. After the first vector the
// stores fall on 32-byte boundaries, so that none splits a cache line; the last one may
// overlap its neighbour.
void FreeRotateSpanAvx2(const FreeRotateJob *job, i32 y, i32 x0, i32 x1) {
    u32 *out = job->dst + (size_t)y * job->dstWidth;
    if (x1 - x0 < 8) {
        for (i32 x = x0; x < x1; x++) out[x] = FreeRotatePixel(job, x, y);
        return;
    }
    RotateRow r;
    RotateRowInit(&r, job, y);
    const bool skip = job->dstZeroed;
    i32 b0, b1;
    BackgroundEnds(r, x0, x1, &b0, &b1);
    if (!skip) {
        for (i32 x = x0; x < b0; x++) out[x] = job->background;
        for (i32 x = b1; x < x1; x++) out[x] = job->background;
    }
    x0 = b0;
    x1 = b1;
    if (x1 - x0 < 8) {
        for (i32 x = x0; x < x1; x++) out[x] = FreeRotatePixel(job, x, y);
        return;
    }
    i32 in0, in1;
    InsideRun(r, x0, x1, &in0, &in1);
    bool background;
    __m256i v = RotateEight(r, x0, &background);
    if (!(skip && background)) _mm256_storeu_si256((__m256i *)(out + x0), v);
    i32 x = x0 + (i32)((32 - ((uintptr_t)(out + x0) & 31)) & 31) / 4;
    if (x == x0) x += 8;
    for (; x + 8 <= x1 && x < in0; x += 8) {
        v = RotateEight(r, x, &background);
        if (!(skip && background)) _mm256_storeu_si256((__m256i *)(out + x), v);
    }
    for (; x + 8 <= in1; x += 8) _mm256_storeu_si256((__m256i *)(out + x), RotateInside(r, RotateCoordsAt(r, x)));
    for (; x + 8 <= x1; x += 8) {
        v = RotateEight(r, x, &background);
        if (!(skip && background)) _mm256_storeu_si256((__m256i *)(out + x), v);
    }
    if (x < x1) {
        v = RotateEight(r, x1 - 8, &background);
        if (!(skip && background)) _mm256_storeu_si256((__m256i *)(out + x1 - 8), v);
    }
}

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
