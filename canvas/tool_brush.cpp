// Brushes and retouch brushes. A stroke is one pending undo stroke: each dab saves the 64 x 64
// tiles it touches before changing them. The Brush, Eraser, Clone and Healing Brush, and the
// marks of Spot Healing, compute every pixel from its colour before the stroke through the
// stroke's coverage mask, so overlapping dabs never build up beyond the stroke's own coverage;
// Blur, Smudge, Sharpen, Sponge and Burn work on the current pixels and build up. The two
// healing tools replace what the stroke painted by the healing solver at the mouse-up.
#include "canvas/tool_brush.h"

#include <cmath>
#include <cstring>

#include "canvas/tools.h"
#include "engine/effects.h"
#include "engine/heal.h"
#include "engine/links.h"
#include "engine/undo.h"

struct StrokeState {
    u8 *mask;            // coverage of the stroke per canvas pixel; zero between strokes
    size_t maskSize;     // bytes of mask
    i32 width, height;   // the canvas the stroke paints on
    Rect rect;           // dab rectangles that touched mask; empty at the stroke's start
    u32 colour;          // the button colour of the stroke
    double dabRemaining; // distance along the path to the next dab
    u32 *patch;          // smudge patch, patchSide x patchSide, owned
    i32 patchSide;
    u8 picked;           // the patch holds pixels picked up in this stroke
    u32 *copy;           // scratch copy of a dab's neighbourhood (Blur, Sharpen), owned
    size_t copyCapacity; // pixels
};
static StrokeState gStroke;

// Dither generators for the whole run; a dab that changes no pixel leaves its state as it was.
static u32 gSpongeNoise = 0x12D687u;
static u32 gSharpenNoise = 0x74CBB1u;

// The next value in [0, 1) of a 32-bit linear congruential generator.
static float NextNoise(u32 *state) {
    *state = *state * 1664525u + 1013904223u;
    return (float)(*state >> 8) * (1.0f / 16777216.0f);
}

static const Rect NoRect = {0, 0, 0, 0};


static const wchar_t *StrokeLabel(i32 tool) {
    switch (tool) {
    case ToolIdBrush: return L"Brush";
    case ToolIdEraser: return L"Erase";
    case ToolIdBlur: return L"Blur";
    case ToolIdSmudge: return L"Smudge";
    case ToolIdSharpen: return L"Sharpen";
    case ToolIdClone: return L"Clone";
    case ToolIdSpotHeal: return L"Spot Healing";
    case ToolIdHeal: return L"Healing Brush";
    case ToolIdSponge: return L"Sponge";
    default: return L"Burn";
    }
}

// The layer the stroke paints on is the active one; its index for invalidation.
static i32 ActiveIndex(Document *doc) {
    DocActiveLayer(doc);
    return doc->activeLayer;
}

static bool MaskReady(const Layer *layer) {
    return gStroke.mask && gStroke.width == layer->width && gStroke.height == layer->height;
}

void ToolDabRect(Rect *out, i32 width, i32 height, float cx, float cy, float r) {
    i32 x0 = MaxI((i32)floorf(cx - r - 1.0f), 0), y0 = MaxI((i32)floorf(cy - r - 1.0f), 0);
    i32 x1 = MaxI(MinI((i32)ceilf(cx + r + 1.0f) + 1, width), x0);
    i32 y1 = MaxI(MinI((i32)ceilf(cy + r + 1.0f) + 1, height), y0);
    *out = Rect{x0, y0, x1, y1};
}

// One dab's footprint: the weight w (0..1] of every pixel it touches, from the distance of the
// pixel's centre to the dab's centre in single precision, and the selection value m there.
struct Dab {
    float cx, cy, r, hr;  // hr: the radius painted at full strength
    bool hard;            // hardness 97 and above: a disc with one pixel of soft edge
    Rect rect;
};

static bool MakeDab(Dab *d, const Layer *layer, float x, float y) {
    d->cx = x;
    d->cy = y;
    d->r = (float)gTool.current.size * 0.5f;
    float h = (float)gTool.current.hardness / 100.0f;
    d->hard = h >= 0.97f;
    d->hr = h * d->r;
    ToolDabRect(&d->rect, layer->width, layer->height, x, y, d->r);
    return !RectIsEmpty(d->rect);
}

