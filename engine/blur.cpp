// Blur primitives shared by layer effects, feathering, the blur filters and resampling.
#include "blur_p.h"

#include <atomic>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Premultiplied-alpha conversions run in blocks of this many pixels per band item.
static const i32 kPixelBlock = 8192;

// Box widths beyond this would let the 32-bit running sums and the reciprocal division
// lose exactness; no real blur comes near (the width is about the radius).
static const float kMaxBlurRadius = 262144.0f;

struct PixelSpanJob {
    u32 *pixels;
    uint64_t count;
    i32 level; // kernel level, read once per operation
};

static void PremultiplySpan(u32 *px, uint64_t count) {
    uint64_t i = 0;
#if defined(__SSE2__)
    // 16-bit lanes: c * a + 128 <= 65153 fits, and mulhi by 257 is the >> 16 of Div255. An
    // opaque pixel comes back unchanged (Div255(c * 255) = c), so it needs no test.
    const __m128i z = _mm_setzero_si128(), half = _mm_set1_epi16(128);
    const __m128i m257 = _mm_set1_epi16(257), alphaMask = _mm_set1_epi32((int)0xFF000000u);
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i *)(px + i));
        __m128i alpha = _mm_and_si128(v, alphaMask);
        if (_mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask)) == 0xFFFF) continue;
        __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
        __m128i alo = _mm_shufflehi_epi16(_mm_shufflelo_epi16(lo, 0xFF), 0xFF);
        __m128i ahi = _mm_shufflehi_epi16(_mm_shufflelo_epi16(hi, 0xFF), 0xFF);
        lo = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(lo, alo), half), m257);
        hi = _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(hi, ahi), half), m257);
        __m128i r = _mm_packus_epi16(lo, hi);
        r = _mm_or_si128(_mm_andnot_si128(alphaMask, r), _mm_and_si128(alphaMask, v));
        _mm_storeu_si128((__m128i *)(px + i), r);
    }
#endif
    for (; i < count; i++) {
        u32 p = px[i];
        u32 a = p >> 24;
        if (a == 255) continue;
        u32 r = Div255(((p >> 16) & 255) * a);
        u32 g = Div255(((p >> 8) & 255) * a);
        u32 b = Div255((p & 255) * a);
        px[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

// Reciprocals for c * 255 / a with truncation: (n * mul[a]) >> 32 equals n / a for every
// n <= 65025. mul[a] exceeds 2^32 / a by less than 1, which adds less than n / 2^32 < 2^-16
// to the quotient, while n / a lies at least 1 / a below the next integer.
struct UnpremulTable {
    uint64_t mul[256];
    UnpremulTable() {
        mul[0] = 0;
        for (u32 a = 1; a < 256; a++) mul[a] = (0x100000000ull / a) + 1;
    }
};
static const UnpremulTable kUnpremul;

static inline u32 UnpremulChannel(u32 c, uint64_t mul) {
    u32 v = (u32)(((uint64_t)(c * 255) * mul) >> 32);
    return v > 255 ? 255 : v;
}

static void UnpremultiplySpan(u32 *px, uint64_t count) {
    uint64_t i = 0;
#if defined(__SSE2__)
    // trunc((255 c + 0.5) * fl(1 / a)) is 255 c / a truncated: two roundings move the product
    // by at most 2^-23 of 65025.5 / a, less than the 0.5 / a that separates it from an integer.
    // Alpha 255 gives c back; alpha 0 gives an infinite product that packs to 0; packing
    // saturates at 255. The alpha lanes are put back from the source.
    const __m128i z = _mm_setzero_si128(), alphaMask = _mm_set1_epi32((int)0xFF000000u);
    const __m128 k255 = _mm_set1_ps(255.0f), half = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
    for (; i + 4 <= count; i += 4) {
        __m128i v = _mm_loadu_si128((const __m128i *)(px + i));
        __m128i alpha = _mm_and_si128(v, alphaMask);
        int opaque = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, alphaMask));
        int clear = _mm_movemask_epi8(_mm_cmpeq_epi32(alpha, z));
        if (opaque == 0xFFFF) continue;
        if (clear == 0xFFFF) {
            _mm_storeu_si128((__m128i *)(px + i), z);
            continue;
        }
        __m128 a = _mm_cvtepi32_ps(_mm_srli_epi32(v, 24));
        __m128 inv = _mm_div_ps(one, a);
        __m128i lo = _mm_unpacklo_epi8(v, z), hi = _mm_unpackhi_epi8(v, z);
        __m128 c0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, z));
        __m128 c1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, z));
        __m128 c2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, z));
        __m128 c3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, z));
        __m128i q0 = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c0, k255), half),
                                                 _mm_shuffle_ps(inv, inv, 0x00)));
        __m128i q1 = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c1, k255), half),
                                                 _mm_shuffle_ps(inv, inv, 0x55)));
        __m128i q2 = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c2, k255), half),
                                                 _mm_shuffle_ps(inv, inv, 0xAA)));
        __m128i q3 = _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c3, k255), half),
                                                 _mm_shuffle_ps(inv, inv, 0xFF)));
        __m128i r = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
        r = _mm_or_si128(_mm_andnot_si128(alphaMask, r), _mm_and_si128(alphaMask, v));
        _mm_storeu_si128((__m128i *)(px + i), r);
    }
#endif
    for (; i < count; i++) {
        u32 p = px[i];
        u32 a = p >> 24;
        if (a == 255) continue;
        if (a == 0) {
            px[i] = 0;
            continue;
        }
        uint64_t m = kUnpremul.mul[a];
        u32 r = UnpremulChannel((p >> 16) & 255, m);
        u32 g = UnpremulChannel((p >> 8) & 255, m);
        u32 b = UnpremulChannel(p & 255, m);
        px[i] = (a << 24) | (r << 16) | (g << 8) | b;
    }
}

static KernelLevel gBlurLevel;

static i32 BlurKernelLevel() { return KernelLevelGet(&gBlurLevel); }

void BlurSetKernelLevel(i32 level) { KernelLevelSet(&gBlurLevel, level, 0); }

void PremultiplySpanTail(u32 *px, uint64_t count) { PremultiplySpan(px, count); }
void UnpremultiplySpanTail(u32 *px, uint64_t count) { UnpremultiplySpan(px, count); }

// The spans with the kernels of the operation's level (2 AVX2, else the baseline).
static void PremultiplyRow(u32 *px, uint64_t count, i32 level) {
    if (level >= 2) PremultiplySpanAvx2(px, count);
    else PremultiplySpan(px, count);
}

static void UnpremultiplyRow(u32 *px, uint64_t count, i32 level) {
    if (level >= 2) UnpremultiplySpanAvx2(px, count);
    else UnpremultiplySpan(px, count);
}

static void PremultiplyBand(i32 start, i32 end, void *ctx) {
    PixelSpanJob *j = (PixelSpanJob *)ctx;
    uint64_t s = (uint64_t)start * kPixelBlock, e = (uint64_t)end * kPixelBlock;
    if (e > j->count) e = j->count;
    PremultiplyRow(j->pixels + s, e - s, j->level);
}

static void UnpremultiplyBand(i32 start, i32 end, void *ctx) {
    PixelSpanJob *j = (PixelSpanJob *)ctx;
    uint64_t s = (uint64_t)start * kPixelBlock, e = (uint64_t)end * kPixelBlock;
    if (e > j->count) e = j->count;
    UnpremultiplyRow(j->pixels + s, e - s, j->level);
}

