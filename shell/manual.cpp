// The manual window: the embedded manual laid out by manual_layout.cpp, painted from its
// display list, with find, match stepping, a CONTENTS list and a slim scroll bar of its own.
// UI thread only. Sizes are designed at 96 DPI and scaled by the DPI the window opened with.
#include "shell/manual.h"

#include <commctrl.h>
#include <windowsx.h>

#include <cwctype>

#include "dialogs/dialog.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/paint_buffer.h"
#include "shell/theme.h"

// The one manual window's state; zeroed while no window exists.
struct ManualViewer {
    HWND wnd, find;
    WNDPROC findProc;     // the edit control's own procedure
    i32 dpi;              // the program's DPI when the window opened
    i32 sidebar;          // sidebar width in pixels
    i32 scroll;           // document pixels, 0..max(content height - client height, 0)
    i32 contentsScroll;   // pixels of the CONTENTS list
    i32 hoverRow;         // hovered contents row, -1 none
    i32 hoverButton;      // 0 none, 1 previous, 2 next
    bool dragging;        // the scroll thumb is being dragged
    i32 grab;             // pointer y minus thumb top at the start of the drag
    wchar_t findText[MANUAL_FIND_CHARS + 1];
    i32 current;          // the current match
    ManualDisplay display;
    ManualSearchData search;
    PaintBuffer paint;    // kept from one paint to the next, freed with the window
};

static ManualViewer gManual;
static bool gManualClassRegistered;

static i32 S(i32 value) { return MulDiv(value, gManual.dpi ? gManual.dpi : 96, 96); }

// ---- Geometry ------------------------------------------------------------------------------

// The slim scroll bar's thumb: false when the content fits; else its top and length.
bool ManualScrollThumb(i32 clientHeight, i32 contentHeight, i32 scroll, i32 dpi, i32 *position,
                       i32 *length) {
    // With no overflow there is nothing to scroll, so no thumb is drawn; a content height of 0 or
    // less also returns here.
    if (clientHeight >= contentHeight || contentHeight <= 0) return false;
    // The thumb length is in proportion to the visible share of the content, but never shorter
    // than 30 px at 96 DPI, so it stays grabbable on a long manual. For example, with a client
    // height of 600 and a content height of 1800, the length is 600*600/1800 = 200.
    i32 len = MaxI((i32)((i64)clientHeight * clientHeight / contentHeight), MulDiv(30, dpi, 96));
    len = MinI(len, clientHeight);
    i64 range = contentHeight - clientHeight;
    *length = len;
    *position = (i32)(((i64)(clientHeight - len) * scroll * 2 + range) / (2 * range));
    return true;
}

// Previous (which 0) and next (1) match buttons: 26 x 26 at y 50, next ending 12 px inside
// the sidebar, previous 28 px further left.
void ManualMatchButtonRect(RECT *out, i32 which, i32 sidebarWidth, i32 dpi) {
    // At 96 DPI with a 230 px sidebar, next spans 192..218 and previous spans 164..190, leaving a
    // 2 px gap between them.
    i32 right = sidebarWidth - MulDiv(12, dpi, 96) - (which == 0 ? MulDiv(28, dpi, 96) : 0);
    out->left = right - MulDiv(26, dpi, 96);
    out->right = right;
    out->top = MulDiv(50, dpi, 96);
    out->bottom = MulDiv(76, dpi, 96);
}

// How far the CONTENTS list scrolls: never below 0, even when the list is shorter than the
// window.
i32 ManualContentsScrollMax(i32 entries, i32 clientHeight, i32 dpi) {
    // Rows are 26 px each, starting 114 px down below the CONTENTS label. For example, 10 entries
    // in a 300 px client at 96 DPI can scroll 260+114-300 = 74 px.
    return MaxI(MulDiv(26, dpi, 96) * entries + MulDiv(114, dpi, 96) - clientHeight, 0);
}

// The contents row under client y, or -1.
i32 ManualContentsRowAt(i32 y, i32 contentsScroll, i32 entries, i32 dpi) {
    i32 top = MulDiv(114, dpi, 96);
    if (y < top) return -1;
    // The contents scroll is added back so the row index counts from the first entry, not the
    // first visible row. At 96 DPI, y 150 with no scroll gives (150-114)/26 = row 1.
    i32 row = (y - top + contentsScroll) / MulDiv(26, dpi, 96);
    return row < entries ? row : -1;
}

// The highest document scroll for a given client height; it is 0 when the whole manual fits.
static i32 ScrollMax(i32 clientHeight) { return MaxI(gManual.display.contentHeight - clientHeight, 0); }

static i32 ClientHeight(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // A client rect always starts at 0,0, so its bottom is the height.
    return rc.bottom;
}

// ---- Search --------------------------------------------------------------------------------

