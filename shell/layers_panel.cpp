// The Layers panel.
#include "shell/layers_panel.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "canvas/tools.h"
#include "engine/document.h"
#include "engine/effects.h"
#include "engine/links.h"
#include "engine/selection.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/icons.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

// Each entry's command goes to IsCommandEnabled and RunCommand when its button is clicked, and its
// index is also the button's slot in LayersPanelGeometry and its tooltip, so the order here is the
// left-to-right order on screen. The context menu reuses four of these ids.
const LayersPanelButton LayersPanelButtons[LayersPanelButtonCount] = {
    {1500, ICON_LAYER_NEW, L"New layer"},
    {1501, ICON_LAYER_DUPLICATE, L"Duplicate layer"},
    {1502, ICON_LAYER_DELETE, L"Delete layer"},
    {1503, ICON_MERGE_DOWN, L"Merge down"},
    {1505, ICON_CHEVRON_UP, L"Move layer up"},
    {1506, ICON_CHEVRON_DOWN, L"Move layer down"},
    {1507, ICON_LAYER_PROPERTIES, L"Layer properties and effects (double-click a layer)"},
};

// What a layer's thumbnail pointer holds: the edge it was made for, then the pixels.
struct LayerThumbnail {
    i32 edge;
    // Declared with one element; LayersPanelThumbnail allocates the block with room for edge*edge
    // of them after edge, e.g. 900 pixels for an edge of 30.
    u32 pixels[1];
};

// One state shared by the panel window, its opacity box and the helpers below. Paint and WM_SIZE
// refresh geo, and the hit tests read it.
struct LayersPanelState {
    // Display row and button index under the pointer, -1 for none; they only drive the hover
    // highlight.
    i32 hoverRow, hoverButton;
    Document *dragDoc;      // reorder drag: the document and the layer dragged
    Layer *dragLayer;
    // Opacity slider drag: sliderX is the last pointer x, and sliderValue is the unrounded percent
    // carried from move to move so that slowed-down motion still adds up.
    u8 sliderDrag;
    i32 sliderX;
    double sliderValue;
    u8 thumbDrag;
    // Pointer offset from the scroll thumb's top, kept while the thumb is dragged.
    i32 grab;
    // Pixels the list is scrolled down; ClampScroll keeps it within 0..content height less list
    // height.
    i32 scroll;
    LayersPanelGeometry geo;
    HWND edit;
    // The box's window procedure from before subclassing; every message not handled here goes to
    // it.
    WNDPROC editProc;
    // Set while SetEditText writes the box, so the EN_CHANGE this raises is not read back as
    // typing.
    u8 updating;
    PanelTooltip tooltip;
    // Italic struck-out copy of the bold UI font, and the bold font handle it was made from.
    HFONT fxFont, fxFontFrom;
};
// Hover fields start at -1 (nothing hovered); everything else starts empty.
static LayersPanelState gLay = {-1, -1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, {}, nullptr, nullptr, 0, {}, nullptr, nullptr};

// Scales a design length for the panel. The geometry function below takes the dpi explicitly
// instead.
static i32 S(i32 v) { return PanelScale(v); }

// The button row keeps to the bottom and the list fills what lies between it and the blend row;
// a panel too short for both keeps the buttons under the blend row (and clips them) rather than
// laying them over it, and the list is then empty.
LayersPanelGeometry LayersPanelGeometryFor(i32 width, i32 height, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    LayersPanelGeometry g = {};
    g.rowHeight = s(40);
    // Spare is the width left after an 8 margin on each side and the seven buttons; it is spread
    // over the six gaps. Where s(v) is v, a width of 300 gives spare 300-16-224 = 60 and a step of
    // 32+10 = 42.
    i32 size = s(32), spare = width - s(16) - 7 * size;
    i32 step = spare > 0 ? size + spare / 6 : size;
    // The buttons sit 40 above the bottom but never above the list's top at 70: a height of 100
    // gives max(60, 70) = 70.
    i32 top = MaxI(height - s(40), s(70));
    for (i32 i = 0; i < LayersPanelButtonCount; i++) {
        i32 x = s(8) + i * step;
        g.buttons[i] = Rect{x, top, x + size, top + size};
    }
    // The blend drop-down, then the opacity track filling the width up to the edit box, which
    // leaves 22 at the right for the "%" Paint draws.
    g.blend = Rect{s(10), s(36), s(106), s(60)};
    g.track = Rect{s(114), s(36), width - s(78), s(60)};
    g.edit = Rect{width - s(62), s(37), width - s(62) + s(40), s(37) + s(22)};
    // The list ends 8 above the buttons; the MaxI keeps its bottom from rising above its top, so a
    // short panel gets an empty list rather than an inverted one.
    g.list = Rect{s(6), s(70), width - s(6), MaxI(top - s(8), s(70))};
    return g;
}

// The list's top, a row with the margin of 2 above and below it, then the gap and the buttons.
i32 LayersPanelMinHeight(u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    // In design units 70+2+40+2+8+40 = 162: one full row always fits.
    return s(70) + s(2) + s(40) + s(2) + s(8) + s(40);
}

i32 LayersPanelScroll() { return gLay.scroll; }
void LayersPanelResetScroll() { gLay.scroll = 0; }