// Colour channels scaled by alpha (rounded like Div255); opaque pixels are left alone.
void ImgPremultiply(u32 *pixels, uint64_t count) {
    PixelSpanJob job = {pixels, count, BlurKernelLevel()};
    ParallelFor((i32)((count + kPixelBlock - 1) / kPixelBlock), PremultiplyBand, &job);
}

// Inverse of ImgPremultiply up to rounding: c * 255 / alpha truncated and capped at 255;
// fully transparent pixels become transparent black.
void ImgUnpremultiply(u32 *pixels, uint64_t count) {
    PixelSpanJob job = {pixels, count, BlurKernelLevel()};
    ParallelFor((i32)((count + kPixelBlock - 1) / kPixelBlock), UnpremultiplyBand, &job);
}

// (sum + r) / d with truncating division, done as a multiply by a rounded-up reciprocal:
// with n < 256 d and d < 2^20 the error n * (mul * d - 2^48) stays below 2^48, so the
// quotient is exact.
struct BoxDivider {
    uint64_t mul;
    u32 half;
};

static BoxDivider MakeDivider(i32 radius) {
    u32 d = (u32)(2 * radius + 1);
    BoxDivider dv;
    dv.mul = (1ull << 48) / d + 1;
    dv.half = (u32)radius;
    return dv;
}

static inline u32 BoxDivide(u32 sum, const BoxDivider &dv) {
    return (u32)(((uint64_t)(sum + dv.half) * dv.mul) >> 48);
}

// The vector kernels divide in single precision: trunc((sum + r + 0.5) * fl(1 / d)) is
// floor((sum + r) / d) as long as the relative error of two roundings (2^-23 of at most 256)
// stays below the distance 0.5 / d of (n + 0.5) / d to the nearest integer, that is for
// d < 8192. Wider boxes take the scalar kernels.
static const i32 kMaxVectorBox = 8191;

// The cascade runs its passes in place, which needs no image-sized scratch buffer (fresh
// memory costs more to touch than the blur itself): a rows band blurs each of its rows from a
// copy, a columns band keeps the original rows that its windows still need in a ring. The
// results are the bytes of the source-to-destination passes. The ARGB blur also folds its
// premultiplication into the first rows pass and its unpremultiplication into the last
// columns pass.
struct InPlacePass {
    u8 *buffer;
    i32 width, height, channels, radius;
    bool premultiplyFirst;   // rows pass: 32-bit pixels premultiplied before blurring
    bool unpremultiplyAfter; // columns pass: output pixels unpremultiplied
};

// One line of N interleaved channels.
template <int N>
static void BoxLine(const u8 *src, u8 *dst, i32 length, i32 r, const BoxDivider &dv) {
    uint32_t sum[N];
    i32 last = length - 1;
    i32 k = r < last ? r : last;
    for (int c = 0; c < N; c++) {
        u32 s = (u32)(r + 1) * src[c];
        for (i32 j = 1; j <= k; j++) s += src[j * N + c];
        s += (u32)(r - k) * src[last * N + c];
        sum[c] = s;
    }
    for (i32 x = 0; x < length; x++) {
        i32 in = x + r + 1;
        if (in > last) in = last;
        i32 out = x - r;
        if (out < 0) out = 0;
        const u8 *pi = src + in * N;
        const u8 *po = src + out * N;
        u8 *d = dst + x * N;
        for (int c = 0; c < N; c++) {
            d[c] = (u8)BoxDivide(sum[c], dv);
            sum[c] += pi[c];
            sum[c] -= po[c];
        }
    }
}

#if defined(__SSE2__)
static inline __m128i LoadPixel(const u8 *p) {
    __m128i z = _mm_setzero_si128();
    u32 v;
    memcpy(&v, p, 4);
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128((int)v), z), z);
}

static inline __m128i DivideLanes(__m128i sum, __m128 bias, __m128 inv) {
    return _mm_cvttps_epi32(_mm_mul_ps(_mm_add_ps(_mm_cvtepi32_ps(sum), bias), inv));
}

// Four-channel lines with the four running sums of a line in one vector. M lines (1..4) of
// the same length run side by side: their sums are independent chains, so the processor
// overlaps them instead of waiting on one addition after another.
template <int M>
static void BoxLines4Vector(const u8 *const *src, u8 *const *dst, i32 length, i32 r) {
    i32 last = length - 1;
    i32 k = r < last ? r : last;
    __m128i sum[M];
    for (int m = 0; m < M; m++) {
        u32 start[4];
        for (int c = 0; c < 4; c++) {
            u32 t = (u32)(r + 1) * src[m][c];
            for (i32 j = 1; j <= k; j++) t += src[m][j * 4 + c];
            t += (u32)(r - k) * src[m][last * 4 + c];
            start[c] = t;
        }
        sum[m] = _mm_loadu_si128((const __m128i *)start);
    }
    const __m128 bias = _mm_set1_ps((float)r + 0.5f);
    const __m128 inv = _mm_set1_ps(1.0f / (float)(2 * r + 1));
    for (i32 x = 0; x < length; x++) {
        i32 in = x + r + 1;
        if (in > last) in = last;
        i32 out = x - r;
        if (out < 0) out = 0;
        for (int m = 0; m < M; m++) {
            __m128i q = DivideLanes(sum[m], bias, inv);
            q = _mm_packs_epi32(q, q);
            q = _mm_packus_epi16(q, q);
            u32 v = (u32)_mm_cvtsi128_si32(q);
            memcpy(dst[m] + x * 4, &v, 4);
            sum[m] = _mm_sub_epi32(_mm_add_epi32(sum[m], LoadPixel(src[m] + in * 4)), LoadPixel(src[m] + out * 4));
        }
    }
}
#endif

static void BoxLineAny(const u8 *src, u8 *dst, i32 length, i32 channels, i32 r,
                       const BoxDivider &dv) {
    switch (channels) {
    case 1: BoxLine<1>(src, dst, length, r, dv); break;
    case 2: BoxLine<2>(src, dst, length, r, dv); break;
    case 3: BoxLine<3>(src, dst, length, r, dv); break;
    default: BoxLine<4>(src, dst, length, r, dv); break;
    }
}

// Up to four lines of the same length at once (src[i] -> dst[i]).
static void BoxLines(const u8 *const *src, u8 *const *dst, i32 lines, i32 length, i32 channels, i32 r,
                     const BoxDivider &dv) {
#if defined(__SSE2__)
    if (channels == 4 && 2 * r + 1 <= kMaxVectorBox) {
        switch (lines) {
        case 1: BoxLines4Vector<1>(src, dst, length, r); break;
        case 2: BoxLines4Vector<2>(src, dst, length, r); break;
        case 3: BoxLines4Vector<3>(src, dst, length, r); break;
        default: BoxLines4Vector<4>(src, dst, length, r); break;
        }
        return;
    }
#endif
    for (i32 i = 0; i < lines; i++) BoxLineAny(src[i], dst[i], length, channels, r, dv);
}

// Horizontal box blur of rows [start, end) from job->src into job->dst.
void ImgBoxBlurRowsWorker(i32 start, i32 end, void *ctx) {
    const BoxBlurJob *j = (const BoxBlurJob *)ctx;
    BoxDivider dv = MakeDivider(j->radius);
    size_t rowBytes = (size_t)j->width * j->channels;
    for (i32 y = start; y < end; y += 4) {
        i32 lines = end - y < 4 ? end - y : 4;
        const u8 *src[4];
        u8 *dst[4];
        for (i32 i = 0; i < lines; i++) {
            src[i] = j->src + rowBytes * (y + i);
            dst[i] = j->dst + rowBytes * (y + i);
        }
        BoxLines(src, dst, lines, j->width, j->channels, j->radius, dv);
    }
}