template <typename PixelFn>
static void ForEachDabPixel(const Dab &d, const Document *doc, PixelFn fn) {
    const float outer = d.r + 0.5f, soft = d.r - d.hr + 0.5f;
    for (i32 y = d.rect.y0; y < d.rect.y1; y++) {
        float dy = ((float)y + 0.5f) - d.cy;
        const u8 *mrow = doc->selMask ? doc->selMask + (size_t)y * doc->width : nullptr;
        for (i32 x = d.rect.x0; x < d.rect.x1; x++) {
            float dx = ((float)x + 0.5f) - d.cx;
            float dist = sqrtf(dx * dx + dy * dy);
            float w;
            if (d.hard) {
                w = outer - dist;
                if (w <= 0.0f) continue;
                if (w > 1.0f) w = 1.0f;
            } else if (dist <= d.hr) {
                w = 1.0f;
            } else if (dist >= outer) {
                continue;
            } else {
                float u = 1.0f - (dist - d.hr) / soft;
                w = (3.0f - 2.0f * u) * u * u;
            }
            u32 m = mrow ? mrow[x] : 255u;
            if (!m) continue;
            fn(x, y, w, m);
        }
    }
}

// The coverage of a weight as a byte: trunc(w x 255 + 0.5), 255 from w = 1.
static u32 Coverage(float w) { return w >= 1.0f ? 255u : (u32)(w * 255.0f + 0.5f); }

// ---- Dabs that paint from the pixels before the stroke ----

// The frame these dabs share: the tiles are saved, each pixel with a coverage c of at least 1
// goes to fn(x, y, c, m, the stroke's coverage byte there, the pixel), and the dab's rectangle
// joins the stroke's.
template <typename PixelFn>
static void CoverageDab(Document *doc, Layer *layer, float x, float y, PixelFn fn) {
    Dab d;
    if (!MakeDab(&d, layer, x, y) || !MaskReady(layer)) return;
    UndoStrokeSaveRect(doc, d.rect);
    ForEachDabPixel(d, doc, [&](i32 px, i32 py, float w, u32 m) {
        u32 c = Coverage(w);
        if (c < 1) return;
        fn(px, py, c, m, gStroke.mask[(size_t)py * gStroke.width + px], layer->pixels[(size_t)py * layer->width + px]);
    });
    gStroke.rect = RectUnion(gStroke.rect, d.rect);
    LayerInvalidateRect(doc, ActiveIndex(doc), d.rect);
}

void ToolBrushDab(Document *doc, Layer *layer, float x, float y, u8 erase) {
    const u32 opacity = (u32)gTool.current.opacity;
    const u32 rgb = gStroke.colour & 0xFFFFFFu, other = ToolOtherColour() | 0xFF000000u;
    const bool onBackground = erase && layer->background;
    CoverageDab(doc, layer, x, y, [&](i32 px, i32 py, u32 c, u32 m, u8 &seen, u32 &p) {
        if (seen >= c) return;
        seen = (u8)c;
        u32 a = c * opacity / 100 * m / 255;
        u32 o = UndoStrokeOriginalPixel(doc, px, py);
        if (!erase) p = BlendOver(o, rgb | a << 24);
        else if (onBackground) p = LerpArgb(o, other, (i32)a);
        else p = (o & 0xFFFFFFu) | Div255((o >> 24) * (255 - a)) << 24;
    });
}

static void CloneDab(Document *doc, Layer *layer, float x, float y) {
    const u32 opacity = (u32)gTool.current.opacity;
    const i32 ox = gToolClone.offsetX, oy = gToolClone.offsetY;
    CoverageDab(doc, layer, x, y, [&](i32 px, i32 py, u32 c, u32 m, u8 &cov, u32 &p) {
        // Coverage builds up as a union: a + (1 - a) x c.
        u32 old = cov, now = old + ((255 - old) * c + 127) / 255;
        if (now <= old) return;
        cov = (u8)now;
        i64 sx = (i64)px + ox, sy = (i64)py + oy;
        if (sx < 0 || sy < 0 || sx >= layer->width || sy >= layer->height) return;
        u32 s = UndoStrokeOriginalPixel(doc, (i32)sx, (i32)sy);
        u32 alpha = now * opacity / 100 * m / 255 * (s >> 24) / 255;
        if (alpha >= 1) p = BlendOver(UndoStrokeOriginalPixel(doc, px, py), (s & 0xFFFFFFu) | alpha << 24);
    });
}

