// The Browse grid (VLGrid): tiles with thumbnails, names and sizes; selection by mouse and
// keyboard, scrolling, tile resizing, opening and the context menu.
#include "files/browse_p.h"

#include <shellapi.h>

#include <cstdlib>
#include <cwchar>

#include "engine/resample.h"
#include "files/fileops.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/open_queue.h"
#include "shell/panels.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

// ---- Geometry ----------------------------------------------------------------------------------

BrowseGridMetrics BrowseGridMetricsFor(i32 tile, u32 dpi) {
    // Each size is computed before DPI scaling and then passed through PanelScale, in the struct's
    // order: margin 10, cell width tile+18, cell height tile+56 and box tile. For example, tile
    // 160 gives 10, 178, 216 and 160. The extra 38 in the height over the width leaves rows below
    // the square box for the text lines.
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    return BrowseGridMetrics{s(10), s(tile + 18), s(tile + 18 + 38), s(tile)};
}

i32 BrowseGridColumnsFor(i32 clientWidth, const BrowseGridMetrics &m) {
    // Only whole cells fit in the width left after both margins. For example, width 740, margin 10
    // and cell width 178 give 720/178 = 4 columns. The result is at least 1, and a zero cell width
    // is treated as 1, so callers can always divide by it.
    return MaxI(1, (clientWidth - 2 * m.margin) / MaxI(m.cellWidth, 1));
}

i32 BrowseGridContentHeight(i32 count, i32 columns, const BrowseGridMetrics &m) {
    // The division rounds up, so a partly filled last row still counts. `columns` must be
    // positive, which BrowseGridColumnsFor guarantees. With count 0 the height is just the two
    // margins.
    i32 rows = (count + columns - 1) / columns;
    return rows * m.cellHeight + 2 * m.margin;
}

// When gApp.dpi is still 0, 96 is used instead.
BrowseGridMetrics BrowseGridCurrentMetrics() { return BrowseGridMetricsFor(gBrowse.tile, gApp.dpi ? gApp.dpi : 96); }

// Without a grid window this returns an empty rect, so the column count falls back to 1 and the
// visible height to 0.
static RECT GridClient() {
    RECT rc = {0, 0, 0, 0};
    if (gBrowse.grid) GetClientRect(gBrowse.grid, &rc);
    return rc;
}

i32 BrowseGridColumns() { return BrowseGridColumnsFor(GridClient().right, BrowseGridCurrentMetrics()); }
static i32 BrowseGridCellHeight() { return BrowseGridCurrentMetrics().cellHeight; }

// The item's cell in client pixels for the given metrics, column count and scroll offset.
static Rect BrowseGridCellRectFor(i32 index, const BrowseGridMetrics &m, i32 columns, i32 scroll) {
    // Cells fill row by row. For example, index 5 with 4 columns lies at column 1 of row 1.
    // `scroll` is subtracted so the result is in client pixels; ScrollIntoView passes 0 to get
    // content coordinates.
    i32 x = m.margin + (index % columns) * m.cellWidth, y = m.margin + (index / columns) * m.cellHeight - scroll;
    return Rect{x, y, x + m.cellWidth, y + m.cellHeight};
}

Rect BrowseGridCellRect(i32 index) {
    return BrowseGridCellRectFor(index, BrowseGridCurrentMetrics(), BrowseGridColumns(), gBrowse.scroll);
}

// The client y plus the scroll offset gives a content y. Points in the left or top margin, right
// of the last column or past the last item all return -1. The row index is widened to i64 before
// multiplying.
i32 BrowseGridHitTest(i32 x, i32 y) {
    BrowseGridMetrics m = BrowseGridCurrentMetrics();
    i32 c = BrowseGridColumns();
    i32 cy = y + gBrowse.scroll;
    if (x < m.margin || cy < m.margin) return -1;
    i32 column = (x - m.margin) / m.cellWidth, row = (cy - m.margin) / m.cellHeight;
    if (column >= c) return -1;
    i64 index = (i64)row * c + column;
    return index < gBrowse.count ? (i32)index : -1;
}