static void InPlaceRowsBand(i32 start, i32 end, void *ctx) {
    const InPlacePass *p = (const InPlacePass *)ctx;
    BoxDivider dv = MakeDivider(p->radius);
    size_t rowBytes = (size_t)p->width * p->channels;
    u8 *copies = (u8 *)XMalloc(rowBytes * 4);
    for (i32 y = start; y < end; y += 4) {
        i32 lines = end - y < 4 ? end - y : 4;
        const u8 *src[4];
        u8 *dst[4];
        for (i32 i = 0; i < lines; i++) {
            u8 *copy = copies + rowBytes * i;
            dst[i] = p->buffer + rowBytes * (y + i);
            memcpy(copy, dst[i], rowBytes);
            if (p->premultiplyFirst) PremultiplySpan((u32 *)copy, (uint64_t)p->width);
            src[i] = copy;
        }
        BoxLines(src, dst, lines, p->width, p->channels, p->radius, dv);
    }
    XFree(copies);
}

// One output row of the columns pass over n bytes: emit the rounded averages, then move each
// window down by one row (add the entering sample, drop the leaving one).
static void ColsStep(uint32_t *sum, const u8 *pi, const u8 *po, u8 *d, i32 n, i32 r,
                     const BoxDivider &dv) {
    i32 i = 0;
#if defined(__SSE2__)
    if (2 * r + 1 <= kMaxVectorBox) {
        const __m128 bias = _mm_set1_ps((float)r + 0.5f);
        const __m128 inv = _mm_set1_ps(1.0f / (float)(2 * r + 1));
        const __m128i z = _mm_setzero_si128();
        for (; i + 16 <= n; i += 16) {
            __m128i *s = (__m128i *)(sum + i);
            __m128i s0 = _mm_loadu_si128(s), s1 = _mm_loadu_si128(s + 1);
            __m128i s2 = _mm_loadu_si128(s + 2), s3 = _mm_loadu_si128(s + 3);
            __m128i q01 = _mm_packs_epi32(DivideLanes(s0, bias, inv), DivideLanes(s1, bias, inv));
            __m128i q23 = _mm_packs_epi32(DivideLanes(s2, bias, inv), DivideLanes(s3, bias, inv));
            _mm_storeu_si128((__m128i *)(d + i), _mm_packus_epi16(q01, q23));
            __m128i a = _mm_loadu_si128((const __m128i *)(pi + i));
            __m128i b = _mm_loadu_si128((const __m128i *)(po + i));
            __m128i alo = _mm_unpacklo_epi8(a, z), ahi = _mm_unpackhi_epi8(a, z);
            __m128i blo = _mm_unpacklo_epi8(b, z), bhi = _mm_unpackhi_epi8(b, z);
            // Lane differences in 16 bits (-255..255) widened with their sign.
            __m128i dlo = _mm_sub_epi16(alo, blo), dhi = _mm_sub_epi16(ahi, bhi);
            s0 = _mm_add_epi32(s0, _mm_srai_epi32(_mm_unpacklo_epi16(dlo, dlo), 16));
            s1 = _mm_add_epi32(s1, _mm_srai_epi32(_mm_unpackhi_epi16(dlo, dlo), 16));
            s2 = _mm_add_epi32(s2, _mm_srai_epi32(_mm_unpacklo_epi16(dhi, dhi), 16));
            s3 = _mm_add_epi32(s3, _mm_srai_epi32(_mm_unpackhi_epi16(dhi, dhi), 16));
            _mm_storeu_si128(s, s0);
            _mm_storeu_si128(s + 1, s1);
            _mm_storeu_si128(s + 2, s2);
            _mm_storeu_si128(s + 3, s3);
        }
    }
#endif
    for (; i < n; i++) {
        u32 v = sum[i];
        d[i] = (u8)BoxDivide(v, dv);
        sum[i] = v + pi[i] - po[i];
    }
}

// Boxes up to kMaxShortBox wide keep their column sums in 16 bits and divide with the
// 17-bit reciprocal of ShortDivider.
static ShortDivider MakeShortDivider(i32 radius) {
    u32 d = (u32)(2 * radius + 1);
    i32 log2 = 0;
    while ((1u << log2) < d) log2++;
    ShortDivider sd;
    sd.low = (u32)((((uint64_t)1 << (16 + log2)) + d - 1) / d - 65536);
    sd.shift = log2 - 1;
    i32 floorLog2 = 0;
    while ((2u << floorLog2) <= d) floorLog2++;
    uint64_t two = (uint64_t)1 << (16 + floorLog2);
    uint64_t m = (two + d - 1) / d, nMax = 255ull * d + (u32)radius;
    sd.direct = m < 65536 && nMax * (m * d - two) < two;
    sd.mul = (u32)m;
    sd.mulShift = floorLog2;
    return sd;
}

#if defined(__SSE2__)
// ShortDivider in vector form.
struct DivideLanes16 {
    __m128i low, shift, mul, mulShift;
    bool direct;
};

static DivideLanes16 MakeDivideLanes16(const ShortDivider &sd) {
    return {_mm_set1_epi16((short)sd.low), _mm_cvtsi32_si128(sd.shift), _mm_set1_epi16((short)sd.mul),
            _mm_cvtsi32_si128(sd.mulShift), sd.direct};
}

static inline __m128i DivideShort(__m128i n, const DivideLanes16 &d) {
    if (d.direct) return _mm_srl_epi16(_mm_mulhi_epu16(n, d.mul), d.mulShift);
    __m128i hi = _mm_mulhi_epu16(n, d.low);
    return _mm_srl_epi16(_mm_add_epi16(_mm_srli_epi16(_mm_sub_epi16(n, hi), 1), hi), d.shift);
}
#endif

// ColsStep with 16-bit sums, sixteen bytes (two vectors of sums) at a time.
static void ColsStepShort(uint16_t *sum, const u8 *pi, const u8 *po, u8 *d, i32 n, i32 r,
                          const ShortDivider &sd, const BoxDivider &dv, i32 level = 1) {
    if (level >= 2) {
        ColsStepShortAvx2(sum, pi, po, d, n, r, sd);
        return;
    }
    i32 i = 0;
#if defined(__SSE2__)
    if (level >= 1) {
        const __m128i z = _mm_setzero_si128(), half = _mm_set1_epi16((short)r);
        const DivideLanes16 dl = MakeDivideLanes16(sd);
        for (; i + 16 <= n; i += 16) {
            __m128i *sp = (__m128i *)(sum + i);
            __m128i s0 = _mm_loadu_si128(sp), s1 = _mm_loadu_si128(sp + 1);
            __m128i q0 = DivideShort(_mm_add_epi16(s0, half), dl), q1 = DivideShort(_mm_add_epi16(s1, half), dl);
            _mm_storeu_si128((__m128i *)(d + i), _mm_packus_epi16(q0, q1));
            __m128i a = _mm_loadu_si128((const __m128i *)(pi + i));
            __m128i b = _mm_loadu_si128((const __m128i *)(po + i));
            s0 = _mm_sub_epi16(_mm_add_epi16(s0, _mm_unpacklo_epi8(a, z)), _mm_unpacklo_epi8(b, z));
            s1 = _mm_sub_epi16(_mm_add_epi16(s1, _mm_unpackhi_epi8(a, z)), _mm_unpackhi_epi8(b, z));
            _mm_storeu_si128(sp, s0);
            _mm_storeu_si128(sp + 1, s1);
        }
    }
#endif
    (void)sd;
    for (; i < n; i++) {
        u32 v = sum[i];
        d[i] = (u8)BoxDivide(v, dv);
        sum[i] = (uint16_t)(v + pi[i] - po[i]);
    }
}

