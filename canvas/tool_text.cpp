// The Text tool. A text layer remembers what it was made from and a fingerprint (bounding box
// and FNV-1a hash over whole 32-bit pixels) of what it showed; as long as the fingerprint still
// matches, wherever the layer was moved, a click edits the text in place.
#include "canvas/tool_text.h"

#include <windows.h>

#include <cstring>
#include <cwchar>

#include "canvas/textshape.h"
#include "canvas/tool_fill.h"
#include "canvas/tools.h"
#include "canvas/xform.h"
#include "dialogs/prompts.h"
#include "engine/effects.h"
#include "engine/links.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"

// Implements the Text tool and the bookkeeping that lets a text layer be edited again. ToolText
// makes the Text tool's record the working copy around RunText, which picks the layer to edit (an
// explicit index, or an unedited text layer under the click), fills the dialog from its record and
// renders the text. The result is either blended into the active layer or written into a new or
// the edited layer, after which a TextLayerData with a fresh fingerprint is attached.
// ToolTextLayerUnedited and ToolTextLayerAt compare a layer's current fingerprint with the stored
// one and report how far the layer moved.
static const i32 TextCapacity = 2048;

// A canvas coordinate kept where pixel arithmetic cannot overflow.
static i32 Bound(i64 v) { return ClampI(v, -2000000000, 2000000000); }
// Canvas pixels added on each side of a text layer's box when hit-testing, so a click just beside
// thin glyphs still finds the layer.
static const i32 HitMargin = 10;

// A byte copy into a new heap block; the record holds only fixed arrays and numbers, and a null
// input gives null.
TextLayerData *ToolTextLayerCopy(const TextLayerData *data) {
    if (!data) return nullptr;
    TextLayerData *copy = (TextLayerData *)XMalloc(sizeof(TextLayerData));
    memcpy(copy, data, sizeof *copy);
    return copy;
}

void ToolTextLayerFree(TextLayerData *data) { XFree(data); }

// Finds the box of pixels with non-zero alpha, then hashes every pixel inside it, transparent ones
// included, so hidden colour bits change the hash too. A fully transparent image returns false
// with the outputs untouched. Opaque pixels only at (2,3) and (5,4) give x 2, y 3, width 4, height
// 2.
bool ToolTextLayerFingerprint(const u32 *pixels, i32 width, i32 height, i32 *x, i32 *y, i32 *boxWidth,
                              i32 *boxHeight, u32 *hash) {
    // The box starts inverted so the first opaque pixel sets both edges; y1 can be assigned
    // directly because rows are scanned top to bottom.
    i32 x0 = width, y0 = height, x1 = 0, y1 = 0;
    for (i32 j = 0; j < height; j++) {
        const u32 *row = pixels + (size_t)j * width;
        for (i32 i = 0; i < width; i++) {
            if (!(row[i] >> 24)) continue;
            x0 = MinI(x0, i);
            x1 = MaxI(x1, i + 1);
            y0 = MinI(y0, j);
            y1 = j + 1;
        }
    }
    if (x1 <= x0) return false;
    u32 h = 2166136261u;
    for (i32 j = y0; j < y1; j++)
        for (i32 i = x0; i < x1; i++) h = (h ^ pixels[(size_t)j * width + i]) * 16777619u;
    *x = x0;
    *y = y0;
    *boxWidth = x1 - x0;
    *boxHeight = y1 - y0;
    *hash = h;
    return true;
}

// The fingerprint of a layer's whole content, its box in canvas coordinates.
static bool LayerFingerprint(const Layer *layer, i32 *x, i32 *y, i32 *w, i32 *h, u32 *hash) {
    // Off-canvas content holds the whole rendered text, so its box is shifted by the content's
    // position to give canvas coordinates like the other path.
    if (const OffCanvasContent *o = layer->offCanvas) {
        if (!ToolTextLayerFingerprint(o->pixels, o->width, o->height, x, y, w, h, hash)) return false;
        *x += o->x;
        *y += o->y;
        return true;
    }
    return ToolTextLayerFingerprint(layer->pixels, layer->width, layer->height, x, y, w, h, hash);
}