// Spot Healing only marks the painted area in grey during the stroke.
static void SpotMarkDab(Document *doc, Layer *layer, float x, float y) {
    CoverageDab(doc, layer, x, y, [&](i32 px, i32 py, u32 c, u32, u8 &seen, u32 &p) {
        if (seen >= c) return;
        seen = (u8)c;
        u32 o = UndoStrokeOriginalPixel(doc, px, py);
        p = LerpArgb(o, 0x282828u | (o & 0xFF000000u), (i32)(c * 150 / 255));
    });
}

// ---- Dabs that work on the current pixels ----

// Copies the dab rectangle grown by 1 (clipped to the layer) into the scratch buffer.
static Rect CopyAround(const Layer *layer, Rect r) {
    Rect g = RectGrow(r, 1, layer->width, layer->height);
    size_t n = (size_t)(g.x1 - g.x0) * (size_t)(g.y1 - g.y0);
    if (n > gStroke.copyCapacity) {
        XFree(gStroke.copy);
        gStroke.copy = (u32 *)XMalloc(n * sizeof(u32));
        gStroke.copyCapacity = n;
    }
    i32 gw = g.x1 - g.x0;
    for (i32 y = g.y0; y < g.y1; y++)
        memcpy(gStroke.copy + (size_t)(y - g.y0) * gw, layer->pixels + (size_t)y * layer->width + g.x0,
               (size_t)gw * sizeof(u32));
    return g;
}

// Alpha-weighted 3 x 3 average of the copy around (px, py), coordinates clamped into the copied
// area so there are always nine samples; false when the nine are all transparent.
static bool Average3x3(Rect g, i32 px, i32 py, u32 *sumA, u32 avg[3]) {
    i32 gw = g.x1 - g.x0;
    u32 sa = 0, sr = 0, sg = 0, sb = 0;
    for (i32 j = -1; j <= 1; j++) {
        i32 y = MinI(MaxI(py + j, g.y0), g.y1 - 1);
        const u32 *row = gStroke.copy + (size_t)(y - g.y0) * gw;
        for (i32 i = -1; i <= 1; i++) {
            u32 p = row[MinI(MaxI(px + i, g.x0), g.x1 - 1) - g.x0];
            u32 a = p >> 24;
            sa += a;
            sr += ((p >> 16) & 255) * a;
            sg += ((p >> 8) & 255) * a;
            sb += (p & 255) * a;
        }
    }
    *sumA = sa;
    if (!sa) return false;
    avg[0] = sr / sa;
    avg[1] = sg / sa;
    avg[2] = sb / sa;
    return true;
}

static void BlurDab(Document *doc, Layer *layer, float x, float y) {
    Dab d;
    if (!MakeDab(&d, layer, x, y)) return;
    Rect g = CopyAround(layer, d.rect);
    UndoStrokeSaveRect(doc, d.rect);
    const float k = (float)gTool.current.strength / 100.0f * 0.5f;
    ForEachDabPixel(d, doc, [&](i32 px, i32 py, float w, u32 m) {
        u32 sa, avg[3], mean = 0;
        if (Average3x3(g, px, py, &sa, avg)) mean = (sa / 9) << 24 | avg[0] << 16 | avg[1] << 8 | avg[2];
        i32 t = MinI((i32)(w * k * 255.0f * (float)m / 255.0f), 255);
        u32 &p = layer->pixels[(size_t)py * layer->width + px];
        p = LerpArgb(p, mean, t);
    });
    LayerInvalidateRect(doc, ActiveIndex(doc), d.rect);
}

