// Geometric transforms of pixel buffers. The quarter turns, flip and mirror move whole pixels;
// free rotation samples bilinearly with alpha weighting, in parallel bands of target rows.
#include "transform_p.h"

#include <cmath>
#include <cstring>

#include <emmintrin.h>

// Direction 2 turns by 180 degrees; a positive direction turns clockwise, any other
// counter-clockwise (width and height swap). The result belongs to the caller. Quarter turns
// go through 64 x 64 blocks so that the source rows a block reads stay in cache while it
// writes its target rows.
u32 *ImgRotate90(const u32 *pixels, i32 width, i32 height, i32 direction, i32 *outWidth, i32 *outHeight) {
    u32 *out = (u32 *)XMalloc((size_t)width * (size_t)height * sizeof(u32));
    ImgRotate90Into(pixels, width, height, direction, out);
    *outWidth = direction == 2 ? width : height;
    *outHeight = direction == 2 ? height : width;
    return out;
}

// The same turn into a buffer of width x height pixels the caller provides (file readers
// allocate it themselves, so that a failed allocation fails the read and not the program).
void ImgRotate90Into(const u32 *pixels, i32 width, i32 height, i32 direction, u32 *out) {
    size_t n = (size_t)width * (size_t)height;
    if (direction == 2) {
        for (size_t i = 0; i < n; i++) out[i] = pixels[n - 1 - i];
        return;
    }
    // Target row r is source column r (clockwise) or width - 1 - r (counter-clockwise); target
    // column c is source row height - 1 - c (clockwise) or c. Target rows are `height` wide.
    enum { Block = 64 };
    bool clockwise = direction > 0;
    for (i32 r0 = 0; r0 < width; r0 += Block) {
        i32 r1 = r0 + Block < width ? r0 + Block : width;
        for (i32 c0 = 0; c0 < height; c0 += Block) {
            i32 c1 = c0 + Block < height ? c0 + Block : height;
            for (i32 r = r0; r < r1; r++) {
                u32 *dst = out + (size_t)r * height;
                if (clockwise) {
                    const u32 *src = pixels + (size_t)(height - 1) * width + r;
                    for (i32 c = c0; c < c1; c++) dst[c] = src[-(ptrdiff_t)c * width];
                } else {
                    const u32 *src = pixels + (width - 1 - r);
                    for (i32 c = c0; c < c1; c++) dst[c] = src[(size_t)c * width];
                }
            }
        }
    }
}

void ImgFlipVertical(u32 *pixels, i32 width, i32 height) {
    if (width <= 0 || height < 2) return;
    size_t rowBytes = (size_t)width * sizeof(u32);
    u32 *scratch = (u32 *)XMalloc(rowBytes);
    for (i32 y = 0; y < height / 2; y++) {
        u32 *a = pixels + (size_t)y * width, *b = pixels + (size_t)(height - 1 - y) * width;
        memcpy(scratch, a, rowBytes);
        memcpy(a, b, rowBytes);
        memcpy(b, scratch, rowBytes);
    }
    XFree(scratch);
}

void ImgMirrorHorizontal(u32 *pixels, i32 width, i32 height) {
    for (i32 y = 0; y < height; y++) {
        u32 *row = pixels + (size_t)y * width;
        for (i32 x = 0; x < width / 2; x++) {
            u32 t = row[x];
            row[x] = row[width - 1 - x];
            row[width - 1 - x] = t;
        }
    }
}

// Cosine and sine of an angle in degrees. Whole multiples of 90 degrees give exact 0 and +-1:
// cos(pi / 2) in doubles is about 6e-17, which would make an expanded quarter turn one pixel
// too large and sample every pixel between two source pixels.
void ImgRotationCosSin(double angle, double *c, double *s) {
    if (!std::isfinite(angle)) angle = 0;
    double quarters = angle / 90.0;
    if (quarters == std::floor(quarters) && std::fabs(quarters) < 1e15) {
        static const double cq[4] = {1, 0, -1, 0}, sq[4] = {0, 1, 0, -1};
        i64 k = ((i64)quarters % 4 + 4) % 4;
        *c = cq[k];
        *s = sq[k];
        return;
    }
    double a = angle * 3.14159265358979 / 180.0;
    *c = std::cos(a);
    *s = std::sin(a);
}

