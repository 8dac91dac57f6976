// Whiten Area. Each 4-connected part of the selection is treated on its own: its paper colour
// is estimated from its bright, unsaturated pixels, the mark nearest its centre is found,
// filled by a membrane that converges toward the surrounding paper, and blended in softly.
// Everything runs on the UI thread and stays inside each region's bounding box.
#include "whiten.h"
#include "document.h"

#include <cmath>
#include <cstring>

void FilterWhitenRelease(WhitenParams *params) {
    XFree((void *)params->mask);
    params->mask = nullptr;
    params->maskWidth = params->maskHeight = 0;
}

// Gives the parameter record the selection's shape (any mask it held is freed first). False,
// with no mask, without an active layer or a selection, or when the selection lies outside
// the layer.
bool FilterWhitenPrepare(Document *doc, WhitenParams *params) {
    FilterWhitenRelease(params);
    Layer *layer = doc ? DocActiveLayer(doc) : nullptr;
    if (!layer || !doc->selMask) return false;
    Rect b = doc->selBounds;
    i32 x0 = b.x0 > 0 ? b.x0 : 0, y0 = b.y0 > 0 ? b.y0 : 0;
    i32 x1 = b.x1 < layer->width ? b.x1 : layer->width;
    i32 y1 = b.y1 < layer->height ? b.y1 : layer->height;
    if (x1 <= x0 || y1 <= y0) return false;
    i32 w = x1 - x0, h = y1 - y0;
    u8 *mask = (u8 *)XMalloc((size_t)w * h);
    for (i32 y = 0; y < h; y++) {
        const u8 *sel = doc->selMask + (size_t)(y0 + y) * doc->width + x0;
        u8 *out = mask + (size_t)y * w;
        for (i32 x = 0; x < w; x++) out[x] = sel[x] >= 12 ? 255 : 0;
    }
    params->mask = mask;
    params->maskWidth = w;
    params->maskHeight = h;
    return true;
}

