// The command dispatcher: RunCommand with every command's action and the closing refresh,
// and IsCommandEnabled with every enabling rule.
#include "shell/commands.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>

#include "engine/adjust.h"
#include "engine/composite.h"
#include "engine/effect_filters.h"
#include "engine/effects.h"
#include "engine/filter.h"
#include "engine/image_cmds.h"
#include "engine/inpaint.h"
#include "engine/layer_cmds.h"
#include "engine/selection.h"
#include "engine/settings.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/startup.h"
#include "shell/tabs.h"

// Shows text in an information box owned by the main window, through PostedFilterMessageBox.
static void Inform(const wchar_t *caption, const wchar_t *text) {
    PostedFilterMessageBox(gApp.mainWnd, text, caption, MB_OK | MB_ICONINFORMATION);
}


// The active document after a modal loop, when it is still the one the command started with.
static Document *StillActive(Document *doc) {
    // Only the pointers are compared and doc is never dereferenced here. A caller that gets null
    // drops its command, because another document may have become active while its dialog ran.
    Document *now = MainActiveDocument();
    return now == doc ? now : nullptr;
}

// Name of the copy made by Duplicate Layer: " copy" or " copy N" is taken off the original's
// name, then "%.50ls copy" of the rest is made unique in the document.
static void DuplicateLayerName(const Document *doc, const wchar_t *name, wchar_t *out, size_t capacity) {
    wchar_t base[64];
    CopyWide(base, 64, name);
    size_t n = wcslen(base);
    // " copy" followed by a blank and one or more digits.
    size_t digits = 0;
    while (digits < n && iswdigit(base[n - 1 - digits])) digits++;
    // Example: "Layer 2 copy 3" has n = 14 and digits = 1. base[12] is the blank and base + 7
    // holds " copy", so base[7] = 0 leaves "Layer 2". A name such as "Layer 2" has a blank before
    // its digit but no " copy" before that, so it falls to the next test and stays as it is.
    if (digits > 0 && n >= digits + 6 && base[n - digits - 1] == L' ' &&
        wcsncmp(base + n - digits - 6, L" copy", 5) == 0) {
        base[n - digits - 6] = 0;
    } else if (n >= 5 && wcscmp(base + n - 5, L" copy") == 0) {
        // Example: "Layer 2 copy" ends in " copy", so it is cut back to "Layer 2". Copying "Layer
        // 2" or "Layer 2 copy 3" therefore offers "Layer 2 copy", and never "Layer 2 copy copy".
        base[n - 5] = 0;
    }
    wchar_t copy[64];
    // The precision of 50 keeps the base short enough that " copy" and the terminator fit in the
    // 64 slots.
    swprintf(copy, 64, L"%.50ls copy", base);
    LayerUniqueName(doc, nullptr, copy, out, capacity);
}

static void NewLayer(Document *doc) {
    wchar_t name[64];
    // Counting starts at layerCount + 1 and goes up until no layer has that exact name. Example:
    // with two layers called "Background" and "Layer 3", "Layer 3" is taken, so the new layer is
    // "Layer 4".
    for (i32 n = doc->layerCount + 1;; n++) {
        swprintf(name, 64, L"Layer %d", n);
        bool taken = false;
        for (i32 i = 0; i < doc->layerCount && !taken; i++) taken = wcscmp(doc->layers[i]->name, name) == 0;
        if (!taken) break;
    }
    // The snapshot is taken before the insert, so one undo step removes the new layer again. The
    // layer goes in at the index just above the active one.
    UndoPushDocument(doc, L"New Layer");
    DocInsertLayer(doc, LayerCreate(doc->width, doc->height, name), doc->activeLayer + 1);
}

static void DuplicateLayer(Document *doc) {
    Layer *source = DocActiveLayer(doc);
    if (!source) return;
    // The first lookup only checks that there is an active layer. The layer that is copied is the
    // one read again after the undo snapshot.
    UndoPushDocument(doc, L"Duplicate Layer");
    source = DocActiveLayer(doc);
    Layer *copy = LayerDuplicate(source);
    // A duplicate is never marked as background, even when its source is the background layer.
    copy->background = 0;
    DuplicateLayerName(doc, source->name, copy->name, 64);
    DocInsertLayer(doc, copy, doc->activeLayer + 1);
}

