#include "engine/selection.h"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "engine/blur.h"
#include "engine/links.h"

namespace {

std::vector<u32> gNoteFlags;
void RecordNote(Document *, u32 flags, Rect) { gNoteFlags.push_back(flags); }

class SelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        gNoteFlags.clear();
        gEngineLinks.notifyChange = RecordNote;
    }
    void TearDown() override {
        gEngineLinks.notifyChange = nullptr;
        UtilResetCpuCount();
    }
};

// Shown in a tab, so that its changes are notified.
Document *Blank(i32 w, i32 h) {
    Document *doc = DocNew(w, h, 72, 0xFFFFFFFF, 0);
    doc->shown = 1;
    return doc;
}

u8 At(const Document *doc, i32 x, i32 y) { return doc->selMask[(size_t)y * doc->width + x]; }

void ExpectBounds(const Document *doc, Rect r) {
    EXPECT_EQ(doc->selBounds.x0, r.x0);
    EXPECT_EQ(doc->selBounds.y0, r.y0);
    EXPECT_EQ(doc->selBounds.x1, r.x1);
    EXPECT_EQ(doc->selBounds.y1, r.y1);
}

// Replaces the selection with a w x h rectangle at (x, y) of one value.
void SelectRect(Document *doc, Rect r, u8 v) {
    std::vector<u8> shape((size_t)(r.x1 - r.x0) * (r.y1 - r.y0), v);
    SelCombine(doc, shape.data(), r, SelModeReplace);
}

TEST_F(SelTest, CombineArithmetic) {
    struct Case {
        i32 mode;
        u8 a, b, expect;  // a = 0 means no selection before
    } cases[] = {
        {SelModeAdd, 128, 128, 192},        // 128 + 128 - 64
        {SelModeAdd, 255, 17, 255},
        {SelModeSubtract, 200, 255, 0},
        {SelModeSubtract, 255, 128, 127},
        {SelModeSubtract, 128, 128, 64},
        {SelModeIntersect, 90, 200, 90},
        {SelModeIntersect, 200, 90, 90},
        {SelModeReplace, 200, 33, 33},
        {SelModeAdd, 0, 77, 77},            // add to nothing gives the shape
        {SelModeSubtract, 0, 77, 0},        // subtract from nothing leaves nothing
        {SelModeIntersect, 0, 77, 77},      // no selection stands for the whole canvas
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " a " << (int)c.a << " b " << (int)c.b);
        Document *doc = Blank(6, 5);
        if (c.a) SelectRect(doc, Rect{0, 0, 6, 5}, c.a);
        std::vector<u8> shape(4, c.b);
        gNoteFlags.clear();
        SelCombine(doc, shape.data(), Rect{2, 1, 4, 3}, c.mode);
        EXPECT_EQ(gNoteFlags, std::vector<u32>{ChangeSelection});
        // Outside the shape: kept by add and subtract, cleared by replace and intersect.
        u8 outside = (c.mode == SelModeAdd || c.mode == SelModeSubtract) ? c.a : 0;
        if (c.expect == 0 && outside == 0) {
            EXPECT_FALSE(SelExists(doc));
            ExpectBounds(doc, Rect{0, 0, 0, 0});
        } else {
            ASSERT_TRUE(SelExists(doc));
            EXPECT_EQ(At(doc, 2, 1), c.expect);
            EXPECT_EQ(At(doc, 3, 2), c.expect);
            EXPECT_EQ(At(doc, 0, 0), outside);
            EXPECT_EQ(At(doc, 5, 4), outside);
            ExpectBounds(doc, outside ? Rect{0, 0, 6, 5} : Rect{2, 1, 4, 3});
        }
        DocDestroy(doc);
    }
}

