// Layout of the embedded manual. The markdown subset: headings, paragraphs with bold, italic,
// code spans and links, bullet and numbered lists with continuation lines, fenced code blocks,
// rules and pipe tables. Nothing here paints; the manual window paints the display list.
#include "shell/manual_layout.h"

#include <cwctype>

#include "shell/app.h"

// The eight manual fonts and the DPI they were made for (ManualCreateFonts).
static HFONT gManualFonts[MANUAL_FONT_COUNT];
static i32 gManualFontDpi = 96;

// Sizes are designed at 96 DPI.
static i32 Scaled(i32 value, i32 dpi) { return MulDiv(value, dpi, 96); }

static bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

// Blank, tab or line feed: what separates words inside a block.
static bool IsSpace(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; }

static bool LineIsBlank(const wchar_t *line, i32 length) {
    for (i32 i = 0; i < length; i++)
        if (!IsBlank(line[i])) return false;
    return true;
}

static i32 LeadingBlanks(const wchar_t *line, i32 length) {
    i32 n = 0;
    while (n < length && IsBlank(line[n])) n++;
    return n;
}

static i32 LeadingSpaces(const wchar_t *line, i32 length) {
    i32 n = 0;
    while (n < length && line[n] == L' ') n++;
    return n;
}

static bool StartsWithFence(const wchar_t *line, i32 length) {
    return length >= 3 && line[0] == L'`' && line[1] == L'`' && line[2] == L'`';
}

static bool StartsTableLine(const wchar_t *line, i32 length) {
    i32 b = LeadingBlanks(line, length);
    return b < length && line[b] == L'|';
}

static bool IsListItem(const wchar_t *line, i32 length) {
    i32 start, number;
    return ManualParseBullet(line, length, &start) ||
           ManualParseNumberedItem(line, length, &start, &number);
}

// ---- Display list --------------------------------------------------------------------------

static void *Grow(void *array, i32 *capacity, i32 first, size_t itemSize) {
    *capacity = *capacity ? *capacity * 2 : first;
    return XRealloc(array, (size_t)*capacity * itemSize);
}

// Appends a run; the text is copied.
void ManualAddTextRun(ManualDisplay *d, i32 x, i32 y, i32 width, i32 font, i32 color,
                      const wchar_t *text, i32 length) {
    if (d->runCount == d->runCapacity)
        d->runs = (ManualTextRun *)Grow(d->runs, &d->runCapacity, 512, sizeof *d->runs);
    ManualTextRun *r = &d->runs[d->runCount++];
    r->x = x;
    r->y = y;
    r->width = width;
    r->font = font;
    r->color = color;
    r->length = length;
    r->text = (wchar_t *)XMalloc(((size_t)length + 1) * sizeof(wchar_t));
    if (length) memcpy(r->text, text, (size_t)length * sizeof(wchar_t));
    r->text[length] = 0;
}

void ManualAddRect(ManualDisplay *d, i32 x0, i32 y0, i32 x1, i32 y1, i32 color) {
    if (d->rectCount == d->rectCapacity)
        d->rects = (ManualRect *)Grow(d->rects, &d->rectCapacity, 64, sizeof *d->rects);
    d->rects[d->rectCount++] = ManualRect{x0, y0, x1, y1, color};
}

void ManualAddLine(ManualDisplay *d, i32 x0, i32 y0, i32 x1, i32 y1) {
    if (d->lineCount == d->lineCapacity)
        d->lines = (ManualLine *)Grow(d->lines, &d->lineCapacity, 64, sizeof *d->lines);
    d->lines[d->lineCount++] = ManualLine{x0, y0, x1, y1};
}

// Frees the run texts and empties every list; the arrays are kept for the next layout.
void ManualDisplayClear(ManualDisplay *d) {
    for (i32 i = 0; i < d->runCount; i++) XFree(d->runs[i].text);
    d->runCount = d->rectCount = d->lineCount = d->contentsCount = 0;
    d->contentHeight = 0;
    d->width = -1;
}

void ManualDisplayFree(ManualDisplay *d) {
    ManualDisplayClear(d);
    XFree(d->runs);
    XFree(d->rects);
    XFree(d->lines);
    *d = ManualDisplay{};
    d->width = -1;
}

