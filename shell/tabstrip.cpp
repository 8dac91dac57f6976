// The tab strip: lays the tabs out at every paint, scrolls them when they do not fit, and turns
// clicks, drags and the wheel into tab operations.
#include "shell/tabstrip.h"

#include <commctrl.h>

#include <cstdio>

#include "engine/document.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/icons.h"
#include "shell/mainwnd.h"
#include "shell/panels.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"
#include "shell/theme.h"

// State shared by paint, hit tests and mouse handlers; Relayout rebuilds the slots and geometry
// from gApp before each of them reads it.
struct TabStripState {
    // One slot per tab, the Browse tab first when open; the array only grows.
    TabSlot *slots;
    i32 count, capacity;
    TabStripGeometry geo;
    // Horizontal scroll in pixels, subtracted from every tab's x; arrow and wheel scrolling change
    // it freely and the next Relayout clamps it to 0..total-visible.
    i32 offset;
    i32 hovered;          // slot, -1 none
    u8 hoverClose;
    i32 hoverArrow;       // 0 none, 1 left, 2 right
    i32 dragIndex;        // document being dragged, -1 none
    Document *dragDoc;    // the same document, to notice when the tabs change under the drag
    // The active tab and tab count at the last Relayout; the scroll-into-view step runs only when
    // either changes, so a manual scroll is not undone at every paint.
    i32 lastActive, lastCount;
    i32 tipKey;           // document index whose tooltip is registered, -99 none
    PanelTooltip tooltip;
    wchar_t tipText[301];
};
// lastActive starts at -2, a value activeTab never holds, so the first Relayout brings the active
// tab into view.
static TabStripState gStrip = {nullptr, 0, 0, {}, 0, -1, 0, 0, -1, nullptr, -2, -1, -99, {}, {}};

TabStripGeometry TabStripGeometryFor(i32 clientWidth, i32 clientHeight, i32 tabCount, u32 dpi) {
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    TabStripGeometry g = {};
    g.width = s(210);
    // Tabs share the client width less 12 of margin, capped at 210, e.g. 988 / 4 = 247 gives 210
    // for 4 tabs in a 1000-wide strip.
    if (tabCount > 0) g.width = MinI(s(210), (clientWidth - s(12)) / tabCount);
    // Below 90 per tab the tabs keep 90 and scroll instead: 12 tabs in that strip get 988 / 12 =
    // 82, so they scroll with width 90.
    if (tabCount > 0 && g.width < s(90)) {
        g.scrolls = 1;
        g.width = s(90);
    }
    if (g.scrolls) {
        g.left = Rect{s(4), s(4), s(4) + s(22), clientHeight};
        g.right = Rect{clientWidth - s(4) - s(22), s(4), clientWidth - s(4), clientHeight};
        // Arrows are 22 wide, 4 in from each edge; the tab area lies between them with a 2 gap on
        // each side.
        g.area = Rect{g.left.x1 + s(2), 0, g.right.x0 - s(2), clientHeight};
    } else {
        // Without scrolling the area is inset 6 on each side, the same 12 the width split
        // reserved.
        g.area = Rect{s(6), 0, clientWidth - s(6), clientHeight};
    }
    return g;
}

const TabSlot *TabStripSlots(i32 *count) {
    *count = gStrip.count;
    return gStrip.slots;
}

i32 TabStripScrollOffset() { return gStrip.offset; }
i32 TabStripDragIndex() { return gStrip.dragIndex; }

static i32 TabTotal() { return gStrip.geo.width * gStrip.count; }
static i32 TabVisible() { return gStrip.geo.area.x1 - gStrip.geo.area.x0; }

// Ends a drag whose document is no longer where the drag left it (a tab closed meanwhile).
static void ValidateDrag() {
    if (gStrip.dragIndex < 0) return;
    i32 i = gStrip.dragIndex;
    // The document pointer is compared as well, because after a close shifts gApp.docs the old
    // index can still be in range but name another document.
    if (i >= gApp.docCount || gApp.docs[i] != gStrip.dragDoc) {
        gStrip.dragIndex = -1;
        gStrip.dragDoc = nullptr;
    }
}

