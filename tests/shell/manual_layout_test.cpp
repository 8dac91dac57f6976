/*
 * Checks the manual's text layout against display lists worked out by hand. Every font gets a
 * fixed advance and height, so each coordinate can be traced with simple arithmetic. LayOut runs
 * ManualLayoutText on a fresh display, and Dump flattens its runs, rectangles, lines, CONTENTS
 * entries and height into text; the display is freed before the strings are compared. Smaller
 * tests call the line, bullet and number parsers, the paragraph measurer, the CONTENTS limits and
 * the source decoder directly. The last tests lay out the whole embedded manual at several widths
 * and DPIs, first with fixed advances and then with fonts measured on a memory DC, and check that
 * nothing leaves the column or overlaps.
 */
#include "shell/manual_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "shell/app.h"

namespace {

// A measurer with fixed advances, so expected positions can be worked out by hand: every
// character of a font is as wide as kAdvance says, and the fonts' tmHeights are kHeight.
const i32 kAdvance[MANUAL_FONT_COUNT] = {7, 8, 7, 6, 15, 11, 9, 7};
const i32 kHeight[MANUAL_FONT_COUNT] = {16, 16, 16, 12, 32, 24, 20, 16};

// Ignores the characters and the measurer and multiplies the font's advance by the character
// count, so "Hello" in font 0 is 5 × 7 = 35 px wide.
i32 FixedWidth(ManualMeasure *, i32 font, const wchar_t *, i32 length) {
    return kAdvance[font] * length;
}

// The measurer is zero-initialised, so any field not set here starts at zero. Only the width
// callback, the fixed heights and selected = -1 are filled in.
ManualMeasure FixedMeasure() {
    ManualMeasure m = {};
    m.textWidth = FixedWidth;
    for (i32 k = 0; k < MANUAL_FONT_COUNT; k++) m.height[k] = kHeight[k];
    m.selected = -1;
    return m;
}

// Lets expectations be written as narrow literals: U+2022 becomes "<bullet>", and any other
// character at or above 128 becomes "?".
std::string Narrow(const wchar_t *text, i32 length) {
    std::string s;
    for (i32 i = 0; i < length; i++)
        s += text[i] == 0x2022 ? std::string("<bullet>") : text[i] < 128 ? std::string(1, (char)text[i]) : "?";
    return s;
}

// The display list as text, one item a line: runs (T x y width font colour text), rectangles
// (R x0 y0 x1 y1 colour), lines (L x0 y0 x1 y1), contents (C y level title), height (H).
std::string Dump(const ManualDisplay &d) {
    std::string out;
    // 160 bytes hold the fixed part of any item. Run text and titles go through Narrow and are
    // appended outside this buffer.
    char buf[160];
    for (i32 i = 0; i < d.runCount; i++) {
        const ManualTextRun &r = d.runs[i];
        snprintf(buf, sizeof buf, "T %d %d %d f%d c%d ", r.x, r.y, r.width, r.font, r.color);
        out += buf + Narrow(r.text, r.length) + "\n";
    }
    for (i32 i = 0; i < d.rectCount; i++) {
        const ManualRect &r = d.rects[i];
        snprintf(buf, sizeof buf, "R %d %d %d %d c%d\n", r.x0, r.y0, r.x1, r.y1, r.color);
        out += buf;
    }
    for (i32 i = 0; i < d.lineCount; i++) {
        const ManualLine &l = d.lines[i];
        snprintf(buf, sizeof buf, "L %d %d %d %d\n", l.x0, l.y0, l.x1, l.y1);
        out += buf;
    }
    for (i32 i = 0; i < d.contentsCount; i++) {
        snprintf(buf, sizeof buf, "C %d %d ", d.contents[i].y, d.contents[i].level);
        out += buf + Narrow(d.contents[i].title, (i32)wcslen(d.contents[i].title)) + "\n";
    }
    snprintf(buf, sizeof buf, "H %d", d.contentHeight);
    return out + buf;
}

// The defaults are the 96-DPI sidebar of 230 px. The display is freed before returning, so nothing
// stays allocated between calls.
std::string LayOut(const wchar_t *text, i32 width, i32 sidebar = 230, i32 dpi = 96) {
    ManualDisplay d = {};
    ManualMeasure m = FixedMeasure();
    ManualLayoutText(&d, text, (i32)wcslen(text), width, sidebar, dpi, &m);
    std::string s = Dump(d);
    ManualDisplayFree(&d);
    return s;
}

// With a 230-px sidebar the text column starts at 258 and ends 44 px inside the width; body
// lines step 20 px (16 + 16 / 4), code lines 15, level-1 headings 40, level-2 headings 30.
TEST(ManualLayout, SmallInputsGiveTheseDisplayLists) {
    // Worked from "Hello world": 258 + 35 for "Hello" + 7 for the blank puts "world" at 300, so a
    // blank is one body advance wide. In the narrow case 400 − 44 leaves only 98 px. The column
    // therefore widens to 120 and ends at 378, and "dddd" (363 + 28 = 391) wraps to y 40.
    struct Case {
        const char *what;
        const wchar_t *text;
        i32 width;
        const char *expected;
    } cases[] = {
        {"words with one blank between them", L"Hello world", 800,
         "T 258 20 35 f0 c0 Hello\nT 300 20 35 f0 c0 world\nH 72"},
        {"lines of a paragraph are joined, CR LF or LF", L"a\r\nb", 800,
         "T 258 20 7 f0 c0 a\nT 272 20 7 f0 c0 b\nH 72"},
        {"first heading has no space above and a rule 2 px under it; a later level 2 gets 16",
         L"# Title\n## Next", 800,
         "T 258 20 75 f4 c0 Title\nT 258 86 44 f5 c0 Next\nL 258 62 756 62\nL 258 118 756 118\n"
         "C 20 1 Title\nC 86 2 Next\nH 150"},
        {"level 3 heading: its font, 4 px after it, no rule, not in CONTENTS", L"### Small", 800,
         "T 258 20 45 f6 c0 Small\nH 73"},
        {"a paragraph, then a level-2 heading 16 px further down", L"text\n## H", 800,
         "T 258 20 28 f0 c0 text\nT 258 64 11 f5 c0 H\nL 258 96 756 96\nC 64 2 H\nH 128"},
        {"a narrow window still gets a 120-px column, and words wrap in it",
         L"aaaa bbbb cccc dddd", 400,
         "T 258 20 28 f0 c0 aaaa\nT 293 20 28 f0 c0 bbbb\nT 328 20 28 f0 c0 cccc\n"
         "T 258 40 28 f0 c0 dddd\nH 92"},
        {"bold, italic, a code span on its tint, and a link showing only its text",
         L"a **b** *c* `d` [e f](http://x)", 800,
         "T 258 20 7 f0 c0 a\nT 272 20 8 f1 c0 b\nT 287 20 7 f2 c0 c\nT 305 20 6 f3 c0 d\n"
         "T 322 20 7 f7 c2 e\nT 336 20 7 f7 c2 f\nR 301 20 315 40 c3\nH 72"},
        {"an asterisk before a blank and a final one are ordinary characters", L"a * b*", 800,
         "T 258 20 7 f0 c0 a\nT 272 20 7 f0 c0 *\nT 286 20 7 f0 c0 b\nT 293 20 7 f0 c0 *\nH 72"},
        {"a lone bracket is ordinary text", L"[x] (y)", 800,
         "T 258 20 21 f0 c0 [x]\nT 286 20 21 f0 c0 (y)\nH 72"},
        {"code block: lines as written, empty ones keep their step, tinted block",
         L"```\nint a;\n\n  b\n```", 800,
         "T 270 28 36 f3 c0 int a;\nT 270 58 18 f3 c0   b\nR 258 20 756 81 c3\nH 115"},
        {"an unclosed fence runs to the end of the text", L"```\nx", 800,
         "T 270 28 6 f3 c0 x\nR 258 20 756 51 c3\nH 85"},
        {"three hyphens are a rule", L"---", 800, "L 258 28 756 28\nH 66"},
        {"three hyphens separated by blanks are a rule", L"- - -", 800, "L 258 28 756 28\nH 66"},
        {"three asterisks are a rule", L"***", 800, "L 258 28 756 28\nH 66"},
        {"two hyphens are a paragraph", L"--", 800, "T 258 20 14 f0 c0 --\nH 72"},
        {"table: bold header on a tinted band, separator hidden, lines around every cell",
         L"| A | BB |\n|---|:-:|\n| c | d |", 800,
         "T 266 29 8 f1 c0 A\nT 511 29 16 f1 c0 BB\nT 266 59 7 f0 c0 c\nT 511 59 7 f0 c0 d\n"
         "R 258 24 756 54 c5\nL 258 54 756 54\nL 258 84 756 84\nL 258 24 756 24\n"
         "L 258 24 258 84\nL 503 24 503 84\nL 755 24 755 84\nH 120"},
        {"a table without a separator has no header", L"| a |\n| b |", 800,
         "T 266 29 7 f0 c0 a\nT 266 59 7 f0 c0 b\nL 258 54 756 54\nL 258 84 756 84\n"
         "L 258 24 756 24\nL 258 24 258 84\nL 756 24 756 84\nH 120"},
        {"bullet and numbered items with continuation lines; numbers as written",
         L"- one\n  two\n1. first\n   second\n12. x", 800,
         "T 266 20 7 f0 c1 <bullet>\nT 288 20 21 f0 c0 one\nT 316 20 21 f0 c0 two\n"
         "T 266 43 14 f0 c1 1.\nT 288 43 35 f0 c0 first\nT 330 43 42 f0 c0 second\n"
         "T 266 66 21 f0 c1 12.\nT 288 66 7 f0 c0 x\nH 113"},
        {"two leading spaces indent an item by one level", L"- a\n  - b", 800,
         "T 266 20 7 f0 c1 <bullet>\nT 288 20 7 f0 c0 a\nT 288 43 7 f0 c1 <bullet>\n"
         "T 310 43 7 f0 c0 b\nH 90"},
        {"a paragraph of only bold text is a level-3 CONTENTS entry", L"**Bold title**", 800,
         "T 258 20 32 f1 c0 Bold\nT 297 20 40 f1 c0 title\nC 20 3 Bold title\nH 72"},
        {"a paragraph merely beginning with a bold word is not", L"**Bold** start", 800,
         "T 258 20 32 f1 c0 Bold\nT 297 20 35 f0 c0 start\nH 72"},
        {"seven number signs or a sign before a letter start ordinary paragraphs",
         L"#x\n####### seven", 800,
         "T 258 20 14 f0 c0 #x\nT 258 48 49 f0 c0 #######\nT 314 48 35 f0 c0 seven\nH 100"},
        {"more than nine digits is no list item", L"99999999999. big", 800,
         "T 258 20 84 f0 c0 99999999999.\nT 349 20 21 f0 c0 big\nH 72"},
        {"nine digits are", L"123456789. ok", 800,
         "T 266 20 70 f0 c1 123456789.\nT 288 20 14 f0 c0 ok\nH 67"},
        {"blank lines add no space", L"a\n\n\n\nb", 800,
         "T 258 20 7 f0 c0 a\nT 258 48 7 f0 c0 b\nH 100"},
    };
    // Each H here is the last block's bottom plus 24. A paragraph block is its 20-px line plus 8,
    // so "a\n\n\n\nb" puts b at 20 + 28 = 48 and H at 48 + 28 + 24 = 100; list items step 23
    // instead. The code-span tint reaches 4 px either side of "d": from 301 to 305 + 6 + 4 = 315.
    for (const Case &c : cases) EXPECT_EQ(LayOut(c.text, c.width), c.expected) << c.what;
}

// At 144 DPI the rule sits 12 px below its block's top (8 at 96 DPI), and the column ends at 1200
// − 66 = 1134.
TEST(ManualLayout, SizesScaleWithTheDpi) {
    // At 144 DPI the column starts 42 px after the sidebar and the first block 30 px down.
    EXPECT_EQ(LayOut(L"---", 1200, 345, 144), "L 387 42 1134 42\nH 99");
}

TEST(ManualLayout, ATableRowShowsItsFirstEightCells) {
    const wchar_t *text = L"| 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 |";
    ManualDisplay d = {};
    ManualMeasure m = FixedMeasure();
    ManualLayoutText(&d, text, (i32)wcslen(text), 1400, 230, 96, &m);
    // Ten cells are written but only eight become runs. The 2 + 9 lines are the top and bottom
    // rules plus one vertical at each edge of the eight columns.
    ASSERT_EQ(d.runCount, 8);
    EXPECT_EQ(std::wstring(d.runs[7].text), L"8");
    EXPECT_EQ(d.lineCount, 2 + 9) << "top, bottom and nine vertical lines";
    ManualDisplayFree(&d);
}

TEST(ManualLayout, WideTablesShrinkTheirColumnsButNotBelowSixty) {
    // Two cells of 60 and 2 characters: 420 + 24 and 14 + 24 px, squeezed into 120 px.
    std::wstring wide(60, L'w');
    std::wstring text = L"| " + wide + L" | ab |";
    ManualDisplay d = {};
    ManualMeasure m = FixedMeasure();
    ManualLayoutText(&d, text.c_str(), (i32)text.size(), 400, 230, 96, &m);
    ASSERT_EQ(d.lineCount, 2 + 3);
    // 444 x 120 / 482 = 110 for the first column, 38 x 120 / 482 = 9 raised to 60; the
    // vertical lines follow the bottom and top lines.
    EXPECT_EQ(d.lines[2].x0, 258);
    // Once the second column is raised to 60, the table is 170 px wide, wider than the 120-px
    // column it was squeezed into.
    EXPECT_EQ(d.lines[3].x0, 258 + 110);
    EXPECT_EQ(d.lines[4].x0, 258 + 110 + 60);
    ManualDisplayFree(&d);
}

TEST(ManualLayout, SmallParsers) {
    struct Case {
        const wchar_t *line;
        bool bullet, numbered;
        i32 textStart, number;
    } cases[] = {
        {L"- a", true, false, 2, 0},   {L"* a", true, false, 2, 0},  {L"+ a", true, false, 2, 0},
        {L"   - a", true, false, 5, 0}, {L"-a", false, false, 0, 0}, {L"\t- a", false, false, 0, 0},
        {L"1. a", false, true, 3, 1},  {L"  42. b", false, true, 6, 42},
        {L"1.", false, false, 0, 0},   {L"1. ", false, false, 0, 0}, {L"1.a", false, false, 0, 0},
        {L"999999999. x", false, true, 11, 999999999}, {L"1234567890. x", false, false, 0, 0},
        {L". x", false, false, 0, 0},
    };
    // A bullet needs "-", "*" or "+" and then a blank; leading spaces are accepted but a tab is
    // not. A numbered item needs one to nine digits, a period, a blank and some text after it.
    // start is the index of the item's text, for example 6 in "  42. b".
    for (const Case &c : cases) {
        i32 len = (i32)wcslen(c.line), start = -1, number = -1;
        EXPECT_EQ(ManualParseBullet(c.line, len, &start), c.bullet) << Narrow(c.line, len);
        if (c.bullet) {
            EXPECT_EQ(start, c.textStart);
        }
        // Reset so that a value left by the bullet parser cannot pass for the numbered parser's
        // result.
        start = -1;
        EXPECT_EQ(ManualParseNumberedItem(c.line, len, &start, &number), c.numbered)
            << Narrow(c.line, len);
        if (c.numbered) {
            EXPECT_EQ(start, c.textStart);
            EXPECT_EQ(number, c.number);
        }
    }

    const wchar_t *text = L"one\r\ntwo\n\nlast";
    i32 len = (i32)wcslen(text), pos = 0, start, length;
    std::vector<std::string> lines;
    while (pos < len) {
        // Returns the position after the line break. The length stops before CR LF or LF, so
        // "one\r\n" gives "one", and two breaks in a row give an empty line.
        pos = ManualNextLine(text, len, pos, &start, &length);
        lines.push_back(Narrow(text + start, length));
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "", "last"}));
}

