// Fill, colour picker, line and shapes. The Fill floods the active layer alone; the picker
// averages the merged image; a shape shows its live preview in the canvas overlay while it is
// dragged and is drawn by the GDI+ shape renderer at the mouse-up. A shape that reaches past
// the canvas of a normal layer is kept whole in the layer's off-canvas content.
#include "canvas/tool_fill.h"

#include <windows.h>

#include <cmath>
#include <cstring>

#include "canvas/textshape.h"
#include "canvas/tool_select.h"
#include "canvas/tools.h"
#include "engine/composite.h"
#include "engine/effects.h"
#include "engine/links.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"

// The empty rectangle, used as the no-area argument to EngineNotifyChange and as the starting box
// that ToolFillAt grows pixel by pixel.
static const Rect NoRect = {0, 0, 0, 0};

// The shape in progress has moved far enough to exist.
static u8 gShapeMoved;

void ToolTellUser(const wchar_t *caption, const wchar_t *text) {
    PostedFilterMessageBox(gApp.mainWnd, text, caption, MB_OK | MB_ICONINFORMATION);
}

static i32 ActiveIndex(Document *doc) {
    DocActiveLayer(doc);
    return doc->activeLayer;
}

// Linear search over the document's layer list; it returns -1 when the layer is not in the
// document.
static i32 LayerIndexOf(const Document *doc, const Layer *layer) {
    for (i32 i = 0; i < doc->layerCount; i++)
        if (doc->layers[i] == layer) return i;
    return -1;
}

// Without a selection mask every pixel counts as fully selected (255). There is no bounds check,
// so callers pass canvas coordinates; the mask's stride is the document width.
static u32 MaskAt(const Document *doc, i32 x, i32 y) {
    return doc->selMask ? doc->selMask[(size_t)y * doc->width + x] : 255u;
}

// ---- Fill ----

void ToolFillAt(Document *doc, double x, double y, i32 button) {
    Layer *layer = DocActiveLayer(doc);
    // The test is written as a negated conjunction so that a NaN coordinate also fails and
    // returns.
    if (!layer || !(x >= 0 && y >= 0 && x < layer->width && y < layer->height)) return;
    const i32 w = layer->width, h = layer->height, ix = (i32)floor(x), iy = (i32)floor(y);
    // One zeroed byte per layer pixel; ToolFloodMark sets the bytes it reaches and reports their
    // bounding box in found.
    u8 *marks = (u8 *)XCalloc((size_t)w * (size_t)h, 1);
    Rect found;
    ToolFloodMark(layer->pixels, w, h, ix, iy, ToolColourThreshold(gTool.current.tolerance),
                  gTool.current.contiguous != 0, marks, &found);
    // Only what the selection lets through is filled and saved.
    Rect box = NoRect;
    // Narrows found to the pixels that are both marked and have a non-zero mask, so the undo save
    // and the invalidation cover only pixels that change.
    for (i32 py = found.y0; py < found.y1; py++)
        for (i32 px = found.x0; px < found.x1; px++)
            if (marks[(size_t)py * w + px] && MaskAt(doc, px, py)) box = RectUnion(box, Rect{px, py, px + 1, py + 1});
    // When no marked pixel lies inside the selection, no undo record is made and nothing is
    // invalidated.
    if (!RectIsEmpty(box)) {
        const i32 index = ActiveIndex(doc);
        // The stroke is begun and the rectangle saved before any pixel is written, so undo holds
        // the old pixels.
        UndoStrokeBeginKeepOffCanvas(doc, index, L"Flood Fill");
        UndoStrokeSaveRect(doc, box);
        // Opacity percent is scaled to 0..255, so 50% gives 50*255/100 = 127. The button colour's
        // own alpha is dropped.
        const u32 a0 = (u32)gTool.current.opacity * 255 / 100, rgb = ToolButtonColour(button) & 0xFFFFFFu;
        for (i32 py = box.y0; py < box.y1; py++) {
            u32 *row = layer->pixels + (size_t)py * w;
            for (i32 px = box.x0; px < box.x1; px++) {
                u32 m = MaskAt(doc, px, py);
                if (!marks[(size_t)py * w + px] || !m) continue;
                // Each pixel's alpha is the mask times a0 over 255: mask 128 at full opacity gives
                // 128*255/255 = 128, blended over the existing pixel.
                row[px] = BlendOver(row[px], rgb | (m * a0 / 255) << 24);
            }
        }
        UndoStrokeCommit(doc);
        LayerInvalidateRect(doc, index, box);
    }
    // The marks are freed whether or not anything was filled.
    XFree(marks);
}