static void Relayout(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The Browse tab counts as a slot while it is open.
    i32 n = gApp.docCount + (gApp.browseOpen ? 1 : 0);
    gStrip.geo = TabStripGeometryFor(rc.right, rc.bottom, n, gApp.dpi);
    if (n > gStrip.capacity) {
        // Grows with 16 spare slots so that opening documents one by one does not reallocate each
        // time.
        gStrip.capacity = n + 16;
        gStrip.slots = (TabSlot *)XRealloc(gStrip.slots, (size_t)gStrip.capacity * sizeof(TabSlot));
    }
    gStrip.count = n;
    i32 width = gStrip.geo.width, visible = TabVisible(), total = TabTotal();
    if (!gStrip.geo.scrolls) {
        gStrip.offset = 0;
    } else if (gApp.activeTab != gStrip.lastActive || n != gStrip.lastCount) {
        // The Browse slot shifts document positions by one; activeTab -1 (Browse or nothing) takes
        // position 0.
        i32 position = gApp.activeTab + (gApp.browseOpen ? 1 : 0);
        if (gApp.activeTab < 0) position = 0;
        i32 p = position * width;
        // A tab left of the view scrolls the view back to its start.
        gStrip.offset = MinI(gStrip.offset, p);
        // A tab past the right edge scrolls just far enough to show it, e.g. width 90, visible
        // 300, position 5: p 450, offset becomes 450 + 90 - 300 = 240, so the tab ends at the
        // area's right edge.
        if (p + width > gStrip.offset + visible) gStrip.offset = p + width - visible;
    }
    gStrip.offset = ClampI(gStrip.offset, 0, MaxI(0, total - visible));
    gStrip.lastActive = gApp.activeTab;
    gStrip.lastCount = n;
    i32 x = gStrip.geo.area.x0, h = rc.bottom, k = 0;
    // The 16-square close button is centred in the tab's height below its 4 top margin, one pixel
    // lower.
    i32 closeSize = PanelScale(16), closeTop = (h + PanelScale(4) - closeSize) / 2 + 1;
    // d starts at -1 for the Browse tab, so slot.doc is -1 or an index into gApp.docs.
    for (i32 d = gApp.browseOpen ? -1 : 0; d < gApp.docCount; d++, k++, x += width) {
        TabSlot &slot = gStrip.slots[k];
        slot.doc = d;
        // Each tab is 2 narrower than the step between tabs, leaving a gap, and starts 4 below the
        // top.
        slot.tab = Rect{x - gStrip.offset, PanelScale(4), x - gStrip.offset + width - PanelScale(2), h};
        i32 right = slot.tab.x1 - PanelScale(6);
        slot.close = Rect{right - closeSize, closeTop, right, closeTop + closeSize};
    }
    ValidateDrag();
    // A hovered slot beyond the new count would index past the rebuilt slots.
    if (gStrip.hovered >= gStrip.count) gStrip.hovered = -1;
}

i32 TabStripHitTest(i32 x, i32 y, bool *onClose) {
    if (onClose) *onClose = false;
    // Points over the arrows or margins hit no tab, even where a scrolled tab's rectangle extends
    // under them; the result is a slot index, not a document index.
    if (!PanelRectHas(gStrip.geo.area, x, y)) return -1;
    for (i32 i = 0; i < gStrip.count; i++) {
        if (!PanelRectHas(gStrip.slots[i].tab, x, y)) continue;
        if (onClose) *onClose = PanelRectHas(gStrip.slots[i].close, x, y);
        return i;
    }
    return -1;
}

i32 TabStripArrowHitTest(i32 x, i32 y) {
    if (!gStrip.geo.scrolls) return 0;
    if (PanelRectHas(gStrip.geo.left, x, y)) return 1;
    if (PanelRectHas(gStrip.geo.right, x, y)) return 2;
    return 0;
}

// The text of a tab and the room it has.
static void TabTitle(const TabSlot &slot, wchar_t *text, i32 capacity) {
    if (slot.doc < 0) {
        CopyWide(text, capacity, L"Browse");
        return;
    }
    Document *doc = gApp.docs[slot.doc];
    swprintf(text, capacity, L"%ls%ls", doc->title, doc->modified ? L"  \u25CF" : L"");
}

static RECT TabTextRect(const TabSlot &slot) {
    RECT r = {slot.tab.x0 + PanelScale(10), slot.tab.y0, slot.close.x0 - PanelScale(2), slot.tab.y1};
    // The Browse tab's text starts 22 further right, past its icon drawn at 8 with size 16.
    if (slot.doc < 0) r.left += PanelScale(22);
    return r;
}

