// The tool options bar.
#include "shell/options_bar.h"

#include <cmath>
#include <cstdio>

#include "canvas/tools.h"
#include "dialogs/prompts.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/icons.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

// Bar state shared by building, layout, paint and mouse handling. controls[0..count) is the
// current tool's list, in left-to-right order. hovered and dragged are indices into it, or -1 for
// none. fine is set once a fine (Shift or Ctrl) drag has recorded its anchor. anchorX and
// anchorValue are the pointer x and the clamped value at that moment.
struct OptionsBarState {
    OptionsBarControl controls[OptionsBarCapacity];
    i32 count;
    i32 hovered, dragged;
    u8 fine;
    i32 anchorX, anchorValue;
};
// Starts with no controls and nothing hovered or dragged.
static OptionsBarState gOpts = {{}, 0, -1, -1, 0, 0, 0};

static const wchar_t *const kSelModes[] = {L"New", L"Add", L"Subtract", L"Intersect"};
static const wchar_t *const kSamples[] = {L"1 \u00D7 1", L"3 \u00D7 3", L"5 \u00D7 5", L"9 \u00D7 9"};
// Stored values for the Sample drop-down, parallel to kSamples: choosing "5 × 5" writes 5 into the
// field, not the entry index 2.
static const i32 kSampleValues[] = {1, 3, 5, 9};
static const wchar_t *const kStyles[] = {L"Outline", L"Filled", L"Outline + Fill"};
static const wchar_t *const kRanges[] = {L"All", L"Shadows", L"Midtones", L"Highlights"};

// Returns a zeroed slot, so rectangles, items, map and command of a reused slot start empty. Once
// count reaches OptionsBarCapacity, every further call hands back the last slot again.
static OptionsBarControl *Append() {
    OptionsBarControl *c = &gOpts.controls[gOpts.count < OptionsBarCapacity ? gOpts.count++ : OptionsBarCapacity - 1];
    *c = OptionsBarControl{};
    return c;
}

static void AddHint(const wchar_t *text) {
    OptionsBarControl *c = Append();
    c->kind = OptionsHint;
    c->label = text;
}

// value points into the working tool settings and is edited in place; minimum and maximum are
// inclusive.
static void AddSlider(const wchar_t *label, i32 *value, i32 minimum, i32 maximum) {
    OptionsBarControl *c = Append();
    c->kind = OptionsSlider;
    c->label = label;
    c->value = value;
    c->minimum = minimum;
    c->maximum = maximum;
}

// maximum 1 marks the field as a 0/1 flag; a click toggles it.
static void AddCheck(const wchar_t *label, i32 *value) {
    OptionsBarControl *c = Append();
    c->kind = OptionsCheck;
    c->label = label;
    c->value = value;
    c->maximum = 1;
}

// maximum is the last entry index. With map, the field holds map[k] for entry k rather than k
// itself; without it, the field holds the index.
void OptionsBarAddDropDown(const wchar_t *label, i32 *value, const wchar_t *const *items, i32 count, const i32 *map) {
    OptionsBarControl *c = Append();
    c->kind = OptionsDropDown;
    c->label = label;
    c->value = value;
    c->items = items;
    c->itemCount = count;
    c->valueMap = map;
    c->maximum = count - 1;
}

// The command goes to RunCommand on click. Commands 1800 and 1802 are drawn as accented Apply
// buttons.
void OptionsBarAddButton(const wchar_t *label, u32 command) {
    OptionsBarControl *c = Append();
    c->kind = OptionsButton;
    c->label = label;
    c->command = command;
}

// The third slider always spans 1..100, whichever field it edits.
static void AddBrush(ToolSettings &t, const wchar_t *third, i32 *thirdValue) {
    AddSlider(L"Size", &t.size, 1, 400);
    AddSlider(L"Hardness", &t.hardness, 0, 100);
    AddSlider(third, thirdValue, 1, 100);
}

