// Interface primitives and the vector icon painter, through the GDI+ flat interface. Each
// call makes its own graphics object and drawing tools and deletes them before returning;
// GDI+ status codes are not reported, and a failed call leaves the remaining shapes drawn.
#include "shell/icons.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <initializer_list>

#include "canvas/textshape.h"
#include "files/codec/codecs.h"

namespace gp = Gdiplus;
using namespace Gdiplus::DllExports;

// A graphics object on the DC with anti-aliased smoothing; null when GDI+ refuses.
static gp::GpGraphics *BeginSmooth(HDC dc) {
    gp::GpGraphics *graphics = nullptr;
    if (GdipCreateFromHDC(dc, &graphics) != gp::Ok) return nullptr;
    GdipSetSmoothingMode(graphics, gp::SmoothingModeAntiAlias);
    return graphics;
}

// Returns null when GDI+ fails. Callers delete the brush only when it is non-null.
static gp::GpSolidFill *CreateBrush(u32 color) {
    gp::GpSolidFill *brush = nullptr;
    return GdipCreateSolidFill(color, &brush) == gp::Ok ? brush : nullptr;
}

// A pen with round caps; with roundJoins also round joins.
static gp::GpPen *CreateRoundPen(u32 color, float width, bool roundJoins) {
    gp::GpPen *pen = nullptr;
    if (GdipCreatePen1(color, width, gp::UnitWorld, &pen) != gp::Ok) return nullptr;
    GdipSetPenStartCap(pen, gp::LineCapRound);
    GdipSetPenEndCap(pen, gp::LineCapRound);
    if (roundJoins) GdipSetPenLineJoin(pen, gp::LineJoinRound);
    return pen;
}

// The brush may be null here. In that case the fill call fails and nothing is painted, but the
// path and graphics are still deleted.
void UiFillRoundRect(HDC dc, i32 x, i32 y, i32 w, i32 h, i32 radius, u32 color) {
    if (!gGdiplusReady) return;
    gp::GpGraphics *graphics = BeginSmooth(dc);
    if (!graphics) return;
    gp::GpPath *path = nullptr;
    gp::GpSolidFill *brush = CreateBrush(color);
    if (GdipCreatePath(gp::FillModeAlternate, &path) == gp::Ok) {
        GpAddRoundRectPath(path, (float)x, (float)y, (float)w, (float)h, (float)radius);
        GdipFillPath(graphics, brush, path);
        GdipDeletePath(path);
    }
    if (brush) GdipDeleteBrush(brush);
    GdipDeleteGraphics(graphics);
}

// The path is inset by half the pen width so the whole stroke stays inside x, y, w, h.
void UiStrokeRoundRect(HDC dc, i32 x, i32 y, i32 w, i32 h, i32 radius, i32 penWidth, u32 color) {
    // For example, a 2-pixel pen on a box at x 0, 20 wide, strokes a path from x 1 that is 18
    // wide.
    if (!gGdiplusReady) return;
    gp::GpGraphics *graphics = BeginSmooth(dc);
    if (!graphics) return;
    gp::GpPen *pen = nullptr;
    if (GdipCreatePen1(color, (float)penWidth, gp::UnitWorld, &pen) != gp::Ok) pen = nullptr;
    gp::GpPath *path = nullptr;
    if (GdipCreatePath(gp::FillModeAlternate, &path) == gp::Ok) {
        float half = penWidth / 2.0f;
        GpAddRoundRectPath(path, x + half, y + half, (float)(w - penWidth), (float)(h - penWidth),
                           (float)radius);
        GdipDrawPath(graphics, pen, path);
        GdipDeletePath(path);
    }
    if (pen) GdipDeletePen(pen);
    GdipDeleteGraphics(graphics);
}

// Integer coordinates, so the ellipse's box is given in whole pixels.
void UiFillEllipse(HDC dc, i32 x, i32 y, i32 w, i32 h, u32 color) {
    if (!gGdiplusReady) return;
    gp::GpGraphics *graphics = BeginSmooth(dc);
    if (!graphics) return;
    gp::GpSolidFill *brush = CreateBrush(color);
    GdipFillEllipseI(graphics, brush, x, y, w, h);
    if (brush) GdipDeleteBrush(brush);
    GdipDeleteGraphics(graphics);
}

// Round caps make both ends of the line round.
void UiDrawLine(HDC dc, float x0, float y0, float x1, float y1, float width, u32 color) {
    if (!gGdiplusReady) return;
    gp::GpGraphics *graphics = BeginSmooth(dc);
    if (!graphics) return;
    gp::GpPen *pen = CreateRoundPen(color, width, false);
    GdipDrawLine(graphics, pen, x0, y0, x1, y1);
    if (pen) GdipDeletePen(pen);
    GdipDeleteGraphics(graphics);
}

// Alternate fill mode; fewer than three points draw nothing. The points are copied so the
// caller's array is never handed to GDI+.
void UiFillPolygon(HDC dc, const POINT *points, i32 count, u32 color) {
    if (!gGdiplusReady || !points || count < 3) return;
    gp::GpGraphics *graphics = BeginSmooth(dc);
    if (!graphics) return;
    gp::GpPoint *copy = (gp::GpPoint *)XMalloc((size_t)count * sizeof *copy);
    for (i32 i = 0; i < count; i++) copy[i] = gp::GpPoint((INT)points[i].x, (INT)points[i].y);
    gp::GpSolidFill *brush = CreateBrush(color);
    GdipFillPolygonI(graphics, brush, copy, count, gp::FillModeAlternate);
    if (brush) GdipDeleteBrush(brush);
    XFree(copy);
    GdipDeleteGraphics(graphics);
}

