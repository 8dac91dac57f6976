#include "lensflare.h"

#include <cmath>
#include <cstring>

enum FlareKind : i32 { FlareGlow = 0, FlareGhost = 1, FlareRing = 2, FlareStreak = 3, FlareRays = 4 };

// One drawn element, in buffer pixels.
struct FlareElement {
    i32 kind;
    float cx, cy;
    float r;
    float aspect;     // vertical stretch of ghosts and rings
    float width;      // ring width or streak thickness
    float red, green, blue;
    float intensity;
    i32 count;        // polygon sides of a ghost (0 round) or number of rays
    float angle;      // radians
};

// Band context; the element list is owned by FilterLensFlare and only read by the bands.
struct LensFlareJob {
    const FlareElement *elements;
    i32 count;
    i32 width, height;
    u32 *pixels;
};

// One row of a lens table: radius and width in units of the scaled diagonal, intensity in
// units of the brightness, t the place on the line from the light (0) through the centre (1).
struct FlareTableRow {
    i32 kind;
    float t, radius, aspect, width;
    float red, green, blue;
    float intensity;
    i32 count;
    float angle;
};

// Ghosts and rings of the three spherical lenses are round (aspect 1).
static const FlareTableRow kZoom[] = {
    {FlareGlow, 0, 0.03f, 1, 0, 1.0f, 0.95f, 0.85f, 1.6f, 0, 0},
    {FlareGlow, 0, 0.12f, 1, 0, 1.0f, 0.8f, 0.5f, 0.55f, 0, 0},
    {FlareGlow, 0, 0.6f, 1, 0, 1.0f, 0.9f, 0.75f, 0.1f, 0, 0},
    {FlareRays, 0, 0.38f, 1, 0, 1.0f, 0.92f, 0.8f, 0.45f, 12, 0.2f},
    {FlareRing, 0, 0.23f, 1, 0.01f, 0.5f, 0.85f, 1.0f, 0.28f, 0, 0},
    {FlareGhost, 0.28f, 0.03f, 1, 0, 0.5f, 1.0f, 0.5f, 0.26f, 6, 0.3f},
    {FlareGhost, 0.52f, 0.06f, 1, 0, 1.0f, 0.5f, 0.9f, 0.16f, 6, 0.3f},
    {FlareGhost, 0.78f, 0.024f, 1, 0, 0.4f, 0.6f, 1.0f, 0.3f, 6, 0.3f},
    {FlareGhost, 1.15f, 0.05f, 1, 0, 1.0f, 0.7f, 0.3f, 0.2f, 6, 0.3f},
    {FlareGhost, 1.5f, 0.085f, 1, 0, 0.5f, 1.0f, 0.9f, 0.12f, 6, 0.3f},
    {FlareGhost, 1.95f, 0.034f, 1, 0, 1.0f, 0.4f, 0.4f, 0.24f, 6, 0.3f},
};

static const FlareTableRow kPrime35[] = {
    {FlareGlow, 0, 0.024f, 1, 0, 1.0f, 0.97f, 0.9f, 1.5f, 0, 0},
    {FlareGlow, 0, 0.09f, 1, 0, 1.0f, 0.88f, 0.65f, 0.45f, 0, 0},
    {FlareGlow, 0, 0.55f, 1, 0, 1.0f, 0.92f, 0.8f, 0.08f, 0, 0},
    {FlareRays, 0, 0.26f, 1, 0, 1.0f, 0.95f, 0.85f, 0.3f, 6, 0},
    {FlareRing, 0, 0.15f, 1, 0.008f, 1.0f, 0.8f, 0.5f, 0.12f, 0, 0},
    {FlareGhost, 0.4f, 0.04f, 1, 0, 1.0f, 0.75f, 0.45f, 0.2f, 0, 0},
    {FlareGhost, 0.9f, 0.025f, 1, 0, 0.55f, 0.85f, 1.0f, 0.16f, 0, 0},
    {FlareGhost, 1.4f, 0.06f, 1, 0, 0.9f, 0.55f, 1.0f, 0.12f, 0, 0},
};