// ---- Colour picker ----

void ToolPickColor(Document *doc, double x, double y, i32 button) {
    // Same NaN-rejecting range test, against the document size, because the picker reads the
    // merged image.
    if (!doc || !(x >= 0 && y >= 0 && x < doc->width && y < doc->height)) return;
    const i32 ix = (i32)floor(x), iy = (i32)floor(y);
    // The composite is brought up to date before doc->composite is read.
    CompositeUpdate(doc);
    // The window is 2*half+1 pixels square: sample 3 gives 3x3, sample 4 gives 5x5, and sample 0
    // or 1 gives a single pixel.
    const i32 half = MaxI(gTool.current.sample, 1) / 2;
    u64 sa = 0, sr = 0, sg = 0, sb = 0;
    i32 inside = 0;
    // The window is clipped to the canvas, so near an edge fewer pixels are averaged.
    for (i32 py = MaxI(iy - half, 0); py <= MinI(iy + half, doc->height - 1); py++) {
        for (i32 px = MaxI(ix - half, 0); px <= MinI(ix + half, doc->width - 1); px++) {
            u32 p = doc->composite[(size_t)py * doc->width + px], a = p >> 24;
            sa += a;
            // Channels are weighted by alpha, so a transparent pixel's hidden colour does not pull
            // the average. An opaque red pixel next to a fully transparent blue one averages to
            // pure red.
            sr += ((p >> 16) & 255) * a;
            sg += ((p >> 8) & 255) * a;
            sb += (p & 255) * a;
            inside++;
        }
    }
    if (!inside) return;
    // The picked colour is always opaque; when every sampled pixel is fully transparent (sa is 0),
    // it is opaque black.
    u32 colour = 0xFF000000u;
    if (sa) colour |= (u32)(sr / sa) << 16 | (u32)(sg / sa) << 8 | (u32)(sb / sa);
    // The right button sets the colour that is not selected.
    const bool secondary = (button == ToolButtonRight) != (gTool.secondarySelected != 0);
    (secondary ? gTool.secondary : gTool.primary) = colour;
    ColorPanelColorsChanged();
}

// ---- Line and shapes ----

void ToolConstrainShape(i32 kind, double x0, double y0, double *x1, double *y1, i32 mods) {
    if (!(mods & ToolModShift)) return;
    const double dx = *x1 - x0, dy = *y1 - y0;
    if (kind == SHAPE_LINE) {
        // A line keeps its dragged length; only its angle snaps, to a multiple of 45 degrees.
        const double length = sqrt(dx * dx + dy * dy);
        // Halves round up; the tiny margin keeps an angle of exactly 22.5 degrees a half after
        // the rounding of atan2.
        double steps = floor(atan2(dy, dx) * 4.0 / M_PI + 0.5 + 1e-9);
        double a = steps * M_PI / 4.0;
        *x1 = x0 + cos(a) * length;
        *y1 = y0 + sin(a) * length;
        return;
    }
    // Other shapes get a square box whose side is the larger drag extent, keeping each axis's
    // direction. For dx=-5, dy=8, the end is (x0-8, y0+8).
    const double side = fmax(fabs(dx), fabs(dy));
    *x1 = x0 + (dx < 0 ? -side : side);
    *y1 = y0 + (dy < 0 ? -side : side);
}

static const wchar_t *ShapeLabel() { return gTool.tool == ToolIdLine ? L"Line" : L"Shape"; }

// The tool id minus ToolIdLine is used directly as the shape kind, so the shape tool ids run in
// the same order as the kind values, with Line first.
static i32 ShapeKind() { return gTool.tool - ToolIdLine; }

// Colours of a shape: outline in the button colour, fill in the button colour (mode 1) or in
// the remaining colour.
static u32 ShapeStroke(i32 button) { return ToolButtonColour(button) | 0xFF000000u; }