static void LayerFromSelection(Document *doc) {
    if (!DocActiveLayer(doc)) return;
    // The undo snapshot comes before the new layer is built and inserted, so undo takes the layer
    // out as one step.
    UndoPushDocument(doc, L"Layer From Selection");
    Layer *source = DocActiveLayer(doc);
    wchar_t name[64];
    LayerUniqueName(doc, nullptr, L"Selection", name, 64);
    Layer *layer = LayerCreate(doc->width, doc->height, name);
    Rect r;
    SelBounds(&r, doc);
    // The selection bounds are clamped to the source layer, so the row and column loops stay
    // inside its pixels.
    if (r.x0 < 0) r.x0 = 0;
    if (r.y0 < 0) r.y0 = 0;
    if (r.x1 > source->width) r.x1 = source->width;
    if (r.y1 > source->height) r.y1 = source->height;
    for (i32 y = r.y0; y < r.y1; y++) {
        const u32 *src = source->pixels + (size_t)y * source->width;
        u32 *dst = layer->pixels + (size_t)y * layer->width;
        const u8 *mask = doc->selMask ? doc->selMask + (size_t)y * doc->width : nullptr;
        for (i32 x = r.x0; x < r.x1; x++) {
            u32 m = mask ? mask[x] : 255;
            // A fully selected pixel is copied as it is. A partly selected one keeps its colour
            // and has its alpha scaled by the mask: alpha 200 under mask 128 gives Div255(25600),
            // about 100. An unselected pixel stays as LayerCreate left it. Without a selMask,
            // every pixel inside the bounds is copied whole.
            if (m == 255)
                dst[x] = src[x];
            else if (m)
                dst[x] = (src[x] & 0xFFFFFF) | (Div255((src[x] >> 24) * m) << 24);
        }
    }
    DocInsertLayer(doc, layer, doc->activeLayer + 1);
}

// Dilates a W x H byte mask by a square of the given radius: a horizontal pass into tmp, then
// a vertical pass back into mask.
static void DilateMask(u8 *mask, u8 *tmp, i32 w, i32 h, i32 radius) {
    for (i32 y = 0; y < h; y++) {
        const u8 *row = mask + (size_t)y * w;
        u8 *out = tmp + (size_t)y * w;
        // Distance to the last set pixel seen, from the left, then from the right.
        i32 last = -1000000;
        for (i32 x = 0; x < w; x++) {
            if (row[x]) last = x;
            // The sentinel -1000000 makes x - last huge before any set pixel has been seen, so
            // those pixels stay 0. Output bytes are 0 or 1, not 255.
            out[x] = x - last <= radius;
        }
        last = 1000000;
        for (i32 x = w - 1; x >= 0; x--) {
            if (row[x]) last = x;
            // The right-to-left pass only adds bits, so each row ends up with 1 wherever a set
            // pixel lies within radius on either side. Example, radius 2: row 00100000 becomes
            // 11111000.
            if (last - x <= radius) out[x] = 1;
        }
    }
    // The same two passes run down the columns of tmp and write into mask. A horizontal spread
    // followed by a vertical one covers a square of side 2 * radius + 1. The cost is O(w * h) for
    // any radius.
    for (i32 x = 0; x < w; x++) {
        i32 last = -1000000;
        for (i32 y = 0; y < h; y++) {
            if (tmp[(size_t)y * w + x]) last = y;
            mask[(size_t)y * w + x] = y - last <= radius;
        }
        last = 1000000;
        for (i32 y = h - 1; y >= 0; y--) {
            if (tmp[(size_t)y * w + x]) last = y;
            if (last - y <= radius) mask[(size_t)y * w + x] = 1;
        }
    }
}

// Allocates the work buffers of Fill Selection from Surroundings; may fail (null).
static void *(*gWorkAlloc)(size_t bytes) = malloc;

// The buffers are released with free, so any allocator installed here must return memory that free
// accepts.
void CommandSetWorkAllocator(void *(*alloc)(size_t bytes)) { gWorkAlloc = alloc ? alloc : malloc; }

static const wchar_t kFillCaption[] = L"Fill Selection from Surroundings";

// Bounds of the set bytes of a w x h mask; empty when none is set.
static Rect MaskBounds(const u8 *mask, i32 w, i32 h) {
    // The starting rectangle is only replaced once a set byte is found. When no byte is set, the
    // function returns all zeros. Each set byte costs a RectUnion call.
    Rect b = {w, h, 0, 0};
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++)
            if (mask[(size_t)y * w + x]) b = RectUnion(b, Rect{x, y, x + 1, y + 1});
    return RectIsEmpty(b) ? Rect{0, 0, 0, 0} : b;
}

