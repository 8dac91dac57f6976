// Text and shape rendering through the GDI+ flat interface. GDI+ errors inside a shape's
// drawing sequence do not stop it: later calls are still made and the result is simply
// partial. Text is all or nothing: a text that could not be drawn is reported, never returned
// as an empty buffer. Nothing obtained from GDI+ is kept between calls, since a GDI+ shut-down
// frees it.
#include "canvas/textshape.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>

#include "files/codec/codecs.h"

namespace gp = Gdiplus;
using namespace Gdiplus::DllExports;

// Anti-aliased text without grid fitting, so measured and drawn widths agree.
static const gp::TextRenderingHint kTextHint = gp::TextRenderingHintAntiAlias;
// Lines break only at line breaks in the text; leading and trailing spaces count.
static const INT kTextFormatFlags = gp::StringFormatFlagsNoWrap | gp::StringFormatFlagsMeasureTrailingSpaces;

// Last resort for a face that cannot be found. The generic family belongs to GDI+.
static gp::GpFontFamily *GenericSansFamily() {
    gp::GpFontFamily *generic = nullptr;
    if (GdipGetGenericFontFamilySansSerif(&generic) != gp::Ok) generic = nullptr;
    return generic;
}

// The family of the face, else Arial, else a copy of the generic sans-serif family. Without
// the family offering the exact bold/italic combination the font is regular: a bold italic
// request never comes out as bold or italic alone. Underline is not a face of its own, so
// only the bold and italic bits are asked about.
gp::GpFont *GpCreateFont(const TextStyle *style, gp::GpFontFamily **family) {
    gp::GpFontFamily *fam = nullptr;
    if (GdipCreateFontFamilyFromName(style->face, nullptr, &fam) != gp::Ok) {
        fam = nullptr;
        if (GdipCreateFontFamilyFromName(L"Arial", nullptr, &fam) != gp::Ok) {
            fam = nullptr;
            gp::GpFontFamily *generic = GenericSansFamily();
            if (generic && GdipCloneFontFamily(generic, &fam) != gp::Ok) fam = nullptr;
        }
    }
    INT bits = (style->bold ? gp::FontStyleBold : 0) | (style->italic ? gp::FontStyleItalic : 0) |
               (style->underline ? gp::FontStyleUnderline : 0);
    BOOL available = FALSE;
    INT face = bits & (gp::FontStyleBold | gp::FontStyleItalic);
    if (!fam || GdipIsStyleAvailable(fam, face, &available) != gp::Ok || !available) bits = 0;
    gp::GpFont *font = nullptr;
    if (fam && GdipCreateFont(fam, (gp::REAL)style->size, bits, gp::UnitPixel, &font) != gp::Ok)
        font = nullptr;
    *family = fam;
    return font;
}

// A clone of the generic typographic format (which belongs to GDI+) with no wrapping and
// trailing spaces measured. Null when GDI+ refuses.
static gp::GpStringFormat *CreateTextFormat() {
    gp::GpStringFormat *typographic = nullptr;
    if (GdipStringFormatGetGenericTypographic(&typographic) != gp::Ok) typographic = nullptr;
    gp::GpStringFormat *format = nullptr;
    if (!typographic || GdipCloneStringFormat(typographic, &format) != gp::Ok) return nullptr;
    INT flags = 0;
    GdipGetStringFormatFlags(format, &flags);
    GdipSetStringFormatFlags(format, flags | kTextFormatFlags);
    return format;
}

// The bounding box of the text on one line from (0, 0), measured on a 1 x 1 bitmap.
bool GpMeasureText(const wchar_t *text, const TextStyle *style, TextBox *box) {
    gp::GpBitmap *bitmap = nullptr;
    gp::GpGraphics *graphics = nullptr;
    gp::GpFontFamily *family = nullptr;
    gp::Status status = GdipCreateBitmapFromScan0(1, 1, 0, PixelFormat32bppARGB, nullptr, &bitmap);
    if (status == gp::Ok) status = GdipGetImageGraphicsContext(bitmap, &graphics);
    if (graphics) GdipSetTextRenderingHint(graphics, kTextHint);
    gp::GpFont *font = GpCreateFont(style, &family);
    gp::GpStringFormat *format = CreateTextFormat();
    gp::RectF layout(0, 0, 100000, 100000);
    gp::RectF bounds(0, 0, 0, 0);
    if (status == gp::Ok)
        status = font && format
                     ? GdipMeasureString(graphics, text, -1, font, &layout, format, &bounds, nullptr, nullptr)
                     : gp::GenericError;
    if (format) GdipDeleteStringFormat(format);
    if (font) GdipDeleteFont(font);
    if (family) GdipDeleteFontFamily(family);
    if (graphics) GdipDeleteGraphics(graphics);
    if (bitmap) GdipDisposeImage(bitmap);
    if (status != gp::Ok) return false;
    box->x = bounds.X;
    box->y = bounds.Y;
    box->width = bounds.Width;
    box->height = bounds.Height;
    return true;
}