// ---- Selection ---------------------------------------------------------------------------------

static void SelectNone() {
    for (i32 i = 0; i < gBrowse.count; i++) gBrowse.items[i].selected = 0;
}

// Both ends are included and their order does not matter. Both must be valid item indexes.
static void SelectRange(i32 a, i32 b) {
    for (i32 i = MinI(a, b); i <= MaxI(a, b); i++) gBrowse.items[i].selected = 1;
}

// The whole grid is repainted because the focus ring moves. BrowseSelectionChanged is called only
// when the focused index actually changes.
static void SetFocusItem(i32 index) {
    i32 old = gBrowse.focus;
    gBrowse.focus = index;
    if (gBrowse.grid) InvalidateRect(gBrowse.grid, nullptr, FALSE);
    if (old != index) BrowseSelectionChanged();
}

// Shift with a valid anchor selects anchor..index and leaves the anchor in place; Ctrl+Shift adds
// that range to the current selection. Shift without an anchor behaves like starting a range. Ctrl
// alone toggles the item. A plain click selects only the item. The last three cases all move the
// anchor here.
void BrowseClickSelect(i32 index, bool ctrl, bool shift) {
    if (index < 0 || index >= gBrowse.count) return;
    BrowseItem *it = &gBrowse.items[index];
    if (shift && gBrowse.anchor >= 0 && gBrowse.anchor < gBrowse.count) {
        if (!ctrl) SelectNone();
        SelectRange(gBrowse.anchor, index);
    } else if (shift) {
        it->selected = ctrl ? !it->selected : 1;
        gBrowse.anchor = index;
    } else if (ctrl) {
        it->selected = !it->selected;
        gBrowse.anchor = index;
    } else {
        SelectNone();
        it->selected = 1;
        gBrowse.anchor = index;
    }
    SetFocusItem(index);
}

// Scrolls so that the item's cell lies inside the view with a 10-pixel margin.
static void ScrollIntoView(i32 index) {
    // Two cases. If the cell's top minus the pad lies above the view, the view scrolls to that
    // point: top 400 with pad 10 and scroll 500 scrolls to 390. If the bottom plus the pad lies
    // below the view, its bottom is aligned instead: bottom 900, height 600 gives 310.
    Rect cell = BrowseGridCellRectFor(index, BrowseGridCurrentMetrics(), BrowseGridColumns(), 0);
    i32 top = cell.y0, bottom = cell.y1;
    i32 height = GridClient().bottom, pad = PanelScale(10);
    if (top - pad < gBrowse.scroll)
        BrowseUpdateScroll(top - pad);
    else if (bottom + pad > gBrowse.scroll + height)
        BrowseUpdateScroll(bottom + pad - height);
}

// The index is clamped, so Page Down near the end stops on the last item. Shift rebuilds the
// selection from the anchor, falling back to the focus or the target when there is no anchor. Ctrl
// alone moves only the focus and leaves the selection as it is.
void BrowseMoveFocus(i32 index, bool shift, bool ctrl) {
    if (gBrowse.count == 0) return;
    index = ClampI(index, 0, gBrowse.count - 1);
    if (shift) {
        if (gBrowse.anchor < 0 || gBrowse.anchor >= gBrowse.count)
            gBrowse.anchor = gBrowse.focus >= 0 ? gBrowse.focus : index;
        SelectNone();
        SelectRange(gBrowse.anchor, index);
    } else if (!ctrl) {
        SelectNone();
        gBrowse.items[index].selected = 1;
        gBrowse.anchor = index;
    }
    ScrollIntoView(index);
    SetFocusItem(index);
}