// ---- The icon table ----------------------------------------------------------------------

enum IconOp : u8 {
    // Each op reads its values from v in the order noted. A fill op takes the same values as the
    // outline op listed above it.
    OP_LINE,               // x0, y0, x1, y1
    OP_RECT,               // x, y, w, h
    OP_FILL_RECT,
    OP_ELLIPSE,            // box x, y, w, h
    OP_FILL_ELLIPSE,
    OP_ARC,                // box x, y, w, h, start, sweep (degrees clockwise from +x)
    OP_POLYGON,            // points
    OP_FILL_POLYGON,
    OP_CURVE,              // points of an open cardinal spline
    OP_CLOSED_CURVE,       // points of a closed cardinal spline
    OP_FILL_CLOSED_CURVE,
    OP_ROUND_RECT,         // x, y, w, h, radius
    OP_MIRROR,             // mirror the rest of the icon about the grid's vertical centre line
    OP_ROTATE,             // rotate the rest of the icon by v[0] degrees about (12, 12)
    OP_SHAPES_OF,          // the shapes of icon v[0]
    OP_ARROW_HEAD,         // circle centre x, y, radius, angle a, depth, half width (see below)
};

// The drawing tools. The first six are made on every call; the others only by the icons that
// use them, on first use.
enum IconTool : u8 {
    // The order is load-bearing. IsPen treats every tool below M as a pen, and DrawIcon makes S
    // through F up front by iterating that range.
    S,         // stroke pen, 1.7 units, round caps and joins
    T,         // thin pen, 1.3 units, round caps and joins
    D,         // dashed pen, 1.6 units, 2.2 on and 1.6 off (in pen widths), flat caps
    M,         // main colour fill
    A,         // accent fill
    F,         // faint accent fill: accent alpha x 90 / 255
    FADE_190,  // 1.7-unit round-capped pen, main alpha x 190 / 255
    FADE_110,  // the same with main alpha x 110 / 255
    WHITE,     // opaque white fill
    DARK,      // opaque 141414 fill
    TOOL_COUNT,
};

// v holds up to 16 values, which is 8 points. Every table is constexpr, so an initializer longer
// than that fails to compile instead of overrunning.
struct IconShape {
    u8 op;
    u8 tool;
    u8 count;       // values used in v
    float tension;  // cardinal splines only
    float v[16];
};

// count records how many values were given. Point ops later read count / 2 points.
constexpr IconShape Shape(IconOp op, IconTool tool, std::initializer_list<float> values, float tension = 0.5f) {
    IconShape s{(u8)op, (u8)tool, (u8)values.size(), tension, {}};
    int i = 0;
    for (float f : values) s.v[i++] = f;
    return s;
}
constexpr IconShape Line(IconTool t, float x0, float y0, float x1, float y1) {
    return Shape(OP_LINE, t, {x0, y0, x1, y1});
}
constexpr IconShape Box(IconTool t, float x, float y, float w, float h) {
    return Shape(OP_RECT, t, {x, y, w, h});
}
constexpr IconShape FillBox(IconTool t, float x, float y, float w, float h) {
    return Shape(OP_FILL_RECT, t, {x, y, w, h});
}
constexpr IconShape Ellipse(IconTool t, float x, float y, float w, float h) {
    return Shape(OP_ELLIPSE, t, {x, y, w, h});
}
constexpr IconShape FillEllipse(IconTool t, float x, float y, float w, float h) {
    return Shape(OP_FILL_ELLIPSE, t, {x, y, w, h});
}
// A filled circle of diameter d centred on (cx, cy).
constexpr IconShape Dot(IconTool t, float cx, float cy, float d) {
    // For example, Dot(M, 5, 16, 3.2) becomes a 3.2 by 3.2 ellipse box at 3.4, 14.4.
    return FillEllipse(t, cx - d / 2, cy - d / 2, d, d);
}
constexpr IconShape Arc(IconTool t, float x, float y, float w, float h, float start, float sweep) {
    return Shape(OP_ARC, t, {x, y, w, h, start, sweep});
}
constexpr IconShape Polygon(IconTool t, std::initializer_list<float> pts) { return Shape(OP_POLYGON, t, pts); }
constexpr IconShape FillPolygon(IconTool t, std::initializer_list<float> pts) {
    return Shape(OP_FILL_POLYGON, t, pts);
}
constexpr IconShape Curve(IconTool t, std::initializer_list<float> pts) { return Shape(OP_CURVE, t, pts); }
constexpr IconShape ClosedCurve(IconTool t, std::initializer_list<float> pts, float tension = 0.5f) {
    return Shape(OP_CLOSED_CURVE, t, pts, tension);
}
constexpr IconShape FillClosedCurve(IconTool t, std::initializer_list<float> pts) {
    return Shape(OP_FILL_CLOSED_CURVE, t, pts);
}
constexpr IconShape RoundBox(IconTool t, float x, float y, float w, float h, float r) {
    return Shape(OP_ROUND_RECT, t, {x, y, w, h, r});
}
// The transform and reference ops take tool S only to fill the field. DrawShapes fetches that pen
// for them but draws nothing with it.
constexpr IconShape Mirror() { return Shape(OP_MIRROR, S, {}); }
constexpr IconShape Rotate(float degrees) { return Shape(OP_ROTATE, S, {degrees}); }
// The id travels as a float and is cast back in DrawShapes. This is exact for any small integer
// id.
constexpr IconShape ShapesOf(IconId id) { return Shape(OP_SHAPES_OF, S, {(float)id}); }
// The head at the end E of an arc of a circle, at angle a: tip P = E + depth (-sin a, cos a),
// strokes from P to E + half (cos a, sin a) and to E - half (cos a, sin a).
constexpr IconShape ArrowHead(IconTool t, float a) { return Shape(OP_ARROW_HEAD, t, {12, 12, 7.5f, a, 3.2f, 3.4f}); }

