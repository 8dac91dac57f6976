// The Text tool and text layers: a click opens the Text dialog and renders the text into a new
// text layer (or blends it into the active layer); a text layer keeps its text, style,
// placement and a fingerprint of its pixels, so a later click on it (or Alt+click on its row in
// the Layers panel) edits it again while nobody painted on it.
#pragma once
#include "engine/document.h"

struct TextLayerData {
    wchar_t text[2048];
    wchar_t face[64];
    i32 size;
    i32 bold, italic, underline;
    u32 colour;                 // 0xAARRGGBB, alpha 255
    i32 x, y;                   // canvas position of the rendered buffer's top-left corner
    i32 boxX, boxY;             // the visible pixels' bounding box after rendering
    i32 boxWidth, boxHeight;
    u32 hash;                   // fingerprint of the pixels inside that box
};

void ToolText(Document *doc, i32 x, i32 y, i32 layerIndex);
void ToolTextAt(Document *doc, i32 x, i32 y);
void ToolEditTextLayer(Document *doc, i32 layerIndex);
bool ToolTextLayerFingerprint(const u32 *pixels, i32 width, i32 height, i32 *x, i32 *y, i32 *boxWidth,
                              i32 *boxHeight, u32 *hash);
bool ToolTextLayerUnedited(const Layer *layer, i32 *dx, i32 *dy, i32 *boxX, i32 *boxY, i32 *boxWidth,
                           i32 *boxHeight, u32 *hash);
i32 ToolTextLayerAt(Layer *const *layers, i32 count, i32 x, i32 y, i32 *dx, i32 *dy);
// How layers copy and free their text records (the engine's links).
TextLayerData *ToolTextLayerCopy(const TextLayerData *data);
void ToolTextLayerFree(TextLayerData *data);