// Needs a text record and a current box size and hash equal to the stored ones; the position may
// differ, and dx, dy return the move. A stored box at (100, 40) now found at (130, 35) gives dx
// 30, dy -5.
bool ToolTextLayerUnedited(const Layer *layer, i32 *dx, i32 *dy, i32 *boxX, i32 *boxY, i32 *boxWidth,
                           i32 *boxHeight, u32 *hash) {
    const TextLayerData *t = layer ? layer->textData : nullptr;
    if (!t) return false;
    if (!LayerFingerprint(layer, boxX, boxY, boxWidth, boxHeight, hash)) return false;
    if (*boxWidth != t->boxWidth || *boxHeight != t->boxHeight || *hash != t->hash) return false;
    *dx = *boxX - t->boxX;
    *dy = *boxY - t->boxY;
    return true;
}

// Scans from the highest index down, returning the first hit or -1; hidden layers and text layers
// changed since rendering are skipped. dx and dy are written by every unedited layer checked, so
// they are meaningful only on a hit.
i32 ToolTextLayerAt(Layer *const *layers, i32 count, i32 x, i32 y, i32 *dx, i32 *dy) {
    for (i32 i = count - 1; i >= 0; i--) {
        const Layer *l = layers[i];
        i32 bx, by, bw, bh;
        u32 hash;
        if (!l->textData || !l->visible || !ToolTextLayerUnedited(l, dx, dy, &bx, &by, &bw, &bh, &hash)) continue;
        // 64-bit arithmetic keeps the box edges plus the margin from overflowing; box x 100 with
        // width 50 accepts x from 90 to 159.
        if ((i64)x >= (i64)bx - HitMargin && (i64)x < (i64)bx + bw + HitMargin && (i64)y >= (i64)by - HitMargin &&
            (i64)y < (i64)by + bh + HitMargin)
            return i;
    }
    return -1;
}

static void SetSelectedColour(u32 colour) { (gTool.secondarySelected ? gTool.secondary : gTool.primary) = colour; }

// With no mask every pixel counts as fully selected; x and y must lie inside the canvas.
static u32 MaskAt(const Document *doc, i64 x, i64 y) {
    return doc->selMask ? doc->selMask[(size_t)y * doc->width + (size_t)x] : 255u;
}

// Keeps RGB and scales alpha by m/255; m of 255 or more returns the pixel unchanged.
static u32 ScaleAlpha(u32 p, u32 m) { return m < 255 ? (p & 0xFFFFFFu) | Div255((p >> 24) * m) << 24 : p; }

// Text blended into the active layer at the tool's opacity; it gets no text record.
static void BlendIntoActive(Document *doc, const u32 *buf, i32 w, i32 h, i32 px, i32 py) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    const i32 index = doc->activeLayer;
    const Rect box = {px, py, Bound((i64)px + w), Bound((i64)py + h)};
    const Rect clipped = RectClip(box, layer->width, layer->height);
    if (RectIsEmpty(clipped)) return;
    const i32 opacity = gTool.current.opacity;
    // Text reaching past a non-background layer goes through the place helpers with a whole-layer
    // undo; text inside the layer, or on a background layer, is clipped and blended here instead.
    if (!RectEqual(box, clipped) && !layer->background) {
        if (!ToolPlaceFits(layer, px, py, w, h)) {
            ToolTellUser(L"Text", L"The layer would grow too large to keep this text past the canvas edge, so nothing "
                                  L"was drawn.");
            return;
        }
        UndoPushLayer(doc, index, L"Text");
        ToolPlaceIntoLayer(doc, layer, px, py, buf, w, h, opacity);
        return;
    }
    // The clipped rectangle is saved for undo before the loop changes any pixel.
    UndoStrokeBeginKeepOffCanvas(doc, index, L"Text");
    UndoStrokeSaveRect(doc, clipped);
    for (i32 cy = clipped.y0; cy < clipped.y1; cy++) {
        u32 *row = layer->pixels + (size_t)cy * layer->width;
        // Offset by -px so src[cx] reads buffer column cx - px: px -5 and cx 0 read column 5.
        const u32 *src = buf + (size_t)(cy - py) * w - px;
        for (i32 cx = clipped.x0; cx < clipped.x1; cx++) {
            u32 s = src[cx], a = s >> 24, m = MaskAt(doc, cx, cy);
            if (!a || !m) continue;
            // Opacity percent times source alpha times mask, scaled back to 0..255: opacity 50,
            // alpha 255 and mask 255 give 127.
            row[cx] = BlendOver(row[cx], (s & 0xFFFFFFu) | ((u32)opacity * a / 100 * m / 255) << 24);
        }
    }
    UndoStrokeCommit(doc);
    LayerInvalidateRect(doc, index, clipped);
}