// There is a bar only when the rows are taller than the list. The thumb's share of the track
// matches the visible share of the rows (at least 24), and its offset matches scroll over the
// scroll range. Example: rows of 40, 10 layers, list 200 high: content 400, track 194, thumb 97,
// and scroll 100 of 200 puts the thumb 48 below the track top. The i64 casts keep the products
// from overflowing.
bool LayersPanelScrollGeometry(i32 count, Rect list, Rect *track, Rect *thumb) {
    i32 content = count * gLay.geo.rowHeight, height = list.y1 - list.y0;
    if (content <= height || height <= 0) return false;
    *track = Rect{list.x1 - S(10), list.y0 + S(3), list.x1 - S(3), list.y1 - S(3)};
    i32 length = track->y1 - track->y0;
    i32 thumbLength = MaxI((i32)((i64)length * height / content), S(24));
    i32 top = track->y0 + (i32)((i64)(length - thumbLength) * gLay.scroll / (content - height));
    *thumb = Rect{track->x0, top, track->x1, top + thumbLength};
    return true;
}

static void ClampScroll(Document *doc) {
    // With no document the range is 0, so scroll returns to the top.
    i32 content = doc ? doc->layerCount * gLay.geo.rowHeight : 0;
    gLay.scroll = ClampI(gLay.scroll, 0, MaxI(0, content - (gLay.geo.list.y1 - gLay.geo.list.y0)));
}

// Display rows run top to bottom from list top + 2, shifted up by the scroll. When the bar is
// shown the row is 11 narrower, so it ends clear of the 7-wide bar that lies 3 to 10 in from the
// list's right edge.
static Rect RowRect(Document *doc, i32 row) {
    Rect track, thumb;
    bool bar = LayersPanelScrollGeometry(doc->layerCount, gLay.geo.list, &track, &thumb);
    i32 y = gLay.geo.list.y0 + S(2) + row * gLay.geo.rowHeight - gLay.scroll;
    return Rect{gLay.geo.list.x0 + S(2), y, gLay.geo.list.x1 - S(2) - (bar ? S(11) : 0), y + gLay.geo.rowHeight};
}

// Returns the display row (0 is the top row, which shows the last layer), not the layer index. The
// list test comes first, so a row scrolled outside the list is never hit.
i32 LayersPanelHitTestRow(HWND, i32 x, i32 y, Rect *rowRect) {
    Document *doc = MainActiveDocument();
    if (!doc || !PanelRectHas(gLay.geo.list, x, y)) return -1;
    for (i32 row = 0; row < doc->layerCount; row++) {
        Rect r = RowRect(doc, row);
        if (PanelRectHas(r, x, y)) {
            if (rowRect) *rowRect = r;
            return row;
        }
    }
    return -1;
}

// ---- Thumbnails -------------------------------------------------------------------------------

void LayersPanelBuildThumbnail(const Layer *layer, i32 edge, u32 field, u32 *out) {
    // The thumbnail starts as opaque field colour, which is all that shows for an empty layer.
    for (i32 i = 0; i < edge * edge; i++) out[i] = field | 0xFF000000u;
    i32 w = layer->width, h = layer->height;
    if (w <= 0 || h <= 0 || !layer->pixels) return;
    // The layer is fitted whole and centred. Example: 300x150 at edge 30 gives s = 0.1, a 30x15
    // image 7 rows down, each thumbnail pixel covering a 10x10 source block.
    double s = std::fmin((double)edge / w, (double)edge / h);
    i32 tw = MaxI(1, (i32)(w * s)), th = MaxI(1, (i32)(h * s));
    i32 ox = (edge - tw) / 2, oy = (edge - th) / 2, cell = MaxI(edge / 8, 2);
    for (i32 y = 0; y < th; y++) {
        // The block is at least one pixel, so an enlarged small layer still samples its pixel. For
        // 10x10 at edge 30, s = 3, and x 0..2 all read source column 0.
        i32 sy0 = (i32)(y / s), sy1 = MinI(h, MaxI((i32)((y + 1) / s), sy0 + 1));
        // Only about every third row and column of the block is read: a 10-pixel span steps by 3
        // and reads 0, 3, 6 and 9, which is 16 samples for a 10x10 block.
        i32 stepY = MaxI(1, (sy1 - sy0) / 3);
        for (i32 x = 0; x < tw; x++) {
            i32 sx0 = (i32)(x / s), sx1 = MinI(w, MaxI((i32)((x + 1) / s), sx0 + 1));
            i32 stepX = MaxI(1, (sx1 - sx0) / 3);
            u64 sa = 0, sr = 0, sg = 0, sb = 0, n = 0;
            for (i32 yy = sy0; yy < sy1; yy += stepY)
                for (i32 xx = sx0; xx < sx1; xx += stepX) {
                    u32 p = layer->pixels[(size_t)yy * w + xx];
                    u32 a = p >> 24;
                    sa += a;
                    // Colours are summed weighted by alpha and divided by the alpha sum below, so
                    // transparent samples add nothing to the hue and only lower the mean alpha.
                    sr += a * ((p >> 16) & 0xFF);
                    sg += a * ((p >> 8) & 0xFF);
                    sb += a * (p & 0xFF);
                    n++;
                }
            u32 A = n ? (u32)(sa / n) : 0;
            u32 r = sa ? (u32)(sr / sa) : 0, g = sa ? (u32)(sg / sa) : 0, b = sa ? (u32)(sb / sa) : 0;
            // Checkerboard of 204 and 153 greys in cells of edge/8 (at least 2). The mean alpha
            // blends the colour over it; A = 0 shows only the checker.
            u32 k = ((x / cell + y / cell) & 1) ? 153 : 204;
            auto mix = [A, k](u32 c) { return (c * A + k * (255 - A)) / 255; };
            out[(oy + y) * edge + ox + x] = 0xFF000000u | mix(r) << 16 | mix(g) << 8 | mix(b);
        }
    }
}

