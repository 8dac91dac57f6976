// Vector cursors of the canvas and the choice of the pointer shape.
#include "canvas/cursors.h"

#include <cmath>

#include "canvas/canvas.h"
#include "canvas/canvas_p.h"
#include "canvas/tool_select.h"
#include "canvas/tools.h"
#include "canvas/view.h"
#include "shell/app.h"

// Built on first use at the DPI they are for. Cursors of an earlier DPI wait in retired until
// a cursor of the new DPI is on the screen: the one shown must never be destroyed first.
struct CursorCache {
    // Indexed [kind][variant]: kind as in CanvasCursorKind, variant 0 to 3 as CanvasGetCursor
    // checks. Each entry stays null until first asked for at the current DPI.
    HCURSOR cursors[2][4];
    // The DPI the cached cursors were built for. When it differs from gApp.dpi, CanvasGetCursor
    // moves every cursor to retired.
    u32 dpi;
    // Holds at most 16, room for two full caches. Once it is full, further old cursors are
    // destroyed at once instead.
    HCURSOR retired[16];
    i32 retiredCount;
};
static CursorCache gCursors;

// Cursor edge in pixels: 32 scaled for the DPI, but never below 24.
i32 CanvasCursorSize(u32 dpi) {
    i32 s = ViewScaleForDpi(32, dpi);
    return s > 24 ? s : 24;
}

struct CursorStroke {
    u8 ring;               // a circle: a, b the centre, radius r; else a segment (a, b)-(c, d)
    float a, b, c, d, r;   // in cursor units
    float halfWidth;       // in units of m
};

// Distance from p to the closed segment a-b. It projects p on the line and clamps t to [0, 1], so
// points beyond an end measure to that end; a zero-length segment gives t = 0, the distance to a.
// Example: p (5, 3), a (0, 0), b (10, 0) gives t = 0.5 and distance 3.
static double SegmentDistance(double px, double py, double ax, double ay, double bx, double by) {
    double dx = bx - ax, dy = by - ay, len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? ((px - ax) * dx + (py - ay) * dy) / len2 : 0;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    double ex = ax + t * dx - px, ey = ay + t * dy - py;
    return std::sqrt(ex * ex + ey * ey);
}

