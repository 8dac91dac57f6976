// The kept paint buffer: made once, its bitmap again only for another size; each paint starts
// from a clean device context clipped to its area, and only that area reaches the target.
#include "shell/paint_buffer.h"

#include <gtest/gtest.h>

#include "tests/shell/test_dib.h"

namespace {

SIZE BitmapSize(HBITMAP b) {
    BITMAP bm = {};
    GetObjectW(b, sizeof bm, &bm);
    return SIZE{bm.bmWidth, bm.bmHeight};
}

TEST(PaintBufferTest, KeptFromPaintToPaintAndCopiedOutOnlyWhereItWasAskedFor) {
    struct Step {
        i32 width, height;
        RECT area;
    };
    const Step steps[] = {
        {40, 20, {0, 0, 40, 20}},   // the first paint makes the buffer
        {40, 20, {5, 3, 17, 11}},   // the same size keeps it
        {40, 20, {30, 10, 40, 20}},
        {60, 25, {10, 12, 50, 25}}, // another size: another bitmap, the same device context
        {60, 25, {0, 0, 1, 1}},
    };
    TestDib target(60, 25, 0);
    PaintBuffer b = {};
    HDC firstDc = nullptr;
    HBITMAP previous = nullptr;
    SIZE previousSize = {};
    u32 colour = 0x00102030;
    for (const Step &s : steps) {
        SCOPED_TRACE(testing::Message() << s.width << " x " << s.height << " area " << s.area.left << ", "
                                        << s.area.top << ", " << s.area.right << ", " << s.area.bottom);
        HDC dc = PaintBufferBegin(&b, target.dc, s.width, s.height, s.area);
        ASSERT_NE(dc, nullptr);
        if (!firstDc) firstDc = dc;
        EXPECT_EQ(dc, firstDc) << "the device context is made once";
        HBITMAP bitmap = (HBITMAP)GetCurrentObject(dc, OBJ_BITMAP);
        EXPECT_EQ(bitmap, b.bitmap);
        EXPECT_EQ(BitmapSize(bitmap).cx, s.width);
        EXPECT_EQ(BitmapSize(bitmap).cy, s.height);
        if (previous && previousSize.cx == s.width && previousSize.cy == s.height) {
            EXPECT_EQ(bitmap, previous) << "the same size keeps the bitmap";
        } else if (previous && bitmap != previous) {
            EXPECT_EQ(GetObjectType(previous), 0u) << "the old bitmap is deleted";
        }
        // A clean state clipped to the area, whatever the last paint left behind.
        EXPECT_EQ(GetTextColor(dc), (COLORREF)0);
        RECT clip;
        GetClipBox(dc, &clip);
        EXPECT_TRUE(EqualRect(&clip, &s.area));

        // Paint everything, and leave some state behind.
        target.Fill(0xFF000000u);
        colour += 0x00010305;
        HBRUSH brush = CreateSolidBrush(RGB(colour >> 16, (colour >> 8) & 0xFF, colour & 0xFF));
        RECT all = {0, 0, s.width, s.height};
        FillRect(dc, &all, brush);
        DeleteObject(brush);
        SetTextColor(dc, RGB(1, 2, 3));
        IntersectClipRect(dc, 0, 0, 1, 1);
        PaintBufferEnd(&b, target.dc, s.area);
        for (i32 y = 0; y < target.height; y++)
            for (i32 x = 0; x < target.width; x++) {
                bool inside = x >= s.area.left && x < s.area.right && y >= s.area.top && y < s.area.bottom;
                ASSERT_EQ(target.Rgb(x, y), inside ? colour : 0u) << x << ", " << y;
            }
        previous = bitmap;
        previousSize = SIZE{s.width, s.height};
    }

    // Nothing to paint into: no buffer, and the kept one stays as it was.
    EXPECT_EQ(PaintBufferBegin(&b, target.dc, 0, 25, RECT{0, 0, 0, 25}), nullptr);
    EXPECT_EQ(b.bitmap, previous);

    // Dropping the bitmap keeps the device context for the next paint; freeing deletes both.
    PaintBufferDropBitmap(&b);
    EXPECT_EQ(b.bitmap, nullptr);
    EXPECT_EQ(GetObjectType(previous), 0u);
    EXPECT_EQ(GetObjectType(firstDc), (DWORD)OBJ_MEMDC);
    ASSERT_NE(PaintBufferBegin(&b, target.dc, 10, 10, RECT{0, 0, 10, 10}), nullptr);
    EXPECT_EQ(b.dc, firstDc);
    PaintBufferEnd(&b, target.dc, RECT{0, 0, 10, 10});
    HBITMAP last = b.bitmap;
    PaintBufferFree(&b);
    EXPECT_EQ(GetObjectType(last), 0u);
    EXPECT_EQ(GetObjectType(firstDc), 0u);
    EXPECT_EQ(b.dc, nullptr);
    EXPECT_EQ(b.bitmap, nullptr);
    PaintBufferFree(&b);  // an empty record owns nothing
}

}  // namespace
