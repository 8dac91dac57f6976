// The manual window (class VLReadme): a modeless window owned by the main window with a
// sidebar (find box, match counter, previous and next, CONTENTS) and the scrolling manual.
#pragma once
#include <windows.h>

#include "engine/util.h"
#include "shell/manual_layout.h"

enum { MANUAL_FIND_ID = 501, MANUAL_MAX_MATCHES = 3000, MANUAL_FIND_CHARS = 128 };

// One run piece that a match covers: characters first..end of the run's text.
struct ManualHighlight {
    i32 run, first, end;
    i32 match;   // index into the matches
};

// The search over a display list: the lowercased run texts joined with one blank after each,
// the start of every run in that index, and the matches with their highlights. A zeroed
// record is empty; ManualSearchFree releases what it owns.
struct ManualSearchData {
    wchar_t *index;
    i32 indexLength, indexCapacity;
    i32 *runStart;           // runCount + 1 offsets; the last is the index length
    i32 runCount, runStartCapacity;
    i32 *matchY;             // document y of the run in which each match starts
    i32 matchCount;
    ManualHighlight *highlights;
    i32 highlightCount, highlightCapacity;
};

// What the open window shows, for callers that check it.
struct ManualViewState {
    HWND wnd, find;
    i32 sidebarWidth;
    i32 scroll, contentsScroll, contentHeight;
    i32 matchCount, currentMatch;
    i32 contentsCount;
};

void ManualOpen();
void ManualApplyTheme();
LRESULT CALLBACK ManualWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
LRESULT CALLBACK ManualFindEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void ManualSearch();
void ManualGoToMatch(HWND hwnd, i32 index);
void ManualScrollBy(HWND hwnd, i32 pixels);
void ManualPlaceFindBox();
void ManualPaint(HWND hwnd, HDC dc, i32 width, i32 height);
bool ManualGetState(ManualViewState *out);

bool ManualScrollThumb(i32 clientHeight, i32 contentHeight, i32 scroll, i32 dpi, i32 *position,
                       i32 *length);
void ManualMatchButtonRect(RECT *out, i32 which, i32 sidebarWidth, i32 dpi);
i32 ManualContentsScrollMax(i32 entries, i32 clientHeight, i32 dpi);
i32 ManualContentsRowAt(i32 y, i32 contentsScroll, i32 entries, i32 dpi);

i32 ManualBuildQuery(const wchar_t *findText, wchar_t *query);
void ManualSearchBuildIndex(ManualSearchData *s, const ManualDisplay *d);
void ManualSearchRun(ManualSearchData *s, const ManualDisplay *d, const wchar_t *findText);
void ManualSearchFree(ManualSearchData *s);