void CommandFillFromSurroundings(Document *doc, i32 grow) {
    // Any tool operation in progress is cancelled before the layer is read.
    ToolCancel(doc);
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    Rect sel;
    // The selection bounds are clipped to the layer. An empty result returns before any allocation
    // or undo step.
    sel = RectClip(SelBounds(&sel, doc), layer->width, layer->height);
    if (RectIsEmpty(sel)) return;
    i32 sw = sel.x1 - sel.x0, sh = sel.y1 - sel.y0;
    // The margin grows with the larger side of the selection and is capped at 600. Example: a 100
    // x 40 selection with grow 4 gives 4 + 150 + 32 = 186. A selection 500 wide would give 786, so
    // 600 is used.
    i32 margin = MinI(grow + ((3 * MaxI(sw, sh)) >> 1) + 32, 600);
    Rect work = RectGrow(sel, margin, layer->width, layer->height);
    i32 w = work.x1 - work.x0, h = work.y1 - work.y0;
    size_t count = (size_t)w * (size_t)h;
    // A huge selection must not end the program: these allocations may fail.
    u8 *hole = (u8 *)gWorkAlloc(count);
    u8 *tmp = (u8 *)gWorkAlloc(count);
    u32 *buffer = (u32 *)gWorkAlloc(count * sizeof(u32));
    if (!hole || !tmp || !buffer) {
        free(hole);
        free(tmp);
        free(buffer);
        PostedFilterMessageBox(gApp.mainWnd,
                               L"There is not enough memory to fill this selection. Select a smaller area.",
                               kFillCaption, MB_OK | MB_ICONWARNING);
        return;
    }
    for (i32 y = 0; y < h; y++) {
        const u32 *src = layer->pixels + (size_t)(work.y0 + y) * layer->width + work.x0;
        const u8 *m = doc->selMask ? doc->selMask + (size_t)(work.y0 + y) * doc->width + work.x0 : nullptr;
        for (i32 x = 0; x < w; x++) {
            buffer[(size_t)y * w + x] = src[x];
            // Only mask values above 63 count as hole, so faintly selected edge pixels stay as
            // source material for the fill.
            hole[(size_t)y * w + x] = m ? m[x] > 63 : 1;
        }
    }
    // With grow > 0, the hole is widened by grow pixels in every direction, so the fill also
    // replaces a band around the selection edge. tmp is used only by this step.
    if (grow > 0) DilateMask(hole, tmp, w, h, grow);
    // A wait cursor shows while InpaintFill runs and is restored afterwards, whether or not the
    // fill succeeds.
    HCURSOR old = SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_WAIT));
    bool filled = InpaintFill(buffer, w, h, hole);
    SetCursor(old);
    // When InpaintFill reports failure, the layer and the undo history are left untouched.
    if (!filled) {
        Inform(kFillCaption, L"There is nothing around the selection to copy from. Select a smaller area.");
    } else {
        // MaskBounds gives the hole's extent in work-area coordinates. Adding work.x0 and work.y0
        // moves it into layer coordinates for the undo save and the invalidation.
        Rect b = MaskBounds(hole, w, h);
        Rect bounds = {b.x0 + work.x0, b.y0 + work.y0, b.x1 + work.x0, b.y1 + work.y0};
        // The order matters: begin the stroke, save the rectangle, write the pixels, then commit.
        // The undo step must copy the old pixels before any of them are overwritten.
        UndoStrokeBegin(doc, doc->activeLayer, kFillCaption);
        UndoStrokeSaveRect(doc, bounds);
        for (i32 y = b.y0; y < b.y1; y++) {
            u32 *dst = layer->pixels + (size_t)(work.y0 + y) * layer->width + work.x0;
            for (i32 x = b.x0; x < b.x1; x++)
                if (hole[(size_t)y * w + x]) dst[x] = buffer[(size_t)y * w + x];
        }
        UndoStrokeCommit(doc);
        LayerInvalidateRect(doc, doc->activeLayer, bounds);
    }
    // The buffers are freed on both the success and the failure path.
    free(hole);
    free(tmp);
    free(buffer);
}

static void FillFromSurroundings(Document *doc) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer) return;
    Rect sel;
    // The same clipped-selection test as the fill itself runs here, so the user is not asked for a
    // number when there is nothing to fill.
    if (RectIsEmpty(RectClip(SelBounds(&sel, doc), layer->width, layer->height))) return;
    double value = 4;
    // The prompt offers 4 at first and accepts 0 to 50. Cancelling it ends the command.
    if (!DlgAskNumberRemembered(gApp.mainWnd, kFillCaption, L"Grow selection by (px):", &value, 0, 50, 0)) return;
    // The fill runs only if the same document is still active after the prompt. The number is
    // truncated to an integer.
    if ((doc = StillActive(doc))) CommandFillFromSurroundings(doc, (i32)value);
}

static void SelectionFromAlpha(Document *doc) {
    Layer *layer = DocActiveLayer(doc);
    bool transparent = false;
    if (layer) {
        size_t n = (size_t)layer->width * layer->height;
        // The scan stops at the first pixel with alpha below 255. With no active layer,
        // transparent stays false and only the message is shown.
        for (size_t i = 0; i < n && !transparent; i++) transparent = (layer->pixels[i] >> 24) < 255;
    }
    if (!transparent) {
        Inform(L"From Layer Alpha",
               L"This layer has no transparent areas, so everything on it would be selected. From Layer Alpha is "
               L"for layers with transparency (pasted pictures, text, shapes, or a layer you have erased part of): "
               L"it selects the shape of what is on the layer.");
        return;
    }
    // The selection is saved for undo only once the layer is known to have transparency.
    UndoPushSelection(doc, L"Selection From Alpha");
    SelFromLayerAlpha(doc, layer);
}

// Grow or Shrink: the remembered number prompt, then the selection change.
static void GrowShrink(Document *doc, bool grow) {
    // One title serves as both the prompt caption and the undo label.
    const wchar_t *title = grow ? L"Grow Selection" : L"Shrink Selection";
    double value = 4;
    if (!DlgAskNumberRemembered(gApp.mainWnd, title, L"Pixels:", &value, 1, 500, 0)) return;
    if (!(doc = StillActive(doc))) return;
    i32 n = (i32)value;
    UndoPushSelection(doc, title);
    // Shrinking is passed as a negative count. Example: Shrink by 4 calls SelGrowShrink with -4.
    SelGrowShrink(doc, grow ? n : -n);
}

