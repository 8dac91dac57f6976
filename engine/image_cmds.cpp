// Whole-image commands. Every layer is canvas-sized, so a command that changes the canvas
// builds one new buffer per layer, wraps each in a copy of its layer's settings and installs
// the new stack at once; the whole-document snapshot pushed first restores layers, canvas size
// and selection on undo. These run on the UI thread; resizing and free rotation use the
// worker pool inside.
#include "image_cmds.h"

#include <cstring>

#include "colordepth.h"
#include "composite.h"
#include "filter.h"
#include "links.h"
#include "resize.h"
#include "selection.h"
#include "transform.h"
#include "undo.h"

enum : i32 { MaxCanvasSide = 32768 };

static i32 ClampSide(i32 v) { return v < 1 ? 1 : v > MaxCanvasSide ? MaxCanvasSide : v; }

// A new layer with every setting of `layer` (name, visibility, effects-hidden flag, opacity,
// blend mode, Background flag, the eight effects) owning `pixels` (width x height). It has no
// off-canvas content, no text data (a text layer becomes a pixel layer), no effect buffers and
// no thumbnail; its effects are due for rendering everywhere. `layer` keeps what it owns.
Layer *LayerCloneResized(const Layer *layer, u32 *pixels, i32 width, i32 height) {
    Layer *l = (Layer *)XMalloc(sizeof(Layer));
    memcpy(l, layer, sizeof(Layer));
    l->width = width;
    l->height = height;
    l->pixels = pixels;
    l->offCanvas = nullptr;
    l->textData = nullptr;
    l->fillBuffer = l->underBuffer = l->overBuffer = nullptr;
    l->contentBounds = Rect{0, 0, 0, 0};
    l->thumbnail = nullptr;
    l->thumbnailStale = 1;
    l->fxDirty = Rect{0, 0, width, height};
    return l;
}

// Makes a layer's new pixels (newWidth x newHeight, owned by the caller) from its old ones.
typedef u32 *(*LayerBuildFn)(const Layer *layer, void *ctx);

// The common body of the commands that rebuild every layer: new buffers bottom first, then the
// undo snapshot, which takes the old layers and the selection as they are (no copies: every
// layer is replaced), and the new stack installed (which notifies).
static void RebuildLayers(Document *doc, const wchar_t *label, i32 newWidth, i32 newHeight, LayerBuildFn build,
                          void *ctx) {
    // A stroke in progress becomes its own step first, as it would before any snapshot.
    UndoStrokeCommit(doc);
    i32 count = doc->layerCount;
    Layer **next = (Layer **)XMalloc((size_t)(count > 0 ? count : 1) * sizeof(Layer *));
    const bool samePixelCount = (i64)newWidth * newHeight == (i64)doc->width * doc->height;
    for (i32 i = 0; i < count; i++) {
        Layer *old = doc->layers[i];
        next[i] = LayerCloneResized(old, build(old, ctx), newWidth, newHeight);
        // A turn keeps the pixel count: the new layer renders its effects into the old layer's
        // buffers (every pixel of them, as its effects are due everywhere) rather than into
        // fresh memory, whose first touch costs more than the render.
        if (samePixelCount) {
            next[i]->underBuffer = old->underBuffer;
            next[i]->overBuffer = old->overBuffer;
            next[i]->fillBuffer = old->fillBuffer;
            old->underBuffer = old->overBuffer = old->fillBuffer = nullptr;
        }
    }
    UndoPushDocumentReplacing(doc, label, next, count, newWidth, newHeight);
    XFree(next);
}

static u32 *AllocPixels(i32 width, i32 height) {
    return (u32 *)XMalloc((size_t)width * (size_t)height * sizeof(u32));
}

// ---- Resize ----

struct ResizeCmd {
    i32 width, height;
    const ResizeOptions *options;
};

static u32 *BuildResize(const Layer *layer, void *ctx) {
    const ResizeCmd *cmd = (const ResizeCmd *)ctx;
    return ImgResizeWithOptions(layer->pixels, layer->width, layer->height, cmd->width, cmd->height, cmd->options);
}

// Resizes every layer to width x height (each clamped to 1..32768) the way the options say;
// labelled by their mode: "Resize", "Resample" or "Upscale".
void ImageCmdResize(Document *doc, i32 width, i32 height, const ResizeOptions *options) {
    width = ClampSide(width);
    height = ClampSide(height);
    if (width == doc->width && height == doc->height) return;
    const wchar_t *label = options->mode == 0 ? L"Resize" : options->mode == 1 ? L"Resample" : L"Upscale";
    ResizeCmd cmd = {width, height, options};
    RebuildLayers(doc, label, width, height, BuildResize, &cmd);
}

// ---- Canvas Size ----

