/*
 * Checks the canvas view renderer against a reference that computes every window pixel on its own,
 * straight from the sampling, checkerboard and outline rules. MakeDoc and AddSelection build
 * reproducible documents with mixed alpha and a soft selection. The View helper drives the real
 * ViewCache through full renders, dirty-rectangle updates and scrolls. Each result is compared
 * with RefView's output, or with another render, through SamePixels. The cases cover each sampling
 * mode, several DPIs, band and thread counts, and a 30000-pixel canvas at high zoom.
 */
#include "canvas/view_render.h"

#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/composite.h"

namespace {

// Both the render job and RefPixel use this colour for view pixels whose centre falls outside the
// image, so the two agree there.
const u32 kWorkspace = 0xFF141417;

// A document whose single layer mixes opaque, transparent and half-transparent areas with
// changing colours, so every branch of the samplers is exercised.
Document *MakeDoc(i32 w, i32 h, u32 seed) {
    u32 *px = (u32 *)XMalloc((size_t)w * h * 4);
    u32 s = seed;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            // A linear congruential step, so a given seed always yields the same pixels.
            s = s * 1664525u + 1013904223u;
            u32 a;
            // Diagonal bands repeat every 6: bands 0 and 1 are opaque, band 2 is fully transparent
            // and bands 3 to 5 take a random alpha. For example, x = 12, y = 4 gives (2 + 1) % 6 =
            // 3, a random alpha.
            i32 band = ((x / 5) + (y / 3)) % 6;
            if (band < 2)
                a = 255;
            else if (band == 2)
                a = 0;
            else
                a = (s >> 8) & 255;
            // Red ramps from 0 in the first column to 255 in the last. The guard stops a
            // 1-pixel-wide image from dividing by zero.
            u32 r = (u32)(x * 255 / (w > 1 ? w - 1 : 1)), g = (s >> 16) & 255, b = (u32)(y * 7) & 255;
            px[(size_t)y * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    Document *doc = DocFromPixels(w, h, px, 72);
    doc->fitMode = 0;
    return doc;
}

// An elliptical selection that touches the left edge, with soft values on both sides of 128.
void AddSelection(Document *doc) {
    i32 w = doc->width, h = doc->height;
    doc->selMask = (u8 *)XCalloc((size_t)w * h, 1);
    // The horizontal radius exceeds the centre by 0.5, so the ellipse reaches x = -0.5 and the
    // selection touches the left edge.
    double cx = w * 0.3, cy = h * 0.5, rx = w * 0.3 + 0.5, ry = h * 0.35;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double d = ((x + 0.5 - cx) / rx) * ((x + 0.5 - cx) / rx) + ((y + 0.5 - cy) / ry) * ((y + 0.5 - cy) / ry);
            // The steep ramp makes the soft rim straddle the selection threshold. d = 1 gives 120,
            // which is unselected, and d = 0.98 gives 132, which is selected. The result is then
            // clamped to 0..255.
            i32 v = (i32)((1.2 - d) * 600);
            doc->selMask[(size_t)y * w + x] = (u8)(v < 0 ? 0 : v > 255 ? 255 : v);
        }
    doc->selBounds = Rect{0, 0, w, h};
}

// ---- The reference: every view pixel computed on its own, straight from the rules. ----

struct RefParams {
    // Composited ARGB pixels, w * h of them, read row by row.
    const u32 *comp;
    // May be null, in which case RefView draws no outline.
    const u8 *mask;
    i32 w, h;
    // Screen pixels per image pixel, DPI included.
    double scale;
    // Screen position of the image's top-left corner.
    i32 ox, oy;
    i32 mode;
    // Checkerboard cell size in screen pixels.
    i32 cell;
};

// Puts a colour of alpha a over the window-anchored checkerboard at view column c and row. Grey is
// 204 or 153, alternating per cell. Alpha 0 gives plain grey, 255 gives the colour, and anything
// else blends with truncation. For example, r = 255, a = 128 over grey 204 gives (32640 + 25908) /
// 255 = 229.
u32 OverChecker(u32 a, i64 r, i64 g, i64 b, i32 c, i32 row, i32 cell) {
    i64 grey = ((c / cell) + (row / cell)) % 2 == 0 ? 204 : 153;
    if (a == 0) return 0xFF000000u | (u32)(grey * 0x010101);
    if (a == 255) return 0xFF000000u | (u32)(r << 16 | g << 8 | b);
    auto mix = [&](i64 ch) { return (ch * a + grey * (255 - a)) / 255; };
    return 0xFF000000u | (u32)(mix(r) << 16 | mix(g) << 8 | mix(b));
}

i64 Ch(u32 p, i32 shift) { return (p >> shift) & 255; }

u32 RefPixel(const RefParams &p, i32 c, i32 r) {
    // Maps the view pixel's centre into image space. With scale 2 and ox 10, column 15 gives u =
    // (15.5 - 10) / 2 = 2.75.
    double v = (r + 0.5 - p.oy) / p.scale, u = (c + 0.5 - p.ox) / p.scale;
    // Outside the image the workspace colour is returned directly, with no checkerboard.
    if (v < 0 || v >= p.h || u < 0 || u >= p.w) return kWorkspace;
    auto at = [&](i64 x, i64 y) { return p.comp[y * p.w + x]; };
    if (p.mode == VIEW_SAMPLE_NEAREST) {
        // u and v are non-negative here, so truncation picks the image pixel that contains the
        // centre.
        u32 q = at((i64)u, (i64)v);
        return OverChecker(q >> 24, Ch(q, 16), Ch(q, 8), Ch(q, 0), c, r, p.cell);
    }
    if (p.mode == VIEW_SAMPLE_BILINEAR) {
        // Image pixel centres lie at integer + 0.5, so subtracting 0.5 makes x0 the left
        // neighbour. Fractions are quantised to 1/256: x = 2.25 gives x0 = 2 and fx = 64.
        double x = u - 0.5, y = v - 0.5, x0 = std::floor(x), y0 = std::floor(y);
        i64 fx = (i64)((x - x0) * 256), fy = (i64)((y - y0) * 256);
        // Neighbours past the image's edges are clamped to its last row or column.
        auto cx = [&](double t) { return (i64)std::min(std::max(t, 0.0), (double)p.w - 1); };
        auto cy = [&](double t) { return (i64)std::min(std::max(t, 0.0), (double)p.h - 1); };
        u32 q[4] = {at(cx(x0), cy(y0)), at(cx(x0 + 1), cy(y0)), at(cx(x0), cy(y0 + 1)), at(cx(x0 + 1), cy(y0 + 1))};
        // The four weights always sum to 256 * 256 = 65536.
        i64 wt[4] = {(256 - fx) * (256 - fy), fx * (256 - fy), (256 - fx) * fy, fx * fy};
        // When all four neighbours are opaque, colours are averaged plainly. Otherwise each weight
        // is scaled by its neighbour's alpha, so transparent neighbours add no colour.
        bool opaque = true;
        for (u32 k : q) opaque = opaque && (k >> 24) == 255;
        i64 s = 0, sr = 0, sg = 0, sb = 0;
        for (int k = 0; k < 4; k++) {
            i64 weight = opaque ? wt[k] : wt[k] * (i64)(q[k] >> 24);
            s += weight;
            sr += weight * Ch(q[k], 16);
            sg += weight * Ch(q[k], 8);
            sb += weight * Ch(q[k], 0);
        }
        // Shifting right by 16 divides by the 65536 weight total, truncating.
        if (opaque) return 0xFF000000u | (u32)((sr >> 16) << 16 | (sg >> 16) << 8 | (sb >> 16));
        // Reached only when every neighbour carrying weight has alpha 0.
        if (s < 1) return OverChecker(0, 0, 0, 0, c, r, p.cell);
        // s >> 16 is the weighted mean alpha. Colours are alpha-weighted means, capped at 255
        // against rounding overshoot.
        return OverChecker((u32)(s >> 16), std::min<i64>(sr / s, 255), std::min<i64>(sg / s, 255),
                           std::min<i64>(sb / s, 255), c, r, p.cell);
    }
    // Box sampling takes the image range a view pixel covers, clamped to the image, and steps by a
    // third of its width so only a few samples are taken per axis. Start 3.3 and end 6.6 in an
    // image 10 wide give a = 3, b = 7, step 1.
    auto span = [](double start, double end, i32 size, i64 *a, i64 *b, i64 *step) {
        *a = std::min<i64>(std::max<i64>((i64)std::floor(start), 0), size - 1);
        *b = std::min<i64>(size, (i64)std::ceil(end));
        // Keeps at least one sample even where clamping collapses the range.
        if (*b < *a + 1) *b = *a + 1;
        *step = std::max<i64>((*b - *a) / 3, 1);
    };
    i64 ax, bx, sx, ay, by, sy;
    // The footprint uses the view pixel's edges (c and c + 1), not its centre.
    span((c - p.ox) / p.scale, (c + 1 - p.ox) / p.scale, p.w, &ax, &bx, &sx);
    span((r - p.oy) / p.scale, (r + 1 - p.oy) / p.scale, p.h, &ay, &by, &sy);
    i64 n = 0, A = 0, sr = 0, sg = 0, sb = 0;
    // Alpha is averaged over all n samples, transparent ones included, while each colour channel
    // is weighted by its sample's alpha.
    for (i64 y = ay; y < by; y += sy)
        for (i64 x = ax; x < bx; x += sx) {
            u32 q = at(x, y);
            i64 a = q >> 24;
            n++;
            A += a;
            sr += a * Ch(q, 16);
            sg += a * Ch(q, 8);
            sb += a * Ch(q, 0);
        }
    // Every sample transparent: checkerboard only.
    if (A == 0) return OverChecker(0, 0, 0, 0, c, r, p.cell);
    return OverChecker((u32)(A / n), sr / A, sg / A, sb / A, c, r, p.cell);
}

// Selection state of view pixel (c, r): -1 outside the image, else 0 or 1.
int RefSelected(const RefParams &p, i32 c, i32 r) {
    double u = (c + 0.5 - p.ox) / p.scale, v = (r + 0.5 - p.oy) / p.scale;
    if (u < 0 || v < 0 || u >= p.w || v >= p.h) return -1;
    // Reads the mask at the image pixel under the view pixel's centre; 128 and above counts as
    // selected.
    return p.mask[(i64)v * p.w + (i64)u] >= 128;
}

// Fills the view with RefPixel first, then paints the outline over those pixels.
std::vector<u32> RefView(const RefParams &p, i32 cw, i32 ch) {
    std::vector<u32> out((size_t)cw * ch);
    for (i32 r = 0; r < ch; r++)
        for (i32 c = 0; c < cw; c++) out[(size_t)r * cw + c] = RefPixel(p, c, r);
    if (!p.mask) return out;
    for (i32 r = 0; r < ch; r++)
        for (i32 c = 0; c < cw; c++) {
            int s = RefSelected(p, c, r);
            if (s < 0) continue;
            // A neighbour outside the image counts as unselected, so a selection that reaches the
            // image's right or bottom end is outlined just inside it.
            int right = RefSelected(p, c + 1, r) == 1, below = RefSelected(p, c, r + 1) == 1;
            // True when half a pixel to the left or above lies before the image's start. Selected
            // pixels in the image's first visible column or row are then outlined too.
            bool edge = (c - 0.5 - p.ox) / p.scale < 0 || (r - 0.5 - p.oy) / p.scale < 0;
            // Dashes are anchored to the window: (c + r) & 4 alternates every four steps along a
            // diagonal, so c + r = 0..3 is white and 4..7 is black.
            if (s != right || s != below || (s && edge))
                out[(size_t)r * cw + c] = ((c + r) & 4) == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        }
    return out;
}

// ---- The renderer under test. ----

struct View {
    std::vector<u32> pixels;
    ViewCache cache = {};
    i32 width, height;
    // The sentinel fill makes any pixel the renderer fails to write show up as a difference.
    View(i32 w, i32 h) : pixels((size_t)w * h, 0xDEADBEEF), width(w), height(h) {
        // The cache renders straight into this vector's storage, so the vector must never be
        // resized while the cache is alive.
        ViewCacheResize(&cache, pixels.data(), w, h);
    }
    ~View() { ViewCacheFree(&cache); }
    CanvasRenderJob Job(Document *doc, u8 smooth, u32 dpi) const {
        CanvasRenderJob job;
        // Geometry comes from the document's current zoom and scroll each time, so a job reflects
        // any change made since the previous call.
        ViewRenderJobInit(&job, doc, ViewGeometryFor(doc, width, height, dpi), smooth, dpi, kWorkspace);
        return job;
    }
    void Render(Document *doc, u8 smooth, u32 dpi) {
        CanvasRenderJob job = Job(doc, smooth, dpi);
        ViewCacheRender(&cache, &job);
    }
    void RenderAll(Document *doc, u8 smooth, u32 dpi) {
        // Marks the whole cache stale first, for changes such as a mask edit that no dirty
        // rectangle reports.
        ViewCacheMarkAll(&cache);
        Render(doc, smooth, dpi);
    }
    // Moves to the new offsets the way the canvas does: clamp, then move the cached view.
    void ScrollTo(Document *doc, i32 sx, i32 sy, u8 smooth, u32 dpi) {
        i32 ox = doc->scrollX, oy = doc->scrollY;
        doc->scrollX = sx;
        doc->scrollY = sy;
        // Clamping may move the requested offsets, as in the 500-pixel moves.
        ViewClampScrollFor(doc, width, height, dpi);
        CanvasRenderJob job = Job(doc, smooth, dpi);
        // The shift is the old offset minus the clamped new one. Going from 50 to 54 passes -4,
        // which moves the cached content 4 pixels left.
        ViewCacheScroll(&cache, &job, ox - doc->scrollX, oy - doc->scrollY);
        // Renders whatever the shift left uncovered or marked dirty.
        Render(doc, smooth, dpi);
    }
};

std::vector<u32> Reference(Document *doc, i32 cw, i32 ch, u8 smooth, u32 dpi) {
    // The reference reads doc->composite directly, so it is brought up to date after any layer
    // edit.
    CompositeUpdate(doc);
    ViewGeometry g = ViewGeometryFor(doc, cw, ch, dpi);
    RefParams p = {doc->composite, doc->selMask, doc->width, doc->height, g.scale, g.originX, g.originY,
                   ViewChooseSampling(smooth, doc->zoom, g.scale), (i32)std::lround(8 * dpi / 96.0)};
    return RefView(p, cw, ch);
}

// Reports the first differing pixel and how many differ.
::testing::AssertionResult SamePixels(const std::vector<u32> &got, const std::vector<u32> &want, i32 width) {
    size_t bad = 0, first = 0;
    for (size_t i = 0; i < want.size(); i++)
        if (got[i] != want[i] && bad++ == 0) first = i;
    if (!bad) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << bad << " pixels differ, first at (" << first % width << ", "
                                         << first / width << "): " << std::hex << got[first] << " instead of "
                                         << want[first];
}

struct RenderCase {
    const char *name;
    i32 w, h;       // image
    i32 cw, ch;     // client
    double zoom;
    u32 dpi;
    u8 smooth;
    i32 scrollX, scrollY;
    i32 sampling;   // the mode the case is meant to exercise
};

const RenderCase kCases[] = {
    {"100% nearest", 90, 70, 64, 48, 1.0, 96, 0, 10, 7, VIEW_SAMPLE_NEAREST},
    {"100% smooth copies exactly", 90, 70, 64, 48, 1.0, 96, 1, 10, 7, VIEW_SAMPLE_BILINEAR},
    {"100% at 150% DPI", 90, 70, 64, 48, 1.0, 144, 1, 33, 21, VIEW_SAMPLE_BILINEAR},
    {"enlarged 3x smooth", 40, 30, 64, 48, 3.0, 96, 1, 25, 19, VIEW_SAMPLE_BILINEAR},
    {"enlarged 2.5x sharp", 40, 30, 64, 48, 2.5, 96, 0, 25, 19, VIEW_SAMPLE_NEAREST},
    {"enlarged 5x smooth is sharp", 40, 30, 64, 48, 5.0, 96, 1, 61, 40, VIEW_SAMPLE_NEAREST},
    {"reduced 0.3 smooth", 300, 200, 64, 48, 0.3, 96, 1, 11, 5, VIEW_SAMPLE_BOX},
    {"reduced 0.3 sharp", 300, 200, 64, 48, 0.3, 96, 0, 11, 5, VIEW_SAMPLE_NEAREST},
    {"reduced 0.0833 box", 1200, 900, 64, 48, 0.0833, 96, 1, 17, 9, VIEW_SAMPLE_BOX},
    {"fits, centred, reduced", 150, 100, 64, 48, 0.37, 96, 1, 99, 99, VIEW_SAMPLE_BOX},
    {"zoom 0.75 at 200% DPI", 90, 70, 64, 48, 0.75, 192, 1, 3, 4, VIEW_SAMPLE_BILINEAR},
    {"zoom 0.4 at 200% DPI", 90, 70, 64, 48, 0.4, 192, 1, 3, 4, VIEW_SAMPLE_BOX},
    {"zoom 3.9 smooth", 30, 20, 64, 48, 3.9, 96, 1, 13, 11, VIEW_SAMPLE_BILINEAR},
    {"zoom 4 smooth is sharp", 30, 20, 64, 48, 4.0, 96, 1, 13, 11, VIEW_SAMPLE_NEAREST},
    {"odd zoom 1.37 smooth", 90, 70, 64, 48, 1.37, 120, 1, 40, 2, VIEW_SAMPLE_BILINEAR},
};

TEST(ViewRender, FullRenderMatchesTheReferenceSampler) {
    for (const RenderCase &k : kCases) {
        for (int withSelection = 0; withSelection < 2; withSelection++) {
            Document *doc = MakeDoc(k.w, k.h, 7);
            if (withSelection) AddSelection(doc);
            doc->zoom = k.zoom;
            doc->scrollX = k.scrollX;
            doc->scrollY = k.scrollY;
            // Clamp before reading the geometry. The "fits, centred" case asks for scroll 99,
            // which clamping corrects.
            ViewClampScrollFor(doc, k.cw, k.ch, k.dpi);
            ViewGeometry g = ViewGeometryFor(doc, k.cw, k.ch, k.dpi);
            // Confirms that the case exercises the sampler it is named for.
            EXPECT_EQ(ViewChooseSampling(k.smooth, k.zoom, g.scale), k.sampling) << k.name;
            View view(k.cw, k.ch);
            view.Render(doc, k.smooth, k.dpi);
            EXPECT_TRUE(SamePixels(view.pixels, Reference(doc, k.cw, k.ch, k.smooth, k.dpi), k.cw))
                << k.name << (withSelection ? " with a selection" : "");
            DocDestroy(doc);
        }
    }
}

TEST(ViewRender, OneBandAndSixteenBandsGiveTheSameBytes) {
    for (const RenderCase &k : kCases) {
        Document *doc = MakeDoc(k.w, k.h, 11);
        AddSelection(doc);
        doc->zoom = k.zoom;
        doc->scrollX = k.scrollX;
        doc->scrollY = k.scrollY;
        // A larger client than the cases use, so a single render gets split into many bands.
        ViewClampScrollFor(doc, 200, 150, k.dpi);
        View one(200, 150), many(200, 150);
        UtilForceCpuCount(1);
        one.Render(doc, k.smooth, k.dpi);
        UtilForceCpuCount(16);
        UtilSetSerialWorkLimit(0);  // small as it is, the view is split into bands
        many.Render(doc, k.smooth, k.dpi);
        // Both limits are restored before any expectation can fail.
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
        EXPECT_TRUE(SamePixels(many.pixels, one.pixels, 200)) << k.name;
        DocDestroy(doc);
    }
}

TEST(ViewRender, DirtyRectangleUpdateEqualsAFullRender) {
    // Some rectangles lie partly or wholly outside the smaller images and are clipped below.
    const Rect edits[] = {{5, 5, 9, 8}, {0, 0, 1, 1}, {20, 10, 40, 25}, {70, 50, 90, 70}};
    for (const RenderCase &k : kCases) {
        for (const Rect &e : edits) {
            Document *doc = MakeDoc(k.w, k.h, 3);
            AddSelection(doc);
            doc->zoom = k.zoom;
            doc->scrollX = k.scrollX;
            doc->scrollY = k.scrollY;
            ViewClampScrollFor(doc, k.cw, k.ch, k.dpi);
            View view(k.cw, k.ch);
            view.Render(doc, k.smooth, k.dpi);
            // Change pixels and selection inside e, then re-render only what they touch.
            Rect r = {e.x0, e.y0, std::min(e.x1, k.w), std::min(e.y1, k.h)};
            Layer *l = doc->layers[0];
            for (i32 y = r.y0; y < r.y1; y++)
                for (i32 x = r.x0; x < r.x1; x++) {
                    // Flips alpha's top bit and all of red and blue, so every pixel in r changes.
                    l->pixels[(size_t)y * k.w + x] ^= 0x80FF00FFu;
                    // Toggling bit 7 moves each mask value across the 128 threshold.
                    doc->selMask[(size_t)y * k.w + x] ^= 0x80;
                }
            // Marks the region so the composite is rebuilt before the next render.
            DocInvalidateRect(doc, r);
            ViewGeometry g = ViewGeometryFor(doc, k.cw, k.ch, k.dpi);
            // Margin 1 widens the screen rectangle by one more pixel on each side, as the last
            // test shows.
            ViewCacheAddDirty(&view.cache, ViewImageRectOnScreen(g, r, 1));
            view.Render(doc, k.smooth, k.dpi);
            EXPECT_TRUE(SamePixels(view.pixels, Reference(doc, k.cw, k.ch, k.smooth, k.dpi), k.cw))
                << k.name << " after an edit at " << r.x0 << "," << r.y0;
            DocDestroy(doc);
        }
    }
}

// The checkerboard and the selection outline belong to the window, not to the image: a scroll
// that moves cached pixels must still give what a full render at the new place gives.
TEST(ViewRender, ScrollEqualsAFullRenderAtTheNewPosition) {
    // The list includes moves far beyond the screen that clamping limits, and -63, just under a
    // full width.
    const i32 moves[][2] = {{3, 0},  {0, 5},     {-7, 0},  {0, -2},  {9, 4},   {-5, 11}, {13, -6},
                            {-1, -1}, {40, 0},   {0, 30},  {500, 0}, {0, -500}, {1, 1},   {-63, 0}};
    const double zooms[] = {1.0, 2.5, 0.3};
    for (double zoom : zooms)
        for (u8 smooth = 0; smooth < 2; smooth++) {
            Document *doc = MakeDoc(200, 160, 5);
            AddSelection(doc);
            doc->zoom = zoom;
            doc->scrollX = 30;
            doc->scrollY = 20;
            ViewClampScrollFor(doc, 64, 48, 96);
            View view(64, 48);
            view.Render(doc, smooth, 96);
            for (auto &m : moves) {
                view.ScrollTo(doc, doc->scrollX + m[0], doc->scrollY + m[1], smooth, 96);
                // ASSERT stops at the first failure because each later move builds on the cached
                // state.
                ASSERT_TRUE(SamePixels(view.pixels, Reference(doc, 64, 48, smooth, 96), 64))
                    << "zoom " << zoom << " smooth " << (int)smooth << " after moving by " << m[0] << ", " << m[1];
            }
            DocDestroy(doc);
        }
}

TEST(ViewRender, SmallScrollRendersOnlyTheUncoveredStrip) {
    Document *doc = MakeDoc(400, 300, 9);
    doc->zoom = 1.0;
    doc->scrollX = 50;
    doc->scrollY = 50;
    View view(64, 48);
    view.Render(doc, 0, 96);
    // Poison the samples of a column the scroll keeps: a re-render would overwrite it.
    for (i32 y = 0; y < 48; y++) view.cache.samples[(size_t)y * 64 + 40] = 0xFF123456;
    view.ScrollTo(doc, 54, 50, 0, 96);  // content moves 4 pixels left
    // Column 40's poisoned samples moved to column 36, so they were shifted, not re-rendered.
    EXPECT_EQ(view.pixels[10 * 64 + 36], 0xFF123456u);
    EXPECT_FALSE(view.cache.dirtyFlag);
    // A scroll while a stale area is pending, or by a whole screen, marks everything.
    ViewCacheAddDirty(&view.cache, Rect{0, 0, 2, 2});
    CanvasRenderJob job = view.Job(doc, 0, 96);
    ViewCacheScroll(&view.cache, &job, 1, 0);
    EXPECT_TRUE(view.cache.dirtyFlag);
    EXPECT_EQ(view.cache.dirty.x1, 64);
    EXPECT_EQ(view.cache.dirty.y1, 48);
    view.Render(doc, 0, 96);
    // A shift of the full width leaves nothing to reuse.
    ViewCacheScroll(&view.cache, &job, 64, 0);
    EXPECT_TRUE(view.cache.dirtyFlag);
    EXPECT_EQ(view.cache.dirty.x0, 0);
    EXPECT_EQ(view.cache.dirty.x1, 64);
    DocDestroy(doc);
}

// A scroll renders a strip and moves the rest: where threads cost more than that work it stays
// on the calling thread, and where they are cheap it splits; both give the same bytes.
TEST(ViewRender, ScrollSplitsOnlyWhenItsWorkPaysForThreads) {
    const struct {
        const char *what;
        i32 cpus;
        // Passed to UtilSetSerialWorkLimit.
        i64 bandWork;  // what each band must carry; 0: any amount
        bool threads;
    } cases[] = {
        {"one processor", 1, 0, false},
        {"threads cost more than the scroll", 16, (i64)1 << 30, false},
        {"threads cost nothing", 16, 0, true},
    };
    std::vector<u32> want;
    for (auto &c : cases) {
        Document *doc = MakeDoc(400, 300, 21);
        AddSelection(doc);
        doc->zoom = 1.0;
        doc->scrollX = 60;
        doc->scrollY = 40;
        View view(200, 150);
        view.Render(doc, 1, 96);
        UtilForceCpuCount(c.cpus);
        UtilSetSerialWorkLimit(c.bandWork);
        // Counts threads started across both scrolls only.
        i64 before = ParallelThreadsStarted();
        view.ScrollTo(doc, 72, 48, 1, 96);
        view.ScrollTo(doc, 66, 20, 1, 96);
        i64 started = ParallelThreadsStarted() - before;
        UtilResetCpuCount();
        UtilSetSerialWorkLimit(-1);
        if (c.threads)
            EXPECT_GT(started, 0) << c.what;
        else
            EXPECT_EQ(started, 0) << c.what;
        // The first case's result becomes the expected bytes for the rest.
        if (want.empty()) want = view.pixels;
        EXPECT_TRUE(SamePixels(view.pixels, want, 200)) << c.what;
        EXPECT_TRUE(SamePixels(view.pixels, Reference(doc, 200, 150, 1, 96), 200)) << c.what;
        DocDestroy(doc);
    }
}

TEST(ViewRender, DirtyRectanglesAreClippedAndJoined) {
    View view(100, 80);
    // Cleared because the constructor's resize leaves the cache dirty (see the 1 x 1 check below).
    view.cache.dirtyFlag = 0;
    ViewCacheAddDirty(&view.cache, Rect{-10, -10, 0, 50});  // empty once clipped
    EXPECT_FALSE(view.cache.dirtyFlag);
    // Clipped to x 90..100 and y 70..80.
    ViewCacheAddDirty(&view.cache, Rect{90, 70, 120, 95});
    EXPECT_TRUE(view.cache.dirtyFlag);
    EXPECT_EQ(view.cache.dirty.x0, 90);
    EXPECT_EQ(view.cache.dirty.x1, 100);
    EXPECT_EQ(view.cache.dirty.y1, 80);
    // The union grows to reach the new rectangle's top-left.
    ViewCacheAddDirty(&view.cache, Rect{10, 20, 15, 25});
    EXPECT_EQ(view.cache.dirty.x0, 10);
    EXPECT_EQ(view.cache.dirty.y0, 20);
    EXPECT_EQ(view.cache.dirty.x1, 100);
    EXPECT_EQ(view.cache.dirty.y1, 80);
    // A 1 x 1 client still gets a 1 x 1 buffer.
    std::vector<u32> one(1);
    ViewCache c = {};
    // Non-positive sizes still give a 1 x 1 cache, marked dirty.
    ViewCacheResize(&c, one.data(), 0, -4);
    EXPECT_EQ(c.width, 1);
    EXPECT_EQ(c.height, 1);
    EXPECT_TRUE(c.dirtyFlag);
    ViewCacheFree(&c);
}

TEST(ViewRender, TransparentImageShowsAWindowAnchoredCheckerboard) {
    for (u32 dpi : {96u, 192u}) {
        i32 cell = dpi == 96 ? 8 : 16;
        // Zeroed pixels are fully transparent, so only the checkerboard shows.
        Document *doc = DocFromPixels(500, 500, (u32 *)XCalloc(500 * 500, 4), 72);
        doc->zoom = 1.0;
        // Non-zero scroll offsets, yet the expected pattern below starts at the window's origin.
        doc->scrollX = 3;
        doc->scrollY = 5;
        View view(64, 48);
        view.Render(doc, 1, dpi);
        for (i32 y = 0; y < 48; y++)
            for (i32 x = 0; x < 64; x++) {
                u32 want = ((x / cell) + (y / cell)) % 2 == 0 ? 0xFFCCCCCCu : 0xFF999999u;
                ASSERT_EQ(view.pixels[(size_t)y * 64 + x], want) << x << "," << y << " at " << dpi;
            }
        DocDestroy(doc);
    }
}

TEST(ViewRender, OutlineRules) {
    // Mask values all below 128: no outline at all.
    Document *doc = MakeDoc(40, 30, 1);
    doc->zoom = 1.0;
    doc->selMask = (u8 *)XMalloc(40 * 30);
    // 127 lies just below the selection threshold everywhere.
    memset(doc->selMask, 127, 40 * 30);
    View plain(64, 48), outlined(64, 48);
    u8 *mask = doc->selMask;
    // The mask is detached for one render so the same document can be drawn without a selection.
    doc->selMask = nullptr;
    plain.Render(doc, 0, 96);
    doc->selMask = mask;
    outlined.Render(doc, 0, 96);
    EXPECT_TRUE(SamePixels(outlined.pixels, plain.pixels, 64));
    // A selection of the left eight columns: outlined in the image's first visible column
    // (x = 12, the image being centred) and just inside its right end (x = 19).
    for (i32 y = 0; y < 30; y++)
        for (i32 x = 0; x < 40; x++) mask[y * 40 + x] = x < 8 ? 255 : 0;
    // The mask was edited in place with nothing marking it dirty, so everything is re-rendered.
    ViewCacheMarkAll(&outlined.cache);
    outlined.Render(doc, 0, 96);
    for (i32 y = 10; y < 38; y++) {
        u32 dash = ((12 + y) & 4) == 0 ? 0xFFFFFFFFu : 0xFF000000u;
        EXPECT_EQ(outlined.pixels[(size_t)y * 64 + 12], dash) << y;
        EXPECT_EQ(outlined.pixels[(size_t)y * 64 + 19], ((19 + y) & 4) == 0 ? 0xFFFFFFFFu : 0xFF000000u) << y;
        // Column 15 lies inside the selection, away from its borders, so it keeps the plain
        // pixels.
        EXPECT_EQ(outlined.pixels[(size_t)y * 64 + 15], plain.pixels[(size_t)y * 64 + 15]) << y;
    }
    DocDestroy(doc);
}

// 30000 x 30000 at zoom 32 on a 200 % screen is 1,920,000 screen pixels across: the view at
// the far corner, its scroll and the bilinear sums of half-transparent pixels (at zoom 3.9)
// must all come out as the reference says. The layer is never touched outside the corner,
// so its pages are never committed.
TEST(ViewRender, HugeCanvasAtHighZoomRendersAndScrolls) {
    const i32 n = 30000;
    Document *doc = DocFromPixels(n, n, (u32 *)XCalloc((size_t)n * n, 4), 72);
    ASSERT_NE(doc, nullptr);
    u32 *px = doc->layers[0]->pixels;
    for (i32 y = n - 80; y < n; y++)
        for (i32 x = n - 80; x < n; x++)
            px[(size_t)y * n + x] = (u32)((x * 37 + y * 11) & 255) << 24 | (u32)(x * 5) << 16 | (u32)y << 8 | 0x7F;
    DocInvalidateAll(doc);
    for (double zoom : {32.0, 3.9}) {
        doc->zoom = zoom;
        // The largest i32 value, so clamping lands on the far corner.
        doc->scrollX = doc->scrollY = 2147483647;
        ViewClampScrollFor(doc, 64, 48, 192);
        // Scroll stops one client width before the content's end. At 192 DPI the effective zoom is
        // doubled.
        EXPECT_EQ(doc->scrollX, ViewContentExtent(n, zoom * 2) - 64);
        View view(64, 48);
        view.Render(doc, 1, 192);
        EXPECT_TRUE(SamePixels(view.pixels, Reference(doc, 64, 48, 1, 192), 64)) << zoom;
        // A scroll that reuses part of the cached corner view.
        view.ScrollTo(doc, doc->scrollX - 21, doc->scrollY - 13, 1, 192);
        EXPECT_TRUE(SamePixels(view.pixels, Reference(doc, 64, 48, 1, 192), 64)) << zoom << " scrolled";
    }
    DocDestroy(doc);
}

TEST(ViewRender, ImageRectangleOnScreenCoversTheChangedPixels) {
    // Scale 2 with origin (10, 20).
    ViewGeometry g = {2.0, 10, 20, 300, 200};
    Rect s = ViewImageRectOnScreen(g, Rect{5, 6, 7, 8}, 0);
    // (5 - 1) x 2 + 10 - 1 = 17; (6 - 1) x 2 + 20 - 1 = 29; (7 + 1) x 2 + 10 + 1 = 27; (8 + 1) x 2 + 20 + 1 = 39.
    EXPECT_EQ(s.x0, 17);
    EXPECT_EQ(s.y0, 29);
    EXPECT_EQ(s.x1, 27);
    EXPECT_EQ(s.y1, 39);
    // A margin of 1 moves each side one more screen pixel out.
    s = ViewImageRectOnScreen(g, Rect{5, 6, 7, 8}, 1);
    EXPECT_EQ(s.x0, 16);
    EXPECT_EQ(s.y1, 40);
    // Reducing: pad ceil(1 / 0.3) + 1 = 5 image pixels.
    g.scale = 0.3;
    s = ViewImageRectOnScreen(g, Rect{100, 100, 110, 110}, 0);
    EXPECT_EQ(s.x0, (i32)std::floor(95 * 0.3 + 10) - 1);
    EXPECT_EQ(s.x1, (i32)std::ceil(115 * 0.3 + 10) + 1);
}

}  // namespace