static void SharpenDab(Document *doc, Layer *layer, float x, float y) {
    Dab d;
    if (!MakeDab(&d, layer, x, y)) return;
    Rect g = CopyAround(layer, d.rect);
    UndoStrokeSaveRect(doc, d.rect);
    const float s = (float)gTool.current.strength / 100.0f, k = s * s * 0.12f;
    const i32 gw = g.x1 - g.x0;
    u32 noiseBefore = gSharpenNoise;
    bool changed = false;
    ForEachDabPixel(d, doc, [&](i32 px, i32 py, float w, u32 m) {
        u32 p = gStroke.copy[(size_t)(py - g.y0) * gw + (px - g.x0)];
        u32 sa, avg[3];
        if (!(p >> 24) || !Average3x3(g, px, py, &sa, avg)) return;
        float wk = w * k * (float)m / 255.0f;
        u32 out = p & 0xFF000000u;
        for (i32 c = 0; c < 3; c++) {
            i32 sh = 16 - 8 * c, v = (i32)((p >> sh) & 255);
            float delta = (float)(v - (i32)avg[c]) * wk;
            delta = delta < -6.0f ? -6.0f : delta > 6.0f ? 6.0f : delta;
            delta = floorf(delta + NextNoise(&gSharpenNoise));
            out |= ClampByte(v + (i32)delta) << sh;
        }
        changed |= out != p;
        layer->pixels[(size_t)py * layer->width + px] = out;
    });
    if (!changed) gSharpenNoise = noiseBefore;
    LayerInvalidateRect(doc, ActiveIndex(doc), d.rect);
}

void ToolSmudgePickup(Layer *layer, float x, float y) {
    i32 R = (i32)ceilf((float)gTool.current.size * 0.5f), side = 2 * R + 3;
    if (side != gStroke.patchSide) {
        XFree(gStroke.patch);
        gStroke.patch = (u32 *)XMalloc((size_t)side * side * sizeof(u32));
        gStroke.patchSide = side;
    }
    i32 ox = (i32)floorf(x) - R - 1, oy = (i32)floorf(y) - R - 1;
    for (i32 j = 0; j < side; j++)
        for (i32 i = 0; i < side; i++) {
            i32 lx = ox + i, ly = oy + j;
            bool inside = lx >= 0 && ly >= 0 && lx < layer->width && ly < layer->height;
            gStroke.patch[(size_t)j * side + i] = inside ? layer->pixels[(size_t)ly * layer->width + lx] : 0;
        }
    gStroke.picked = 1;
}

// The patch was picked up around the previous dab, so colour travels with the pointer.
static void SmudgeDab(Document *doc, Layer *layer, float x, float y) {
    if (!gStroke.picked) {
        ToolSmudgePickup(layer, x, y);
        return;
    }
    Dab d;
    if (!MakeDab(&d, layer, x, y)) return;
    i32 R = (i32)ceilf(d.r), side = 2 * R + 3;
    if (side == gStroke.patchSide) {  // the size can change between dabs ("[" and "]")
        UndoStrokeSaveRect(doc, d.rect);
        const i32 ox = (i32)floorf(x) - R - 1, oy = (i32)floorf(y) - R - 1;
        const float k = (float)gTool.current.strength / 100.0f * 0.8f;
        ForEachDabPixel(d, doc, [&](i32 px, i32 py, float w, u32 m) {
            i32 i = px - ox, j = py - oy;
            if (i < 0 || j < 0 || i >= side || j >= side) return;
            i32 t = MinI((i32)((float)m * (w * k * 255.0f) / 255.0f), 255);
            u32 &p = layer->pixels[(size_t)py * layer->width + px];
            p = LerpArgb(p, gStroke.patch[(size_t)j * side + i], t);
        });
        LayerInvalidateRect(doc, ActiveIndex(doc), d.rect);
    }
    ToolSmudgePickup(layer, x, y);
}

static float SmoothStep(float t) { return (3.0f - 2.0f * t) * t * t; }