// The cached block hangs on layer->thumbnail and is rebuilt when newly allocated or when the layer
// is marked stale. The returned pixels stay valid until the next call with another edge.
const u32 *LayersPanelThumbnail(Layer *layer, i32 edge) {
    LayerThumbnail *t = (LayerThumbnail *)layer->thumbnail;
    // A thumbnail made for another edge (the DPI changed) is made again at the new size.
    if (t && t->edge != edge) {
        XFree(t);
        t = nullptr;
    }
    bool fresh = !t;
    if (!t) {
        // sizeof already counts one pixel, hence the minus one.
        t = (LayerThumbnail *)XMalloc(sizeof(LayerThumbnail) + ((size_t)edge * edge - 1) * sizeof(u32));
        t->edge = edge;
        layer->thumbnail = t;
    }
    if (fresh || layer->thumbnailStale) {
        LayersPanelBuildThumbnail(layer, edge, gApp.clrField, t->pixels);
        layer->thumbnailStale = 0;
    }
    return t->pixels;
}

// ---- Changes made here ------------------------------------------------------------------------

// Visibility, blend mode and opacity changed from the panel: the composite is redrawn and the
// document counts as modified, the same way on every path.
static void LayerChanged(Document *doc) {
    // Every change made from the panel goes through here, so the composite redraw, the modified
    // flag, the change notice and the panel repaint always come together.
    DocInvalidateAll(doc);
    doc->modified = 1;
    EngineNotifyChange(doc, ChangeHistory, Rect{});
    PanelInvalidate(gApp.layersWnd);
}

// The box is only written when its text differs, so matching text is left alone along with its
// caret. updating brackets the write.
static void SetEditText(i32 percent) {
    if (!gLay.edit) return;
    wchar_t want[16], have[16] = {};
    swprintf(want, 16, L"%d", percent);
    GetWindowTextW(gLay.edit, have, 16);
    if (wcscmp(want, have) == 0) return;
    gLay.updating = 1;
    SetWindowTextW(gLay.edit, want);
    gLay.updating = 0;
}

void LayersPanelSetOpacity(HWND, i32 percent) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    percent = ClampI(percent, 0, 100);
    SetEditText(percent);
    Layer *layer = DocActiveLayer(doc);
    // An unchanged percent neither changes the layer nor marks the document modified, but the box
    // above is still set to the clamped value.
    if (percent == LayersPanelPercent(layer->opacity)) return;
    // Rounds the percent to 0..255: 50 gives (12750+50)/100 = 128, and 100 gives 255.
    layer->opacity = (percent * 255 + 50) / 100;
    LayerChanged(doc);
}

// Changes only the index; each caller repaints what it needs.
static void MakeActive(Document *doc, i32 index) { doc->activeLayer = index; }

// ---- Painting ---------------------------------------------------------------------------------

static HFONT FxHiddenFont() {
    // The font is reused until gApp.fontUiBold becomes another handle, and is then made again from
    // it; WM_DESTROY deletes it.
    if (gLay.fxFont && gLay.fxFontFrom == gApp.fontUiBold) return gLay.fxFont;
    if (gLay.fxFont) DeleteObject(gLay.fxFont);
    LOGFONTW lf = {};
    GetObjectW(gApp.fontUiBold, sizeof lf, &lf);
    lf.lfItalic = TRUE;
    lf.lfStrikeOut = TRUE;
    gLay.fxFont = CreateFontIndirectW(&lf);
    gLay.fxFontFrom = gApp.fontUiBold;
    return gLay.fxFont;
}

static void DrawRow(HDC dc, Document *doc, i32 row) {
    // Rows are reversed: with 5 layers, row 0 shows layers[4], the layer drawn on top.
    i32 index = doc->layerCount - 1 - row;
    Layer *layer = doc->layers[index];
    Rect r = RowRect(doc, row);
    bool active = index == doc->activeLayer;
    u32 text = gApp.clrText, back = gApp.clrField;
    if (active) {
        UiFillRoundRect(dc, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0 - S(2), S(5), gApp.clrAccent);
        text = gApp.clrOnAccent;
        back = gApp.clrAccent;
    } else if (row == gLay.hoverRow) {
        UiFillRoundRect(dc, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0 - S(2), S(5), gApp.clrHover);
        back = gApp.clrHover;
    }
    // The row is split into an eye at +4, a thumbnail at +30, the name, and a 26-wide fx cell at
    // the right. OnRowClick tests the same bands.
    i32 h = r.y1 - r.y0 - S(2), eye = S(20);
    DrawIcon(dc, layer->visible ? ICON_EYE : ICON_EYE_HIDDEN, r.x0 + S(4), r.y0 + (h - eye) / 2, eye,
             layer->visible ? text : PanelWithAlpha(text, 0x6E), text);
    i32 edge = S(30);
    const u32 *pixels = LayersPanelThumbnail(layer, edge);
    i32 tx = r.x0 + S(30), ty = r.y0 + (h - edge) / 2;
    BITMAPINFO bi = UiTopDownDib(edge, edge);
    // The cached pixels are top-down 32-bit, matching UiTopDownDib.
    SetDIBitsToDevice(dc, tx, ty, (DWORD)edge, (DWORD)edge, 0, 0, 0, (UINT)edge, pixels, &bi, DIB_RGB_COLORS);
    PanelDrawOutline(dc, Rect{tx, ty, tx + edge, ty + edge}, active ? 0xFFFFFFFFu : gApp.clrBorder);
    RECT nr = {tx + edge + S(8), r.y0, r.x1 - S(26), r.y0 + h};
    UiDrawText(dc, layer->name, &nr, layer->visible ? text : PanelMix(back, text, 0x8C),
               DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX, gApp.fontUi);
    if (LayerHasEffects(layer)) {
        u32 fx = active ? text : gApp.clrAccent;
        HFONT font = gApp.fontUiBold;
        if (layer->effectsHidden) {
            fx = PanelMix(back, fx, 0x78);
            font = FxHiddenFont();
        }
        RECT fr = {r.x1 - S(26), r.y0, r.x1 - S(4), r.y0 + h};
        UiDrawText(dc, L"fx", &fr, fx, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX, font);
    }
}

