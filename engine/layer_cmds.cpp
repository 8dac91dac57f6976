// Layer transforms. The content is found without copying first, so that a transform beyond
// the size limit is refused before any large buffer is made. Each applied transform is one
// one-layer undo record holding the layer as it was (off-canvas content and text included).
#include "layer_cmds.h"

#include <cmath>
#include <cstring>

#include "effects.h"
#include "links.h"
#include "resample.h"
#include "transform.h"
#include "undo.h"


// Where a layer's content lives: its off-canvas buffer when it has one, else its pixels.
struct ContentSource {
    const u32 *pixels;  // width x height; not owned
    i32 width, height;
    i32 x, y;           // canvas position of pixel (0, 0)
};

static ContentSource SourceOf(const Layer *layer) {
    if (layer->offCanvas) {
        const OffCanvasContent *o = layer->offCanvas;
        return ContentSource{o->pixels, o->width, o->height, o->x, o->y};
    }
    return ContentSource{layer->pixels, layer->width, layer->height, 0, 0};
}

// The bounding box (source coordinates) of the pixels whose alpha is not 0; false when there
// is none.
static bool FindContent(const ContentSource &src, Rect *box) {
    Rect b = {src.width, src.height, 0, 0};
    if (!src.pixels) return false;
    for (i32 y = 0; y < src.height; y++) {
        const u32 *row = src.pixels + (size_t)y * src.width;
        i32 first = 0;
        while (first < src.width && !(row[first] >> 24)) first++;
        if (first == src.width) continue;
        i32 last = src.width - 1;
        while (!(row[last] >> 24)) last--;
        if (b.y1 == 0) b.y0 = y;
        b.y1 = y + 1;
        if (first < b.x0) b.x0 = first;
        if (last + 1 > b.x1) b.x1 = last + 1;
    }
    if (b.y1 == 0) return false;
    *box = b;
    return true;
}

static u32 *CopyBox(const ContentSource &src, Rect box) {
    i32 w = box.x1 - box.x0, h = box.y1 - box.y0;
    u32 *out = (u32 *)XMalloc((size_t)w * (size_t)h * sizeof(u32));
    for (i32 y = 0; y < h; y++)
        memcpy(out + (size_t)y * w, src.pixels + (size_t)(box.y0 + y) * src.width + box.x0, (size_t)w * sizeof(u32));
    return out;
}

// The centre of a content box in canvas coordinates (pixel edges at whole numbers).
static void BoxCentre(const ContentSource &src, Rect box, double *cx, double *cy) {
    *cx = box.x0 + src.x + (box.x1 - box.x0) / 2.0;
    *cy = box.y0 + src.y + (box.y1 - box.y0) / 2.0;
}

// A new buffer (the caller frees it) holding the bounding box of the layer's pixels with alpha
// not 0, from its off-canvas content when it has one; the box's centre in canvas coordinates.
// Null when there is no such pixel.
u32 *LayerCopyContent(const Layer *layer, i32 *outWidth, i32 *outHeight, double *centerX, double *centerY) {
    ContentSource src = SourceOf(layer);
    Rect box;
    if (!FindContent(src, &box)) return nullptr;
    *outWidth = box.x1 - box.x0;
    *outHeight = box.y1 - box.y0;
    BoxCentre(src, box, centerX, centerY);
    return CopyBox(src, box);
}

// The same operation for the Layer Rotate / Layer Resize tool.
u32 *LayerCopyContentEntry(const Layer *layer, i32 *outWidth, i32 *outHeight, double *centerX, double *centerY) {
    return LayerCopyContent(layer, outWidth, outHeight, centerX, centerY);
}

// The active layer when it may be rotated or resized: not the Background layer, with content.
static Layer *TransformableLayer(Document *doc, ContentSource *src, Rect *box) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer || layer->background) return nullptr;
    *src = SourceOf(layer);
    if (!FindContent(*src, box)) return nullptr;
    return layer;
}

// True when the active layer can be rotated or resized; gives its content size.
bool LayerIsTransformable(Document *doc, i32 *outWidth, i32 *outHeight) {
    ContentSource src;
    Rect box;
    if (!TransformableLayer(doc, &src, &box)) return false;
    *outWidth = box.x1 - box.x0;
    *outHeight = box.y1 - box.y0;
    return true;
}


// Marks the whole active layer changed: thumbnail, effects, composite, history.
static void FinishLayerChange(Document *doc, Layer *layer) {
    layer->thumbnailStale = 1;
    layer->fxDirty = Rect{0, 0, layer->width, layer->height};
    LayerInvalidateRect(doc, doc->activeLayer, Rect{0, 0, layer->width, layer->height});
    doc->modified = 1;
    EngineNotifyChange(doc, ChangeHistory | ChangeLayers, Rect{0, 0, doc->width, doc->height});
}

static i32 PlaceCoordinate(double v) {
    double f = std::floor(v);
    return f < -1e9 ? -1000000000 : f > 1e9 ? 1000000000 : (i32)f;
}