// The ceiling of a side length, taking a value within 1e-9 of a whole number as that number
// (sums of products of cosines leave such residues); at least 1.
static i32 SideCeil(double v) {
    double r = std::nearbyint(v);
    double side = std::fabs(v - r) < 1e-9 ? r : std::ceil(v);
    if (!(side >= 1)) return 1;
    return side > 2147483647.0 ? 2147483647 : (i32)side;
}

// The size of the bounding box of a width x height buffer turned by angle degrees.
void ImgRotatedSize(i32 width, i32 height, double angle, i32 *outWidth, i32 *outHeight) {
    double c, s;
    ImgRotationCosSin(angle, &c, &s);
    *outWidth = SideCeil(std::fabs(width * c) + std::fabs(height * s));
    *outHeight = SideCeil(std::fabs(width * s) + std::fabs(height * c));
}

static inline u32 RoundChannel(float v) { return v < 0 ? 0u : v > 255 ? 255u : (u32)(v + 0.5f); }

// One target pixel (x, y). Its centre, taken about the target's centre, is turned back into
// the source: sx = c dx + s dy + w / 2 - 0.5, sy = c dy - s dx + h / 2 - 0.5, so positive
// angles turn the picture clockwise on screen. Beyond one pixel outside the source it is the
// background; otherwise four taps (x0, y0), (x0 + 1, y0), (x0, y0 + 1), (x0 + 1, y0 + 1) with
// bilinear weights in single precision, a tap past the edge reading the background (which
// antialiases the edges against it). Colour is weighted by alpha: each tap in that order adds
// wa = weight x alpha to the alpha sum and wa x channel to the channel's sum. The vector spans
// repeat these steps operation for operation, lane by lane.
u32 FreeRotatePixel(const FreeRotateJob *job, i32 x, i32 y) {
    const i32 w = job->srcWidth, h = job->srcHeight;
    const double c = job->c, s = job->s;
    double dy = y + 0.5 - job->halfH;
    double dx = x + 0.5 - job->halfW;
    double sx = c * dx + s * dy + job->halfw - 0.5;
    double sy = c * dy - s * dx + job->halfh - 0.5;
    const u32 bg = job->background;
    if (sx < -1 || sy < -1 || sx > w || sy > h) return bg;
    double fx0 = std::floor(sx), fy0 = std::floor(sy);
    i32 x0 = (i32)fx0, y0 = (i32)fy0;
    float fx = (float)(sx - fx0), fy = (float)(sy - fy0);
    const float weights[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
    bool in0 = y0 >= 0 && y0 < h, in1 = y0 + 1 < h;  // y0 >= -1
    bool inx0 = x0 >= 0 && x0 < w, inx1 = x0 + 1 < w;
    const u32 *r0 = job->src + (size_t)(in0 ? y0 : 0) * w, *r1 = job->src + (size_t)(in1 ? y0 + 1 : 0) * w;
    const u32 taps[4] = {in0 && inx0 ? r0[x0] : bg, in0 && inx1 ? r0[x0 + 1] : bg, in1 && inx0 ? r1[x0] : bg,
                         in1 && inx1 ? r1[x0 + 1] : bg};
    float sa = 0, sr = 0, sg = 0, sb = 0;
    for (i32 t = 0; t < 4; t++) {
        u32 p = taps[t];
        float wa = weights[t] * (float)(p >> 24);
        sa += wa;
        sr += wa * (float)((p >> 16) & 255);
        sg += wa * (float)((p >> 8) & 255);
        sb += wa * (float)(p & 255);
    }
    if (!(sa > 0.001f)) return 0;
    u32 a = sa > 255 ? 255u : (u32)(sa + 0.5f);
    return a << 24 | RoundChannel(sr / sa) << 16 | RoundChannel(sg / sa) << 8 | RoundChannel(sb / sa);
}

// Four pixels' channel (shifted down by `shift`) as floats.
static inline __m128 ChannelF(__m128i p, i32 shift) {
    return _mm_cvtepi32_ps(_mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(shift)), _mm_set1_epi32(255)));
}