TEST(ManualLayout, ParagraphMeasuresWithoutEmitting) {
    ManualDisplay d = {};
    ManualMeasure m = FixedMeasure();
    // With the last field false, the calls below add no runs and only report the bottom y, as the
    // zero runCount shows.
    ManualLayoutCtx ctx = {&d, &m, 96, false};
    // Three 14-px words in a 20-px column: one a line.
    const wchar_t *t = L"aa bb cc";
    // The column runs from x 0 to 20, starting at y 100. Each 2 × 7 = 14-px word fits only alone,
    // so three 20-px lines end at 160.
    i32 bottom = ManualLayoutParagraph(&ctx, t, (i32)wcslen(t), 0, 20, 100, MANUAL_FONT_BODY);
    EXPECT_EQ(bottom, 100 + 3 * 20);
    EXPECT_EQ(d.runCount, 0);
    // An empty text still takes one H1 line: 100 + 32 + 32 / 4 = 140.
    EXPECT_EQ(ManualLayoutParagraph(&ctx, L"", 0, 0, 20, 100, MANUAL_FONT_H1), 140)
        << "an empty text is one line of its font";
    ManualDisplayFree(&d);
}

TEST(ManualLayout, ContentsStopAtSixtyFourAndTitlesAtNinetyFiveCharacters) {
    std::wstring text;
    // 70 level-2 headings exceed the 64-entry limit. The list therefore stops at "Section 63", and
    // the level-1 heading after them gets no entry.
    for (int i = 0; i < 70; i++) text += L"## Section " + std::to_wstring(i) + L"\n";
    text += L"# `Code` and **bold** " + std::wstring(120, L'x') + L"\n";
    ManualDisplay d = {};
    ManualMeasure m = FixedMeasure();
    ManualLayoutText(&d, text.c_str(), (i32)text.size(), 800, 230, 96, &m);
    EXPECT_EQ(d.contentsCount, 64);
    EXPECT_STREQ(d.contents[63].title, L"Section 63");
    ManualDisplayFree(&d);

    // The title loses its backticks and asterisks, leaving "Code and bold " (14 characters) plus
    // 120 x's, and is cut to 95 characters.
    text = L"# `Code` and **bold** " + std::wstring(120, L'x');
    ManualLayoutText(&d, text.c_str(), (i32)text.size(), 800, 230, 96, &m);
    ASSERT_EQ(d.contentsCount, 1);
    std::wstring title = d.contents[0].title;
    EXPECT_EQ(title.size(), 95u);
    EXPECT_EQ(title.substr(0, 14), L"Code and bold ");
    ManualDisplayFree(&d);
}

