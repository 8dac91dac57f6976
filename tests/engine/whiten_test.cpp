#include "engine/whiten.h"
#include "engine/document.h"
#include "engine/filter.h"
#include "engine/selection.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

u32 Rgb(u32 r, u32 g, u32 b) { return 0xFF000000u | (r << 16) | (g << 8) | b; }

const i32 kSize = 72;
const WhitenParams kDefaults = {15.0f, 0.0f, 100.0f, 0.0f, 0.0f, 4.0f, nullptr, 0, 0};

// Light paper with a gentle vertical shading; marks are painted on it by the tests.
u32 Paper(i32 y) { return Rgb(236 - y / 12, 232 - y / 12, 222 - y / 12); }

struct Sheet {
    Document *doc;
    Sheet() {
        u32 *px = (u32 *)XMalloc(sizeof(u32) * kSize * kSize);
        for (i32 y = 0; y < kSize; y++)
            for (i32 x = 0; x < kSize; x++) px[y * kSize + x] = Paper(y);
        doc = DocFromPixels(kSize, kSize, px, 72);
    }
    ~Sheet() { DocDestroy(doc); }
    u32 *Pixels() { return doc->layers[0]->pixels; }
    u32 &At(i32 x, i32 y) { return Pixels()[y * kSize + x]; }
    void Disc(i32 cx, i32 cy, i32 r, u32 color) {
        for (i32 y = cy - r; y <= cy + r; y++)
            for (i32 x = cx - r; x <= cx + r; x++)
                if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) At(x, y) = color;
    }
    void Select(Rect r, u8 value) {
        if (!doc->selMask) doc->selMask = (u8 *)XCalloc((size_t)kSize * kSize, 1);
        for (i32 y = r.y0; y < r.y1; y++) memset(doc->selMask + y * kSize + r.x0, value, r.x1 - r.x0);
        SelUpdateBounds(doc);
    }
    std::vector<u32> Copy() { return std::vector<u32>(Pixels(), Pixels() + kSize * kSize); }
    void Apply(WhitenParams p) {
        ASSERT_TRUE(FilterWhitenPrepare(doc, &p));
        ImageCmdApplyFilter(doc, L"Whiten Area", FilterWhitenArea, &p, FilterMarginNone);
        FilterWhitenRelease(&p);
    }
};

i32 MaxChannelDiff(u32 a, u32 b) {
    i32 d = 0;
    for (int sh = 0; sh < 24; sh += 8) d = std::max(d, std::abs((i32)((a >> sh) & 255) - (i32)((b >> sh) & 255)));
    return d;
}

TEST(WhitenArea, MarkInsidePaperTakesThePaperTone) {
    Sheet s;
    s.Disc(36, 36, 5, Rgb(30, 30, 40));
    s.Select({24, 24, 48, 48}, 255);
    std::vector<u32> before = s.Copy();
    s.Apply(kDefaults);
    for (i32 y = 0; y < kSize; y++)
        for (i32 x = 0; x < kSize; x++) {
            bool inside = x >= 24 && x < 48 && y >= 24 && y < 48;
            if (!inside) {
                ASSERT_EQ(s.At(x, y), before[y * kSize + x]) << x << "," << y;
                continue;
            }
            // Every pixel of the mark now matches the paper of its row closely.
            ASSERT_LE(MaxChannelDiff(s.At(x, y), Paper(y)), 6) << x << "," << y;
        }
}

TEST(WhitenArea, PaperWithoutMarksIsUnchanged) {
    Sheet s;
    s.Select({10, 10, 60, 50}, 255);
    std::vector<u32> before = s.Copy();
    s.Apply(kDefaults);
    EXPECT_EQ(s.Copy(), before);
}

TEST(WhitenArea, EachBlobOnItsOwnAndSmallBlobsAreLeftAlone) {
    Sheet s;
    s.Disc(20, 20, 4, Rgb(20, 20, 20));
    s.Disc(52, 60, 1, Rgb(20, 20, 20));
    s.Select({8, 8, 32, 32}, 255);
    s.Select({46, 59, 59, 62}, 255);  // 13 x 3 = 39 pixels around the small mark
    std::vector<u32> before = s.Copy();
    s.Apply(kDefaults);
    EXPECT_LE(MaxChannelDiff(s.At(20, 20), Paper(20)), 6);
    for (i32 y = 59; y < 62; y++)
        for (i32 x = 46; x < 59; x++) ASSERT_EQ(s.At(x, y), before[y * kSize + x]);
}

TEST(WhitenArea, SoftSelectionRimBelow12IsNotSelected) {
    for (u8 value : {11, 12}) {
        Sheet s;
        s.Disc(36, 36, 5, Rgb(30, 30, 40));
        s.Select({24, 24, 48, 48}, value);
        std::vector<u32> before = s.Copy();
        WhitenParams p = kDefaults;
        ASSERT_TRUE(FilterWhitenPrepare(s.doc, &p));
        // Run the filter on the cut-out itself: the write-back would only mix 12/255 of it in.
        std::vector<u32> box;
        for (i32 y = 24; y < 48; y++)
            for (i32 x = 24; x < 48; x++) box.push_back(s.At(x, y));
        std::vector<u32> out = box;
        FilterWhitenArea(out.data(), 24, 24, &p);
        FilterWhitenRelease(&p);
        if (value < 12)
            EXPECT_EQ(out, box);
        else
            EXPECT_LE(MaxChannelDiff(out[12 * 24 + 12], Paper(36)), 6);
    }
}