void LayersPanelPaint(HWND hwnd, HDC dc, Rect client) {
    // Geometry is rebuilt from the client size on every paint, so the hit tests always use the
    // layout last drawn.
    gLay.geo = LayersPanelGeometryFor(client.x1, client.y1, gApp.dpi);
    const LayersPanelGeometry &g = gLay.geo;
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrPanel);
    RECT top = {0, 0, client.x1, 1};
    UiFillRect(dc, &top, gApp.clrBorder);
    RECT title = {S(12), S(6), client.x1, S(30)};
    UiDrawText(dc, L"Layers", &title, gApp.clrText, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, gApp.fontUiBold);
    Document *doc = MainActiveDocument();
    if (!doc) {
        if (gLay.edit && IsWindowVisible(gLay.edit)) ShowWindow(gLay.edit, SW_HIDE);
        return;
    }
    // A Layer Rotate or Layer Resize session locks the blend mode and the opacity: the box is
    // disabled, and the list and the slider beside it look so.
    const bool enabled = !XformIsActive();
    if (gLay.edit) {
        if (!IsWindowVisible(gLay.edit)) ShowWindow(gLay.edit, SW_SHOWNA);
        EnableWindow(gLay.edit, enabled);
    }
    Layer *active = DocActiveLayer(doc);
    // The clamp keeps an out-of-range blend mode from indexing past the name table.
    PanelDrawDropDown(dc, g.blend, gBlendModeNames[ClampI(active->blendMode, 0, BlendModeCount - 1)], false, true,
                      enabled);
    i32 percent = LayersPanelPercent(active->opacity);
    i32 w = g.track.x1 - g.track.x0, cy = (g.track.y0 + g.track.y1) / 2, a = S(4), k = S(7);
    if (w > 0) {
        UiFillRoundRect(dc, g.track.x0, cy - a / 2, w, a, a / 2, gApp.clrBorder);
        // The fill is at least as wide as the bar is tall, so 0% still shows a round end. A
        // 200-wide track at 50% fills 100, and the knob is centred at its end.
        i32 filled = MaxI(a, w * percent / 100);
        UiFillRoundRect(dc, g.track.x0, cy - a / 2, filled, a, a / 2, enabled ? gApp.clrAccent : gApp.clrTextDim);
        i32 kx = g.track.x0 + filled;
        UiFillEllipse(dc, kx - k, cy - k, 2 * k, 2 * k, enabled ? gApp.clrText : gApp.clrTextDim);
        // A panel-coloured disc inset by 3 turns the knob into a ring.
        UiFillEllipse(dc, kx - k + S(3), cy - k + S(3), 2 * k - 2 * S(3), 2 * k - 2 * S(3), gApp.clrPanel);
    }
    const Rect &e = g.edit;
    UiFillRoundRect(dc, e.x0 - S(3), e.y0 - S(2), e.x1 - e.x0 + S(6), e.y1 - e.y0 + S(4), S(5), gApp.clrEdit);
    UiStrokeRoundRect(dc, e.x0 - S(3), e.y0 - S(2), e.x1 - e.x0 + S(6), e.y1 - e.y0 + S(4), S(5), 1, gApp.clrBorder);
    RECT pr = {client.x1 - S(20), S(36), client.x1, S(60)};
    UiDrawText(dc, L"%", &pr, gApp.clrText, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, gApp.fontUi);
    // While the box has focus the user's text is left alone; OnEditCommand repaints on focus loss
    // so the real percent is written then.
    if (gLay.edit && GetFocus() != gLay.edit) SetEditText(percent);

    const Rect &l = g.list;
    UiFillRoundRect(dc, l.x0, l.y0, l.x1 - l.x0, l.y1 - l.y0, S(6), gApp.clrField);
    // Clamped before drawing because the layer count or list height may have shrunk since the last
    // scroll.
    ClampScroll(doc);
    // MaxI keeps the clip from being inverted when the list has no height.
    HRGN clip = CreateRectRgn(l.x0, l.y0, l.x1, MaxI(l.y0, l.y1));
    SelectClipRgn(dc, clip);
    for (i32 row = 0; row < doc->layerCount; row++) {
        Rect r = RowRect(doc, row);
        // Rows wholly outside the list are skipped; partly visible ones are drawn and clipped.
        if (r.y1 <= l.y0 || r.y0 >= l.y1) continue;
        DrawRow(dc, doc, row);
    }
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    Rect track, thumb;
    if (LayersPanelScrollGeometry(doc->layerCount, l, &track, &thumb)) {
        i32 tw = track.x1 - track.x0;
        UiFillRoundRect(dc, track.x0, track.y0, tw, track.y1 - track.y0, tw / 2, PanelWithAlpha(gApp.clrBorder, 0x78));
        UiFillRoundRect(dc, thumb.x0, thumb.y0, tw, thumb.y1 - thumb.y0, tw / 2,
                        gLay.thumbDrag ? gApp.clrAccent : PanelWithAlpha(gApp.clrTextDim, 0xC8));
    }
    // Buttons are drawn after the clip is removed, each enabled as its command currently is.
    for (i32 i = 0; i < LayersPanelButtonCount; i++)
        PanelDrawIconButton(dc, g.buttons[i], LayersPanelButtons[i].icon,
                            i == gLay.hoverButton ? PanelButtonHover : PanelButtonNormal,
                            IsCommandEnabled(LayersPanelButtons[i].command), S(20));
}