// Outlines drawn with the dashed tool D serve the selection icons.
static constexpr IconShape kRectSelect[] = {Box(D, 4.5, 5.5, 15, 13)};
static constexpr IconShape kEllipseSelect[] = {Ellipse(D, 4.5, 5.5, 15, 13)};
static constexpr IconShape kFreehandSelect[] = {
    ClosedCurve(D, {6, 15, 3.5, 10, 8, 5, 16, 5.5, 20.5, 10, 16, 15, 9, 15.5}),
    Line(S, 9, 15.5, 7.5, 20)};
static constexpr IconShape kMove[] = {
    Line(S, 12, 3, 12, 21), Line(S, 3, 12, 21, 12),
    FillPolygon(M, {12, 2, 9, 5.5, 15, 5.5}), FillPolygon(M, {12, 22, 9, 18.5, 15, 18.5}),
    FillPolygon(M, {2, 12, 5.5, 9, 5.5, 15}), FillPolygon(M, {22, 12, 18.5, 9, 18.5, 15})};
static constexpr IconShape kCrop[] = {Line(S, 7, 2.5, 7, 17), Line(S, 7, 17, 21.5, 17), Line(S, 2.5, 7, 17, 7),
                                      Line(S, 17, 7, 17, 21.5)};
static constexpr IconShape kPicker[] = {FillEllipse(A, 14, 2.5, 7, 7), Line(S, 16.5, 7, 8, 15.5),
                                        Line(S, 8, 15.5, 5, 20), Line(S, 11, 8.5, 15.5, 13)};
static constexpr IconShape kFill[] = {
    FillPolygon(F, {4.5, 12, 11, 5.5, 19, 13.5, 12.5, 20}), Polygon(S, {4.5, 12, 11, 5.5, 19, 13.5, 12.5, 20}),
    Line(S, 11, 5.5, 11, 3), Line(S, 4.5, 12, 19, 13.5), FillEllipse(A, 18, 15.5, 4, 5)};
static constexpr IconShape kBrush[] = {
    FillPolygon(F, {19, 1.8, 22.2, 5, 14.6, 12.6, 11.4, 9.4}), Polygon(T, {19, 1.8, 22.2, 5, 14.6, 12.6, 11.4, 9.4}),
    FillPolygon(M, {11.4, 9.4, 14.6, 12.6, 12.6, 14.6, 9.4, 11.4}),
    FillPolygon(A, {9.4, 11.4, 12.6, 14.6, 10.6, 17.6, 6, 20.4, 2.8, 21.2, 3.8, 17.4, 6.6, 13.6}),
    Polygon(T, {9.4, 11.4, 12.6, 14.6, 10.6, 17.6, 6, 20.4, 2.8, 21.2, 3.8, 17.4, 6.6, 13.6})};
static constexpr IconShape kEraser[] = {Polygon(S, {3.5, 15, 13, 5.5, 20.5, 13, 11, 20.5, 7, 20.5}),
                                        FillPolygon(A, {8, 10.5, 13, 5.5, 20.5, 13, 15.5, 18}),
                                        Line(S, 3.5, 20.5, 20.5, 20.5)};
static constexpr IconShape kBlur[] = {
    FillClosedCurve(F, {12, 2.5, 18, 11, 18, 15.5, 14.5, 20.5, 9.5, 20.5, 6, 15.5, 6, 11}),
    ClosedCurve(S, {12, 2.5, 18, 11, 18, 15.5, 14.5, 20.5, 9.5, 20.5, 6, 15.5, 6, 11})};
static constexpr IconShape kSmudge[] = {Curve(S, {3, 8, 9, 6, 15, 9, 21, 7}),
                                        Curve(FADE_190, {3, 13, 9, 12, 15, 15, 21, 14}),
                                        Curve(FADE_110, {3, 18, 9, 18, 15, 20, 21, 19}),
                                        FillEllipse(A, 2.5, 5, 5, 5)};
static constexpr IconShape kLine[] = {Line(S, 5.5, 18.5, 18.5, 5.5), FillEllipse(A, 2.5, 15.5, 5, 5),
                                      FillEllipse(A, 16.5, 3.5, 5, 5)};