TEST_F(SelTest, CombineClipsTheRectangleToTheCanvas) {
    Document *doc = Blank(5, 3);
    // (-2, 1)..(3, 3) clips to (0, 1)..(3, 3): the shape rows start at the clipped left edge.
    const u8 shape[] = {10, 20, 30, 40, 50, 60};
    SelCombine(doc, shape, Rect{-2, 1, 3, 3}, SelModeReplace);
    ASSERT_TRUE(SelExists(doc));
    EXPECT_EQ(At(doc, 0, 1), 10);
    EXPECT_EQ(At(doc, 2, 1), 30);
    EXPECT_EQ(At(doc, 0, 2), 40);
    EXPECT_EQ(At(doc, 3, 1), 0);
    ExpectBounds(doc, Rect{0, 1, 3, 3});
    // Wholly outside: replace and intersect leave no selection.
    for (i32 mode : {SelModeReplace, SelModeIntersect}) {
        SelectRect(doc, Rect{0, 0, 5, 3}, 255);
        SelCombine(doc, shape, Rect{10, 10, 13, 12}, mode);
        EXPECT_FALSE(SelExists(doc));
    }
    DocDestroy(doc);
}

TEST_F(SelTest, GrowAndShrink) {
    Document *doc = Blank(7, 7);
    const u8 one = 255;
    SelCombine(doc, &one, Rect{3, 3, 4, 4}, SelModeReplace);
    SelGrowShrink(doc, 1);
    std::vector<u8> plus(49, 0);
    for (auto [x, y] : {std::pair{3, 3}, {2, 3}, {4, 3}, {3, 2}, {3, 4}}) plus[y * 7 + x] = 255;
    EXPECT_EQ(std::vector<u8>(doc->selMask, doc->selMask + 49), plus);
    ExpectBounds(doc, Rect{2, 2, 5, 5});
    SelGrowShrink(doc, -1);  // the plus shrinks back to its centre
    EXPECT_EQ(At(doc, 3, 3), 255);
    ExpectBounds(doc, Rect{3, 3, 4, 4});
    SelGrowShrink(doc, -1);  // and then to nothing
    EXPECT_FALSE(SelExists(doc));

    // A corner pixel grows only into the canvas; a grow far beyond the canvas fills it.
    SelCombine(doc, &one, Rect{0, 0, 1, 1}, SelModeReplace);
    SelGrowShrink(doc, 1);
    ExpectBounds(doc, Rect{0, 0, 2, 2});
    EXPECT_EQ(At(doc, 1, 1), 0);
    SelGrowShrink(doc, 2000000000);
    ExpectBounds(doc, Rect{0, 0, 7, 7});
    EXPECT_EQ(At(doc, 6, 6), 255);

    // The canvas edge is not unselected: shrinking everything changes nothing, and a
    // selection touching the edge loses only its inner side.
    SelSelectAll(doc);
    SelGrowShrink(doc, -1);
    ExpectBounds(doc, Rect{0, 0, 7, 7});
    EXPECT_EQ(At(doc, 0, 0), 255);
    SelectRect(doc, Rect{0, 0, 3, 3}, 255);
    SelGrowShrink(doc, -1);
    ExpectBounds(doc, Rect{0, 0, 2, 2});

    // Soft values spread by maximum and minimum, not by sum.
    const u8 soft[] = {100, 200};
    SelCombine(doc, soft, Rect{2, 2, 4, 3}, SelModeReplace);
    SelGrowShrink(doc, 1);
    EXPECT_EQ(At(doc, 1, 2), 100);
    EXPECT_EQ(At(doc, 2, 1), 100);
    EXPECT_EQ(At(doc, 2, 2), 200);
    EXPECT_EQ(At(doc, 4, 2), 200);

    gNoteFlags.clear();
    SelGrowShrink(doc, 0);
    SelDeselect(doc);
    SelGrowShrink(doc, 3);  // nothing without a selection
    EXPECT_EQ(gNoteFlags.size(), 1u);  // only the deselect
    DocDestroy(doc);
}

