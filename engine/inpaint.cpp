#include "inpaint.h"
#include "random.h"

#include <climits>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Patches are 7 x 7 pixels centred on their pixel.
static const i32 kPatchRadius = 3;
static const i32 kMaxLevels = 10;
static const i32 kIterations = 5;
static const u32 kSeed = 0x92d68ca2u;
// Larger than any patch distance (at most 49 x 4 x 255^2 = 12744900).
static const i32 kNoBound = INT32_MAX;
// Colour shifts between a patch and its source are limited to this many levels per channel.
static const double kMaxShift = 12.0;
// A hole pixel's best mode-2 score starts here; below kScoreSet it was voted for.
static const double kScoreNone = 1e30;
static const double kScoreSet = 1e29;

void InpaintLevelAlloc(InpaintLevel *level, i32 width, i32 height) {
    size_t n = (size_t)width * (size_t)height;
    level->width = width;
    level->height = height;
    level->pixels = (u32 *)XCalloc(n, sizeof(u32));
    level->hole = (u8 *)XCalloc(n, 1);
    level->nearHole = (u8 *)XCalloc(n, 1);
    level->validSource = (u8 *)XCalloc(n, 1);
    level->sources = nullptr;
    level->sourceCount = 0;
    // Index 0 is never a valid source centre (it is less than 3 pixels from the left edge), so a
    // zeroed match field reads as "no match" wherever a match is tested for validity.
    level->match = (i32 *)XCalloc(n, sizeof(i32));
    level->matchDistance = (i32 *)XCalloc(n, sizeof(i32));
}

void InpaintLevelFree(InpaintLevel *level) {
    XFree(level->pixels);
    XFree(level->hole);
    XFree(level->nearHole);
    XFree(level->validSource);
    XFree(level->sources);
    XFree(level->match);
    XFree(level->matchDistance);
    memset(level, 0, sizeof(*level));
}

static inline i32 PixelDistance(u32 a, u32 b) {
    i32 sum = 0;
    for (int sh = 0; sh < 32; sh += 8) {
        i32 d = (i32)((a >> sh) & 255) - (i32)((b >> sh) & 255);
        sum += d * d;
    }
    return sum;
}

// Distance of two 7 x 7 patches wholly inside a level, given their top-left pixels. The sum is
// compared with the bound after every row and returned as soon as it reaches it.
static i32 PatchDistanceInside(const u32 *t, const u32 *s, i32 stride, i32 bound) {
#if defined(__SSE2__)
    // Pixels 0..3 and 3..6 of each row, the second copy of pixel 3 masked out. The squared
    // byte differences are summed in 32-bit lanes: at most 2 x 7 x 2 x 65025 per lane.
    const __m128i zero = _mm_setzero_si128();
    const __m128i dropFirst = _mm_set_epi32(-1, -1, -1, 0);
    __m128i acc = zero;
    i32 sum = 0;
    for (i32 r = 0; r < 7; r++, t += stride, s += stride) {
        __m128i a0 = _mm_loadu_si128((const __m128i *)t);
        __m128i b0 = _mm_loadu_si128((const __m128i *)s);
        __m128i a1 = _mm_loadu_si128((const __m128i *)(t + 3));
        __m128i b1 = _mm_loadu_si128((const __m128i *)(s + 3));
        __m128i d0 = _mm_or_si128(_mm_subs_epu8(a0, b0), _mm_subs_epu8(b0, a0));
        __m128i d1 = _mm_and_si128(_mm_or_si128(_mm_subs_epu8(a1, b1), _mm_subs_epu8(b1, a1)), dropFirst);
        __m128i l0 = _mm_unpacklo_epi8(d0, zero), h0 = _mm_unpackhi_epi8(d0, zero);
        __m128i l1 = _mm_unpacklo_epi8(d1, zero), h1 = _mm_unpackhi_epi8(d1, zero);
        __m128i q0 = _mm_add_epi32(_mm_madd_epi16(l0, l0), _mm_madd_epi16(h0, h0));
        __m128i q1 = _mm_add_epi32(_mm_madd_epi16(l1, l1), _mm_madd_epi16(h1, h1));
        acc = _mm_add_epi32(acc, _mm_add_epi32(q0, q1));
        __m128i hs = _mm_add_epi32(acc, _mm_shuffle_epi32(acc, _MM_SHUFFLE(1, 0, 3, 2)));
        hs = _mm_add_epi32(hs, _mm_shuffle_epi32(hs, _MM_SHUFFLE(2, 3, 0, 1)));
        sum = _mm_cvtsi128_si32(hs);
        if (sum >= bound) return sum;
    }
    return sum;
#else
    i32 sum = 0;
    for (i32 r = 0; r < 7; r++, t += stride, s += stride) {
        for (i32 c = 0; c < 7; c++) sum += PixelDistance(t[c], s[c]);
        if (sum >= bound) return sum;
    }
    return sum;
#endif
}