// With nothing selected, the focused item becomes the selection. If any selected item is a folder,
// the first one is opened and the other selected items are ignored.
void BrowseOpenSelected() {
    if (gBrowse.count == 0) return;
    i32 selected = 0;
    for (i32 i = 0; i < gBrowse.count; i++) selected += gBrowse.items[i].selected;
    if (selected == 0) {
        if (gBrowse.focus < 0 || gBrowse.focus >= gBrowse.count) return;
        gBrowse.items[gBrowse.focus].selected = 1;
        if (gBrowse.grid) InvalidateRect(gBrowse.grid, nullptr, FALSE);
    }
    for (i32 i = 0; i < gBrowse.count; i++) {
        if (gBrowse.items[i].selected && gBrowse.items[i].folder) {
            wchar_t path[260];
            CopyWide(path, 260, gBrowse.items[i].path);
            BrowseGoTo(path, true);
            return;
        }
    }
    // The array is sized for every item, so it can hold any number of selected ones. At this point
    // n is at least 1, since something was selected or the focus was selected above.
    const wchar_t **paths = (const wchar_t **)XMalloc((size_t)gBrowse.count * sizeof(wchar_t *));
    i32 n = 0;
    for (i32 i = 0; i < gBrowse.count; i++)
        if (gBrowse.items[i].selected) paths[n++] = gBrowse.items[i].path;
    if (n == 1) {
        // Opening shows a tab and may show a message: work from a copy of the path.
        wchar_t path[260];
        CopyWide(path, 260, paths[0]);
        XFree(paths);
        FileOpenPath(gApp.mainWnd, path);
        return;
    }
    // Several files are one request to the queue of files to open (which copies the paths): it
    // asks first when they are many and opens them on the main loop's turns.
    OpenQueueAdd(paths, n, OpenQueueFiles);
    XFree(paths);
}

// ---- Painting ----------------------------------------------------------------------------------

void BrowseGridFreeBackBuffer() { PaintBufferFree(&gBrowse.gridBuffer); }

// `pixels` must hold width*height 32-bit values. The result is null when CreateDIBSection fails.
static HBITMAP MakeDib(const u32 *pixels, i32 width, i32 height) {
    BITMAPINFO bi = UiTopDownDib(width, height);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) memcpy(bits, pixels, (size_t)width * height * 4);
    return bitmap;
}

// The item's cell bitmap at the drawn size w x h, rebuilt from the thumbnail when its size
// differs. The thumbnail is read under the lock; only this thread frees it.
static HBITMAP CellBitmap(BrowseItem *it, i32 w, i32 h, double scale) {
    // The cached bitmap is reused while the drawn size is unchanged. Only the pointer and sizes
    // are read under the lock. Resampling uses mode 3 when the thumbnail shrinks below half its
    // size and mode 1 otherwise. After a failed build the cached sizes are zeroed, so the next
    // paint tries again.
    if (it->cellBitmap && it->cellBitmapWidth == w && it->cellBitmapHeight == h) return it->cellBitmap;
    EnterCriticalSection(&gBrowse.lock);
    const u32 *thumb = it->thumb;
    i32 tw = it->thumbWidth, th = it->thumbHeight;
    LeaveCriticalSection(&gBrowse.lock);
    if (!thumb) return nullptr;
    u32 *scaled = nullptr;
    if (w != tw || h != th) scaled = ImgResample(thumb, tw, th, w, h, scale < 0.5 ? 3 : 1);
    HBITMAP bitmap = MakeDib(scaled ? scaled : thumb, w, h);
    XFree(scaled);
    if (it->cellBitmap) DeleteObject(it->cellBitmap);
    it->cellBitmap = bitmap;
    it->cellBitmapWidth = bitmap ? w : 0;
    it->cellBitmapHeight = bitmap ? h : 0;
    return bitmap;
}