static void TabStripDrawArrow(HDC dc, Rect r, bool left, bool enabled, bool hot) {
    if (hot && enabled) UiFillRoundRect(dc, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, PanelScale(5), gApp.clrTabHover);
    i32 cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2, tip = PanelScale(4), base = PanelScale(4) / 2 + 1;
    i32 half = PanelScale(5);
    POINT pts[3];
    if (left) {
        pts[0] = POINT{cx - tip, cy};
        pts[1] = POINT{cx + base, cy - half};
        pts[2] = POINT{cx + base, cy + half};
    } else {
        pts[0] = POINT{cx + tip, cy};
        pts[1] = POINT{cx - base, cy - half};
        pts[2] = POINT{cx - base, cy + half};
    }
    // A disabled arrow is drawn in dimmed, translucent text colour.
    UiFillPolygon(dc, pts, 3, enabled ? gApp.clrText : PanelWithAlpha(gApp.clrTextDim, 0x5A));
}

void TabStripPaint(HWND hwnd, HDC dc, Rect client) {
    // Layout runs at every paint, so the strip follows document changes and resizes without other
    // notification.
    Relayout(hwnd);
    RECT all = PanelRectToRECT(client);
    UiFillRect(dc, &all, gApp.clrTabStrip);
    const TabStripGeometry &g = gStrip.geo;
    if (g.scrolls) {
        TabStripDrawArrow(dc, g.left, true, gStrip.offset > 0, gStrip.hoverArrow == 1);
        // The left arrow is enabled while scrolled at all, the right one until the last tab's end
        // is in view.
        TabStripDrawArrow(dc, g.right, false, gStrip.offset < TabTotal() - TabVisible(), gStrip.hoverArrow == 2);
    }
    HRGN clip = CreateRectRgn(g.area.x0, g.area.y0, g.area.x1, g.area.y1);
    // Clipping to the tab area keeps partly scrolled tabs from drawing over the arrows.
    SelectClipRgn(dc, clip);
    i32 radius = PanelScale(7), extend = PanelScale(8);
    for (i32 i = 0; i < gStrip.count; i++) {
        const TabSlot &slot = gStrip.slots[i];
        const Rect &t = slot.tab;
        if (t.x1 <= g.area.x0 || t.x0 >= g.area.x1) continue;
        bool active = slot.doc == gApp.activeTab && (slot.doc >= 0 || gApp.browseOpen);
        bool overClose = i == gStrip.hovered && gStrip.hoverClose;
        u32 back = active ? gApp.clrTabActive : i == gStrip.hovered ? gApp.clrTabHover : gApp.clrTabStrip;
        // The fill reaches 8 below the tab's bottom, and that part is clipped away, so only the
        // top corners show rounded.
        UiFillRoundRect(dc, t.x0, t.y0, t.x1 - t.x0, t.y1 - t.y0 + extend, radius, back);
        if (active) {
            RECT line = {t.x0 + PanelScale(8), t.y0, t.x1 - PanelScale(8), t.y0 + PanelScale(2)};
            UiFillRect(dc, &line, gApp.clrAccent);
        }
        if (slot.doc < 0) {
            i32 size = PanelScale(16);
            DrawIcon(dc, ICON_BROWSE, t.x0 + PanelScale(8), t.y0 + (t.y1 - t.y0 - size) / 2, size, gApp.clrText,
                     gApp.clrAccent);
        }
        wchar_t text[128];
        TabTitle(slot, text, 128);
        RECT tr = TabTextRect(slot);
        UiDrawText(dc, text, &tr, active ? gApp.clrText : gApp.clrTextDim,
                   DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX, gApp.fontUi);
        const Rect &c = slot.close;
        if (overClose) UiFillRoundRect(dc, c.x0, c.y0, c.x1 - c.x0, c.y1 - c.y0, PanelScale(4), gApp.clrPressed);
        DrawIcon(dc, ICON_CLOSE, c.x0, c.y0, c.x1 - c.x0, active || overClose ? gApp.clrText : gApp.clrTextDim,
                 gApp.clrAccent);
    }
    SelectClipRgn(dc, nullptr);
    // The clip is removed before the bottom border, which spans the whole client width.
    DeleteObject(clip);
    RECT bottom = {client.x0, client.y1 - 1, client.x1, client.y1};
    UiFillRect(dc, &bottom, gApp.clrBorder);
}

void TabStripCreateTooltip(HWND tabs) {
    gStrip.tooltip = PanelTooltip{};
    gStrip.tipKey = -99;
    if (!tabs) return;
    PanelCreateTooltip(&gStrip.tooltip, tabs);
    // Tab tooltips wait one second before appearing.
    if (gStrip.tooltip.wnd) SendMessageW(gStrip.tooltip.wnd, TTM_SETDELAYTIME, TTDT_INITIAL, 1000);
}

static void RemoveTip(HWND hwnd) {
    PanelTooltipClear(&gStrip.tooltip, hwnd);
    gStrip.tipKey = -99;
}