TEST_F(SelTest, FeatherOfAPoint) {
    Document *doc = Blank(41, 41);
    const u8 one = 255;
    SelCombine(doc, &one, Rect{20, 20, 21, 21}, SelModeReplace);
    gNoteFlags.clear();
    SelFeather(doc, 0.0f);
    EXPECT_TRUE(gNoteFlags.empty());
    ExpectBounds(doc, Rect{20, 20, 21, 21});

    // The blur radius is 1.5 times the feather radius.
    std::vector<u8> expect(41 * 41, 0);
    expect[20 * 41 + 20] = 255;
    ImgGaussBlurBytes(expect.data(), 41, 41, 1, 6.0f);
    SelFeather(doc, 4.0f);
    EXPECT_EQ(gNoteFlags, std::vector<u32>{ChangeSelection});
    ASSERT_TRUE(SelExists(doc));
    EXPECT_EQ(std::vector<u8>(doc->selMask, doc->selMask + 41 * 41), expect);
    // The point spreads evenly left and right, up and down, and loses its full value.
    EXPECT_LT(At(doc, 20, 20), 255);
    EXPECT_GT(At(doc, 20, 20), 0);
    const Rect b = doc->selBounds;
    EXPECT_LT(b.x0, 20);
    EXPECT_LT(b.y0, 20);
    EXPECT_EQ(20 - b.x0, b.x1 - 21);
    EXPECT_EQ(20 - b.y0, b.y1 - 21);
    // Subtracting the whole canvas leaves no mask at all.
    std::vector<u8> all(41 * 41, 255);
    SelCombine(doc, all.data(), Rect{0, 0, 41, 41}, SelModeSubtract);
    EXPECT_FALSE(SelExists(doc));
    ExpectBounds(doc, Rect{0, 0, 0, 0});
    DocDestroy(doc);
}

TEST_F(SelTest, FeatherGivesTheSameBytesOnOneAndSixteenBands) {
    std::vector<u8> results[2];
    i32 counts[2] = {1, 16};
    for (int i = 0; i < 2; i++) {
        UtilForceCpuCount(counts[i]);
        Document *doc = Blank(300, 170);
        std::vector<u8> shape(120 * 90);
        for (size_t k = 0; k < shape.size(); k++) shape[k] = (u8)((k * 37) % 256 > 100 ? 255 : 0);
        SelCombine(doc, shape.data(), Rect{-20, 100, 100, 190}, SelModeReplace);
        SelFeather(doc, 7.5f);
        results[i].assign(doc->selMask, doc->selMask + 300 * 170);
        DocDestroy(doc);
    }
    EXPECT_EQ(results[0], results[1]);
}

TEST_F(SelTest, InvertSelectAllDeselectAndBounds) {
    Document *doc = Blank(9, 4);
    Rect r;
    SelBounds(&r, doc);  // no selection: the whole canvas
    EXPECT_EQ(r.x1, 9);
    EXPECT_EQ(r.y1, 4);
    SelInvert(doc);  // nothing selected: everything becomes selected
    ASSERT_TRUE(SelExists(doc));
    ExpectBounds(doc, Rect{0, 0, 9, 4});
    SelInvert(doc);  // everything selected: nothing remains, and no empty mask is kept
    EXPECT_FALSE(SelExists(doc));
    SelectRect(doc, Rect{1, 1, 3, 2}, 55);
    SelInvert(doc);
    EXPECT_EQ(At(doc, 1, 1), 200);
    EXPECT_EQ(At(doc, 0, 0), 255);
    ExpectBounds(doc, Rect{0, 0, 9, 4});
    EXPECT_EQ(SelBounds(&r, doc).x0, 0);
    gNoteFlags.clear();
    SelDeselect(doc);
    SelDeselect(doc);  // changes nothing, notifies nothing
    EXPECT_EQ(gNoteFlags.size(), 1u);
    EXPECT_FALSE(SelExists(doc));
    DocDestroy(doc);
}

TEST_F(SelTest, FromLayerAlpha) {
    Document *doc = Blank(10, 6);
    Layer *l = doc->layers[0];
    memset(l->pixels, 0, 10 * 6 * 4);
    l->pixels[3 * 10 + 7] = 0x80FF0000;
    SelFromLayerAlpha(doc, l);
    ASSERT_TRUE(SelExists(doc));
    EXPECT_EQ(At(doc, 7, 3), 128);
    ExpectBounds(doc, Rect{7, 3, 8, 4});
    memset(l->pixels, 0, 10 * 6 * 4);
    SelFromLayerAlpha(doc, l);  // a fully transparent layer selects nothing
    EXPECT_FALSE(SelExists(doc));
    DocDestroy(doc);
}

}  // namespace
