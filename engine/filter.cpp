// Applying a FilterFn to the active layer within the selection. The filter runs on a copy of
// the work rectangle grown by its margin, so pixels near the selection edge see their real
// neighbours; only the work rectangle is written back, through the selection mask. The copy
// and the write-back split their rows over the worker pool.
#include "filter.h"

#include <cmath>
#include <cstring>

#include "effects.h"
#include "selection.h"
#include "undo.h"

i32 EffectMarginPixels(i32 mode, float sliderValue) {
    if (mode == EffectMarginWholeLayer) return FilterMarginWholeLayer;
    if (mode != EffectMarginBlur || !(sliderValue > 0.0f)) return FilterMarginNone;
    double m = std::ceil(3.0 * (double)sliderValue) + 2.0;
    return m > (double)FilterMarginWholeLayer ? (i32)FilterMarginWholeLayer : (i32)m;
}

// Mask row kernel: 255 takes the filtered pixel, 0 keeps the old one, values between mix all
// four channels so a soft selection edge fades the filter in.
static void BlendRowThroughMask(u32 *dst, const u32 *filtered, const u8 *mask, i32 n) {
    for (i32 i = 0; i < n; i++) {
        u32 m = mask[i];
        if (m == 255) dst[i] = filtered[i];
        else if (m) dst[i] = LerpArgb(dst[i], filtered[i], (i32)m);
    }
}

// The copy of the buffer rectangle out of the layer, and the write-back of the work rectangle,
// rows split over the worker pool (each row is written by one band only).
struct ApplyRowsJob {
    Layer *layer;
    u32 *buffer;
    i32 left, top, bw;  // buffer rectangle: left and top in the layer, width
    Rect work;
    const u8 *mask;     // the document's selection mask or null
    i32 maskStride;     // the document's width
};

static void CopyOutBand(i32 start, i32 end, void *ctx) {
    const ApplyRowsJob *j = (const ApplyRowsJob *)ctx;
    for (i32 y = start; y < end; y++)
        memcpy(j->buffer + (size_t)y * j->bw, j->layer->pixels + (size_t)(j->top + y) * j->layer->width + j->left,
               (size_t)j->bw * sizeof(u32));
}

static void WriteBackBand(i32 start, i32 end, void *ctx) {
    const ApplyRowsJob *j = (const ApplyRowsJob *)ctx;
    i32 ww = j->work.x1 - j->work.x0;
    for (i32 y = j->work.y0 + start; y < j->work.y0 + end; y++) {
        u32 *dst = j->layer->pixels + (size_t)y * j->layer->width + j->work.x0;
        const u32 *src = j->buffer + (size_t)(y - j->top) * j->bw + (j->work.x0 - j->left);
        if (j->mask) BlendRowThroughMask(dst, src, j->mask + (size_t)y * j->maskStride + j->work.x0, ww);
        else memcpy(dst, src, (size_t)ww * sizeof(u32));
    }
}

// Work units (ParallelForWork) of one pixel copied, and of one written back through the mask.
static const i64 kCopyPixelWork = 1, kMaskPixelWork = 2;

void ImageCmdApplyFilter(Document *doc, const wchar_t *label, FilterFn filter, const void *params,
                         i32 margin) {
    Layer *layer = DocActiveLayer(doc);
    if (!layer || !filter) return;
    i32 lw = layer->width, lh = layer->height;
    Rect work;
    SelBounds(&work, doc);
    work.x0 = MaxI(work.x0, 0);
    work.y0 = MaxI(work.y0, 0);
    work.x1 = MaxI(MinI(work.x1, lw), work.x0);
    work.y1 = MaxI(MinI(work.y1, lh), work.y0);
    if (work.x0 >= work.x1 || work.y0 >= work.y1) return;

    // The margin is added in 64 bits: the whole-layer margin plus a wide layer passes i32.
    i64 mg = margin > 0 ? margin : 0;
    i32 left = ClampI((i64)work.x0 - mg, 0, work.x0);
    i32 top = ClampI((i64)work.y0 - mg, 0, work.y0);
    i32 right = ClampI((i64)work.x1 + mg, work.x1, lw);
    i32 bottom = ClampI((i64)work.y1 + mg, work.y1, lh);
    i32 bw = right - left, bh = bottom - top;

    u32 *buffer = (u32 *)XMalloc((size_t)((uint64_t)bw * (uint64_t)bh * 4));
    ApplyRowsJob rows = {layer, buffer, left, top, bw, work, doc->selMask, doc->width};
    ParallelForWork(bh, (i64)bw * bh * kCopyPixelWork, CopyOutBand, &rows);
    filter(buffer, bw, bh, params);

    i32 index = doc->activeLayer;
    UndoStrokeBegin(doc, index, label);
    UndoStrokeSaveRect(doc, work);
    i64 written = (i64)(work.x1 - work.x0) * (work.y1 - work.y0);
    ParallelForWork(work.y1 - work.y0, written * (rows.mask ? kMaskPixelWork : kCopyPixelWork), WriteBackBand, &rows);
    UndoStrokeCommit(doc);
    LayerInvalidateRect(doc, index, work);
    XFree(buffer);
}