struct CanvasSizeJob {
    i32 width, height;     // new canvas
    i32 offsetX, offsetY;  // where the old pixels go; may be negative
    u32 color;             // 0x00RRGGBB for the Background layer's border
};

static u32 *BuildCanvasSize(const Layer *layer, void *ctx) {
    const CanvasSizeJob *job = (const CanvasSizeJob *)ctx;
    u32 *out = AllocPixels(job->width, job->height);
    u32 fill = layer->background ? (job->color | 0xFF000000u) : 0u;
    size_t n = (size_t)job->width * (size_t)job->height;
    for (size_t i = 0; i < n; i++) out[i] = fill;
    // The overlap of the old pixels, placed at the offset, with the new canvas.
    i32 x0 = job->offsetX > 0 ? job->offsetX : 0, y0 = job->offsetY > 0 ? job->offsetY : 0;
    i32 x1 = job->offsetX + layer->width, y1 = job->offsetY + layer->height;
    if (x1 > job->width) x1 = job->width;
    if (y1 > job->height) y1 = job->height;
    for (i32 y = y0; y < y1 && x0 < x1; y++)
        memcpy(out + (size_t)y * job->width + x0,
               layer->pixels + (size_t)(y - job->offsetY) * layer->width + (x0 - job->offsetX),
               (size_t)(x1 - x0) * sizeof(u32));
    return out;
}

// Anchors: horizontal 0 left, 1 centre, 2 right; vertical 0 top, 1 middle, 2 bottom. The old
// pixels go to (dx x anchor / 2, dy x anchor / 2), truncated toward zero, so shrinking about
// the centre by an odd amount cuts one pixel more on the right or at the bottom.
void ImageCmdCanvasSize(Document *doc, i32 width, i32 height, i32 horizontalAnchor, i32 verticalAnchor, u32 color) {
    width = ClampSide(width);
    height = ClampSide(height);
    if (width == doc->width && height == doc->height) return;
    i32 ha = horizontalAnchor < 0 ? 0 : horizontalAnchor > 2 ? 2 : horizontalAnchor;
    i32 va = verticalAnchor < 0 ? 0 : verticalAnchor > 2 ? 2 : verticalAnchor;
    CanvasSizeJob job = {width, height, (width - doc->width) * ha / 2, (height - doc->height) * va / 2,
                         color & 0x00FFFFFFu};
    RebuildLayers(doc, L"Canvas Size", width, height, BuildCanvasSize, &job);
}

// ---- Crop ----

static u32 *BuildCrop(const Layer *layer, void *ctx) {
    const Rect *r = (const Rect *)ctx;
    i32 w = r->x1 - r->x0;
    u32 *out = AllocPixels(w, r->y1 - r->y0);
    for (i32 y = r->y0; y < r->y1; y++)
        memcpy(out + (size_t)(y - r->y0) * w, layer->pixels + (size_t)y * layer->width + r->x0, (size_t)w * sizeof(u32));
    return out;
}

// Crops to r clipped to the canvas. Nothing happens when the clipped rectangle is empty or
// when r covers the whole canvas.
void ImageCmdCrop(Document *doc, Rect r) {
    Rect c;
    c.x0 = r.x0 > 0 ? r.x0 : 0;
    c.y0 = r.y0 > 0 ? r.y0 : 0;
    c.x1 = r.x1 < doc->width ? r.x1 : doc->width;
    c.y1 = r.y1 < doc->height ? r.y1 : doc->height;
    if (c.x1 < c.x0) c.x1 = c.x0;
    if (c.y1 < c.y0) c.y1 = c.y0;
    if (RectIsEmpty(c)) return;
    if (r.x0 <= 0 && r.y0 <= 0 && c.x1 == doc->width && c.y1 == doc->height) return;
    RebuildLayers(doc, L"Crop", c.x1 - c.x0, c.y1 - c.y0, BuildCrop, &c);
}

// ---- Rotations ----

static u32 *BuildRotate90(const Layer *layer, void *ctx) {
    i32 w, h;
    return ImgRotate90(layer->pixels, layer->width, layer->height, *(const i32 *)ctx, &w, &h);
}

// Direction 2 turns by 180 degrees, a positive one 90 degrees clockwise, any other 90 degrees
// counter-clockwise. Always a step of its own, even for a square canvas.
void ImageCmdRotate90(Document *doc, i32 direction) {
    const wchar_t *label = direction == 2 ? L"Rotate 180" : direction < 1 ? L"Rotate Left" : L"Rotate Right";
    bool turned = direction != 2;
    RebuildLayers(doc, label, turned ? doc->height : doc->width, turned ? doc->width : doc->height, BuildRotate90,
                  &direction);
}