static constexpr IconShape kRectangle[] = {Box(S, 4, 6, 16, 12)};
static constexpr IconShape kEllipse[] = {Ellipse(S, 3.5, 5.5, 17, 13)};
static constexpr IconShape kRoundRect[] = {RoundBox(S, 4, 6, 16, 12, 4)};
static constexpr IconShape kText[] = {Line(S, 5, 5.5, 19, 5.5), Line(S, 12, 5.5, 12, 19.5), Line(S, 9, 19.5, 15, 19.5),
                                      Line(S, 5, 5.5, 5, 8.5), Line(S, 19, 5.5, 19, 8.5)};
static constexpr IconShape kZoom[] = {Ellipse(S, 3.5, 3.5, 12, 12), Line(S, 14, 14, 20.5, 20.5)};
static constexpr IconShape kPan[] = {RoundBox(S, 7, 11, 11, 9, 4), Line(S, 9, 11, 9, 5.5), Line(S, 12, 11, 12, 3.5),
                                     Line(S, 15, 11, 15, 4.5), Line(S, 18, 12, 18, 7), Line(S, 7.5, 15, 4.5, 11.5)};
// A tension of 0.7 instead of the default 0.5 rounds the four-point outline more.
static constexpr IconShape kEye[] = {ClosedCurve(T, {2, 12, 12, 5, 22, 12, 12, 19}, 0.7f),
                                     FillEllipse(M, 9, 9, 6, 6)};
// Draws the whole eye first, then strokes a slash across it.
static constexpr IconShape kEyeHidden[] = {ShapesOf(ICON_EYE), Line(S, 4, 20, 20, 4)};
static constexpr IconShape kLayerNew[] = {Box(T, 3.5, 6.5, 13, 13), FillBox(F, 3.5, 6.5, 13, 13), Line(S, 18, 3, 18, 11),
                                          Line(S, 14, 7, 22, 7)};
static constexpr IconShape kLayerDuplicate[] = {Box(T, 8.5, 3.5, 12, 12), FillBox(F, 3.5, 8.5, 12, 12),
                                                Box(T, 3.5, 8.5, 12, 12)};
static constexpr IconShape kLayerDelete[] = {
    Line(S, 4, 6.5, 20, 6.5), Line(S, 9, 6.5, 9, 3.5), Line(S, 9, 3.5, 15, 3.5), Line(S, 15, 3.5, 15, 6.5),
    Line(S, 6, 6.5, 7, 20), Line(S, 18, 6.5, 17, 20), Line(S, 7, 20, 17, 20), Line(T, 10, 10, 10, 17),
    Line(T, 14, 10, 14, 17)};
static constexpr IconShape kMergeDown[] = {Line(S, 12, 3, 12, 14), FillPolygon(M, {12, 18, 7.5, 12, 16.5, 12}),
                                           Line(S, 4, 20.5, 20, 20.5)};
static constexpr IconShape kLayerProperties[] = {
    Line(S, 3.5, 6, 20.5, 6), Line(S, 3.5, 12, 20.5, 12), Line(S, 3.5, 18, 20.5, 18),
    FillEllipse(A, 14, 3, 6, 6), FillEllipse(A, 5, 9, 6, 6), FillEllipse(A, 12, 15, 6, 6)};
static constexpr IconShape kChevronUp[] = {Line(S, 6, 15, 12, 9), Line(S, 12, 9, 18, 15)};
static constexpr IconShape kChevronDown[] = {Line(S, 6, 9, 12, 15), Line(S, 12, 15, 18, 9)};
static constexpr IconShape kClose[] = {Line(S, 6, 6, 18, 18), Line(S, 18, 6, 6, 18)};
static constexpr IconShape kSwapColors[] = {Arc(T, 4, 4, 16, 16, 200, 130), Arc(T, 4, 4, 16, 16, 20, 130),
                                            FillPolygon(M, {7.5, 3.5, 7.5, 9, 2.5, 6.5}),
                                            FillPolygon(M, {16.5, 20.5, 16.5, 15, 21.5, 17.5})};
static constexpr IconShape kResetColors[] = {FillBox(WHITE, 9, 9, 11, 11), Box(T, 9, 9, 11, 11),
                                             FillBox(DARK, 3, 3, 11, 11), Box(T, 3, 3, 11, 11)};
static constexpr IconShape kNew[] = {Polygon(T, {5, 3.5, 14, 3.5, 19, 8.5, 19, 20.5, 5, 20.5}),
                                     Line(T, 14, 3.5, 14, 8.5), Line(T, 14, 8.5, 19, 8.5), Line(S, 12, 11, 12, 18),
                                     Line(S, 8.5, 14.5, 15.5, 14.5)};
static constexpr IconShape kOpen[] = {FillPolygon(F, {2.5, 6, 9, 6, 11, 8, 20, 8, 20, 19, 2.5, 19}),
                                      Polygon(T, {2.5, 6, 9, 6, 11, 8, 20, 8, 20, 19, 2.5, 19}),
                                      Line(T, 2.5, 11, 20, 11)};
static constexpr IconShape kSave[] = {Polygon(T, {4, 3.5, 17, 3.5, 20, 6.5, 20, 20.5, 4, 20.5}),
                                      Box(T, 7, 3.5, 8, 5.5), Box(T, 7, 13, 10, 7.5)};
static constexpr IconShape kBrowse[] = {Box(T, 3.5, 3.5, 7, 7), Box(T, 13.5, 3.5, 7, 7), Box(T, 3.5, 13.5, 7, 7),
                                        Box(T, 13.5, 13.5, 7, 7), FillBox(F, 3.5, 3.5, 7, 7),
                                        FillBox(F, 13.5, 13.5, 7, 7)};