static void AddContents(ManualDisplay *d, i32 y, i32 level, const wchar_t *text, i32 length) {
    if (d->contentsCount >= MANUAL_MAX_CONTENTS) return;
    ManualContentsEntry *e = &d->contents[d->contentsCount++];
    e->y = y;
    e->level = level;
    i32 n = 0;
    for (i32 i = 0; i < length && n < MANUAL_TITLE_CHARS; i++)
        if (text[i] != L'*' && text[i] != L'`') e->title[n++] = text[i];
    e->title[n] = 0;
}

// ---- Small parsers -------------------------------------------------------------------------

// The line starting at pos, without its LF and a CR before it; returns where the next line
// starts (length at the end of the text).
i32 ManualNextLine(const wchar_t *text, i32 length, i32 pos, i32 *lineStart, i32 *lineLength) {
    i32 end = pos;
    while (end < length && text[end] != L'\n') end++;
    i32 next = end < length ? end + 1 : length;
    if (end > pos && text[end - 1] == L'\r') end--;
    *lineStart = pos;
    *lineLength = end - pos;
    return next;
}

// "*", "+" or "-" and a blank after leading spaces.
bool ManualParseBullet(const wchar_t *line, i32 length, i32 *textStart) {
    i32 i = LeadingSpaces(line, length);
    if (i + 1 >= length) return false;
    if (line[i] != L'*' && line[i] != L'+' && line[i] != L'-') return false;
    if (line[i + 1] != L' ') return false;
    *textStart = i + 2;
    return true;
}

// Digits, "." and a blank after leading spaces, with text after them. At most nine digits are
// read as a number: a longer run of digits is not a list item, so the number always fits.
bool ManualParseNumberedItem(const wchar_t *line, i32 length, i32 *textStart, i32 *number) {
    i32 i = LeadingSpaces(line, length);
    i32 value = 0, digits = 0;
    while (i < length && line[i] >= L'0' && line[i] <= L'9') {
        if (++digits > 9) return false;
        value = value * 10 + (line[i] - L'0');
        i++;
    }
    if (digits == 0 || i + 1 >= length || line[i] != L'.' || line[i + 1] != L' ') return false;
    if (i + 2 >= length) return false;  // nothing after the blank
    *textStart = i + 2;
    *number = value;
    return true;
}

// ---- Inline layout -------------------------------------------------------------------------

struct InlineState {
    ManualLayoutCtx *ctx;
    i32 x0, x1;
    i32 x, lineTop, lineBottom, lineStep;
    i32 blankWidth;
    bool pending;
};

// Moves to where an item of the given width goes: one blank when one is pending, a new line
// when it does not fit and something is already on this line. Returns the item's x.
static i32 PlaceItem(InlineState *s, i32 width) {
    if (s->x > s->x0 && s->pending) s->x += s->blankWidth;
    if (s->x + width > s->x1 && s->x > s->x0) {
        s->x = s->x0;
        s->lineTop = s->lineBottom;
        s->lineBottom += s->lineStep;
    }
    i32 at = s->x;
    s->x += width;
    s->pending = false;
    return at;
}

static void PlaceWord(InlineState *s, const wchar_t *word, i32 length, i32 font, i32 color) {
    ManualMeasure *m = s->ctx->measure;
    i32 width = m->textWidth(m, font, word, length);
    i32 at = PlaceItem(s, width);
    if (s->ctx->emit)
        ManualAddTextRun(s->ctx->display, at, s->lineTop, width, font, color, word, length);
}

static bool IsHeadingKind(i32 kind) {
    return kind == MANUAL_FONT_H1 || kind == MANUAL_FONT_H2 || kind == MANUAL_FONT_H3;
}

