// The clipboard. Copy writes one CF_DIBV5 block (a BITMAPV5HEADER of 124 bytes and the area's
// rows bottom-up as B, G, R, A with straight alpha) and keeps the same pixels top-down in
// gClipCopy, tied to the clipboard by its sequence number. Paste prefers that exact copy, then
// a "PNG" placed by another program, then CF_DIBV5, then a plain bitmap.
//
// The parts that only build or check bytes and change documents build on the host as well, so
// that the check of foreign bitmap headers runs under the sanitizers and the fuzzer.
#include "files/clipboard.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/document.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "files/formats/formats_p.h"
#include "files/walk/image_header.h"

// ---- Copy ----

// The layer's pixels inside area (which lies within the canvas), rows top-down, with alpha
// weighted by the selection's coverage where the document has a selection. Colour bits are kept
// even where the coverage is 0.
u32 *ClipCopyArea(const Document *doc, i32 layerIndex, Rect area) {
    const Layer *layer = doc->layers[layerIndex];
    i32 w = area.x1 - area.x0, h = area.y1 - area.y0;
    u32 *out = (u32 *)XMalloc((size_t)w * h * sizeof(u32));
    for (i32 y = 0; y < h; y++) {
        const u32 *src = layer->pixels + (size_t)(area.y0 + y) * layer->width + area.x0;
        u32 *dst = out + (size_t)y * w;
        memcpy(dst, src, (size_t)w * sizeof(u32));
        if (!doc->selMask) continue;
        const u8 *mask = doc->selMask + (size_t)(area.y0 + y) * doc->width + area.x0;
        for (i32 x = 0; x < w; x++) {
            u32 c = mask[x];
            if (c == 255) continue;
            u32 alpha = Div255((dst[x] >> 24) * c);
            dst[x] = (dst[x] & 0x00FFFFFFu) | alpha << 24;
        }
    }
    return out;
}

// Fills a block of ClipDibV5HeaderBytes + width x height x 4 bytes: the header, then the rows
// bottom row first.
void ClipFillDibV5(u8 *block, const u32 *pixels, i32 width, i32 height, i32 dpi) {
    memset(block, 0, ClipDibV5HeaderBytes);
    u32 imageBytes = (u32)((size_t)width * height * 4);
    u32 ppm = (u32)(i32)(dpi / 0.0254);
    StoreLe32(block + 0, ClipDibV5HeaderBytes);
    StoreLe32(block + 4, (u32)width);
    StoreLe32(block + 8, (u32)height);
    block[12] = 1;   // planes
    block[14] = 32;  // bits per pixel
    StoreLe32(block + 16, 3);  // BI_BITFIELDS
    StoreLe32(block + 20, imageBytes);
    StoreLe32(block + 24, ppm);
    StoreLe32(block + 28, ppm);
    StoreLe32(block + 40, 0x00FF0000u);
    StoreLe32(block + 44, 0x0000FF00u);
    StoreLe32(block + 48, 0x000000FFu);
    StoreLe32(block + 52, 0xFF000000u);
    memcpy(block + 56, "BGRs", 4);  // LCS_sRGB
    StoreLe32(block + 108, 4);     // LCS_GM_IMAGES
    u8 *rows = block + ClipDibV5HeaderBytes;
    size_t rowBytes = (size_t)width * 4;
    for (i32 y = 0; y < height; y++)
        memcpy(rows + (size_t)(height - 1 - y) * rowBytes, pixels + (size_t)y * width, rowBytes);
}

// ---- Paste ----

// The header of a packed device-independent bitmap in a clipboard block, read in 64 bits so
// that a height of INT_MIN has a magnitude like any other.
struct ClipDib {
    u64 headerBytes;
    i64 width;
    i64 storedHeight;  // negative: rows top-down
    u64 height;        // its magnitude
    u32 planes, bits, compression;
    u64 imageBytes;    // as the header states it
    u64 colorsUsed;
    u64 dataAt;        // where the pixel data starts (ImageDibDataOffset)
};

static void ClipDibRead(const u8 *block, ClipDib *d) {
    d->headerBytes = Le32(block);
    d->width = (i32)Le32(block + 4);
    d->storedHeight = (i32)Le32(block + 8);
    d->height = (u64)(d->storedHeight < 0 ? -d->storedHeight : d->storedHeight);
    d->planes = Le16(block + 12);
    d->bits = Le16(block + 14);
    d->compression = Le32(block + 16);
    d->imageBytes = Le32(block + 20);
    d->colorsUsed = Le32(block + 32);
    d->dataAt = ImageDibDataOffset(d->headerBytes, d->bits, d->compression, d->colorsUsed);
}