// Target pixels x0 .. x1 - 1 of row y, four at a time where all four read four taps inside
// the source or all four lie beyond the background limit, else pixel by pixel.
static void FreeRotateSpanSse2(const FreeRotateJob *job, i32 y, i32 x0, i32 x1) {
    const i32 w = job->srcWidth, h = job->srcHeight;
    u32 *out = job->dst + (size_t)y * job->dstWidth;
    const u32 *src = job->src;
    const double dy = y + 0.5 - job->halfH;
    const __m128d vc = _mm_set1_pd(job->c), vs = _mm_set1_pd(job->s);
    const __m128d sdy = _mm_set1_pd(job->s * dy), cdy = _mm_set1_pd(job->c * dy);
    const __m128d half = _mm_set1_pd(0.5), halfW = _mm_set1_pd(job->halfW), halfw = _mm_set1_pd(job->halfw),
                  halfh = _mm_set1_pd(job->halfh);
    const __m128d zero = _mm_setzero_pd(), minusOne = _mm_set1_pd(-1.0);
    const __m128d lastX = _mm_set1_pd(w - 1), lastY = _mm_set1_pd(h - 1), wd = _mm_set1_pd(w), hd = _mm_set1_pd(h);
    const __m128 one = _mm_set1_ps(1.0f), lo = _mm_setzero_ps(), hi = _mm_set1_ps(255.0f), rnd = _mm_set1_ps(0.5f);
    const __m128i bg = _mm_set1_epi32((i32)job->background);
    auto round = [&](__m128 v) { return _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(_mm_max_ps(v, lo), hi), rnd)); };
    i32 x = x0;
    for (; x + 4 <= x1; x += 4) {
        __m128d dxLo = _mm_sub_pd(_mm_add_pd(_mm_set_pd(x + 1, x), half), halfW);
        __m128d dxHi = _mm_sub_pd(_mm_add_pd(_mm_set_pd(x + 3, x + 2), half), halfW);
        __m128d sxLo = _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(vc, dxLo), sdy), halfw), half);
        __m128d sxHi = _mm_sub_pd(_mm_add_pd(_mm_add_pd(_mm_mul_pd(vc, dxHi), sdy), halfw), half);
        __m128d syLo = _mm_sub_pd(_mm_add_pd(_mm_sub_pd(cdy, _mm_mul_pd(vs, dxLo)), halfh), half);
        __m128d syHi = _mm_sub_pd(_mm_add_pd(_mm_sub_pd(cdy, _mm_mul_pd(vs, dxHi)), halfh), half);
        __m128d inLo = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(sxLo, zero), _mm_cmplt_pd(sxLo, lastX)),
                                  _mm_and_pd(_mm_cmpge_pd(syLo, zero), _mm_cmplt_pd(syLo, lastY)));
        __m128d inHi = _mm_and_pd(_mm_and_pd(_mm_cmpge_pd(sxHi, zero), _mm_cmplt_pd(sxHi, lastX)),
                                  _mm_and_pd(_mm_cmpge_pd(syHi, zero), _mm_cmplt_pd(syHi, lastY)));
        if ((_mm_movemask_pd(inLo) & _mm_movemask_pd(inHi)) != 3) {
            __m128d outLo = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(sxLo, minusOne), _mm_cmplt_pd(syLo, minusOne)),
                                      _mm_or_pd(_mm_cmpgt_pd(sxLo, wd), _mm_cmpgt_pd(syLo, hd)));
            __m128d outHi = _mm_or_pd(_mm_or_pd(_mm_cmplt_pd(sxHi, minusOne), _mm_cmplt_pd(syHi, minusOne)),
                                      _mm_or_pd(_mm_cmpgt_pd(sxHi, wd), _mm_cmpgt_pd(syHi, hd)));
            if ((_mm_movemask_pd(outLo) & _mm_movemask_pd(outHi)) == 3) {
                if (!job->dstZeroed) _mm_storeu_si128((__m128i *)(out + x), bg);
            } else {
                for (i32 i = 0; i < 4; i++) out[x + i] = FreeRotatePixel(job, x + i, y);
            }
            continue;
        }
        // Inside the source the coordinates are at least 0, so truncation is the floor.
        __m128i ixLo = _mm_cvttpd_epi32(sxLo), ixHi = _mm_cvttpd_epi32(sxHi);
        __m128i iyLo = _mm_cvttpd_epi32(syLo), iyHi = _mm_cvttpd_epi32(syHi);
        __m128 fx = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(sxLo, _mm_cvtepi32_pd(ixLo))),
                                  _mm_cvtpd_ps(_mm_sub_pd(sxHi, _mm_cvtepi32_pd(ixHi))));
        __m128 fy = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(syLo, _mm_cvtepi32_pd(iyLo))),
                                  _mm_cvtpd_ps(_mm_sub_pd(syHi, _mm_cvtepi32_pd(iyHi))));
        __m128 gx = _mm_sub_ps(one, fx), gy = _mm_sub_ps(one, fy);
        const __m128 weights[4] = {_mm_mul_ps(gx, gy), _mm_mul_ps(fx, gy), _mm_mul_ps(gx, fy), _mm_mul_ps(fx, fy)};
        const u32 *row[4] = {src + (size_t)_mm_cvtsi128_si32(iyLo) * w + _mm_cvtsi128_si32(ixLo),
                             src + (size_t)_mm_cvtsi128_si32(_mm_srli_si128(iyLo, 4)) * w +
                                 _mm_cvtsi128_si32(_mm_srli_si128(ixLo, 4)),
                             src + (size_t)_mm_cvtsi128_si32(iyHi) * w + _mm_cvtsi128_si32(ixHi),
                             src + (size_t)_mm_cvtsi128_si32(_mm_srli_si128(iyHi, 4)) * w +
                                 _mm_cvtsi128_si32(_mm_srli_si128(ixHi, 4))};
        const __m128i taps[4] = {
            _mm_set_epi32((i32)row[3][0], (i32)row[2][0], (i32)row[1][0], (i32)row[0][0]),
            _mm_set_epi32((i32)row[3][1], (i32)row[2][1], (i32)row[1][1], (i32)row[0][1]),
            _mm_set_epi32((i32)row[3][w], (i32)row[2][w], (i32)row[1][w], (i32)row[0][w]),
            _mm_set_epi32((i32)row[3][w + 1], (i32)row[2][w + 1], (i32)row[1][w + 1], (i32)row[0][w + 1])};
        __m128 sa = _mm_setzero_ps(), sr = _mm_setzero_ps(), sg = _mm_setzero_ps(), sb = _mm_setzero_ps();
        for (i32 t = 0; t < 4; t++) {
            __m128 wa = _mm_mul_ps(weights[t], _mm_cvtepi32_ps(_mm_srli_epi32(taps[t], 24)));
            sa = _mm_add_ps(sa, wa);
            sr = _mm_add_ps(sr, _mm_mul_ps(wa, ChannelF(taps[t], 16)));
            sg = _mm_add_ps(sg, _mm_mul_ps(wa, ChannelF(taps[t], 8)));
            sb = _mm_add_ps(sb, _mm_mul_ps(wa, ChannelF(taps[t], 0)));
        }
        __m128i a = _mm_cvttps_epi32(_mm_add_ps(_mm_min_ps(sa, hi), rnd));
        __m128i px = _mm_or_si128(_mm_or_si128(_mm_slli_epi32(a, 24), _mm_slli_epi32(round(_mm_div_ps(sr, sa)), 16)),
                                  _mm_or_si128(_mm_slli_epi32(round(_mm_div_ps(sg, sa)), 8), round(_mm_div_ps(sb, sa))));
        __m128i live = _mm_castps_si128(_mm_cmpgt_ps(sa, _mm_set1_ps(0.001f)));
        _mm_storeu_si128((__m128i *)(out + x), _mm_and_si128(px, live));
    }
    for (; x < x1; x++) out[x] = FreeRotatePixel(job, x, y);
}