// Lays out one block of inline markdown between x0 and x1 from line top y; returns the bottom
// of its last line. With ctx->emit off it only measures.
i32 ManualLayoutParagraph(ManualLayoutCtx *ctx, const wchar_t *text, i32 length, i32 x0, i32 x1,
                          i32 y, i32 kind) {
    ManualMeasure *m = ctx->measure;
    i32 base = IsHeadingKind(kind) ? kind : kind == MANUAL_FONT_CODE ? MANUAL_FONT_CODE
                                                                     : MANUAL_FONT_BODY;
    InlineState s = {};
    s.ctx = ctx;
    s.x0 = x0;
    s.x1 = x1;
    s.x = x0;
    s.lineStep = m->height[base] + m->height[base] / 4;
    s.lineTop = y;
    s.lineBottom = y + s.lineStep;
    if (length <= 0) return s.lineBottom;
    s.blankWidth = m->textWidth(m, base, L" ", 1);
    bool bold = kind == MANUAL_FONT_BOLD, italic = false;

    i32 i = 0;
    while (i < length) {
        wchar_t c = text[i];
        if (IsSpace(c)) {
            s.pending = true;
            i++;
            continue;
        }
        if (c == L'*') {
            if (i + 1 < length && text[i + 1] == L'*') {
                bold = !bold;
                i += 2;
                continue;
            }
            if (i + 1 == length) {
                if (italic) break;  // a closing "*" at the very end
            } else if (IsSpace(text[i + 1])) {
                if (italic) {
                    italic = false;
                    i++;
                    continue;
                }
            } else {
                italic = !italic;
                i++;
                continue;
            }
            // Otherwise this "*" is an ordinary character and starts a word below.
        } else if (c == L'`') {
            i32 end = i + 1;
            while (end < length && text[end] != L'`') end++;
            const wchar_t *span = text + i + 1;
            i32 spanLength = end - (i + 1);
            i32 pad = Scaled(4, ctx->dpi);
            i32 width = m->textWidth(m, MANUAL_FONT_CODE, span, spanLength) + 2 * pad;
            i32 at = PlaceItem(&s, width);
            if (ctx->emit) {
                ManualAddRect(ctx->display, at, s.lineTop, at + width, s.lineBottom,
                              MANUAL_COLOR_CODE_BG);
                if (spanLength)
                    ManualAddTextRun(ctx->display, at + pad, s.lineTop, width - 2 * pad,
                                     MANUAL_FONT_CODE, MANUAL_COLOR_TEXT, span, spanLength);
            }
            i = end < length ? end + 1 : length;
            continue;
        } else if (c == L'[') {
            i32 close = i + 1;
            while (close < length && text[close] != L']') close++;
            i32 target = close + 2;
            while (target < length && text[target] != L')') target++;
            if (close + 1 < length && text[close + 1] == L'(' && target < length) {
                // A link: its text word by word; the target is not shown.
                i32 j = i + 1;
                while (j < close) {
                    if (IsSpace(text[j])) {
                        s.pending = true;
                        j++;
                        continue;
                    }
                    i32 end = j + 1;
                    while (end < close && !IsSpace(text[end])) end++;
                    PlaceWord(&s, text + j, end - j, MANUAL_FONT_LINK, MANUAL_COLOR_LINK);
                    j = end;
                }
                i = target + 1;
                continue;
            }
            // Any other "[" is an ordinary character.
        }
        // A word. Its first character always belongs to it (an ordinary "*" or "[" included),
        // so every word consumes at least one character.
        i32 end = i + 1;
        while (end < length) {
            wchar_t e = text[end];
            if (IsSpace(e) || e == L'*' || e == L'`' || e == L'[') break;
            end++;
        }
        i32 font = IsHeadingKind(kind) ? kind
                   : bold              ? MANUAL_FONT_BOLD
                   : italic            ? MANUAL_FONT_ITALIC
                                       : MANUAL_FONT_BODY;
        PlaceWord(&s, text + i, end - i, font, MANUAL_COLOR_TEXT);
        i = end;
    }
    return s.lineBottom;
}

// ---- Blocks --------------------------------------------------------------------------------

// A growable wide-character buffer for the joined lines of one block.
struct JoinBuffer {
    wchar_t *text;
    i32 length, capacity;
};

static void JoinAppend(JoinBuffer *b, const wchar_t *s, i32 n) {
    if (b->length + n + 1 > b->capacity) {
        i32 cap = b->capacity ? b->capacity : 256;
        while (b->length + n + 1 > cap) cap *= 2;
        b->text = (wchar_t *)XRealloc(b->text, (size_t)cap * sizeof(wchar_t));
        b->capacity = cap;
    }
    if (n) memcpy(b->text + b->length, s, (size_t)n * sizeof(wchar_t));
    b->length += n;
    b->text[b->length] = 0;
}