// The longer side is fitted into the square box and is never enlarged. For example, box 160 and a
// 256x128 thumbnail give scale 0.625 and a 160x80 image, centred 40 pixels down. Otherwise a
// rounded square half the box's size is drawn, with "?" for state 3 (failed).
static void PaintThumb(HDC dc, BrowseItem *it, Rect box) {
    i32 size = box.x1 - box.x0;
    EnterCriticalSection(&gBrowse.lock);
    i32 state = it->state, tw = it->thumbWidth, th = it->thumbHeight;
    bool ready = state == 2 && it->thumb;
    LeaveCriticalSection(&gBrowse.lock);
    if (ready && tw > 0 && th > 0) {
        double scale = (double)size / (tw > th ? tw : th);
        if (scale > 1) scale = 1;
        i32 w = MaxI(1, (i32)(tw * scale + 0.5)), h = MaxI(1, (i32)(th * scale + 0.5));
        if (HBITMAP bitmap = CellBitmap(it, w, h, scale)) {
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, bitmap);
            BitBlt(dc, box.x0 + (size - w) / 2, box.y0 + (size - h) / 2, w, h, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
            return;
        }
    }
    i32 half = size / 2;
    UiFillRoundRect(dc, box.x0 + (size - half) / 2, box.y0 + (size - half) / 2, half, half, PanelScale(6),
                    gApp.clrPanel);
    if (state == 3) {
        RECT r = PanelRectToRECT(box);
        UiDrawText(dc, L"?", &r, gApp.clrTextDim, DT_CENTER | DT_VCENTER | DT_SINGLELINE, gApp.fontTitle);
    }
}

// Selected tiles get the canvas colour blended toward the accent with weight 70. Hover shading
// shows only on unselected tiles. The focus ring is stroked on top in either case. The name line
// starts 12 scaled pixels below the cell top plus the box size, which is 3 below the box itself.
static void PaintItem(HDC dc, i32 index, const BrowseGridMetrics &m, i32 columns) {
    BrowseItem *it = &gBrowse.items[index];
    Rect cell = BrowseGridCellRectFor(index, m, columns, gBrowse.scroll);
    i32 t = m.box, inset = PanelScale(4), radius = PanelScale(8), pad = PanelScale(9);
    Rect tile = {cell.x0 + inset, cell.y0 + inset, cell.x1 - inset, cell.y1 - inset};
    i32 tw = tile.x1 - tile.x0, th = tile.y1 - tile.y0;
    if (it->selected)
        UiFillRoundRect(dc, tile.x0, tile.y0, tw, th, radius, LerpArgb(gApp.clrCanvas, gApp.clrAccent, 70));
    else if (index == gBrowse.hover)
        UiFillRoundRect(dc, tile.x0, tile.y0, tw, th, radius, gApp.clrHover);
    if (index == gBrowse.focus) UiStrokeRoundRect(dc, tile.x0, tile.y0, tw, th, radius, PanelScale(2), gApp.clrAccent);
    Rect box = {cell.x0 + pad, cell.y0 + pad, cell.x0 + pad + t, cell.y0 + pad + t};
    if (it->folder) {
        i32 size = t / 2;
        DrawIcon(dc, ICON_FOLDER, box.x0 + (t - size) / 2, box.y0 + (t - size) / 2, size, gApp.clrTextDim,
                 gApp.clrAccent);
    } else {
        PaintThumb(dc, it, box);
    }
    i32 nameTop = cell.y0 + t + PanelScale(12);
    RECT name = {cell.x0 + PanelScale(6), nameTop, cell.x1 - PanelScale(6), nameTop + PanelScale(21)};
    UiDrawText(dc, PathFileName(it->path), &name, gApp.clrText, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
               gApp.fontUi);
    // The dimensions line appears only once a loader has reported the image's own size.
    if (!it->folder && it->fullWidth > 0) {
        wchar_t size[48];
        swprintf(size, 48, L"%d \u00d7 %d", it->fullWidth, it->fullHeight);
        RECT r = {name.left, name.bottom, name.right, name.bottom + PanelScale(18)};
        UiDrawText(dc, size, &r, gApp.clrTextDim, DT_CENTER | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                   gApp.fontSmall);
    }
}