// The find text as a query: lowercased, blanks and tabs around it dropped, every run of them
// inside turned into one blank, at most 126 characters. Returns its length.
i32 ManualBuildQuery(const wchar_t *findText, wchar_t *query) {
    i32 n = 0;
    bool gap = false;
    for (const wchar_t *p = findText; *p && n < 126; p++) {
        if (*p == L' ' || *p == L'\t') {
            // A blank only opens a gap after some character was kept, so leading blanks vanish. A
            // gap still pending when the text ends is never written, so trailing blanks vanish
            // too.
            gap = n > 0;
            continue;
        }
        if (gap) {
            query[n++] = L' ';
            gap = false;
            // The separating blank can use up the last slot; stopping here keeps room for the
            // terminator in the caller's 127-wide buffer.
            if (n >= 126) break;
        }
        query[n++] = (wchar_t)towlower(*p);
    }
    // For example, "  Foo\t  Bar " becomes "foo bar" with length 7.
    query[n] = 0;
    return n;
}

void ManualSearchFree(ManualSearchData *s) {
    XFree(s->index);
    XFree(s->runStart);
    XFree(s->matchY);
    XFree(s->highlights);
    *s = ManualSearchData{};
}

void ManualSearchBuildIndex(ManualSearchData *s, const ManualDisplay *d) {
    i64 total = 0;
    // One extra slot per run holds the separating blank, so a query can match across the end of
    // one run and the start of the next.
    for (i32 r = 0; r < d->runCount; r++) total += d->runs[r].length + 1;
    // Buffers only grow. The +1 is for the terminator that wcsstr needs.
    if (total + 1 > s->indexCapacity) {
        s->indexCapacity = (i32)(total + 1);
        s->index = (wchar_t *)XRealloc(s->index, (size_t)s->indexCapacity * sizeof(wchar_t));
    }
    // runStart keeps one more entry than there are runs. The last entry is the index length, which
    // ends the final run's range.
    if (d->runCount + 1 > s->runStartCapacity) {
        s->runStartCapacity = d->runCount + 1;
        s->runStart = (i32 *)XRealloc(s->runStart, (size_t)s->runStartCapacity * sizeof(i32));
    }
    i32 at = 0;
    for (i32 r = 0; r < d->runCount; r++) {
        s->runStart[r] = at;
        const ManualTextRun *run = &d->runs[r];
        // The index is lowercased here, matching the lowercased query, which makes the search
        // case-insensitive.
        for (i32 i = 0; i < run->length; i++) s->index[at++] = (wchar_t)towlower(run->text[i]);
        s->index[at++] = L' ';
    }
    s->runStart[d->runCount] = at;
    s->index[at] = 0;
    s->indexLength = at;
    s->runCount = d->runCount;
    // Old matches point into the previous layout's runs, so they are dropped until ManualSearchRun
    // runs again.
    s->matchCount = 0;
    s->highlightCount = 0;
}

// The run whose index range holds offset.
static i32 RunAtOffset(const ManualSearchData *s, i32 offset) {
    // A binary search for the last run whose start is at or below offset. For runStart {0,4,9} and
    // offset 6, mid 1 (4<=6) moves lo to 1, then mid 2 (9>6) moves hi to 1, giving run 1.
    i32 lo = 0, hi = s->runCount - 1;
    while (lo < hi) {
        // Rounding mid up is needed because lo = mid would otherwise loop forever when hi = lo+1.
        i32 mid = (lo + hi + 1) / 2;
        if (s->runStart[mid] <= offset)
            lo = mid;
        else
            hi = mid - 1;
    }
    return lo;
}

static void AddHighlight(ManualSearchData *s, i32 run, i32 first, i32 end, i32 match) {
    if (s->highlightCount == s->highlightCapacity) {
        // The highlight array doubles from 256, so the cost of growth stays proportional to the
        // number of highlights.
        s->highlightCapacity = s->highlightCapacity ? s->highlightCapacity * 2 : 256;
        s->highlights = (ManualHighlight *)XRealloc(
            s->highlights, (size_t)s->highlightCapacity * sizeof *s->highlights);
    }
    s->highlights[s->highlightCount++] = ManualHighlight{run, first, end, match};
}

// Finds the query of findText in the index: non-overlapping plain substrings, at most 3000.
void ManualSearchRun(ManualSearchData *s, const ManualDisplay *d, const wchar_t *findText) {
    s->matchCount = 0;
    s->highlightCount = 0;
    wchar_t query[127];
    i32 q = ManualBuildQuery(findText, query);
    // An empty query, or an index that was never built, leaves zero matches and zero highlights.
    if (q == 0 || !s->index || s->runCount == 0) return;
    // The match position array is allocated once, at its full size, and kept until
    // ManualSearchFree.
    if (!s->matchY) s->matchY = (i32 *)XMalloc(MANUAL_MAX_MATCHES * sizeof(i32));
    const wchar_t *from = s->index;
    while (s->matchCount < MANUAL_MAX_MATCHES) {
        const wchar_t *hit = wcsstr(from, query);
        if (!hit) break;
        i32 start = (i32)(hit - s->index), end = start + q;
        i32 r = RunAtOffset(s, start);
        i32 match = s->matchCount++;
        // A match scrolls to the line of the run where it starts, even when it continues into
        // later runs.
        s->matchY[match] = d->runs[r].y;
        // One highlight is added for each run that the match touches. The loop stops at the first
        // run that starts at or after the match's end.
        for (; r < s->runCount && s->runStart[r] < end; r++) {
            i32 rs = s->runStart[r];
            i32 first = (start > rs ? start : rs) - rs;
            // The end is clipped to the run's own text, so the separating blank is never
            // highlighted. For runs "abc" (0..3) and "de" (from 4), "c d" at 2..5 gives [2,3) in
            // run 0 and [0,1) in run 1.
            i32 last = (end < rs + d->runs[r].length ? end : rs + d->runs[r].length) - rs;
            if (last > first) AddHighlight(s, r, first, last, match);
        }
        // Searching resumes after the whole hit, so matches never overlap. In "aaaa", the query
        // "aa" counts twice.
        from = hit + q;
    }
}