// The buffer for a measured text: 2 pixels of margin on every side, plus room on the right
// for the slant and overhang of the last glyph (integer divisions of the pixel size).
static bool TextBufferSize(const TextBox &box, const TextStyle *style, i32 *width, i32 *height) {
    double cw = std::ceil((double)box.width), ch = std::ceil((double)box.height);
    // Keeps the conversions below in range; anything this large is refused anyway.
    if (!(cw > -1e9 && cw < 1e9 && ch > -1e9 && ch < 1e9)) return false;
    i64 extra = style->italic ? style->size / 3 + 2 : style->size / 12 + 1;
    i64 w = (i64)cw + 4 + extra;
    i64 h = (i64)ch + 4;
    if (w < 1 || h < 1 || w * h > kTextMaxPixels) return false;
    *width = (i32)w;
    *height = (i32)h;
    return true;
}

// Renders the text anti-aliased in the style's colour (always opaque) on transparent pixels,
// 2 pixels in from the top-left corner. The new buffer is the caller's, released with free.
// False, with the outputs untouched, when any GDI+ object could not be made or the drawing
// failed.
bool GpRenderText(const wchar_t *text, const TextStyle *style, u32 **pixels, i32 *width, i32 *height) {
    if (!gGdiplusReady || !text || !text[0]) return false;
    TextBox box;
    i32 w, h;
    if (!GpMeasureText(text, style, &box) || !TextBufferSize(box, style, &w, &h)) return false;

    gp::GpBitmap *bitmap = nullptr;
    if (GdipCreateBitmapFromScan0(w, h, 0, PixelFormat32bppARGB, nullptr, &bitmap) != gp::Ok) return false;
    gp::GpGraphics *graphics = nullptr;
    if (GdipGetImageGraphicsContext(bitmap, &graphics) != gp::Ok) graphics = nullptr;
    gp::GpFontFamily *family = nullptr;
    gp::GpFont *font = GpCreateFont(style, &family);
    gp::GpStringFormat *format = CreateTextFormat();
    gp::GpSolidFill *brush = nullptr;
    if (GdipCreateSolidFill(style->colour | 0xFF000000u, &brush) != gp::Ok) brush = nullptr;
    gp::Status status = graphics && font && format && brush ? gp::Ok : gp::GenericError;
    if (status == gp::Ok) {
        GdipSetTextRenderingHint(graphics, kTextHint);
        GdipSetSmoothingMode(graphics, gp::SmoothingModeAntiAlias);
        // A zero-sized layout rectangle neither clips nor wraps.
        gp::RectF layout(2, 2, 0, 0);
        status = GdipDrawString(graphics, text, -1, font, &layout, format, brush);
    }
    if (graphics) GdipDeleteGraphics(graphics);
    if (brush) GdipDeleteBrush(brush);
    if (format) GdipDeleteStringFormat(format);
    if (font) GdipDeleteFont(font);
    if (family) GdipDeleteFontFamily(family);
    bool ok = status == gp::Ok && CodecBitmapToPixels(bitmap, pixels, width, height);
    GdipDisposeImage(bitmap);
    return ok;
}

// The size GpRenderText would produce, without rendering.
bool GpMeasureTextBox(const wchar_t *text, const TextStyle *style, i32 *width, i32 *height) {
    if (!gGdiplusReady || !text || !text[0]) return false;
    TextBox box;
    return GpMeasureText(text, style, &box) && TextBufferSize(box, style, width, height);
}

// Whether GpRenderText can draw the text in the style, and why not: the font check comes
// first, so a face that cannot be made is told as such whatever the text.
TextDrawCheck GpCheckText(const wchar_t *text, const TextStyle *style) {
    if (!gGdiplusReady || !text || !text[0]) return TEXT_NOT_DRAWN;
    gp::GpFontFamily *family = nullptr;
    gp::GpFont *font = GpCreateFont(style, &family);
    const bool made = font != nullptr;
    if (font) GdipDeleteFont(font);
    if (family) GdipDeleteFontFamily(family);
    if (!made) return TEXT_NO_FONT;
    TextBox box;
    i32 w, h;
    if (!GpMeasureText(text, style, &box)) return TEXT_NOT_DRAWN;
    return TextBufferSize(box, style, &w, &h) ? TEXT_DRAWS : TEXT_TOO_LARGE;
}

