// Spiral. The box's inscribed ellipse is mapped to a circle of radius m (the smaller
// half-size), so the spiral is stretched to the box. All geometry is in double precision.
//
// Rows are split over the worker pool. Per pixel the exact formula takes an arc tangent and a
// floating remainder, which cost most of the time; but the colour depends on them only
// through the mix level 0..255, and that level is the same for every distance to the band
// edge within a small interval. So each pixel first takes a quick arc tangent whose error is
// bounded, brackets the exact distance between two values, and takes the mix level when both
// ends give the same one (all but a few pixels); otherwise it runs the exact formula. Either
// way every pixel gets the bytes of the exact formula.
#include "spiral.h"

#include <cmath>

static const double kTwoPi = 6.283185307179586;

// An upper bound of |QuickAtan2(y, x) - atan2(y, x)| in radians. The approximation below is
// good to about 1e-15; the bound leaves a wide margin for the rounding of every step.
static const double kQuickAtanError = 1e-9;

// atan(k / 8) for k = 0..8.
struct AtanBreaks {
    double at[9];
    AtanBreaks() {
        for (int k = 0; k <= 8; k++) at[k] = atan(k / 8.0);
    }
};

static const AtanBreaks kAtanBreaks;

// atan2(y, x) for (x, y) not both zero, to within kQuickAtanError: reduced to atan(q) with
// q = min / max of |x|, |y| in [0, 1]; then atan(q) = atan(c) + atan(z) with c the nearest
// multiple of 1/8 and z = (q - c) / (1 + q c), |z| <= 1/16, whose series is cut after z^11
// (the next term is below 2e-17).
static inline double QuickAtan2(double y, double x) {
    double ax = fabs(x), ay = fabs(y);
    bool steep = ay > ax;
    double q = steep ? ax / ay : ay / ax;
    int k = (int)(q * 8.0 + 0.5);
    double c = k * 0.125;
    double z = (q - c) / (1.0 + q * c);
    double z2 = z * z;
    double s = z2 * (1.0 / 11);
    s = z2 * (1.0 / 9 - s);
    s = z2 * (1.0 / 7 - s);
    s = z2 * (1.0 / 5 - s);
    s = z2 * (1.0 / 3 - s);
    double a = kAtanBreaks.at[k] + (z - z * s);
    if (steep) a = 1.5707963267948966 - a;
    if (x < 0.0) a = 3.141592653589793 - a;
    return y < 0.0 ? -a : a;
}

struct SpiralJob {
    u32 *pixels;
    i32 width;
    double t, period, soft;
    double hx, hy, fx, fy;
    double discRadius, turn;
    // Beyond these distances from the band edge (or the disc's edge) the mix level (or the
    // coverage) is certainly 0 or 255: half the softness, widened by far more than rounding.
    double softReach;
    // How far the quick distance to the band edge may lie from the exact one.
    double quickError;
    double periodOverTwoPi, inversePeriod;
    bool exactOnly;       // every pixel through the exact formula (test seam)
    u32 colors[256];      // LerpArgb(colour 2, colour 1, mix) without alpha, per mix level
};

static bool gSpiralExactOnly;

void FilterSpiralSetExactOnly(bool on) { __atomic_store_n(&gSpiralExactOnly, on, __ATOMIC_RELAXED); }

// Mix level of a signed distance d to the nearest band edge; non-decreasing in d.
static inline i32 SpiralMix(double d, double soft) {
    double k = d / soft + 0.5;
    return k <= 0.0 ? 0 : k >= 1.0 ? 255 : (i32)(k * 255.0 + 0.5);
}

// Signed distance to the nearest band edge at spiral coordinate v (v in [0, period), or past
// either end by less than t, where the result is that of v moved back into range: the
// distance is continuous and periodic in v, and changes by no more than v does).
static inline double SpiralEdgeDistance(double v, double t, double period) {
    return v < t ? (t - v < v ? t - v : v) : -(period - v < v - t ? period - v : v - t);
}

// The mix level as the exact formula gives it.
static inline i32 SpiralMixExact(const SpiralJob &j, double dx, double dy, double r) {
    double a = atan2(dy, dx) * j.turn;
    double u = r - a * j.period / kTwoPi;
    double v = fmod(u, j.period);
    if (v < 0.0) v += j.period;
    return SpiralMix(SpiralEdgeDistance(v, j.t, j.period), j.soft);
}

