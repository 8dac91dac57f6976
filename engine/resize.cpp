// Resize with options: the dispatch of the Resize / Resample / Upscale command and the
// upscaling steps that are not the detail-recovery upscaler itself.
#include "resize.h"

#include "blur.h"
#include "resample.h"
#include "upscale.h"

#include <cmath>
#include <cstring>

// Above this many target pixels the detail-recovery upscaler, which keeps several float
// copies of the target, gives way to Lanczos and sharpening.
static const double kDetailRecoveryMaxPixels = 2.4e7;

static u32 ClampRound(float v) {
    if (v < 0.0f) return 0;
    if (v > 255.0f) return 255;
    return (u32)(i32)(v + 0.5f);
}

// Edge-preserving 3 x 3 clean-up: neighbours weigh by colour similarity (range sigma of 22
// levels) and by their alpha, the centre counts 1.5 times; alpha is kept and fully
// transparent pixels are copied.
void ImgBilateralDenoiseWorker(i32 start, i32 end, void *ctx) {
    const DenoiseJob *j = (const DenoiseJob *)ctx;
    i32 w = j->width, h = j->height;
    for (i32 y = start; y < end; y++)
        for (i32 x = 0; x < w; x++) {
            u32 p = j->src[(size_t)w * y + x];
            u32 *out = j->dst + (size_t)w * y + x;
            if (!(p >> 24)) {
                *out = p;
                continue;
            }
            i32 pr = (p >> 16) & 255, pg = (p >> 8) & 255, pb = p & 255;
            float sw = 0.0f, sr = 0.0f, sg = 0.0f, sb = 0.0f;
            for (i32 dy = -1; dy <= 1; dy++) {
                i32 yy = y + dy < 0 ? 0 : (y + dy >= h ? h - 1 : y + dy);
                for (i32 dx = -1; dx <= 1; dx++) {
                    i32 xx = x + dx < 0 ? 0 : (x + dx >= w ? w - 1 : x + dx);
                    u32 n = j->src[(size_t)w * yy + xx];
                    i32 nr = (n >> 16) & 255, ng = (n >> 8) & 255, nb = n & 255;
                    i32 d2 = (nr - pr) * (nr - pr) + (ng - pg) * (ng - pg) + (nb - pb) * (nb - pb);
                    float e = -((float)d2 / 3.0f) * 0.0010330578f;
                    float wt = (float)std::exp((double)e) * (float)(n >> 24) / 255.0f;
                    if (dx == 0 && dy == 0) wt *= 1.5f;
                    sw += wt;
                    sr += wt * (float)nr;
                    sg += wt * (float)ng;
                    sb += wt * (float)nb;
                }
            }
            *out = (p & 0xFF000000u) | ClampRound(sr / sw) << 16 | ClampRound(sg / sw) << 8 | ClampRound(sb / sw);
        }
}

// Lanczos enlargement, then halo-limited sharpening whose blur and window grow with the
// scale. strength is in percent; below 1 the plain enlargement is returned.
u32 *ImgUpscaleLanczosSharpen(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, i32 strength) {
    u32 *result = ImgResample(pixels, sw, sh, tw, th, ResampleLanczos);
    if (!result || strength < 1) return result;
    float s = (float)tw / (float)sw;
    float radius = 0.9f * s;
    radius = radius < 1.2f ? 1.2f : (radius > 6.0f ? 6.0f : radius);
    size_t bytes = (size_t)tw * th * sizeof(u32);
    u32 *blurred = (u32 *)XMalloc(bytes);
    memcpy(blurred, result, bytes);
    ImgGaussBlurArgb(blurred, tw, th, radius);
    i32 window = (i32)(0.5f * s + 0.5f);
    window = window < 1 ? 1 : (window > 4 ? 4 : window);
    u32 *out = (u32 *)XMalloc(bytes);
    HaloSharpenJob job = {result, blurred, out, tw, th, (float)strength / 100.0f * 1.4f, window};
    ParallelFor(th, ImgHaloLimitedSharpenWorker, &job);
    XFree(result);
    XFree(blurred);
    return out;
}

// One Scale2x doubling: each pixel becomes a 2 x 2 block that follows diagonal edges between
// its four neighbours (edges clamped); pixels are compared as whole words.
static u32 *Scale2x(const u32 *src, i32 w, i32 h) {
    u32 *dst = (u32 *)XMalloc((size_t)w * h * 4 * sizeof(u32));
    size_t dw = (size_t)w * 2;
    for (i32 y = 0; y < h; y++) {
        const u32 *row = src + (size_t)w * y;
        const u32 *above = src + (size_t)w * (y > 0 ? y - 1 : 0);
        const u32 *below = src + (size_t)w * (y < h - 1 ? y + 1 : h - 1);
        u32 *d0 = dst + dw * 2 * y, *d1 = d0 + dw;
        for (i32 x = 0; x < w; x++) {
            u32 p = row[x], a = above[x], b = below[x];
            u32 l = row[x > 0 ? x - 1 : 0], r = row[x < w - 1 ? x + 1 : w - 1];
            u32 tl = p, tr = p, bl = p, br = p;
            if (a != b && l != r) {
                tl = l == a ? a : p;
                tr = a == r ? r : p;
                bl = l == b ? l : p;
                br = b == r ? r : p;
            }
            d0[2 * x] = tl;
            d0[2 * x + 1] = tr;
            d1[2 * x] = bl;
            d1[2 * x + 1] = br;
        }
    }
    return dst;
}