static void UpdateTip(HWND hwnd, i32 slot, bool onClose) {
    // The key is the document index (-1 for Browse), or -99 over the close button or no tab; the
    // tip is rebuilt only when the key changes.
    i32 key = slot >= 0 && !onClose ? gStrip.slots[slot].doc : -99;
    if (key == gStrip.tipKey) return;
    RemoveTip(hwnd);
    if (key == -99) return;
    const TabSlot &s = gStrip.slots[slot];
    TabTitle(s, gStrip.tipText, 301);
    RECT room = TabTextRect(s);
    HDC dc = GetDC(hwnd);
    HGDIOBJ old = SelectObject(dc, gApp.fontUi);
    SIZE size = {};
    GetTextExtentPoint32W(dc, gStrip.tipText, (int)wcslen(gStrip.tipText), &size);
    SelectObject(dc, old);
    ReleaseDC(hwnd, dc);
    // The key is recorded even when no tip is added, so the title is not measured again while the
    // pointer stays on that tab.
    gStrip.tipKey = key;
    // A tip is added only when the full title is wider than its text room, that is when the tab
    // shows it cut with an ellipsis.
    if (size.cx > room.right - room.left) PanelTooltipAdd(&gStrip.tooltip, hwnd, s.tab, gStrip.tipText);
}

// Moves the dragged document to the position of the tab under the pointer.
static void DragTo(HWND hwnd, i32 x, i32 y) {
    ValidateDrag();
    if (gStrip.dragIndex < 0) return;
    i32 slot = TabStripHitTest(x, y, nullptr);
    if (slot < 0) return;
    i32 target = gStrip.slots[slot].doc, from = gStrip.dragIndex;
    // Documents cannot be dropped on the Browse tab, and dropping on the own position changes
    // nothing.
    if (target < 0 || target == from) return;
    Document *active = MainActiveDocument();
    Document *moved = gApp.docs[from];
    // Documents between the two positions shift by one toward the source, e.g. from 1 to 3 turns A
    // B C D into A C D B.
    if (from < target)
        for (i32 i = from; i < target; i++) gApp.docs[i] = gApp.docs[i + 1];
    else
        for (i32 i = from; i > target; i--) gApp.docs[i] = gApp.docs[i - 1];
    gApp.docs[target] = moved;
    // The active tab follows its document to its new index, so the same document stays active.
    for (i32 i = 0; i < gApp.docCount; i++)
        if (gApp.docs[i] == active) gApp.activeTab = i;
    gStrip.dragIndex = target;
    InvalidateRect(hwnd, nullptr, FALSE);
    // Painting at once shows the moved tab under the pointer during the drag.
    UpdateWindow(hwnd);
}

static void OnMouseMove(HWND hwnd, i32 x, i32 y, WPARAM keys) {
    Relayout(hwnd);
    i32 arrow = TabStripArrowHitTest(x, y);
    bool changed = false;
    if (arrow != gStrip.hoverArrow) {
        gStrip.hoverArrow = arrow;
        changed = true;
    }
    // A drag moves tabs only while the left button is still held.
    if (gStrip.dragIndex >= 0 && (keys & MK_LBUTTON)) {
        DragTo(hwnd, x, y);
        // The move reordered documents, so slots are rebuilt before the hover hit test below.
        Relayout(hwnd);
    }
    bool onClose = false;
    i32 slot = TabStripHitTest(x, y, &onClose);
    UpdateTip(hwnd, slot, onClose);
    // Repaints happen only when the hovered arrow, tab or close button changes.
    if (slot != gStrip.hovered || (u8)onClose != gStrip.hoverClose) {
        gStrip.hovered = slot;
        gStrip.hoverClose = onClose;
        changed = true;
    }
    if (changed) {
        PanelInvalidate(hwnd);
        PanelTrackLeave(hwnd);
    }
}

static void CloseSlot(i32 doc) {
    gStrip.dragIndex = -1;
    gStrip.dragDoc = nullptr;
    if (doc >= 0) {
        TabCloseDocument(doc);
    } else if (gApp.activeTab >= 0) {
        TabClose(-1);
        PanelInvalidate(gApp.tabsWnd);
    } else {
        // Browse is the active tab: TabCloseBrowse switches to the first document or to the empty
        // window.
        TabCloseBrowse();
    }
}

static bool ScrollByArrow(HWND hwnd, i32 arrow) {
    if (!arrow) return false;
    // One click scrolls one tab width; the next paint's Relayout clamps the result.
    gStrip.offset += arrow == 1 ? -gStrip.geo.width : gStrip.geo.width;
    PanelInvalidate(hwnd);
    return true;
}

