// The fill buffer: the layer's pixels with colour overlay, gradient overlay and bevel applied,
// composited in place of the pixels.
#include "effects_p.h"

#include "blur.h"
#include "composite.h"

#include <cmath>
#include <cstring>

// Each channel c moves towards BlendChannel(mode, c, colour channel) by percent / 100, with
// truncating division; alpha stays and a pixel of alpha 0 is left as it is.
void FxOverlayPixel(u32 *pixel, u32 color, i32 percent, i32 mode) {
    u32 p = *pixel;
    if (!(p >> 24)) return;
    percent = FxClampPercent(percent);
    u32 out = p & 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        i32 c = (i32)((p >> sh) & 255);
        i32 b = (i32)BlendChannel((u32)mode, (u32)c, (color >> sh) & 255);
        out |= ClampByte(c + (b - c) * percent / 100) << sh;
    }
    *pixel = out;
}

// ---------------------------------------------------------------------------------------------
// Bevel height plane: alpha / 255 blurred by the size and then by the soften value, with the
// three box passes of ImgGaussBlurFloat. It is kept in fixed point (units of 1 / (255 x 65536))
// with exact sums and rounded averages, so that a pixel's height depends only on the alpha
// around it and not on where a running float sum started: an area rendered from a window then
// has the same slopes as in a render of the whole canvas, and flat areas stay exactly flat.

static const i32 kHeightOne = 255 * 65536;

namespace {
struct HeightBlurJob {
    const i32 *src;
    i32 *dst;
    i32 width, height, radius;
};
}  // namespace

// floor((sum + r) / d) for the box width d = 2r + 1: the sum is below 2^44, so its product
// with the rounded reciprocal is within 2^-28 of the quotient, far less than the 0.5 / d that
// the added half keeps it from every integer.
struct HeightDivider {
    double inv, half;
};

static inline i32 HeightDivide(i64 sum, i32 r, const HeightDivider &dv) {
    return (i32)((double)(sum + r) * dv.inv + dv.half);
}

static void HeightRowsBand(i32 start, i32 end, void *ctx) {
    const HeightBlurJob *j = (const HeightBlurJob *)ctx;
    i32 w = j->width, r = j->radius, last = w - 1, k = r < last ? r : last;
    HeightDivider dv = {1.0 / (2 * r + 1), 0.5 / (2 * r + 1)};
    for (i32 y = start; y < end; y++) {
        const i32 *src = j->src + (size_t)y * w;
        i32 *dst = j->dst + (size_t)y * w;
        i64 sum = (i64)(r + 1) * src[0] + (i64)(r - k) * src[last];
        for (i32 x = 1; x <= k; x++) sum += src[x];
        for (i32 x = 0; x < w; x++) {
            dst[x] = HeightDivide(sum, r, dv);
            sum += src[x + r + 1 < last ? x + r + 1 : last];
            sum -= src[x - r > 0 ? x - r : 0];
        }
    }
}

static void HeightColsBand(i32 start, i32 end, void *ctx) {
    const HeightBlurJob *j = (const HeightBlurJob *)ctx;
    i32 w = j->width, h = j->height, r = j->radius, last = h - 1, k = r < last ? r : last;
    i32 n = end - start;
    if (n <= 0) return;
    HeightDivider dv = {1.0 / (2 * r + 1), 0.5 / (2 * r + 1)};
    i64 *sum = (i64 *)XMalloc(sizeof(i64) * (size_t)n);
    const i32 *src = j->src + start;
    i32 *dst = j->dst + start;
    for (i32 i = 0; i < n; i++) sum[i] = (i64)(r + 1) * src[i] + (i64)(r - k) * src[(size_t)last * w + i];
    for (i32 y = 1; y <= k; y++)
        for (i32 i = 0; i < n; i++) sum[i] += src[(size_t)y * w + i];
    for (i32 y = 0; y < h; y++) {
        const i32 *in = src + (size_t)(y + r + 1 < last ? y + r + 1 : last) * w;
        const i32 *out = src + (size_t)(y - r > 0 ? y - r : 0) * w;
        i32 *d = dst + (size_t)y * w;
        for (i32 i = 0; i < n; i++) {
            d[i] = HeightDivide(sum[i], r, dv);
            sum[i] += in[i] - out[i];
        }
    }
    XFree(sum);
}

static void HeightBlur(i32 *plane, i32 *scratch, i32 w, i32 h, float radius) {
    if (!(radius > 0.0f)) return;
    if (radius > 262144.0f) radius = 262144.0f;
    float sigma = radius / 2.0f;
    i32 sizes[3];
    ImgGaussBoxSizes(sigma < 0.5f ? 0.5f : sigma, sizes);
    for (i32 i = 0; i < 3; i++) {
        if (sizes[i] <= 2) continue;
        i32 r = (sizes[i] - 1) / 2;
        HeightBlurJob rows = {plane, scratch, w, h, r};
        FxRun(FxPassHeight, h, (i64)w * h, HeightRowsBand, &rows);
        HeightBlurJob cols = {scratch, plane, w, h, r};
        FxRun(FxPassHeight, w, (i64)w * h, HeightColsBand, &cols);
    }
}