static void AddShape(ToolSettings &t, bool radius) {
    OptionsBarAddDropDown(L"Style", &t.shapefill, kStyles, 3, nullptr);
    AddSlider(L"Width", &t.linewidth, 1, 120);
    if (radius) AddSlider(L"Radius", &t.cornerradius, 0, 200);
    AddSlider(L"Opacity", &t.opacity, 1, 100);
    AddCheck(L"Antialias", &t.aa);
}

// Each field pointer targets gTool.current, and call order is on-screen order. A tool with no case
// leaves the bar empty, so paint draws only the background and border.
static void BuildList(i32 tool) {
    ToolSettings &t = gTool.current;
    const wchar_t *selectHint = L"Ctrl: add   Alt: subtract   Ctrl+Alt: intersect";
    const wchar_t *sourceHint = L"Ctrl+click sets the source point";
    switch (tool) {
    case ToolIdRectSelect:
    case ToolIdEllipseSelect:
    case ToolIdLasso:
    case ToolIdPolygonSelect:
        OptionsBarAddDropDown(L"Mode", &t.selmode, kSelModes, 4, nullptr);
        AddSlider(L"Feather", &t.feather, 0, 100);
        AddHint(L"Ctrl: add   Alt: subtract   Ctrl+Alt: intersect   Shift: square/circle   click: deselect");
        break;
    case ToolIdMove: AddHint(L"Drag to move the layer, or the selected pixels if there is a selection"); break;
    case ToolIdCrop:
        OptionsBarAddButton(L"Apply", 1800);
        OptionsBarAddButton(L"Cancel", 1801);
        AddHint(L"Drag to define the crop area, adjust with handles, press Enter to apply");
        break;
    case ToolIdPicker:
        OptionsBarAddDropDown(L"Sample", &t.sample, kSamples, 4, kSampleValues);
        AddHint(L"Left click sets foreground, right click sets background");
        break;
    case ToolIdFill:
        AddSlider(L"Tolerance", &t.tolerance, 0, 100);
        AddSlider(L"Opacity", &t.opacity, 1, 100);
        AddCheck(L"Contiguous", &t.contiguous);
        break;
    case ToolIdBrush:
    case ToolIdEraser:
        AddBrush(t, L"Opacity", &t.opacity);
        AddSlider(L"Spacing", &t.spacing, 1, 100);
        break;
    case ToolIdBlur:
    case ToolIdSmudge:
    case ToolIdSharpen: AddBrush(t, L"Strength", &t.strength); break;
    case ToolIdLine:
        AddSlider(L"Width", &t.linewidth, 1, 120);
        AddSlider(L"Opacity", &t.opacity, 1, 100);
        AddCheck(L"Antialias", &t.aa);
        break;
    case ToolIdRectangle:
    case ToolIdEllipse: AddShape(t, false); break;
    case ToolIdRoundRect: AddShape(t, true); break;
    case ToolIdText:
        AddSlider(L"Opacity", &t.opacity, 1, 100);
        AddCheck(L"On new layer", &t.text_newlayer);
        AddHint(L"Click to place text, or click existing text to edit it (font, size and style are in the dialog)");
        break;
    case ToolIdZoom: AddHint(L"Click to zoom in, right-click (or Alt+click) to zoom out. Ctrl+wheel zooms anywhere."); break;
    case ToolIdPan: AddHint(L"Drag to pan. You can also hold Space or use the middle mouse button with any tool."); break;
    case ToolIdMagicWand:
        OptionsBarAddDropDown(L"Mode", &t.selmode, kSelModes, 4, nullptr);
        AddSlider(L"Sensitivity", &t.wandtol, 0, 100);
        AddSlider(L"Feather", &t.feather, 0, 100);
        AddCheck(L"Contiguous", &t.wandcontig);
        AddCheck(L"All layers", &t.wandall);
        AddHint(selectHint);
        break;
    case ToolIdClone:
        AddBrush(t, L"Opacity", &t.opacity);
        AddSlider(L"Spacing", &t.spacing, 1, 100);
        AddCheck(L"Keep offset between strokes", &t.cloneconst);
        AddHint(sourceHint);
        break;
    case ToolIdSpotHeal:
        // The "Strength" slider here edits the opacity field.
        AddBrush(t, L"Strength", &t.opacity);
        AddHint(L"Paint over a blemish; release to heal");
        break;
    case ToolIdHeal:
        AddBrush(t, L"Strength", &t.opacity);
        AddSlider(L"Spacing", &t.spacing, 1, 100);
        AddCheck(L"Keep offset between strokes", &t.cloneconst);
        AddHint(sourceHint);
        break;
    case ToolIdSponge:
    case ToolIdBurn:
        AddSlider(L"Size", &t.size, 1, 400);
        AddSlider(L"Hardness", &t.hardness, 0, 100);
        OptionsBarAddDropDown(L"Range", &t.range, kRanges, 4, nullptr);
        AddSlider(L"Exposure", &t.exposure, 1, 100);
        break;
    case ToolIdLayerRotate:
        OptionsBarAddButton(L"Apply", 1802);
        OptionsBarAddButton(L"Cancel", 1803);
        AddHint(L"Drag the white dot to rotate the layer. Enter applies, Esc cancels");
        break;
    case ToolIdLayerResize:
        OptionsBarAddButton(L"Apply", 1802);
        OptionsBarAddButton(L"Cancel", 1803);
        AddHint(L"Drag a white dot to resize. Hold Shift before clicking to keep the proportions. Enter applies, Esc "
                L"cancels");
        break;
    }
}