// Whether a packed device-independent bitmap (a header of at least 40 bytes, the colour masks
// that follow a 40-byte header, the colour table, then the pixel data, ImageDibDataOffset) lies
// wholly within blockSize bytes, going by what its header claims. Only such a block may be
// handed to the system, which converts clipboard bitmaps between formats trusting the header
// alone and reads every row it declares from the block: uncompressed rows must all be there,
// not only as many as the rule of every bitmap's data asks (ImageBitmapDataCovers). The
// system's conversion reads at most 256 colours of the table and would find the rows elsewhere
// than where the table the header states ends, so a block stating more is refused.
bool ClipDibFits(const u8 *block, size_t blockSize) {
    if (!block || blockSize < 40) return false;
    ClipDib d;
    ClipDibRead(block, &d);
    if (d.headerBytes < 40 || d.headerBytes > blockSize || d.width <= 0 || d.height == 0 || d.planes != 1 ||
        d.colorsUsed > 256 || d.dataAt > blockSize)
        return false;
    u64 room = blockSize - d.dataAt;
    if (d.compression == 0 || d.compression == 3 || d.compression == 6) {
        u32 bits = d.bits;
        if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
        u64 stride = ((u64)d.width * bits + 31) / 32 * 4;
        return d.height <= room / stride;
    }
    // Run-length, JPEG or PNG data: the size the header states.
    if (d.compression == 1 || d.compression == 2 || d.compression == 4 || d.compression == 5)
        return d.imageBytes > 0 && d.imageBytes <= room;
    return false;
}

// Whether the system may be asked to convert a clipboard bitmap block of blockSize bytes: it
// lies within the block (ClipDibFits), the width and height its header declares pass the size
// rule, whatever the depth or compression (the system builds the whole declared bitmap
// before anything can look at its pixels), and what its data does not stand for is within the
// allowance of pixels no data covers, by the rule of every bitmap's data (ImageBitmapDataCovers),
// so that the bitmap costs what the block really holds and at most an ordinary photograph
// beside it. Uncompressed rows are all in the block (ClipDibFits), so that rule weighs only
// what run-length data, as long as the header states, leaves uncovered.
bool ClipDibAcceptable(const u8 *block, size_t blockSize) {
    if (!ClipDibFits(block, blockSize)) return false;
    ClipDib d;
    ClipDibRead(block, &d);
    if (!ImageSizeAllowed((u64)d.width, d.height)) return false;
    u64 bytes = d.compression == 1 || d.compression == 2 ? d.imageBytes : blockSize - d.dataAt;
    ImageByteSource source = ImageMemorySource(block, blockSize);
    return ImageBitmapDataCovers(&source, 0, d.dataAt, bytes, false);
}

// Pixels of a CF_DIBV5 block of blockSize bytes (the size of the clipboard's memory block, not
// anything the header claims). Accepted: a block that fits (ClipDibFits) with a header of at
// least 124 bytes, 32 bits per pixel, BI_RGB or BI_BITFIELDS, and a size the size rule allows.
// The pixels follow the colour table (colours-used entries, normally none); rows run bottom-up
// for a positive height and top-down for a negative one; the bytes are taken as B, G, R, A
// whatever the masks say, and an image whose alpha bytes are all 0 is made opaque. Null for anything else or when memory runs out.
u32 *ClipDibToPixels(const u8 *block, size_t blockSize, i32 *width, i32 *height) {
    if (!ClipDibFits(block, blockSize)) return nullptr;
    ClipDib d;
    ClipDibRead(block, &d);
    if (d.headerBytes < ClipDibV5HeaderBytes || d.bits != 32 || (d.compression != 0 && d.compression != 3))
        return nullptr;
    if (!ImageSizeAllowed((u64)d.width, d.height)) return nullptr;
    i64 w = d.width, h = (i64)d.height;
    const u8 *rows = block + d.dataAt;
    size_t rowBytes = (size_t)w * 4;

    u32 *pixels = (u32 *)malloc(rowBytes * (size_t)h);
    if (!pixels) return nullptr;
    u32 alphaSeen = 0;
    for (i64 y = 0; y < h; y++) {
        i64 sourceRow = d.storedHeight > 0 ? h - 1 - y : y;
        u32 *dst = pixels + (size_t)(y * w);
        memcpy(dst, rows + (size_t)sourceRow * rowBytes, rowBytes);
        for (i64 x = 0; x < w; x++) alphaSeen |= dst[x];
    }
    if (!(alphaSeen >> 24))
        for (size_t i = 0, n = (size_t)(w * h); i < n; i++) pixels[i] |= 0xFF000000u;
    *width = (i32)w;
    *height = (i32)h;
    return pixels;
}

