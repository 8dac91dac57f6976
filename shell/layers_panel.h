// The Layers panel (window class VLLayers): the layers of the active document top first, with
// visibility, thumbnail, name and effects badge; the active layer's blend mode and opacity;
// the seven layer buttons; selecting, hiding and drag reordering.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;
struct Layer;

enum : i32 { LayersPanelOpacityId = 120, LayersPanelButtonCount = 7 };

struct LayersPanelButton {
    u32 command;
    i32 icon;
    const wchar_t *tooltip;
};
extern const LayersPanelButton LayersPanelButtons[LayersPanelButtonCount];

// The fixed rectangles for a client size at a DPI.
struct LayersPanelGeometry {
    Rect buttons[LayersPanelButtonCount];
    Rect blend, track, edit, list;
    i32 rowHeight;
};
LayersPanelGeometry LayersPanelGeometryFor(i32 width, i32 height, u32 dpi);
// The least height whose list shows one whole row.
i32 LayersPanelMinHeight(u32 dpi);

LRESULT CALLBACK LayersPanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void LayersPanelPaint(HWND hwnd, HDC dc, Rect client);
LRESULT CALLBACK LayersPanelOpacityEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void LayersPanelSubclassEdit(HWND edit);
void LayersPanelCreateTooltip(HWND panel);
void LayersPanelResetScroll();
void LayersPanelSetOpacity(HWND hwnd, i32 percent);
// The row (0 = top layer) under a point, -1 for none.
i32 LayersPanelHitTestRow(HWND hwnd, i32 x, i32 y, Rect *rowRect);
bool LayersPanelScrollGeometry(i32 count, Rect list, Rect *track, Rect *thumb);
i32 LayersPanelScroll();
// The percent of an opacity box's text, clamped to 0..100; false when the text is no number.
bool LayersPanelParsePercent(const wchar_t *text, i32 *percent);
// The percent the panel shows for an opacity 0..255.
inline i32 LayersPanelPercent(i32 opacity) { return (opacity * 100 + 127) / 255; }
// The layer's thumbnail as the panel caches it (edge x edge pixels), rebuilt when stale or
// made for another edge.
const u32 *LayersPanelThumbnail(Layer *layer, i32 edge);
// A thumbnail of edge x edge pixels of a layer's pixels on the field colour and a checker.
void LayersPanelBuildThumbnail(const Layer *layer, i32 edge, u32 field, u32 *out);