// Only the update rect is cleared, but the empty-folder message is centred in the whole client.
// Rows are taken from the update rect's content span: with top 0, scroll 500, margin 10 and cell
// height 216, the first row is 2. The loop stops at the first index past the count, since every
// later index is larger.
static void PaintGrid(HDC dc, RECT client, RECT update) {
    UiFillRect(dc, &update, gApp.clrCanvas);
    if (gBrowse.count == 0) {
        UiDrawText(dc, L"No images in this folder", &client, gApp.clrTextDim, DT_CENTER | DT_VCENTER | DT_SINGLELINE,
                   gApp.fontUi);
        return;
    }
    BrowseGridMetrics m = BrowseGridCurrentMetrics();
    i32 c = BrowseGridColumnsFor(client.right, m);
    i32 first = MaxI(0, (update.top + gBrowse.scroll - m.margin) / m.cellHeight);
    i32 last = (update.bottom + gBrowse.scroll - m.margin) / m.cellHeight;
    for (i32 row = first; row <= last; row++)
        for (i32 col = 0; col < c; col++) {
            i64 i = (i64)row * c + col;
            if (i >= gBrowse.count) return;
            PaintItem(dc, (i32)i, m, c);
        }
}

static void OnGridPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    const RECT &u = ps.rcPaint;
    // Drawing goes to a client-sized back buffer and only the update rect is copied to the screen.
    // If the buffer cannot be started, nothing is drawn, but EndPaint still runs.
    if (HDC back = PaintBufferBegin(&gBrowse.gridBuffer, dc, rc.right, rc.bottom, u)) {
        PaintGrid(back, rc, u);
        PaintBufferEnd(&gBrowse.gridBuffer, dc, u);
    }
    EndPaint(hwnd, &ps);
}

// ---- Input -------------------------------------------------------------------------------------

static void InvalidateItem(i32 index) {
    // Indexes outside the items are ignored, so clearing a hover of -1 is harmless.
    if (!gBrowse.grid || index < 0 || index >= gBrowse.count) return;
    Rect r = BrowseGridCellRect(index);
    RECT rc = PanelRectToRECT(r);
    InvalidateRect(gBrowse.grid, &rc, FALSE);
}

// Both the old and the new hovered cells are repainted.
static void SetHover(i32 index) {
    if (index == gBrowse.hover) return;
    InvalidateItem(gBrowse.hover);
    gBrowse.hover = index;
    InvalidateItem(index);
}