// Searches the window's current find text in its current layout.
void ManualSearch() { ManualSearchRun(&gManual.search, &gManual.display, gManual.findText); }

// ---- Layout, scrolling and matches ---------------------------------------------------------

// Lays the manual out again when the client width changed, and puts the search, the current
// match and the scroll position in line with the new list.
static void EnsureLayout(HWND hwnd) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    // The layout width doubles as a staleness mark. WM_SIZE and ManualApplyTheme set it to -1, so
    // the next paint lays the manual out again.
    if (gManual.display.width == rc.right) return;
    if (!ManualFontsExist()) ManualCreateFonts();
    ManualLayout(&gManual.display, rc.right, gManual.sidebar);
    // A new layout has new runs, so the index, the matches and the highlights are all rebuilt from
    // it.
    ManualSearchBuildIndex(&gManual.search, &gManual.display);
    ManualSearch();
    // The current match keeps its number when that number still exists; otherwise it returns to
    // the first match.
    if (gManual.current >= gManual.search.matchCount) gManual.current = 0;
    // The content height may have shrunk with the new width, so the scroll position is clamped to
    // the new range.
    gManual.scroll = ClampI(gManual.scroll, 0, ScrollMax(rc.bottom));
}

static void SetScroll(HWND hwnd, i32 scroll) {
    // Every scroll change is clamped to 0..ScrollMax. The whole client area is repainted, without
    // erasing, because the sidebar's current contents entry and the scroll bar depend on the
    // scroll too.
    gManual.scroll = ClampI(scroll, 0, ScrollMax(ClientHeight(hwnd)));
    InvalidateRect(hwnd, nullptr, FALSE);
}

void ManualScrollBy(HWND hwnd, i32 pixels) { SetScroll(hwnd, gManual.scroll + pixels); }

void ManualGoToMatch(HWND hwnd, i32 index) {
    i32 n = gManual.search.matchCount;
    if (n <= 0) return;
    // Wraps in both directions. With 5 matches, index -1 gives 4 and index 5 gives 0, so previous
    // and next cycle.
    gManual.current = ((index % n) + n) % n;
    // Puts the match a third of the way down the window. SetScroll clamps this near the top and
    // bottom of the manual.
    SetScroll(hwnd, gManual.search.matchY[gManual.current] - ClientHeight(hwnd) / 3);
}

void ManualPlaceFindBox() {
    if (!gManual.find) return;
    // Sits inside the framed box that PaintSidebar draws from 12 to 44 px, with 6 px of padding
    // each side.
    MoveWindow(gManual.find, S(18), S(18), gManual.sidebar - S(36), S(20), TRUE);
}

// ---- Painting ------------------------------------------------------------------------------

static void FillBox(HDC dc, i32 x0, i32 y0, i32 x1, i32 y1, u32 color) {
    RECT r = {x0, y0, x1, y1};
    UiFillRect(dc, &r, color);
}

static i32 TextWidth(HDC dc, const wchar_t *text, i32 length) {
    if (length <= 0) return 0;
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, length, &size);
    return size.cx;
}