static constexpr IconShape kCaptureScreen[] = {Box(T, 2.5, 4.5, 19, 13), Line(T, 8, 20.5, 16, 20.5),
                                               Line(T, 12, 17.5, 12, 20.5), FillEllipse(A, 9, 8, 6, 6)};
static constexpr IconShape kCaptureRegion[] = {
    Box(D, 6, 6, 12, 12),
    Line(S, 2.5, 8, 2.5, 2.5), Line(S, 2.5, 2.5, 8, 2.5), Line(S, 16, 2.5, 21.5, 2.5), Line(S, 21.5, 2.5, 21.5, 8),
    Line(S, 2.5, 16, 2.5, 21.5), Line(S, 2.5, 21.5, 8, 21.5), Line(S, 21.5, 16, 21.5, 21.5),
    Line(S, 16, 21.5, 21.5, 21.5)};
static constexpr IconShape kUndo[] = {Arc(S, 5, 7, 15, 12, 200, 200), FillPolygon(M, {3.5, 8, 10, 5, 9.5, 11.5})};
// Mirror comes first, so the undo shapes drawn after it appear flipped left to right: x becomes 24
// - x.
static constexpr IconShape kRedo[] = {Mirror(), ShapesOf(ICON_UNDO)};
static constexpr IconShape kPrint[] = {Box(T, 7, 3.5, 10, 5), Box(T, 3.5, 8.5, 17, 8), FillBox(F, 7, 13.5, 10, 7),
                                       Box(T, 7, 13.5, 10, 7)};
static constexpr IconShape kFit[] = {Line(S, 3, 8, 3, 3),     Line(S, 3, 3, 8, 3),     Line(S, 16, 3, 21, 3),
                                     Line(S, 21, 3, 21, 8),   Line(S, 3, 16, 3, 21),   Line(S, 3, 21, 8, 21),
                                     Line(S, 21, 16, 21, 21), Line(S, 16, 21, 21, 21), FillBox(F, 8, 8, 8, 8)};
static constexpr IconShape kZoomIn[] = {Ellipse(S, 3.5, 3.5, 12, 12), Line(S, 14, 14, 20.5, 20.5),
                                        Line(T, 6.5, 9.5, 12.5, 9.5), Line(T, 9.5, 6.5, 9.5, 12.5)};
static constexpr IconShape kZoomOut[] = {Ellipse(S, 3.5, 3.5, 12, 12), Line(S, 14, 14, 20.5, 20.5),
                                         Line(T, 6.5, 9.5, 12.5, 9.5)};
static constexpr IconShape kFolder[] = {ShapesOf(ICON_OPEN)};
static constexpr IconShape kCheck[] = {Line(S, 5, 12.5, 10, 17.5), Line(S, 10, 17.5, 19, 6.5)};
static constexpr IconShape kPlus[] = {Line(S, 12, 5, 12, 19), Line(S, 5, 12, 19, 12)};
static constexpr IconShape kCopy[] = {Box(T, 8.5, 3.5, 11, 13), FillBox(F, 4.5, 7.5, 11, 13), Box(T, 4.5, 7.5, 11, 13)};
static constexpr IconShape kPaste[] = {Box(T, 4.5, 5.5, 15, 15), FillBox(A, 8, 3, 8, 5), Box(T, 8, 3, 8, 5)};
static constexpr IconShape kCut[] = {Line(S, 7, 3.5, 16, 16), Line(S, 17, 3.5, 8, 16), Ellipse(T, 4.5, 15.5, 5, 5),
                                     Ellipse(T, 14.5, 15.5, 5, 5)};
static constexpr IconShape kActualPixels[] = {Line(S, 5, 9, 8, 6),         Line(S, 8, 6, 8, 18),
                                              FillEllipse(M, 11, 8, 2.4, 2.4), FillEllipse(M, 11, 13.6, 2.4, 2.4),
                                              Line(S, 16, 9, 19, 6),       Line(S, 19, 6, 19, 18)};
static constexpr IconShape kPolygonSelect[] = {Polygon(D, {5, 16, 4, 7.5, 12, 4, 20, 8.5, 17, 17.5}),
                                               Dot(M, 5, 16, 3.2), Dot(M, 4, 7.5, 3.2), Dot(M, 12, 4, 3.2),
                                               Dot(M, 20, 8.5, 3.2), Dot(M, 17, 17.5, 3.2),
                                               Line(S, 17, 17.5, 19, 21)};
static constexpr IconShape kMagicWand[] = {Line(S, 4, 20, 14, 10),         Line(S, 17, 3.5, 17, 10.5),
                                           Line(S, 13.5, 7, 20.5, 7),      Line(T, 14.6, 4.6, 19.4, 9.4),
                                           Line(T, 19.4, 4.6, 14.6, 9.4),  FillEllipse(A, 3.5, 6, 3, 3),
                                           FillEllipse(A, 18, 15, 3, 3)};
static constexpr IconShape kSharpen[] = {Polygon(S, {12, 2.5, 20.5, 20.5, 3.5, 20.5}),
                                         FillPolygon(A, {12, 2.5, 16, 11, 8, 11})};