// The same refusal text is used by the 90-degree and free layer rotations.
static const wchar_t kRotateLayerRefused[] =
    L"This layer is empty or is the Background layer. Use Image > Rotate for the background, or draw/paste onto "
    L"a separate layer first.";

static void ResizeLayer(Document *doc) {
    ToolCancel(doc);
    i32 cw = 0, ch = 0;
    // LayerIsTransformable also reports cw and ch, which become the dialog's starting width and
    // height.
    if (!LayerIsTransformable(doc, &cw, &ch)) {
        Inform(L"Resize Layer", L"This layer is empty or is the Background layer. Use Image > Resize for the whole image.");
        return;
    }
    i32 nw = cw, nh = ch, method = 7;
    if (!DlgResizeLayer(gApp.mainWnd, cw, ch, &nw, &nh, &method)) return;
    if (!(doc = StillActive(doc))) return;
    // A false result from ImageCmdResizeLayer is reported as a size that is too large.
    if (!ImageCmdResizeLayer(doc, nw, nh, method)) Inform(L"Resize Layer", L"That size is too large.");
}

static void RunFileCommand(u32 id, Document *doc) {
    HWND owner = gApp.mainWnd;
    switch (id) {
    case CmdNew: {
        NewImageOptions o = {2560, 1440, 72, 16777216, 0xFF000000, 0};
        if (DlgNewImage(owner, &o)) TabAddDocument(DocNew(o.width, o.height, o.dpi, o.background, o.colorCount));
        break;
    }
    case CmdOpen: FileOpenDialog(owner); break;
    case CmdBrowseFolder: TabShowBrowse(); break;
    case CmdSave:
    case CmdSaveAs:
        // Save and Save As share FileSave. The last argument is true only for Save As.
        if (doc) FileSave(owner, doc, id == CmdSaveAs);
        break;
    case CmdClose:
        // Close closes the active document's tab. With no document, it closes the browse tab if
        // that is open.
        if (doc)
            TabCloseDocumentAt(gApp.activeTab);
        else if (gApp.browseOpen)
            TabCloseBrowse();
        break;
    case CmdPrint:
        if (doc) PrintDocument(owner, doc);
        break;
    case CmdBatchConversion: DlgBatchConversion(owner); break;
    case CmdCaptureScreen:
    case CmdCaptureRegion:
    // The capture mode is the offset from CmdCaptureScreen: 0 for the screen, 1 for a region, 2
    // for a window. These run at once, with no delay and no cursor.
    case CmdCaptureWindow: CaptureScreen((i32)(id - CmdCaptureScreen), 0, false); break;
    case CmdCaptureDelay: {
        i32 mode = 0, delay = 3;
        u8 cursor = 0;
        // The dialog returns whole seconds, which are turned into milliseconds: the default 3
        // becomes 3000.
        if (DlgScreenCapture(owner, &mode, &delay, &cursor)) CaptureScreen(mode, (u32)delay * 1000, cursor != 0);
        break;
    }
    }
}

static void RunEditCommand(u32 id, Document *doc) {
    HWND owner = gApp.mainWnd;
    switch (id) {
    case CmdUndo:
    case CmdRedo:
        if (!doc) break;
        // A drag still in progress is cancelled before the undo or redo step runs.
        if (ToolIsDragging()) ToolCancel(doc);
        if (id == CmdUndo)
            UndoStepBack(doc);
        else
            UndoStepForward(doc);
        break;
    case CmdHistory: HistoryPanelToggle(); break;
    case CmdCut:
    case CmdCopy: ClipCopy(owner, id == CmdCut); break;
    // With no document open, Paste behaves like Paste as New.
    case CmdPaste: ClipPaste(owner, doc == nullptr); break;
    case CmdPasteAsNew: ClipPaste(owner, true); break;
    case CmdClear:
        // Clear passes colour 0. The two fill commands pass the selected colour and the other
        // colour from the tools.
        if (doc) MainFillSelection(doc, true, 0, L"Clear");
        break;
    case CmdFillForeground:
        if (doc) MainFillSelection(doc, false, ToolSelectedColour(), L"Fill with Foreground");
        break;
    case CmdFillBackground:
        if (doc) MainFillSelection(doc, false, ToolOtherColour(), L"Fill with Background");
        break;
    case CmdFillFromSurroundings:
        if (doc) FillFromSurroundings(doc);
        break;
    case CmdSettings:
        DlgSettings(owner);
        // The menus are rebuilt after the settings dialog closes.
        MainRefreshMenus();
        break;
    }
}