static void PaintDocument(HDC dc, i32 height) {
    const ManualDisplay *d = &gManual.display;
    i32 scroll = gManual.scroll;
    for (i32 i = 0; i < d->rectCount; i++) {
        const ManualRect &r = d->rects[i];
        if (r.y1 - scroll > 0 && r.y0 - scroll < height)
            FillBox(dc, r.x0, r.y0 - scroll, r.x1, r.y1 - scroll, ManualColor(r.color));
    }
    u32 rule = ManualColor(MANUAL_COLOR_RULE);
    for (i32 i = 0; i < d->lineCount; i++) {
        const ManualLine &l = d->lines[i];
        // A horizontal or vertical rule has zero height or width; it is widened to 1 px so FillBox
        // covers something.
        i32 x1 = l.x0 == l.x1 ? l.x1 + 1 : l.x1, y1 = l.y0 == l.y1 ? l.y1 + 1 : l.y1;
        if (y1 - scroll > 0 && l.y0 - scroll < height)
            FillBox(dc, l.x0, l.y0 - scroll, x1, y1 - scroll, rule);
    }

    // Runs are culled by their top. The 60 px margin keeps runs that start above the window, but
    // still reach into it, being painted.
    i32 margin = S(60);
    HGDIOBJ oldFont = SelectObject(dc, ManualFont(MANUAL_FONT_BODY));
    // The current match gets a stronger orange blend; every other match gets a lighter blend of
    // the accent colour.
    u32 currentColor = LerpArgb(gApp.clrPanel, 0xFFE6A21Eu, 200);
    u32 otherColor = LerpArgb(gApp.clrPanel, gApp.clrAccent, 95);
    for (i32 i = 0; i < gManual.search.highlightCount; i++) {
        const ManualHighlight &h = gManual.search.highlights[i];
        const ManualTextRun &run = d->runs[h.run];
        i32 top = run.y - scroll;
        if (top < -margin || top > height) continue;
        SelectObject(dc, ManualFont(run.font));
        // Each highlight's x range is measured with the run's own font, from the widths of the
        // text before first and end, and is padded 1 px on each side.
        i32 x0 = run.x + TextWidth(dc, run.text, h.first) - 1;
        i32 x1 = run.x + TextWidth(dc, run.text, h.end) + 1;
        FillBox(dc, x0, top, x1, top + d->lineStep,
                h.match == gManual.current ? currentColor : otherColor);
    }

    // Highlights are painted before the text, and the text is drawn transparently so the
    // highlights show through.
    SetBkMode(dc, TRANSPARENT);
    for (i32 i = 0; i < d->runCount; i++) {
        const ManualTextRun &run = d->runs[i];
        i32 top = run.y - scroll;
        if (top < -margin || top > height) continue;
        SelectObject(dc, ManualFont(run.font));
        SetTextColor(dc, ThemeGdiColor(ManualColor(run.color)));
        TextOutW(dc, run.x, top, run.text, run.length);
        // Link runs get a 1 px underline in the accent colour, 3 px above the bottom of the line.
        if (run.font == MANUAL_FONT_LINK)
            FillBox(dc, run.x, top + d->lineStep - S(3), run.x + run.width,
                    top + d->lineStep - S(2), gApp.clrAccent);
    }
    SelectObject(dc, oldFont);
}

// A filled triangle 10 px wide in the middle of a match button.
static void PaintArrow(HDC dc, const RECT *r, bool up, u32 color) {
    // Both arrows are 10 px wide and 6 px tall at 96 DPI, centred in the button; up points to the
    // previous match.
    i32 cx = (r->left + r->right) / 2, cy = (r->top + r->bottom) / 2;
    i32 half = S(5), rise = S(3);
    POINT pts[3];
    if (up) {
        pts[0] = {cx - half, cy + rise};
        pts[1] = {cx + half, cy + rise};
        pts[2] = {cx, cy - rise};
    } else {
        pts[0] = {cx - half, cy - rise};
        pts[1] = {cx + half, cy - rise};
        pts[2] = {cx, cy + rise};
    }
    UiFillPolygon(dc, pts, 3, color);
}

static void PaintSidebar(HDC dc, i32 height) {
    i32 sb = gManual.sidebar;
    FillBox(dc, 0, 0, sb, height, gApp.clrField);
    FillBox(dc, sb - 1, 0, sb, height, gApp.clrBorder);
    // A border-coloured box with an edit-coloured inside forms the frame around the find edit
    // control.
    FillBox(dc, S(12), S(12), sb - S(12), S(44), gApp.clrBorder);
    FillBox(dc, S(12) + 1, S(12) + 1, sb - S(12) - 1, S(44) - 1, gApp.clrEdit);

    RECT prev, next;
    ManualMatchButtonRect(&prev, 0, sb, gManual.dpi);
    ManualMatchButtonRect(&next, 1, sb, gManual.dpi);
    // The counter shows only while there is find text; with no matches it reads "No matches" in
    // the accent colour.
    if (gManual.findText[0]) {
        wchar_t counter[40];
        u32 color = gApp.clrTextDim;
        if (gManual.search.matchCount > 0) {
            swprintf(counter, 40, L"%d of %d", gManual.current + 1, gManual.search.matchCount);
        } else {
            CopyWide(counter, 40, L"No matches");
            color = gApp.clrAccent;
        }
        RECT r = {S(14), S(54), prev.left - S(4), prev.bottom};
        UiDrawText(dc, counter, &r, color, DT_LEFT | DT_TOP | DT_SINGLELINE | DT_END_ELLIPSIS,
                   ManualFont(MANUAL_FONT_BODY));
    }
    // The arrows dim when there is nothing to step through. Clicks still reach ManualGoToMatch,
    // which returns at once when there are no matches.
    u32 arrow = gManual.search.matchCount > 0 ? gApp.clrText : gApp.clrTextDim;
    if (gManual.hoverButton == 1) UiFillRect(dc, &prev, gApp.clrHover);
    if (gManual.hoverButton == 2) UiFillRect(dc, &next, gApp.clrHover);
    PaintArrow(dc, &prev, true, arrow);
    PaintArrow(dc, &next, false, arrow);

    i32 saved = SaveDC(dc);
    // Clipping to below 86 px keeps scrolled contents rows from painting over the find box and the
    // match buttons. SaveDC and RestoreDC remove the clip afterwards.
    IntersectClipRect(dc, 0, S(86), sb - 1, height);
    RECT label = {S(16), S(90), sb - S(8), S(112)};
    UiDrawText(dc, L"CONTENTS", &label, gApp.clrTextDim, DT_LEFT | DT_TOP | DT_SINGLELINE,
               ManualFont(MANUAL_FONT_BOLD));
    const ManualDisplay *d = &gManual.display;
    i32 currentEntry = -1;
    for (i32 i = 0; i < d->contentsCount; i++)
        if (d->contents[i].y <= gManual.scroll + S(70)) currentEntry = i;
    i32 rowHeight = S(26);
    for (i32 i = 0; i < d->contentsCount; i++) {
        i32 top = S(114) + i * rowHeight - gManual.contentsScroll;
        // Rows fully hidden above the clip or below the window are skipped.
        if (top + rowHeight <= S(86) || top >= height) continue;
        const ManualContentsEntry &e = d->contents[i];
        if (i == gManual.hoverRow) FillBox(dc, 0, top, sb - 1, top + rowHeight, gApp.clrHover);
        u32 color = e.level <= 2 ? gApp.clrText : gApp.clrTextDim;
        if (i == currentEntry) {
            FillBox(dc, 0, top + S(3), S(3), top + S(3) + S(20), gApp.clrAccent);
            color = gApp.clrAccent;
        }
        // Headings of level 1 and 2 are bold and flush; deeper levels are dim and indented to 30
        // px.
        RECT r = {e.level <= 2 ? S(16) : S(30), top, sb - S(8), top + rowHeight};
        UiDrawText(dc, e.title, &r, color, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                   ManualFont(e.level <= 2 ? MANUAL_FONT_BOLD : MANUAL_FONT_BODY));
    }
    RestoreDC(dc, saved);
}