// Sum over the 7 x 7 patch of the squared differences of blue, green, red and alpha between the
// target patch at (tx, ty), coordinates clamped into the level, and the source patch at a valid
// centre (sx, sy). Stops as soon as the sum of whole rows reaches bound and returns that sum.
i32 InpaintPatchDistance(const InpaintLevel *level, i32 tx, i32 ty, i32 sx, i32 sy, i32 bound) {
    const i32 w = level->width, h = level->height;
    const u32 *px = level->pixels;
    const u32 *s = px + (size_t)(sy - kPatchRadius) * w + (sx - kPatchRadius);
    if (tx >= kPatchRadius && tx < w - kPatchRadius && ty >= kPatchRadius && ty < h - kPatchRadius)
        return PatchDistanceInside(px + (size_t)(ty - kPatchRadius) * w + (tx - kPatchRadius), s, w, bound);
    i32 cols[7];
    for (i32 c = 0; c < 7; c++) cols[c] = ClampI(tx - kPatchRadius + c, 0, w - 1);
    i32 sum = 0;
    for (i32 r = 0; r < 7; r++, s += w) {
        const u32 *trow = px + (size_t)ClampI(ty - kPatchRadius + r, 0, h - 1) * w;
        for (i32 c = 0; c < 7; c++) sum += PixelDistance(trow[cols[c]], s[c]);
        if (sum >= bound) return sum;
    }
    return sum;
}

// Fills every pixel whose weight is 0 or less from a half-size level of weighted averages,
// interpolated bilinearly. colour holds 3 floats per pixel; known pixels keep their values.
void InpaintPushPull(float *colour, float *weight, i32 width, i32 height) {
    if (width <= 0 || height <= 0 || !colour || !weight) return;
    size_t n = (size_t)width * (size_t)height;
    bool missing = false;
    for (size_t i = 0; i < n && !missing; i++) missing = weight[i] <= 0;
    if (!missing || (width < 2 && height < 2)) return;

    const i32 cw = (width + 1) / 2, ch = (height + 1) / 2;
    float *cc = (float *)XCalloc((size_t)cw * ch * 3, sizeof(float));
    float *cwt = (float *)XCalloc((size_t)cw * ch, sizeof(float));
    for (i32 y = 0; y < height; y++) {
        for (i32 x = 0; x < width; x++) {
            size_t i = (size_t)y * width + x;
            float wt = weight[i];
            if (!(wt > 0)) continue;
            size_t p = (size_t)(y / 2) * cw + x / 2;
            cwt[p] += wt;
            cc[p * 3 + 0] += colour[i * 3 + 0] * wt;
            cc[p * 3 + 1] += colour[i * 3 + 1] * wt;
            cc[p * 3 + 2] += colour[i * 3 + 2] * wt;
        }
    }
    for (size_t p = 0; p < (size_t)cw * ch; p++) {
        if (!(cwt[p] > 0)) continue;
        cc[p * 3 + 0] /= cwt[p];
        cc[p * 3 + 1] /= cwt[p];
        cc[p * 3 + 2] /= cwt[p];
        cwt[p] = 1;
    }
    InpaintPushPull(cc, cwt, cw, ch);

    for (i32 y = 0; y < height; y++) {
        // The sample point ((y + 0.5) / 2 - 0.5) lies a quarter pixel off a coarse centre.
        float fy = (y + 0.5f) / 2 - 0.5f;
        i32 y0 = (i32)floorf(fy);
        float ty = fy - (float)y0;
        i32 ya = ClampI(y0, 0, ch - 1), yb = ClampI(y0 + 1, 0, ch - 1);
        for (i32 x = 0; x < width; x++) {
            size_t i = (size_t)y * width + x;
            if (weight[i] > 0) continue;
            float fx = (x + 0.5f) / 2 - 0.5f;
            i32 x0 = (i32)floorf(fx);
            float tx = fx - (float)x0;
            i32 xa = ClampI(x0, 0, cw - 1), xb = ClampI(x0 + 1, 0, cw - 1);
            const float *c00 = cc + ((size_t)ya * cw + xa) * 3, *c10 = cc + ((size_t)ya * cw + xb) * 3;
            const float *c01 = cc + ((size_t)yb * cw + xa) * 3, *c11 = cc + ((size_t)yb * cw + xb) * 3;
            for (int k = 0; k < 3; k++) {
                float top = c00[k] + (c10[k] - c00[k]) * tx;
                float bottom = c01[k] + (c11[k] - c01[k]) * tx;
                colour[i * 3 + k] = top + (bottom - top) * ty;
            }
        }
    }
    XFree(cc);
    XFree(cwt);
}