// The mix level from the quick arc tangent when the exact distance, which lies within
// quickError of the quick one, gives one level over that whole interval; else -1.
static inline i32 SpiralMixQuick(const SpiralJob &j, double dx, double dy, double r) {
    if (dx == 0.0 && dy == 0.0) return -1;
    double a = QuickAtan2(dy, dx) * j.turn;
    double u = r - a * j.periodOverTwoPi;
    double v = u - j.period * floor(u * j.inversePeriod);
    double d = SpiralEdgeDistance(v, j.t, j.period);
    if (d - j.quickError >= j.softReach) return 255;
    if (d + j.quickError <= -j.softReach) return 0;
    i32 lo = SpiralMix(d - j.quickError, j.soft);
    return lo == SpiralMix(d + j.quickError, j.soft) ? lo : -1;
}

static void SpiralRows(i32 start, i32 end, void *ctx) {
    const SpiralJob &j = *(const SpiralJob *)ctx;
    for (i32 y = start; y < end; y++) {
        u32 *row = j.pixels + (size_t)y * j.width;
        double dy = (y + 0.5 - j.hy) * j.fy;
        for (i32 x = 0; x < j.width; x++) {
            double dx = (x + 0.5 - j.hx) * j.fx;
            double r = sqrt(dx * dx + dy * dy);
            double inside = j.discRadius - r;
            u32 alpha;
            if (inside >= j.softReach) {
                alpha = 255;  // coverage e >= 1
            } else if (inside <= -j.softReach) {
                continue;  // e <= 0: untouched
            } else {
                double e = inside / j.soft + 0.5;
                if (e <= 0.0) continue;
                double cover = e < 1.0 ? e : 1.0;
                alpha = (u32)(i32)(cover * 255.0 + 0.5);
            }
            i32 mix = j.exactOnly ? -1 : SpiralMixQuick(j, dx, dy, r);
            if (mix < 0) mix = SpiralMixExact(j, dx, dy, r);
            u32 color = j.colors[mix] | (alpha << 24);
            row[x] = alpha == 255 ? color : BlendOver(row[x], color);
        }
    }
}

// Work units of one pixel (a square root, two divisions and the quick arc tangent).
static const i64 kSpiralPixelWork = 12;

void FilterSpiral(u32 *pixels, i32 width, i32 height, const void *params) {
    const SpiralParams *p = (const SpiralParams *)params;
    if (width <= 0 || height <= 0) return;
    SpiralJob job, *j = &job;
    j->pixels = pixels;
    j->width = width;
    j->t = p->thickness > 1.0f ? (double)p->thickness : 1.0;
    j->period = 2.0 * j->t;
    j->soft = p->softness > 1.0f ? (double)p->softness : 1.0;
    j->hx = width / 2.0, j->hy = height / 2.0;
    double m = j->hx < j->hy ? j->hx : j->hy;
    j->fx = j->hx > 0.0 ? m / j->hx : 1.0, j->fy = j->hy > 0.0 ? m / j->hy : 1.0;
    j->discRadius = (double)p->radius / 100.0 * m;
    j->turn = p->counterClockwise ? -1.0 : 1.0;
    // d >= soft / 2 (1 + 1e-12) makes d / soft + 0.5 at least 1 after rounding, and d at most
    // minus that makes it at most 0; the same holds for the disc's coverage.
    j->softReach = 0.5 * j->soft * (1.0 + 1e-12);
    // The exact and the quick spiral coordinates differ by the arc tangent's error times
    // period / 2 pi, plus the rounding of values below discRadius + soft + 2 period.
    j->quickError = kQuickAtanError * j->period / kTwoPi + 1e-12 * (fabs(j->discRadius) + j->soft + 2.0 * j->period + 1.0);
    j->periodOverTwoPi = j->period / kTwoPi;
    j->inversePeriod = 1.0 / j->period;
    j->exactOnly = __atomic_load_n(&gSpiralExactOnly, __ATOMIC_RELAXED);
    u32 c1 = p->color1 | 0xFF000000u, c2 = p->color2 | 0xFF000000u;
    for (i32 mix = 0; mix < 256; mix++) j->colors[mix] = LerpArgb(c2, c1, mix) & 0x00FFFFFFu;
    ParallelForWork(height, (i64)width * height * kSpiralPixelWork, SpiralRows, j);
}