static void PaintScrollBar(HDC dc, i32 width, i32 height) {
    i32 strip = S(14);
    // The strip is a slight darkening of the panel colour in the dark theme and a slight
    // lightening in the light one.
    u32 back = gApp.dark ? LerpArgb(gApp.clrPanel, 0xFF000000u, 40)
                         : LerpArgb(gApp.clrPanel, 0xFFFFFFFFu, 60);
    FillBox(dc, width - strip, 0, width, height, back);
    i32 pos, len;
    // The bar draws over the document's right 14 px. The thumb is inset 3 px at the sides and 2 px
    // at the ends, and is darker while it is dragged.
    if (ManualScrollThumb(height, gManual.display.contentHeight, gManual.scroll, gManual.dpi, &pos,
                          &len))
        FillBox(dc, width - strip + S(3), pos + S(2), width - S(3), pos + len - S(2),
                LerpArgb(gApp.clrPanel, gApp.clrTextDim, gManual.dragging ? 200 : 120));
}

// Paints the whole client area of the manual window into dc (width x height), laying the
// manual out first when the width changed.
void ManualPaint(HWND hwnd, HDC dc, i32 width, i32 height) {
    EnsureLayout(hwnd);
    // The whole area is filled first, because only the document's rects, lines and runs are
    // painted over it.
    FillBox(dc, 0, 0, width, height, gApp.clrPanel);
    SetBkMode(dc, TRANSPARENT);
    PaintDocument(dc, height);
    // The sidebar is painted after the document, so text laid out under it is covered.
    PaintSidebar(dc, height);
    PaintScrollBar(dc, width, height);
}

static void OnPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT rc;
    GetClientRect(hwnd, &rc);
    RECT area;
    // Only the part of the invalid area inside the client area is painted; an empty intersection
    // paints nothing.
    if (IntersectRect(&area, &ps.rcPaint, &rc)) {
        // When the paint buffer gives no DC, nothing is painted and the area is only validated by
        // EndPaint.
        if (HDC mem = PaintBufferBegin(&gManual.paint, dc, rc.right, rc.bottom, area)) {
            ManualPaint(hwnd, mem, rc.right, rc.bottom);
            PaintBufferEnd(&gManual.paint, dc, area);
        }
    }
    EndPaint(hwnd, &ps);
}

// ---- Input ---------------------------------------------------------------------------------

static void OnFindChanged(HWND hwnd) {
    GetWindowTextW(gManual.find, gManual.findText, MANUAL_FIND_CHARS + 1);
    // The index must match the current width before searching. ManualSearch runs again here
    // because EnsureLayout skips its own search when the width is unchanged.
    EnsureLayout(hwnd);
    ManualSearch();
    if (gManual.search.matchCount == 0) {
        InvalidateRect(hwnd, nullptr, FALSE);
        return;
    }
    // Jumps to the first match from just above the current view on, so typing does not throw the
    // reader back to the top. With no match below, it falls back to the first match.
    i32 first = 0;
    for (i32 i = 0; i < gManual.search.matchCount; i++)
        if (gManual.search.matchY[i] >= gManual.scroll - S(5)) {
            first = i;
            break;
        }
    ManualGoToMatch(hwnd, first);
}

static bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