static u32 ShapeFill(i32 button) {
    if (gTool.current.shapefill == SHAPE_FILL) return ShapeStroke(button);
    return ToolButtonColour(button == ToolButtonRight ? ToolButtonLeft : ToolButtonRight) | 0xFF000000u;
}

// A stroke is begun only for a layer without off-canvas content. Such a layer normally takes the
// off-canvas path at mouse-up, which pushes a whole-layer record instead.
void ToolShapeBegin(Document *doc, double, double) {
    gShapeMoved = 0;
    Layer *layer = DocActiveLayer(doc);
    if (layer && !layer->offCanvas) UndoStrokeBegin(doc, ActiveIndex(doc), ShapeLabel());
}

void ToolShapeDrag(Document *doc, double startX, double startY, double x, double y, i32 button, i32 mods) {
    // Until the pointer has moved at least one pixel on some axis, nothing is previewed. Once
    // moved, the shape stays even if the pointer returns to the start.
    if (!gShapeMoved && fabs(x - startX) < 1.0 && fabs(y - startY) < 1.0) return;
    gShapeMoved = 1;
    ToolConstrainShape(ShapeKind(), startX, startY, &x, &y, mods);
    // The drag only fills the overlay's preview fields; the layer is not written until
    // ToolShapeEnd.
    ToolOverlayState &o = gToolOverlay;
    o.previewShown = 1;
    o.previewKind = ShapeKind();
    o.previewFillMode = gTool.current.shapefill;
    o.previewOpacity = gTool.current.opacity;
    o.previewAntialias = gTool.current.aa != 0;
    o.previewStartX = startX;
    o.previewStartY = startY;
    o.previewEndX = x;
    o.previewEndY = y;
    o.previewWidth = (float)gTool.current.linewidth;
    o.previewRadius = (float)gTool.current.cornerradius;
    o.previewStroke = ShapeStroke(button);
    o.previewFill = ShapeFill(button);
    EngineNotifyChange(doc, ChangeSelectionOutline, NoRect);
}

// A coordinate kept where pixel arithmetic cannot overflow.
static i32 PixelBound(double v) { return (i32)fmax(-1e9, fmin(1e9, v)); }

// Draws the shape into a transparent buffer of the box's size.
static u32 *DrawShapeBuffer(Rect box, double x0, double y0, double x1, double y1, i32 button) {
    // The caller passes a non-empty box; XCalloc leaves the buffer transparent where the shape
    // does not draw.
    const i32 w = box.x1 - box.x0, h = box.y1 - box.y0;
    u32 *buf = (u32 *)XCalloc((size_t)w * (size_t)h, sizeof(u32));
    // The shape's points are shifted into box-relative coordinates.
    GpDrawShape(buf, w, h, ShapeKind(), (float)(x0 - box.x0), (float)(y0 - box.y0), (float)(x1 - box.x0),
                (float)(y1 - box.y0), (float)gTool.current.linewidth, (float)gTool.current.cornerradius,
                gTool.current.shapefill, ShapeStroke(button), ShapeFill(button), gTool.current.aa != 0);
    return buf;
}