static void RunSelectCommand(u32 id, Document *doc) {
    if (!doc) return;
    switch (id) {
    case CmdSelectAll:
        // Each selection change first saves the selection for undo, so one undo step restores it.
        UndoPushSelection(doc, L"Select All");
        SelSelectAll(doc);
        break;
    case CmdDeselect:
        UndoPushSelection(doc, L"Deselect");
        SelDeselect(doc);
        break;
    case CmdInvertSelection:
        UndoPushSelection(doc, L"Invert Selection");
        SelInvert(doc);
        break;
    case CmdFeather: {
        double radius = 4.0;
        if (!DlgFeather(gApp.mainWnd, &radius, L"Feather Selection")) break;
        // The document is checked again after the dialog, before the selection is saved and
        // feathered.
        if (!(doc = StillActive(doc))) break;
        UndoPushSelection(doc, L"Feather");
        SelFeather(doc, (float)radius);
        break;
    }
    case CmdGrow:
    case CmdShrink: GrowShrink(doc, id == CmdGrow); break;
    case CmdFromLayerAlpha: SelectionFromAlpha(doc); break;
    }
}

static void RunViewCommand(u32 id) {
    switch (id) {
    case CmdFullScreen: FullViewShow(); break;
    case CmdSlideshow: SlideshowStart(); break;
    case CmdZoomIn: ViewZoomIn(); break;
    case CmdZoomOut: ViewZoomOut(); break;
    case CmdFitInWindow: ViewFitToWindow(); break;
    case CmdZoom100: ViewZoom100(); break;
    case CmdActualPixels: ViewActualPixels(); break;
    case CmdSmoothZoom:
        gApp.smooth = !gApp.smooth;
        // Smooth zoom is written to the settings file. The pixel grid is only toggled in memory.
        IniSetInt(L"View", L"Smooth", gApp.smooth);
        CanvasInvalidateAll();
        break;
    case CmdPixelGrid:
        gApp.grid = !gApp.grid;
        CanvasInvalidateAll();
        break;
    case CmdRuler: RulerToggle(); break;
    case CmdStartBrowse:
        MainSetStartBrowse(!MainGetStartBrowse());
        MainRefreshMenus();
        break;
    case CmdThemeSystem:
    case CmdThemeLight:
    // The theme index is the offset from CmdThemeSystem: 0 for system, 1 for light, 2 for dark.
    case CmdThemeDark: MainSetTheme((i32)(id - CmdThemeSystem)); break;
    }
}

static void RunImageCommand(u32 id, Document *doc) {
    HWND owner = gApp.mainWnd;
    if (!doc) return;
    switch (id) {
    case CmdResizeImage:
    case CmdResample:
    case CmdUpscale: {
        // The dialog mode is -1 for Resize Image, 1 for Resample and 2 for Upscale.
        i32 request = id == CmdResample ? 1 : id == CmdUpscale ? 2 : -1;
        i32 w = doc->width, h = doc->height;
        ResizeOptions options = {};
        if (!DlgResizeImage(owner, doc->width, doc->height, request, &w, &h, &options)) break;
        if (!(doc = StillActive(doc))) break;
        // The tool is cancelled only after the dialog has been accepted and the document checked
        // again, just before the image changes.
        ToolCancel(doc);
        ImageCmdResize(doc, w, h, &options);
        break;
    }
    case CmdUpscayl: ExtRunUpscayl(owner, doc); break;
    case CmdPhotoshop: ExtEditInPhotoshop(owner, doc); break;
    case CmdCanvasSize: {
        i32 w = doc->width, h = doc->height, column = 1, row = 1;
        // The canvas-size dialog starts with the other colour and an anchor of column 1, row 1.
        u32 color = ToolOtherColour();
        if (!DlgCanvasSize(owner, doc->width, doc->height, &w, &h, &column, &row, &color)) break;
        if (!(doc = StillActive(doc))) break;
        ToolCancel(doc);
        ImageCmdCanvasSize(doc, w, h, column, row, color);
        break;
    }
    case CmdCropToSelection: {
        ToolCancel(doc);
        Rect r;
        SelBounds(&r, doc);
        // The selection bounds are clamped to the image before cropping.
        if (r.x0 < 0) r.x0 = 0;
        if (r.y0 < 0) r.y0 = 0;
        if (r.x1 > doc->width) r.x1 = doc->width;
        if (r.y1 > doc->height) r.y1 = doc->height;
        ImageCmdCrop(doc, r);
        break;
    }
    case CmdRotateCw:
    case CmdRotateCcw:
    case CmdRotate180:
        ToolCancel(doc);
        // The rotation argument is 1 for clockwise, -1 for counter-clockwise and 2 for 180
        // degrees.
        ImageCmdRotate90(doc, id == CmdRotateCw ? 1 : id == CmdRotateCcw ? -1 : 2);
        break;
    case CmdFreeRotate: {
        double angle = 15.0;
        u8 expand = 1;
        u32 color = 0;
        if (!DlgFreeRotate(owner, &angle, &expand, &color)) break;
        if (!(doc = StillActive(doc))) break;
        ToolCancel(doc);
        ImageCmdFreeRotate(doc, angle, color, expand);
        break;
    }
    case CmdFlipVertical:
    case CmdMirrorHorizontal:
        ToolCancel(doc);
        ImageCmdFlip(doc, id == CmdFlipVertical);
        break;
    case CmdColorDepth: {
        // The dialog starts from the document's colour count when that is between 1 and 256.
        // Otherwise it starts from 256: a count of 16777216 opens the dialog at 256.
        ColorDepthParams params = {doc->colorCount >= 1 && doc->colorCount <= 256 ? doc->colorCount : 256, 1, 0};
        if (!DlgColorDepth(owner, doc, &params)) break;
        if (!(doc = StillActive(doc))) break;
        ToolCancel(doc);
        ImageCmdColorDepth(doc, params.colorCount, params.dither, params.mode);
        break;
    }
    case CmdFlattenImage:
        ToolCancel(doc);
        // The whole document is saved for undo before its layers are merged.
        UndoPushDocument(doc, L"Flatten Image");
        DocFlatten(doc);
        break;
    }
}