struct BlockState {
    ManualLayoutCtx ctx;
    const wchar_t *text;
    i32 length;
    i32 left, right;
    i32 y;
    bool first;   // no block laid out yet
    JoinBuffer join;
};

static i32 S(const BlockState *b, i32 value) { return Scaled(value, b->ctx.dpi); }

// "#" to "######" and a blank at the very start: the level, or 0.
static i32 HeadingLevel(const wchar_t *line, i32 length) {
    i32 n = 0;
    while (n < length && line[n] == L'#') n++;
    if (n < 1 || n > 6 || n >= length || !IsBlank(line[n])) return 0;
    return n;
}

static void LayoutHeading(BlockState *b, const wchar_t *line, i32 length, i32 level) {
    ManualDisplay *d = b->ctx.display;
    i32 font = level == 1 ? MANUAL_FONT_H1 : level == 2 ? MANUAL_FONT_H2 : MANUAL_FONT_H3;
    const wchar_t *title = line + level + 1;
    i32 titleLength = length - level - 1;
    if (!b->first) b->y += level == 1 ? S(b, 10) : S(b, 16);
    if (level <= 2) AddContents(d, b->y, level, title, titleLength);
    i32 bottom = ManualLayoutParagraph(&b->ctx, title, titleLength, b->left, b->right, b->y, font);
    if (level <= 2) {
        i32 ruleY = bottom + S(b, 2);
        ManualAddLine(d, b->left, ruleY, b->right, ruleY);
        b->y = ruleY + S(b, 8);
    } else {
        b->y = bottom + S(b, 4);
    }
}

// The fence line is at pos; returns where the text continues after the closing fence.
static i32 LayoutCodeBlock(BlockState *b, i32 pos) {
    ManualDisplay *d = b->ctx.display;
    ManualMeasure *m = b->ctx.measure;
    i32 step = m->height[MANUAL_FONT_CODE] + m->height[MANUAL_FONT_CODE] / 4;
    i32 start, len;
    pos = ManualNextLine(b->text, b->length, pos, &start, &len);
    i32 cy = b->y + S(b, 8);
    while (pos < b->length) {
        pos = ManualNextLine(b->text, b->length, pos, &start, &len);
        const wchar_t *line = b->text + start;
        if (StartsWithFence(line, len)) break;
        if (len > 0)
            ManualAddTextRun(d, b->left + S(b, 12), cy, m->textWidth(m, MANUAL_FONT_CODE, line, len),
                             MANUAL_FONT_CODE, MANUAL_COLOR_TEXT, line, len);
        cy += step;
    }
    ManualAddRect(d, b->left, b->y, b->right, cy + S(b, 8), MANUAL_COLOR_CODE_BG);
    b->y = cy + S(b, 8) + S(b, 10);
    return pos;
}

// At least three of the same "*", "-" or "_" and nothing else but blanks.
static bool IsRule(const wchar_t *line, i32 length) {
    wchar_t mark = 0;
    i32 count = 0;
    for (i32 i = 0; i < length; i++) {
        wchar_t c = line[i];
        if (IsBlank(c)) continue;
        if (c != L'*' && c != L'-' && c != L'_') return false;
        if (mark && c != mark) return false;
        mark = c;
        count++;
    }
    return count >= 3;
}

enum { TABLE_MAX_ROWS = 128, TABLE_MAX_CELLS = 8 };

struct TableRow {
    i32 cellStart[TABLE_MAX_CELLS];   // offsets into the text
    i32 cellLength[TABLE_MAX_CELLS];
    i32 cells;
    bool separator, header;
};

// Cells of one table line: leading blanks and one "|" dropped, cells between "|", trimmed;
// the empty cell after a final "|" is not a cell; at most eight.
static void SplitCells(const wchar_t *text, i32 lineStart, i32 lineLength, TableRow *row) {
    const wchar_t *line = text + lineStart;
    i32 i = LeadingBlanks(line, lineLength);
    if (i < lineLength && line[i] == L'|') i++;
    row->cells = 0;
    while (row->cells < TABLE_MAX_CELLS) {
        i32 end = i;
        while (end < lineLength && line[end] != L'|') end++;
        i32 a = i, z = end;
        while (a < z && IsBlank(line[a])) a++;
        while (z > a && IsBlank(line[z - 1])) z--;
        bool last = end >= lineLength;
        if (last && z == a) break;
        row->cellStart[row->cells] = lineStart + a;
        row->cellLength[row->cells] = z - a;
        row->cells++;
        if (last) break;
        i = end + 1;
    }
    bool separator = row->cells > 0;
    for (i32 c = 0; c < row->cells && separator; c++) {
        if (row->cellLength[c] == 0) separator = false;
        for (i32 k = 0; k < row->cellLength[c]; k++) {
            wchar_t ch = text[row->cellStart[c] + k];
            if (ch != L'-' && ch != L':') separator = false;
        }
    }
    row->separator = separator;
    row->header = false;
}