i32 FxBevelReach(const Layer *l) {
    // The slopes read one pixel to each side of the blurred heights.
    return FxFloatBlurReach((float)l->bevelSize) + FxFloatBlurReach((float)l->bevelSoften) + 1;
}

static i32 *MakeHeightPlane(const Layer *l, const FxPlanes *p) {
    size_t n = (size_t)p->ww * p->wh;
    i32 *plane = (i32 *)XMalloc(n * sizeof(i32));
    for (size_t i = 0; i < n; i++) plane[i] = (i32)p->alpha[i] << 16;
    i32 *scratch = (i32 *)XMalloc(n * sizeof(i32));
    HeightBlur(plane, scratch, p->ww, p->wh, (float)l->bevelSize);
    HeightBlur(plane, scratch, p->ww, p->wh, (float)l->bevelSoften);
    XFree(scratch);
    return plane;
}

// ---------------------------------------------------------------------------------------------

namespace {
struct FillJob {
    const Layer *l;
    const FxPlanes *p;
    Rect area;
    // Colour overlay: per channel (blue, green, red) the result for every channel value.
    bool color;
    u8 colorMap[3][256];
    // Gradient overlay (when the content bounds are not empty).
    bool gradient;
    const u8 *blendTable;   // BlendChannel(mode, b, s) at (b << 8) | s; owned by FxRenderFill
    i32 gradientPercent;
    i32 style;
    bool reverse;
    double mx, my, s, c, L, R, M;
    i32 c1[3], c2[3];       // colour 1 and colour 2 per channel (blue, green, red)
    // Bevel (when its depth is above 0).
    const i32 *height;      // window-sized, fixed point
    float lightSin, lightCos, gain;
};
}  // namespace

static const double kPi = 3.14159265358979323846;

// Position 0..1 along the gradient at the centre of pixel (x, y).
static double GradientT(const FillJob *j, i32 x, i32 y) {
    double px = x + 0.5 - j->mx, py = y + 0.5 - j->my;
    double u = j->c * px - j->s * py, v = j->s * px + j->c * py;
    double t;
    switch (j->style) {
    case GradientReflected: t = std::fabs(u) / (j->L / 2); break;
    case GradientRadial: t = std::sqrt(px * px + py * py) / j->R; break;
    case GradientAngle:
        t = std::atan2(v, u) / (2 * kPi);
        if (t < 0) t += 1;
        break;
    case GradientDiamond: t = (std::fabs(u) + std::fabs(v)) / j->M; break;
    default: t = u / j->L + 0.5; break;
    }
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return j->reverse ? 1 - t : t;
}

static void GradientRow(const FillJob *j, u32 *row, i32 y) {
    const u8 *tbl = j->blendTable;
    i32 pct = j->gradientPercent;
    for (i32 x = j->area.x0; x < j->area.x1; x++) {
        u32 px = row[x];
        if (!(px >> 24)) continue;
        double t = GradientT(j, x, y);
        u32 out = px & 0xFF000000u;
        for (int ch = 0; ch < 3; ch++) {
            i32 s = (i32)(j->c1[ch] + (j->c2[ch] - j->c1[ch]) * t + 0.5);
            i32 c = (i32)((px >> (8 * ch)) & 255);
            i32 b = tbl[(c << 8) | s];
            out |= ClampByte(c + (b - c) * pct / 100) << (8 * ch);
        }
        row[x] = out;
    }
}

static void BevelRow(const FillJob *j, u32 *row, i32 y) {
    const FxPlanes *p = j->p;
    i32 ww = p->ww, wy = y - p->wy;
    const i32 *hrow = j->height + (size_t)wy * ww;
    const i32 *above = wy > 0 ? hrow - ww : hrow, *below = wy + 1 < p->wh ? hrow + ww : hrow;
    float dy = (float)((wy > 0) + (wy + 1 < p->wh));
    const float unit = 1.0f / (float)kHeightOne;
    for (i32 x = j->area.x0; x < j->area.x1; x++) {
        u32 px = row[x];
        if (!(px >> 24)) continue;
        i32 wx = x - p->wx;
        i32 xl = wx > 0 ? wx - 1 : wx, xr = wx + 1 < ww ? wx + 1 : wx;
        float gx = xr > xl ? (float)(hrow[xr] - hrow[xl]) * unit / (float)(xr - xl) : 0.0f;
        float gy = dy > 0.0f ? (float)(below[wx] - above[wx]) * unit / dy : 0.0f;
        float shade = (gy * j->lightSin - gx * j->lightCos) * j->gain;
        u32 out = px & 0xFF000000u;
        if (shade < -1.0f) {
            for (int sh = 0; sh < 24; sh += 8) out |= (u32)((float)((px >> sh) & 255) * 0.15f) << sh;
        } else {
            float w = shade > 1.0f ? 1.0f : (std::fabs(shade) / 2.0f + 0.5f) * shade;
            for (int sh = 0; sh < 24; sh += 8) {
                i32 c = (i32)((px >> sh) & 255);
                i64 v = w > 0.0f ? c + (i64)((float)(255 - c) * w * 0.9f) : (i64)((float)c * (w * 0.85f + 1.0f));
                out |= ClampByte(v) << sh;
            }
        }
        row[x] = out;
    }
}