// Sponge lowers the saturation, Burn raises it, each within the tonal range chosen.
void ToolSpongeBurnDab(Document *doc, Layer *layer, float x, float y, u8 burn) {
    Dab d;
    if (!MakeDab(&d, layer, x, y)) return;
    UndoStrokeSaveRect(doc, d.rect);
    const float k = powf((float)gTool.current.exposure / 100.0f, 1.3f) * 0.04f;
    const i32 range = gTool.current.range;
    u32 noiseBefore = gSpongeNoise;
    bool changed = false;
    ForEachDabPixel(d, doc, [&](i32 px, i32 py, float w, u32 m) {
        u32 &p = layer->pixels[(size_t)py * layer->width + px];
        if (!(p >> 24)) return;
        w *= k;
        float ch[3] = {(float)((p >> 16) & 255), (float)((p >> 8) & 255), (float)(p & 255)};
        float lum = 0.299f * ch[0] + 0.587f * ch[1] + 0.114f * ch[2], L = lum / 255.0f, t;
        switch (range) {
        case 1:
            t = (L - 0.15f) * 4.0f;
            if (t > 1.0f) w = 0.0f;
            else if (t >= 0.0f) w *= 1.0f - SmoothStep(t);
            break;
        case 2:
            t = fabsf(L - 0.5f) / 0.2f;
            w = t >= 1.0f ? 0.0f : w * (1.0f - SmoothStep(t));
            break;
        case 3:
            t = (L - 0.6f) * 4.0f;
            if (t < 0.0f) w = 0.0f;
            else if (t <= 1.0f) w *= SmoothStep(t);
            break;
        }
        float a = (float)m * w / 255.0f;
        if (a <= 0.0f) return;
        float f;
        if (!burn) {
            f = 1.0f - a;
        } else {
            // The factor never pushes a channel outside 0..255.
            f = 1.0f + a;
            for (float c : ch) {
                float dc = c - lum;
                if (dc > 0.5f) f = fminf(f, (255.0f - lum) / dc);
                else if (dc < -0.5f) f = fminf(f, -lum / dc);
            }
            f = fmaxf(f, 1.0f);
        }
        u32 out = p & 0xFF000000u;
        for (i32 c = 0; c < 3; c++) {
            i32 v = (i32)((ch[c] - lum) * f + lum + NextNoise(&gSpongeNoise));
            out |= ClampByte(v) << (16 - 8 * c);
        }
        changed |= out != p;
        p = out;
    });
    if (!changed) gSpongeNoise = noiseBefore;
    LayerInvalidateRect(doc, ActiveIndex(doc), d.rect);
}

void ToolPaintDab(Document *doc, float x, float y) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    switch (gTool.tool) {
    case ToolIdBrush: ToolBrushDab(doc, layer, x, y, 0); break;
    case ToolIdEraser: ToolBrushDab(doc, layer, x, y, 1); break;
    case ToolIdBlur: BlurDab(doc, layer, x, y); break;
    case ToolIdSmudge: SmudgeDab(doc, layer, x, y); break;
    case ToolIdSharpen: SharpenDab(doc, layer, x, y); break;
    case ToolIdClone:
    case ToolIdHeal: CloneDab(doc, layer, x, y); break;
    case ToolIdSpotHeal: SpotMarkDab(doc, layer, x, y); break;
    case ToolIdSponge: ToolSpongeBurnDab(doc, layer, x, y, 0); break;
    case ToolIdBurn: ToolSpongeBurnDab(doc, layer, x, y, 1); break;
    default: break;
    }
}

// ---- Strokes ----

void ToolStrokeResetSpacing() { gStroke.dabRemaining = 0.0; }

// Returns whether a stroke (and so a drag) began. A Ctrl+click of the Clone and Healing Brush
// sets their source instead.
bool ToolStrokeBegin(Document *doc, double x, double y, i32 button, i32 mods) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return false;
    const i32 tool = gTool.tool;
    if (tool == ToolIdClone || tool == ToolIdHeal) {
        ToolCloneState &c = gToolClone;
        if (mods & ToolModCtrl) {
            c.sourceX = x;
            c.sourceY = y;
            c.sourceSet = 1;
            c.offsetKnown = 0;
            EngineNotifyChange(doc, ChangeSelection, NoRect);
            return false;
        }
        if (!c.sourceSet) return false;
        if (!(c.offsetKnown && gTool.current.cloneconst)) {
            c.offsetX = ToolFloorPixel(c.sourceX - x + 0.5);
            c.offsetY = ToolFloorPixel(c.sourceY - y + 0.5);
            c.offsetKnown = 1;
        }
        c.strokeActive = 1;
    }
    gStroke.colour = ToolButtonColour(button);
    size_t n = (size_t)layer->width * (size_t)layer->height;
    if (!gStroke.mask || n != gStroke.maskSize) {
        XFree(gStroke.mask);
        gStroke.mask = (u8 *)XCalloc(n ? n : 1, 1);
        gStroke.maskSize = n;
    }
    gStroke.width = layer->width;
    gStroke.height = layer->height;
    gStroke.picked = 0;
    gStroke.rect = NoRect;
    UndoStrokeBeginKeepOffCanvas(doc, ActiveIndex(doc), StrokeLabel(tool));
    ToolPaintDab(doc, (float)x, (float)y);
    gStroke.dabRemaining = fmax(gTool.current.size * gTool.current.spacing / 100.0, 1.0);
    return true;
}