// Running sums of the first window of each column: sum over j = -r..r of row clamp(j).
static void ColsStartSums(uint32_t *sum, const u8 *src, size_t stride, i32 n, i32 h, i32 r) {
    i32 last = h - 1;
    i32 k = r < last ? r : last;
    for (i32 i = 0; i < n; i++) sum[i] = (u32)(r + 1) * src[i];
    for (i32 y = 1; y <= k; y++) {
        const u8 *row = src + stride * y;
        for (i32 i = 0; i < n; i++) sum[i] += row[i];
    }
    if (r > k) {
        const u8 *row = src + stride * last;
        u32 times = (u32)(r - k);
        for (i32 i = 0; i < n; i++) sum[i] += times * row[i];
    }
}

// Vertical box blur of columns [start, end): the band walks the rows top to bottom with one
// running sum per column and channel, so memory is read a row span at a time.
void ImgBoxBlurColsWorker(i32 start, i32 end, void *ctx) {
    const BoxBlurJob *j = (const BoxBlurJob *)ctx;
    i32 r = j->radius, h = j->height, last = h - 1;
    size_t stride = (size_t)j->width * j->channels;
    size_t x0 = (size_t)start * j->channels;
    i32 n = (end - start) * j->channels;
    if (n <= 0) return;
    BoxDivider dv = MakeDivider(r);
    ShortDivider sd = MakeShortDivider(r);
    bool shortSums = 2 * r + 1 <= kMaxShortBox;
    uint32_t *sum = (uint32_t *)XMalloc((size_t)n * (sizeof(uint32_t) + sizeof(uint16_t)));
    uint16_t *sum16 = (uint16_t *)(sum + n);
    const u8 *src = j->src + x0;
    u8 *dst = j->dst + x0;
    ColsStartSums(sum, src, stride, n, h, r);
    if (shortSums)
        for (i32 i = 0; i < n; i++) sum16[i] = (uint16_t)sum[i];
    for (i32 y = 0; y < h; y++) {
        i32 in = y + r + 1;
        if (in > last) in = last;
        i32 out = y - r;
        if (out < 0) out = 0;
        if (shortSums)
            ColsStepShort(sum16, src + stride * in, src + stride * out, dst + stride * y, n, r, sd, dv);
        else
            ColsStep(sum, src + stride * in, src + stride * out, dst + stride * y, n, r, dv);
    }
    XFree(sum);
}

// In-place columns band. Row y is overwritten at step y, while the window still has to drop
// the original row y - r later on: the ring keeps the last min(r + 1, h) original rows of the
// band's columns. Entering rows lie below y and are still original (at the last row the
// entering row is the row itself, but its sums are not used again).
static void InPlaceColsBand(i32 start, i32 end, void *ctx) {
    const InPlacePass *p = (const InPlacePass *)ctx;
    i32 r = p->radius, h = p->height, last = h - 1;
    size_t stride = (size_t)p->width * p->channels;
    i32 n = (end - start) * p->channels;
    if (n <= 0) return;
    i32 ringRows = r + 1 < h ? r + 1 : h;
    BoxDivider dv = MakeDivider(r);
    ShortDivider sd = MakeShortDivider(r);
    bool shortSums = 2 * r + 1 <= kMaxShortBox;
    uint32_t *sum = (uint32_t *)XMalloc((size_t)n * (sizeof(uint32_t) + sizeof(uint16_t)));
    uint16_t *sum16 = (uint16_t *)(sum + n);
    u8 *ring = (u8 *)XMalloc((size_t)n * ringRows);
    u8 *buf = p->buffer + (size_t)start * p->channels;
    ColsStartSums(sum, buf, stride, n, h, r);
    if (shortSums)
        for (i32 i = 0; i < n; i++) sum16[i] = (uint16_t)sum[i];
    for (i32 y = 0; y < h; y++) {
        u8 *row = buf + stride * y;
        memcpy(ring + (size_t)n * (y % ringRows), row, (size_t)n);
        i32 in = y + r + 1;
        if (in > last) in = last;
        i32 out = y - r;
        if (out < 0) out = 0;
        const u8 *leaving = ring + (size_t)n * (out % ringRows);
        if (shortSums)
            ColsStepShort(sum16, buf + stride * in, leaving, row, n, r, sd, dv);
        else
            ColsStep(sum, buf + stride * in, leaving, row, n, r, dv);
        if (p->unpremultiplyAfter) UnpremultiplySpan((u32 *)row, (uint64_t)(end - start));
    }
    XFree(ring);
    XFree(sum);
}

// Direct window sums of a four-channel row (see BoxRowDirect4Avx2), four pixels a step.
static void BoxRowDirect4(const u8 *src, u8 *dst, i32 width, i32 r, const ShortDivider &sd,
                          const BoxDivider &dv, i32 level) {
    if (level >= 2) {
        BoxRowDirect4Avx2(src, dst, width, r, sd);
        return;
    }
    i32 x = 0;
#if defined(__SSE2__)
    if (level >= 1) {
        const __m128i z = _mm_setzero_si128(), half = _mm_set1_epi16((short)r);
        const DivideLanes16 dl = MakeDivideLanes16(sd);
        auto divide = [&](__m128i n) { return DivideShort(n, dl); };
        for (; x + 4 <= width; x += 4) {
            const u8 *p = src + (ptrdiff_t)(x - r) * 4;
            __m128i lo = half, hi = half;
            for (i32 j = 0; j <= 2 * r; j++) {
                __m128i v = _mm_loadu_si128((const __m128i *)(p + j * 4));
                lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, z));
                hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, z));
            }
            _mm_storeu_si128((__m128i *)(dst + x * 4), _mm_packus_epi16(divide(lo), divide(hi)));
        }
    }
#endif
    for (; x < width; x++)
        for (i32 c = 0; c < 4; c++) {
            u32 s = 0;
            for (i32 j = -r; j <= r; j++) s += src[(ptrdiff_t)(x + j) * 4 + c];
            dst[x * 4 + c] = (u8)BoxDivide(s, dv);
        }
}

// The fused cascade. A band of output rows runs all box passes one row at a time: each level
// keeps the rows of its horizontal pass that its vertical window still needs in a ring, and
// a vertical step of one level yields the next row of the level after it. The band's rows
// stay in cache from the first pass to the last, and the buffer is read and written once.
// The arithmetic is that of the separate passes, so the bytes are the same.
//
// A band reads up to `reach` rows beyond its own on either side. It works in place, so its
// own rows within `reach` of a band edge are finished into a stash and written back only
// after every band has read them.
struct CascadeStash {
    u8 *rows;
    i32 top, topRows;       // rows top .. top + topRows - 1, then
    i32 bottom, bottomRows; // rows bottom .. bottom + bottomRows - 1
};

struct CascadeJob {
    u8 *buffer;
    i32 width, height, channels;
    i32 levels;
    i32 radius[3];
    i32 reach;
    i32 kernel;              // BlurKernelLevel, read once
    bool argb;               // premultiply input rows, unpremultiply output rows
    GaussRowSink sink;       // null: output rows go into the buffer
    void *sinkContext;
    std::atomic<i32> stashCount;
    CascadeStash stash[16];
};