// Inputs that once made the layout loop for ever or overflow: each must finish and consume
// every character.
TEST(ManualLayout, AwkwardInputsFinish) {
    // The inputs cover lone or unclosed markers, numbers of ten or more digits, blank-only text
    // and headings without titles. A positive height is expected even from text that draws
    // nothing, such as "\r\n\r\n".
    const wchar_t *inputs[] = {
        L"#x", L"#", L"#\n#\n#", L"*", L"* ", L"a *", L"* * x", L"**", L"***x***", L"`", L"``",
        L"[", L"[a](", L"[a]", L"|", L"| |\n|", L"|---|", L"99999999999999999999. x",
        L"- ", L"1. ", L"\r\n\r\n", L"```", L"  \t  ", L"-\n--\n---\n----",
        L"*a * b*", L"a\n  b\n    c", L"# \n## \n###\n", L"- a\n  | t |",
    };
    for (const wchar_t *in : inputs) {
        ManualDisplay d = {};
        ManualMeasure m = FixedMeasure();
        ManualLayoutText(&d, in, (i32)wcslen(in), 800, 230, 96, &m);
        EXPECT_GT(d.contentHeight, 0) << Narrow(in, (i32)wcslen(in));
        ManualDisplayFree(&d);
    }
}

TEST(ManualLayout, DecodesTheEmbeddedTextOrFallsBack) {
    // EF BB BF is the UTF-8 byte-order mark and is skipped; "hi" plus the two-byte sequence C3 A9
    // decodes to three characters.
    const u8 bom[] = {0xEF, 0xBB, 0xBF, 'h', 'i', 0xC3, 0xA9};
    i32 length = 0;
    wchar_t *text = ManualDecodeSource(bom, sizeof bom, &length);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(text, L"hi\u00e9");
    // The decoded buffer belongs to the caller and is released with XFree.
    XFree(text);

    const wchar_t *fallback = L"# Read Me\n\nThe Read Me text is not embedded in this build.";
    // Size 0 holds no bytes and size 3 holds only the mark; both give the fallback text, as does a
    // null source with a non-zero size.
    for (size_t size : {(size_t)0, (size_t)3}) {
        text = ManualDecodeSource(bom, size, &length);
        EXPECT_STREQ(text, fallback);
        EXPECT_EQ(length, (i32)wcslen(fallback));
        XFree(text);
    }
    text = ManualDecodeSource(nullptr, 10, &length);
    EXPECT_STREQ(text, fallback);
    XFree(text);
}