// Order matters: end any drag, empty and rebuild the list, then drop a stale hover and lay out at
// once.
void OptionsBarRebuild() {
    // A slider dragged across the rebuild (a tool switched by key mid-drag) would go on writing
    // through the old control: the drag ends here.
    if (gOpts.dragged >= 0) {
        gOpts.dragged = -1;
        if (gApp.optsWnd && GetCapture() == gApp.optsWnd) ReleaseCapture();
    }
    gOpts.count = 0;
    BuildList(gTool.tool);
    // A hovered index still within the new count is kept and points at whatever control now sits
    // there until the next mouse move.
    if (gOpts.hovered >= gOpts.count) gOpts.hovered = -1;
    if (gApp.optsWnd) {
        HDC dc = GetDC(gApp.optsWnd);
        RECT rc;
        GetClientRect(gApp.optsWnd, &rc);
        // Laid out now with a fresh DC, so hit tests see the new rectangles before the bar next
        // paints.
        OptionsBarLayout(dc, rc.bottom);
        ReleaseDC(gApp.optsWnd, dc);
        PanelInvalidate(gApp.optsWnd);
    }
}

// The pointer is the bar's own array; its entries change on the next rebuild.
const OptionsBarControl *OptionsBarControls(i32 *count) {
    *count = gOpts.count;
    return gOpts.controls;
}

i32 OptionsBarDragged() { return gOpts.dragged; }

// A null or empty text measures 0 without touching the DC; the previous font is put back.
static i32 TextWidth(HDC dc, const wchar_t *text, HFONT font) {
    if (!text || !text[0]) return 0;
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, (int)wcslen(text), &size);
    SelectObject(dc, old);
    return size.cx;
}