struct CascadeLevel {
    i32 r;
    BoxDivider dv;
    ShortDivider sd;
    bool shortSums;
    u8 *ring;          // ringRows rows of the horizontal pass, row q in slot q % ringRows
    i32 ringRows;
    i32 produced;      // last row in the ring
    i32 nextRow;       // next vertical output row; -1 before the first
    uint32_t *sum;     // column sums (32-bit boxes only)
    uint16_t *sum16;   // column sums (16-bit boxes)
};

struct CascadeBand {
    const CascadeJob *job;
    size_t rowBytes;
    i32 pad;           // pixels of edge copies on either side of the padded row
    u8 *padded;        // input of a horizontal pass, with pad edge pixels on either side
    uint32_t *startSums;
    CascadeLevel level[3];
};

static u8 *RingRow(CascadeLevel &l, i32 row, size_t rowBytes) {
    return l.ring + rowBytes * (size_t)(row % l.ringRows);
}

static void HorizontalPass(CascadeBand &b, CascadeLevel &l, u8 *dst) {
    const CascadeJob *j = b.job;
    i32 ch = j->channels, w = j->width;
    u8 *src = b.padded + (size_t)b.pad * ch;
    if (ch == 4 && l.r <= kMaxDirectRadius) {
        for (i32 i = 0; i < l.r; i++) {
            memcpy(src - (size_t)(i + 1) * 4, src, 4);
            memcpy(src + (size_t)(w + i) * 4, src + (size_t)(w - 1) * 4, 4);
        }
        BoxRowDirect4(src, dst, w, l.r, l.sd, l.dv, j->kernel);
        return;
    }
    const u8 *s = src;
    if (ch == 4 && j->kernel >= 1 && 2 * l.r + 1 <= kMaxVectorBox) BoxLines(&s, &dst, 1, w, ch, l.r, l.dv);
    else BoxLineAny(src, dst, w, ch, l.r, l.dv);
}

static void CascadeVertical(CascadeBand &b, i32 li, i32 row, u8 *dst);

// Fills level li's ring up to `row` (at most the last row of the buffer).
static void CascadeFill(CascadeBand &b, i32 li, i32 row) {
    const CascadeJob *j = b.job;
    CascadeLevel &l = b.level[li];
    u8 *in = b.padded + (size_t)b.pad * j->channels;
    while (l.produced < row) {
        i32 q = l.produced + 1;
        if (li == 0) {
            memcpy(in, j->buffer + b.rowBytes * q, b.rowBytes);
            if (j->argb) PremultiplyRow((u32 *)in, (uint64_t)j->width, j->kernel);
        } else {
            CascadeVertical(b, li - 1, q, in);
        }
        HorizontalPass(b, l, RingRow(l, q, b.rowBytes));
        l.produced = q;
    }
}

// Row `row` of level li's vertical pass into dst; rows are asked for in order.
static void CascadeVertical(CascadeBand &b, i32 li, i32 row, u8 *dst) {
    const CascadeJob *j = b.job;
    CascadeLevel &l = b.level[li];
    i32 r = l.r, last = j->height - 1;
    i32 in = row + r + 1 < last ? row + r + 1 : last;
    i32 out = row - r > 0 ? row - r : 0;
    CascadeFill(b, li, in);
    i32 n = (i32)b.rowBytes;
    if (l.nextRow < 0) {
        // First window: sum over i = -r..r of row clamp(row + i), in 32 bits.
        uint32_t *sum = l.shortSums ? b.startSums : l.sum;
        for (i32 i = 0; i < n; i++) sum[i] = 0;
        for (i32 i = -r; i <= r; i++) {
            i32 q = row + i < 0 ? 0 : row + i > last ? last : row + i;
            const u8 *src = RingRow(l, q, b.rowBytes);
            for (i32 k = 0; k < n; k++) sum[k] += src[k];
        }
        if (l.shortSums)
            for (i32 i = 0; i < n; i++) l.sum16[i] = (uint16_t)sum[i];
    }
    l.nextRow = row + 1;
    const u8 *pi = RingRow(l, in, b.rowBytes), *po = RingRow(l, out, b.rowBytes);
    if (l.shortSums) ColsStepShort(l.sum16, pi, po, dst, n, r, l.sd, l.dv, j->kernel);
    else ColsStep(l.sum, pi, po, dst, n, r, l.dv);
}

static void CascadeBandRows(i32 start, i32 end, void *ctx) {
    CascadeJob *j = (CascadeJob *)ctx;
    if (start >= end) return;
    CascadeBand b = {};
    b.job = j;
    b.rowBytes = (size_t)j->width * j->channels;
    i32 h = j->height, L = j->levels;
    for (i32 i = 0; i < L; i++)
        if (j->radius[i] <= kMaxDirectRadius && j->radius[i] > b.pad) b.pad = j->radius[i];
    // Every part of the band's block starts on a 64-byte boundary.
    auto align = [](size_t bytes) { return (bytes + 63) & ~(size_t)63; };
    size_t paddedBytes = align((size_t)(j->width + 2 * b.pad) * j->channels);
    size_t ringBytes = 0, sumBytes = 0;
    for (i32 i = 0; i < L; i++) {
        i32 r = j->radius[i];
        bool shortSums = 2 * r + 1 <= kMaxShortBox;
        ringBytes += align(b.rowBytes * (size_t)(2 * r + 2));
        sumBytes += align(b.rowBytes * (shortSums ? sizeof(uint16_t) : sizeof(uint32_t)));
    }
    // Stashed rows: within reach of an edge that has a band beyond it.
    i32 topRows = start > 0 ? (end - start < j->reach ? end - start : j->reach) : 0;
    i32 bottomRows = end < h ? (end - start - topRows < j->reach ? end - start - topRows : j->reach) : 0;
    size_t stashBytes = align(b.rowBytes * (size_t)(topRows + bottomRows));
    bool sinkRow = j->sink != nullptr;
    u8 *block = (u8 *)ScratchTake(paddedBytes + ringBytes + sumBytes + align(b.rowBytes * sizeof(uint32_t)) +
                                  stashBytes + (sinkRow ? b.rowBytes : 0) + 64);
    u8 *p = (u8 *)(((uintptr_t)block + 63) & ~(uintptr_t)63);
    b.padded = p;
    p += paddedBytes;
    b.startSums = (uint32_t *)p;
    p += align(b.rowBytes * sizeof(uint32_t));
    // The first output row of each level: the next level's first minus its radius.
    i32 first[3];
    first[L - 1] = start;
    for (i32 i = L - 1; i > 0; i--) first[i - 1] = first[i] - j->radius[i] > 0 ? first[i] - j->radius[i] : 0;
    for (i32 i = 0; i < L; i++) {
        CascadeLevel &l = b.level[i];
        l.r = j->radius[i];
        l.dv = MakeDivider(l.r);
        l.sd = MakeShortDivider(l.r);
        l.shortSums = 2 * l.r + 1 <= kMaxShortBox;
        l.ringRows = 2 * l.r + 2;
        l.ring = p;
        p += align(b.rowBytes * (size_t)l.ringRows);
        if (l.shortSums) l.sum16 = (uint16_t *)p;
        else l.sum = (uint32_t *)p;
        p += align(b.rowBytes * (l.shortSums ? sizeof(uint16_t) : sizeof(uint32_t)));
        l.produced = (first[i] - l.r > 0 ? first[i] - l.r : 0) - 1;
        l.nextRow = -1;
    }
    u8 *stash = p;
    p += stashBytes;
    u8 *blurred = sinkRow ? p : nullptr;
    for (i32 y = start; y < end; y++) {
        u8 *row = j->buffer + b.rowBytes * y;
        u8 *dst = row;
        if (y < start + topRows) dst = stash + b.rowBytes * (size_t)(y - start);
        else if (y >= end - bottomRows) dst = stash + b.rowBytes * (size_t)(topRows + y - (end - bottomRows));
        if (sinkRow) {
            CascadeVertical(b, L - 1, y, blurred);
            UnpremultiplyRow((u32 *)blurred, (uint64_t)j->width, j->kernel);
            j->sink((const u32 *)row, (u32 *)blurred, (u32 *)dst, j->width, j->sinkContext);
        } else {
            CascadeVertical(b, L - 1, y, dst);
            if (j->argb) UnpremultiplyRow((u32 *)dst, (uint64_t)j->width, j->kernel);
        }
    }
    if (topRows + bottomRows == 0) {
        ScratchGive(block);
        return;
    }
    // The block stays taken until the caller has written the stash back.
    memmove(block, stash, stashBytes);
    i32 slot = j->stashCount.fetch_add(1, std::memory_order_relaxed);
    j->stash[slot] = {block, start, topRows, end - bottomRows, bottomRows};
}