// ---- The whole manual ----------------------------------------------------------------------

struct Column {
    // Pixel bounds that every run's left and right edges must stay within.
    i32 left, right;
};

// Every run inside the text column, no two runs overlapping, filled rectangles disjoint,
// CONTENTS in document order and the content height below everything.
void ExpectClean(const ManualDisplay &d, const ManualMeasure &m, Column col, const char *what) {
    // bottom gathers the lowest run bottom (y plus its font's height) and the lowest rectangle
    // bottom; lines do not count toward it.
    i32 bottom = 0;
    std::vector<i32> order;
    for (i32 i = 0; i < d.runCount; i++) {
        const ManualTextRun &r = d.runs[i];
        EXPECT_GE(r.x, col.left) << what << ": " << Narrow(r.text, r.length);
        EXPECT_LE(r.x + r.width, col.right) << what << ": " << Narrow(r.text, r.length);
        if (r.y + m.height[r.font] > bottom) bottom = r.y + m.height[r.font];
        order.push_back(i);
    }
    // Sorted by top, each run need only be compared with those that start above its bottom.
    std::sort(order.begin(), order.end(), [&](i32 a, i32 b) { return d.runs[a].y < d.runs[b].y; });
    for (size_t a = 0; a < order.size(); a++) {
        const ManualTextRun &r = d.runs[order[a]];
        for (size_t b = a + 1; b < order.size(); b++) {
            const ManualTextRun &s = d.runs[order[b]];
            // After the sort, once s starts at or below r's bottom every later run does too, so
            // the inner loop can stop.
            if (s.y >= r.y + m.height[r.font]) break;
            if (r.x < s.x + s.width && s.x < r.x + r.width)
                ADD_FAILURE() << what << ": \"" << Narrow(r.text, r.length) << "\" at " << r.x
                              << "," << r.y << " overlaps \"" << Narrow(s.text, s.length)
                              << "\" at " << s.x << "," << s.y;
        }
    }
    for (i32 i = 0; i < d.rectCount; i++) {
        const ManualRect &a = d.rects[i];
        if (a.y1 > bottom) bottom = a.y1;
        for (i32 j = i + 1; j < d.rectCount; j++) {
            const ManualRect &b = d.rects[j];
            // The comparisons are strict, so rectangles that only share an edge do not count as
            // overlapping.
            if (a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1)
                ADD_FAILURE() << what << ": rectangles " << i << " and " << j << " overlap";
        }
    }
    // Entry y values must strictly increase, so two entries at the same y also fail.
    for (i32 i = 1; i < d.contentsCount; i++) EXPECT_GT(d.contents[i].y, d.contents[i - 1].y) << what;
    EXPECT_GE(d.contentHeight, bottom) << what;
}