static double Clamp01(double v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// Fills out with one cursor's strokes in a 32-unit design square and returns their count, at most
// seven. It also sets *badge, which tells CanvasDrawCursorPixels to fill the badge disc.
static i32 CursorStrokes(i32 kind, i32 variant, CursorStroke *out, bool *badge) {
    i32 n = 0;
    *badge = false;
    // The magnifier: a ring, a thicker segment and a horizontal bar through the ring's centre.
    // Every variant except 2 adds a vertical bar.
    if (kind == CURSOR_MAGNIFIER) {
        out[n++] = {1, 12, 12, 0, 0, 8, 0.9f};
        out[n++] = {0, 18, 18, 28, 28, 0, 1.7f};
        out[n++] = {0, 8.2f, 12, 15.8f, 12, 0, 0.8f};
        if (variant != 2) out[n++] = {0, 12, 8.2f, 12, 15.8f, 0, 0.8f};
        return n;
    }
    // Any other kind is the crosshair: four arms with a gap around (12, 12), the design point
    // CanvasBuildCursor also scales for the hot spot.
    out[n++] = {0, 2.5f, 12, 9, 12, 0, 0.7f};
    out[n++] = {0, 15, 12, 21.5f, 12, 0, 0.7f};
    out[n++] = {0, 12, 2.5f, 12, 9, 0, 0.7f};
    out[n++] = {0, 12, 15, 12, 21.5f, 0, 0.7f};
    // Variant 0, or any out-of-range variant, stops at the bare crosshair without a badge.
    if (variant < 1 || variant > 3) return n;
    *badge = true;
    out[n++] = {1, 24, 24, 0, 0, 5.6f, 0.75f};
    if (variant == 1) {
        out[n++] = {0, 21.3f, 24, 26.7f, 24, 0, 0.8f};
        out[n++] = {0, 24, 21.3f, 24, 26.7f, 0, 0.8f};
    } else if (variant == 2) {
        out[n++] = {0, 21.3f, 24, 26.7f, 24, 0, 0.8f};
    } else {
        out[n++] = {0, 21.6f, 21.6f, 26.4f, 26.4f, 0, 0.8f};
        out[n++] = {0, 26.4f, 21.6f, 21.6f, 26.4f, 0, 0.8f};
    }
    return n;
}

// Black strokes with a soft white outline of 1.15 m pixels, the badge a white disc with a
// black ring; premultiplied 0xAARRGGBB, S x S pixels.
void CanvasDrawCursorPixels(i32 kind, i32 variant, u32 dpi, u32 *pixels) {
    // u maps design units to pixels. m never drops below 1, so line and halo widths stay at least
    // their design width on a 24-pixel cursor (u = 0.75).
    i32 size = CanvasCursorSize(dpi);
    double u = size / 32.0, m = u > 1 ? u : 1;
    // Eight slots cover the longest list CursorStrokes makes: seven, for a crosshair with a
    // two-line badge.
    CursorStroke strokes[8];
    bool badge;
    i32 count = CursorStrokes(kind, variant, strokes, &badge);
    for (i32 y = 0; y < size; y++)
        for (i32 x = 0; x < size; x++) {
            // Samples at the pixel centre. core and halo are coverages from 0 to 1, each the
            // maximum over all strokes.
            double px = x + 0.5, py = y + 0.5, core = 0, halo = 0;
            for (i32 i = 0; i < count; i++) {
                const CursorStroke &s = strokes[i];
                // For a ring the distance is to its circle, |distance to centre - radius|, so a
                // ring is drawn as a line, not a disc.
                double d = s.ring ? std::fabs(std::hypot(px - s.a * u, py - s.b * u) - s.r * u)
                                  : SegmentDistance(px, py, s.a * u, s.b * u, s.c * u, s.d * u);
                double hw = s.halfWidth * m;
                // Coverage ramps over one pixel at the edge. With hw 0.7 and d 0.9 it is 0.3; d <=
                // hw - 0.5 is full and d >= hw + 0.5 is none.
                core = std::fmax(core, Clamp01(hw + 0.5 - d));
                halo = std::fmax(halo, Clamp01(hw + 0.5 + 1.15 * m - d));
            }
            if (badge) halo = std::fmax(halo, Clamp01(5.6 * u + 0.5 - std::hypot(px - 24 * u, py - 24 * u)));
            // White halo under black core, premultiplied: the channels carry only the white, and
            // alpha adds the core. Example: core 0.5, halo 1 gives grey 128 and alpha 255.
            u32 grey = (u32)std::lround(255 * (1 - core) * halo);
            u32 alpha = (u32)std::lround(255 * ((1 - core) * halo + core));
            pixels[(size_t)y * size + x] = alpha << 24 | grey * 0x010101u;
        }
}

HCURSOR CanvasBuildCursor(i32 kind, i32 variant) {
    i32 size = CanvasCursorSize(gApp.dpi);
    void *bits;
    HDC screen = GetDC(nullptr);
    HBITMAP color = CanvasCreateDib(screen, size, size, &bits);
    ReleaseDC(nullptr, screen);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, nullptr);
    HCURSOR cursor = nullptr;
    if (color && mask) {
        CanvasDrawCursorPixels(kind, variant, gApp.dpi, (u32 *)bits);
        // Finishes GDI's batched work before CreateIconIndirect reads the pixels written through
        // bits.
        GdiFlush();
        // The hot spot is design point 12 scaled and truncated; a 48-pixel cursor gets 18.
        i32 hot = (i32)(12 * (size / 32.0));
        ICONINFO ii = {FALSE, (DWORD)hot, (DWORD)hot, mask, color};
        cursor = (HCURSOR)CreateIconIndirect(&ii);
    }
    // CreateIconIndirect copies the bitmaps, so both are deleted in every case. A failed build
    // returns null.
    if (color) DeleteObject(color);
    if (mask) DeleteObject(mask);
    return cursor;
}

