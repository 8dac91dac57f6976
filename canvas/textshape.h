// Text and shape rendering into pixel buffers through GDI+, the installed font list, and the
// rounded-rectangle path the interface primitives share.
#pragma once
#include "engine/util.h"

namespace Gdiplus {
class GpFont;
class GpFontFamily;
class GpPath;
}

// Shared by the Text tool, the text dialog and the renderer.
struct TextStyle {
    wchar_t face[64];  // family name as picked, zero-terminated
    i32 size;          // pixels
    i32 bold;
    i32 italic;
    i32 underline;
    u32 colour;        // 0xAARRGGBB; text is always drawn opaque
};

// A measured text box in pixels.
struct TextBox {
    float x, y, width, height;
};

// Codes shared with the shape preview of the canvas overlay; any other kind draws the
// rounded rectangle.
enum ShapeKind : i32 {
    SHAPE_LINE = 0,
    SHAPE_RECT = 1,
    SHAPE_ELLIPSE = 2,
    SHAPE_ROUND_RECT = 3,
};

// Any non-zero value other than SHAPE_FILL fills and outlines.
enum ShapeFillMode : i32 {
    SHAPE_OUTLINE = 0,
    SHAPE_FILL = 1,
    SHAPE_FILL_OUTLINE = 2,
};

// Largest text buffer GpRenderText makes, in pixels.
const i64 kTextMaxPixels = 200000000;

// Whether GpRenderText can draw a text, and why not (GpCheckText).
enum TextDrawCheck : i32 {
    TEXT_DRAWS = 0,
    TEXT_NO_FONT = 1,    // no font of the face, of Arial or of the generic family can be made
    TEXT_TOO_LARGE = 2,  // its buffer would pass kTextMaxPixels
    TEXT_NOT_DRAWN = 3,  // no text, GDI+ not running, or GDI+ refused to measure it
};

// What a face draws for text, from its own data: the family class the system reports for it
// and whether it has letters at all. Lower kinds are the better first choice for text.
enum FaceKind : i32 {
    FACE_SANS_SERIF = 0,  // letters, classed sans-serif
    FACE_SERIF = 1,       // letters, classed serif
    FACE_OTHER = 2,       // letters, classed otherwise (monospace, script, decorative) or not at all
    FACE_NO_LETTERS = 3,  // symbols or pictures where the letters would be
};

Gdiplus::GpFont *GpCreateFont(const TextStyle *style, Gdiplus::GpFontFamily **family);
bool GpMeasureText(const wchar_t *text, const TextStyle *style, TextBox *box);
bool GpRenderText(const wchar_t *text, const TextStyle *style, u32 **pixels, i32 *width, i32 *height);
bool GpMeasureTextBox(const wchar_t *text, const TextStyle *style, i32 *width, i32 *height);
TextDrawCheck GpCheckText(const wchar_t *text, const TextStyle *style);
i32 GpListFonts(wchar_t (*rows)[64], i32 maxRows);
int GpCompareFontNames(const void *a, const void *b);
FaceKind GpFaceKind(const wchar_t *face);
void GpDrawShape(u32 *pixels, i32 width, i32 height, i32 kind, float x0, float y0, float x1, float y1,
                 float strokeWidth, float radius, i32 fillMode, u32 strokeColor, u32 fillColor,
                 u8 antiAlias);
void GpAddRoundRectPath(Gdiplus::GpPath *path, float x, float y, float w, float h, float radius);