// Whole Scale2x doublings while both doubled sides fit (at most four, a factor of 16), then
// one bilinear resample for what remains.
static u32 *UpscalePixelArt(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th) {
    size_t bytes = (size_t)sw * sh * sizeof(u32);
    u32 *cur = (u32 *)XMalloc(bytes);
    memcpy(cur, src, bytes);
    i32 w = sw, h = sh;
    for (i32 pass = 0; pass < 4 && 2 * (i64)w <= tw && 2 * (i64)h <= th; pass++) {
        u32 *next = Scale2x(cur, w, h);
        XFree(cur);
        cur = next;
        w *= 2;
        h *= 2;
    }
    if (w != tw || h != th) {
        u32 *fitted = ImgResample(cur, w, h, tw, th, ResampleBilinear);
        XFree(cur);
        cur = fitted;
    }
    return cur;
}

// Monochrome film grain that depends only on the pixel position: the same on every run and
// every layer. Fully transparent pixels are left alone.
static void AddGrain(u32 *px, i32 w, i32 h, i32 grain) {
    float amplitude = (float)grain * 0.22f;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            u32 p = px[(size_t)w * y + x];
            if (!(p >> 24)) continue;
            u32 k = ((u32)x * 73856093u) ^ ((u32)y * 19349663u);
            k ^= 0x9E3779B9u;
            k ^= k << 13;
            k ^= k >> 17;
            k ^= k << 5;
            k *= 0x9E3779B1u;
            u32 sum = ((k >> 10) & 1023) + (k & 1023) + ((k >> 20) & 1023);
            float n = (float)sum / 1023.0f - 1.5f;
            float delta = 2.0f * n * amplitude;
            u32 r = ClampRound((float)((p >> 16) & 255) + delta);
            u32 g = ClampRound((float)((p >> 8) & 255) + delta);
            u32 b = ClampRound((float)(p & 255) + delta);
            px[(size_t)w * y + x] = (p & 0xFF000000u) | r << 16 | g << 8 | b;
        }
}

static u32 *Upscale(const u32 *src, i32 sw, i32 sh, i32 tw, i32 th, const ResizeOptions *o) {
    u32 *cleaned = nullptr;
    if (o->cleanUp) {
        cleaned = (u32 *)XMalloc((size_t)sw * sh * sizeof(u32));
        DenoiseJob job = {src, cleaned, sw, sh};
        ParallelFor(sh, ImgBilateralDenoiseWorker, &job);
        src = cleaned;
    }
    u32 *out;
    if (o->upscaleMethod == 2) {
        out = UpscalePixelArt(src, sw, sh, tw, th);
    } else if ((double)tw * th > kDetailRecoveryMaxPixels) {
        out = ImgUpscaleLanczosSharpen(src, sw, sh, tw, th, o->detail);
    } else if (o->upscaleMethod == 1) {
        out = ImgUpscaleDetailRecovery(src, sw, sh, tw, th, o->detail, ResampleLanczos,
                                       (float)o->edge / 50.0f * 0.6f);
    } else {
        out = ImgUpscaleDetailRecovery(src, sw, sh, tw, th, o->detail, ResampleBicubic, (float)o->edge / 50.0f);
    }
    XFree(cleaned);
    if (o->grain >= 1) AddGrain(out, tw, th, o->grain);
    return out;
}

// A new tw x th buffer (the caller frees it), or null when a size is below 1.
u32 *ImgResizeWithOptions(const u32 *pixels, i32 sw, i32 sh, i32 tw, i32 th, const ResizeOptions *options) {
    if (!pixels || !options || sw < 1 || sh < 1 || tw < 1 || th < 1) return nullptr;
    if (options->mode == 0) return ImgResample(pixels, sw, sh, tw, th, ResampleNearest);
    if (options->mode == 1) {
        u32 *result = ImgResample(pixels, sw, sh, tw, th, options->resampleMethod);
        if (options->sharpenAfter < 1 || (sw == tw && sh == th)) return result;
        u32 *sharp = ImgUnsharpHaloLimited(result, tw, th, 0.9f, (float)options->sharpenAfter / 100.0f * 1.2f);
        XFree(result);
        return sharp;
    }
    if ((double)sw * sh >= (double)tw * th) return ImgResample(pixels, sw, sh, tw, th, ResampleAutomatic);
    return Upscale(pixels, sw, sh, tw, th, options);
}