struct WholeManualCase {
    i32 width, dpi;
};
// Each width is paired with a DPI. 816 and 1560 at 144 DPI are 1.5 times 544 and 1040.
const WholeManualCase kWidths[] = {{544, 96}, {700, 96}, {1024, 96}, {1600, 96}, {816, 144},
                                   {1560, 144}};

TEST(ManualLayout, TheEmbeddedManualIsVelmorasOwn) {
    i32 length = 0;
    // The linked text must be the real manual: longer than 2000 characters, not the fallback,
    // opening with its level-1 title and containing each listed word.
    const wchar_t *text = ManualSourceText(&length);
    ASSERT_GT(length, 2000) << "the manual resource is linked into this test";
    std::wstring s(text, length);
    EXPECT_EQ(s.find(L"not embedded"), std::wstring::npos);
    EXPECT_EQ(s.rfind(L"# Velmora", 0), 0u) << "it opens with its title";
    for (const wchar_t *word : {L"Ctrl+Shift+S", L"velmora.ini", L"Layers panel", L"Magic Wand",
                                L"History", L"Browse", L"Manual"})
        EXPECT_NE(s.find(word), std::wstring::npos) << Narrow(word, (i32)wcslen(word));
}

TEST(ManualLayout, TheWholeManualLaysOutCleanlyWithFixedAdvances) {
    i32 length = 0;
    const wchar_t *text = ManualSourceText(&length);
    ManualMeasure m = FixedMeasure();
    for (const WholeManualCase &c : kWidths) {
        ManualDisplay d = {};
        // The sidebar and column are scaled with MulDiv. At 144 DPI 230 becomes 345, and the
        // column runs from 345 + 42 = 387 to the width minus 66.
        i32 sidebar = MulDiv(230, c.dpi, 96);
        ManualLayoutText(&d, text, length, c.width, sidebar, c.dpi, &m);
        char what[64];
        snprintf(what, sizeof what, "width %d at %d DPI", c.width, c.dpi);
        Column col = {sidebar + MulDiv(28, c.dpi, 96), c.width - MulDiv(44, c.dpi, 96)};
        EXPECT_GE(d.contentsCount, 10) << what;
        ExpectClean(d, m, col, what);
        ManualDisplayFree(&d);
    }
}