// The rendered text written into a text layer at full strength, through the selection; text
// that hangs past the canvas of a normal layer is kept whole in its off-canvas content.
static void WriteTextLayer(Document *doc, Layer *layer, const u32 *buf, i32 w, i32 h, i32 px, i32 py) {
    const bool inside = px >= 0 && py >= 0 && (i64)px + w <= layer->width && (i64)py + h <= layer->height;
    // Off-canvas storage is used only when the text does not fit, the layer is not a background
    // and w times h stays under 1e8 pixels; otherwise the text is clipped to the layer.
    if (!inside && !layer->background && (double)w * h < 1e8) {
        OffCanvasContent *o = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
        o->width = w;
        o->height = h;
        o->x = px;
        o->y = py;
        o->pixels = (u32 *)XMalloc((size_t)w * (size_t)h * sizeof(u32));
        memcpy(o->pixels, buf, (size_t)w * (size_t)h * sizeof(u32));
        // The mask covers only canvas pixels, so buffer pixels beyond the canvas keep their full
        // alpha.
        if (doc->selMask) {
            for (i32 j = 0; j < h; j++) {
                const i64 cy = (i64)py + j;
                if (cy < 0 || cy >= doc->height) continue;
                for (i32 i = 0; i < w; i++) {
                    const i64 cx = (i64)px + i;
                    if (cx < 0 || cx >= doc->width) continue;
                    u32 &p = o->pixels[(size_t)j * w + i];
                    p = ScaleAlpha(p, MaskAt(doc, cx, cy));
                }
            }
        }
        // Any earlier off-canvas content is dropped before the layer takes ownership of the new
        // block.
        LayerDropOffCanvas(layer);
        layer->offCanvas = o;
        LayerRenderOffCanvas(layer);
        return;
    }
    const Rect on = RectClip(Rect{px, py, Bound((i64)px + w), Bound((i64)py + h)}, layer->width, layer->height);
    for (i32 cy = on.y0; cy < on.y1; cy++) {
        u32 *row = layer->pixels + (size_t)cy * layer->width;
        const u32 *src = buf + (size_t)(cy - py) * w - px;
        // Pixels are overwritten, not blended, and opacity is not applied; RunText clears an
        // edited layer before calling this.
        for (i32 cx = on.x0; cx < on.x1; cx++) row[cx] = ScaleAlpha(src[cx], MaskAt(doc, cx, cy));
    }
}

// Takes the text up to its first line break, cut to fit a 24-character buffer, and makes "Text: "
// plus it unique among the layers other than ignore, so an edited layer does not clash with its
// own name.
static void LayerNameFor(const Document *doc, const Layer *ignore, const wchar_t *text, wchar_t out[64]) {
    wchar_t first[24];
    CopyWide(first, 24, text);
    for (wchar_t *p = first; *p; p++)
        if (*p == L'\r' || *p == L'\n') {
            *p = 0;
            break;
        }
    wchar_t base[64];
    swprintf(base, 64, L"Text: %ls", first);
    LayerUniqueName(doc, ignore, base, out, 64);
}