static void FillBand(i32 start, i32 end, void *ctx) {
    const FillJob *j = (const FillJob *)ctx;
    const Layer *l = j->l;
    i32 n = j->area.x1 - j->area.x0;
    for (i32 y = j->area.y0 + start; y < j->area.y0 + end; y++) {
        size_t o = (size_t)y * l->width;
        u32 *row = l->fillBuffer + o;
        memcpy(row + j->area.x0, l->pixels + o + j->area.x0, (size_t)n * sizeof(u32));
        if (j->color) {
            for (i32 x = j->area.x0; x < j->area.x1; x++) {
                u32 px = row[x];
                if (!(px >> 24)) continue;
                row[x] = (px & 0xFF000000u) | (u32)j->colorMap[2][(px >> 16) & 255] << 16 |
                         (u32)j->colorMap[1][(px >> 8) & 255] << 8 | j->colorMap[0][px & 255];
            }
        }
        if (j->gradient) GradientRow(j, row, y);
        if (j->height) BevelRow(j, row, y);
    }
}

void FxRenderFill(const Layer *l, const FxPlanes *p, Rect area) {
    FillJob *j = (FillJob *)XCalloc(1, sizeof(FillJob));
    j->l = l;
    j->p = p;
    j->area = area;

    if (l->colorOverlayEnabled) {
        j->color = true;
        for (int ch = 0; ch < 3; ch++)
            for (u32 c = 0; c < 256; c++) {
                u32 px = 0xFF000000u | c << (8 * ch);
                FxOverlayPixel(&px, l->colorOverlayColor, l->colorOverlayOpacity, l->colorOverlayBlend);
                j->colorMap[ch][c] = (u8)(px >> (8 * ch));
            }
    }

    u8 *table = nullptr;
    Rect cb = l->contentBounds;
    if (l->gradientEnabled && !RectIsEmpty(cb)) {
        j->gradient = true;
        table = (u8 *)XMalloc(65536);
        for (u32 b = 0; b < 256; b++)
            for (u32 s = 0; s < 256; s++) table[(b << 8) | s] = (u8)BlendChannel((u32)l->gradientBlend, b, s);
        j->blendTable = table;
        j->gradientPercent = FxClampPercent(l->gradientOpacity);
        j->style = l->gradientStyle;
        j->reverse = l->gradientReverse != 0;
        double cw = cb.x1 - cb.x0, chh = cb.y1 - cb.y0;
        j->mx = cb.x0 + cw / 2;
        j->my = cb.y0 + chh / 2;
        double a = l->gradientAngle * kPi / 180;
        j->s = std::sin(a);
        j->c = std::cos(a);
        double L = std::fabs(cw * j->c) + std::fabs(chh * j->s);
        double R = std::sqrt(cw * cw + chh * chh) / 2;
        double M = (std::fabs(cw * j->s) + std::fabs(cw * j->c) + std::fabs(chh * j->s) + std::fabs(chh * j->c)) / 2;
        j->L = L > 1 ? L : 1;
        j->R = R > 1 ? R : 1;
        j->M = M > 1 ? M : 1;
        for (int ch = 0; ch < 3; ch++) {
            j->c1[ch] = (i32)((l->gradientColor1 >> (8 * ch)) & 255);
            j->c2[ch] = (i32)((l->gradientColor2 >> (8 * ch)) & 255);
        }
    }

    i32 *height = nullptr;
    if (l->bevelEnabled && l->bevelDepth > 0) {
        height = MakeHeightPlane(l, p);
        j->height = height;
        double a = l->bevelAngle * kPi / 180;
        j->lightSin = (float)std::sin(a);
        j->lightCos = (float)std::cos(a);
        float gain = (float)l->bevelDepth / 100.0f * 1.6f;
        if (l->bevelSize > 1) gain *= (float)l->bevelSize;
        j->gain = l->bevelDirection == BevelDown ? -gain : gain;
    }

    // The copy and each fill effect are a loop over the area's pixels.
    i32 loops = 1 + j->color + j->gradient + (j->height != nullptr);
    FxRun(FxPassFill, area.y1 - area.y0, (i64)(area.x1 - area.x0) * (area.y1 - area.y0) * loops, FillBand, j);
    XFree(height);
    XFree(table);
    XFree(j);
}