// One axis of the paste position: centred on the canvas when wider than it, else centred on c
// (the view centre in image coordinates), pushed back inside the canvas.
static i32 PasteAxis(i32 canvas, i32 size, double c) {
    if (size > canvas) return (canvas - size) / 2;
    if (!(c > -1e9)) c = -1e9;  // also catches NaN
    if (c > 1e9) c = 1e9;
    i32 p = (i32)std::trunc(c) - size / 2;
    if (p > canvas - size) p = canvas - size;
    if (p < 0) p = 0;
    return p;
}

// Where pasted pixels of w x h land on a canvas of canvasW x canvasH when they are not going
// back to the place they were copied from; (cx, cy) is the view centre in image coordinates.
void ClipPastePosition(i32 canvasW, i32 canvasH, i32 w, i32 h, double cx, double cy, i32 *x,
                       i32 *y) {
    *x = PasteAxis(canvasW, w, cx);
    *y = PasteAxis(canvasH, h, cy);
}

// Steps of a paste into an open document, after the position is known: the selection is
// dropped with its own undo record ("Deselect"), then a whole-document record "Paste" and a new
// layer "Pasted" (made unique) just above the active layer, which becomes active. Pixels that
// lie wholly on the canvas are copied in and freed; otherwise they become the layer's
// off-canvas content (ownership taken) so that the part past the edges can be moved in later.
void ClipPasteIntoDocument(Document *doc, u32 *pixels, i32 w, i32 h, i32 x, i32 y) {
    if (doc->selMask) {
        UndoPushSelection(doc, L"Deselect");
        SelDeselect(doc);
    }
    UndoPushDocument(doc, L"Paste");
    wchar_t name[64];
    LayerUniqueName(doc, nullptr, L"Pasted", name, 64);
    Layer *layer = LayerCreate(doc->width, doc->height, name);
    if (x >= 0 && y >= 0 && (i64)x + w <= doc->width && (i64)y + h <= doc->height) {
        for (i32 row = 0; row < h; row++)
            memcpy(layer->pixels + (size_t)(y + row) * doc->width + x, pixels + (size_t)row * w,
                   (size_t)w * sizeof(u32));
        free(pixels);
    } else {
        OffCanvasContent *content = (OffCanvasContent *)XCalloc(1, sizeof(OffCanvasContent));
        content->width = w;
        content->height = h;
        content->pixels = pixels;
        content->x = x;
        content->y = y;
        layer->offCanvas = content;
        LayerRenderOffCanvas(layer);
    }
    DocInsertLayer(doc, layer, doc->activeLayer + 1);
}

// ---- Windows clipboard ----

#ifdef _WIN32
#include "canvas/view.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// The exact in-process copy: the last area copied, alpha already weighted by the selection,
// valid for a paste only while the clipboard's sequence number is still the one recorded
// after the copy was placed.
struct ClipCopyRecord {
    u32 *pixels;  // height x width, rows top-down, owned; null when empty
    i32 height;
    i32 width;
    i32 y0;
    i32 x0;
    u32 sequence;  // 0 when none
};
static ClipCopyRecord gClipCopy;

static const UINT kBeepInformation = 64;  // MB_ICONINFORMATION
static const i32 kToolMove = 3;           // the Move tool's ToolId

static bool ExactCopyValid() {
    return gClipCopy.pixels && gClipCopy.sequence != 0 &&
           gClipCopy.sequence == GetClipboardSequenceNumber();
}

bool ClipHasImage() {
    if (ExactCopyValid()) return true;
    UINT png = RegisterClipboardFormatW(L"PNG");
    return (png && IsClipboardFormatAvailable(png)) || IsClipboardFormatAvailable(CF_DIBV5) ||
           IsClipboardFormatAvailable(CF_DIB) || IsClipboardFormatAvailable(CF_BITMAP);
}

