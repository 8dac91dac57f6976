// The selection: one coverage byte per canvas pixel in doc->selMask with the bounds of its
// non-zero bytes. No mask means nothing is selected (operations then use the whole canvas);
// a mask without any non-zero byte never exists. These operations push no undo record.
#pragma once
#include "document.h"

enum SelMode : i32 {
    SelModeReplace = 0,
    SelModeAdd = 1,
    SelModeSubtract = 2,
    SelModeIntersect = 3,
};

bool SelExists(const Document *doc);
Rect SelBounds(Rect *out, const Document *doc);
void SelUpdateBounds(Document *doc);
void SelDeselect(Document *doc);
void SelSelectAll(Document *doc);
void SelInvert(Document *doc);
// shape holds the rectangle r clipped to the canvas, rows of (clipped width) bytes.
void SelCombine(Document *doc, const u8 *shape, Rect r, i32 mode);
void SelFeather(Document *doc, float radius);
void SelGrowShrink(Document *doc, i32 n);
void SelFromLayerAlpha(Document *doc, const Layer *layer);