int GpCompareFontNames(const void *a, const void *b) {
    return _wcsicmp((const wchar_t *)a, (const wchar_t *)b);
}

// The OS/2 table of an OpenType face, as GetFontData names it (its tag's bytes reversed): its
// sFamilyClass starts 30 bytes in, the class in its first byte (12: symbols), and the PANOSE
// kind is at byte 32 (5: pictures).
static const DWORD kOs2Table = 0x322F534F;
enum : BYTE { kOs2SymbolicClass = 12, kPanosePictorial = 5 };

// The kind of the font selected into dc, which was made for `face`. A face that claims a text
// code page can still carry ornaments where its letters would be, so its own tables decide
// that; the family class the system reports ranks the faces that have letters.
static FaceKind SelectedFaceKind(HDC dc, const wchar_t *face) {
    wchar_t made[LF_FACESIZE] = {};
    TEXTMETRICW tm;
    // Another face standing in for a missing one tells nothing about it.
    if (!GetTextFaceW(dc, LF_FACESIZE, made) || _wcsicmp(made, face) != 0 || !GetTextMetricsW(dc, &tm))
        return FACE_OTHER;
    if (tm.tmCharSet == SYMBOL_CHARSET) return FACE_NO_LETTERS;
    WORD glyphs[4];
    if (GetGlyphIndicesW(dc, L"AZaz", 4, glyphs, GGI_MARK_NONEXISTING_GLYPHS) == 4)
        for (WORD g : glyphs)
            if (g == 0xFFFF) return FACE_NO_LETTERS;
    BYTE os2[33];
    if (GetFontData(dc, kOs2Table, 0, os2, sizeof os2) == sizeof os2 &&
        (os2[30] == kOs2SymbolicClass || os2[32] == kPanosePictorial))
        return FACE_NO_LETTERS;
    switch (tm.tmPitchAndFamily & 0xF0) {
    case FF_SWISS: return FACE_SANS_SERIF;
    case FF_ROMAN: return FACE_SERIF;
    default: return FACE_OTHER;
    }
}

FaceKind GpFaceKind(const wchar_t *face) {
    LOGFONTW lf = {};
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    CopyWide(lf.lfFaceName, LF_FACESIZE, face);
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    FaceKind kind = FACE_OTHER;
    if (font && dc) {
        HGDIOBJ old = SelectObject(dc, font);
        kind = SelectedFaceKind(dc, face);
        SelectObject(dc, old);
    }
    if (dc) DeleteDC(dc);
    if (font) DeleteObject(font);
    return kind;
}

// Whether the renderer draws text in the face itself: the regular font GpCreateFont makes for
// it comes from the family of that name, not from a fallback. The installed collection also
// names families that GDI+ cannot make a font of by name (PostScript-outline OpenType fonts).
static bool FaceDraws(const wchar_t *face) {
    TextStyle probe = {};
    CopyWide(probe.face, 64, face);
    probe.size = 12;
    gp::GpFontFamily *family = nullptr;
    gp::GpFont *font = GpCreateFont(&probe, &family);
    WCHAR made[LF_FACESIZE] = {};
    const bool own = font && family && GdipGetFamilyName(family, made, LANG_NEUTRAL) == gp::Ok &&
                     _wcsicmp(made, face) == 0;
    if (font) GdipDeleteFont(font);
    if (family) GdipDeleteFontFamily(family);
    return own;
}

// Installed font families that the renderer draws (FaceDraws), at most maxRows, each name cut
// to 63 characters and sorted case-insensitively. With more such families than rows the list
// is the first of them in the collection's order, sorted.
i32 GpListFonts(wchar_t (*rows)[64], i32 maxRows) {
    if (!gGdiplusReady || !rows || maxRows < 1) return 0;
    gp::GpFontCollection *collection = nullptr;  // the installed collection is never deleted
    INT count = 0;
    if (GdipNewInstalledFontCollection(&collection) != gp::Ok ||
        GdipGetFontCollectionFamilyCount(collection, &count) != gp::Ok || count < 1)
        return 0;
    gp::GpFontFamily **families = (gp::GpFontFamily **)XCalloc((size_t)count, sizeof *families);
    INT found = 0;
    if (GdipGetFontCollectionFamilyList(collection, count, families, &found) != gp::Ok) found = 0;
    i32 written = 0;
    for (INT i = 0; i < found && written < maxRows; i++) {
        // The list's entries belong to the collection; a copy is named and deleted.
        gp::GpFontFamily *copy = nullptr;
        if (!families[i] || GdipCloneFontFamily(families[i], &copy) != gp::Ok) continue;
        WCHAR name[LF_FACESIZE] = {};
        const bool named = GdipGetFamilyName(copy, name, LANG_NEUTRAL) == gp::Ok;
        GdipDeleteFontFamily(copy);
        name[LF_FACESIZE - 1] = 0;
        if (named && FaceDraws(name)) CopyWide(rows[written++], 64, name);
    }
    XFree(families);
    qsort(rows, (size_t)written, sizeof rows[0], GpCompareFontNames);
    return written;
}

