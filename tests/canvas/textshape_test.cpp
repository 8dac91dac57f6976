/*
 * Exercises the GDI+ text and shape rasteriser: making a font from a TextStyle with its fallbacks,
 * measuring and rendering text into freshly allocated pixel buffers, the padding around them, the
 * cases it refuses, the sorted font list, and drawing shapes into a caller's buffer. The fixture
 * starts the codecs once per suite, which sets gGdiplusReady, and picks the first installed face
 * from a short list, skipping each test when there is none. GdiplusNotReady clears the ready flag
 * for one scope so that tests can check what each entry point does before start-up. Shape tests
 * draw into 64 x 64 buffers of transparent pixels and read single pixels back.
 */
#include "canvas/textshape.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstdlib>
#include <cwchar>
#include <initializer_list>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "files/codec/codecs.h"
#include "tests/support/fonts.h"

namespace {

namespace gp = Gdiplus;
using namespace Gdiplus::DllExports;

// The struct is zeroed first, so fields not set here, such as underline, stay 0; at most 63
// characters of the face are copied.
TextStyle Style(const wchar_t *face, i32 size, bool bold = false, bool italic = false, u32 colour = 0xFF000000) {
    TextStyle s = {};
    wcsncpy(s.face, face, 63);
    s.size = size;
    s.bold = bold;
    s.italic = italic;
    s.colour = colour;
    return s;
}

std::wstring FamilyName(gp::GpFontFamily *family) {
    // The zeroed buffer makes the result an empty string when GdipGetFamilyName fails.
    WCHAR name[LF_FACESIZE] = {};
    GdipGetFamilyName(family, name, LANG_NEUTRAL);
    return name;
}

// The family name and style bits GpCreateFont settles on.
void CreatedFont(const TextStyle &style, std::wstring *family, INT *bits) {
    // An ASSERT failing here returns from this helper only, so the caller goes on with its outputs
    // unchanged; callers preset bits to -1 so that such a run still fails their checks.
    gp::GpFontFamily *fam = nullptr;
    gp::GpFont *font = GpCreateFont(&style, &fam);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(fam, nullptr);
    *family = FamilyName(fam);
    // The test owns both the font and the family GpCreateFont hands out and deletes them once the
    // name and style bits are read.
    GdipGetFontStyle(font, bits);
    GdipDeleteFont(font);
    GdipDeleteFontFamily(fam);
}

bool FamilyInstalled(const wchar_t *name) {
    gp::GpFontFamily *fam = nullptr;
    // A null collection asks for the system's installed fonts; the family is only a probe and is
    // deleted at once.
    if (GdipCreateFontFamilyFromName(name, nullptr, &fam) != gp::Ok) return false;
    GdipDeleteFontFamily(fam);
    return true;
}

// GDI+'s generic sans-serif family, the last fallback of a face that cannot be made, or null
// where the system has none.
gp::GpFontFamily *GenericFamily() {
    gp::GpFontFamily *generic = nullptr;
    // Null on failure lets callers use the result directly as a condition.
    if (GdipGetGenericFontFamilySansSerif(&generic) != gp::Ok) return nullptr;
    return generic;
}

// The first of the faces that is installed, or null.
const wchar_t *InstalledFace(std::initializer_list<const wchar_t *> faces) {
    // The list's order is the order of preference.
    for (const wchar_t *face : faces)
        if (FamilyInstalled(face)) return face;
    return nullptr;
}

class TextShapeTest : public ::testing::Test {
  protected:
    // Runs once for the suite; a GDI+ session already started elsewhere is reused rather than
    // started twice.
    static void SetUpTestSuite() {
        if (!gGdiplusReady) CodecStartup();
        // Wine's GDI+ may know none of the Windows faces; its host fonts stand in.
        face = InstalledFace({L"Segoe UI", L"Tahoma", L"Arial", L"DejaVu Sans"});
    }
    void SetUp() override {
        // A null face skips every test of the suite, since all of them draw with it.
        if (!face) GTEST_SKIP() << "no known font family installed";
    }
    static const wchar_t *face;
};
// Static storage, so it is null until SetUpTestSuite finds a face.
const wchar_t *TextShapeTest::face;

// Turns the ready flag off for one scope, as before start-up.
struct GdiplusNotReady {
    GdiplusNotReady() { gGdiplusReady = false; }
    // Restores the flag to true, not to its earlier value, matching the fixture having started
    // GDI+.
    ~GdiplusNotReady() { gGdiplusReady = true; }
};

TEST_F(TextShapeTest, MissingFaceFallsBackToArialThenTheGenericFamily) {
    TextStyle missing = Style(L"No Such Face Velmora", 20);
    gp::GpFontFamily *generic = GenericFamily();
    // Arial is preferred over the generic family when both exist, and the fallback is regular:
    // style bits 0.
    if (FamilyInstalled(L"Arial") || generic) {
        std::wstring family;
        INT bits = -1;
        CreatedFont(missing, &family, &bits);
        EXPECT_EQ(family, FamilyInstalled(L"Arial") ? std::wstring(L"Arial") : FamilyName(generic));
        EXPECT_EQ(bits, 0);
    } else {
        // Nothing to fall back on (Wine without the Windows fonts): no font, and the renderer
        // refuses instead of drawing nothing or crashing.
        gp::GpFontFamily *fam = nullptr;
        // With no fallback at all, creation, measuring and rendering each report failure.
        EXPECT_EQ(GpCreateFont(&missing, &fam), nullptr);
        EXPECT_EQ(fam, nullptr);
        TextBox box;
        EXPECT_FALSE(GpMeasureText(L"text", &missing, &box));
        u32 *pixels = nullptr;
        i32 w = 0, h = 0;
        EXPECT_FALSE(GpRenderText(L"text", &missing, &pixels, &w, &h));
    }
}

TEST_F(TextShapeTest, StyleWithoutItsFaceFallsBackToRegular) {
    std::wstring family;
    INT bits = -1;
    // A family with all four faces keeps the style; underline needs no face of its own.
    if (const wchar_t *full = InstalledFace({L"Arial", L"DejaVu Sans"})) {
        // Bold italic in a family that has that face keeps both bits; underline is a rendering
        // flag, so it is kept even with bold alone.
        CreatedFont(Style(full, 20, true, true), &family, &bits);
        EXPECT_EQ(family, full);
        EXPECT_EQ(bits, gp::FontStyleBold | gp::FontStyleItalic);
        TextStyle underlined = Style(full, 20, true);
        underlined.underline = 1;
        CreatedFont(underlined, &family, &bits);
        EXPECT_EQ(bits, gp::FontStyleBold | gp::FontStyleUnderline);
    }
    // Tahoma has a bold face but no italic one; the others have a single face.
    const wchar_t *partial = InstalledFace({L"Tahoma", L"Marlett", L"DejaVu Sans Light"});
    // Without such a family there is nothing partial to test, so the rest is skipped.
    if (!partial) GTEST_SKIP() << "no family without a bold italic face";
    CreatedFont(Style(partial, 20, true, true), &family, &bits);
    EXPECT_EQ(family, partial);
    // A family lacking bold italic falls back to regular entirely, not to whichever of the two it
    // has.
    EXPECT_EQ(bits, 0) << "bold italic is not kept as bold or italic alone";
}

TEST_F(TextShapeTest, BufferPaddingFollowsSizeAndSlant) {
    // Expected width is ceil(measured) plus 4, plus size / 12 + 1 upright or size / 3 + 2 italic;
    // for size 13 italic that is 4 + 4 + 2 = 10, for 200 italic 4 + 66 + 2 = 72. Height is
    // ceil(measured) + 4 in every case.
    struct Case {
        i32 size;
        bool italic;
        i32 extraWidth;  // beyond the rounded-up measured width
    } cases[] = {
        {72, false, 4 + 72 / 12 + 1},  // 11
        {72, true, 4 + 72 / 3 + 2},    // 30
        {13, false, 4 + 1 + 1},
        {13, true, 4 + 4 + 2},
        {200, true, 4 + 66 + 2},
    };
    for (const Case &c : cases) {
        TextStyle style = Style(face, c.size, false, c.italic);
        TextBox box;
        ASSERT_TRUE(GpMeasureText(L"Velmora", &style, &box));
        EXPECT_GT(box.width, c.size);
        u32 *pixels = nullptr;
        i32 w = 0, h = 0;
        ASSERT_TRUE(GpRenderText(L"Velmora", &style, &pixels, &w, &h));
        EXPECT_EQ(w, (i32)std::ceil(box.width) + c.extraWidth) << c.size << (c.italic ? " italic" : "");
        EXPECT_EQ(h, (i32)std::ceil(box.height) + 4);
        free(pixels);
        i32 mw = 0, mh = 0;
        // GpMeasureTextBox must predict exactly the buffer size GpRenderText allocates.
        ASSERT_TRUE(GpMeasureTextBox(L"Velmora", &style, &mw, &mh));
        EXPECT_EQ(mw, w);
        EXPECT_EQ(mh, h);
    }
}

TEST_F(TextShapeTest, RenderedTextIsOneOpaqueColourOnTransparentPixels) {
    // The style's alpha is ignored: text is always drawn opaque.
    TextStyle style = Style(face, 40, false, false, 0x00336699);
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    ASSERT_TRUE(GpRenderText(L"Hello", &style, &pixels, &w, &h));
    int opaque = 0, wrongColour = 0, inLeftMargin = 0;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            u32 p = pixels[y * w + x];
            // Fully transparent pixels are skipped; partly covered edge pixels still have to carry
            // the exact RGB, so colour is not blended into them.
            if (!(p >> 24)) continue;
            opaque += (p >> 24) == 255;
            wrongColour += (p & 0xFFFFFF) != 0x336699;
            // Any drawn pixel in the first two columns or rows counts against the 2-pixel inset.
            inLeftMargin += x < 2 || y < 2;
        }
    EXPECT_GT(opaque, 50);
    EXPECT_EQ(wrongColour, 0);
    EXPECT_EQ(inLeftMargin, 0) << "the text sits 2 pixels in";
    free(pixels);
}