// Bounding box of the hole; false when the level has no hole pixel.
static bool LevelHoleBox(const InpaintLevel *lv, Rect *box) {
    const i32 w = lv->width, h = lv->height;
    Rect r = {w, h, 0, 0};
    for (i32 y = 0; y < h; y++) {
        const u8 *row = lv->hole + (size_t)y * w;
        for (i32 x = 0; x < w; x++) {
            if (!row[x]) continue;
            if (x < r.x0) r.x0 = x;
            if (x >= r.x1) r.x1 = x + 1;
            if (y < r.y0) r.y0 = y;
            r.y1 = y + 1;
        }
    }
    *box = r;
    return !RectIsEmpty(r);
}

// The next coarser level: each pixel is the rounded average of the non-hole pixels among its
// 2 x 2 children; a pixel without such children is a hole.
static void LevelDownsample(const InpaintLevel *fine, InpaintLevel *coarse) {
    const i32 w = fine->width, h = fine->height;
    InpaintLevelAlloc(coarse, (w + 1) / 2, (h + 1) / 2);
    const i32 cw = coarse->width, ch = coarse->height;
    for (i32 cy = 0; cy < ch; cy++) {
        for (i32 cx = 0; cx < cw; cx++) {
            u32 sum[4] = {0, 0, 0, 0};
            u32 count = 0;
            for (i32 j = 0; j < 2; j++) {
                i32 y = cy * 2 + j;
                if (y >= h) break;
                for (i32 i = 0; i < 2; i++) {
                    i32 x = cx * 2 + i;
                    if (x >= w) break;
                    size_t k = (size_t)y * w + x;
                    if (fine->hole[k]) continue;
                    u32 p = fine->pixels[k];
                    for (int c = 0; c < 4; c++) sum[c] += (p >> (c * 8)) & 255;
                    count++;
                }
            }
            size_t o = (size_t)cy * cw + cx;
            if (!count) {
                coarse->hole[o] = 1;
                continue;
            }
            u32 v = 0;
            for (int c = 0; c < 4; c++) v |= ((sum[c] + count / 2) / count) << (c * 8);
            coarse->pixels[o] = v;
        }
    }
}

// Near-hole and valid-source planes and the source list, from a summed-area table of the hole.
static void LevelPlanes(InpaintLevel *lv) {
    const i32 w = lv->width, h = lv->height;
    const size_t sw = (size_t)w + 1;
    i32 *sat = (i32 *)XCalloc(sw * ((size_t)h + 1), sizeof(i32));
    for (i32 y = 0; y < h; y++) {
        i32 run = 0;
        for (i32 x = 0; x < w; x++) {
            run += lv->hole[(size_t)y * w + x];
            sat[(y + 1) * sw + x + 1] = sat[y * sw + x + 1] + run;
        }
    }
    i32 count = 0;
    for (i32 y = 0; y < h; y++) {
        const size_t y0 = (size_t)(y - kPatchRadius < 0 ? 0 : y - kPatchRadius);
        const size_t y1 = (size_t)(y + kPatchRadius + 1 > h ? h : y + kPatchRadius + 1);
        const bool rowInside = y >= kPatchRadius && y < h - kPatchRadius;
        for (i32 x = 0; x < w; x++) {
            const size_t x0 = (size_t)(x - kPatchRadius < 0 ? 0 : x - kPatchRadius);
            const size_t x1 = (size_t)(x + kPatchRadius + 1 > w ? w : x + kPatchRadius + 1);
            i32 holes = sat[y1 * sw + x1] - sat[y0 * sw + x1] - sat[y1 * sw + x0] + sat[y0 * sw + x0];
            size_t i = (size_t)y * w + x;
            lv->nearHole[i] = holes > 0;
            u8 valid = rowInside && x >= kPatchRadius && x < w - kPatchRadius && holes == 0;
            lv->validSource[i] = valid;
            count += valid;
        }
    }
    XFree(sat);
    XFree(lv->sources);
    lv->sources = (i32 *)XMalloc((size_t)(count ? count : 1) * sizeof(i32));
    lv->sourceCount = count;
    i32 k = 0;
    for (size_t i = 0; i < (size_t)w * h; i++)
        if (lv->validSource[i]) lv->sources[k++] = (i32)i;
}