void ToolShapeEnd(Document *doc, double x0, double y0, double x1, double y1, i32 button, i32 mods) {
    // The preview is hidden first, on every path out of this function.
    gToolOverlay.previewShown = 0;
    Layer *layer = DocActiveLayer(doc);
    // A click without movement, or no active layer, cancels the stroke begun in ToolShapeBegin and
    // leaves the pixels as they were.
    if (!gShapeMoved || !layer) {
        UndoStrokeCancel(doc);
        EngineNotifyChange(doc, ChangeSelection, NoRect);
        return;
    }
    gShapeMoved = 0;
    // The end point arrives unconstrained, so the Shift constraint is applied again here, as in
    // the drag.
    ToolConstrainShape(ShapeKind(), x0, y0, &x1, &y1, mods);
    // The box grows by the pad on every side. With line width 4 the pad is 9, so a shape from x 10
    // to 50 gets a box from 1 to 59.
    const double pad = 1.5 * gTool.current.linewidth + 3.0;
    const Rect box = {PixelBound(floor(fmin(x0, x1) - pad)), PixelBound(floor(fmin(y0, y1) - pad)),
                      PixelBound(ceil(fmax(x0, x1) + pad)), PixelBound(ceil(fmax(y0, y1) + pad))};
    const i32 index = ActiveIndex(doc);
    const Rect clipped = RectClip(box, layer->width, layer->height);
    // The area is computed in double so that large boxes cannot overflow i32.
    const double area = (double)(box.x1 - box.x0) * (double)(box.y1 - box.y0);
    const bool past = !RectEqual(clipped, box);
    // The off-canvas path is taken for a non-background layer under 1e8 pixels that either already
    // has off-canvas content, or has a shape reaching past the edge while still touching the
    // canvas. A shape wholly outside a plain layer falls to the else branch and draws nothing.
    if (!layer->background && area < 1e8 && ((past && (layer->offCanvas || !RectIsEmpty(clipped))) || layer->offCanvas)) {
        // Off-canvas path: the whole shape goes into the layer's content.
        UndoStrokeCancel(doc);
        // The size is checked here so the user can be told; ToolPlaceIntoLayer would otherwise
        // just return false.
        if (!ToolPlaceFits(layer, box.x0, box.y0, box.x1 - box.x0, box.y1 - box.y0)) {
            ToolTellUser(gTool.tool == ToolIdLine ? L"Line" : L"Shape",
                         L"The layer would grow too large to keep this shape past the canvas edge, so nothing was "
                         L"drawn.");
        } else {
            u32 *buf = DrawShapeBuffer(box, x0, y0, x1, y1, button);
            // The layer record is pushed before placing, so it holds the layer as it was.
            UndoPushLayer(doc, index, ShapeLabel());
            ToolPlaceIntoLayer(doc, layer, box.x0, box.y0, buf, box.x1 - box.x0, box.y1 - box.y0,
                               gTool.current.opacity);
            XFree(buf);
        }
    } else {
        // A layer that had off-canvas content at ToolShapeBegin has no pending stroke; one is
        // begun here that keeps that content.
        if (!doc->pendingStroke) UndoStrokeBeginKeepOffCanvas(doc, index, ShapeLabel());
        UndoStrokeRestore(doc);
        if (!RectIsEmpty(clipped)) {
            // The clipped area is saved before drawing so undo can restore it.
            UndoStrokeSaveRect(doc, clipped);
            u32 *buf = DrawShapeBuffer(clipped, x0, y0, x1, y1, button);
            const i32 bw = clipped.x1 - clipped.x0, opacity = gTool.current.opacity;
            for (i32 j = 0; j < clipped.y1 - clipped.y0; j++) {
                const i32 py = clipped.y0 + j;
                u32 *row = layer->pixels + (size_t)py * layer->width;
                for (i32 i = 0; i < bw; i++) {
                    // Alpha combines shape alpha, opacity and mask: 255 at 50% opacity with a full
                    // mask gives 255*50/100*255/255 = 127.
                    u32 s = buf[(size_t)j * bw + i], a = s >> 24, m = MaskAt(doc, clipped.x0 + i, py);
                    if (!a || !m) continue;
                    row[clipped.x0 + i] = BlendOver(row[clipped.x0 + i], (s & 0xFFFFFFu) | (a * opacity / 100 * m / 255) << 24);
                }
            }
            XFree(buf);
            LayerInvalidateRect(doc, index, clipped);
        }
        // The stroke is committed even when the clipped box is empty.
        UndoStrokeCommit(doc);
    }
    EngineNotifyChange(doc, ChangeSelection, NoRect);
}

// Since pixels are written only at mouse-up, aborting just hides the preview, clears the moved
// flag and cancels the stroke.
void ToolShapeAbort(Document *doc) {
    gToolOverlay.previewShown = 0;
    gShapeMoved = 0;
    UndoStrokeCancel(doc);
}

// ---- Placing a buffer into a layer's whole content ----

static Rect ContentBoxOf(const Layer *layer) {
    const OffCanvasContent *o = layer->offCanvas;
    // Without off-canvas content, the layer's content is the canvas rectangle at the origin.
    return o ? Rect{o->x, o->y, o->x + o->width, o->y + o->height} : Rect{0, 0, layer->width, layer->height};
}

