#include "heal.h"

#include <cfloat>
#include <cmath>
#include <cstring>

// Spot Healing compares textures over a ring of this many pixels around the painted area.
static const i32 kRingReach = 5;
static const i32 kMaxBoundarySamples = 360;
static const i32 kMaxInteriorSamples = 200;
// Over-relaxation factor of the Gauss-Seidel sweeps that smooth the difference field.
static const float kRelax = 1.85f;

static inline float Channel(u32 p, int shift) { return (float)((p >> shift) & 255); }

// Fills every pixel whose weight is 0 or less with its parent's colour in a half-size level of
// weighted averages (weights capped at 1), recursively; a 1 x 1 level without weight is black.
// rgb holds 3 floats per pixel.
void HealPushPull(float *rgb, float *weight, i32 width, i32 height) {
    if (width <= 0 || height <= 0) return;
    if (width <= 1 && height <= 1) {
        if (weight[0] <= 0) rgb[0] = rgb[1] = rgb[2] = 0;
        return;
    }
    const i32 cw = (width + 1) / 2, ch = (height + 1) / 2;
    const size_t cn = (size_t)cw * ch;
    float *crgb = (float *)XCalloc(cn * 3, sizeof(float));
    float *cwt = (float *)XCalloc(cn, sizeof(float));
    for (i32 y = 0; y < height; y++) {
        for (i32 x = 0; x < width; x++) {
            const size_t i = (size_t)y * width + x;
            const float w = weight[i];
            if (!(w > 0)) continue;
            const size_t p = (size_t)(y / 2) * cw + x / 2;
            cwt[p] += w;
            for (int c = 0; c < 3; c++) crgb[p * 3 + c] += rgb[i * 3 + c] * w;
        }
    }
    for (size_t p = 0; p < cn; p++) {
        if (!(cwt[p] > 0)) continue;
        for (int c = 0; c < 3; c++) crgb[p * 3 + c] /= cwt[p];
        if (cwt[p] > 1) cwt[p] = 1;
    }
    HealPushPull(crgb, cwt, cw, ch);
    for (i32 y = 0; y < height; y++) {
        for (i32 x = 0; x < width; x++) {
            const size_t i = (size_t)y * width + x;
            if (weight[i] > 0) continue;
            const size_t p = (size_t)(y / 2) * cw + x / 2;
            for (int c = 0; c < 3; c++) rgb[i * 3 + c] = crgb[p * 3 + c];
        }
    }
    XFree(crgb);
    XFree(cwt);
}

// The samples Spot Healing compares: boundary pixels (ring) with their colours, interior pixels
// (painted area) that must land on unpainted pixels. Coordinates are image pixels.
struct HealSearch {
    const u32 *image;
    const u8 *mask;
    i32 width, height;
    i32 *bx, *by;      // boundary samples
    i32 nb;
    i32 *ix, *iy;      // interior samples
    i32 ni;
    Rect extent;       // bounding box of all samples, x1 and y1 inclusive here
    double *diff;      // scratch: 3 differences per boundary sample
    i32 radius;        // R0 of the search
    double bestCost;
    i32 bestX, bestY;
    bool admitted;
};

// Tests one offset and keeps it when its cost is strictly below the best so far.
static void HealTryOffset(HealSearch *hs, i32 ox, i32 oy) {
    const Rect &e = hs->extent;
    if (e.x0 + ox < 0 || e.y0 + oy < 0 || e.x1 + ox >= hs->width || e.y1 + oy >= hs->height) return;
    for (i32 k = 0; k < hs->ni; k++)
        if (hs->mask[(size_t)(hs->iy[k] + oy) * hs->width + hs->ix[k] + ox]) return;
    hs->admitted = true;

    double mean[3] = {0, 0, 0};
    for (i32 k = 0; k < hs->nb; k++) {
        const u32 p = hs->image[(size_t)hs->by[k] * hs->width + hs->bx[k]];
        const u32 s = hs->image[(size_t)(hs->by[k] + oy) * hs->width + hs->bx[k] + ox];
        double *d = hs->diff + (size_t)k * 3;
        for (int c = 0; c < 3; c++) {
            d[c] = (double)((p >> (16 - 8 * c)) & 255) - (double)((s >> (16 - 8 * c)) & 255);
            mean[c] += d[c];
        }
    }
    for (int c = 0; c < 3; c++) mean[c] /= hs->nb;
    // Distant offsets pay slightly more, so the nearest of equally good places wins.
    const double factor = sqrt((double)ox * ox + (double)oy * oy) / (8.0 * hs->radius) + 1;
    double err = 0;
    for (i32 k = 0; k < hs->nb; k++) {
        const double *d = hs->diff + (size_t)k * 3;
        for (int c = 0; c < 3; c++) err += (d[c] - mean[c]) * (d[c] - mean[c]);
        if (err * factor >= hs->bestCost) return;
    }
    const double cost = factor * err;
    if (cost < hs->bestCost) {
        hs->bestCost = cost;
        hs->bestX = ox;
        hs->bestY = oy;
    }
}