// First guess on the coarsest level: the hole is filled from its rim inwards; each pass gives
// every unfilled hole pixel with a known 8-neighbour the rounded average of those neighbours,
// all computed from the state before the pass.
static void LevelOnionPeel(InpaintLevel *lv) {
    const i32 w = lv->width, h = lv->height;
    const size_t n = (size_t)w * h;
    u8 *known = (u8 *)XMalloc(n);
    i32 pendingCount = 0;
    for (size_t i = 0; i < n; i++) {
        known[i] = !lv->hole[i];
        pendingCount += lv->hole[i];
    }
    i32 *pending = (i32 *)XMalloc((size_t)(pendingCount ? pendingCount : 1) * sizeof(i32));
    u32 *value = (u32 *)XMalloc((size_t)(pendingCount ? pendingCount : 1) * sizeof(u32));
    u8 *ready = (u8 *)XMalloc((size_t)(pendingCount ? pendingCount : 1));
    i32 k = 0;
    for (size_t i = 0; i < n; i++)
        if (lv->hole[i]) pending[k++] = (i32)i;

    while (pendingCount > 0) {
        i32 filled = 0;
        for (i32 j = 0; j < pendingCount; j++) {
            const i32 x = pending[j] % w, y = pending[j] / w;
            u32 sum[4] = {0, 0, 0, 0};
            u32 count = 0;
            for (i32 dy = -1; dy <= 1; dy++) {
                i32 yy = y + dy;
                if (yy < 0 || yy >= h) continue;
                for (i32 dx = -1; dx <= 1; dx++) {
                    i32 xx = x + dx;
                    if ((dx | dy) == 0 || xx < 0 || xx >= w) continue;
                    size_t q = (size_t)yy * w + xx;
                    if (!known[q]) continue;
                    u32 p = lv->pixels[q];
                    for (int c = 0; c < 4; c++) sum[c] += (p >> (c * 8)) & 255;
                    count++;
                }
            }
            ready[j] = count > 0;
            if (!count) continue;
            u32 v = 0;
            for (int c = 0; c < 4; c++) v |= ((sum[c] + count / 2) / count) << (c * 8);
            value[j] = v;
            filled++;
        }
        if (!filled) break;
        i32 keep = 0;
        for (i32 j = 0; j < pendingCount; j++) {
            if (ready[j]) {
                lv->pixels[pending[j]] = value[j];
                known[pending[j]] = 1;
            } else {
                pending[keep++] = pending[j];
            }
        }
        pendingCount = keep;
    }
    XFree(known);
    XFree(pending);
    XFree(value);
    XFree(ready);
}

// First guess on a finer level: each hole pixel takes the bilinear interpolation of the coarser
// level at ((x + 0.5) / 2 - 0.5, (y + 0.5) / 2 - 0.5).
static void LevelUpsampleGuess(InpaintLevel *lv, const InpaintLevel *coarse) {
    const i32 w = lv->width, h = lv->height, cw = coarse->width, ch = coarse->height;
    for (i32 y = 0; y < h; y++) {
        float fy = (y + 0.5f) / 2 - 0.5f;
        i32 y0 = (i32)floorf(fy);
        float ty = fy - (float)y0;
        const u32 *ra = coarse->pixels + (size_t)ClampI(y0, 0, ch - 1) * cw;
        const u32 *rb = coarse->pixels + (size_t)ClampI(y0 + 1, 0, ch - 1) * cw;
        for (i32 x = 0; x < w; x++) {
            size_t i = (size_t)y * w + x;
            if (!lv->hole[i]) continue;
            float fx = (x + 0.5f) / 2 - 0.5f;
            i32 x0 = (i32)floorf(fx);
            float tx = fx - (float)x0;
            i32 xa = ClampI(x0, 0, cw - 1), xb = ClampI(x0 + 1, 0, cw - 1);
            u32 v = 0;
            for (int sh = 0; sh < 32; sh += 8) {
                float c00 = (float)((ra[xa] >> sh) & 255), c10 = (float)((ra[xb] >> sh) & 255);
                float c01 = (float)((rb[xa] >> sh) & 255), c11 = (float)((rb[xb] >> sh) & 255);
                float top = c00 + (c10 - c00) * tx, bottom = c01 + (c11 - c01) * tx;
                float f = top + (bottom - top) * ty + 0.5f;
                v |= (u32)ClampI((i32)f, 0, 255) << sh;
            }
            lv->pixels[i] = v;
        }
    }
}

static inline bool IsValidSource(const InpaintLevel *lv, i32 x, i32 y) {
    return x >= 0 && y >= 0 && x < lv->width && y < lv->height && lv->validSource[(size_t)y * lv->width + x];
}

// Indices of the near-hole pixels in row-major order.
static i32 *LevelNearList(const InpaintLevel *lv, i32 *count) {
    const size_t n = (size_t)lv->width * lv->height;
    i32 c = 0;
    for (size_t i = 0; i < n; i++) c += lv->nearHole[i];
    i32 *list = (i32 *)XMalloc((size_t)(c ? c : 1) * sizeof(i32));
    i32 k = 0;
    for (size_t i = 0; i < n; i++)
        if (lv->nearHole[i]) list[k++] = (i32)i;
    *count = c;
    return list;
}