TEST_F(TextShapeTest, SpacesCountAndOnlyLineBreaksBreakLines) {
    TextStyle style = Style(face, 30);
    TextBox plain, spaced, twoLines, longLine;
    ASSERT_TRUE(GpMeasureText(L"ab", &style, &plain));
    ASSERT_TRUE(GpMeasureText(L"   ab   ", &style, &spaced));
    ASSERT_TRUE(GpMeasureText(L"ab\ncd", &style, &twoLines));
    std::wstring wide(400, L'w');
    ASSERT_TRUE(GpMeasureText(wide.c_str(), &style, &longLine));
    // Six spaces at size 30 must add more than 20 units, so leading and trailing spaces are
    // measured, not trimmed.
    EXPECT_GT(spaced.width, plain.width + 20);
    EXPECT_GT(twoLines.height, plain.height * 1.7f);
    // 400 'w' characters stay one line high and over 4000 wide: no wrapping at any width.
    EXPECT_NEAR(longLine.height, plain.height, 1.0f) << "a long line never wraps";
    EXPECT_GT(longLine.width, 400 * 10.0f);

    u32 *pixels = nullptr;
    i32 w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    ASSERT_TRUE(GpRenderText(L"ab", &style, &pixels, &w1, &h1));
    free(pixels);
    ASSERT_TRUE(GpRenderText(L"ab\ncd", &style, &pixels, &w2, &h2));
    free(pixels);
    EXPECT_GT(h2, h1 * 3 / 2);
}