static const FlareTableRow kPrime105[] = {
    {FlareGlow, 0, 0.034f, 1, 0, 1.0f, 0.96f, 0.88f, 1.4f, 0, 0},
    {FlareGlow, 0, 0.15f, 1, 0, 1.0f, 0.85f, 0.6f, 0.55f, 0, 0},
    {FlareGlow, 0, 0.65f, 1, 0, 1.0f, 0.9f, 0.78f, 0.12f, 0, 0},
    {FlareRing, 0, 0.3f, 1, 0.02f, 1.0f, 0.9f, 0.7f, 0.14f, 0, 0},
    {FlareGhost, 0.6f, 0.09f, 1, 0, 1.0f, 0.75f, 0.45f, 0.13f, 0, 0},
    {FlareGhost, 1.1f, 0.07f, 1, 0, 0.55f, 0.8f, 1.0f, 0.11f, 0, 0},
    {FlareGhost, 1.55f, 0.045f, 1, 0, 1.0f, 0.6f, 0.8f, 0.1f, 0, 0},
};

static const FlareTableRow kAnamorphic[] = {
    {FlareGlow, 0, 0.02f, 1, 0, 0.9f, 0.95f, 1.0f, 1.5f, 0, 0},
    {FlareGlow, 0, 0.07f, 1, 0, 0.55f, 0.75f, 1.0f, 0.5f, 0, 0},
    {FlareGlow, 0, 0.55f, 1, 0, 0.6f, 0.75f, 1.0f, 0.07f, 0, 0},
    {FlareStreak, 0, 0.7f, 1, 0.0045f, 0.35f, 0.6f, 1.0f, 1.0f, 0, 0},
    {FlareStreak, 0, 0.28f, 1, 0.012f, 0.8f, 0.9f, 1.0f, 0.45f, 0, 0},
    {FlareStreak, 0, 0.45f, 1, 0.003f, 1.0f, 0.7f, 0.35f, 0.35f, 0, 0},
    {FlareGhost, 0.45f, 0.022f, 2.4f, 0, 0.3f, 1.0f, 0.8f, 0.26f, 0, 0},
    {FlareGhost, 0.85f, 0.04f, 2.4f, 0, 1.0f, 0.6f, 0.2f, 0.23f, 0, 0},
    {FlareGhost, 1.25f, 0.018f, 2.4f, 0, 0.7f, 0.4f, 1.0f, 0.2f, 0, 0},
    {FlareGhost, 1.7f, 0.05f, 2.4f, 0, 0.3f, 0.7f, 1.0f, 0.17f, 0, 0},
    {FlareRing, 0, 0.2f, 2.2f, 0.007f, 0.4f, 0.7f, 1.0f, 0.1f, 0, 0},
};

static const i32 kMaxElements = 11;

// Places a lens's elements on a width x height buffer; returns their count.
static i32 LensFlareBuildElements(const LensFlareParams *p, i32 width, i32 height, FlareElement *out) {
    const FlareTableRow *table;
    i32 count;
    switch (p->lens) {
    case 0: table = kZoom, count = (i32)(sizeof(kZoom) / sizeof(kZoom[0])); break;
    case 1: table = kPrime35, count = (i32)(sizeof(kPrime35) / sizeof(kPrime35[0])); break;
    case 2: table = kPrime105, count = (i32)(sizeof(kPrime105) / sizeof(kPrime105[0])); break;
    default: table = kAnamorphic, count = (i32)(sizeof(kAnamorphic) / sizeof(kAnamorphic[0])); break;
    }
    const float lx = p->x * (float)width, ly = p->y * (float)height;
    const float kx = (float)width / 2, ky = (float)height / 2;
    // The unit of every radius: the buffer's diagonal scaled by the size.
    const float unit = (float)sqrt((double)width * width + (double)height * height) * p->size;
    for (i32 i = 0; i < count; i++) {
        const FlareTableRow &s = table[i];
        FlareElement &e = out[i];
        e.kind = s.kind;
        e.cx = lx + s.t * (kx - lx);
        e.cy = ly + s.t * (ky - ly);
        e.r = s.radius * unit;
        e.aspect = s.aspect;
        e.width = s.width * unit;
        e.red = s.red;
        e.green = s.green;
        e.blue = s.blue;
        e.intensity = s.intensity * p->brightness;
        e.count = s.count;
        e.angle = s.angle;
    }
    return count;
}