// Whether the fused cascade suits these boxes: the rings of a band must stay small, and the
// rows a band recomputes beyond its edges few next to its own.
static std::atomic<i32> gFusedMode{-1};

void BlurForceFused(i32 mode) { gFusedMode.store(mode, std::memory_order_relaxed); }

static bool FusedCascadeFits(i32 width, i32 height, i32 channels, const i32 *radius, i32 levels, i32 reach) {
    i32 mode = gFusedMode.load(std::memory_order_relaxed);
    if (mode == 0) return false;
    size_t rowBytes = (size_t)width * channels, ringBytes = 0;
    for (i32 i = 0; i < levels; i++) ringBytes += rowBytes * (size_t)(2 * radius[i] + 2);
    if (mode == 1) return true;
    if (ringBytes > ((size_t)4 << 20)) return false;
    i32 bands = CpuCount() < 16 ? CpuCount() : 16;
    return bands <= 1 || (i64)reach * 8 <= (i64)height / bands;
}

// Work units (ParallelForWork) of one byte through one box, along the rows and down the
// columns.
static const i64 kBoxByteWork = 4;

// With work < 0 the cascade is split over every processor; otherwise into the bands that much
// work pays for.
static void RunFusedCascade(CascadeJob &job, i64 work = -1) {
    job.stashCount.store(0, std::memory_order_relaxed);
    if (work < 0)
        ParallelFor(job.height, CascadeBandRows, &job);
    else
        ParallelForWork(job.height, work, CascadeBandRows, &job);
    size_t rowBytes = (size_t)job.width * job.channels;
    i32 count = job.stashCount.load(std::memory_order_relaxed);
    for (i32 i = 0; i < count; i++) {
        const CascadeStash &s = job.stash[i];
        memcpy(job.buffer + rowBytes * s.top, s.rows, rowBytes * s.topRows);
        memcpy(job.buffer + rowBytes * s.bottom, s.rows + rowBytes * s.topRows, rowBytes * s.bottomRows);
        ScratchGive(s.rows);
    }
}

// Radii of the boxes wider than 1, in order; false when there is none.
static i32 CascadeRadii(const i32 sizes[3], i32 radius[3], i32 *reach) {
    i32 n = 0;
    *reach = 0;
    for (i32 i = 0; i < 3; i++)
        if (sizes[i] > 2) {
            radius[n++] = (sizes[i] - 1) / 2;
            *reach += (sizes[i] - 1) / 2 + 1;
        }
    return n;
}

// Sets up a fused cascade job; false when the boxes do not suit it.
static bool PrepareFused(CascadeJob &job, u8 *buffer, i32 width, i32 height, i32 channels, const i32 sizes[3],
                         bool argb) {
    job.buffer = buffer;
    job.width = width;
    job.height = height;
    job.channels = channels;
    job.levels = CascadeRadii(sizes, job.radius, &job.reach);
    job.kernel = BlurKernelLevel();
    job.argb = argb;
    job.sink = nullptr;
    job.sinkContext = nullptr;
    return job.levels > 0 && FusedCascadeFits(width, height, channels, job.radius, job.levels, job.reach);
}

// Widths of three boxes whose cascade approximates a Gaussian of this sigma, in single
// precision: the first m boxes are w wide and the rest w + 2.
void ImgGaussBoxSizes(float sigma, i32 sizes[3]) {
    float s2 = 12.0f * (sigma * sigma);
    i32 w = (i32)std::floor(std::sqrt(s2 / 3.0f + 1.0f));
    if (w % 2 == 0) w--;
    if (w < 1) w = 1;
    float fw = (float)w;
    i32 m = (i32)((s2 - 3.0f * fw * fw - 12.0f * fw - 9.0f) / (-4.0f * fw - 4.0f) + 0.5f);
    for (i32 i = 0; i < 3; i++) sizes[i] = i < m ? w : w + 2;
}

// Box widths for a byte blur of this radius; false when the blur does nothing (radius below
// 0.5 or every width 1).
static bool ByteBlurSizes(float radius, i32 sizes[3]) {
    if (!(radius >= 0.5f)) return false;
    if (radius > kMaxBlurRadius) radius = kMaxBlurRadius;
    float sigma = radius / 2.0f;
    if (sigma < 0.4f) sigma = 0.4f;
    ImgGaussBoxSizes(sigma, sizes);
    return sizes[0] > 2 || sizes[1] > 2 || sizes[2] > 2;
}

// Runs a pass over count rows or columns: over every processor, or with byWork in the bands
// its work pays for.
static void RunPass(i32 count, i64 work, bool byWork, BandFn fn, void *ctx) {
    if (byWork)
        ParallelForWork(count, work, fn, ctx);
    else
        ParallelFor(count, fn, ctx);
}

// The cascade of in-place box passes; with byWork each pass is split only as far as its work
// pays for at the thread cost in force.
static void RunBoxCascade(u8 *buffer, i32 width, i32 height, i32 channels, const i32 sizes[3],
                          bool argb, bool byWork = false) {
    const i64 boxWork = (i64)width * height * channels * kBoxByteWork;
    CascadeJob job;
    if (PrepareFused(job, buffer, width, height, channels, sizes, argb)) {
        RunFusedCascade(job, byWork ? boxWork * job.levels : -1);
        return;
    }
    i32 lastBox = -1;
    for (i32 i = 0; i < 3; i++)
        if (sizes[i] > 2) lastBox = i;
    bool first = true;
    for (i32 i = 0; i < 3; i++) {
        if (sizes[i] <= 2) continue;
        i32 r = (sizes[i] - 1) / 2;
        InPlacePass rows = {buffer, width, height, channels, r, argb && first, false};
        RunPass(height, boxWork, byWork, InPlaceRowsBand, &rows);
        InPlacePass cols = {buffer, width, height, channels, r, false, argb && i == lastBox};
        RunPass(width, boxWork, byWork, InPlaceColsBand, &cols);
        first = false;
    }
}

// Gaussian approximated by three box blurs, each a horizontal then a vertical pass with
// rounded averages; widths of 1 are skipped.
static void GaussBlurBytes(u8 *buffer, i32 width, i32 height, i32 channels, float radius, bool byWork) {
    if (width < 1 || height < 1) return;
    if (channels < 1) channels = 1;
    if (channels > 4) channels = 4;
    i32 sizes[3];
    if (!ByteBlurSizes(radius, sizes)) return;
    RunBoxCascade(buffer, width, height, channels, sizes, false, byWork);
}