TEST_F(TextShapeTest, RenderRefusals) {
    TextStyle style = Style(face, 20);
    u32 *pixels = nullptr;
    i32 w = -1, h = -1;
    // Null and empty text are refused, as is measuring empty text.
    EXPECT_FALSE(GpRenderText(nullptr, &style, &pixels, &w, &h));
    EXPECT_FALSE(GpRenderText(L"", &style, &pixels, &w, &h));
    EXPECT_FALSE(GpMeasureTextBox(L"", &style, &w, &h));
    {
        // With the flag off, both calls refuse before touching GDI+.
        GdiplusNotReady off;
        EXPECT_FALSE(GpRenderText(L"text", &style, &pixels, &w, &h));
        EXPECT_FALSE(GpMeasureTextBox(L"text", &style, &w, &h));
    }
    // About 2300 px high and far wider than 87,000 px: beyond 200,000,000 pixels.
    TextStyle huge = Style(face, 2000);
    // At size 2000, 120 'W' characters exceed the pixel limit, so measuring and rendering both
    // refuse and leave w and h at -1.
    std::wstring line(120, L'W');
    i32 mw = 0, mh = 0;
    EXPECT_FALSE(GpMeasureTextBox(line.c_str(), &huge, &mw, &mh));
    EXPECT_FALSE(GpRenderText(line.c_str(), &huge, &pixels, &w, &h));
    EXPECT_EQ(w, -1) << "outputs untouched on refusal";
    // A short word at the same size still fits.
    ASSERT_TRUE(GpMeasureTextBox(L"W", &huge, &mw, &mh));
    // kTextMaxPixels is the limit a single word at the same size stays within.
    EXPECT_LE((i64)mw * mh, kTextMaxPixels);
}