// ---- Mouse ------------------------------------------------------------------------------------

static i32 HitButton(i32 x, i32 y) {
    for (i32 i = 0; i < LayersPanelButtonCount; i++)
        if (PanelRectHas(gLay.geo.buttons[i], x, y)) return i;
    return -1;
}

// Reaches 8 past each end of the track, so the 7-radius knob centred on 0% or 100% can still be
// grabbed.
static Rect GrownTrack() {
    const Rect &t = gLay.geo.track;
    return Rect{t.x0 - S(8), t.y0, t.x1 + S(8), t.y1};
}

// The inverse of the thumb placement in LayersPanelScrollGeometry. Track 194, thumb 97, range 200:
// the thumb top 48 below the track gives a scroll of 48*200/97 = 98.
static void ThumbDrag(Document *doc, i32 y) {
    Rect track, thumb;
    if (!LayersPanelScrollGeometry(doc->layerCount, gLay.geo.list, &track, &thumb)) return;
    i32 length = track.y1 - track.y0, thumbLength = thumb.y1 - thumb.y0;
    if (length <= thumbLength) return;
    i32 range = doc->layerCount * gLay.geo.rowHeight - (gLay.geo.list.y1 - gLay.geo.list.y0);
    gLay.scroll = (i32)((i64)(y - gLay.grab - track.y0) * range / (length - thumbLength));
    ClampScroll(doc);
}

// Menu ids are blend mode + 1, because TPM_RETURNCMD returns 0 when the menu is dismissed.
static void BlendMenu(HWND hwnd, Document *doc) {
    HMENU menu = CreatePopupMenu();
    Layer *layer = DocActiveLayer(doc);
    for (i32 i = 0; i < BlendModeCount; i++)
        AppendMenuW(menu, MF_STRING | (layer->blendMode == i ? MF_CHECKED : 0), (UINT_PTR)(i + 1), gBlendModeNames[i]);
    POINT pt = {gLay.geo.blend.x0, gLay.geo.blend.y1};
    ClientToScreen(hwnd, &pt);
    i32 id = (i32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, pt.x, pt.y, hwnd);
    DestroyMenu(menu);
    // The menu is modal, so the active document is checked again, and the layer is fetched again
    // rather than taken from before the menu.
    if (id < 1 || id > BlendModeCount || MainActiveDocument() != doc) return;
    DocActiveLayer(doc)->blendMode = id - 1;
    LayerChanged(doc);
}

// Branches in priority order: the fx cell (single clicks only) toggles effects, the eye band
// toggles visibility, a double-click opens properties, Alt opens a text layer for editing, Ctrl
// selects the layer's opaque pixels with an undo step, and a plain click starts a reorder drag
// under capture. Each branch makes the row's layer active first.
static void OnRowClick(HWND hwnd, Document *doc, i32 row, Rect r, i32 x, bool dbl) {
    i32 index = doc->layerCount - 1 - row;
    Layer *layer = doc->layers[index];
    bool alt = GetKeyState(VK_MENU) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    if (LayerHasEffects(layer) && !dbl && x >= r.x1 - S(28) && x < r.x1 - S(2)) {
        layer->effectsHidden = !layer->effectsHidden;
        MakeActive(doc, index);
        DocInvalidateAll(doc);
        PanelInvalidate(hwnd);
        PanelRefresh(RefreshButtons);
    } else if (x < r.x0 + S(30)) {
        layer->visible = !layer->visible;
        MakeActive(doc, index);
        LayerChanged(doc);
    } else if (dbl) {
        MakeActive(doc, index);
        PanelInvalidate(hwnd);
        if (IsCommandEnabled(CmdLayerProperties)) RunCommand(CmdLayerProperties);
        // Returns before the repaint at the end.
        return;
    } else if (alt) {
        MakeActive(doc, index);
        PanelInvalidate(hwnd);
        PanelRefresh(RefreshButtons);
        if (layer->textData) ToolEditTextLayer(doc, index);
    } else if (ctrl) {
        MakeActive(doc, index);
        ToolCancel(doc);
        UndoPushSelection(doc, L"Select Layer");
        SelFromLayerAlpha(doc, layer);
    } else {
        MakeActive(doc, index);
        gLay.dragDoc = doc;
        gLay.dragLayer = layer;
        SetCapture(hwnd);
    }
    PanelInvalidate(PanelToolbarWindow());
    PanelInvalidate(hwnd);
}