// Runs with the Text tool's options as the working copy.
static void RunText(Document *doc, i32 x, i32 y, i32 layerIndex) {
    ToolSettings &opt = gTool.current;
    i32 dx = 0, dy = 0, target = -1;
    // An explicit text-layer index is edited even after painting, with dx, dy reset to 0 so it
    // reopens at its stored position; otherwise, with new-layer mode on, a click on an unedited
    // text layer edits that layer.
    if (layerIndex >= 0 && layerIndex < doc->layerCount && doc->layers[layerIndex]->textData) {
        target = layerIndex;
        i32 bx, by, bw, bh;
        u32 hash;
        if (!ToolTextLayerUnedited(doc->layers[target], &dx, &dy, &bx, &by, &bw, &bh, &hash)) dx = dy = 0;
    } else if (opt.text_newlayer) {
        target = ToolTextLayerAt(doc->layers, doc->layerCount, x, y, &dx, &dy);
        if (target < 0) dx = dy = 0;
    }
    // Zero-filled, so the dialog starts empty when no layer is being edited.
    wchar_t *text = (wchar_t *)XCalloc(TextCapacity, sizeof(wchar_t));
    // Loading a text layer fills the options for the dialog only: a dialog that ends without
    // text puts back what the tool had.
    const ToolSettings before = opt;
    const u32 colourBefore = ToolSelectedColour();
    if (target >= 0) {
        const TextLayerData *t = doc->layers[target]->textData;
        CopyWide(text, TextCapacity, t->text);
        CopyWide(opt.fontname, 64, t->face);
        opt.fontsize = t->size;
        opt.bold = t->bold;
        opt.italic = t->italic;
        opt.underline = t->underline;
        SetSelectedColour(t->colour);
    }
    u32 colour = ToolSelectedColour();
    if (!DlgText(gApp.mainWnd, text, TextCapacity, opt.fontname, &opt.fontsize, &opt.bold, &opt.italic,
                 &opt.underline, &colour) ||
        !text[0]) {
        opt = before;
        SetSelectedColour(colourBefore);
        XFree(text);
        return;
    }
    TextStyle style = {};
    CopyWide(style.face, 64, opt.fontname);
    style.size = opt.fontsize;
    style.bold = opt.bold;
    style.italic = opt.italic;
    style.underline = opt.underline;
    // Alpha is forced to 255, so both the rendered text and the colour stored later are opaque.
    style.colour = colour | 0xFF000000u;
    u32 *buf = nullptr;
    i32 w = 0, h = 0;
    if (!GpRenderText(text, &style, &buf, &w, &h)) {
        // The dialog refuses what it can tell cannot be drawn; whatever still fails here is
        // told, and the tool keeps the options it had.
        opt = before;
        SetSelectedColour(colourBefore);
        PostedFilterMessageBox(gApp.mainWnd, L"This text could not be drawn.", L"Velmora", MB_OK | MB_ICONWARNING);
        XFree(text);
        return;
    }
    // The selected colour box takes the dialog's colour only after rendering succeeded.
    SetSelectedColour(style.colour);
    ColorPanelColorsChanged();
    if (target < 0 && !opt.text_newlayer) {
        // With new-layer mode off and no text layer targeted, the text goes into the active layer
        // 2 pixels up and left of the click.
        BlendIntoActive(doc, buf, w, h, x - 2, y - 2);
        XFree(buf);
        XFree(text);
        return;
    }
    Layer *edited = target >= 0 ? doc->layers[target] : nullptr;
    wchar_t name[64];
    LayerNameFor(doc, edited, text, name);
    i32 px, py;
    Layer *layer;
    if (!edited) {
        px = x - 2;
        py = y - 2;
        UndoPushDocumentKeepOffCanvas(doc, L"Add Text");
        layer = LayerCreate(doc->width, doc->height, name);
    } else {
        // The stored origin plus the detected move, clamped to keep later sums in range: stored x
        // 100 and dx 30 give 130.
        px = ClampI((i64)edited->textData->x + dx, -1000000000, 1000000000);
        py = ClampI((i64)edited->textData->y + dy, -1000000000, 1000000000);
        // The undo snapshot is taken before the layer is cleared and renamed, so undo restores the
        // old text.
        UndoPushDocumentKeepOffCanvas(doc, L"Edit Text");
        layer = doc->layers[target];
        LayerDropOffCanvas(layer);
        memset(layer->pixels, 0, (size_t)layer->width * (size_t)layer->height * sizeof(u32));
        CopyWide(layer->name, 64, name);
    }
    WriteTextLayer(doc, layer, buf, w, h, px, py);
    // The old record goes before the new fingerprint is taken; text with no visible pixels leaves
    // the layer without a record, so it can no longer be edited as text.
    LayerDropTextData(layer);
    TextLayerData t = {};
    if (LayerFingerprint(layer, &t.boxX, &t.boxY, &t.boxWidth, &t.boxHeight, &t.hash)) {
        CopyWide(t.text, TextCapacity, text);
        CopyWide(t.face, 64, opt.fontname);
        t.size = opt.fontsize;
        t.bold = opt.bold;
        t.italic = opt.italic;
        t.underline = opt.underline;
        t.colour = ToolSelectedColour();
        t.x = px;
        t.y = py;
        layer->textData = ToolTextLayerCopy(&t);
    }
    // An edited layer already belongs to the document, so its effects area, thumbnail and views
    // are refreshed here; a new layer is handed to DocInsertLayer instead.
    if (edited) {
        layer->fxDirty = Rect{0, 0, layer->width, layer->height};
        layer->thumbnailStale = 1;
        doc->activeLayer = target;
        doc->modified = 1;
        LayerInvalidateRect(doc, target, Rect{0, 0, layer->width, layer->height});
        EngineNotifyChange(doc, ChangeHistory | ChangeLayers, Rect{0, 0, doc->width, doc->height});
    } else {
        DocInsertLayer(doc, layer, -1);
    }
    XFree(buf);
    XFree(text);
}

