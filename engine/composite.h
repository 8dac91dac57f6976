// Compositing: the fourteen blend modes, the document composite kept up to date over its dirty
// rows, and the two commands that rebuild the layer stack from it (Merge Down, Flatten).
#pragma once
#include "document.h"

// One compositing run over an area of the canvas; rows are counted from y0.
struct CompositeJob {
    Layer **layers;    // bottom first; not owned
    i32 layerCount;
    i32 stride;        // the canvas width
    i32 x0, y0, x1, y1;
    u32 *out;          // canvas-sized output; not owned
};

// Blends backdrop channel b with source channel s (0..255 each) in the given mode. Pure.
u32 BlendChannel(u32 mode, u32 b, u32 s);
// ParallelFor band over a CompositeJob: rows y0+start .. y0+end-1, columns x0 .. x1-1.
void CompositeRowsBand(i32 start, i32 end, void *job);
// Brings doc->composite up to date and returns the area that changed (wider than the marked
// one when layer effects had to be rendered further). Every reader of the composite calls it
// first; the view repaints the area it returns.
Rect CompositeUpdate(Document *doc);
// The up-to-date composite pixel; 0 outside the canvas (without an update).
u32 CompositePixelAt(Document *doc, i32 x, i32 y);
// A new width x height buffer (freed with XFree) holding the composite; with onto set every
// pixel is first laid over the colour made opaque.
u32 *CompositeFlattenedCopy(Document *doc, u32 color, bool onto);
u32 *CompositeTryFlattenedCopy(Document *doc, u32 color, bool onto);
void DocMergeDown(Document *doc, i32 index);
void DocFlatten(Document *doc);