static void OnButtonDown(HWND hwnd, i32 x, i32 y, bool dbl) {
    Document *doc = MainActiveDocument();
    // During a Layer Rotate or Layer Resize session the panel takes no clicks at all.
    if (!doc || XformIsActive()) return;
    i32 button = HitButton(x, y);
    if (button >= 0) {
        u32 command = LayersPanelButtons[button].command;
        if (IsCommandEnabled(command)) RunCommand(command);
        return;
    }
    if (PanelRectHas(gLay.geo.blend, x, y)) {
        BlendMenu(hwnd, doc);
        return;
    }
    Rect track, thumb;
    // The scroll strip hit area is 13 wide at the list's right edge, wider than the 7-wide bar
    // drawn in it, and it is tested before the rows under it.
    if (LayersPanelScrollGeometry(doc->layerCount, gLay.geo.list, &track, &thumb) &&
        PanelRectHas(Rect{gLay.geo.list.x1 - S(13), gLay.geo.list.y0, gLay.geo.list.x1, gLay.geo.list.y1}, x, y)) {
        gLay.thumbDrag = 1;
        // A press on the thumb keeps its offset; a press elsewhere on the strip centres the thumb
        // on the pointer and jumps there.
        if (y >= thumb.y0 && y < thumb.y1) {
            gLay.grab = y - thumb.y0;
        } else {
            gLay.grab = (thumb.y1 - thumb.y0) / 2;
            ThumbDrag(doc, y);
        }
        SetCapture(hwnd);
        PanelInvalidate(hwnd);
        return;
    }
    if (PanelRectHas(GrownTrack(), x, y)) {
        i32 w = MaxI(gLay.geo.track.x1 - gLay.geo.track.x0, 1);
        gLay.sliderDrag = 1;
        SetCapture(hwnd);
        // The press sets the value absolutely: x 50 into a 200-wide track gives 25%. Later moves
        // are relative to this x.
        double value = (double)(x - gLay.geo.track.x0) * 100 / w;
        value = value < 0 ? 0 : value > 100 ? 100 : value;
        gLay.sliderValue = value;
        gLay.sliderX = x;
        // Rounds half up, so 24.5 gives 25.
        LayersPanelSetOpacity(hwnd, (i32)std::floor(value + 0.5));
        return;
    }
    Rect r;
    i32 row = LayersPanelHitTestRow(hwnd, x, y, &r);
    if (row >= 0) OnRowClick(hwnd, doc, row, r, x, dbl);
}

// Ends a reorder drag. The dragged layer is looked up again: the list may have changed under
// the drag (a layer deleted by key while the button was held).
static void EndReorder(HWND hwnd, i32 x, i32 y) {
    // Drag state is cleared before any early return, so no path leaves a drag half open.
    Document *doc = gLay.dragDoc;
    Layer *layer = gLay.dragLayer;
    gLay.dragDoc = nullptr;
    gLay.dragLayer = nullptr;
    if (GetCapture() == hwnd) ReleaseCapture();
    if (!doc || doc != MainActiveDocument()) return;
    // Found by pointer, not by the index at press time.
    i32 from = -1;
    for (i32 i = 0; i < doc->layerCount; i++)
        if (doc->layers[i] == layer) from = i;
    i32 row = LayersPanelHitTestRow(hwnd, x, y, nullptr);
    if (from < 0 || row < 0) return;
    // The drop row turns back into a layer index through the same reversal DrawRow uses.
    i32 to = doc->layerCount - 1 - row;
    if (to == from) return;
    UndoPushDocument(doc, L"Reorder Layers");
    // The undo step is pushed before the change. The layers between from and to shift one place
    // toward from, and the dragged layer fills the gap. With 5 layers, from 1 to 3: [1] gets [2],
    // [2] gets [3], and [3] gets the dragged layer.
    if (from < to)
        for (i32 i = from; i < to; i++) doc->layers[i] = doc->layers[i + 1];
    else
        for (i32 i = from; i > to; i--) doc->layers[i] = doc->layers[i - 1];
    doc->layers[to] = layer;
    doc->activeLayer = to;
    DocInvalidateAll(doc);
    EngineNotifyChange(doc, ChangeHistory | ChangeLayers, Rect{});
    PanelRefresh(RefreshLayers | RefreshButtons);
}

// Slider moves are relative: a 10-pixel move on a 200-wide track adds 5%. With Shift, or with the
// pointer more than 36 above or below the track's centre, it adds a fifth, 1%.
static void OnMouseMove(HWND hwnd, i32 x, i32 y, WPARAM keys) {
    Document *doc = MainActiveDocument();
    if (gLay.sliderDrag && doc) {
        i32 w = MaxI(gLay.geo.track.x1 - gLay.geo.track.x0, 1);
        double delta = (double)(x - gLay.sliderX) * 100 / w;
        i32 cy = (gLay.geo.track.y0 + gLay.geo.track.y1) / 2;
        if ((keys & MK_SHIFT) || y < cy - S(36) || y > cy + S(36)) delta /= 5;
        double value = gLay.sliderValue + delta;
        i32 percent = value < 0 ? 0 : value > 100 ? 100 : (i32)std::floor(value + 0.5);
        gLay.sliderX = x;
        // The stored value is clamped, so moving back after overshooting an end responds at once.
        gLay.sliderValue = value < 0 ? 0 : value > 100 ? 100 : value;
        LayersPanelSetOpacity(hwnd, percent);
        return;
    }
    if (gLay.thumbDrag && doc) {
        ThumbDrag(doc, y);
        PanelInvalidate(hwnd);
        return;
    }
    i32 row = LayersPanelHitTestRow(hwnd, x, y, nullptr), button = HitButton(x, y);
    // Repaints only when the hover changes, and then asks to hear when the pointer leaves, which
    // WM_MOUSELEAVE uses to clear the hover.
    if (row != gLay.hoverRow || button != gLay.hoverButton) {
        gLay.hoverRow = row;
        gLay.hoverButton = button;
        PanelInvalidate(hwnd);
        PanelTrackLeave(hwnd);
    }
}