static bool OnKeyDown(HWND hwnd, WPARAM key) {
    i32 height = ClientHeight(hwnd);
    // One page is 90% of the window, so a line of context stays in view.
    i32 page = height * 9 / 10;
    switch (key) {
    case 'F':
        // A plain F is left to DefWindowProc; only Ctrl+F moves focus to the find box and selects
        // its text.
        if (!KeyDown(VK_CONTROL)) return false;
        SetFocus(gManual.find);
        SendMessageW(gManual.find, EM_SETSEL, 0, -1);
        return true;
    // F3 steps forward and Shift+F3 steps back, wrapping through ManualGoToMatch.
    case VK_F3: ManualGoToMatch(hwnd, gManual.current + (KeyDown(VK_SHIFT) ? -1 : 1)); return true;
    case VK_ESCAPE: DestroyWindow(hwnd); return true;
    case VK_SPACE:
    case VK_NEXT: ManualScrollBy(hwnd, page); return true;
    case VK_PRIOR: ManualScrollBy(hwnd, -page); return true;
    case VK_HOME: SetScroll(hwnd, 0); return true;
    case VK_END: SetScroll(hwnd, ScrollMax(height)); return true;
    case VK_UP: ManualScrollBy(hwnd, -S(50)); return true;
    case VK_DOWN: ManualScrollBy(hwnd, S(50)); return true;
    }
    return false;
}

static void OnMouseWheel(HWND hwnd, i32 delta, i32 screenX, i32 screenY) {
    POINT pt = {screenX, screenY};
    ScreenToClient(hwnd, &pt);
    // One wheel notch (120) is 70 px at 96 DPI. Wheel coordinates are screen ones, hence the
    // ScreenToClient call above.
    i32 pixels = delta * S(70) / 120;
    // Over the sidebar, the wheel scrolls the CONTENTS list instead of the manual; a notch down
    // gives a negative delta and so scrolls further down the list.
    if (pt.x < gManual.sidebar) {
        i32 max = ManualContentsScrollMax(gManual.display.contentsCount, ClientHeight(hwnd),
                                          gManual.dpi);
        gManual.contentsScroll = ClampI(gManual.contentsScroll - pixels, 0, max);
        InvalidateRect(hwnd, nullptr, FALSE);
    } else {
        ManualScrollBy(hwnd, -pixels);
    }
}