static void OnButtonDown(HWND hwnd, i32 x, i32 y, bool dbl) {
    RemoveTip(hwnd);
    Relayout(hwnd);
    if (ScrollByArrow(hwnd, TabStripArrowHitTest(x, y))) return;
    bool onClose = false;
    i32 slot = TabStripHitTest(x, y, &onClose);
    if (slot < 0) {
        // A double-click on empty strip space creates a new document; on a tab it adds nothing to
        // what the first click did.
        if (dbl) RunCommand(CmdNew);
        return;
    }
    if (dbl) return;
    i32 doc = gStrip.slots[slot].doc;
    if (onClose) {
        CloseSlot(doc);
        return;
    }
    TabSelect(doc);
    // The document index is checked again after TabSelect before it indexes gApp.docs; dragging
    // starts only on document tabs.
    if (doc >= 0 && doc < gApp.docCount) {
        gStrip.dragIndex = doc;
        gStrip.dragDoc = gApp.docs[doc];
        // Capture keeps mouse moves and the button release coming while the pointer leaves the
        // strip.
        SetCapture(hwnd);
    }
}

static void EndDrag(HWND hwnd) {
    gStrip.dragIndex = -1;
    gStrip.dragDoc = nullptr;
    // Capture is released only if this window still holds it.
    if (GetCapture() == hwnd) ReleaseCapture();
    PanelInvalidate(hwnd);
}

static void OnContextMenu(HWND hwnd, i32 x, i32 y) {
    RemoveTip(hwnd);
    Relayout(hwnd);
    i32 slot = TabStripHitTest(x, y, nullptr);
    if (slot < 0) return;
    i32 doc = gStrip.slots[slot].doc;
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, L"&Close Tab");
    AppendMenuW(menu, MF_STRING, 2, L"Close &All Tabs");
    POINT pt = {x, y};
    ClientToScreen(hwnd, &pt);
    i32 choice = (i32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, hwnd);
    DestroyMenu(menu);
    // "Close Tab" on the Browse slot goes through TabClose(-1); "Close All Tabs" asks for
    // confirmation first.
    if (choice == 1)
        TabClose(doc);
    else if (choice == 2 && DlgConfirmCloseAll(gApp.mainWnd))
        TabCloseAll();
}

LRESULT CALLBACK TabStripWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // x and y are decoded for every message but used only by the mouse messages that carry client
    // coordinates.
    i32 x = (short)LOWORD(lp), y = (short)HIWORD(lp);
    switch (msg) {
    case WM_PAINT: return PanelPaintBuffered(hwnd, TabStripPaint);
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEMOVE: OnMouseMove(hwnd, x, y, wp); return 0;
    case WM_LBUTTONDOWN: OnButtonDown(hwnd, x, y, false); return 0;
    case WM_LBUTTONDBLCLK: OnButtonDown(hwnd, x, y, true); return 0;
    case WM_MBUTTONDOWN: {
        RemoveTip(hwnd);
        Relayout(hwnd);
        i32 slot = TabStripHitTest(x, y, nullptr);
        // A middle click closes the tab under the pointer just as its close button does.
        if (slot >= 0) CloseSlot(gStrip.slots[slot].doc);
        return 0;
    }
    case WM_LBUTTONUP:
        RemoveTip(hwnd);
        EndDrag(hwnd);
        return 0;
    case WM_CAPTURECHANGED:
        // Losing capture, including through ReleaseCapture in EndDrag, ends any drag.
        gStrip.dragIndex = -1;
        gStrip.dragDoc = nullptr;
        PanelInvalidate(hwnd);
        return 0;
    case WM_RBUTTONDOWN: OnContextMenu(hwnd, x, y); return 0;
    case WM_MOUSEWHEEL:
        RemoveTip(hwnd);
        if (gStrip.geo.scrolls) {
            // One wheel notch (120) scrolls one tab width, forward scrolling left, e.g. delta 240
            // with width 90 lowers the offset by 180; the product is taken in 64 bits and clamped
            // at the next paint.
            gStrip.offset -= (i32)((i64)(short)HIWORD(wp) * gStrip.geo.width / 120);
            PanelInvalidate(hwnd);
        }
        return 0;
    case WM_MOUSELEAVE:
        gStrip.hovered = -1;
        gStrip.hoverArrow = 0;
        RemoveTip(hwnd);
        PanelInvalidate(hwnd);
        return 0;
    case WM_DESTROY:
        // The tooltip state is reset on destroy, so TabStripCreateTooltip starts from empty.
        gStrip.tooltip = PanelTooltip{};
        gStrip.dragIndex = -1;
        gStrip.dragDoc = nullptr;
        gStrip.hovered = -1;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