// Copy fails quietly; Cut clears the area only once the image is on the clipboard, and beeps
// as Paste does when it could not be put there, so that nothing is lost.
void ClipCopy(HWND owner, bool cut) {
    Document *doc = MainActiveDocument();
    if (!doc || !DocActiveLayer(doc)) return;
    Rect bounds;
    Rect area = RectClip(SelBounds(&bounds, doc), doc->width, doc->height);
    if (RectIsEmpty(area)) return;
    i32 w = area.x1 - area.x0, h = area.y1 - area.y0;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, ClipDibV5HeaderBytes + (size_t)w * h * 4);
    u8 *bytes = block ? (u8 *)GlobalLock(block) : nullptr;
    if (!bytes) {
        if (block) GlobalFree(block);
        if (cut) MessageBeep(kBeepInformation);
        return;
    }
    u32 *copy = ClipCopyArea(doc, doc->activeLayer, area);
    ClipFillDibV5(bytes, copy, w, h, doc->dpi);
    GlobalUnlock(block);
    if (OpenClipboard(owner)) {
        EmptyClipboard();
        if (SetClipboardData(CF_DIBV5, block)) {
            XFree(gClipCopy.pixels);
            gClipCopy = ClipCopyRecord{copy, h, w, area.y0, area.x0, 0};
            copy = nullptr;
            block = nullptr;  // the clipboard owns it now
            CloseClipboard();
            gClipCopy.sequence = GetClipboardSequenceNumber();
        } else {
            CloseClipboard();
        }
    }
    bool placed = !block;
    if (block) GlobalFree(block);
    XFree(copy);
    if (!cut) return;
    if (placed)
        RunCommand(CmdClear);
    else
        MessageBeep(kBeepInformation);
}

// The "PNG" format other programs place: encoded bytes of the block's size. Only a block that
// is a PNG reaches the decoder, which would read any format it knows under that name (a GIF or
// TIFF whose frames cost far more than the block), unchecked as a PNG.
// *tooCostly is set when the block is a PNG refused for what decoding it would cost.
static u32 *PastePng(UINT format, i32 *w, i32 *h, bool *tooCostly) {
    static const u8 kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    HGLOBAL data = GetClipboardData(format);
    const u8 *bytes = data ? (const u8 *)GlobalLock(data) : nullptr;
    if (!bytes) return nullptr;
    size_t size = GlobalSize(data);
    u32 *pixels = nullptr;
    CodecFailure why = CodecUnreadable;
    // After a failed decode the outputs mean nothing and nothing is freed.
    if (size < sizeof kPngSignature || memcmp(bytes, kPngSignature, sizeof kPngSignature) != 0 ||
        !CodecDecodeMemory(bytes, size, &pixels, w, h, &why)) {
        pixels = nullptr;
        *tooCostly = why == CodecTooCostly;
    }
    else if (!ImageSizeAllowed((u64)*w, (u64)*h)) {
        free(pixels);
        pixels = nullptr;
    }
    GlobalUnlock(data);
    return pixels;
}

// The bitmap format a program placed itself: formats are listed in the order they were placed,
// those the system can make from them after. 0 when there is none.
static UINT PlacedBitmapFormat() {
    for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
        if (f == CF_DIB || f == CF_DIBV5 || f == CF_BITMAP) return f;
    return 0;
}

// The bitmap a program placed, checked by the size its header declares before the system is
// asked for any format it makes from it: a CF_DIB or CF_DIBV5 as ClipDibAcceptable says, a
// plain bitmap by its width and height. Fetching the placed format itself makes nothing.
static bool PlacedBitmapIsSound() {
    UINT format = PlacedBitmapFormat();
    if (format == CF_BITMAP) {
        HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
        BITMAP info;
        return bitmap && GetObjectW(bitmap, sizeof info, &info) &&
               ImageSizeAllowed((u64)(i64)info.bmWidth, (u64)(i64)info.bmHeight);
    }
    if (format != CF_DIB && format != CF_DIBV5) return false;
    HGLOBAL data = GetClipboardData(format);
    const u8 *bytes = data ? (const u8 *)GlobalLock(data) : nullptr;
    if (!bytes) return false;
    bool sound = ClipDibAcceptable(bytes, GlobalSize(data));
    GlobalUnlock(data);
    return sound;
}

// CF_DIBV5 checked against the size of its memory block before anything is read.
static u32 *PasteDibV5(i32 *w, i32 *h) {
    HGLOBAL data = GetClipboardData(CF_DIBV5);
    const u8 *bytes = data ? (const u8 *)GlobalLock(data) : nullptr;
    if (!bytes) return nullptr;
    u32 *pixels = ClipDibToPixels(bytes, GlobalSize(data), w, h);
    GlobalUnlock(data);
    return pixels;
}