static i32 LayoutTable(BlockState *b, i32 pos) {
    ManualDisplay *d = b->ctx.display;
    ManualMeasure *m = b->ctx.measure;
    TableRow rows[TABLE_MAX_ROWS];
    i32 rowCount = 0;
    while (pos < b->length && rowCount < TABLE_MAX_ROWS) {
        i32 start, len;
        i32 next = ManualNextLine(b->text, b->length, pos, &start, &len);
        if (!StartsTableLine(b->text + start, len)) break;
        SplitCells(b->text, start, len, &rows[rowCount]);
        if (rows[rowCount].separator && rowCount > 0) rows[rowCount - 1].header = true;
        rowCount++;
        pos = next;
    }

    i32 columns = 0;
    for (i32 r = 0; r < rowCount; r++)
        if (!rows[r].separator && rows[r].cells > columns) columns = rows[r].cells;
    if (columns == 0) return pos;

    i32 widths[TABLE_MAX_CELLS] = {};
    for (i32 r = 0; r < rowCount; r++) {
        if (rows[r].separator) continue;
        for (i32 c = 0; c < rows[r].cells; c++) {
            i32 w = m->textWidth(m, MANUAL_FONT_BODY, b->text + rows[r].cellStart[c],
                                 rows[r].cellLength[c]);
            widths[c] = MaxI(widths[c], w);
        }
    }
    i64 sum = 0;
    for (i32 c = 0; c < columns; c++) {
        widths[c] += S(b, 24);
        sum += widths[c];
    }
    i32 available = b->right - b->left;
    if (sum > available) {
        for (i32 c = 0; c < columns; c++) {
            widths[c] = MaxI((i32)((i64)widths[c] * available / sum), S(b, 60));
        }
    } else {
        i32 extra = (i32)((available - sum) / columns);
        for (i32 c = 0; c < columns; c++) widths[c] += extra;
    }

    i32 top = b->y + S(b, 4);
    i32 rowTop = top;
    i32 pad = S(b, 8), inset = S(b, 5);
    for (i32 r = 0; r < rowCount; r++) {
        const TableRow *row = &rows[r];
        if (row->separator) continue;
        i32 kind = row->header ? MANUAL_FONT_BOLD : MANUAL_FONT_BODY;
        i32 height = 0;
        b->ctx.emit = false;
        i32 x = b->left;
        // A row without cells is as high as a row with one empty cell.
        i32 measured = row->cells > 0 ? row->cells : 1;
        for (i32 c = 0; c < measured; c++) {
            const wchar_t *cell = c < row->cells ? b->text + row->cellStart[c] : L"";
            i32 cellLength = c < row->cells ? row->cellLength[c] : 0;
            i32 bottom = ManualLayoutParagraph(&b->ctx, cell, cellLength, x + pad,
                                               x + widths[c] - pad, rowTop + inset, kind);
            height = MaxI(height, bottom - rowTop + inset);
            x += widths[c];
        }
        b->ctx.emit = true;
        if (row->header) ManualAddRect(d, b->left, rowTop, b->right, rowTop + height,
                                       MANUAL_COLOR_HEADER_BG);
        x = b->left;
        for (i32 c = 0; c < row->cells; c++) {
            ManualLayoutParagraph(&b->ctx, b->text + row->cellStart[c], row->cellLength[c],
                                  x + pad, x + widths[c] - pad, rowTop + inset, kind);
            x += widths[c];
        }
        rowTop += height;
        ManualAddLine(d, b->left, rowTop, b->right, rowTop);
    }
    ManualAddLine(d, b->left, top, b->right, top);
    i32 x = b->left;
    for (i32 c = 0; c <= columns; c++) {
        ManualAddLine(d, x, top, x, rowTop);
        if (c < columns) x += widths[c];
    }
    b->y = rowTop + S(b, 12);
    return pos;
}