// A closed rounded rectangle: four quarter arcs of diameter min(w, h, 2 r), clockwise from the
// top-left, joined by the straight sides; a plain rectangle when that diameter is below half a
// pixel.
void GpAddRoundRectPath(gp::GpPath *path, float x, float y, float w, float h, float radius) {
    float d = w < h ? w : h;
    if (2 * radius < d) d = 2 * radius;
    if (d < 0.5f) {
        GdipAddPathRectangle(path, x, y, w, h);
        return;
    }
    GdipAddPathArc(path, x, y, d, d, 180, 90);
    GdipAddPathArc(path, x + w - d, y, d, d, 270, 90);
    GdipAddPathArc(path, x + w - d, y + h - d, d, d, 0, 90);
    GdipAddPathArc(path, x, y + h - d, d, d, 90, 90);
    GdipClosePathFigure(path);
}

// Draws a line or a filled and/or outlined box shape into the buffer in place, composited
// source-over. The outline is centred on the box's edges and drawn after the fill.
void GpDrawShape(u32 *pixels, i32 width, i32 height, i32 kind, float x0, float y0, float x1, float y1,
                 float strokeWidth, float radius, i32 fillMode, u32 strokeColor, u32 fillColor,
                 u8 antiAlias) {
    if (!gGdiplusReady || !pixels || width < 1 || height < 1 || (i64)width * 4 > 0x7FFFFFFF) return;
    gp::GpBitmap *bitmap = nullptr;
    if (GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB, (BYTE *)pixels, &bitmap) !=
        gp::Ok)
        return;
    gp::GpGraphics *graphics = nullptr;
    if (GdipGetImageGraphicsContext(bitmap, &graphics) != gp::Ok) {
        GdipDisposeImage(bitmap);
        return;
    }
    if (antiAlias) {
        GdipSetSmoothingMode(graphics, gp::SmoothingModeAntiAlias);
        GdipSetPixelOffsetMode(graphics, gp::PixelOffsetModeHalf);
    } else {
        GdipSetSmoothingMode(graphics, gp::SmoothingModeNone);
        GdipSetPixelOffsetMode(graphics, gp::PixelOffsetModeNone);
    }
    gp::GpPen *pen = nullptr;
    if (GdipCreatePen1(strokeColor, strokeWidth > 0.5f ? strokeWidth : 0.5f, gp::UnitWorld, &pen) == gp::Ok) {
        GdipSetPenLineJoin(pen, gp::LineJoinRound);
        GdipSetPenStartCap(pen, gp::LineCapRound);
        GdipSetPenEndCap(pen, gp::LineCapRound);
    } else {
        pen = nullptr;
    }
    gp::GpSolidFill *brush = nullptr;
    if (GdipCreateSolidFill(fillColor, &brush) != gp::Ok) brush = nullptr;

    if (kind == SHAPE_LINE) {
        GdipDrawLine(graphics, pen, x0, y0, x1, y1);
    } else {
        float x = x0 < x1 ? x0 : x1, y = y0 < y1 ? y0 : y1;
        float w = std::fabs(x1 - x0), h = std::fabs(y1 - y0);
        bool fill = fillMode != SHAPE_OUTLINE;
        bool outline = fillMode != SHAPE_FILL;
        if (kind == SHAPE_RECT) {
            if (fill) GdipFillRectangle(graphics, brush, x, y, w, h);
            if (outline) GdipDrawRectangle(graphics, pen, x, y, w, h);
        } else if (kind == SHAPE_ELLIPSE) {
            if (fill) GdipFillEllipse(graphics, brush, x, y, w, h);
            if (outline) GdipDrawEllipse(graphics, pen, x, y, w, h);
        } else {
            gp::GpPath *path = nullptr;
            if (GdipCreatePath(gp::FillModeAlternate, &path) == gp::Ok) {
                GpAddRoundRectPath(path, x, y, w, h, radius);
                if (fill) GdipFillPath(graphics, brush, path);
                if (outline) GdipDrawPath(graphics, pen, path);
                GdipDeletePath(path);
            }
        }
    }
    if (brush) GdipDeleteBrush(brush);
    if (pen) GdipDeletePen(pen);
    GdipDeleteGraphics(graphics);
    GdipDisposeImage(bitmap);
}