// A plain bitmap, fetched from the screen's device context as top-down 32-bit rows, opaque.
static u32 *PasteBitmap(i32 *w, i32 *h) {
    HBITMAP bitmap = (HBITMAP)GetClipboardData(CF_BITMAP);
    BITMAP info;
    if (!bitmap || !GetObjectW(bitmap, sizeof info, &info)) return nullptr;
    if (!ImageSizeAllowed((u64)(i64)info.bmWidth, (u64)(i64)info.bmHeight)) return nullptr;
    u32 *pixels = (u32 *)malloc((size_t)info.bmWidth * info.bmHeight * 4);
    if (!pixels) return nullptr;
    BITMAPINFO bi = UiTopDownDib(info.bmWidth, info.bmHeight);
    HDC screen = GetDC(nullptr);
    int rows = GetDIBits(screen, bitmap, 0, (UINT)info.bmHeight, pixels, &bi, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    if (rows != info.bmHeight) {
        free(pixels);
        return nullptr;
    }
    size_t n = (size_t)info.bmWidth * info.bmHeight;
    for (size_t i = 0; i < n; i++) pixels[i] |= 0xFF000000u;
    *w = info.bmWidth;
    *h = info.bmHeight;
    return pixels;
}

// Pixels from the clipboard in order of preference; null when nothing usable is there or the
// clipboard cannot be opened (a beep says so), or when the image there would cost too much to
// decode (a message says so).
static u32 *PasteSource(HWND owner, i32 *w, i32 *h) {
    if (ExactCopyValid()) {
        size_t bytes = (size_t)gClipCopy.width * gClipCopy.height * 4;
        u32 *pixels = (u32 *)XMalloc(bytes);
        memcpy(pixels, gClipCopy.pixels, bytes);
        *w = gClipCopy.width;
        *h = gClipCopy.height;
        return pixels;
    }
    if (!OpenClipboard(owner)) {
        MessageBeep(kBeepInformation);
        return nullptr;
    }
    u32 *pixels = nullptr;
    bool tooCostly = false;
    UINT png = RegisterClipboardFormatW(L"PNG");
    if (png && IsClipboardFormatAvailable(png)) pixels = PastePng(png, w, h, &tooCostly);
    // The system makes CF_DIBV5 and CF_BITMAP from whichever bitmap format a program placed,
    // reading that block as its header says and building the whole bitmap it declares; a
    // damaged one, or one beyond the size rule, is refused before any of that.
    if (!pixels && PlacedBitmapIsSound()) {
        if (IsClipboardFormatAvailable(CF_DIBV5)) pixels = PasteDibV5(w, h);
        if (!pixels && IsClipboardFormatAvailable(CF_BITMAP)) pixels = PasteBitmap(w, h);
    }
    CloseClipboard();
    if (!pixels && tooCostly)
        PostedFilterMessageBox(owner, L"The image on the clipboard would take too much memory or time to paste.",
                               L"Velmora", MB_OK | MB_ICONWARNING);
    else if (!pixels)
        MessageBeep(kBeepInformation);
    return pixels;
}

void ClipPaste(HWND owner, bool asNewImage) {
    i32 w = 0, h = 0;
    u32 *pixels = PasteSource(owner, &w, &h);
    if (!pixels) return;
    Document *doc = MainActiveDocument();
    if (!doc || asNewImage) {
        Document *fresh = DocFromPixels(w, h, pixels, 72);
        fresh->modified = 1;
        TabAddDocument(fresh);
        return;
    }
    if (ToolIsDragging()) ToolCancel(doc);
    i32 x, y;
    if (ExactCopyValid() && gClipCopy.width == w && gClipCopy.height == h && gClipCopy.x0 >= 0 &&
        gClipCopy.y0 >= 0 && (i64)gClipCopy.x0 + w <= doc->width &&
        (i64)gClipCopy.y0 + h <= doc->height) {
        x = gClipCopy.x0;
        y = gClipCopy.y0;
    } else {
        RECT client = {};
        if (gApp.canvasWnd) GetClientRect(gApp.canvasWnd, &client);
        double cx = 0, cy = 0;
        ViewScreenToImage(doc, client.right / 2, client.bottom / 2, &cx, &cy);
        ClipPastePosition(doc->width, doc->height, w, h, cx, cy, &x, &y);
    }
    ClipPasteIntoDocument(doc, pixels, w, h, x, y);
    ToolboxSelectTool(kToolMove);
}

#endif