// A page is the number of whole rows that fit, times the column count. For example, height 650
// with cell height 216 and 4 columns moves 12 items. With no focus, most movement keys focus item
// 0. `f` is checked against the count because the focus may lie beyond the current items.
static void OnGridKey(HWND hwnd, u32 vk, bool system) {
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0;
    bool alt = system || GetKeyState(VK_MENU) < 0;
    i32 c = BrowseGridColumns(), f = gBrowse.focus, has = f >= 0;
    i32 height = GridClient().bottom;
    i32 page = MaxI(1, height / MaxI(BrowseGridCellHeight(), 1)) * c;
    switch (vk) {
    case VK_LEFT:
    case VK_RIGHT:
        if (alt)
            BrowseHistoryStep(vk == VK_LEFT ? -1 : 1);
        else
            BrowseMoveFocus(has ? f + (vk == VK_LEFT ? -1 : 1) : 0, shift, ctrl);
        break;
    case VK_UP: BrowseMoveFocus(has ? f - c : 0, shift, ctrl); break;
    case VK_DOWN: BrowseMoveFocus(has ? f + c : 0, shift, ctrl); break;
    case VK_PRIOR: BrowseMoveFocus(has ? f - page : 0, shift, ctrl); break;
    case VK_NEXT: BrowseMoveFocus(has ? f + page : 0, shift, ctrl); break;
    case VK_HOME: BrowseMoveFocus(0, shift, ctrl); break;
    case VK_END: BrowseMoveFocus(gBrowse.count - 1, shift, ctrl); break;
    case VK_SPACE:
        if (has && f < gBrowse.count) {
            gBrowse.items[f].selected = !gBrowse.items[f].selected;
            InvalidateItem(f);
        }
        break;
    // Ctrl+A selects every file and deselects every folder.
    case 'A':
        if (ctrl) {
            for (i32 i = 0; i < gBrowse.count; i++) gBrowse.items[i].selected = !gBrowse.items[i].folder;
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        break;
    case VK_RETURN:
        // Enter adds the focused item to any existing selection, then opens the whole selection.
        if (has && f < gBrowse.count && !gBrowse.items[f].selected) {
            gBrowse.items[f].selected = 1;
            InvalidateItem(f);
        }
        BrowseOpenSelected();
        break;
    case VK_BACK: BrowseGoUp(); break;
    case VK_F5: BrowseRefresh(); break;
    case VK_BROWSER_BACK: BrowseHistoryStep(-1); break;
    case VK_BROWSER_FORWARD: BrowseHistoryStep(1); break;
    }
}

// The window takes keyboard focus first, so later keys reach the grid. A right-click on an already
// selected item keeps the selection for the context menu. Clicking empty space clears the
// selection unless Ctrl or Shift is held.
static void OnGridButtonDown(HWND hwnd, i32 x, i32 y, WPARAM keys, bool right) {
    SetFocus(hwnd);
    bool ctrl = keys & MK_CONTROL, shift = keys & MK_SHIFT;
    i32 hit = BrowseGridHitTest(x, y);
    if (hit >= 0) {
        if (right && gBrowse.items[hit].selected)
            SetFocusItem(hit);
        else
            BrowseClickSelect(hit, ctrl, shift);
    } else if (!ctrl && !shift) {
        SelectNone();
        InvalidateRect(hwnd, nullptr, FALSE);
    }
}

// The item is added to the selection, and then every selected item is opened, not only the clicked
// one.
static void OnGridDoubleClick(i32 x, i32 y) {
    i32 hit = BrowseGridHitTest(x, y);
    if (hit < 0) return;
    if (!gBrowse.items[hit].selected) {
        gBrowse.items[hit].selected = 1;
        InvalidateItem(hit);
    }
    BrowseOpenSelected();
}

// Ctrl+wheel changes the tile size by 20 per notch; the integer division makes deltas under
// WHEEL_DELTA change nothing. Plain scrolling is proportional: 80 scaled pixels per full notch, so
// a delta of 60 scrolls 40.
static void OnGridWheel(i32 delta, WPARAM keys) {
    if (keys & MK_CONTROL) {
        BrowseSetTile(gBrowse.tile + 20 * (delta / WHEEL_DELTA), false);
        return;
    }
    BrowseUpdateScroll(gBrowse.scroll - MulDiv(delta, PanelScale(80), WHEEL_DELTA));
}

// A line step is 40 scaled pixels and a page step is 90% of the client height. Thumb dragging
// reads the 32-bit track position from GetScrollInfo rather than the 16-bit position in wParam.
static void OnGridVScroll(HWND hwnd, i32 code) {
    i32 height = GridClient().bottom;
    switch (code) {
    case SB_LINEUP: BrowseUpdateScroll(gBrowse.scroll - PanelScale(40)); break;
    case SB_LINEDOWN: BrowseUpdateScroll(gBrowse.scroll + PanelScale(40)); break;
    case SB_PAGEUP: BrowseUpdateScroll(gBrowse.scroll - height * 9 / 10); break;
    case SB_PAGEDOWN: BrowseUpdateScroll(gBrowse.scroll + height * 9 / 10); break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: {
        SCROLLINFO si = {};
        si.cbSize = sizeof si;
        si.fMask = SIF_TRACKPOS;
        GetScrollInfo(hwnd, SB_VERT, &si);
        BrowseUpdateScroll(si.nTrackPos);
        break;
    }
    case SB_TOP: BrowseUpdateScroll(0); break;
    // The largest i32 is passed as the target offset.
    case SB_BOTTOM: BrowseUpdateScroll(0x7FFFFFFF); break;
    }
}

// The menu is built for the focused item. An lp of -1 marks a keyboard-invoked menu, which is
// placed 10 scaled pixels inside the client's top-left corner. The path is copied before the menu
// runs so Explorer gets the item shown in the menu. "Open" acts on the whole selection.
static void OnGridContextMenu(HWND hwnd, LPARAM lp) {
    if (gBrowse.focus < 0 || gBrowse.focus >= gBrowse.count) return;
    POINT pt = {(short)LOWORD(lp), (short)HIWORD(lp)};
    if (lp == -1) {
        pt = POINT{PanelScale(10), PanelScale(10)};
        ClientToScreen(hwnd, &pt);
    }
    const BrowseItem *it = &gBrowse.items[gBrowse.focus];
    enum { IdOpen = 1, IdExplorer = 2 };
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, IdOpen, it->folder ? L"Open Folder" : L"Open");
    if (!it->folder) AppendMenuW(menu, MF_STRING, IdExplorer, L"Show in Explorer");
    wchar_t path[260];
    CopyWide(path, 260, it->path);
    i32 chosen = (i32)PostedFilterPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON, pt.x, pt.y, hwnd);
    DestroyMenu(menu);
    if (chosen == IdOpen) {
        BrowseOpenSelected();
    } else if (chosen == IdExplorer) {
        wchar_t params[280];
        swprintf(params, 280, L"/select,\"%ls\"", path);
        PostedFilterSystemLoop loop;  // the shell may wait for its start with a loop of its own
        ShellExecuteW(nullptr, L"open", L"explorer.exe", params, nullptr, SW_SHOWNORMAL);
    }
}