// Places controls left to right from s(12), each 24 scaled pixels high and vertically centred.
// control spans the whole entry, label included, at full bar height. active is only the part that
// reacts to the mouse; hints get an empty one.
void OptionsBarLayout(HDC dc, i32 height) {
    auto s = [](i32 v) { return PanelScale(v); };
    // Centres the row: a bar 40 high at scale 1 gives top = (40 - 24) / 2 = 8.
    i32 top = (height - s(24)) / 2, x = s(12);
    for (i32 i = 0; i < gOpts.count; i++) {
        OptionsBarControl &c = gOpts.controls[i];
        i32 label = TextWidth(dc, c.label, gApp.fontUi);
        switch (c.kind) {
        case OptionsHint:
            c.control = Rect{x, 0, x + label, height};
            c.active = Rect{};
            x = c.control.x1 + s(14);
            break;
        case OptionsSlider: {
            i32 range = c.maximum - c.minimum;
            // Short ranges get about a pixel per step, unscaled. Opacity 1..100 (range 99) gives
            // max(96, 106) = 106 at scale 1, while Size 1..400 (range 399) gets a fixed s(170)
            // track narrower than its range.
            i32 track = range <= 129 ? MaxI(s(96), range + 7) : s(170);
            i32 left = x + label + s(8);
            c.active = Rect{left, top, left + track, top + s(24)};
            // Room past the track holds the value text that paint draws there.
            c.control = Rect{x, 0, c.active.x1 + s(34) + s(4), height};
            x = c.control.x1 + s(16);
            break;
        }
        case OptionsCheck:
            // The box, a gap and the label all react to clicks.
            c.active = Rect{x, top, x + s(18) + s(8) + label, top + s(24)};
            c.control = c.active;
            x = c.active.x1 + s(16);
            break;
        case OptionsDropDown: {
            i32 widest = 0;
            for (i32 k = 0; k < c.itemCount; k++) widest = MaxI(widest, TextWidth(dc, c.items[k], gApp.fontUi));
            i32 left = x + label + s(8);
            // As wide as the widest entry plus s(34), so the box does not change size with the
            // selection.
            c.active = Rect{left, top, left + widest + s(34), top + s(24)};
            c.control = Rect{x, 0, c.active.x1, height};
            x = c.control.x1 + s(16);
            break;
        }
        case OptionsButton:
            c.active = Rect{x, top, x + label + s(28), top + s(24)};
            c.control = c.active;
            x = c.active.x1 + s(8);
            break;
        }
    }
}

// Hints are skipped. A slider's area is widened by s(8) on each side so the knob can be grabbed at
// either end. The first match in list order wins; -1 means no hit.
i32 OptionsBarHitTest(i32 x, i32 y) {
    for (i32 i = 0; i < gOpts.count; i++) {
        const OptionsBarControl &c = gOpts.controls[i];
        if (c.kind == OptionsHint) continue;
        Rect r = c.active;
        if (c.kind == OptionsSlider) {
            r.x0 -= PanelScale(8);
            r.x1 += PanelScale(8);
        }
        if (PanelRectHas(r, x, y)) return i;
    }
    return -1;
}

// Fine mode moves the value relative to where Shift or Ctrl was first seen. Otherwise the value
// follows the pointer's absolute position on the track.
void OptionsBarSliderDrag(i32 index, i32 x, bool fine) {
    if (index < 0 || index >= gOpts.count) return;
    OptionsBarControl &c = gOpts.controls[index];
    if (c.kind != OptionsSlider || !c.value) return;
    i32 w = c.active.x1 - c.active.x0, R = c.maximum - c.minimum;
    if (w <= 0) return;
    if (fine) {
        // The first fine call only records the anchor and clamps the value; nothing moves until
        // the pointer does.
        if (!gOpts.fine) {
            gOpts.fine = 1;
            gOpts.anchorX = x;
            gOpts.anchorValue = ClampI(*c.value, c.minimum, c.maximum);
            *c.value = gOpts.anchorValue;
            return;
        }
        // At most 0.5 units per pixel. Size (R 399, w 170) gives 399 / 170 / 8 ≈ 0.293, so moving
        // 34 px right adds floor(9.97 + 0.5) = 10.
        double rate = std::fmin(0.5, (double)R / w / 8);
        *c.value = ClampI(gOpts.anchorValue + (i64)std::floor(rate * (x - gOpts.anchorX) + 0.5), c.minimum, c.maximum);
        return;
    }
    // Leaving fine mode drops the anchor, so the next fine stretch starts again from the value at
    // that time. The value jumps back to the pointer's absolute place.
    gOpts.fine = 0;
    i32 t = ClampI(x - c.active.x0, 0, w);
    // A range wider than the track is split. The first 60% of the track moves one unit per pixel,
    // and the rest covers the remaining range linearly. For Size, w 170, k 102: t = 102 gives 103;
    // t = 136 gives 1 + 102 + round(34 × 297 / 68) = 252; t = 170 gives 400.
    if (w < R) {
        i32 k = w * 6 / 10;
        if (t <= k)
            *c.value = c.minimum + t;
        else
            *c.value = ClampI(c.minimum + k + (i64)((double)(t - k) * (R - k) / (w - k) + 0.5), c.minimum, c.maximum);
    } else {
        *c.value = c.minimum + (i32)((double)t / w * R + 0.5);
    }
}