void ImgGaussBlurBytes(u8 *buffer, i32 width, i32 height, i32 channels, float radius) {
    GaussBlurBytes(buffer, width, height, channels, radius, false);
}

// The same bytes as ImgGaussBlurBytes, its passes split only as far as their work pays for at
// the thread cost this process measured (ParallelForWork): a small plane stays on the calling
// thread where starting threads would cost more than they save.
void ImgGaussBlurBytesByWork(u8 *buffer, i32 width, i32 height, i32 channels, float radius) {
    GaussBlurBytes(buffer, width, height, channels, radius, true);
}

static void PremultiplyRoundTripBand(i32 start, i32 end, void *ctx) {
    PremultiplyBand(start, end, ctx);
    UnpremultiplyBand(start, end, ctx);
}

// Gaussian of straight-alpha ARGB pixels done on premultiplied values, so colour spreads in
// proportion to alpha and transparent pixels lend no colour. Even when no box is wide enough
// to blur, the pixels still go through premultiplication and back (alpha 0 loses its colour).
void ImgGaussBlurArgb(u32 *pixels, i32 width, i32 height, float radius) {
    if (width < 1 || height < 1) return;
    i32 sizes[3];
    if (!ByteBlurSizes(radius, sizes)) {
        uint64_t count = (uint64_t)width * (uint64_t)height;
        PixelSpanJob job = {pixels, count, BlurKernelLevel()};
        ParallelFor((i32)((count + kPixelBlock - 1) / kPixelBlock), PremultiplyRoundTripBand, &job);
        return;
    }
    RunBoxCascade((u8 *)pixels, width, height, 4, sizes, true);
}

struct RowSinkJob {
    u32 *pixels;
    const u32 *blurred; // null: each row is premultiplied and back on its own
    i32 width;
    GaussRowSink sink;
    void *ctx;
};

static void RowSinkBand(i32 start, i32 end, void *ctx) {
    const RowSinkJob *j = (const RowSinkJob *)ctx;
    u32 *row = (u32 *)XMalloc((size_t)j->width * sizeof(u32));
    for (i32 y = start; y < end; y++) {
        u32 *original = j->pixels + (size_t)j->width * y;
        if (j->blurred) {
            memcpy(row, j->blurred + (size_t)j->width * y, (size_t)j->width * sizeof(u32));
        } else {
            memcpy(row, original, (size_t)j->width * sizeof(u32));
            PremultiplySpan(row, (uint64_t)j->width);
            UnpremultiplySpan(row, (uint64_t)j->width);
        }
        j->sink(original, row, original, j->width, j->ctx);
    }
    XFree(row);
}

// ImgGaussBlurArgb's result handed row by row to a sink beside the unchanged row, which
// decides what the row becomes. The fused cascade needs no blurred copy of the whole buffer;
// otherwise one is made and handed over row by row.
void ImgGaussBlurArgbRows(u32 *pixels, i32 width, i32 height, float radius, GaussRowSink sink, void *ctx) {
    if (width < 1 || height < 1) return;
    i32 sizes[3];
    RowSinkJob rows = {pixels, nullptr, width, sink, ctx};
    if (!ByteBlurSizes(radius, sizes)) {
        ParallelFor(height, RowSinkBand, &rows);
        return;
    }
    CascadeJob job;
    if (PrepareFused(job, (u8 *)pixels, width, height, 4, sizes, true)) {
        job.sink = sink;
        job.sinkContext = ctx;
        RunFusedCascade(job);
        return;
    }
    size_t bytes = (size_t)width * height * sizeof(u32);
    u32 *blurred = (u32 *)XMalloc(bytes);
    memcpy(blurred, pixels, bytes);
    RunBoxCascade((u8 *)blurred, width, height, 4, sizes, true);
    rows.blurred = blurred;
    ParallelFor(height, RowSinkBand, &rows);
    XFree(blurred);
}

// Float box pass along one line of `length` samples `step` floats apart. The sum gains the
// entering sample before it loses the leaving one; outputs are sum * (1 / d), unrounded.
static void FloatBoxLine(const float *src, float *dst, i32 length, size_t step, i32 r) {
    i32 last = length - 1;
    float inv = 1.0f / (float)(2 * r + 1);
    float sum = 0.0f;
    for (i32 j = -r; j <= r; j++) {
        i32 k = j < 0 ? 0 : (j > last ? last : j);
        sum += src[k * step];
    }
    for (i32 x = 0; x < length; x++) {
        dst[x * step] = sum * inv;
        i32 in = x + r + 1;
        if (in > last) in = last;
        i32 out = x - r;
        if (out < 0) out = 0;
        sum += src[in * step];
        sum -= src[out * step];
    }
}

// Vertical float box pass over the columns [x0, x1) of rows `stride` floats long, done row by
// row with one running sum per column (same per-column arithmetic as FloatBoxLine, but reading
// memory in row order). Each column's sum depends on every row above, so the columns, not the
// rows, may be split between bands.
static void FloatBoxCols(const float *src, float *dst, size_t stride, i32 x0, i32 x1, i32 h, i32 r, float *sum) {
    i32 last = h - 1, n = x1 - x0;
    float inv = 1.0f / (float)(2 * r + 1);
    src += x0;
    dst += x0;
    for (i32 x = 0; x < n; x++) sum[x] = 0.0f;
    for (i32 j = -r; j <= r; j++) {
        i32 k = j < 0 ? 0 : (j > last ? last : j);
        const float *row = src + stride * k;
        for (i32 x = 0; x < n; x++) sum[x] += row[x];
    }
    for (i32 y = 0; y < h; y++) {
        i32 in = y + r + 1;
        if (in > last) in = last;
        i32 out = y - r;
        if (out < 0) out = 0;
        const float *pi = src + stride * in;
        const float *po = src + stride * out;
        float *d = dst + stride * y;
        for (i32 x = 0; x < n; x++) {
            d[x] = sum[x] * inv;
            sum[x] += pi[x];
            sum[x] -= po[x];
        }
    }
}

// The box widths of the float Gaussian of a radius; false when no box is wider than 1 (or the
// radius is not a number), so that nothing changes.
static bool FloatGaussSizes(float radius, i32 sizes[3]) {
    if (!(radius == radius)) return false;
    if (radius > kMaxBlurRadius) radius = kMaxBlurRadius;
    float sigma = radius / 2.0f;
    if (sigma < 0.5f) sigma = 0.5f;
    ImgGaussBoxSizes(sigma, sizes);
    return sizes[0] > 2 || sizes[1] > 2 || sizes[2] > 2;
}

// Three-box Gaussian of one float plane on the calling thread (safe inside another band).
void ImgGaussBlurFloat(float *plane, i32 width, i32 height, float radius) {
    i32 sizes[3];
    if (width < 1 || height < 1 || !FloatGaussSizes(radius, sizes)) return;
    float *scratch = (float *)XMalloc((size_t)width * height * sizeof(float));
    float *sums = (float *)XMalloc((size_t)width * sizeof(float));
    for (i32 i = 0; i < 3; i++) {
        if (sizes[i] <= 2) continue;
        i32 r = (sizes[i] - 1) / 2;
        for (i32 y = 0; y < height; y++)
            FloatBoxLine(plane + (size_t)width * y, scratch + (size_t)width * y, width, 1, r);
        FloatBoxCols(scratch, plane, (size_t)width, 0, width, height, r, sums);
    }
    XFree(sums);
    XFree(scratch);
}