// The background is not erased because each paint fills its update rect from the back buffer.
// DLGC_WANTALLKEYS keeps arrows, Enter and other keys for the grid. Only Alt+Left and Alt+Right
// are taken from WM_SYSKEYDOWN; other system keys go to DefWindowProcW.
LRESULT CALLBACK BrowseGridWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: OnGridPaint(hwnd); return 0;
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_KEYDOWN: OnGridKey(hwnd, (u32)wp, false); return 0;
    case WM_SYSKEYDOWN:
        if (wp == VK_LEFT || wp == VK_RIGHT) {
            OnGridKey(hwnd, (u32)wp, true);
            return 0;
        }
        break;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
        OnGridButtonDown(hwnd, (short)LOWORD(lp), (short)HIWORD(lp), wp, msg == WM_RBUTTONDOWN);
        return 0;
    case WM_LBUTTONDBLCLK: OnGridDoubleClick((short)LOWORD(lp), (short)HIWORD(lp)); return 0;
    case WM_MOUSEMOVE: {
        PanelTrackLeave(hwnd);
        SetHover(BrowseGridHitTest((short)LOWORD(lp), (short)HIWORD(lp)));
        return 0;
    }
    case WM_MOUSELEAVE: SetHover(-1); return 0;
    case WM_MOUSEWHEEL: OnGridWheel(GET_WHEEL_DELTA_WPARAM(wp), GET_KEYSTATE_WPARAM(wp)); return 0;
    case WM_VSCROLL: OnGridVScroll(hwnd, LOWORD(wp)); return 0;
    // A new height can change the allowed scroll range, so the current offset is passed through
    // BrowseUpdateScroll again.
    case WM_SIZE:
        BrowseUpdateScroll(gBrowse.scroll);
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_TIMER:
        if (wp == BrowseGridTimer) BrowseOnGridTimer(hwnd);
        return 0;
    case MsgThumbReady: BrowseOnThumbReady(wp, lp); return 0;
    case WM_CONTEXTMENU: OnGridContextMenu(hwnd, lp); return 0;
    // WM_XBUTTONUP handlers return TRUE when they handle the message.
    case WM_XBUTTONUP: BrowseXButton(msg, wp); return TRUE;
    case WM_DESTROY:
        KillTimer(hwnd, BrowseGridTimer);
        // gBrowse.grid is cleared only if it still refers to this window.
        if (gBrowse.grid == hwnd) gBrowse.grid = nullptr;
        BrowseGridFreeBackBuffer();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}