struct FreeRotateCmd {
    double angle;
    u32 color;  // 0x00RRGGBB
    u8 expand;
};

static u32 *BuildFreeRotate(const Layer *layer, void *ctx) {
    const FreeRotateCmd *cmd = (const FreeRotateCmd *)ctx;
    // The Background layer's corners are the colour made opaque (so "transparent" gives
    // opaque black there); other layers get transparent corners.
    u32 background = layer->background ? (cmd->color | 0xFF000000u) : 0u;
    i32 w, h;
    return ImgFreeRotate(layer->pixels, layer->width, layer->height, cmd->angle, background, &w, &h, cmd->expand);
}

// Turns every layer by angle degrees (positive clockwise). color is 0x00RRGGBB, 0 for
// transparent corners; with expand the canvas grows to hold the turned picture.
void ImageCmdFreeRotate(Document *doc, double angle, u32 color, u8 expand) {
    i32 w = doc->width, h = doc->height;
    if (expand) ImgRotatedSize(doc->width, doc->height, angle, &w, &h);
    FreeRotateCmd cmd = {angle, color & 0x00FFFFFFu, expand};
    RebuildLayers(doc, L"Rotate", w, h, BuildFreeRotate, &cmd);
}

// ---- Flip and mirror ----

static void FlipMaskVertical(u8 *mask, i32 width, i32 height) {
    u8 *scratch = (u8 *)XMalloc((size_t)width);
    for (i32 y = 0; y < height / 2; y++) {
        u8 *a = mask + (size_t)y * width, *b = mask + (size_t)(height - 1 - y) * width;
        memcpy(scratch, a, (size_t)width);
        memcpy(a, b, (size_t)width);
        memcpy(b, scratch, (size_t)width);
    }
    XFree(scratch);
}

static void MirrorMask(u8 *mask, i32 width, i32 height) {
    for (i32 y = 0; y < height; y++) {
        u8 *row = mask + (size_t)y * width;
        for (i32 x = 0; x < width / 2; x++) {
            u8 t = row[x];
            row[x] = row[width - 1 - x];
            row[width - 1 - x] = t;
        }
    }
}

// Flips (vertical 1) or mirrors (0) every layer in place, and the selection with them. Layers
// keep their text data; the snapshot drops their off-canvas content.
void ImageCmdFlip(Document *doc, u8 vertical) {
    UndoPushDocument(doc, vertical ? L"Flip" : L"Mirror");
    for (i32 i = 0; i < doc->layerCount; i++) {
        Layer *l = doc->layers[i];
        if (vertical) ImgFlipVertical(l->pixels, l->width, l->height);
        else ImgMirrorHorizontal(l->pixels, l->width, l->height);
        l->thumbnailStale = 1;
    }
    if (doc->selMask) {
        if (vertical) FlipMaskVertical(doc->selMask, doc->width, doc->height);
        else MirrorMask(doc->selMask, doc->width, doc->height);
        SelUpdateBounds(doc);
    }
    DocInvalidateAll(doc);
    doc->modified = 1;
    EngineNotifyChange(doc, ChangePixels | ChangeSelection | ChangeHistory, Rect{0, 0, doc->width, doc->height});
}

// ---- Color Depth ----

// Reduces the active layer within the selection (a document of several layers is flattened
// first, as a step of its own). In palette mode a count above 16,777,215 only records true
// colour. The document's colour count is the palette limit used when saving.
void ImageCmdColorDepth(Document *doc, i32 colorCount, u8 dither, i32 mode) {
    if (doc->layerCount > 1) {
        UndoPushDocument(doc, L"Flatten");
        DocFlatten(doc);
    }
    ColorDepthParams params = {colorCount, dither, mode};
    if (colorCount > 0xFFFFFF && mode == ColorDepthPalette) {
        doc->colorCount = colorCount;
    } else {
        UndoRecord *previousTop = doc->undoPosition > 0 ? doc->undoRecords[doc->undoPosition - 1] : nullptr;
        i32 previousCount = doc->colorCount;
        ImageCmdApplyFilter(doc, L"Color Depth", FilterColorDepth, &params, FilterMarginNone);
        doc->colorCount = mode == ColorDepth555 ? 32768 : mode == ColorDepth565 ? 65536 : colorCount;
        // The colour count is the palette limit when saving: undoing the reduction must bring
        // the old count back with the pixels, or the next save would reduce them again.
        UndoRecord *top = doc->undoPosition > 0 ? doc->undoRecords[doc->undoPosition - 1] : nullptr;
        if (top && top != previousTop) {
            top->colorCountSaved = 1;
            top->colorCount = previousCount;
        }
    }
    doc->modified = 1;
    EngineNotifyChange(doc, ChangeHistory, Rect{0, 0, 0, 0});
}
