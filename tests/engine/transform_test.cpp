#include "engine/transform.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

// A 3 x 2 buffer whose pixels are numbered 1..6 row by row:
//   1 2 3
//   4 5 6
std::vector<u32> Numbered() { return {1, 2, 3, 4, 5, 6}; }

TEST(QuarterTurns, ClockwiseCounterClockwiseAndHalf) {
    std::vector<u32> p = Numbered();
    i32 w, h;
    u32 *cw = ImgRotate90(p.data(), 3, 2, 1, &w, &h);
    EXPECT_EQ(w, 2);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(std::vector<u32>(cw, cw + 6), (std::vector<u32>{4, 1, 5, 2, 6, 3}));
    u32 *ccw = ImgRotate90(p.data(), 3, 2, -1, &w, &h);
    EXPECT_EQ(std::vector<u32>(ccw, ccw + 6), (std::vector<u32>{3, 6, 2, 5, 1, 4}));
    u32 *half = ImgRotate90(p.data(), 3, 2, 2, &w, &h);
    EXPECT_EQ(w, 3);
    EXPECT_EQ(std::vector<u32>(half, half + 6), (std::vector<u32>{6, 5, 4, 3, 2, 1}));
    // Four clockwise turns give the original back.
    u32 *cur = ImgRotate90(p.data(), 3, 2, 1, &w, &h);
    for (int i = 0; i < 3; i++) {
        u32 *next = ImgRotate90(cur, w, h, 1, &w, &h);
        XFree(cur);
        cur = next;
    }
    EXPECT_EQ(std::vector<u32>(cur, cur + 6), p);
    XFree(cur);
    XFree(cw);
    XFree(ccw);
    XFree(half);
}

TEST(FlipAndMirror, InPlace) {
    std::vector<u32> p = Numbered();
    ImgFlipVertical(p.data(), 3, 2);
    EXPECT_EQ(p, (std::vector<u32>{4, 5, 6, 1, 2, 3}));
    p = Numbered();
    ImgMirrorHorizontal(p.data(), 3, 2);
    EXPECT_EQ(p, (std::vector<u32>{3, 2, 1, 6, 5, 4}));
    std::vector<u32> odd = {1, 2, 3, 4, 5, 6, 7, 8, 9};  // 3 x 3: the middle row stays
    ImgFlipVertical(odd.data(), 3, 3);
    EXPECT_EQ(odd, (std::vector<u32>{7, 8, 9, 4, 5, 6, 1, 2, 3}));
}

}  // namespace
