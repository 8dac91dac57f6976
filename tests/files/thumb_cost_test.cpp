// The decode memory a reduced-size load is estimated to hold: the whole image, or the reduced
// decode the decoder answers where it can serve the requested size.
#include "files/thumb_cost.h"

#include <gtest/gtest.h>

#include "files/image_header.h"
#include "files/image_limits.h"

namespace {

ImageHeaderInfo Header(i32 kind, u64 width, u64 height, i32 bits, bool singleScan) {
    ImageHeaderInfo info = {};
    info.kind = kind;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bits;
    info.singleScan = singleScan;
    return info;
}

TEST(ThumbCost, FullSizeGrowsWithThePixelsAndTheirDepth) {
    // A 12000 x 8000 photo at full size is beyond what all loads together may hold; 8000 x 8000
    // fits, once.
    EXPECT_GT(ThumbCostFull(12000, 8000, 24), ImageThumbMaxDecodeBytes);
    EXPECT_LE(ThumbCostFull(8000, 8000, 24), ImageThumbMaxDecodeBytes);
    EXPECT_GT(2 * ThumbCostFull(8000, 8000, 24), ImageThumbMaxDecodeBytes);
    EXPECT_EQ(ThumbCostFull(4000, 3000, 24), ThumbCostFull(3000, 4000, 8));
    EXPECT_EQ(ThumbCostFull(4000, 3000, 64), 2 * ThumbCostFull(4000, 3000, 32));
    EXPECT_LT(ThumbCostFull(4000, 3000, 24), ThumbCostFull(4001, 3000, 24));
    // Beyond the limits nothing is affordable, however the product would wrap.
    for (u64 side : {30001ull, 1ull << 32, 0xFFFFFFFFFFFFFFFFull})
        EXPECT_GT(ThumbCostFull(side, side, 64), ImageThumbMaxDecodeBytes) << side;
}

TEST(ThumbCost, EstimateFollowsTheDecodersClosestSizeWhereItCanServe) {
    enum Expect { FULL, REDUCED };
    struct Case {
        const char *name;
        ImageHeaderInfo info;
        u64 targetW, targetH, closestW, closestH;
        Expect expect;
        bool fits;  // within what all loads together may hold
    } cases[] = {
        {"no reduced decode offered", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 256, 171, 0, 0, FULL, false},
        {"an eighth per side for a thumbnail", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 256, 171, 1500, 1000,
         REDUCED, true},
        {"an eighth per side for a preview", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 1400, 933, 1500, 1000,
         REDUCED, true},
        {"the largest image at an eighth", Header(IMAGE_HEADER_JPEG, 30000, 8333, 24, true), 256, 71, 3750, 1042,
         REDUCED, true},
        {"grey, a quarter per side", Header(IMAGE_HEADER_JPEG, 12000, 8000, 8, true), 2400, 1600, 3000, 2000, REDUCED,
         true},
        {"closest is the full size", Header(IMAGE_HEADER_JPEG, 640, 480, 24, true), 256, 192, 640, 480, FULL, true},
        {"closest beyond the full size", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 256, 171, 24000, 16000,
         FULL, false},
        {"closest beyond the full size in one side", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 256, 171, 1500,
         8001, FULL, false},
        {"closest below the target", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 256, 171, 188, 125, FULL,
         false},
        {"closest below the target in one side", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), 256, 171, 1500,
         170, FULL, false},
        {"progressive: the decoder keeps the whole image", Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, false), 256,
         171, 1500, 1000, FULL, false},
        {"another format answering a reduced size", Header(IMAGE_HEADER_TIFF, 12000, 8000, 24, false), 256, 171,
         1500, 1000, FULL, false},
        {"header not known", Header(IMAGE_HEADER_UNKNOWN, 12000, 8000, 32, false), 256, 171, 1500, 1000, FULL, false},
        {"beyond the limits", Header(IMAGE_HEADER_JPEG, 65500, 65500, 24, true), 256, 256, 8188, 8188, FULL, false},
    };
    for (const Case &c : cases) {
        u64 full = ThumbCostFull(c.info.width, c.info.height, c.info.bitsPerPixel);
        u64 bytes = ThumbCostEstimate(&c.info, c.targetW, c.targetH, c.closestW, c.closestH);
        if (c.expect == FULL) {
            EXPECT_EQ(bytes, full) << c.name;
        } else {
            EXPECT_LT(bytes, full / 4) << c.name;
            // At least the reduced decode's buffer and the result it is scaled to.
            EXPECT_GE(bytes, c.closestW * c.closestH * 4 + c.targetW * c.targetH * 4) << c.name;
        }
        EXPECT_EQ(bytes <= ImageThumbMaxDecodeBytes, c.fits) << c.name;
    }
}

// Only a JPEG that decodes in one pass lets its decoder work on reduced rows.
TEST(ThumbCost, OnlyOnePassJpegsMayDecodeReduced) {
    struct Case {
        ImageHeaderInfo info;
        bool may;
    } cases[] = {
        {Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true), true},
        {Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, false), false},
        {Header(IMAGE_HEADER_PNG, 12000, 8000, 24, true), false},
        {Header(IMAGE_HEADER_UNKNOWN, 12000, 8000, 24, true), false},
        {Header(IMAGE_HEADER_JPEG, 40000, 100, 24, true), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ThumbCostMayReduce(&c.info), c.may) << c.info.kind << " " << c.info.width << " " << c.info.singleScan;
}

}  // namespace