// What GDI+ hands out is freed by its shut-down: text rendered after GDI+ was shut down and
// started again (as when the program's GDI+ session is renewed) comes out as before.
TEST_F(TextShapeTest, TextRendersTheSameAfterGdiplusIsStartedAgain) {
    TextStyle style = Style(face, 24, false, true);
    u32 *before = nullptr, *after = nullptr;
    i32 w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    // Trailing spaces are included so that the measured width, which counts them, is compared too.
    ASSERT_TRUE(GpRenderText(L"Again  ", &style, &before, &w1, &h1));
    // Every GDI+ object cached before the shutdown becomes invalid; rendering afterwards must
    // build new ones and produce identical pixels.
    CodecShutdown();
    CodecStartup();
    ASSERT_TRUE(gGdiplusReady);
    ASSERT_TRUE(GpRenderText(L"Again  ", &style, &after, &w2, &h2));
    ASSERT_EQ(w1, w2);
    ASSERT_EQ(h1, h2);
    // Compares w1 x h1 x 4 bytes, which the equal sizes asserted above keep within both buffers.
    EXPECT_EQ(0, memcmp(before, after, (size_t)w1 * h1 * 4));
    free(before);
    free(after);
}

// Takes the style by reference so that temporaries from Style can be passed inline.
TextDrawCheck Check(const wchar_t *text, const TextStyle &style) { return GpCheckText(text, &style); }