// One float box pass of ImgGaussBlurFloatTo: the rows band reads src and writes scratch, the
// columns band reads scratch and writes dst.
struct FloatBoxJob {
    const float *src;
    float *scratch, *dst;
    i32 width, height, radius;
};

static void FloatBoxRowsBand(i32 start, i32 end, void *ctx) {
    const FloatBoxJob *j = (const FloatBoxJob *)ctx;
    for (i32 y = start; y < end; y++)
        FloatBoxLine(j->src + (size_t)j->width * y, j->scratch + (size_t)j->width * y, j->width, 1, j->radius);
}

static void FloatBoxColsBand(i32 start, i32 end, void *ctx) {
    const FloatBoxJob *j = (const FloatBoxJob *)ctx;
    float *sums = (float *)XMalloc((size_t)(end - start) * sizeof(float));
    FloatBoxCols(j->scratch, j->dst, (size_t)j->width, start, end, j->height, j->radius, sums);
    XFree(sums);
}

static void FloatCopyBand(i32 start, i32 end, void *ctx) {
    const FloatBoxJob *j = (const FloatBoxJob *)ctx;
    size_t w = (size_t)j->width;
    memcpy(j->dst + w * start, j->src + w * start, w * (size_t)(end - start) * sizeof(float));
}

// Work units (ParallelForWork) of one float through one box pass along the rows or down the
// columns.
static const i64 kFloatBoxWork = 2;

// dst = the Gaussian of src that ImgGaussBlurFloat gives in place, with src left alone, on the
// worker pool: the rows of each horizontal pass and the columns of each vertical pass are split
// between bands, and every value takes the same steps as on one thread.
void ImgGaussBlurFloatTo(const float *src, float *dst, i32 width, i32 height, float radius) {
    if (width < 1 || height < 1) return;
    const i64 work = (i64)width * height * kFloatBoxWork;
    i32 sizes[3];
    FloatBoxJob job = {src, nullptr, dst, width, height, 0};
    if (!FloatGaussSizes(radius, sizes)) {
        ParallelForWork(height, work, FloatCopyBand, &job);
        return;
    }
    job.scratch = (float *)XMalloc((size_t)width * height * sizeof(float));
    for (i32 i = 0; i < 3; i++) {
        if (sizes[i] <= 2) continue;
        job.radius = (sizes[i] - 1) / 2;
        ParallelForWork(height, work, FloatBoxRowsBand, &job);
        ParallelForWork(width, work, FloatBoxColsBand, &job);
        job.src = dst;
    }
    XFree(job.scratch);
}

void ImgGaussBlurFloatEntry(float *plane, i32 width, i32 height, float radius) {
    ImgGaussBlurFloat(plane, width, height, radius);
}

// acc[j] += k * src[j] over n floats; four at a time where SSE2 is there (the same single
// multiply and add per element either way).
static void AddScaled(float *acc, const float *src, size_t n, float k) {
    size_t j = 0;
#if defined(__SSE2__)
    __m128 kv = _mm_set1_ps(k);
    for (; j + 4 <= n; j += 4)
        _mm_storeu_ps(acc + j, _mm_add_ps(_mm_loadu_ps(acc + j), _mm_mul_ps(kv, _mm_loadu_ps(src + j))));
#endif
    for (; j < n; j++) acc[j] += k * src[j];
}

// Floats of a row summed per output in spans of this many, which stay in the first-level
// cache while every tap is added.
static const size_t kConvolveSpan = 2048;

// Context of the two float-convolution bands.
struct FloatConvolveJob {
    float *data;
    float *scratch;
    i32 width, height, channels, kernelRadius;
    const float *kernel;
};

// Horizontal pass of the explicit kernel: data -> scratch, taps clamped to the row. Every
// output starts at 0 and adds its taps from -R to R; outputs whose taps all lie inside the
// row are summed tap by tap over whole spans, the others one by one.
static void ImgConvolveFloatRowsWorker(i32 start, i32 end, void *ctx) {
    const FloatConvolveJob *j = (const FloatConvolveJob *)ctx;
    i32 w = j->width, ch = j->channels, R = j->kernelRadius, last = w - 1;
    const float *k = j->kernel + R;
    i32 innerFrom = R, innerTo = w - R;  // x in [innerFrom, innerTo) needs no clamping
    for (i32 y = start; y < end; y++) {
        const float *src = j->data + (size_t)w * ch * y;
        float *dst = j->scratch + (size_t)w * ch * y;
        for (i32 x = 0; x < w; x++) {
            if (x == innerFrom && innerFrom < innerTo) {
                size_t from = (size_t)innerFrom * ch, to = (size_t)innerTo * ch;
                for (size_t s0 = from; s0 < to; s0 += kConvolveSpan) {
                    size_t n = to - s0 < kConvolveSpan ? to - s0 : kConvolveSpan;
                    memset(dst + s0, 0, n * sizeof(float));
                    for (i32 i = -R; i <= R; i++) AddScaled(dst + s0, src + s0 + (i64)i * ch, n, k[i]);
                }
                x = innerTo - 1;
                continue;
            }
            for (i32 c = 0; c < ch; c++) {
                float acc = 0.0f;
                for (i32 i = -R; i <= R; i++) {
                    i32 xi = x + i;
                    xi = xi < 0 ? 0 : (xi > last ? last : xi);
                    acc += k[i] * src[(size_t)xi * ch + c];
                }
                dst[(size_t)x * ch + c] = acc;
            }
        }
    }
}

// Vertical pass: scratch -> data. Each output row is accumulated tap by tap in kernel order,
// which gives the same sums as a per-sample loop while reading whole rows.
static void ImgConvolveFloatColsWorker(i32 start, i32 end, void *ctx) {
    const FloatConvolveJob *j = (const FloatConvolveJob *)ctx;
    i32 h = j->height, R = j->kernelRadius, last = h - 1;
    size_t n = (size_t)j->width * j->channels;
    const float *k = j->kernel + R;
    for (i32 y = start; y < end; y++) {
        float *dst = j->data + n * y;
        for (size_t s0 = 0; s0 < n; s0 += kConvolveSpan) {
            size_t m = n - s0 < kConvolveSpan ? n - s0 : kConvolveSpan;
            memset(dst + s0, 0, m * sizeof(float));
            for (i32 i = -R; i <= R; i++) {
                i32 yi = y + i;
                yi = yi < 0 ? 0 : (yi > last ? last : yi);
                AddScaled(dst + s0, j->scratch + n * yi + s0, m, k[i]);
            }
        }
    }
}

// True Gaussian of interleaved float channels with a kernel of at most 31 taps each way.
void ImgGaussBlurFloatPlanes(float *data, i32 width, i32 height, i32 channels, float sigma) {
    if (width < 1 || height < 1 || channels < 1 || !(sigma > 0.0f)) return;
    i32 R = (i32)std::ceil(3.0f * sigma);
    if (R > 31) R = 31;
    float kernel[63];
    float twoS2 = 2.0f * sigma * sigma;
    double total = 0.0;
    for (i32 i = -R; i <= R; i++) {
        float e = -(float)(i * i) / twoS2;
        kernel[i + R] = (float)std::exp((double)e);
        total += kernel[i + R];
    }
    for (i32 i = 0; i < 2 * R + 1; i++) kernel[i] = (float)(kernel[i] / total);
    float *scratch = (float *)XMalloc((size_t)width * height * channels * sizeof(float));
    FloatConvolveJob job = {data, scratch, width, height, channels, R, kernel};
    ParallelFor(height, ImgConvolveFloatRowsWorker, &job);
    ParallelFor(height, ImgConvolveFloatColsWorker, &job);
    XFree(scratch);
}