// The inverse of the drag mapping, turning the value back into pixels. Size 252 gives p = 251,
// then 102 + 149 × 68 / 297 = 136, the pixel that produced it. A range below 1 or an empty track
// gives 0, which also avoids a division by zero.
i32 OptionsBarSliderFill(const OptionsBarControl &c) {
    i32 w = c.active.x1 - c.active.x0, R = c.maximum - c.minimum;
    if (R < 1 || w <= 0) return 0;
    i32 p = ClampI(*c.value, c.minimum, c.maximum) - c.minimum;
    if (w < R) {
        i32 k = w * 6 / 10;
        if (p <= k) return p;
        return k + (i32)((i64)(p - k) * (w - k) / (R - k));
    }
    return (i32)((double)p / R * w);
}

// With a map, the last entry whose mapped value equals the field wins, and a value found in none
// shows entry 0. Without one, the field itself is the index, clamped into the list, so a field of
// 7 in a 4-entry list shows the last entry.
i32 OptionsBarDropDownIndex(const OptionsBarControl &c) {
    i32 index = 0;
    if (c.valueMap) {
        for (i32 k = 0; k < c.itemCount; k++)
            if (c.valueMap[k] == *c.value) index = k;
    } else {
        index = *c.value;
    }
    return ClampI(index, 0, MaxI(c.itemCount - 1, 0));
}

static void Label(HDC dc, const OptionsBarControl &c, i32 right, u32 color) {
    RECT r = {c.control.x0, c.control.y0, right, c.control.y1};
    UiDrawText(dc, c.label, &r, color, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX, gApp.fontUi);
}