static bool InRect(const RECT &r, i32 x, i32 y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

static void OnLButtonDown(HWND hwnd, i32 x, i32 y) {
    // Taking focus from the find box lets the navigation keys reach OnKeyDown after any click.
    SetFocus(hwnd);
    RECT rc;
    GetClientRect(hwnd, &rc);
    if (x < gManual.sidebar) {
        RECT prev, next;
        ManualMatchButtonRect(&prev, 0, gManual.sidebar, gManual.dpi);
        ManualMatchButtonRect(&next, 1, gManual.sidebar, gManual.dpi);
        if (InRect(prev, x, y)) {
            ManualGoToMatch(hwnd, gManual.current - 1);
        } else if (InRect(next, x, y)) {
            ManualGoToMatch(hwnd, gManual.current + 1);
        } else {
            i32 row = ManualContentsRowAt(y, gManual.contentsScroll,
                                          gManual.display.contentsCount, gManual.dpi);
            // A contents click scrolls so that the heading sits 14 px below the top of the window.
            if (row >= 0) SetScroll(hwnd, gManual.display.contents[row].y - S(14));
        }
        return;
    }
    i32 pos, len;
    // Only the right 14 px strip reacts, and only while there is a thumb; other clicks in the
    // document do nothing.
    if (x >= rc.right - S(14) &&
        ManualScrollThumb(rc.bottom, gManual.display.contentHeight, gManual.scroll, gManual.dpi,
                          &pos, &len)) {
        if (y >= pos && y < pos + len) {
            gManual.dragging = true;
            // The grab offset keeps the thumb from jumping under the pointer. Capture keeps mouse
            // moves coming when the pointer leaves the window.
            gManual.grab = y - pos;
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        } else {
            // A click above or below the thumb pages by 90% of the client height toward that side.
            ManualScrollBy(hwnd, y < pos ? -rc.bottom * 9 / 10 : rc.bottom * 9 / 10);
        }
    }
}

static void TrackLeave(HWND hwnd) {
    // Asks for WM_MOUSELEAVE so the hover marks clear when the pointer leaves. It is requested
    // again on each move, because the request ends once the leave message is sent.
    TRACKMOUSEEVENT tme = {sizeof tme, TME_LEAVE, hwnd, 0};
    TrackMouseEvent(&tme);
}

static void OnMouseMove(HWND hwnd, i32 x, i32 y) {
    if (gManual.dragging) {
        i32 height = ClientHeight(hwnd);
        i32 pos, len;
        if (!ManualScrollThumb(height, gManual.display.contentHeight, gManual.scroll, gManual.dpi,
                               &pos, &len))
            return;
        // Maps the thumb's new top over the free track to 0..ScrollMax. For example, with a height
        // of 600, a length of 200 (track 400) and ScrollMax 1200, a top of 200 gives 600. The MaxI
        // call guards the division; SetScroll clamps the result.
        i32 track = MaxI(height - len, 1);
        SetScroll(hwnd, (i32)((i64)(y - gManual.grab) * ScrollMax(height) / track));
        return;
    }
    i32 button = 0, row = -1;
    if (x >= 0 && x < gManual.sidebar) {
        // Above the CONTENTS rows, only the two match buttons can be hovered.
        if (y < S(114)) {
            RECT prev, next;
            ManualMatchButtonRect(&prev, 0, gManual.sidebar, gManual.dpi);
            ManualMatchButtonRect(&next, 1, gManual.sidebar, gManual.dpi);
            button = InRect(prev, x, y) ? 1 : InRect(next, x, y) ? 2 : 0;
        } else {
            row = ManualContentsRowAt(y, gManual.contentsScroll, gManual.display.contentsCount,
                                      gManual.dpi);
        }
    }
    // Repaints only when the hover target changed, so plain movement does not repaint.
    if (button != gManual.hoverButton || row != gManual.hoverRow) {
        gManual.hoverButton = button;
        gManual.hoverRow = row;
        InvalidateRect(hwnd, nullptr, FALSE);
    }
    TrackLeave(hwnd);
}

static void EndDrag(HWND hwnd) {
    if (!gManual.dragging) return;
    // The flag is cleared before ReleaseCapture. The WM_CAPTURECHANGED that the release sends
    // calls EndDrag again, which then returns at once.
    gManual.dragging = false;
    if (GetCapture() == hwnd) ReleaseCapture();
    InvalidateRect(hwnd, nullptr, FALSE);
}

static void OnDestroy() {
    ManualDisplayFree(&gManual.display);
    ManualSearchFree(&gManual.search);
    PaintBufferFree(&gManual.paint);
    // A null handle lets the next ManualOpen create a new window instead of restoring this one.
    gManual.wnd = nullptr;
    gManual.find = nullptr;  // destroyed after this window; it puts its own procedure back
    gManual.dragging = false;
}

LRESULT CALLBACK ManualWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    // The handle is stored before CreateWindowExW returns, so messages sent during creation
    // already see it.
    case WM_CREATE: gManual.wnd = hwnd; return 0;
    case WM_PAINT: OnPaint(hwnd); return 0;
    // Every paint covers the whole client area from the buffer, so the background erase is
    // skipped.
    case WM_ERASEBKGND: return 1;
    case WM_SIZE:
        // Forces a fresh layout on the next paint, since the width may have changed.
        gManual.display.width = -1;
        ManualPlaceFindBox();
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_GETMINMAXINFO: {
        MINMAXINFO *mmi = (MINMAXINFO *)lp;
        // The smallest window size, at 560 x 320 px at 96 DPI, is scaled by the DPI.
        mmi->ptMinTrackSize.x = S(560);
        mmi->ptMinTrackSize.y = S(320);
        return 0;
    }
    // Asks to receive every key, including Esc and the arrow keys, as WM_KEYDOWN.
    case WM_GETDLGCODE: return DLGC_WANTALLKEYS;
    case WM_COMMAND:
        if (LOWORD(wp) == MANUAL_FIND_ID && HIWORD(wp) == EN_CHANGE && gManual.find)
            OnFindChanged(hwnd);
        return 0;
    // Gives the find edit control the theme's text and edit colours; the returned brush fills the
    // control's background.
    case WM_CTLCOLOREDIT:
        SetTextColor((HDC)wp, ThemeGdiColor(gApp.clrText));
        SetBkColor((HDC)wp, ThemeGdiColor(gApp.clrEdit));
        return (LRESULT)gApp.brEdit;
    case WM_KEYDOWN:
        if (OnKeyDown(hwnd, wp)) return 0;
        break;
    case WM_MOUSEWHEEL:
        OnMouseWheel(hwnd, GET_WHEEL_DELTA_WPARAM(wp), GET_X_LPARAM(lp), GET_Y_LPARAM(lp));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: OnLButtonDown(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case WM_MOUSEMOVE: OnMouseMove(hwnd, GET_X_LPARAM(lp), GET_Y_LPARAM(lp)); return 0;
    case WM_LBUTTONUP: EndDrag(hwnd); return 0;
    case WM_CAPTURECHANGED:
        // Losing capture to another window, or to none, ends a drag just as a button release does.
        if ((HWND)lp != hwnd) EndDrag(hwnd);
        return 0;
    case WM_MOUSELEAVE:
        gManual.hoverRow = -1;
        gManual.hoverButton = 0;
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_DESTROY: OnDestroy(); return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// The find box's own keys. Closing the window from here would destroy the edit control while
// its procedure is still running, so Esc in an empty box posts the close instead.
LRESULT CALLBACK ManualFindEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WNDPROC old = gManual.findProc;
    HWND owner = GetParent(hwnd);
    if (msg == WM_KEYDOWN) {
        switch (wp) {
        case VK_RETURN:
        case VK_F3:
            ManualGoToMatch(owner, gManual.current + (KeyDown(VK_SHIFT) ? -1 : 1));
            return 0;
        case VK_ESCAPE:
            // The first Esc clears the text, which raises EN_CHANGE and clears the search; a
            // second Esc in the now-empty box closes the window.
            if (GetWindowTextLengthW(hwnd) == 0)
                PostMessageW(owner, WM_CLOSE, 0, 0);
            else
                SetWindowTextW(hwnd, L"");
            return 0;
        case VK_PRIOR:
        // Page keys are passed to the main window, so the manual pages while the find box has
        // focus.
        case VK_NEXT: SendMessageW(owner, WM_KEYDOWN, wp, lp); return 0;
        }
    } else if (msg == WM_CHAR && (wp == 27 || wp == 13)) {
        // Enter and Esc also arrive as characters. They are swallowed so the edit control does not
        // act on them a second time.
        return 0;
    } else if (msg == WM_NCDESTROY && old) {
        // The original procedure is put back before the last message is passed on, so the control
        // is destroyed by its own procedure.
        SetWindowLongPtrW(hwnd, GWLP_WNDPROC, (LONG_PTR)old);
    }
    return old ? CallWindowProcW(old, hwnd, msg, wp, lp) : DefWindowProcW(hwnd, msg, wp, lp);
}

// ---- Opening and the theme -----------------------------------------------------------------

static bool RegisterManualClass(HINSTANCE instance) {
    // Registration happens once per process. A failure leaves the flag false, so a later open
    // tries again.
    if (gManualClassRegistered) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = ManualWndProc;
    wc.hInstance = instance;
    wc.hIcon = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON,
                                 GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"VLReadme";
    gManualClassRegistered = RegisterClassExW(&wc) != 0;
    return gManualClassRegistered;
}

// Help > Manual: shows the manual window, or brings the open one back.
void ManualOpen() {
    // Only one manual window exists; a second open restores and raises it, keeping its scroll and
    // find text.
    if (gManual.wnd) {
        ShowWindow(gManual.wnd, SW_RESTORE);
        SetForegroundWindow(gManual.wnd);
        return;
    }
    HINSTANCE instance = gApp.instance ? gApp.instance : GetModuleHandleW(nullptr);
    if (!RegisterManualClass(instance)) return;
    // The DPI is fixed at opening; S() scales every size by it for the window's lifetime.
    gManual.dpi = gApp.dpi ? (i32)gApp.dpi : 96;
    ManualCreateFonts();
    // Any layout left from an earlier window is freed. The width check in EnsureLayout then lays
    // the manual out on the first paint.
    ManualDisplayFree(&gManual.display);
    gManual.scroll = gManual.contentsScroll = 0;
    gManual.hoverRow = -1;
    gManual.hoverButton = 0;
    gManual.dragging = false;
    gManual.findText[0] = 0;
    gManual.current = 0;
    gManual.sidebar = S(230);

    // On the main window's monitor, centred on it; the primary monitor's work area without one.
    RECT around;
    bool onMain = gApp.mainWnd && GetWindowRect(gApp.mainWnd, &around);
    RECT work = DlgWorkAreaOf(onMain ? MonitorFromRect(&around, MONITOR_DEFAULTTONEAREST) : nullptr);
    if (!onMain) around = work;
    // The 1040 x 740 px design size shrinks to fit the work area on small screens.
    i32 width = MinI(S(1040), work.right - work.left);
    i32 height = MinI(S(740), work.bottom - work.top);
    POINT at = DlgPlaceCentred(around, work, width, height);
    i32 x = at.x, y = at.y;

    HWND hwnd = CreateWindowExW(0, L"VLReadme", L"Velmora Manual", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                x, y, width, height, gApp.mainWnd, nullptr, instance, nullptr);
    if (!hwnd) return;
    gManual.wnd = hwnd;
    ThemeApplyToWindow(hwnd);
    gManual.find = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 0, 0,
                                   10, 10, hwnd, (HMENU)(INT_PTR)MANUAL_FIND_ID, instance, nullptr);
    if (gManual.find) {
        SendMessageW(gManual.find, WM_SETFONT, (WPARAM)gApp.fontUi, TRUE);
        SendMessageW(gManual.find, EM_SETCUEBANNER, TRUE, (LPARAM)L"Find (Ctrl+F)");
        // 100 characters keeps the text within findText and within the 126-character query.
        SendMessageW(gManual.find, EM_LIMITTEXT, 100, 0);
        // The edit control is subclassed so that Enter, F3, Esc and the page keys reach
        // ManualFindEditProc first; its own procedure is kept for every other message.
        gManual.findProc = (WNDPROC)SetWindowLongPtrW(gManual.find, GWLP_WNDPROC,
                                                      (LONG_PTR)ManualFindEditProc);
        ManualPlaceFindBox();
    }
    // Focus starts on the window itself, so the keys scroll the manual until Ctrl+F or a click
    // moves focus to the find box.
    SetFocus(hwnd);
}

// After a theme switch: new frame colours and a repaint in the new palette.
void ManualApplyTheme() {
    if (!gManual.wnd) return;
    ThemeApplyToWindow(gManual.wnd);
    // Forces a new layout and search on the next paint.
    gManual.display.width = -1;
    // Repainting with erase makes the find box ask for WM_CTLCOLOREDIT again and take the new
    // brush.
    if (gManual.find) InvalidateRect(gManual.find, nullptr, TRUE);
    InvalidateRect(gManual.wnd, nullptr, FALSE);
}

bool ManualGetState(ManualViewState *out) {
    *out = ManualViewState{};
    if (!gManual.wnd) return false;
    out->wnd = gManual.wnd;
    out->find = gManual.find;
    out->sidebarWidth = gManual.sidebar;
    out->scroll = gManual.scroll;
    out->contentsScroll = gManual.contentsScroll;
    out->contentHeight = gManual.display.contentHeight;
    out->matchCount = gManual.search.matchCount;
    out->currentMatch = gManual.current;
    out->contentsCount = gManual.display.contentsCount;
    return true;
}