// Filters without parameters: the command, the undo label, the filter and its margin.
struct PlainFilter {
    u32 id;
    const wchar_t *label;
    FilterFn filter;
    i32 margin;
};
// RunFilterCommand searches this table in order. Each entry applies its filter directly, with no
// dialog.
static const PlainFilter kPlainFilters[] = {
    {CmdGrayscale, L"Grayscale", FilterGrayscale, FilterMarginNone},
    {CmdSepia, L"Sepia", FilterSepia, FilterMarginNone},
    {CmdInvert, L"Invert", FilterInvert, FilterMarginNone},
    {CmdAutoContrast, L"Auto Contrast", FilterAutoContrast, FilterMarginNone},
    {CmdAutoTone, L"Auto Tone", FilterAutoTone, FilterMarginNone},
    {CmdAutoColor, L"Auto Color", FilterAutoColor, FilterMarginNone},
    {CmdEmboss, L"Emboss", FilterEmboss, FilterMarginKernel3},
    {CmdEdgeDetect, L"Edge Detect", FilterEdgeDetect, FilterMarginKernel3},
};

// Effect dialogs: the command and the dialog that runs it.
struct EffectCommand {
    u32 id;
    bool (*run)(HWND owner, Document *doc);
};
// Each dialog function applies its own effect. Its bool result is not used by RunFilterCommand.
static const EffectCommand kEffectDialogs[] = {
    {CmdBrightnessContrast, EffectDlgBrightnessContrast},
    {CmdGamma, EffectDlgGamma},
    {CmdHueSaturation, EffectDlgHueSaturation},
    {CmdColorize, EffectDlgColorize},
    {CmdPosterize, EffectDlgPosterize},
    {CmdThreshold, EffectDlgThreshold},
    {CmdHdrToneMap, EffectDlgHdrToneMap},
    {CmdGaussianBlur, EffectDlgGaussianBlur},
    {CmdBlur, EffectDlgBlur},
    {CmdLensBlur, EffectDlgLensBlur},
    {CmdMotionBlur, EffectDlgMotionBlur},
    {CmdSharpen, EffectDlgSharpen},
    {CmdAddNoise, EffectDlgAddNoise},
    {CmdPixelate, EffectDlgPixelate},
    {CmdLensFlare, DlgLensFlare},
};

static void RunFilterCommand(u32 id, Document *doc) {
    if (!doc) return;
    for (const PlainFilter &f : kPlainFilters)
        if (f.id == id) {
            ToolCancel(doc);
            ImageCmdApplyFilter(doc, f.label, f.filter, nullptr, f.margin);
            return;
        }
    for (const EffectCommand &e : kEffectDialogs)
        if (e.id == id) {
            e.run(gApp.mainWnd, doc);
            return;
        }
    if (id == CmdWhitenArea) {
        ToolCancel(doc);
        // Whiten Area and Spiral check for a selection again here. Without one they show how to
        // use them instead of opening the dialog.
        if (SelExists(doc))
            EffectDlgWhitenArea(gApp.mainWnd, doc);
        else
            Inform(L"Whiten Area",
                   L"Select the area to whiten first, using the ellipse, freehand or other selection tools.\n\n"
                   L"Keep the selection just around the area you want changed. Darker or colored parts inside it "
                   L"are replaced by the surrounding light tone.");
    } else if (id == CmdSpiral) {
        ToolCancel(doc);
        if (SelExists(doc))
            EffectDlgSpiral(gApp.mainWnd, doc);
        else
            Inform(L"Spiral", L"Select an area first (rectangle or ellipse works well).\n\n"
                              L"The spiral is centered on the selection and sized to fit it.");
    }
}