static Rect PlacedBox(const Layer *layer, i32 x, i32 y, i32 width, i32 height) {
    return RectUnion(ContentBoxOf(layer), Rect{x, y, x + width, y + height});
}

bool ToolPlaceFits(const Layer *layer, i32 x, i32 y, i32 width, i32 height) {
    Rect b = PlacedBox(layer, x, y, width, height);
    // The area is computed in double: placing 20000x20000 gives 4e8, over the 1.5e8 limit, so the
    // result is false.
    return (double)(b.x1 - b.x0) * (double)(b.y1 - b.y0) <= ToolPlaceMaxPixels;
}

bool ToolPlaceIntoLayer(Document *doc, Layer *layer, i32 x, i32 y, const u32 *src, i32 width, i32 height,
                        i32 opacityPercent) {
    if (!layer || width < 1 || height < 1) return false;
    // Every size check happens before any allocation or change, so a false return leaves the layer
    // untouched.
    if (!ToolPlaceFits(layer, x, y, width, height)) return false;
    const Rect box = PlacedBox(layer, x, y, width, height);
    if (!layer->offCanvas) {
        // The first placement makes the content a copy of the canvas pixels; XCalloc leaves its
        // position at (0, 0).
        OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
        o->width = layer->width;
        o->height = layer->height;
        o->pixels = (u32 *)XMalloc((size_t)o->width * (size_t)o->height * sizeof(u32));
        memcpy(o->pixels, layer->pixels, (size_t)o->width * (size_t)o->height * sizeof(u32));
        layer->offCanvas = o;
    }
    OffCanvasContent *o = layer->offCanvas;
    // When the placement reaches outside the content, a zeroed buffer of the union is made and the
    // old rows are copied in at their offset. Content 100x100 at (0,0) with a 50x50 buffer at
    // (-20,10) gives a 120x100 box, with the old rows starting at column 20.
    if (!RectEqual(box, ContentBoxOf(layer))) {
        const i32 nw = box.x1 - box.x0, nh = box.y1 - box.y0;
        u32 *px = (u32 *)XCalloc((size_t)nw * (size_t)nh, sizeof(u32));
        for (i32 j = 0; j < o->height; j++)
            memcpy(px + (size_t)(o->y - box.y0 + j) * nw + (o->x - box.x0), o->pixels + (size_t)j * o->width,
                   (size_t)o->width * sizeof(u32));
        XFree(o->pixels);
        o->pixels = px;
        o->x = box.x0;
        o->y = box.y0;
        o->width = nw;
        o->height = nh;
    }
    // A selection only covers the canvas, so with a selection any buffer pixel outside the canvas
    // is dropped; without one, every non-transparent pixel is blended.
    const bool selection = doc->selMask != nullptr;
    for (i32 j = 0; j < height; j++) {
        const i64 cy = (i64)y + j;
        // The row is always inside the content, because the content box now contains the placed
        // rectangle.
        u32 *row = o->pixels + (size_t)(cy - o->y) * o->width;
        for (i32 i = 0; i < width; i++) {
            u32 s = src[(size_t)j * width + i], a = s >> 24;
            if (!a) continue;
            const i64 cx = (i64)x + i;
            u32 m = 255;
            if (selection) {
                if (cx < 0 || cy < 0 || cx >= doc->width || cy >= doc->height) continue;
                m = MaskAt(doc, (i32)cx, (i32)cy);
                if (!m) continue;
            }
            u32 &d = row[cx - o->x];
            d = BlendOver(d, (s & 0xFFFFFFu) | (a * (u32)opacityPercent / 100 * m / 255) << 24);
        }
    }
    // After the content changes, the visible pixels are rendered from it, the whole layer is
    // marked for effects and thumbnail, and the whole layer is invalidated.
    LayerRenderOffCanvas(layer);
    layer->fxDirty = Rect{0, 0, layer->width, layer->height};
    layer->thumbnailStale = 1;
    LayerInvalidateRect(doc, LayerIndexOf(doc, layer), Rect{0, 0, layer->width, layer->height});
    doc->modified = 1;
    return true;
}