// The list item's line is at pos; its continuation lines follow.
static i32 LayoutListItem(BlockState *b, i32 pos) {
    ManualDisplay *d = b->ctx.display;
    ManualMeasure *m = b->ctx.measure;
    i32 start, len;
    pos = ManualNextLine(b->text, b->length, pos, &start, &len);
    const wchar_t *line = b->text + start;
    i32 textStart = 0, number = 0;
    bool bullet = ManualParseBullet(line, len, &textStart);
    if (!bullet) ManualParseNumberedItem(line, len, &textStart, &number);
    i32 indent = LeadingSpaces(line, len) / 2;

    b->join.length = 0;
    JoinAppend(&b->join, line + textStart, len - textStart);
    while (pos < b->length) {
        i32 next = ManualNextLine(b->text, b->length, pos, &start, &len);
        const wchar_t *more = b->text + start;
        i32 spaces = LeadingSpaces(more, len);
        if (LineIsBlank(more, len) || IsListItem(more, len) || spaces < 2 ||
            StartsTableLine(more, len))
            break;
        JoinAppend(&b->join, L" ", 1);
        JoinAppend(&b->join, more + spaces, len - spaces);
        pos = next;
    }

    wchar_t marker[16];
    i32 markerLength;
    if (bullet) {
        marker[0] = 0x2022;  // bullet
        marker[1] = 0;
        markerLength = 1;
    } else {
        markerLength = swprintf(marker, 16, L"%d.", number);
    }
    i32 markerX = b->left + S(b, 8) + S(b, 22) * indent;
    ManualAddTextRun(d, markerX, b->y, m->textWidth(m, MANUAL_FONT_BODY, marker, markerLength),
                     MANUAL_FONT_BODY, MANUAL_COLOR_MARKER, marker, markerLength);
    i32 bottom = ManualLayoutParagraph(&b->ctx, b->join.text, b->join.length, markerX + S(b, 22),
                                       b->right, b->y, MANUAL_FONT_BODY);
    b->y = bottom + S(b, 3);
    return pos;
}

// A paragraph runs from its first line (always taken, whatever it starts with) up to a blank
// line, a fence, a table line, a line starting with "#" or a list item.
static i32 LayoutParagraphBlock(BlockState *b, i32 pos) {
    i32 start, len;
    pos = ManualNextLine(b->text, b->length, pos, &start, &len);
    b->join.length = 0;
    JoinAppend(&b->join, b->text + start, len);
    while (pos < b->length) {
        i32 next = ManualNextLine(b->text, b->length, pos, &start, &len);
        const wchar_t *line = b->text + start;
        if (LineIsBlank(line, len) || StartsWithFence(line, len) || StartsTableLine(line, len) ||
            (len > 0 && line[0] == L'#') || IsListItem(line, len))
            break;
        JoinAppend(&b->join, L" ", 1);
        JoinAppend(&b->join, line, len);
        pos = next;
    }

    const wchar_t *p = b->join.text;
    i32 n = b->join.length;
    if (n >= 5 && n <= 98 && p[0] == L'*' && p[1] == L'*' && p[n - 2] == L'*' &&
        p[n - 1] == L'*') {
        i32 stars = 0;
        for (i32 i = 0; i < n; i++) stars += p[i] == L'*';
        if (stars == 4) AddContents(b->ctx.display, b->y, 3, p + 2, n - 4);
    }
    i32 bottom = ManualLayoutParagraph(&b->ctx, p, n, b->left, b->right, b->y, MANUAL_FONT_BODY);
    b->y = bottom + S(b, 8);
    return pos;
}