static void RunLayerCommand(u32 id, Document *doc) {
    if (!doc) return;
    switch (id) {
    case CmdNewLayer:
        ToolCancel(doc);
        NewLayer(doc);
        break;
    case CmdDuplicateLayer:
        ToolCancel(doc);
        DuplicateLayer(doc);
        break;
    case CmdDeleteLayer:
        ToolCancel(doc);
        UndoPushDocument(doc, L"Delete Layer");
        // The document snapshot comes before the active layer is removed, so the deletion can be
        // undone.
        DocRemoveLayer(doc, doc->activeLayer, true);
        break;
    case CmdLayerFromSelection:
        ToolCancel(doc);
        LayerFromSelection(doc);
        break;
    case CmdMergeDown:
        ToolCancel(doc);
        UndoPushDocument(doc, L"Merge Down");
        DocMergeDown(doc, doc->activeLayer);
        break;
    case CmdFlattenLayers:
        // Flatten Layers goes through the same path as Flatten Image, including its undo snapshot.
        RunImageCommand(CmdFlattenImage, doc);
        break;
    case CmdLayerUp:
    case CmdLayerDown:
        ToolCancel(doc);
        // Up moves the active layer by +1 and Down by -1. Higher indices are above, as the
        // enabling rules for CmdLayerUp and CmdLayerDown show.
        MainMoveLayer(doc, id == CmdLayerUp ? 1 : -1);
        break;
    case CmdToggleLayerVisible:
        if (Layer *layer = DocActiveLayer(doc)) {
            // Toggling visibility saves no undo step. It marks the document modified and repaints
            // the whole layer.
            layer->visible = !layer->visible;
            doc->modified = 1;
            LayerInvalidateRect(doc, doc->activeLayer, Rect{0, 0, doc->width, doc->height});
        }
        break;
    case CmdRotateLayerCw:
    case CmdRotateLayerCcw:
    case CmdRotateLayer180:
        ToolCancel(doc);
        // The second argument counts quarter turns and the third is a free angle. Example: Rotate
        // Layer CCW passes -1 and 0.
        if (!ImageCmdRotateLayer(doc, id == CmdRotateLayerCw ? 1 : id == CmdRotateLayerCcw ? -1 : 2, 0))
            Inform(L"Rotate Layer", kRotateLayerRefused);
        break;
    case CmdFreeRotateLayer: {
        ToolCancel(doc);
        double angle = 15;
        // The angle is accepted between -360 and 360 degrees. Free rotation passes 0 quarter turns
        // and this angle.
        if (!DlgAskNumberRemembered(gApp.mainWnd, L"Free Rotate Layer (clockwise)", L"Angle (\u00B0):", &angle,
                                    -360, 360, 1))
            break;
        if (!(doc = StillActive(doc))) break;
        if (!ImageCmdRotateLayer(doc, 0, angle)) Inform(L"Rotate Layer", kRotateLayerRefused);
        break;
    }
    case CmdResizeLayer: ResizeLayer(doc); break;
    case CmdFlipLayerVertical:
    case CmdMirrorLayerHorizontal: ImageCmdFlipLayer(doc, id == CmdFlipLayerVertical); break;
    case CmdLayerProperties: DlgLayerProperties(gApp.mainWnd, doc, doc->activeLayer); break;
    }
}

static void RunHiddenCommand(u32 id, Document *doc) {
    switch (id) {
    case CmdAbout: DlgAbout(gApp.mainWnd); break;
    case CmdManual: ManualOpen(); break;
    case CmdCropApply: ToolCropApply(doc); break;
    case CmdCropCancel: ToolCropCancel(doc); break;
    case CmdTransformApply: XformApply(); break;
    case CmdTransformCancel: XformCancel(); break;
    case CmdSwapColors: {
        // Swapping exchanges the two colours, and the colour panel is told so it can show them.
        u32 t = gTool.primary;
        gTool.primary = gTool.secondary;
        gTool.secondary = t;
        ColorPanelColorsChanged();
        break;
    }
    case CmdResetColors:
        // Reset restores opaque black as the primary and opaque white as the secondary, and clears
        // secondarySelected.
        gTool.primary = 0xFF000000;
        gTool.secondary = 0xFFFFFFFF;
        gTool.secondarySelected = 0;
        ColorPanelColorsChanged();
        break;
    }
}