// Spot Healing's search for a source offset whose surroundings match the painted area's ring
// up to a constant colour difference. False when no place is admissible.
static bool HealFindOffset(const u32 *image, i32 width, i32 height, const u8 *mask, Rect b, i32 *outX, i32 *outY) {
    const Rect r = {b.x0 - kRingReach < 0 ? 0 : b.x0 - kRingReach, b.y0 - kRingReach < 0 ? 0 : b.y0 - kRingReach,
                    b.x1 + kRingReach > width ? width : b.x1 + kRingReach,
                    b.y1 + kRingReach > height ? height : b.y1 + kRingReach};
    const i32 rw = r.x1 - r.x0, rh = r.y1 - r.y0;
    // Summed-area table of the hole over R, to find the ring (pixels with a hole pixel within 5).
    const size_t sw = (size_t)rw + 1;
    i32 *sat = (i32 *)XCalloc(sw * ((size_t)rh + 1), sizeof(i32));
    i32 nh = 0;
    for (i32 y = 0; y < rh; y++) {
        i32 run = 0;
        for (i32 x = 0; x < rw; x++) {
            const i32 h = mask[(size_t)(y + r.y0) * width + x + r.x0] != 0;
            run += h;
            nh += h;
            sat[(y + 1) * sw + x + 1] = sat[y * sw + x + 1] + run;
        }
    }
    u8 *ring = (u8 *)XCalloc((size_t)rw * rh, 1);
    i32 nb = 0;
    for (i32 y = 0; y < rh; y++) {
        const size_t y0 = (size_t)(y - kRingReach < 0 ? 0 : y - kRingReach);
        const size_t y1 = (size_t)(y + kRingReach + 1 > rh ? rh : y + kRingReach + 1);
        for (i32 x = 0; x < rw; x++) {
            if (mask[(size_t)(y + r.y0) * width + x + r.x0]) continue;
            const size_t x0 = (size_t)(x - kRingReach < 0 ? 0 : x - kRingReach);
            const size_t x1 = (size_t)(x + kRingReach + 1 > rw ? rw : x + kRingReach + 1);
            if (sat[y1 * sw + x1] - sat[y0 * sw + x1] - sat[y1 * sw + x0] + sat[y0 * sw + x0] > 0) {
                ring[(size_t)y * rw + x] = 1;
                nb++;
            }
        }
    }
    XFree(sat);
    if (nb < 8 || nh == 0) {
        XFree(ring);
        return false;
    }

    // Every sb-th ring pixel and every si-th hole pixel, in row-major order over R.
    const i32 sb = nb / kMaxBoundarySamples + 1, si = nh / kMaxInteriorSamples + 1;
    const i32 capB = nb / sb + 2, capI = nh / si + 2;
    HealSearch hs = {};
    hs.image = image;
    hs.mask = mask;
    hs.width = width;
    hs.height = height;
    hs.bx = (i32 *)XMalloc((size_t)capB * sizeof(i32));
    hs.by = (i32 *)XMalloc((size_t)capB * sizeof(i32));
    hs.ix = (i32 *)XMalloc((size_t)capI * sizeof(i32));
    hs.iy = (i32 *)XMalloc((size_t)capI * sizeof(i32));
    hs.diff = (double *)XMalloc((size_t)capB * 3 * sizeof(double));
    hs.extent = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    i32 kb = 0, ki = 0;
    for (i32 y = 0; y < rh; y++) {
        for (i32 x = 0; x < rw; x++) {
            const i32 px = x + r.x0, py = y + r.y0;
            bool take = false;
            if (mask[(size_t)py * width + px]) {
                if (ki++ % si == 0 && hs.ni < capI) {
                    hs.ix[hs.ni] = px;
                    hs.iy[hs.ni++] = py;
                    take = true;
                }
            } else if (ring[(size_t)y * rw + x]) {
                if (kb++ % sb == 0 && hs.nb < capB) {
                    hs.bx[hs.nb] = px;
                    hs.by[hs.nb++] = py;
                    take = true;
                }
            }
            if (!take) continue;
            if (px < hs.extent.x0) hs.extent.x0 = px;
            if (px > hs.extent.x1) hs.extent.x1 = px;
            if (py < hs.extent.y0) hs.extent.y0 = py;
            if (py > hs.extent.y1) hs.extent.y1 = py;
        }
    }
    XFree(ring);

    const i32 bw = b.x1 - b.x0, bh = b.y1 - b.y0;
    const i32 r0 = (bw > bh ? bw : bh) * 4 + 40;
    const i32 step = r0 / 18;
    hs.radius = r0;
    hs.bestCost = DBL_MAX;
    for (i32 oy = -r0; oy <= r0; oy += step)
        for (i32 ox = -r0; ox <= r0; ox += step)
            if (ox < -2 || ox > 2 || oy < -2 || oy > 2) HealTryOffset(&hs, ox, oy);
    bool found = hs.admitted;
    if (found) {
        const i32 cx = hs.bestX, cy = hs.bestY;
        for (i32 oy = cy - step; oy <= cy + step; oy++)
            for (i32 ox = cx - step; ox <= cx + step; ox++) HealTryOffset(&hs, ox, oy);
        *outX = hs.bestX;
        *outY = hs.bestY;
    }
    XFree(hs.bx);
    XFree(hs.by);
    XFree(hs.ix);
    XFree(hs.iy);
    XFree(hs.diff);
    return found;
}