// Text becomes the current tool around RunText so it reads and writes the Text record; switching
// back stores the dialog's option changes into that record.
void ToolText(Document *doc, i32 x, i32 y, i32 layerIndex) {
    if (!doc) return;
    // The text options belong to the Text tool, also when a Layers-panel click edits a text
    // layer while another tool is current.
    const i32 current = gTool.tool;
    if (current != ToolIdText) {
        ToolSwitchSettings(current, ToolIdText);
        gTool.tool = ToolIdText;
    }
    RunText(doc, x, y, layerIndex);
    if (current != ToolIdText) {
        ToolSwitchSettings(ToolIdText, current);
        gTool.tool = current;
    }
}

// Layer index -1 leaves the choice of layer to the click position and the new-layer option.
void ToolTextAt(Document *doc, i32 x, i32 y) { ToolText(doc, x, y, -1); }

// Ends an active transform or tool operation first, then checks the index again because that
// cancel may have changed the layers; the position 0, 0 goes unused because an explicit layer is
// edited.
void ToolEditTextLayer(Document *doc, i32 layerIndex) {
    if (!doc || layerIndex < 0 || layerIndex >= doc->layerCount || !doc->layers[layerIndex]->textData) return;
    if (XformIsActive()) XformCancel();
    else ToolAbort(doc);
    if (layerIndex >= doc->layerCount || !doc->layers[layerIndex]->textData) return;
    ToolText(doc, 0, 0, layerIndex);
}