static constexpr IconShape kClone[] = {Ellipse(S, 8.5, 2.5, 7, 6), Line(S, 12, 8.5, 12, 13), Box(S, 4.5, 13, 15, 4),
                                       Line(S, 3.5, 20.5, 20.5, 20.5)};
// The rotation applies to every shape after it, turning the box 45 degrees anticlockwise on screen
// about the grid's centre.
static constexpr IconShape kSpotHeal[] = {Rotate(-45), Box(S, 3.5, 8, 17, 8), Line(S, 9.5, 8, 9.5, 16),
                                          Line(S, 14.5, 8, 14.5, 16), FillEllipse(A, 11, 11, 2, 2)};
static constexpr IconShape kHeal[] = {Rotate(-45), Box(S, 3.5, 8, 17, 8), Line(S, 12, 9.5, 12, 14.5),
                                      Line(S, 9.5, 12, 14.5, 12)};
static constexpr IconShape kSponge[] = {
    FillClosedCurve(F, {3.5, 11, 6, 5, 13, 3.5, 19, 6, 20.5, 13, 17.5, 19, 10, 20.5, 4.5, 17}),
    ClosedCurve(S, {3.5, 11, 6, 5, 13, 3.5, 19, 6, 20.5, 13, 17.5, 19, 10, 20.5, 4.5, 17}),
    FillEllipse(A, 8, 7.5, 3.5, 3.5), FillEllipse(A, 13.5, 11, 3, 3), FillEllipse(A, 8.5, 14, 2.6, 2.6)};
static constexpr IconShape kBurn[] = {
    ClosedCurve(S, {12, 2.5, 17, 9, 19, 14, 16.5, 19.5, 12, 21, 7.5, 19.5, 5, 14, 8, 10.5}),
    FillEllipse(A, 9, 13.5, 6, 6.5)};
// Two arcs half a turn apart (205 + 180 = 385 = 25 degrees), each with a head at its end.
static constexpr IconShape kLayerRotate[] = {Arc(S, 4.5, 4.5, 15, 15, 205, 105), ArrowHead(S, 310),
                                             Arc(S, 4.5, 4.5, 15, 15, 25, 105), ArrowHead(S, 130)};
static constexpr IconShape kLayerResize[] = {Box(S, 4.5, 10.5, 8, 8), Line(S, 11, 13, 19.5, 4.5),
                                             Line(S, 19.5, 4.5, 14.5, 4.5), Line(S, 19.5, 4.5, 19.5, 9.5)};
static constexpr IconShape kCaptureDelay[] = {
    Box(T, 2.5, 4.5, 19, 13), Line(T, 8, 20.5, 16, 20.5), Line(T, 12, 17.5, 12, 20.5),
    FillEllipse(F, 7.5, 6.5, 9, 9), Ellipse(T, 7.5, 6.5, 9, 9), Line(T, 12, 11, 12, 8.2),
    Line(T, 12, 11, 14.2, 12.4), FillEllipse(A, 11, 10, 2, 2)};
static constexpr IconShape kFullScreen[] = {
    Box(T, 2.5, 4.5, 19, 13),      Line(T, 8, 20.5, 16, 20.5),  Line(T, 12, 17.5, 12, 20.5),
    Line(T, 7.5, 14, 16.5, 8),     Line(T, 7.5, 14, 7.5, 10.5), Line(T, 7.5, 14, 11, 14),
    Line(T, 16.5, 8, 16.5, 11.5), Line(T, 16.5, 8, 13, 8)};
static constexpr IconShape kSlideshow[] = {Box(T, 2.5, 3.5, 19, 13), FillPolygon(A, {10, 6.5, 15, 10, 10, 13.5}),
                                           FillEllipse(M, 7.5, 19, 2.2, 2.2), FillEllipse(M, 10.9, 19, 2.2, 2.2),
                                           FillEllipse(M, 14.3, 19, 2.2, 2.2)};
static constexpr IconShape kZoomScaled[] = {Box(T, 2.5, 4.5, 19, 15), Ellipse(S, 6, 7.5, 4.2, 4.2),
                                            Ellipse(S, 13.8, 12.3, 4.2, 4.2), Line(S, 16, 7, 8, 17)};

struct IconDef {
    const IconShape *shapes;
    i32 count;
};
// The count comes from the array's size, so it is only right for a true array, not a pointer.
#define ICON_DEF(list) {list, (i32)(sizeof list / sizeof list[0])}