// Lays the whole text out for a window of the given client width whose sidebar is
// sidebarWidth wide; sizes scale with dpi. Replaces everything in d.
void ManualLayoutText(ManualDisplay *d, const wchar_t *text, i32 length, i32 width,
                      i32 sidebarWidth, i32 dpi, ManualMeasure *m) {
    ManualDisplayClear(d);
    BlockState b = {};
    b.ctx.display = d;
    b.ctx.measure = m;
    b.ctx.dpi = dpi;
    b.ctx.emit = true;
    b.text = text;
    b.length = length;
    b.left = sidebarWidth + S(&b, 28);
    b.right = width - S(&b, 28) - S(&b, 16);
    if (b.left + S(&b, 120) > b.right) b.right = b.left + S(&b, 120);
    b.y = S(&b, 20);
    b.first = true;

    i32 pos = 0;
    while (pos < length) {
        i32 start, len;
        i32 next = ManualNextLine(text, length, pos, &start, &len);
        const wchar_t *line = text + start;
        if (LineIsBlank(line, len)) {
            pos = next;
            continue;
        }
        i32 level = HeadingLevel(line, len);
        i32 after;
        if (level) {
            LayoutHeading(&b, line, len, level);
            after = next;
        } else if (StartsWithFence(line, len)) {
            after = LayoutCodeBlock(&b, pos);
        } else if (IsRule(line, len)) {
            i32 ruleY = b.y + S(&b, 8);
            ManualAddLine(d, b.left, ruleY, b.right, ruleY);
            b.y = ruleY + S(&b, 14);
            after = next;
        } else if (StartsTableLine(line, len)) {
            after = LayoutTable(&b, pos);
        } else if (IsListItem(line, len)) {
            after = LayoutListItem(&b, pos);
        } else {
            after = LayoutParagraphBlock(&b, pos);
        }
        pos = after > pos ? after : next;  // every block consumes at least its first line
        b.first = false;
    }
    XFree(b.join.text);
    d->lineStep = m->height[MANUAL_FONT_BODY] + m->height[MANUAL_FONT_BODY] / 4;
    d->contentHeight = b.y + S(&b, 24);
    d->width = width;
}

// ---- Fonts, measuring, colours and the source text -----------------------------------------

struct FontSpec {
    const wchar_t *face;
    i32 size, weight;
    bool italic;
};

static const FontSpec kManualFonts[MANUAL_FONT_COUNT] = {
    {L"Segoe UI", 14, 400, false}, {L"Segoe UI", 14, 600, false}, {L"Segoe UI", 14, 400, true},
    {L"Consolas", 13, 400, false}, {L"Segoe UI", 30, 600, false}, {L"Segoe UI", 22, 600, false},
    {L"Segoe UI", 17, 600, false}, {L"Segoe UI", 14, 400, false},
};

// Deletes the eight manual fonts that exist and makes them again at the program's DPI.
void ManualCreateFonts() {
    i32 dpi = gApp.dpi ? (i32)gApp.dpi : 96;
    for (i32 k = 0; k < MANUAL_FONT_COUNT; k++) {
        if (gManualFonts[k]) DeleteObject(gManualFonts[k]);
        LOGFONTW lf = {};
        lf.lfHeight = -MulDiv(kManualFonts[k].size, dpi, 96);
        lf.lfWeight = kManualFonts[k].weight;
        lf.lfItalic = kManualFonts[k].italic ? TRUE : FALSE;
        lf.lfCharSet = DEFAULT_CHARSET;
        lf.lfQuality = CLEARTYPE_QUALITY;
        CopyWide(lf.lfFaceName, LF_FACESIZE, kManualFonts[k].face);
        gManualFonts[k] = CreateFontIndirectW(&lf);
    }
    gManualFontDpi = dpi;
}

bool ManualFontsExist() { return gManualFonts[0] != nullptr; }

HFONT ManualFont(i32 kind) {
    return kind >= 0 && kind < MANUAL_FONT_COUNT ? gManualFonts[kind] : gManualFonts[0];
}

static void SelectManualFont(ManualMeasure *m, i32 font) {
    if (m->selected == font) return;
    HGDIOBJ old = SelectObject(m->dc, ManualFont(font));
    if (m->selected < 0) m->oldFont = old;
    m->selected = font;
}

static i32 DcTextWidth(ManualMeasure *m, i32 font, const wchar_t *text, i32 length) {
    if (length <= 0) return 0;
    SelectManualFont(m, font);
    SIZE size = {};
    GetTextExtentPoint32W(m->dc, text, length, &size);
    return size.cx;
}