// Heals the pixels of out whose mask byte is not zero (out holds a copy of image on entry):
// each takes the source pixel at its offset plus a smooth colour difference that makes the
// source meet the surroundings at the edge of the painted area. Without a usable source the
// area is filled with colours interpolated from its border. opacity is in percent.
void HealRegion(const u32 *image, i32 width, i32 height, const u8 *mask, Rect bounds, bool useOffset, i32 dx,
                i32 dy, i32 opacity, u32 *out) {
    const Rect b = {bounds.x0 < 0 ? 0 : bounds.x0, bounds.y0 < 0 ? 0 : bounds.y0,
                    bounds.x1 > width ? width : bounds.x1, bounds.y1 > height ? height : bounds.y1};
    if (RectIsEmpty(b)) return;
    bool found = true;
    i32 ox = dx, oy = dy;
    if (!useOffset) found = HealFindOffset(image, width, height, mask, b, &ox, &oy);

    // The difference field over the painted box grown by one pixel.
    const Rect g = {b.x0 > 0 ? b.x0 - 1 : 0, b.y0 > 0 ? b.y0 - 1 : 0, b.x1 < width ? b.x1 + 1 : width,
                    b.y1 < height ? b.y1 + 1 : height};
    const i32 gw = g.x1 - g.x0, gh = g.y1 - g.y0;
    const size_t gn = (size_t)gw * gh;
    u8 *hole = (u8 *)XMalloc(gn);
    for (i32 y = 0; y < gh; y++)
        for (i32 x = 0; x < gw; x++) hole[(size_t)y * gw + x] = mask[(size_t)(y + g.y0) * width + x + g.x0] != 0;
    // Differences in the order red, green, blue.
    float *diff = (float *)XCalloc(gn * 3, sizeof(float));
    float *weight = (float *)XCalloc(gn, sizeof(float));
    for (i32 y = 0; y < gh; y++) {
        for (i32 x = 0; x < gw; x++) {
            const size_t i = (size_t)y * gw + x;
            if (hole[i]) continue;
            const u32 p = image[(size_t)(y + g.y0) * width + x + g.x0];
            u32 s = 0;
            if (found)
                s = image[(size_t)ClampI(y + g.y0 + oy, 0, height - 1) * width + ClampI(x + g.x0 + ox, 0, width - 1)];
            for (int c = 0; c < 3; c++) diff[i * 3 + c] = Channel(p, 16 - 8 * c) - Channel(s, 16 - 8 * c);
            bool edge = false;
            for (i32 ny = y - 1; ny <= y + 1 && !edge; ny++) {
                if (ny < 0 || ny >= gh) continue;
                for (i32 nx = x - 1; nx <= x + 1; nx++)
                    if (nx >= 0 && nx < gw && hole[(size_t)ny * gw + nx]) {
                        edge = true;
                        break;
                    }
            }
            weight[i] = edge ? 1.0f : 0.0f;
        }
    }
    float *filled = (float *)XMalloc(gn * 3 * sizeof(float));
    memcpy(filled, diff, gn * 3 * sizeof(float));
    HealPushPull(filled, weight, gw, gh);
    for (size_t i = 0; i < gn; i++)
        if (hole[i])
            for (int c = 0; c < 3; c++) diff[i * 3 + c] = filled[i * 3 + c];
    XFree(filled);
    XFree(weight);

    // Successive over-relaxation towards a harmonic field fixed by the pixels around the hole.
    const i32 larger = gw > gh ? gw : gh;
    const i32 sweeps = larger / 2 + 60 < 220 ? larger / 2 + 60 : 220;
    for (i32 sweep = 0; sweep < sweeps; sweep++) {
        for (i32 y = 0; y < gh; y++) {
            for (i32 x = 0; x < gw; x++) {
                const size_t i = (size_t)y * gw + x;
                if (!hole[i]) continue;
                float sum[3] = {0, 0, 0};
                i32 n = 0;
                const size_t nbr[4] = {i - 1, i + 1, i - gw, i + gw};
                const bool inside[4] = {x > 0, x + 1 < gw, y > 0, y + 1 < gh};
                for (int k = 0; k < 4; k++) {
                    if (!inside[k]) continue;
                    for (int c = 0; c < 3; c++) sum[c] += diff[nbr[k] * 3 + c];
                    n++;
                }
                if (!n) continue;
                for (int c = 0; c < 3; c++) {
                    const float avg = sum[c] / (float)n;
                    diff[i * 3 + c] += (avg - diff[i * 3 + c]) * kRelax;
                }
            }
        }
    }

    for (i32 y = 0; y < gh; y++) {
        for (i32 x = 0; x < gw; x++) {
            const size_t i = (size_t)y * gw + x;
            if (!hole[i]) continue;
            const size_t o = (size_t)(y + g.y0) * width + x + g.x0;
            const u32 p = image[o];
            // Without a source the difference field holds the border colours themselves, so the
            // source counts as black (the same zero the field was built against).
            u32 s = 0;
            if (found)
                s = image[(size_t)ClampI(y + g.y0 + oy, 0, height - 1) * width + ClampI(x + g.x0 + ox, 0, width - 1)];
            const float a = (float)mask[o] / 255.0f * (float)opacity / 100.0f;
            u32 result = 0;
            for (int c = 0; c < 3; c++) {
                const int sh = 16 - 8 * c;
                const float f = (Channel(s, sh) + diff[i * 3 + c] - Channel(p, sh)) * a + Channel(p, sh) + 0.5f;
                result |= (u32)(f < 0 ? 0 : (f > 255 ? 255 : (i32)f)) << sh;
            }
            u32 alpha = p >> 24;
            if (found) {
                const float f = (Channel(s, 24) - Channel(p, 24)) * a + Channel(p, 24) + 0.5f;
                alpha = (u32)(f < 0 ? 0 : (f > 255 ? 255 : (i32)f));
            }
            out[o] = result | alpha << 24;
        }
    }
    XFree(hole);
    XFree(diff);
}