// Every family offered draws in itself, and GpCheckText says why a text cannot be drawn.
TEST_F(TextShapeTest, FontListOffersOnlyFacesThatDrawAndTheCheckSaysWhy) {
    // Static, so the 600 x 64 wide characters (76,800 bytes) sit outside the stack.
    static wchar_t rows[600][64];
    const i32 n = GpListFonts(rows, 600);
    ASSERT_GT(n, 0);
    const std::vector<std::wstring> undrawable = UndrawableFontFamilies();
    for (i32 i = 0; i < n; i++) {
        SCOPED_TRACE(testing::Message() << "listed face " << testing::PrintToString(std::wstring(rows[i])));
        std::wstring family;
        INT bits = -1;
        CreatedFont(Style(rows[i], 20), &family, &bits);
        // Each listed face must create a font of its own name, not a fallback, and be absent from
        // the support list of families that cannot draw.
        EXPECT_EQ(family, rows[i]);
        for (const std::wstring &u : undrawable) EXPECT_NE(u, rows[i]);
        EXPECT_EQ(Check(L"Ag", Style(rows[i], 20)), TEXT_DRAWS);
    }
    std::wstring line(3000, L'W');
    // 3000 'W' characters at size 2000 are over the pixel limit; empty text and a stopped GDI+ are
    // reported as not drawn.
    EXPECT_EQ(Check(line.c_str(), Style(face, 2000)), TEXT_TOO_LARGE);
    EXPECT_EQ(Check(L"", Style(face, 20)), TEXT_NOT_DRAWN);
    {
        GdiplusNotReady off;
        EXPECT_EQ(Check(L"Ag", Style(face, 20)), TEXT_NOT_DRAWN);
    }
    // Without Arial or a generic family to fall back on, a face that cannot be made is told.
    gp::GpFontFamily *generic = GenericFamily();
    // TEXT_NO_FONT is only reachable when both fallbacks are missing and some family cannot be
    // made.
    if (undrawable.empty() || FamilyInstalled(L"Arial") || generic)
        GTEST_SKIP() << "a face that cannot be made falls back on Arial or the generic family here";
    EXPECT_EQ(Check(L"Ag", Style(undrawable[0].c_str(), 20)), TEXT_NO_FONT);
}

TEST_F(TextShapeTest, FontListIsSortedAndBounded) {
    static wchar_t rows[600][64];
    i32 n = GpListFonts(rows, 600);
    ASSERT_GT(n, 0);
    bool listed = false;
    for (i32 i = 0; i < n; i++) {
        // Each row must be terminated within its 64 characters and non-empty.
        EXPECT_LT(wcsnlen(rows[i], 64), 64u);
        EXPECT_GT(wcslen(rows[i]), 0u);
        if (i) {
            // Order is case-insensitive, so neighbours differing only in case count as sorted.
            EXPECT_LE(_wcsicmp(rows[i - 1], rows[i]), 0) << i;
        }
        listed |= wcscmp(rows[i], face) == 0;
    }
    EXPECT_TRUE(listed) << "the installed face is listed";
    wchar_t one[2][64] = {{L'x'}, {L'y'}};
    // With a maximum of 1 only the first row is written; the second keeps its 'y'.
    EXPECT_EQ(GpListFonts(one, 1), 1);
    EXPECT_EQ(one[1][0], L'y') << "rows beyond the maximum are left alone";
    {
        GdiplusNotReady off;
        // Listing returns 0 rows while GDI+ is not ready.
        EXPECT_EQ(GpListFonts(rows, 600), 0);
    }
    wchar_t a[64] = L"arial", b[64] = L"Bahnschrift", c[64] = L"ARIAL";
    // Comparison ignores case: "arial" and "ARIAL" are equal and both sort before "Bahnschrift".
    EXPECT_LT(GpCompareFontNames(a, b), 0);
    EXPECT_EQ(GpCompareFontNames(a, c), 0);
}

// ---- Shapes --------------------------------------------------------------------------------

const u32 kRed = 0xFFFF0000, kBlue = 0xFF0000FF;

// A 64 x 64 row-major buffer of transparent pixels; Draw forwards to GpDrawShape with
// anti-aliasing on unless the last argument is 0.
struct Buffer {
    i32 w = 64, h = 64;
    std::vector<u32> px = std::vector<u32>(64 * 64, 0);
    u32 At(i32 x, i32 y) const { return px[y * w + x]; }
    void Draw(i32 kind, float x0, float y0, float x1, float y1, float stroke, float radius, i32 fill, u32 strokeColor,
              u32 fillColor, u8 aa = 1) {
        GpDrawShape(px.data(), w, h, kind, x0, y0, x1, y1, stroke, radius, fill, strokeColor, fillColor, aa);
    }
};