static KernelLevel gRotateLevel;

static i32 RotateKernelLevel() { return KernelLevelGet(&gRotateLevel); }

void TransformSetKernelLevel(i32 level) { KernelLevelSet(&gRotateLevel, level, 0); }

enum : i32 { RotateTileRows = 32, RotateTileColumns = 256 };

// Rows y0 .. y1 - 1 of the target, in tiles of RotateTileColumns columns, so that the source
// lines a tilted row crosses are still in the nearer caches when the next rows read them.
static void FreeRotateRows(const FreeRotateJob *job, i32 level, i32 y0, i32 y1) {
    for (i32 xb = 0; xb < job->dstWidth; xb += RotateTileColumns) {
        i32 xe = xb + RotateTileColumns < job->dstWidth ? xb + RotateTileColumns : job->dstWidth;
        for (i32 y = y0; y < y1; y++) {
            if (level == 2) {
                FreeRotateSpanAvx2(job, y, xb, xe);
            } else if (level == 1) {
                FreeRotateSpanSse2(job, y, xb, xe);
            } else {
                u32 *out = job->dst + (size_t)y * job->dstWidth;
                for (i32 x = xb; x < xe; x++) out[x] = FreeRotatePixel(job, x, y);
            }
        }
    }
}

// Worker of ImgFreeRotate: takes tiles of RotateTileRows target rows in turn until none is
// left. Rows through the middle of a turned picture cost several times more than rows through
// its background corners, and a worker may start late or be held up by other programs: taking
// small tiles as they come evens that out. Each tile is computed whole by whoever takes it,
// so the bytes do not depend on the split. The band given is ignored.
static void ImgFreeRotateTilesWorker(i32, i32, void *ctx) {
    FreeRotateJob *job = (FreeRotateJob *)ctx;
    i32 level = RotateKernelLevel();
    for (;;) {
        i32 t = __atomic_fetch_add(&job->nextTile, 1, __ATOMIC_RELAXED);
        if (t >= job->tileCount) break;
        i32 y0 = t * RotateTileRows, y1 = y0 + RotateTileRows < job->dstHeight ? y0 + RotateTileRows : job->dstHeight;
        FreeRotateRows(job, level, y0, y1);
    }
}