// Initial match field: taken over from the coarser level where it leads to a valid source
// (hole pixels then also take that source's colour), else a random source.
static void LevelInitMatches(InpaintLevel *lv, const InpaintLevel *coarse, const i32 *nearList, i32 nearCount) {
    const i32 w = lv->width, h = lv->height;
    if (coarse) {
        const i32 cw = coarse->width, ch = coarse->height;
        for (i32 k = 0; k < nearCount; k++) {
            const i32 i = nearList[k], x = i % w, y = i / w;
            const i32 cx = x / 2 < cw - 1 ? x / 2 : cw - 1, cy = y / 2 < ch - 1 ? y / 2 : ch - 1;
            const i32 cm = coarse->match[(size_t)cy * cw + cx];
            const i32 mx = 2 * (cm % cw) + x % 2, my = 2 * (cm / cw) + y % 2;
            lv->match[i] = mx < w && my < h ? my * w + mx : 0;
        }
        for (i32 k = 0; k < nearCount; k++) {
            const i32 i = nearList[k], m = lv->match[i];
            if (lv->hole[i] && IsValidSource(lv, m % w, m / w)) lv->pixels[i] = lv->pixels[m];
        }
    }
    for (i32 k = 0; k < nearCount; k++) {
        const i32 i = nearList[k];
        i32 m = lv->match[i];
        if (!IsValidSource(lv, m % w, m / w)) {
            m = lv->sources[RandomIndex((u32)lv->sourceCount)];
            lv->match[i] = m;
        }
        lv->matchDistance[i] = InpaintPatchDistance(lv, i % w, i / w, m % w, m / w, kNoBound);
    }
}

// x mod d for any 32-bit x and d > 0 by two multiplications, with magic = 2^64 / d rounded up
// (Lemire's exact remainder); the random search draws two of these per candidate.
static inline u32 FastMod(u32 x, uint64_t magic, u32 d) {
    return (u32)(((unsigned __int128)(magic * x) * d) >> 64);
}

// The radii of the random search, from min(max(width, height), 256) halving down to 1, with
// the spans 2r + 1 its offsets are drawn from.
struct SearchRadii {
    i32 count;
    i32 radius[9];
    u32 span[9];
    uint64_t magic[9];
};

static void SearchRadiiInit(SearchRadii *sr, i32 width, i32 height) {
    i32 r = width > height ? width : height;
    if (r > 256) r = 256;
    sr->count = 0;
    for (; r >= 1; r /= 2) {
        const i32 k = sr->count++;
        sr->radius[k] = r;
        sr->span[k] = (u32)(2 * r + 1);
        sr->magic[k] = UINT64_MAX / sr->span[k] + 1;
    }
}

// One PatchMatch pass over the near-hole pixels; direction +1 scans forwards, -1 backwards.
static void LevelMatchPass(InpaintLevel *lv, const i32 *nearList, i32 nearCount, i32 dir) {
    const i32 w = lv->width, h = lv->height;
    SearchRadii radii;
    SearchRadiiInit(&radii, w, h);
    for (i32 k = 0; k < nearCount; k++) {
        const i32 i = nearList[dir > 0 ? k : nearCount - 1 - k];
        const i32 x = i % w, y = i / w;
        i32 best = lv->match[i], bestD = lv->matchDistance[i];
        auto tryCandidate = [&](i32 cx, i32 cy) {
            // Candidates from neighbours are checked like random ones: a shifted match may leave
            // the valid sources, and its patch would then reach outside the level.
            if (!IsValidSource(lv, cx, cy)) return;
            i32 c = cy * w + cx;
            if (c == best) return;
            i32 d = InpaintPatchDistance(lv, x, y, cx, cy, bestD);
            if (d < bestD) {
                best = c;
                bestD = d;
            }
        };
        const i32 nx = x - dir;
        if (nx >= 0 && nx < w && lv->nearHole[(size_t)y * w + nx]) {
            i32 m = lv->match[(size_t)y * w + nx];
            tryCandidate(m % w + dir, m / w);
        }
        const i32 ny = y - dir;
        if (ny >= 0 && ny < h && lv->nearHole[(size_t)ny * w + x]) {
            i32 m = lv->match[(size_t)ny * w + x];
            tryCandidate(m % w, m / w + dir);
        }
        for (i32 j = 0; j < radii.count; j++) {
            const i32 r = radii.radius[j];
            const i32 bx = best % w, by = best / w;
            const i32 cx = bx - r + (i32)FastMod(RandomNext(), radii.magic[j], radii.span[j]);
            const i32 cy = by - r + (i32)FastMod(RandomNext(), radii.magic[j], radii.span[j]);
            tryCandidate(cx, cy);
        }
        lv->match[i] = best;
        lv->matchDistance[i] = bestD;
    }
}