HCURSOR CanvasGetCursor(i32 kind, i32 variant) {
    // An out-of-range kind or variant gives null, and CanvasChooseCursor then falls back to the
    // system cross.
    if (kind < 0 || kind > 1 || variant < 0 || variant > 3) return nullptr;
    // A shown cursor may be among these, so they are retired, not destroyed; CanvasApplyCursor
    // destroys them after its SetCursor.
    if (gCursors.dpi != gApp.dpi) {
        for (auto &row : gCursors.cursors)
            for (HCURSOR &c : row) {
                if (c && gCursors.retiredCount < 16)
                    gCursors.retired[gCursors.retiredCount++] = c;
                else if (c)
                    DestroyCursor(c);
                c = nullptr;
            }
        gCursors.dpi = gApp.dpi;
    }
    HCURSOR &c = gCursors.cursors[kind][variant];
    // A failed build leaves null here, so the next call tries again.
    if (!c) c = CanvasBuildCursor(kind, variant);
    return c;
}

static bool IsSelectionTool(i32 tool) {
    return tool == ToolIdRectSelect || tool == ToolIdEllipseSelect || tool == ToolIdLasso ||
           tool == ToolIdPolygonSelect || tool == ToolIdMagicWand;
}

static HCURSOR SystemCursor(LPCWSTR id) { return LoadCursorW(nullptr, id); }

// The tests run in order. No document or a layer transform tool gives the arrow. Pan, Move or a
// held Space gives size-all before any other tool is considered. After that, Zoom gets the
// magnifier (variant 2 with Alt, else 1), selection tools a badge chosen from Ctrl and Alt, and
// every other tool the plain crosshair.
HCURSOR CanvasChooseCursor(u8 hasDocument, u8 spaceHeld) {
    i32 tool = gTool.tool;
    if (!hasDocument || tool == ToolIdLayerRotate || tool == ToolIdLayerResize) return SystemCursor(IDC_ARROW);
    if (tool == ToolIdPan || tool == ToolIdMove || spaceHeld) return SystemCursor(IDC_SIZEALL);
    i32 mods = CanvasModifierKeys();
    HCURSOR c;
    if (tool == ToolIdZoom)
        c = CanvasGetCursor(CURSOR_MAGNIFIER, (mods & ToolModAlt) ? 2 : 1);
    else if (IsSelectionTool(tool))
        c = CanvasGetCursor(CURSOR_CROSSHAIR, ToolSelModeFromKeys(mods & (ToolModCtrl | ToolModAlt)));
    else
        c = CanvasGetCursor(CURSOR_CROSSHAIR, 0);
    return c ? c : SystemCursor(IDC_CROSS);
}

// Shows the chosen cursor, and only then lets go of the cursors of an earlier DPI.
void CanvasApplyCursor(u8 hasDocument, u8 spaceHeld) {
    // The new cursor must be on the screen before the retired ones are destroyed.
    SetCursor(CanvasChooseCursor(hasDocument, spaceHeld));
    for (i32 i = 0; i < gCursors.retiredCount; i++) DestroyCursor(gCursors.retired[i]);
    gCursors.retiredCount = 0;
}

void CanvasFreeCursors() {
    for (auto &row : gCursors.cursors)
        for (HCURSOR &c : row)
            if (c) DestroyCursor(c);
    for (i32 i = 0; i < gCursors.retiredCount; i++) DestroyCursor(gCursors.retired[i]);
    // Also resets dpi to 0, so the next CanvasGetCursor rebuilds everything.
    gCursors = CursorCache{};
}