TEST(ManualLayout, TheWholeManualLaysOutCleanlyWithTheRealFonts) {
    i32 length = 0;
    const wchar_t *text = ManualSourceText(&length);
    for (const WholeManualCase &c : kWidths) {
        // gApp.dpi is set before ManualCreateFonts so the fonts are built for this case's DPI; the
        // measurer then reads them through the memory DC.
        gApp.dpi = (u32)c.dpi;
        ManualCreateFonts();
        HDC dc = CreateCompatibleDC(nullptr);
        ManualMeasure m;
        ManualMeasureInitDc(&m, dc);
        ManualDisplay d = {};
        i32 sidebar = MulDiv(230, c.dpi, 96);
        ManualLayoutText(&d, text, length, c.width, sidebar, c.dpi, &m);
        char what[64];
        snprintf(what, sizeof what, "width %d at %d DPI", c.width, c.dpi);
        Column col = {sidebar + MulDiv(28, c.dpi, 96), c.width - MulDiv(44, c.dpi, 96)};
        ExpectClean(d, m, col, what);
        // A wider window never needs more height.
        ManualDisplay wider = {};
        // The same text, sidebar and fonts, laid out 300 px wider.
        ManualLayoutText(&wider, text, length, c.width + 300, sidebar, c.dpi, &m);
        EXPECT_LE(wider.contentHeight, d.contentHeight) << what;
        ManualDisplayFree(&wider);
        ManualDisplayFree(&d);
        // The measurer is ended before its DC is deleted.
        ManualMeasureEndDc(&m);
        DeleteDC(dc);
    }
    // Restores 96 DPI so later tests do not inherit the last case's setting.
    gApp.dpi = 96;
}

}  // namespace