// Per-channel sums (blue, green, red) of the 7 x 7 patch at (x, y), coordinates clamped.
static void PatchSums(const InpaintLevel *lv, i32 x, i32 y, i32 out[3]) {
    const i32 w = lv->width, h = lv->height;
    out[0] = out[1] = out[2] = 0;
    if (x >= kPatchRadius && x < w - kPatchRadius && y >= kPatchRadius && y < h - kPatchRadius) {
        const u32 *row = lv->pixels + (size_t)(y - kPatchRadius) * w + (x - kPatchRadius);
        for (i32 r = 0; r < 7; r++, row += w) {
            for (i32 c = 0; c < 7; c++) {
                const u32 p = row[c];
                out[0] += p & 255;
                out[1] += (p >> 8) & 255;
                out[2] += (p >> 16) & 255;
            }
        }
        return;
    }
    for (i32 dy = -kPatchRadius; dy <= kPatchRadius; dy++) {
        const u32 *row = lv->pixels + (size_t)ClampI(y + dy, 0, h - 1) * w;
        for (i32 dx = -kPatchRadius; dx <= kPatchRadius; dx++) {
            u32 p = row[ClampI(x + dx, 0, w - 1)];
            out[0] += p & 255;
            out[1] += (p >> 8) & 255;
            out[2] += (p >> 16) & 255;
        }
    }
}

// Scratch of the voting step over the hole's bounding box, allocated once per level.
struct VoteScratch {
    Rect box;
    i32 boxWidth;
    double *sums;   // 5 per pixel: blue, green, red, alpha, weight (modes 0 and 1)
    double *score;  // best score so far (mode 2)
    u32 *candidate; // colour of that best score (mode 2)
};

// Every near-hole pixel votes, with its match, for the hole pixels its patch covers; the hole
// pixels then take the weighted mean (modes 0 and 1) or the best-scoring vote (mode 2).
static void LevelVote(InpaintLevel *lv, const i32 *nearList, i32 nearCount, i32 mode, VoteScratch *vs) {
    const i32 w = lv->width;
    double spatial[7][7];
    for (i32 dy = -3; dy <= 3; dy++)
        for (i32 dx = -3; dx <= 3; dx++) spatial[dy + 3][dx + 3] = exp(-(double)(dx * dx + dy * dy) / 5.12);
    i64 total = 0;
    for (i32 k = 0; k < nearCount; k++) total += lv->matchDistance[nearList[k]];
    const double mean = nearCount ? (double)total / nearCount : 1.0;
    const double s = mode == 0 ? mean + 1 : 0.35 * mean + 1;

    const Rect box = vs->box;
    const i32 bw = vs->boxWidth;
    const size_t boxCount = (size_t)bw * (box.y1 - box.y0);
    if (mode == 2) {
        for (size_t j = 0; j < boxCount; j++) vs->score[j] = kScoreNone;
    } else {
        memset(vs->sums, 0, boxCount * 5 * sizeof(double));
    }

    for (i32 k = 0; k < nearCount; k++) {
        const i32 i = nearList[k], x = i % w, y = i / w;
        const i32 q = lv->match[i], qx = q % w, qy = q / w;
        const i32 d = lv->matchDistance[i];
        i32 ps[3], qs[3];
        PatchSums(lv, x, y, ps);
        PatchSums(lv, qx, qy, qs);
        double shift[3];
        i32 roundedShift[3];
        for (int c = 0; c < 3; c++) {
            double v = (double)(ps[c] - qs[c]) / 49;
            shift[c] = v < -kMaxShift ? -kMaxShift : (v > kMaxShift ? kMaxShift : v);
            // For an integer channel value v, round(v + shift) = v + round(shift); a shift of
            // k / 49 is never half-way between integers.
            roundedShift[c] = (i32)floor(shift[c] + 0.5);
        }
        const double weight = exp(-(double)d / s);
        for (i32 dy = -kPatchRadius; dy <= kPatchRadius; dy++) {
            const i32 ty = y + dy;
            if (ty < box.y0 || ty >= box.y1) continue;
            const u32 *srcRow = lv->pixels + (size_t)(qy + dy) * w + qx;
            const u8 *holeRow = lv->hole + (size_t)ty * w;
            for (i32 dx = -kPatchRadius; dx <= kPatchRadius; dx++) {
                const i32 tx = x + dx;
                if (tx < box.x0 || tx >= box.x1 || !holeRow[tx]) continue;
                const u32 v = srcRow[dx];
                const size_t j = (size_t)(ty - box.y0) * bw + (tx - box.x0);
                if (mode == 2) {
                    const double score = (1 + 0.12 * (dx * dx + dy * dy)) * d;
                    if (!(score < vs->score[j])) continue;
                    vs->score[j] = score;
                    u32 out = v & 0xFF000000u;
                    for (int c = 0; c < 3; c++)
                        out |= (u32)ClampI((i32)((v >> (c * 8)) & 255) + roundedShift[c], 0, 255) << (c * 8);
                    vs->candidate[j] = out;
                } else {
                    const double ww = weight * spatial[dy + 3][dx + 3];
                    double *a = vs->sums + j * 5;
                    a[0] += ((double)(v & 255) + shift[0]) * ww;
                    a[1] += ((double)((v >> 8) & 255) + shift[1]) * ww;
                    a[2] += ((double)((v >> 16) & 255) + shift[2]) * ww;
                    a[3] += (double)(v >> 24) * ww;
                    a[4] += ww;
                }
            }
        }
    }

    for (i32 y = box.y0; y < box.y1; y++) {
        for (i32 x = box.x0; x < box.x1; x++) {
            const size_t i = (size_t)y * w + x;
            if (!lv->hole[i]) continue;
            const size_t j = (size_t)(y - box.y0) * bw + (x - box.x0);
            if (mode == 2) {
                if (vs->score[j] < kScoreSet) lv->pixels[i] = vs->candidate[j];
                continue;
            }
            const double *a = vs->sums + j * 5;
            if (!(a[4] > 0)) continue;
            u32 out = 0;
            for (int c = 0; c < 4; c++) {
                double f = a[c] / a[4] + 0.5;
                out |= (u32)(f < 0 ? 0 : (f > 255 ? 255 : (i32)f)) << (c * 8);
            }
            lv->pixels[i] = out;
        }
    }
}