// Measures with the manual fonts in dc; ManualMeasureEndDc selects dc's font back.
void ManualMeasureInitDc(ManualMeasure *m, HDC dc) {
    *m = ManualMeasure{};
    m->textWidth = DcTextWidth;
    m->dc = dc;
    m->selected = -1;
    for (i32 k = 0; k < MANUAL_FONT_COUNT; k++) {
        SelectManualFont(m, k);
        TEXTMETRICW tm = {};
        GetTextMetricsW(dc, &tm);
        m->height[k] = tm.tmHeight;
    }
}

void ManualMeasureEndDc(ManualMeasure *m) {
    if (m->selected >= 0) SelectObject(m->dc, m->oldFont);
    m->selected = -1;
}

// Lays the embedded manual out with the manual fonts (made first when missing).
void ManualLayout(ManualDisplay *d, i32 width, i32 sidebarWidth) {
    i32 length = 0;
    const wchar_t *text = ManualSourceText(&length);
    if (!ManualFontsExist()) ManualCreateFonts();
    HDC dc = CreateCompatibleDC(nullptr);
    ManualMeasure m;
    ManualMeasureInitDc(&m, dc);
    ManualLayoutText(d, text, length, width, sidebarWidth, gManualFontDpi, &m);
    ManualMeasureEndDc(&m);
    DeleteDC(dc);
}

// Colours resolve at paint time, so a theme switch needs no new layout.
u32 ManualColor(i32 kind) {
    const u32 black = 0xFF000000u, white = 0xFFFFFFFFu;
    switch (kind) {
    case MANUAL_COLOR_MARKER: return gApp.clrTextDim;
    case MANUAL_COLOR_LINK: return gApp.clrAccent;
    case MANUAL_COLOR_CODE_BG:
        return gApp.dark ? LerpArgb(gApp.clrPanel, white, 18) : LerpArgb(gApp.clrPanel, black, 14);
    case MANUAL_COLOR_RULE: return gApp.clrBorder;
    case MANUAL_COLOR_HEADER_BG:
        return gApp.dark ? LerpArgb(gApp.clrPanel, white, 30) : LerpArgb(gApp.clrPanel, black, 24);
    default: return gApp.clrText;
    }
}

static const wchar_t kFallbackText[] =
    L"# Read Me\n\nThe Read Me text is not embedded in this build.";

// UTF-8 bytes (an optional byte-order mark skipped) as a new zero-terminated UTF-16 text;
// empty or undecodable input gives the fallback text. The caller owns the result.
wchar_t *ManualDecodeSource(const u8 *bytes, size_t size, i32 *length) {
    if (bytes && size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        bytes += 3;
        size -= 3;
    }
    i32 n = 0;
    if (bytes && size > 0 && size < 0x7FFFFFFF)
        n = MultiByteToWideChar(CP_UTF8, 0, (const char *)bytes, (int)size, nullptr, 0);
    if (n <= 0) {
        n = (i32)(sizeof kFallbackText / sizeof kFallbackText[0]) - 1;
        wchar_t *copy = (wchar_t *)XMalloc(((size_t)n + 1) * sizeof(wchar_t));
        memcpy(copy, kFallbackText, ((size_t)n + 1) * sizeof(wchar_t));
        *length = n;
        return copy;
    }
    wchar_t *text = (wchar_t *)XMalloc(((size_t)n + 1) * sizeof(wchar_t));
    MultiByteToWideChar(CP_UTF8, 0, (const char *)bytes, (int)size, text, n);
    text[n] = 0;
    *length = n;
    return text;
}

// The resource "README" of type RCDATA, converted once and kept until the process ends.
const wchar_t *ManualSourceText(i32 *length) {
    static wchar_t *text;
    static i32 textLength;
    if (!text) {
        HMODULE module = gApp.instance ? (HMODULE)gApp.instance : GetModuleHandleW(nullptr);
        const u8 *bytes = nullptr;
        size_t size = 0;
        HRSRC res = FindResourceW(module, L"README", (LPCWSTR)RT_RCDATA);
        HGLOBAL loaded = res ? LoadResource(module, res) : nullptr;
        if (loaded) {
            bytes = (const u8 *)LockResource(loaded);
            size = SizeofResource(module, res);
        }
        text = ManualDecodeSource(bytes, size, &textLength);
    }
    *length = textLength;
    return text;
}