static inline float Smooth(float t) { return t * t * (3.0f - 2.0f * t); }
static inline float Clamp01(float t) { return t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t; }
static inline float Luminance(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

static inline void PixelLumaSat(u32 p, float *y, float *s) {
    i32 r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
    i32 mx = r > g ? (r > b ? r : b) : (g > b ? g : b);
    i32 mn = r < g ? (r < b ? r : b) : (g < b ? g : b);
    *y = Luminance((float)r, (float)g, (float)b);
    *s = (float)(mx - mn) / (float)(mx + 1);
}

// Square window of side 2 x radius + 1, separable: rows, then columns. Mode 1 dilates
// (outside counts as 0), mode 0 erodes (outside counts as set, so the border does not erode).
// The result holds 0 or 1.
void ImgMorphMask(u8 *mask, i32 width, i32 height, i32 radius, i32 mode) {
    if (width <= 0 || height <= 0) return;
    if (radius < 0) radius = 0;
    bool dilate = mode == 1;
    // Rows: counts of set bytes from a prefix sum over the row.
    i32 *prefix = (i32 *)XMalloc(sizeof(i32) * ((size_t)width + 1));
    u8 *tmp = (u8 *)XMalloc((size_t)width * height);
    for (i32 y = 0; y < height; y++) {
        const u8 *row = mask + (size_t)y * width;
        prefix[0] = 0;
        for (i32 x = 0; x < width; x++) prefix[x + 1] = prefix[x] + (row[x] != 0);
        u8 *out = tmp + (size_t)y * width;
        for (i32 x = 0; x < width; x++) {
            i32 lo = x - radius < 0 ? 0 : x - radius;
            i32 hi = x + radius >= width ? width - 1 : x + radius;
            i32 set = prefix[hi + 1] - prefix[lo];
            out[x] = dilate ? set > 0 : set == hi - lo + 1;
        }
    }
    XFree(prefix);
    // Columns: one running count per column while the window slides down.
    i32 *count = (i32 *)XCalloc((size_t)width, sizeof(i32));
    i32 firstEnd = radius < height - 1 ? radius : height - 1;
    for (i32 y = 0; y <= firstEnd; y++) {
        const u8 *row = tmp + (size_t)y * width;
        for (i32 x = 0; x < width; x++) count[x] += row[x];
    }
    for (i32 y = 0; y < height; y++) {
        i32 lo = y - radius < 0 ? 0 : y - radius;
        i32 hi = y + radius >= height ? height - 1 : y + radius;
        i32 size = hi - lo + 1;
        u8 *out = mask + (size_t)y * width;
        for (i32 x = 0; x < width; x++) out[x] = dilate ? count[x] > 0 : count[x] == size;
        if (y + radius + 1 < height) {
            const u8 *in = tmp + (size_t)(y + radius + 1) * width;
            for (i32 x = 0; x < width; x++) count[x] += in[x];
        }
        if (y - radius >= 0) {
            const u8 *gone = tmp + (size_t)(y - radius) * width;
            for (i32 x = 0; x < width; x++) count[x] -= gone[x];
        }
    }
    XFree(count);
    XFree(tmp);
}

// Mean over the window of the given radius clipped to the plane, rows then columns; running
// sums in double, each output divided by the number of values actually in its window.
void ImgBoxBlurFloatPlane(float *plane, i32 width, i32 height, i32 radius) {
    if (radius <= 0 || width <= 0 || height <= 0) return;
    float *row = (float *)XMalloc(sizeof(float) * (size_t)width);
    for (i32 y = 0; y < height; y++) {
        float *p = plane + (size_t)y * width;
        double sum = 0.0;
        i32 firstEnd = radius < width - 1 ? radius : width - 1;
        for (i32 x = 0; x <= firstEnd; x++) sum += p[x];
        for (i32 x = 0; x < width; x++) {
            i32 lo = x - radius < 0 ? 0 : x - radius;
            i32 hi = x + radius >= width ? width - 1 : x + radius;
            row[x] = (float)(sum / (double)(hi - lo + 1));
            if (x + radius + 1 < width) sum += p[x + radius + 1];
            if (x - radius >= 0) sum -= p[x - radius];
        }
        memcpy(p, row, sizeof(float) * (size_t)width);
    }
    XFree(row);
    float *copy = (float *)XMalloc(sizeof(float) * (size_t)width * height);
    memcpy(copy, plane, sizeof(float) * (size_t)width * height);
    double *sums = (double *)XCalloc((size_t)width, sizeof(double));
    i32 firstEnd = radius < height - 1 ? radius : height - 1;
    for (i32 y = 0; y <= firstEnd; y++) {
        const float *in = copy + (size_t)y * width;
        for (i32 x = 0; x < width; x++) sums[x] += in[x];
    }
    for (i32 y = 0; y < height; y++) {
        i32 lo = y - radius < 0 ? 0 : y - radius;
        i32 hi = y + radius >= height ? height - 1 : y + radius;
        double n = (double)(hi - lo + 1);
        float *out = plane + (size_t)y * width;
        for (i32 x = 0; x < width; x++) out[x] = (float)(sums[x] / n);
        if (y + radius + 1 < height) {
            const float *in = copy + (size_t)(y + radius + 1) * width;
            for (i32 x = 0; x < width; x++) sums[x] += in[x];
        }
        if (y - radius >= 0) {
            const float *gone = copy + (size_t)(y - radius) * width;
            for (i32 x = 0; x < width; x++) sums[x] -= gone[x];
        }
    }
    XFree(sums);
    XFree(copy);
}

// A growable stack of pixel indices for the flood fills.
struct IndexStack {
    i32 *items;
    i32 count, capacity;
};

static void StackPush(IndexStack *s, i32 v) {
    if (s->count == s->capacity) {
        s->capacity = s->capacity ? s->capacity * 2 : 4096;
        s->items = (i32 *)XRealloc(s->items, sizeof(i32) * (size_t)s->capacity);
    }
    s->items[s->count++] = v;
}

// Marks with `mark` the 4-connected set of pixels whose `inside` byte is non-zero, starting at
// `seed`; `label` must be 0 on every unvisited pixel. Returns the count.
static i32 FloodComponent(const u8 *inside, i32 *label, i32 w, i32 h, i32 seed, i32 mark, IndexStack *stack) {
    i32 count = 0;
    stack->count = 0;
    label[seed] = mark;
    StackPush(stack, seed);
    while (stack->count) {
        i32 i = stack->items[--stack->count];
        count++;
        i32 x = i % w, y = i / w;
        i32 next[4] = {x + 1 < w ? i + 1 : -1, x > 0 ? i - 1 : -1, y + 1 < h ? i + w : -1, y > 0 ? i - w : -1};
        for (int k = 0; k < 4; k++) {
            i32 n = next[k];
            if (n >= 0 && inside[n] && !label[n]) {
                label[n] = mark;
                StackPush(stack, n);
            }
        }
    }
    return count;
}

// Whitens one region's bounding box into `result` (box-sized). False, with `result` unused,
// when the region has too few pixels, no paper colour, or no mark of 12 pixels or more.
bool ImgWhitenRegion(const u32 *src, i32 srcWidth, i32 boxX, i32 boxY, i32 boxWidth, i32 boxHeight,
                     const u8 *regionMask, double centroidX, double centroidY, u32 *result,
                     const WhitenParams *params) {
    const i32 w = boxWidth, h = boxHeight;
    const size_t n = (size_t)w * h;
    float *lum = (float *)XMalloc(sizeof(float) * n);
    float *sat = (float *)XMalloc(sizeof(float) * n);
    uint64_t hist[256] = {};
    i64 regionCount = 0;
    for (i32 y = 0; y < h; y++) {
        const u32 *row = src + (size_t)(boxY + y) * srcWidth + boxX;
        for (i32 x = 0; x < w; x++) {
            size_t i = (size_t)y * w + x;
            PixelLumaSat(row[x], &lum[i], &sat[i]);
            if (!regionMask[i]) continue;
            i32 level = (i32)lum[i];
            hist[level > 255 ? 255 : level]++;
            regionCount++;
        }
    }
    u8 *marks = nullptr, *k = nullptr, *ring = nullptr;
    i32 *label = nullptr;
    float *color = nullptr, *weight = nullptr, *feather = nullptr;
    IndexStack stack = {};
    bool ok = false;
    do {
        if (regionCount < 24) break;

        // Paper threshold: the largest level with at least 30 % of the region at or above it
        // (compared exactly in integers).
        i32 paperLevel = 0;
        uint64_t above = 0;
        for (i32 v = 255; v >= 0; v--) {
            above += hist[v];
            if (above * 10 >= (uint64_t)regionCount * 3) {
                paperLevel = v;
                break;
            }
        }
        // Paper colour: the bright neutral pixels, or all bright ones when fewer than 8 are neutral.
        double sum[3] = {}, sumAll[3] = {};
        i64 neutral = 0, bright = 0;
        for (i32 y = 0; y < h; y++) {
            const u32 *row = src + (size_t)(boxY + y) * srcWidth + boxX;
            for (i32 x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                if (!regionMask[i] || lum[i] < (float)paperLevel) continue;
                u32 p = row[x];
                double c[3] = {(double)((p >> 16) & 255), (double)((p >> 8) & 255), (double)(p & 255)};
                for (int ch = 0; ch < 3; ch++) sumAll[ch] += c[ch];
                bright++;
                if (sat[i] < 0.45f) {
                    for (int ch = 0; ch < 3; ch++) sum[ch] += c[ch];
                    neutral++;
                }
            }
        }
        float paper[3];
        if (neutral >= 8) {
            for (int ch = 0; ch < 3; ch++) paper[ch] = (float)(sum[ch] / (double)neutral);
        } else {
            if (!bright) break;
            for (int ch = 0; ch < 3; ch++) paper[ch] = (float)(sumAll[ch] / (double)bright);
        }
        const float L = Luminance(paper[0], paper[1], paper[2]);

        // Fill colour: brightened, resaturated and tinted paper.
        float fill[3];
        for (int ch = 0; ch < 3; ch++) fill[ch] = paper[ch] + (255.0f - paper[ch]) * params->fillBrightness / 100.0f;
        if (fabsf(params->fillSaturation - 100.0f) > 0.5f) {
            float yf = Luminance(fill[0], fill[1], fill[2]);
            for (int ch = 0; ch < 3; ch++) {
                float v = yf + (fill[ch] - yf) * params->fillSaturation / 100.0f;
                fill[ch] = v < 0.0f ? 0.0f : v > 255.0f ? 255.0f : v;
            }
        }
        if (params->tintIntensity > 0.0f) {
            float hue = fmodf(params->tintHue, 360.0f);
            if (hue < 0.0f) hue += 360.0f;
            i32 whole = (i32)(hue / 60.0f);
            float f = hue / 60.0f - (float)whole;
            float pure[6][3] = {{1, f, 0}, {1 - f, 1, 0}, {0, 1, f}, {0, 1 - f, 1}, {f, 0, 1}, {1, 0, 1 - f}};
            float *tint = pure[whole % 6];
            float tintLum = Luminance(tint[0], tint[1], tint[2]);
            if (tintLum > 0.01f) {
                float scale = Luminance(fill[0], fill[1], fill[2]) / tintLum;
                for (int ch = 0; ch < 3; ch++) {
                    tint[ch] *= scale;
                    if (tint[ch] > 255.0f) tint[ch] = 255.0f;
                }
            }
            for (int ch = 0; ch < 3; ch++) fill[ch] += params->tintIntensity / 100.0f * (tint[ch] - fill[ch]);
        }

        // Marks: dark pixels, or saturated and somewhat dark ones.
        float kd = params->darkDetection / 100.0f + 1.0f;
        float darkLimit = (0.62f * kd < 0.97f ? 0.62f * kd : 0.97f) * L;
        float satLimit = 0.45f / kd;
        float satDarkLimit = (0.88f * kd < 0.98f ? 0.88f * kd : 0.98f) * L;
        marks = (u8 *)XMalloc(n);
        for (size_t i = 0; i < n; i++)
            marks[i] = regionMask[i] && (lum[i] < darkLimit || (sat[i] > satLimit && lum[i] < satDarkLimit));
        i32 openRadius = (w < h ? w : h) / 45;
        if (openRadius < 1) openRadius = 1;
        ImgMorphMask(marks, w, h, openRadius, 0);
        ImgMorphMask(marks, w, h, openRadius, 1);

        // The mark nearest the centroid; the first in row order wins a tie.
        i32 seed = -1;
        double best = 0.0;
        for (i32 y = 0; y < h; y++)
            for (i32 x = 0; x < w; x++) {
                if (!marks[(size_t)y * w + x]) continue;
                double dx = x - centroidX, dy = y - centroidY, d = dx * dx + dy * dy;
                if (seed < 0 || d < best) {
                    seed = y * w + x;
                    best = d;
                }
            }
        if (seed < 0) break;
        label = (i32 *)XCalloc(n, sizeof(i32));
        i32 markCount = FloodComponent(marks, label, w, h, seed, 1, &stack);
        if (markCount < 12) break;
        float R = sqrtf((float)markCount / 3.14159265f);

        // K: the mark grown and kept inside the region, plus a ring of non-paper pixels.
        k = (u8 *)XMalloc(n);
        for (size_t i = 0; i < n; i++) k[i] = label[i] == 1;
        ImgMorphMask(k, w, h, (i32)(0.1f * R) + 2, 1);
        for (size_t i = 0; i < n; i++)
            if (!regionMask[i]) k[i] = 0;
        ring = (u8 *)XMalloc(n);
        memcpy(ring, k, n);
        ImgMorphMask(ring, w, h, (i32)(0.12f * R) + 2, 1);
        for (size_t i = 0; i < n; i++)
            if (ring[i] && !k[i] && regionMask[i] && !(lum[i] > 0.88f * L && sat[i] < 0.4f)) k[i] = 1;

        // One colour plane: the fill on K, the surroundings elsewhere (the pixel itself where it
        // is light neutral paper of the region, else the fill shaded by the pixel's lightness).
        color = (float *)XMalloc(sizeof(float) * 3 * n);
        for (i32 y = 0; y < h; y++) {
            const u32 *row = src + (size_t)(boxY + y) * srcWidth + boxX;
            for (i32 x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                float *c = color + 3 * i;
                if (k[i]) {
                    c[0] = fill[0], c[1] = fill[1], c[2] = fill[2];
                } else if (regionMask[i] && lum[i] > 0.72f * L && sat[i] < 0.45f) {
                    u32 p = row[x];
                    c[0] = (float)((p >> 16) & 255), c[1] = (float)((p >> 8) & 255), c[2] = (float)(p & 255);
                } else {
                    float q = lum[i] / (L + 0.001f);
                    float shade = q < 0.5f ? 0.5f : q <= 1.0f ? q : 1.0f;
                    for (int ch = 0; ch < 3; ch++) c[ch] = fill[ch] * shade;
                }
            }
        }

        // Membrane: Gauss-Seidel sweeps over K, alternating direction, each pixel the mean of its
        // neighbours inside the box.
        stack.count = 0;
        for (size_t i = 0; i < n; i++)
            if (k[i]) StackPush(&stack, (i32)i);
        i32 kCount = stack.count;
        i32 sweeps = (i32)(4.0f * R) + 40;
        if (sweeps > 400) sweeps = 400;
        for (i32 s = 0; s < sweeps; s++) {
            bool forward = (s & 1) == 0;
            for (i32 j = 0; j < kCount; j++) {
                i32 i = stack.items[forward ? j : kCount - 1 - j];
                i32 x = i % w, y = i / w;
                float acc[3] = {0, 0, 0};
                i32 cnt = 0;
                i32 next[4] = {x > 0 ? i - 1 : -1, x + 1 < w ? i + 1 : -1, y > 0 ? i - w : -1, y + 1 < h ? i + w : -1};
                for (int m = 0; m < 4; m++) {
                    if (next[m] < 0) continue;
                    const float *c = color + 3 * (size_t)next[m];
                    acc[0] += c[0], acc[1] += c[1], acc[2] += c[2];
                    cnt++;
                }
                if (!cnt) continue;
                float *c = color + 3 * (size_t)i;
                for (int ch = 0; ch < 3; ch++) c[ch] = acc[ch] / (float)cnt;
            }
        }

        // Fill weight and the optional region feather.
        i32 edge = (i32)params->edgeFeather;
        if (edge < 0) edge = 0;
        weight = (float *)XMalloc(sizeof(float) * n);
        for (size_t i = 0; i < n; i++) weight[i] = k[i] ? 1.0f : 0.0f;
        i32 f = (i32)(0.06f * R) + (i32)(0.22f * R) + 2 + edge;
        for (int pass = 0; pass < 3; pass++) ImgBoxBlurFloatPlane(weight, w, h, f);
        ImgBoxBlurFloatPlane(weight, w, h, (f + 1) / 2);
        for (size_t i = 0; i < n; i++) weight[i] = Smooth(weight[i]);
        if (edge > 0) {
            feather = (float *)XMalloc(sizeof(float) * n);
            for (size_t i = 0; i < n; i++) feather[i] = regionMask[i] ? 1.0f : 0.0f;
            ImgBoxBlurFloatPlane(feather, w, h, edge);
            ImgBoxBlurFloatPlane(feather, w, h, edge);
        }

        // Blend.
        for (i32 y = 0; y < h; y++) {
            const u32 *row = src + (size_t)(boxY + y) * srcWidth + boxX;
            u32 *out = result + (size_t)y * w;
            for (i32 x = 0; x < w; x++) {
                size_t i = (size_t)y * w + x;
                u32 p = row[x];
                float wt = regionMask[i] ? weight[i] : 0.0f;
                float a;
                if (!k[i]) {
                    a = Smooth(Clamp01((lum[i] - 0.45f * L) / (0.8f * L - 0.45f * L)));
                    float t = (sat[i] - 0.35f) / 0.2f;
                    if (t > 1.0f)
                        a = 0.0f;
                    else if (t >= 0.0f)
                        a *= 1.0f - Smooth(t);
                    a *= wt;
                } else {
                    float t = (lum[i] - 0.6f * L) / (0.92f * L - 0.6f * L);
                    float d = t < 0.0f ? 1.0f : t > 1.0f ? 0.0f : 1.0f - Smooth(t);
                    float c = Smooth(Clamp01((sat[i] - 0.09f) / 0.11f));
                    a = d > c ? d : c;
                    if (wt > a) a = wt;
                }
                if (feather) {
                    float e = 2.0f * (feather[i] - 0.5f);
                    if (e < 0.0f)
                        a = 0.0f;
                    else if (e <= 1.0f)
                        a *= e;
                }
                if (a <= 0.002f) {
                    out[x] = p;
                    continue;
                }
                const float *target = color + 3 * i;
                u32 o = p & 0xFF000000u;
                for (int ch = 0; ch < 3; ch++) {
                    float c = (float)((p >> (16 - 8 * ch)) & 255);
                    float v = (target[ch] - c) * a + c + 0.5f;
                    i32 b = v <= 0.0f ? 0 : (i32)v;
                    o |= (u32)(b > 255 ? 255 : b) << (16 - 8 * ch);
                }
                out[x] = o;
            }
        }
        ok = true;
    } while (false);
    XFree(stack.items);
    XFree(feather);
    XFree(weight);
    XFree(color);
    XFree(ring);
    XFree(k);
    XFree(label);
    XFree(marks);
    XFree(sat);
    XFree(lum);
    return ok;
}

// Works only on a buffer of exactly the mask's size: the selection's bounding box cut out by
// the filter application, or the dialog's preview copy of it. Regions read the unchanged input
// and write to a copy, so they never see each other's results.
void FilterWhitenArea(u32 *pixels, i32 width, i32 height, const void *params) {
    const WhitenParams *p = (const WhitenParams *)params;
    if (!p || !p->mask || width != p->maskWidth || height != p->maskHeight) return;
    const u8 *mask = p->mask;
    size_t n = (size_t)width * height;
    u32 *output = (u32 *)XMalloc(sizeof(u32) * n);
    memcpy(output, pixels, sizeof(u32) * n);
    i32 *label = (i32 *)XCalloc(n, sizeof(i32));
    IndexStack stack = {};
    i32 regions = 0;
    for (size_t start = 0; start < n; start++) {
        if (!mask[start] || label[start]) continue;
        i32 id = ++regions;
        // Flood fill that also gathers the region's count, bounds and coordinate sums.
        stack.count = 0;
        label[start] = id;
        StackPush(&stack, (i32)start);
        i64 count = 0, sumX = 0, sumY = 0;
        i32 x0 = width, y0 = height, x1 = 0, y1 = 0;
        while (stack.count) {
            i32 i = stack.items[--stack.count];
            i32 x = i % width, y = i / width;
            count++;
            sumX += x;
            sumY += y;
            if (x < x0) x0 = x;
            if (x >= x1) x1 = x + 1;
            if (y < y0) y0 = y;
            if (y >= y1) y1 = y + 1;
            i32 next[4] = {x + 1 < width ? i + 1 : -1, x > 0 ? i - 1 : -1, y + 1 < height ? i + width : -1,
                           y > 0 ? i - width : -1};
            for (int m = 0; m < 4; m++) {
                i32 nb = next[m];
                if (nb >= 0 && mask[nb] && !label[nb]) {
                    label[nb] = id;
                    StackPush(&stack, nb);
                }
            }
        }
        if (count < 40) continue;
        i32 bw = x1 - x0, bh = y1 - y0;
        u8 *regionMask = (u8 *)XMalloc((size_t)bw * bh);
        for (i32 y = 0; y < bh; y++) {
            const i32 *lrow = label + (size_t)(y0 + y) * width + x0;
            for (i32 x = 0; x < bw; x++) regionMask[(size_t)y * bw + x] = lrow[x] == id ? 255 : 0;
        }
        double cx = (double)sumX / (double)count - x0, cy = (double)sumY / (double)count - y0;
        u32 *result = (u32 *)XMalloc(sizeof(u32) * (size_t)bw * bh);
        if (ImgWhitenRegion(pixels, width, x0, y0, bw, bh, regionMask, cx, cy, result, p)) {
            for (i32 y = 0; y < bh; y++)
                for (i32 x = 0; x < bw; x++)
                    if (regionMask[(size_t)y * bw + x])
                        output[(size_t)(y0 + y) * width + x0 + x] = result[(size_t)y * bw + x];
        }
        XFree(result);
        XFree(regionMask);
    }
    memcpy(pixels, output, sizeof(u32) * n);
    XFree(stack.items);
    XFree(label);
    XFree(output);
}