// Each paint lays the controls out again with the paint DC, so rectangles always match the current
// bar height.
void OptionsBarPaint(HWND, HDC dc, Rect client) {
    auto s = [](i32 v) { return PanelScale(v); };
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrField);
    RECT bottom = {0, client.y1 - 1, client.x1, client.y1};
    UiFillRect(dc, &bottom, gApp.clrBorder);
    if (gOpts.count == 0) return;
    OptionsBarLayout(dc, client.y1);
    UINT flags = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
    for (i32 i = 0; i < gOpts.count; i++) {
        const OptionsBarControl &c = gOpts.controls[i];
        const Rect &a = c.active;
        bool hot = i == gOpts.hovered;
        switch (c.kind) {
        case OptionsHint: {
            RECT r = PanelRectToRECT(c.control);
            UiDrawText(dc, c.label, &r, gApp.clrTextDim, flags, gApp.fontUi);
            break;
        }
        case OptionsSlider: {
            Label(dc, c, a.x0 - s(4), gApp.clrTextDim);
            i32 cy = (a.y0 + a.y1) / 2, w = a.x1 - a.x0;
            UiFillRoundRect(dc, a.x0, cy - s(2), w, s(4), s(2), gApp.clrBorder);
            i32 fill = OptionsBarSliderFill(c);
            // Never narrower than s(4), so the accent stub still shows at the minimum value.
            UiFillRoundRect(dc, a.x0, cy - s(2), MaxI(fill, s(4)), s(4), s(2), gApp.clrAccent);
            i32 knob = s(14), inner = s(8), kx = a.x0 + fill;
            UiFillEllipse(dc, kx - knob / 2, cy - knob / 2, knob, knob,
                          hot || i == gOpts.dragged ? gApp.clrAccent : gApp.clrText);
            UiFillEllipse(dc, kx - inner / 2, cy - inner / 2, inner, inner, gApp.clrField);
            wchar_t text[16];
            // Shown as stored, drawn in the space layout reserved right of the track.
            swprintf(text, 16, L"%d", *c.value);
            RECT vr = {a.x1 + s(8), c.control.y0, c.control.x1, c.control.y1};
            UiDrawText(dc, text, &vr, gApp.clrText, flags, gApp.fontUi);
            break;
        }
        case OptionsCheck: {
            i32 box = s(16), by = (a.y0 + a.y1 - box) / 2;
            if (*c.value) {
                UiFillRoundRect(dc, a.x0, by, box, box, s(4), gApp.clrAccent);
                DrawIcon(dc, ICON_CHECK, a.x0 - 1, by - 1, s(18), gApp.clrOnAccent, gApp.clrOnAccent);
            } else {
                UiFillRoundRect(dc, a.x0, by, box, box, s(4), hot ? gApp.clrHover : gApp.clrEdit);
                UiStrokeRoundRect(dc, a.x0, by, box, box, s(4), 1, gApp.clrBorder);
            }
            RECT lr = {a.x0 + s(24), a.y0, a.x1, a.y1};
            UiDrawText(dc, c.label, &lr, gApp.clrText, flags, gApp.fontUi);
            break;
        }
        case OptionsDropDown:
            Label(dc, c, a.x0 - s(4), gApp.clrTextDim);
            PanelDrawDropDown(dc, a, c.items[OptionsBarDropDownIndex(c)], hot, true, true);
            break;
        case OptionsButton: {
            bool apply = c.command == 1800 || c.command == 1802;
            u32 back = apply ? gApp.clrAccent : hot ? gApp.clrPressed : gApp.clrHover;
            UiFillRoundRect(dc, a.x0, a.y0, a.x1 - a.x0, a.y1 - a.y0, s(5), back);
            RECT r = PanelRectToRECT(a);
            UiDrawText(dc, c.label, &r, apply ? gApp.clrOnAccent : gApp.clrText, flags | DT_CENTER, gApp.fontUiBold);
            break;
        }
        }
    }
}

// GetKeyState is negative while the key is down as of the message being handled.
static bool FineKeys() { return GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0; }

// Repaints the bar and also the canvas after every edit of a tool field.
static void Changed(HWND hwnd) {
    PanelInvalidate(hwnd);
    CanvasRepaint();
}