// Dabs at a fixed spacing along the path from the previous event's point.
void ToolStrokeDrag(Document *doc, double lastX, double lastY, double x, double y) {
    const i32 tool = gTool.tool, size = gTool.current.size;
    bool fixedStep = tool == ToolIdBlur || tool == ToolIdSmudge || tool == ToolIdSharpen || tool == ToolIdSpotHeal ||
                     tool == ToolIdSponge || tool == ToolIdBurn;
    double step = fixedStep ? fmax(size * 0.08, 1.0) : fmax(size * gTool.current.spacing / 100.0, 1.0);
    double dx = x - lastX, dy = y - lastY, len = sqrt(dx * dx + dy * dy);
    if (len < 1e-6) return;
    if (len < gStroke.dabRemaining) {
        gStroke.dabRemaining -= len;
        return;
    }
    double pos = gStroke.dabRemaining, left = len - pos;
    ToolPaintDab(doc, (float)(lastX + dx * pos / len), (float)(lastY + dy * pos / len));
    while (left >= step) {
        pos += step;
        left -= step;
        ToolPaintDab(doc, (float)(lastX + dx * pos / len), (float)(lastY + dy * pos / len));
    }
    gStroke.dabRemaining = step - left;
}

// Spot Healing and the Healing Brush: the area the stroke covered is healed from the pixels as
// they were before the stroke, weighted by its coverage and the selection.
static void HealStroke(Document *doc, Layer *layer, bool useOffset) {
    Rect r = RectClip(gStroke.rect, layer->width, layer->height);
    if (RectIsEmpty(r) || !MaskReady(layer)) return;
    const i32 w = layer->width, h = layer->height;
    const size_t n = (size_t)w * (size_t)h;
    u32 *before = (u32 *)XMalloc(n * sizeof(u32));
    memcpy(before, layer->pixels, n * sizeof(u32));
    u8 *mask = (u8 *)XCalloc(n, 1);
    Rect b = NoRect;
    for (i32 y = r.y0; y < r.y1; y++) {
        const u8 *srow = doc->selMask ? doc->selMask + (size_t)y * doc->width : nullptr;
        for (i32 x = r.x0; x < r.x1; x++) {
            size_t i = (size_t)y * w + x;
            before[i] = UndoStrokeOriginalPixel(doc, x, y);
            u32 m = srow ? srow[x] : 255u;
            mask[i] = (u8)(gStroke.mask[(size_t)y * gStroke.width + x] * m / 255);
            if (mask[i]) b = RectUnion(b, Rect{x, y, x + 1, y + 1});
        }
    }
    u32 *out = (u32 *)XMalloc(n * sizeof(u32));
    memcpy(out, before, n * sizeof(u32));
    if (!RectIsEmpty(b))
        HealRegion(before, w, h, mask, b, useOffset, gToolClone.offsetX, gToolClone.offsetY, gTool.current.opacity,
                   out);
    for (i32 y = r.y0; y < r.y1; y++)
        memcpy(layer->pixels + (size_t)y * w + r.x0, out + (size_t)y * w + r.x0, (size_t)(r.x1 - r.x0) * sizeof(u32));
    LayerInvalidateRect(doc, ActiveIndex(doc), r);
    XFree(out);
    XFree(mask);
    XFree(before);
}

void ToolStrokeEnd(Document *doc) {
    gToolClone.strokeActive = 0;
    const i32 tool = gTool.tool;
    Layer *layer = DocActiveLayer(doc);
    if ((tool == ToolIdSpotHeal || tool == ToolIdHeal) && layer && doc->pendingStroke)
        HealStroke(doc, layer, tool == ToolIdHeal);
    UndoStrokeCommit(doc);
    ToolClearStrokeMask(doc);
}

// The saved tiles go back; no record is left.
void ToolStrokeAbort(Document *doc) {
    gToolClone.strokeActive = 0;
    UndoStrokeCancel(doc);
    ToolClearStrokeMask(doc);
}

void ToolClearStrokeMask(Document *) {
    Rect r = gStroke.rect;
    gStroke.rect = NoRect;
    if (!gStroke.mask) return;
    r = RectClip(r, gStroke.width, gStroke.height);
    for (i32 y = r.y0; y < r.y1 && r.x0 < r.x1; y++)
        memset(gStroke.mask + (size_t)y * gStroke.width + r.x0, 0, (size_t)(r.x1 - r.x0));
}