void RunCommand(u32 id) {
    // A capture has minimised the window and waits or picks with its own loop: the command
    // runs once it is over.
    if (CaptureIsRunning()) {
        // The same id is posted back to the main window, so the command comes round again through
        // WM_COMMAND. That happens before the enabling check, which runs once the capture is over.
        PostMessageW(gApp.mainWnd, WM_COMMAND, id, 0);
        return;
    }
    if (!IsCommandEnabled(id)) return;
    if (id >= CmdToolFirst && id <= CmdToolLast) {
        // A tool command selects tool id - 1700 and returns without the closing refresh.
        ToolboxSelectTool((i32)(id - CmdToolFirst));
        return;
    }
    // A menu that has just closed leaves its area to be painted: that is done now, or the
    // closed menu would stand over the old picture for as long as the command works.
    RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    if (id >= CmdRecentFirst && id <= CmdRecentLast) {
        // Entries at or beyond recentCount do nothing, because the enabling rule lets the whole
        // range through. FileOpenPath gets a local copy of the path, not the entry in gApp.recent
        // itself.
        i32 k = (i32)(id - CmdRecentFirst);
        if (k < gApp.recentCount) {
            wchar_t path[260];
            CopyWide(path, 260, gApp.recent[k]);
            FileOpenPath(gApp.mainWnd, path);
        }
        return;
    }
    if (id == CmdExit) {
        // Exit sends WM_CLOSE synchronously and returns without the closing refresh.
        SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
        return;
    }
    Document *doc = MainActiveDocument();
    // A tab or theme switch within the action paints with the closing refresh below, once.
    MainHoldPaints(true);
    if (id >= 1000 && id < 1100)
        RunFileCommand(id, doc);
    else if (id >= 1100 && id < 1150)
        RunEditCommand(id, doc);
    else if (id >= 1150 && id < 1200)
        RunSelectCommand(id, doc);
    else if (id == CmdHistory || id == CmdSettings)
        RunEditCommand(id, doc);
    else if (id >= 1200 && id < 1300)
        RunViewCommand(id);
    else if (id >= 1300 && id < 1400)
        RunImageCommand(id, doc);
    else if (id >= 1400 && id < 1500)
        RunFilterCommand(id, doc);
    else if (id >= 1500 && id < 1600)
        RunLayerCommand(id, doc);
    else if (id >= 1600 && id <= 1805)
        RunHiddenCommand(id, doc);
    else if (id >= CmdTabFirst && id <= CmdTabLast) {
        TabListEntry entries[9];
        i32 count = TabGetList(entries, 9);
        i32 k = (i32)(id - CmdTabFirst);
        if (k < count) {
            // A negative index stands for the browse tab. Other entries are checked against
            // docCount before being activated.
            if (entries[k].index < 0)
                TabShowBrowse();
            else if (entries[k].index < gApp.docCount)
                TabActivate(entries[k].index);
        }
    } else if (id == CmdTabsMore) {
        DlgOpenTabs(gApp.mainWnd);
    }
    MainHoldPaints(false);
    PanelRefresh(RefreshLayers | RefreshButtons | RefreshTabs);
    MainRefreshMenus();
    MainUpdateTitle();
    MainPaintNow();
}

bool IsCommandEnabled(u32 id) {
    // While a transform is active, only Exit, the view commands 1200..1211, About, Manual and the
    // transform's own Apply and Cancel are allowed.
    if (XformIsActive())
        return id == CmdExit || (id >= 1200 && id <= 1211) || id == CmdAbout || id == CmdManual ||
               id == CmdTransformApply || id == CmdTransformCancel;
    // These ranges need no document: New, Open, Browse Folder, Batch Conversion, the captures,
    // Exit, Open Recent, Paste as New, Smooth Zoom, the themes, Pixel Grid, Ruler, Start Browse,
    // History, Settings, About, Manual, the colour commands and the tabs.
    if ((id >= 1000 && id <= 1002) || (id >= 1007 && id <= 1012) || (id >= CmdRecentFirst && id <= CmdRecentLast) ||
        id == CmdPasteAsNew || (id >= 1205 && id <= 1210) || (id >= 1213 && id <= 1215) || id == CmdAbout ||
        id == CmdManual || id == CmdSwapColors || id == CmdResetColors || (id >= CmdTabFirst && id <= CmdTabsMore))
        return true;
    Document *doc = MainActiveDocument();
    // Close needs a document, or the browse tab as the active tab (activeTab < 0) while it is
    // open.
    if (id == CmdClose) return doc || (gApp.activeTab < 0 && gApp.browseOpen);
    // With nothing open, Paste opens the clipboard's image as a new document.
    if (!doc) return id == CmdPaste && ClipHasImage();
    switch (id) {
    case CmdUndo: return UndoCanUndo(doc);
    case CmdRedo: return UndoCanRedo(doc);
    case CmdFillFromSurroundings:
    case CmdDeselect:
    case CmdFeather:
    case CmdGrow:
    case CmdShrink:
    case CmdCropToSelection:
    case CmdWhitenArea:
    // These commands work on the selection, so they stay greyed while there is none.
    case CmdSpiral: return SelExists(doc);
    case CmdFlattenImage:
    case CmdDeleteLayer:
    case CmdFlattenLayers: return doc->layerCount >= 2;
    case CmdMergeDown:
    // Merge Down and Layer Down need a layer below the active one. Layer Up needs one above it.
    case CmdLayerDown: return doc->activeLayer >= 1;
    case CmdLayerUp: return doc->activeLayer < doc->layerCount - 1;
    case CmdUpscayl: return ExtCanUpscayl(doc) && !ExtIsUpscaylRunning();
    case CmdPhotoshop: return ExtCanEditInPhotoshop(doc);
    case CmdCropApply:
    // Crop Apply and Crop Cancel are enabled only while the crop overlay is shown.
    case CmdCropCancel: return ToolGetOverlay()->cropShown != 0;
    }
    // The layer rotate, resize, flip and mirror commands need at least two layers.
    if (id >= CmdRotateLayerCw && id <= CmdMirrorLayerHorizontal) return doc->layerCount >= 2;
    // Everything else, such as zoom, filters and layer commands, is enabled whenever a document is
    // open.
    return true;
}