// Matching and voting on one level that has valid sources.
static void LevelSolve(InpaintLevel *lv, const InpaintLevel *coarse, bool coarsest, bool finest) {
    const i32 w = lv->width;
    i32 nearCount;
    i32 *nearList = LevelNearList(lv, &nearCount);
    LevelInitMatches(lv, coarse, nearList, nearCount);

    VoteScratch vs = {};
    LevelHoleBox(lv, &vs.box);
    vs.boxWidth = vs.box.x1 > vs.box.x0 ? vs.box.x1 - vs.box.x0 : 0;
    const size_t boxCount = RectIsEmpty(vs.box) ? 1 : (size_t)vs.boxWidth * (vs.box.y1 - vs.box.y0);
    vs.sums = (double *)XMalloc(boxCount * 5 * sizeof(double));
    vs.score = (double *)XMalloc(boxCount * sizeof(double));
    vs.candidate = (u32 *)XMalloc(boxCount * sizeof(u32));

    const i32 passes = finest ? 4 : 3;
    for (i32 it = 0; it < kIterations; it++) {
        for (i32 pass = 0; pass < passes; pass++) LevelMatchPass(lv, nearList, nearCount, pass % 2 == 0 ? 1 : -1);
        const i32 mode = coarsest && it < 2 ? 0 : (finest && it >= 3 ? 2 : 1);
        LevelVote(lv, nearList, nearCount, mode, &vs);
        if (it == kIterations - 1) break;
        for (i32 k = 0; k < nearCount; k++) {
            const i32 i = nearList[k], m = lv->match[i];
            lv->matchDistance[i] = InpaintPatchDistance(lv, i % w, i / w, m % w, m / w, kNoBound);
        }
    }
    XFree(vs.sums);
    XFree(vs.score);
    XFree(vs.candidate);
    XFree(nearList);
}