// Makes `pixels` (w x h, taken over) the layer's content centred on (cx, cy): kept as
// off-canvas content unless it lies wholly on the canvas. Text data is dropped.
static void InstallContent(Document *doc, Layer *layer, u32 *pixels, i32 w, i32 h, double cx, double cy) {
    LayerDropOffCanvas(layer);
    LayerDropTextData(layer);
    OffCanvasContent *o = (OffCanvasContent *)XMalloc(sizeof(OffCanvasContent));
    o->width = w;
    o->height = h;
    o->pixels = pixels;
    o->x = PlaceCoordinate(cx - w / 2.0 + 0.5);
    o->y = PlaceCoordinate(cy - h / 2.0 + 0.5);
    layer->offCanvas = o;
    LayerRenderOffCanvas(layer);
    if (o->x >= 0 && o->y >= 0 && (i64)o->x + w <= layer->width && (i64)o->y + h <= layer->height)
        LayerDropOffCanvas(layer);
    FinishLayerChange(doc, layer);
}

// Mode 1 turns the active layer's content 90 degrees clockwise, -1 counter-clockwise, 2 by
// 180 degrees, 0 by angle degrees (positive clockwise), about the given centre or the
// content's own. Refused (false, nothing changed) without a transformable layer, for another
// mode, or when the freely rotated content would exceed the pixel limit.
bool ImageCmdRotateLayerAt(Document *doc, i32 mode, double angle, u8 hasCenter, double centerX, double centerY) {
    // A tool operation in progress ends first: its cancel may step the history back, which
    // swaps the active layer for another record; the layer is looked up only afterwards.
    EngineToolCancel(doc);
    ContentSource src;
    Rect box;
    Layer *layer = TransformableLayer(doc, &src, &box);
    if (!layer || (mode != 0 && mode != 1 && mode != -1 && mode != 2)) return false;
    i32 w = box.x1 - box.x0, h = box.y1 - box.y0;
    double cx = centerX, cy = centerY;
    if (!hasCenter) BoxCentre(src, box, &cx, &cy);
    if (mode == 0) {
        double c, s;
        ImgRotationCosSin(angle, &c, &s);
        double area = (std::fabs(w * c) + std::fabs(h * s)) * (std::fabs(w * s) + std::fabs(h * c));
        if (area > LayerTransformMaxPixels) return false;
    }
    u32 *content = CopyBox(src, box);
    i32 nw, nh;
    u32 *turned = mode == 0 ? ImgFreeRotate(content, w, h, angle, 0, &nw, &nh, 1)
                            : ImgRotate90(content, w, h, mode, &nw, &nh);
    XFree(content);
    const wchar_t *label = mode == 1    ? L"Rotate Layer Right"
                           : mode == -1 ? L"Rotate Layer Left"
                           : mode == 2  ? L"Rotate Layer 180"
                                        : L"Rotate Layer";
    UndoPushLayer(doc, doc->activeLayer, label);
    InstallContent(doc, layer, turned, nw, nh, cx, cy);
    return true;
}

bool ImageCmdRotateLayer(Document *doc, i32 mode, double angle) {
    return ImageCmdRotateLayerAt(doc, mode, angle, 0, 0, 0);
}

// Resamples the active layer's content to width x height with a ResampleMethod, about the
// given centre or the content's own. Refused for sizes below 1 or above the pixel limit.
bool ImageCmdResizeLayerAt(Document *doc, i32 width, i32 height, u8 hasCenter, double centerX, double centerY,
                           i32 method) {
    if (width < 1 || height < 1 || (double)width * (double)height > LayerTransformMaxPixels) return false;
    EngineToolCancel(doc);
    ContentSource src;
    Rect box;
    Layer *layer = TransformableLayer(doc, &src, &box);
    if (!layer) return false;
    double cx = centerX, cy = centerY;
    if (!hasCenter) BoxCentre(src, box, &cx, &cy);
    u32 *content = CopyBox(src, box);
    u32 *resized = ImgResample(content, box.x1 - box.x0, box.y1 - box.y0, width, height, method);
    XFree(content);
    UndoPushLayer(doc, doc->activeLayer, L"Resize Layer");
    InstallContent(doc, layer, resized, width, height, cx, cy);
    return true;
}

bool ImageCmdResizeLayer(Document *doc, i32 width, i32 height, i32 method) {
    return ImageCmdResizeLayerAt(doc, width, height, 0, 0, 0, method);
}

// Flips (vertical 1) or mirrors (0) the active layer, the Background layer too. Off-canvas
// content is turned over with it and moved to mirror about the canvas.
bool ImageCmdFlipLayer(Document *doc, u8 vertical) {
    EngineToolCancel(doc);
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return false;
    UndoPushLayer(doc, doc->activeLayer, vertical ? L"Flip Layer" : L"Mirror Layer");
    LayerDropTextData(layer);
    OffCanvasContent *o = layer->offCanvas;
    if (vertical) {
        ImgFlipVertical(layer->pixels, layer->width, layer->height);
        if (o) {
            ImgFlipVertical(o->pixels, o->width, o->height);
            o->y = layer->height - (o->height + o->y);
        }
    } else {
        ImgMirrorHorizontal(layer->pixels, layer->width, layer->height);
        if (o) {
            ImgMirrorHorizontal(o->pixels, o->width, o->height);
            o->x = layer->width - (o->width + o->x);
        }
    }
    FinishLayerChange(doc, layer);
    return true;
}