TEST(WhitenArea, DarkDetectionDecidesWhatCountsAsAMark) {
    // A mid-grey mark at about half the paper's luminance: a mark at the default 15 %
    // (threshold 0.62 x 1.15 = 0.713 L) but not at -30 % (0.434 L).
    for (float detection : {-30.0f, 15.0f}) {
        Sheet s;
        s.Disc(36, 36, 5, Rgb(118, 116, 111));
        s.Select({24, 24, 48, 48}, 255);
        WhitenParams p = kDefaults;
        p.darkDetection = detection;
        std::vector<u32> before = s.Copy();
        s.Apply(p);
        if (detection < 0)
            EXPECT_EQ(s.Copy(), before);
        else
            EXPECT_LE(MaxChannelDiff(s.At(36, 36), Paper(36)), 6);
    }
}

TEST(WhitenArea, NeedsAMaskOfTheBufferSize) {
    Sheet s;
    s.Disc(36, 36, 5, Rgb(30, 30, 40));
    WhitenParams p = kDefaults;
    EXPECT_FALSE(FilterWhitenPrepare(s.doc, &p));  // no selection
    EXPECT_EQ(nullptr, p.mask);
    s.Select({24, 24, 48, 48}, 255);
    ASSERT_TRUE(FilterWhitenPrepare(s.doc, &p));
    EXPECT_EQ(24, p.maskWidth);
    EXPECT_EQ(24, p.maskHeight);
    std::vector<u32> box(25 * 24, Rgb(30, 30, 30));
    std::vector<u32> copy = box;
    FilterWhitenArea(box.data(), 25, 24, &p);  // one column wider than the mask
    EXPECT_EQ(box, copy);
    FilterWhitenRelease(&p);
    EXPECT_EQ(nullptr, p.mask);
    std::vector<u32> exact(24 * 24, Rgb(30, 30, 30));
    copy = exact;
    FilterWhitenArea(exact.data(), 24, 24, &p);
    EXPECT_EQ(exact, copy);
}

// The selection's shape travels with the parameters, not in state shared by every run: two
// documents prepared one after the other (two windows' dialogs, a preview and an apply) each
// whiten within their own selection.
TEST(WhitenArea, EachParameterRecordCarriesItsOwnSelection) {
    Sheet a, b;
    a.Disc(30, 30, 5, Rgb(30, 30, 40));
    a.Select({18, 18, 42, 42}, 255);
    b.Disc(40, 44, 5, Rgb(30, 30, 40));
    b.Select({28, 30, 52, 58}, 255);
    WhitenParams pa = kDefaults, pb = kDefaults;
    ASSERT_TRUE(FilterWhitenPrepare(a.doc, &pa));
    ASSERT_TRUE(FilterWhitenPrepare(b.doc, &pb));
    ImageCmdApplyFilter(a.doc, L"Whiten Area", FilterWhitenArea, &pa, FilterMarginNone);
    ImageCmdApplyFilter(b.doc, L"Whiten Area", FilterWhitenArea, &pb, FilterMarginNone);
    FilterWhitenRelease(&pa);
    FilterWhitenRelease(&pb);
    EXPECT_LE(MaxChannelDiff(a.At(30, 30), Paper(30)), 6);
    EXPECT_LE(MaxChannelDiff(b.At(40, 44), Paper(44)), 6);
}

TEST(MorphMask, DilateAndErodeWithTheirBorderRules) {
    // 5 x 5 with one set pixel in the middle: dilation by 1 gives the 3 x 3 square.
    std::vector<u8> m(25, 0);
    m[12] = 7;
    ImgMorphMask(m.data(), 5, 5, 1, 1);
    for (i32 y = 0; y < 5; y++)
        for (i32 x = 0; x < 5; x++) ASSERT_EQ(m[y * 5 + x], (x >= 1 && x <= 3 && y >= 1 && y <= 3) ? 1 : 0);
    // Erosion by 1 takes the square back to its centre.
    ImgMorphMask(m.data(), 5, 5, 1, 0);
    for (i32 i = 0; i < 25; i++) ASSERT_EQ(m[i], i == 12 ? 1 : 0);
    // A full mask does not erode at the border; an empty one does not dilate from it.
    std::vector<u8> full(12, 255), none(12, 0);
    ImgMorphMask(full.data(), 4, 3, 2, 0);
    ImgMorphMask(none.data(), 4, 3, 2, 1);
    EXPECT_EQ(full, std::vector<u8>(12, 1));
    EXPECT_EQ(none, std::vector<u8>(12, 0));
}

TEST(BoxBlurFloatPlane, DividesByTheClippedWindow) {
    std::vector<float> row = {0, 0, 3, 0, 0};
    ImgBoxBlurFloatPlane(row.data(), 5, 1, 1);
    EXPECT_EQ(row, (std::vector<float>{0, 1, 1, 1, 0}));
    std::vector<float> edge = {3, 0, 0};
    ImgBoxBlurFloatPlane(edge.data(), 1, 3, 1);  // a column: the first window holds two values
    EXPECT_EQ(edge, (std::vector<float>{1.5f, 1, 0}));
    std::vector<float> flat(20, 0.25f);
    ImgBoxBlurFloatPlane(flat.data(), 5, 4, 3);
    for (float v : flat) EXPECT_FLOAT_EQ(v, 0.25f);
}

}  // namespace