// Seam correction on the full-size level: the colour difference between the pixels around the
// hole and the centres of their matches is averaged locally, spread over the level and added to
// the hole, so the filled area meets its surroundings without a step. Alpha is left alone.
static void LevelSeamCorrect(InpaintLevel *lv) {
    const i32 w = lv->width, h = lv->height;
    Rect box;
    if (!LevelHoleBox(lv, &box)) return;
    // Near-hole pixels lie within 3 pixels of the hole.
    box.x0 = box.x0 - 3 < 0 ? 0 : box.x0 - 3;
    box.y0 = box.y0 - 3 < 0 ? 0 : box.y0 - 3;
    box.x1 = box.x1 + 3 > w ? w : box.x1 + 3;
    box.y1 = box.y1 + 3 > h ? h : box.y1 + 3;
    const i32 bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    const size_t sw = (size_t)bw + 1;
    // Summed-area tables of the recorded differences (4 values: count, blue, green, red); the
    // differences are integers, so 64-bit sums are exact.
    i64 *sat = (i64 *)XCalloc(sw * ((size_t)bh + 1) * 4, sizeof(i64));
    for (i32 y = 0; y < bh; y++) {
        i64 run[4] = {0, 0, 0, 0};
        for (i32 x = 0; x < bw; x++) {
            const size_t i = (size_t)(y + box.y0) * w + (x + box.x0);
            if (lv->nearHole[i] && !lv->hole[i]) {
                const u32 p = lv->pixels[i], s = lv->pixels[lv->match[i]];
                run[0] += 1;
                for (int c = 0; c < 3; c++) run[c + 1] += (i64)((p >> (c * 8)) & 255) - (i64)((s >> (c * 8)) & 255);
            }
            i64 *out = sat + ((y + 1) * sw + x + 1) * 4;
            const i64 *above = sat + (y * sw + x + 1) * 4;
            for (int c = 0; c < 4; c++) out[c] = above[c] + run[c];
        }
    }
    const size_t n = (size_t)w * h;
    float *colour = (float *)XCalloc(n * 3, sizeof(float));
    float *weight = (float *)XCalloc(n, sizeof(float));
    for (i32 y = 0; y < bh; y++) {
        const size_t y0 = (size_t)(y - 5 < 0 ? 0 : y - 5), y1 = (size_t)(y + 6 > bh ? bh : y + 6);
        for (i32 x = 0; x < bw; x++) {
            const size_t i = (size_t)(y + box.y0) * w + (x + box.x0);
            if (!lv->nearHole[i] || lv->hole[i]) continue;
            const size_t x0 = (size_t)(x - 5 < 0 ? 0 : x - 5), x1 = (size_t)(x + 6 > bw ? bw : x + 6);
            i64 sum[4];
            for (int c = 0; c < 4; c++)
                sum[c] = sat[(y1 * sw + x1) * 4 + c] - sat[(y0 * sw + x1) * 4 + c] - sat[(y1 * sw + x0) * 4 + c] +
                         sat[(y0 * sw + x0) * 4 + c];
            for (int c = 0; c < 3; c++) colour[i * 3 + c] = (float)((double)sum[c + 1] / (double)sum[0]);
            weight[i] = 1;
        }
    }
    XFree(sat);
    InpaintPushPull(colour, weight, w, h);
    for (i32 y = box.y0; y < box.y1; y++) {
        for (i32 x = box.x0; x < box.x1; x++) {
            const size_t i = (size_t)y * w + x;
            if (!lv->hole[i]) continue;
            const u32 p = lv->pixels[i];
            u32 out = p & 0xFF000000u;
            for (int c = 0; c < 3; c++) {
                i32 v = (i32)((p >> (c * 8)) & 255) + (i32)floorf(colour[i * 3 + c] + 0.5f);
                out |= (u32)ClampI(v, 0, 255) << (c * 8);
            }
            lv->pixels[i] = out;
        }
    }
    XFree(colour);
    XFree(weight);
}

// Fills the pixels whose mask byte is non-zero from the rest of the buffer, in place. False,
// with the pixels untouched, when the buffer is empty or the mask is all clear or all set.
// Deterministic: the shared random state is reseeded for every fill.
bool InpaintFill(u32 *pixels, i32 width, i32 height, const u8 *mask) {
    if (width <= 0 || height <= 0 || !pixels || !mask) return false;
    const size_t n = (size_t)width * (size_t)height;
    size_t set = 0;
    for (size_t i = 0; i < n; i++) set += mask[i] != 0;
    if (set == 0 || set == n) return false;

    InpaintLevel levels[kMaxLevels] = {};
    InpaintLevelAlloc(&levels[0], width, height);
    memcpy(levels[0].pixels, pixels, n * sizeof(u32));
    for (size_t i = 0; i < n; i++) levels[0].hole[i] = mask[i] != 0;

    // The pyramid stops once the hole is at most 14 pixels across, the level is narrower or lower
    // than 28 pixels, or 10 levels exist.
    i32 count = 1;
    while (count < kMaxLevels) {
        const InpaintLevel *lv = &levels[count - 1];
        Rect box;
        if (!LevelHoleBox(lv, &box)) break;
        if (box.x1 - 1 - box.x0 <= 13 && box.y1 - 1 - box.y0 <= 13) break;
        if (lv->width < 28 || lv->height < 28) break;
        LevelDownsample(lv, &levels[count]);
        count++;
    }

    RandomSeed(kSeed);
    bool coarserMatched = false;
    for (i32 k = count - 1; k >= 0; k--) {
        InpaintLevel *lv = &levels[k];
        const InpaintLevel *coarse = k + 1 < count ? &levels[k + 1] : nullptr;
        LevelPlanes(lv);
        if (coarse)
            LevelUpsampleGuess(lv, coarse);
        else
            LevelOnionPeel(lv);
        const bool matched = lv->sourceCount > 0;
        if (matched) LevelSolve(lv, coarserMatched ? coarse : nullptr, k == count - 1, k == 0);
        coarserMatched = matched;
        if (coarse) InpaintLevelFree(&levels[k + 1]);
    }
    if (levels[0].sourceCount > 0) LevelSeamCorrect(&levels[0]);

    memcpy(pixels, levels[0].pixels, n * sizeof(u32));
    InpaintLevelFree(&levels[0]);
    return true;
}
