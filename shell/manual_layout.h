// Layout of the embedded manual: its markdown text turned into a display list of positioned
// text runs, filled rectangles and 1-pixel lines in document coordinates for a window width,
// plus the CONTENTS entries, the content height and the body line step.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum ManualFontKind : i32 {
    MANUAL_FONT_BODY = 0,    // body text, list markers, table cells
    MANUAL_FONT_BOLD = 1,    // bold text, table header cells
    MANUAL_FONT_ITALIC = 2,
    MANUAL_FONT_CODE = 3,    // code spans and code blocks
    MANUAL_FONT_H1 = 4,
    MANUAL_FONT_H2 = 5,
    MANUAL_FONT_H3 = 6,      // heading levels 3 to 6
    MANUAL_FONT_LINK = 7,
    MANUAL_FONT_COUNT = 8,
};

enum ManualColorKind : i32 {
    MANUAL_COLOR_TEXT = 0,
    MANUAL_COLOR_MARKER = 1,     // list markers
    MANUAL_COLOR_LINK = 2,
    MANUAL_COLOR_CODE_BG = 3,
    MANUAL_COLOR_RULE = 4,       // rules and table lines
    MANUAL_COLOR_HEADER_BG = 5,  // table header band
};

// Every coordinate is in document pixels; y is measured from the top of the document.
struct ManualTextRun {
    i32 x, y;        // left edge and top of the line the run sits on
    i32 width;       // measured width of the text in its font
    i32 font;        // ManualFontKind
    i32 color;       // ManualColorKind
    wchar_t *text;   // owned copy, zero-terminated
    i32 length;      // characters in text
};

struct ManualRect {
    i32 x0, y0, x1, y1;  // x1 and y1 exclusive
    i32 color;           // ManualColorKind
};

// A horizontal (y0 == y1) or vertical (x0 == x1) line, painted 1 pixel thick in the rule colour.
struct ManualLine {
    i32 x0, y0, x1, y1;
};

enum { MANUAL_MAX_CONTENTS = 64, MANUAL_TITLE_CHARS = 95 };

struct ManualContentsEntry {
    i32 y;       // document y of the block
    i32 level;   // 1, 2 or 3
    wchar_t title[MANUAL_TITLE_CHARS + 1];
};

// The display list. Storage is the caller's (ManualDisplayFree releases what it owns); a zeroed
// record is an empty list that must be laid out.
struct ManualDisplay {
    ManualTextRun *runs;
    i32 runCount, runCapacity;
    ManualRect *rects;
    i32 rectCount, rectCapacity;
    ManualLine *lines;
    i32 lineCount, lineCapacity;
    ManualContentsEntry contents[MANUAL_MAX_CONTENTS];
    i32 contentsCount;
    i32 contentHeight;
    i32 lineStep;    // body line step: tmHeight of the body font + tmHeight / 4
    i32 width;       // the client width laid out for, -1 when the list must be rebuilt
};

// How text is measured: a width function per font and each font's tmHeight. The DC measurer
// (ManualMeasureInitDc) uses the manual fonts; tests supply their own.
struct ManualMeasure {
    i32 (*textWidth)(ManualMeasure *m, i32 font, const wchar_t *text, i32 length);
    i32 height[MANUAL_FONT_COUNT];
    HDC dc;          // the DC measurer's memory DC (not owned)
    i32 selected;    // the font selected into dc, -1 none
    HGDIOBJ oldFont; // dc's font before the first selection
    void *user;      // free for other measurers
};

// One layout pass: where it writes, how it measures and the DPI its sizes scale with.
struct ManualLayoutCtx {
    ManualDisplay *display;
    ManualMeasure *measure;
    i32 dpi;
    bool emit;       // false while only measuring
};

void ManualLayoutText(ManualDisplay *d, const wchar_t *text, i32 length, i32 width,
                      i32 sidebarWidth, i32 dpi, ManualMeasure *m);
void ManualLayout(ManualDisplay *d, i32 width, i32 sidebarWidth);
i32 ManualLayoutParagraph(ManualLayoutCtx *ctx, const wchar_t *text, i32 length, i32 x0, i32 x1,
                          i32 y, i32 kind);
void ManualDisplayClear(ManualDisplay *d);
void ManualDisplayFree(ManualDisplay *d);

i32 ManualNextLine(const wchar_t *text, i32 length, i32 pos, i32 *lineStart, i32 *lineLength);
bool ManualParseBullet(const wchar_t *line, i32 length, i32 *textStart);
bool ManualParseNumberedItem(const wchar_t *line, i32 length, i32 *textStart, i32 *number);
void ManualAddTextRun(ManualDisplay *d, i32 x, i32 y, i32 width, i32 font, i32 color,
                      const wchar_t *text, i32 length);
void ManualAddRect(ManualDisplay *d, i32 x0, i32 y0, i32 x1, i32 y1, i32 color);
void ManualAddLine(ManualDisplay *d, i32 x0, i32 y0, i32 x1, i32 y1);

wchar_t *ManualDecodeSource(const u8 *bytes, size_t size, i32 *length);
const wchar_t *ManualSourceText(i32 *length);

void ManualCreateFonts();
bool ManualFontsExist();
HFONT ManualFont(i32 kind);
void ManualMeasureInitDc(ManualMeasure *m, HDC dc);
void ManualMeasureEndDc(ManualMeasure *m);
u32 ManualColor(i32 kind);