TEST_F(TextShapeTest, FillModesOfARectangle) {
    // Box (10, 10)-(50, 40) with a 4-px outline centred on its edges.
    Buffer fill, outline, both;
    // Corners given reversed draw the same box as (10, 10)-(50, 40).
    fill.Draw(SHAPE_RECT, 50, 40, 10, 10, 4, 0, SHAPE_FILL, kBlue, kRed);  // corners in any order
    outline.Draw(SHAPE_RECT, 10, 10, 50, 40, 4, 0, SHAPE_OUTLINE, kBlue, kRed);
    both.Draw(SHAPE_RECT, 10, 10, 50, 40, 4, 0, 7, kBlue, kRed);  // any other mode fills and outlines

    EXPECT_EQ(fill.At(30, 25), kRed);
    EXPECT_EQ(fill.At(11, 25), kRed);
    // (11, 25) lies inside the box; (8, 25) lies where the outline would be and stays clear with
    // fill only.
    EXPECT_EQ(fill.At(8, 25), 0u) << "no outline";
    EXPECT_EQ(fill.At(5, 5), 0u);

    EXPECT_EQ(outline.At(30, 25), 0u) << "no fill";
    // The 4-pixel outline centred on x = 10 covers 8 to 12, so (10, 25) is stroke; below y = 42
    // nothing is drawn, hence (30, 45) is clear.
    EXPECT_EQ(outline.At(10, 25), kBlue);
    EXPECT_EQ(outline.At(30, 40), kBlue);
    EXPECT_EQ(outline.At(30, 45), 0u);

    EXPECT_EQ(both.At(30, 25), kRed);
    EXPECT_EQ(both.At(10, 25), kBlue) << "the outline lies on top";
    EXPECT_EQ(both.At(49, 39), kBlue);
}

