// The Crop tool. The frame is the crop part of the overlay record, in whole image pixels and
// always within the canvas; a press near its edges drags them, inside it moves the frame,
// elsewhere draws a new one.
#include "canvas/tool_crop.h"

#include <cmath>

#include "canvas/tools.h"
#include "engine/image_cmds.h"
#include "engine/links.h"
#include "shell/mainwnd.h"

enum : i32 { CropDraw = 1, CropMove = 2, CropLeft = 4, CropRight = 8, CropTop = 16, CropBottom = 32 };

struct CropDragState {
    i32 mode;
    Rect startRect;
    double startX, startY;
};
static CropDragState gCrop;

static const Rect NoRect = {0, 0, 0, 0};

// floor(v + 0.5) clamped to 0..limit.
static i32 RoundInto(double v, i32 limit) {
    double r = floor(v + 0.5);
    return r <= 0 ? 0 : r >= limit ? limit : (i32)r;
}

// floor(v + 0.5) as a whole offset that cannot overflow the frame arithmetic.
static i32 RoundOffset(double v) { return (i32)fmax(-1e9, fmin(1e9, floor(v + 0.5))); }

void ToolCropPress(Document *doc, double x, double y) {
    ToolOverlayState &o = gToolOverlay;
    gCrop.mode = 0;
    if (o.cropShown) {
        const double scale = ToolScreenScale(doc);
        const double t = scale <= 0.01 ? 9.0 : 9.0 / scale;
        const Rect f = o.cropRect;
        const bool spanV = y >= f.y0 - t && y <= f.y1 + t, spanH = x >= f.x0 - t && x <= f.x1 + t;
        if (fabs(x - f.x0) <= t && spanV) gCrop.mode |= CropLeft;
        if (fabs(x - f.x1) <= t && spanV) gCrop.mode |= CropRight;
        if (fabs(y - f.y0) <= t && spanH) gCrop.mode |= CropTop;
        if (fabs(y - f.y1) <= t && spanH) gCrop.mode |= CropBottom;
        if (!gCrop.mode && x > f.x0 && x < f.x1 && y > f.y0 && y < f.y1) gCrop.mode = CropMove;
    }
    if (!gCrop.mode) {
        gCrop.mode = CropDraw;
        const i32 cx = RoundInto(x, doc->width), cy = RoundInto(y, doc->height);
        o.cropRect = Rect{cx, cy, cx, cy};
        o.cropShown = 1;
    }
    gCrop.startRect = o.cropRect;
    gCrop.startX = x;
    gCrop.startY = y;
}

void ToolCropDrag(Document *doc, double x, double y) {
    const Rect s = gCrop.startRect;
    const i32 dx = RoundOffset(x - gCrop.startX), dy = RoundOffset(y - gCrop.startY);
    Rect f = s;
    if (gCrop.mode == CropDraw) {
        i32 ax = RoundInto(gCrop.startX, doc->width), ay = RoundInto(gCrop.startY, doc->height);
        i32 bx = RoundInto(x, doc->width), by = RoundInto(y, doc->height);
        f = Rect{MinI(ax, bx), MinI(ay, by), MaxI(ax, bx), MaxI(ay, by)};
    } else if (gCrop.mode == CropMove) {
        const i32 w = s.x1 - s.x0, h = s.y1 - s.y0;
        f.x0 = s.x0 + dx < 0 ? 0 : MinI(s.x0 + dx, doc->width - w);
        f.y0 = s.y0 + dy < 0 ? 0 : MinI(s.y0 + dy, doc->height - h);
        f.x1 = f.x0 + w;
        f.y1 = f.y0 + h;
    } else {
        if (gCrop.mode & CropLeft) f.x0 = ClampI((i64)s.x0 + dx, 0, s.x1 - 1);
        if (gCrop.mode & CropRight) f.x1 = (i64)s.x1 + dx >= (i64)s.x0 + 1 ? ClampI((i64)s.x1 + dx, s.x0 + 1, doc->width) : s.x0 + 1;
        if (gCrop.mode & CropTop) f.y0 = ClampI((i64)s.y0 + dy, 0, s.y1 - 1);
        if (gCrop.mode & CropBottom) f.y1 = (i64)s.y1 + dy >= (i64)s.y0 + 1 ? ClampI((i64)s.y1 + dy, s.y0 + 1, doc->height) : s.y0 + 1;
    }
    gToolOverlay.cropRect = f;
    EngineNotifyChange(doc, ChangeSelectionOutline, NoRect);
}

void ToolCropRelease(Document *doc) {
    ToolOverlayState &o = gToolOverlay;
    if (o.cropRect.x1 - o.cropRect.x0 < 2 || o.cropRect.y1 - o.cropRect.y0 < 2) o.cropShown = 0;
    gCrop.mode = 0;
    EngineNotifyChange(doc, ChangeSelection, NoRect);
}

void ToolCropApply(Document *doc) {
    if (!doc) return;
    // A crop drag still held (Enter pressed before the button came up) ends here as its
    // mouse-up would, so that no drag outlives the canvas it was measured on.
    if (gToolDrag.dragging && gTool.tool == ToolIdCrop) {
        Document *on = gToolDrag.doc ? gToolDrag.doc : doc;
        gToolDrag.dragging = 0;
        ToolCropRelease(on);
    }
    if (!gToolOverlay.cropShown) return;
    ToolCropFitCanvas(doc);
    if (!gToolOverlay.cropShown) return;
    gToolOverlay.cropShown = 0;
    ImageCmdCrop(doc, gToolOverlay.cropRect);
}

void ToolCropCancel(Document *) {
    gToolOverlay.cropShown = 0;
    EngineNotifyChange(MainActiveDocument(), ChangeSelection, NoRect);
}

void ToolCropFitCanvas(const Document *doc) {
    ToolOverlayState &o = gToolOverlay;
    if (!o.cropShown || !doc) return;
    Rect f = RectClip(o.cropRect, doc->width, doc->height);
    if (f.x1 - f.x0 < 1 || f.y1 - f.y0 < 1) {
        o.cropShown = 0;
        return;
    }
    o.cropRect = f;
}