static void OnContextMenu(HWND hwnd, i32 x, i32 y) {
    Document *doc = MainActiveDocument();
    if (!doc || XformIsActive()) return;
    i32 row = LayersPanelHitTestRow(hwnd, x, y, nullptr);
    if (row < 0) return;
    // The clicked row becomes active first, so the menu's commands act on it. The ids are those of
    // the button table, and 0 means the menu was dismissed.
    MakeActive(doc, doc->layerCount - 1 - row);
    PanelInvalidate(hwnd);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1507, L"Properties / Effects...");
    AppendMenuW(menu, MF_STRING, 1501, L"Duplicate");
    AppendMenuW(menu, MF_STRING, 1503, L"Merge Down");
    AppendMenuW(menu, MF_STRING, 1502, L"Delete");
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING, CmdFromLayerAlpha, L"Select Layer Contents");
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    u32 id = (u32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, hwnd);
    DestroyMenu(menu);
    if (id && IsCommandEnabled(id)) RunCommand(id);
}

static void OnWheel(HWND hwnd, i32 x, i32 y, i32 delta, bool shift) {
    Document *doc = MainActiveDocument();
    if (!doc) return;
    // Over the slider each wheel message moves opacity by 1 (5 with Shift) whatever the delta's
    // size; elsewhere a 120 delta scrolls one row, upward for a positive delta.
    if (!XformIsActive() && PanelRectHas(GrownTrack(), x, y)) {
        i32 step = shift ? 5 : 1;
        LayersPanelSetOpacity(hwnd, LayersPanelPercent(DocActiveLayer(doc)->opacity) + (delta > 0 ? step : -step));
        return;
    }
    gLay.scroll -= delta * gLay.geo.rowHeight / 120;
    ClampScroll(doc);
    PanelInvalidate(hwnd);
}

// Text reaches the box without typing too (pasted, or set by a program), so its digits-only
// filter is no guarantee: only a whole number, with blanks around it, is read.
bool LayersPanelParsePercent(const wchar_t *text, i32 *percent) {
    // Examples: " 42 " gives 42, "-5" gives 0, "250" gives 100, "+7" gives 7, and "4a", "-" and an
    // empty string are rejected.
    const wchar_t *p = text;
    while (*p == L' ' || *p == L'\t') p++;
    bool negative = *p == L'-';
    if (*p == L'-' || *p == L'+') p++;
    if (*p < L'0' || *p > L'9') return false;
    i32 value = 0;  // stops growing past 100: the percent is clamped to 0..100 anyway
    // The cap at 1000 keeps a long run of digits from overflowing.
    for (; *p >= L'0' && *p <= L'9'; p++) value = MinI(value * 10 + (*p - L'0'), 1000);
    while (*p == L' ' || *p == L'\t') p++;
    if (*p) return false;
    *percent = negative ? 0 : MinI(value, 100);
    return true;
}

static void OnEditCommand(HWND hwnd, i32 code) {
    Document *doc = MainActiveDocument();
    if (!doc || gLay.updating) return;
    // Losing focus only repaints, which lets Paint write the layer's real percent back into the
    // box.
    if (code == EN_KILLFOCUS) {
        PanelInvalidate(hwnd);
        return;
    }
    if (code != EN_CHANGE) return;
    wchar_t text[16] = {};
    GetWindowTextW(gLay.edit, text, 16);
    i32 value;
    // Text that does not parse, mid-edit or empty, leaves the opacity as it is.
    if (!LayersPanelParsePercent(text, &value)) return;
    Layer *layer = DocActiveLayer(doc);
    if (value == LayersPanelPercent(layer->opacity)) return;
    layer->opacity = (value * 255 + 50) / 100;
    LayerChanged(doc);
}

// Moves the box to its new rectangle and rebuilds every button tooltip for the new button
// rectangles.
static void Relayout(HWND hwnd, i32 width, i32 height) {
    gLay.geo = LayersPanelGeometryFor(width, height, gApp.dpi);
    const Rect &e = gLay.geo.edit;
    if (gLay.edit) SetWindowPos(gLay.edit, nullptr, e.x0, e.y0, e.x1 - e.x0, e.y1 - e.y0, SWP_NOZORDER | SWP_NOACTIVATE);
    PanelTooltipClear(&gLay.tooltip, hwnd);
    for (i32 i = 0; i < LayersPanelButtonCount; i++)
        PanelTooltipAdd(&gLay.tooltip, hwnd, gLay.geo.buttons[i], LayersPanelButtons[i].tooltip);
}