// Entry i is what DrawIcon draws for id i, so the order of this list ties each id to its shapes.
// If the list has fewer entries than ICON_COUNT, the rest are zeroed: null shapes, count 0, and
// they draw nothing.
static const IconDef kIcons[ICON_COUNT] = {
    ICON_DEF(kRectSelect),     ICON_DEF(kEllipseSelect),  ICON_DEF(kFreehandSelect), ICON_DEF(kMove),
    ICON_DEF(kCrop),           ICON_DEF(kPicker),         ICON_DEF(kFill),           ICON_DEF(kBrush),
    ICON_DEF(kEraser),         ICON_DEF(kBlur),           ICON_DEF(kSmudge),         ICON_DEF(kLine),
    ICON_DEF(kRectangle),      ICON_DEF(kEllipse),        ICON_DEF(kRoundRect),      ICON_DEF(kText),
    ICON_DEF(kZoom),           ICON_DEF(kPan),            ICON_DEF(kEye),            ICON_DEF(kEyeHidden),
    ICON_DEF(kLayerNew),       ICON_DEF(kLayerDuplicate), ICON_DEF(kLayerDelete),    ICON_DEF(kMergeDown),
    ICON_DEF(kLayerProperties), ICON_DEF(kChevronUp),     ICON_DEF(kChevronDown),    ICON_DEF(kClose),
    ICON_DEF(kSwapColors),     ICON_DEF(kResetColors),    ICON_DEF(kNew),            ICON_DEF(kOpen),
    ICON_DEF(kSave),           ICON_DEF(kBrowse),         ICON_DEF(kCaptureScreen),  ICON_DEF(kCaptureRegion),
    ICON_DEF(kUndo),           ICON_DEF(kRedo),           ICON_DEF(kPrint),          ICON_DEF(kFit),
    ICON_DEF(kZoomIn),         ICON_DEF(kZoomOut),        ICON_DEF(kFolder),         ICON_DEF(kCheck),
    ICON_DEF(kPlus),           ICON_DEF(kCopy),           ICON_DEF(kPaste),          ICON_DEF(kCut),
    ICON_DEF(kActualPixels),   ICON_DEF(kPolygonSelect),  ICON_DEF(kMagicWand),      ICON_DEF(kSharpen),
    ICON_DEF(kClone),          ICON_DEF(kSpotHeal),       ICON_DEF(kHeal),           ICON_DEF(kSponge),
    ICON_DEF(kBurn),           ICON_DEF(kLayerRotate),    ICON_DEF(kLayerResize),    ICON_DEF(kCaptureDelay),
    ICON_DEF(kFullScreen),     ICON_DEF(kSlideshow),      ICON_DEF(kZoomScaled),
};

// ---- The painter -------------------------------------------------------------------------

struct IconContext {
    // tools is indexed by IconTool, and IsPen says whether a slot holds a pen or a brush. The
    // slots start null, and DrawIcon deletes whatever was made.
    gp::GpGraphics *graphics;
    u32 main, accent;
    void *tools[TOOL_COUNT];  // pens below M, brushes from M on; made on first use
};

// Both fade tools are pens even though they come after M.
static bool IsPen(i32 tool) { return tool < M || tool == FADE_190 || tool == FADE_110; }

// Colour with its alpha scaled by num / 255, rounded down.
static u32 ScaleAlpha(u32 color, u32 num) { return (((color >> 24) * num / 255) << 24) | (color & 0xFFFFFF); }

static void *MakeTool(const IconContext *ctx, i32 tool) {
    gp::GpPen *pen = nullptr;
    switch (tool) {
    case S: return CreateRoundPen(ctx->main, 1.7f, true);
    case T: return CreateRoundPen(ctx->main, 1.3f, true);
    case D:
        // This dashed pen keeps the default flat caps. GDI+ measures the dash array in multiples
        // of the pen width.
        if (GdipCreatePen1(ctx->main, 1.6f, gp::UnitWorld, &pen) != gp::Ok) return nullptr;
        {
            static const gp::REAL dashes[2] = {2.2f, 1.6f};
            GdipSetPenDashArray(pen, dashes, 2);
        }
        return pen;
    case M: return CreateBrush(ctx->main);
    case A: return CreateBrush(ctx->accent);
    case F: return CreateBrush(ScaleAlpha(ctx->accent, 90));
    case FADE_190: return CreateRoundPen(ScaleAlpha(ctx->main, 190), 1.7f, false);
    case FADE_110: return CreateRoundPen(ScaleAlpha(ctx->main, 110), 1.7f, false);
    case WHITE: return CreateBrush(0xFFFFFFFF);
    case DARK: return CreateBrush(0xFF141414);
    }
    return nullptr;
}

// If making a tool fails, its slot stays null, so the next use tries to make it again. The shape
// drawn with a null tool fails on its own without stopping the rest.
static void *Tool(IconContext *ctx, i32 tool) {
    if (!ctx->tools[tool]) ctx->tools[tool] = MakeTool(ctx, tool);
    return ctx->tools[tool];
}

