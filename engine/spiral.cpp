// Spiral. The box's inscribed ellipse is mapped to a circle of radius m (the smaller
// half-size), so the spiral is stretched to the box. All geometry is in double precision.
#include "spiral.h"

#include <cmath>

static const double kTwoPi = 6.283185307179586;

void FilterSpiral(u32 *pixels, i32 width, i32 height, const void *params) {
    const SpiralParams *p = (const SpiralParams *)params;
    if (width <= 0 || height <= 0) return;
    double t = p->thickness > 1.0f ? (double)p->thickness : 1.0;
    double period = 2.0 * t;
    double soft = p->softness > 1.0f ? (double)p->softness : 1.0;
    double hx = width / 2.0, hy = height / 2.0;
    double m = hx < hy ? hx : hy;
    double fx = hx > 0.0 ? m / hx : 1.0, fy = hy > 0.0 ? m / hy : 1.0;
    double discRadius = (double)p->radius / 100.0 * m;
    double turn = p->counterClockwise ? -1.0 : 1.0;
    u32 c1 = p->color1 | 0xFF000000u, c2 = p->color2 | 0xFF000000u;
    for (i32 y = 0; y < height; y++) {
        u32 *row = pixels + (size_t)y * width;
        double dy = (y + 0.5 - hy) * fy;
        for (i32 x = 0; x < width; x++) {
            double dx = (x + 0.5 - hx) * fx;
            double r = sqrt(dx * dx + dy * dy);
            double e = (discRadius - r) / soft + 0.5;
            if (e <= 0.0) continue;
            double cover = e < 1.0 ? e : 1.0;
            double a = atan2(dy, dx) * turn;
            double u = r - a * period / kTwoPi;
            double v = fmod(u, period);
            if (v < 0.0) v += period;
            // Signed distance to the nearest band edge: positive inside a colour 1 band.
            double d = v < t ? (t - v < v ? t - v : v) : -(period - v < v - t ? period - v : v - t);
            double k = d / soft + 0.5;
            i32 mix = k <= 0.0 ? 0 : k >= 1.0 ? 255 : (i32)(k * 255.0 + 0.5);
            u32 color = LerpArgb(c2, c1, mix) & 0x00FFFFFFu;
            u32 alpha = (u32)(i32)(cover * 255.0 + 0.5);
            row[x] = BlendOver(row[x], color | (alpha << 24));
        }
    }
}