TEST_F(TextShapeTest, TranslucentOutlineShowsTheFillThroughItsInnerHalf) {
    Buffer b;
    // A half-transparent blue stroke 6 wide: its inner 3 pixels lie over the red fill and blend to
    // about 127 red and 128 blue at full alpha, while its outer 3 lie over nothing and keep alpha
    // 128 with unscaled blue RGB.
    b.Draw(SHAPE_RECT, 10, 10, 50, 40, 6, 0, SHAPE_FILL_OUTLINE, 0x800000FF, kRed);
    u32 inner = b.At(11, 25), outer = b.At(8, 25);
    EXPECT_EQ(inner >> 24, 255u);
    EXPECT_NEAR((int)((inner >> 16) & 0xFF), 127, 3) << "red fill under half-covering blue";
    EXPECT_NEAR((int)(inner & 0xFF), 128, 3);
    EXPECT_NEAR((int)(outer >> 24), 128, 2) << "outer half over transparent pixels";
    EXPECT_EQ(outer & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(b.At(30, 25), kRed);
}

TEST_F(TextShapeTest, EllipseAndRoundedRectangles) {
    Buffer ellipse;
    ellipse.Draw(SHAPE_ELLIPSE, 10, 10, 50, 50, 2, 0, SHAPE_FILL, kBlue, kRed);
    EXPECT_EQ(ellipse.At(30, 30), kRed);
    // (12, 12) is inside the bounding box but outside the ellipse.
    EXPECT_EQ(ellipse.At(12, 12), 0u) << "corner of the box";
    EXPECT_EQ(ellipse.At(30, 11), kRed);

    // Radius beyond half the height: semicircular ends; radius 0: a sharp rectangle. Every
    // kind other than 0..2 is the rounded rectangle.
    for (i32 kind : {(i32)SHAPE_ROUND_RECT, 42, -1}) {
        Buffer pill, sharp;
        // Radius 50 exceeds half the 20-pixel height, so the ends become semicircles and the
        // corner pixels (12, 21) and (52, 38) stay clear, while radius 0 fills the corners; kinds
        // 42 and -1 take the same path as SHAPE_ROUND_RECT.
        pill.Draw(kind, 10, 20, 54, 40, 1, 50, SHAPE_FILL, kBlue, kRed);
        sharp.Draw(kind, 10, 20, 54, 40, 1, 0, SHAPE_FILL, kBlue, kRed);
        EXPECT_EQ(pill.At(32, 21), kRed) << kind;
        EXPECT_EQ(pill.At(11, 30), kRed) << kind;
        EXPECT_EQ(pill.At(12, 21), 0u) << kind;
        EXPECT_EQ(pill.At(52, 38), 0u) << kind;
        EXPECT_EQ(sharp.At(10, 20), kRed) << kind;
        EXPECT_EQ(sharp.At(53, 39), kRed) << kind;
    }
}

TEST_F(TextShapeTest, LinesIgnoreTheFillAndHaveAMinimumWidth) {
    Buffer thin, wide;
    // Width 0 along y = 30.5 still draws, as about one row of at least 50 pixels; lines ignore the
    // fill mode and fill colour.
    thin.Draw(SHAPE_LINE, 5, 30.5f, 60, 30.5f, 0, 0, SHAPE_FILL, kBlue, kRed);
    wide.Draw(SHAPE_LINE, 10, 30, 50, 30, 8, 0, SHAPE_FILL, kBlue, kRed);
    // Width 0 is drawn half a pixel wide: one row of pixels next to y = 30.5.
    int rows = 0, longest = 0;
    for (i32 y = 0; y < 64; y++) {
        int drawn = 0;
        for (i32 x = 0; x < 64; x++) drawn += (thin.At(x, y) >> 24) != 0;
        if (drawn) {
            rows++;
            EXPECT_NEAR(y, 30.5, 1.5);
        }
        if (drawn > longest) longest = drawn;
    }
    EXPECT_GE(longest, 50);
    EXPECT_LE(rows, 2);
    EXPECT_EQ(wide.At(30, 27), kBlue);
    // The line starts at x = 10 with width 8, so a round cap of radius 4 reaches x = 7.
    EXPECT_EQ(wide.At(7, 30), kBlue) << "round cap";
    EXPECT_EQ(wide.At(30, 36), 0u);
    for (u32 p : wide.px) ASSERT_TRUE(p == 0 || (p & 0xFFFFFF) == 0x0000FF) << "no fill colour on a line";
}

TEST_F(TextShapeTest, WithoutAntiAliasEdgesAreHardSteps) {
    Buffer b;
    // Fractional coordinates and stroke with anti-aliasing off: each pixel must be exactly
    // transparent, fill or stroke.
    b.Draw(SHAPE_ELLIPSE, 10.3f, 8.7f, 53.6f, 47.2f, 3.3f, 0, SHAPE_FILL_OUTLINE, kBlue, kRed, 0);
    int red = 0, blue = 0;
    for (u32 p : b.px) {
        ASSERT_TRUE(p == 0 || p == kRed || p == kBlue) << std::hex << p;
        red += p == kRed;
        blue += p == kBlue;
    }
    EXPECT_GT(red, 500);
    EXPECT_GT(blue, 100);
}

TEST_F(TextShapeTest, DrawsOverExistingPixelsAndNothingWithoutGdiplus) {
    Buffer b;
    for (u32 &p : b.px) p = 0xFF00FF00;
    {
        GdiplusNotReady off;
        // With GDI+ not ready the green buffer must come back untouched.
        b.Draw(SHAPE_RECT, 10, 10, 50, 40, 4, 0, SHAPE_FILL_OUTLINE, kBlue, kRed);
    }
    for (u32 p : b.px) ASSERT_EQ(p, 0xFF00FF00u);
    // Half-transparent red filled over opaque green blends to about 128 red and 127 green at full
    // alpha; pixels outside the box keep their green.
    b.Draw(SHAPE_RECT, 10, 10, 50, 40, 4, 0, SHAPE_FILL, kBlue, 0x80FF0000);
    u32 p = b.At(30, 25);
    EXPECT_EQ(p >> 24, 255u);
    EXPECT_NEAR((int)((p >> 16) & 0xFF), 128, 3);
    EXPECT_NEAR((int)((p >> 8) & 0xFF), 127, 3);
    EXPECT_EQ(b.At(5, 5), 0xFF00FF00u);
}

}  // namespace