static void OnButtonDown(HWND hwnd, i32 x, i32 y, bool dbl) {
    i32 hit = OptionsBarHitTest(x, y);
    if (hit < 0) return;
    OptionsBarControl &c = gOpts.controls[hit];
    switch (c.kind) {
    case OptionsSlider:
        // Field and limits are copied before the dialog, so the result is written without reading
        // a control entry that a rebuild during the dialog may have replaced.
        if (dbl) {
            double value = ClampI(*c.value, c.minimum, c.maximum);
            i32 *field = c.value;
            i32 minimum = c.minimum, maximum = c.maximum;
            if (DlgAskNumber(gApp.mainWnd, c.label, c.label, &value, minimum, maximum, 0))
                *field = ClampI((i64)value, minimum, maximum);
            break;
        }
        // Capture keeps moves beyond the bar coming. fine is reset so a held Shift or Ctrl anchors
        // afresh. The immediate drag makes a plain click jump the value to the pointer.
        gOpts.dragged = hit;
        gOpts.fine = 0;
        SetCapture(hwnd);
        OptionsBarSliderDrag(hit, x, FineKeys());
        break;
    case OptionsCheck:
        *c.value = *c.value == 0 ? 1 : 0;
        break;
    case OptionsDropDown: {
        HMENU menu = CreatePopupMenu();
        // Ids start at 1, so the 0 returned for a dismissed menu is never mistaken for the first
        // entry.
        for (i32 k = 0; k < c.itemCount; k++) AppendMenuW(menu, MF_STRING, (UINT_PTR)(k + 1), c.items[k]);
        POINT pt = {c.active.x0, c.active.y1};
        ClientToScreen(hwnd, &pt);
        i32 *field = c.value;
        const i32 *map = c.valueMap;
        i32 id = (i32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN, pt.x, pt.y, hwnd);
        DestroyMenu(menu);
        // Written only if the control at hit still edits the same field once the menu returns,
        // since the list may have been rebuilt meanwhile.
        if (id >= 1 && id <= c.itemCount && gOpts.controls[hit].value == field) *field = map ? map[id - 1] : id - 1;
        break;
    }
    case OptionsButton: RunCommand(c.command); break;
    }
    Changed(hwnd);
}

LRESULT CALLBACK OptionsBarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // Sign-extended from 16 bits, so a captured pointer left of or above the bar gives negative
    // coordinates.
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, OptionsBarPaint);
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE:
        if (gOpts.dragged >= 0) {
            // Fine mode comes from the key flags carried by the move message itself.
            OptionsBarSliderDrag(gOpts.dragged, x, (wp & (MK_SHIFT | MK_CONTROL)) != 0);
            Changed(hwnd);
        } else {
            i32 hit = OptionsBarHitTest(x, y);
            if (hit != gOpts.hovered) {
                gOpts.hovered = hit;
                PanelInvalidate(hwnd);
                // Asks for a WM_MOUSELEAVE, which clears the hover once the pointer leaves the
                // bar.
                PanelTrackLeave(hwnd);
            }
        }
        return 0;
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, x, y, false); return 0;
    case WM_LBUTTONDBLCLK: OnButtonDown(hwnd, x, y, true); return 0;
    case WM_LBUTTONUP:
        if (gOpts.dragged >= 0) {
            gOpts.dragged = -1;
            if (GetCapture() == hwnd) ReleaseCapture();
            // Keyboard focus goes back to the canvas once a drag ends.
            PanelFocusCanvas();
            PanelInvalidate(hwnd);
        }
        return 0;
    case WM_CAPTURECHANGED:
        // Capture taken by another window ends the drag without the button-up handling.
        if ((HWND)lp != hwnd) gOpts.dragged = -1;
        return 0;
    // The wheel reports screen coordinates. Each message moves the slider under the pointer by one
    // step, or 5 with Shift, whatever the wheel delta's size, widened to 64 bits before clamping.
    case WM_MOUSEWHEEL: {
        POINT pt = {x, y};
        ScreenToClient(hwnd, &pt);
        i32 hit = OptionsBarHitTest(pt.x, pt.y);
        if (hit < 0 || gOpts.controls[hit].kind != OptionsSlider) return 0;
        OptionsBarControl &c = gOpts.controls[hit];
        i32 step = (LOWORD(wp) & MK_SHIFT) ? 5 : 1;
        *c.value = ClampI((i64)*c.value + ((short)HIWORD(wp) > 0 ? step : -step), c.minimum, c.maximum);
        Changed(hwnd);
        return 0;
    }
    case WM_MOUSELEAVE:
        gOpts.hovered = -1;
        PanelInvalidate(hwnd);
        return 0;
    case WM_DESTROY:
        // Indices into the list must not outlive the window.
        gOpts.hovered = gOpts.dragged = -1;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