static inline float Smooth(float u) { return u * u * (3 - 2 * u); }

static inline void AddLight(float *acc, const FlareElement *e, float v) {
    v *= e->intensity;
    acc[0] += e->red * v;
    acc[1] += e->green * v;
    acc[2] += e->blue * v;
}

// Adds one element's light to the accumulator (3 floats per column: red, green, blue) of row y.
static void FlareAddElement(const FlareElement *e, i32 y, i32 width, float *acc) {
    const float r = e->r;
    float reachY, reachX;
    switch (e->kind) {
    case FlareGlow: reachY = reachX = 5 * r; break;
    case FlareGhost: reachY = e->aspect * 1.05f * r, reachX = 1.05f * r; break;
    case FlareRing: reachY = e->aspect * (r + 4 * e->width), reachX = r + 4 * e->width; break;
    case FlareStreak: reachY = 4 * e->width, reachX = r; break;
    default: reachY = reachX = r; break;
    }
    const float dy = ((float)y + 0.5f) - e->cy;
    if (!(fabsf(dy) <= reachY)) return;
    float left = floorf(e->cx - reachX), right = ceilf(e->cx + reachX);
    if (right < 0 || left > (float)(width - 1)) return;
    const i32 x0 = left < 0 ? 0 : (i32)left;
    const i32 x1 = right > (float)(width - 1) ? width - 1 : (i32)right;
    const float pi = 3.14159265f;

    switch (e->kind) {
    case FlareGlow: {
        const float r2 = r * r, dy2 = dy * dy;
        for (i32 x = x0; x <= x1; x++) {
            const float dx = ((float)x + 0.5f) - e->cx;
            const float d = (dx * dx + dy2) / r2;
            float v = 1 / ((1 + d) * (1 + d));
            // Beyond 5 radii the tail is faded linearly to nothing at 6.
            if (d > 25) v = v * (36 - d) / 11;
            if (v > 0) AddLight(acc + x * 3, e, v);
        }
        break;
    }
    case FlareGhost: {
        const float ay = dy / e->aspect;
        const i32 n = e->count;
        const float sector = n > 2 ? 2 * pi / (float)n : 0;
        const float half = n > 2 ? pi / (float)n : 0;
        const float cosHalf = n > 2 ? cosf(half) : 1;
        for (i32 x = x0; x <= x1; x++) {
            const float dx = ((float)x + 0.5f) - e->cx;
            float rho = sqrtf(ay * ay + dx * dx);
            if (n > 2) {
                // A regular polygon inscribed in the circle: the distance is stretched towards the
                // middle of each side.
                float theta = atan2f(ay, dx) - e->angle;
                theta = fmodf(theta, sector);
                if (theta < 0) theta += sector;
                rho = rho * cosf(theta - half) / cosHalf;
            }
            const float q = rho / r;
            const float edge = (1 - q) / 0.12f;
            if (edge < 0) continue;
            const float inner = (q - 0.2f) / 0.8f;
            const float body = inner < 0 ? 0.55f : 0.55f + 0.45f * Smooth(inner);
            const float v = edge <= 1 ? Smooth(edge) * body : body;
            if (v > 0) AddLight(acc + x * 3, e, v);
        }
        break;
    }
    case FlareRing: {
        const float ay = dy / e->aspect;
        for (i32 x = x0; x <= x1; x++) {
            const float dx = ((float)x + 0.5f) - e->cx;
            const float u = (sqrtf(dx * dx + ay * ay) - r) / e->width;
            const float v = expf(-u * u);
            if (v > 0) AddLight(acc + x * 3, e, v);
        }
        break;
    }
    case FlareStreak: {
        const float across = expf(-(dy / e->width) * (dy / e->width));
        for (i32 x = x0; x <= x1; x++) {
            const float dx = ((float)x + 0.5f) - e->cx;
            const float adx = fabsf(dx);
            float v = across / (adx / (0.18f * r) + 1);
            // The outer 40 % of the half-length fades out.
            const float s = (r - adx) / (0.4f * r);
            if (s < 0) continue;
            if (s <= 1) v *= Smooth(s);
            if (v > 0) AddLight(acc + x * 3, e, v);
        }
        break;
    }
    default: {
        const float rays = (float)e->count;
        for (i32 x = x0; x <= x1; x++) {
            const float dx = ((float)x + 0.5f) - e->cx;
            const float rho = sqrtf(dx * dx + dy * dy);
            if (rho > r) continue;
            const float theta = atan2f(dy, dx);
            const float c = fabsf(cosf(rays * (theta - e->angle) / 2));
            const float c2 = c * c, c4 = c2 * c2, c8 = c4 * c4, c16 = c8 * c8;
            const float p = c16 * c8 * c4;  // the 28th power: narrow spokes
            const float f = 1 - rho / r;
            const float v = 5 * f * f * p / (rho / (0.08f * r) + 1);
            if (v > 0) AddLight(acc + x * 3, e, v);
        }
        break;
    }
    }
}