// Turns the buffer by angle degrees (positive clockwise) about its centre with bilinear
// sampling; target pixels that map outside the source take the background colour (0xAARRGGBB,
// used as given). With expand the result is the turned bounding box, otherwise the source
// size with the corners cut. Whole multiples of 90 degrees that need no resampling (expand,
// a half turn, or a square) move pixels exactly. The result belongs to the caller.
u32 *ImgFreeRotate(const u32 *pixels, i32 width, i32 height, double angle, u32 background, i32 *outWidth,
                   i32 *outHeight, u8 expand) {
    double c, s;
    ImgRotationCosSin(angle, &c, &s);
    i32 W = width, H = height;
    if (expand) ImgRotatedSize(width, height, angle, &W, &H);
    if (s == 0 || c == 0) {
        i32 direction = c == 1 ? 0 : c == -1 ? 2 : s == 1 ? 1 : -1;
        bool turned = direction == 1 || direction == -1;
        if (expand || !turned || width == height) {
            *outWidth = turned ? height : width;
            *outHeight = turned ? width : height;
            if (direction != 0) return ImgRotate90(pixels, width, height, direction, outWidth, outHeight);
            size_t bytes = (size_t)width * (size_t)height * sizeof(u32);
            u32 *copy = (u32 *)XMalloc(bytes);
            memcpy(copy, pixels, bytes);
            return copy;
        }
    }
    // With a transparent background the target is allocated zeroed: the background corners,
    // about a third of an expanded turn, are then left as the system cleared them, and the
    // pages that lie wholly in them are never touched.
    const bool zeroed = background == 0;
    u32 *dst = zeroed ? (u32 *)XCalloc((size_t)W * (size_t)H, sizeof(u32))
                      : (u32 *)XMalloc((size_t)W * (size_t)H * sizeof(u32));
    FreeRotateJob job = {pixels, width, height, dst, W, H, c, s, background, W / 2.0, H / 2.0, width / 2.0,
                         height / 2.0, 0, 0, zeroed};
    job.tileCount = (i32)(((i64)H + RotateTileRows - 1) / RotateTileRows);
    // Each band of ParallelFor is one worker, which takes tiles until none is left (heights
    // stay far below 2^31 - 32: the target is allocated first). A single tile stays on the
    // calling thread.
    if (job.tileCount == 1) ImgFreeRotateTilesWorker(0, 1, &job);
    else ParallelFor(job.tileCount * RotateTileRows, ImgFreeRotateTilesWorker, &job);
    *outWidth = W;
    *outHeight = H;
    return job.dst;
}