// A transform stays on the graphics object until DrawIcon deletes it. So a Mirror or Rotate inside
// a referenced icon also applies to the shapes that follow the reference.
static void DrawShapes(IconContext *ctx, i32 id) {
    const IconDef &icon = kIcons[id];
    gp::GpGraphics *g = ctx->graphics;
    for (i32 i = 0; i < icon.count; i++) {
        const IconShape &s = icon.shapes[i];
        const float *v = s.v;
        // Only one of pen and brush is fetched for a shape; the other stays null. Each op uses the
        // one that fits it.
        gp::GpPen *pen = (gp::GpPen *)(IsPen(s.tool) ? Tool(ctx, s.tool) : nullptr);
        gp::GpBrush *brush = (gp::GpBrush *)(IsPen(s.tool) ? nullptr : Tool(ctx, s.tool));
        // Point lists: count / 2 points, at most 8.
        gp::GpPointF pts[8];
        // For ops that are not point lists, pts holds meaningless values, but those ops never read
        // it.
        INT n = s.count / 2;
        for (INT k = 0; k < n && k < 8; k++) pts[k] = gp::GpPointF(v[2 * k], v[2 * k + 1]);
        switch (s.op) {
        case OP_LINE: GdipDrawLine(g, pen, v[0], v[1], v[2], v[3]); break;
        case OP_RECT: GdipDrawRectangle(g, pen, v[0], v[1], v[2], v[3]); break;
        case OP_FILL_RECT: GdipFillRectangle(g, brush, v[0], v[1], v[2], v[3]); break;
        case OP_ELLIPSE: GdipDrawEllipse(g, pen, v[0], v[1], v[2], v[3]); break;
        case OP_FILL_ELLIPSE: GdipFillEllipse(g, brush, v[0], v[1], v[2], v[3]); break;
        case OP_ARC: GdipDrawArc(g, pen, v[0], v[1], v[2], v[3], v[4], v[5]); break;
        case OP_POLYGON: GdipDrawPolygon(g, pen, pts, n); break;
        case OP_FILL_POLYGON: GdipFillPolygon(g, brush, pts, n, gp::FillModeAlternate); break;
        case OP_CURVE: GdipDrawCurve2(g, pen, pts, n, s.tension); break;
        case OP_CLOSED_CURVE: GdipDrawClosedCurve2(g, pen, pts, n, s.tension); break;
        case OP_FILL_CLOSED_CURVE: GdipFillClosedCurve2(g, brush, pts, n, s.tension, gp::FillModeAlternate); break;
        case OP_ROUND_RECT: {
            gp::GpPath *path = nullptr;
            if (GdipCreatePath(gp::FillModeAlternate, &path) == gp::Ok) {
                GpAddRoundRectPath(path, v[0], v[1], v[2], v[3], v[4]);
                GdipDrawPath(g, pen, path);
                GdipDeletePath(path);
            }
            break;
        }
        case OP_MIRROR:
            // Prepending puts the scale before the translate for each point, so x becomes 24 - x
            // and y is unchanged.
            GdipTranslateWorldTransform(g, 24, 0, gp::MatrixOrderPrepend);
            GdipScaleWorldTransform(g, -1, 1, gp::MatrixOrderPrepend);
            break;
        case OP_ROTATE:
            // Read from the point's side, the three prepends move (12, 12) to the origin, rotate,
            // and move it back.
            GdipTranslateWorldTransform(g, 12, 12, gp::MatrixOrderPrepend);
            GdipRotateWorldTransform(g, v[0], gp::MatrixOrderPrepend);
            GdipTranslateWorldTransform(g, -12, -12, gp::MatrixOrderPrepend);
            break;
        // Draws the referenced icon's shapes with the same tools and the current transform. Two
        // icons that referenced each other would recurse without end.
        case OP_SHAPES_OF: DrawShapes(ctx, (i32)v[0]); break;
        case OP_ARROW_HEAD: {
            // For example, at a = 310 the arc's end E is about (16.8, 6.3) and the tip P about
            // (19.3, 8.3). (-sin a, cos a) points the way the angle grows, which is clockwise on
            // screen, so the head points along the sweep.
            double a = v[3] * 3.14159265358979323846 / 180.0;
            float c = (float)std::cos(a), sn = (float)std::sin(a);
            float ex = v[0] + v[2] * c, ey = v[1] + v[2] * sn;
            float px = ex - v[4] * sn, py = ey + v[4] * c;
            GdipDrawLine(g, pen, px, py, ex + v[5] * c, ey + v[5] * sn);
            GdipDrawLine(g, pen, px, py, ex - v[5] * c, ey - v[5] * sn);
            break;
        }
        }
    }
}

// Draws icon id with its 24-unit grid mapped onto the size x size square at (x, y); pen widths
// scale with it. Unknown ids and calls before GDI+ is running draw nothing.
void DrawIcon(HDC dc, i32 id, i32 x, i32 y, i32 size, u32 mainColor, u32 accentColor) {
    // The id check guards the kIcons lookup.
    if (!gGdiplusReady || id < 0 || id >= ICON_COUNT) return;
    IconContext ctx = {};
    if (GdipCreateFromHDC(dc, &ctx.graphics) != gp::Ok) return;
    ctx.main = mainColor;
    ctx.accent = accentColor;
    GdipSetSmoothingMode(ctx.graphics, gp::SmoothingModeAntiAlias);
    GdipSetPixelOffsetMode(ctx.graphics, gp::PixelOffsetModeHalf);
    float k = (float)size / 24.0f;
    // Prepending the scale after the translate maps grid point (gx, gy) to (x + k gx, y + k gy).
    // For example, at size 48, k is 2, so grid point (12, 12) lands at (x + 24, y + 24) and the
    // 1.7-unit pen draws 3.4 pixels wide.
    GdipTranslateWorldTransform(ctx.graphics, (float)x, (float)y, gp::MatrixOrderPrepend);
    GdipScaleWorldTransform(ctx.graphics, k, k, gp::MatrixOrderPrepend);
    // Makes the six common tools up front. The rest are made only if a shape asks for them.
    for (i32 t = S; t <= F; t++) Tool(&ctx, t);
    DrawShapes(&ctx, id);
    // Each made tool is deleted as a pen or a brush according to IsPen, matching how MakeTool
    // created it.
    for (i32 t = 0; t < TOOL_COUNT; t++) {
        if (!ctx.tools[t]) continue;
        if (IsPen(t))
            GdipDeletePen((gp::GpPen *)ctx.tools[t]);
        else
            GdipDeleteBrush((gp::GpBrush *)ctx.tools[t]);
    }
    GdipDeleteGraphics(ctx.graphics);
}