// Adds a row of accumulated light to its pixels. e = 1 - exp(-light) saturates towards 1; on an
// opaque pixel the blend is a screen, on a transparent one the light's brightest channel
// becomes its alpha.
static void FlareCompositeRow(const float *acc, u32 *row, i32 width) {
    for (i32 x = 0; x < width; x++) {
        const float er = 1 - expf(-acc[x * 3 + 0]);
        const float eg = 1 - expf(-acc[x * 3 + 1]);
        const float eb = 1 - expf(-acc[x * 3 + 2]);
        if (er <= 0.0004f && eg <= 0.0004f && eb <= 0.0004f) continue;
        const u32 p = row[x];
        const float a = (float)(p >> 24) / 255;
        const float m = er > eg ? (er > eb ? er : eb) : (eg > eb ? eg : eb);
        const float na = a + (1 - a) * m;
        if (na < 0.0001f) continue;
        const float e[3] = {er, eg, eb};
        u32 out = 0;
        for (int c = 0; c < 3; c++) {
            const int sh = 16 - 8 * c;
            const float pc = (float)((p >> sh) & 255) / 255 * a;
            const float f = ((1 - pc) * e[c] + pc) / na * 255 + 0.5f;
            out |= (u32)(f < 0 ? 0 : (f > 255 ? 255 : (i32)f)) << sh;
        }
        const float fa = na * 255 + 0.5f;
        out |= (u32)(fa < 0 ? 0 : (fa > 255 ? 255 : (i32)fa)) << 24;
        row[x] = out;
    }
}

// Draws every element into the rows start..end-1 of the job's buffer.
static void ImgLensFlareRowsWorker(i32 start, i32 end, void *ctx) {
    const LensFlareJob *job = (const LensFlareJob *)ctx;
    const i32 width = job->width;
    float *acc = (float *)XMalloc((size_t)width * 3 * sizeof(float));
    for (i32 y = start; y < end; y++) {
        memset(acc, 0, (size_t)width * 3 * sizeof(float));
        for (i32 k = 0; k < job->count; k++) FlareAddElement(&job->elements[k], y, width, acc);
        FlareCompositeRow(acc, job->pixels + (size_t)y * width, width);
    }
    XFree(acc);
}

// Work units (ParallelForWork) of one element at one pixel, about what a faint glow costs;
// most elements reach only part of the buffer, so this overstates small flares a little.
static const i64 kFlareElementWork = 4;

// FilterFn: params is a LensFlareParams. The dialog's thumbnail is small enough to stay on the
// calling thread, where threads would cost more than they save.
void FilterLensFlare(u32 *pixels, i32 width, i32 height, const void *params) {
    if (!pixels || width <= 0 || height <= 0 || !params) return;
    FlareElement elements[kMaxElements];
    LensFlareJob job;
    job.count = LensFlareBuildElements((const LensFlareParams *)params, width, height, elements);
    job.elements = elements;
    job.width = width;
    job.height = height;
    job.pixels = pixels;
    ParallelForWork(height, (i64)width * height * job.count * kFlareElementWork, ImgLensFlareRowsWorker, &job);
}