LRESULT CALLBACK LayersPanelWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Signed client coordinates from lp; WM_MOUSEWHEEL's are screen coordinates, converted in its
    // case.
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, LayersPanelPaint);
    case WM_ERASEBKGND: return 1;
    case WM_SIZE: Relayout(hwnd, LOWORD(lp), HIWORD(lp)); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, x, y, false); return 0;
    case WM_LBUTTONDBLCLK: OnButtonDown(hwnd, x, y, true); return 0;
    case WM_MOUSEMOVE: OnMouseMove(hwnd, x, y, wp); return 0;
    case WM_LBUTTONUP:
        if (gLay.sliderDrag || gLay.thumbDrag) {
            gLay.sliderDrag = gLay.thumbDrag = 0;
            if (GetCapture() == hwnd) ReleaseCapture();
            PanelInvalidate(hwnd);
        } else if (gLay.dragLayer) {
            EndReorder(hwnd, x, y);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by another window ends every drag, and a reorder is dropped without moving
        // anything.
        if ((HWND)lp != hwnd) {
            gLay.sliderDrag = gLay.thumbDrag = 0;
            gLay.dragDoc = nullptr;
            gLay.dragLayer = nullptr;
        }
        return 0;
    case WM_RBUTTONDOWN: OnContextMenu(hwnd, x, y); return 0;
    case WM_MOUSEWHEEL: {
        POINT pt = {x, y};
        ScreenToClient(hwnd, &pt);
        OnWheel(hwnd, pt.x, pt.y, (short)HIWORD(wp), (LOWORD(wp) & MK_SHIFT) != 0);
        return 0;
    }
    case WM_MOUSELEAVE:
        gLay.hoverRow = gLay.hoverButton = -1;
        PanelInvalidate(hwnd);
        return 0;
    case WM_COMMAND:
        if (LOWORD(wp) == LayersPanelOpacityId) OnEditCommand(hwnd, HIWORD(wp));
        return 0;
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wp, ThemeGdiColor(gApp.clrText));
        SetBkColor((HDC)wp, ThemeGdiColor(gApp.clrEdit));
        return (LRESULT)gApp.brEdit;
    // A disabled edit box asks with this message instead of WM_CTLCOLOREDIT.
    case WM_CTLCOLORSTATIC:  // what the box asks for while it is disabled
        SetTextColor((HDC)wp, ThemeGdiColor(gApp.clrTextDim));
        SetBkColor((HDC)wp, ThemeGdiColor(gApp.clrEdit));
        return (LRESULT)gApp.brEdit;
    case WM_DESTROY:
        // Resets the shared state so a panel window made later starts with no hover, drag, box or
        // font from this one.
        gLay.hoverRow = gLay.hoverButton = -1;
        gLay.dragDoc = nullptr;
        gLay.dragLayer = nullptr;
        gLay.sliderDrag = gLay.thumbDrag = 0;
        gLay.edit = nullptr;
        gLay.tooltip = PanelTooltip{};
        if (gLay.fxFont) DeleteObject(gLay.fxFont);
        gLay.fxFont = gLay.fxFontFrom = nullptr;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A disabled edit box draws its text in the system's grey whatever colour its parent answers,
// and its background from the static colours: while a Layer Rotate or Layer Resize session
// disables it, the box paints itself in the palette, its percent in the dimmed text colour where
// the box would draw it.
static void PaintDisabledBox(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    UiFillRect(dc, &rc, gApp.clrEdit);
    wchar_t text[16] = {};
    GetWindowTextW(hwnd, text, 16);
    RECT format = rc;
    // EM_GETRECT gives the box's formatting rectangle, so the dimmed text sits where the enabled
    // box draws it.
    SendMessageW(hwnd, EM_GETRECT, 0, (LPARAM)&format);
    UiDrawText(dc, text, &format, gApp.clrTextDim, DT_SINGLELINE | DT_TOP | DT_LEFT,
               (HFONT)SendMessageW(hwnd, WM_GETFONT, 0, 0));
}

LRESULT CALLBACK LayersPanelOpacityEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!IsWindowEnabled(hwnd)) {
        if (msg == WM_ERASEBKGND) return 1;
        if (msg == WM_PRINTCLIENT) {
            PaintDisabledBox(hwnd, (HDC)wp);
            return 0;
        }
        if (msg == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            PaintDisabledBox(hwnd, dc);
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    if (msg == WM_CHAR) {
        // Enter and Esc hand focus to the canvas, which raises EN_KILLFOCUS. Typed digits were
        // already applied on EN_CHANGE, so Enter commits nothing more.
        if (wp == 13 || wp == 27) {
            PanelFocusCanvas();
            return 0;
        }
        // Printable characters other than digits are dropped; control characters below 32, such as
        // Backspace (8), pass through to the box.
        if (wp >= 32 && (wp < '0' || wp > '9')) return 0;
    }
    return CallWindowProcW(gLay.editProc, hwnd, msg, wp, lp);
}

void LayersPanelSubclassEdit(HWND edit) {
    gLay.edit = edit;
    // The previous procedure is kept so LayersPanelOpacityEditProc can pass messages on.
    gLay.editProc = (WNDPROC)SetWindowLongPtrW(edit, GWLP_WNDPROC, (LONG_PTR)LayersPanelOpacityEditProc);
}

void LayersPanelCreateTooltip(HWND panel) {
    gLay.tooltip = PanelTooltip{};
    // A new panel also starts unscrolled.
    gLay.scroll = 0;
    if (panel) PanelCreateTooltip(&gLay.tooltip, panel);
}
