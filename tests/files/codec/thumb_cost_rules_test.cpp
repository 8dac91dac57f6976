// The decode memory a reduced-size load is estimated to hold: the whole image, or the reduced
// decode the decoder answers where it can serve the requested size.
#include "files/codec/thumb_cost_rules.h"

#include <gtest/gtest.h>

#include "files/walk/decode_gate.h"
#include "files/walk/image_header.h"
#include "files/walk/image_limits.h"

namespace {

const u64 kMB = 1ull << 20;

// The header as the reader states it; by default a whole decode holds the image alone, at 4
// bytes a pixel.
ImageHeaderInfo Header(i32 kind, u64 width, u64 height, i32 bits, bool singleScan, u64 decodeBytes = 0) {
    ImageHeaderInfo info = {};
    info.kind = kind;
    info.width = width;
    info.height = height;
    info.bitsPerPixel = bits;
    info.singleScan = singleScan;
    info.decodeBytes = decodeBytes ? decodeBytes : width * height * 4;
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

// What the decoders hold beside the image (every GIF frame, TIFF strips and tiles, inflated PNG
// chunks, the scans of a progressive JPEG) is reserved too, however small the image itself: a
// small picture may hold hundreds of MB beside it while it decodes.
TEST(ThumbCost, AWholeDecodeCostsWhatTheDecodersHoldBesideTheImage) {
    struct Case {
        const char *name;
        ImageHeaderInfo info;
        u64 targetW, targetH, closestW, closestH;
        bool fits;
    } cases[] = {
        {"GIF whose frames of 2000 x 2000 hold 300 MB", Header(IMAGE_HEADER_GIF, 2000, 2000, 8, false, 300 * kMB),
         256, 256, 0, 0, true},
        {"GIF whose frames of 6000 x 6000 hold 600 MB", Header(IMAGE_HEADER_GIF, 6000, 6000, 8, false, 600 * kMB),
         256, 256, 0, 0, false},
        {"TIFF of 1 x 1 whose strips hold 900 MB", Header(IMAGE_HEADER_TIFF, 1, 1, 24, false, 900 * kMB), 1, 1, 0,
         0, false},
        {"PNG of 2000 x 2000 with 620 MB of inflated text", Header(IMAGE_HEADER_PNG, 2000, 2000, 32, false,
                                                                   2000 * 2000 * 4 + 620 * kMB),
         256, 256, 0, 0, false},
        {"ICO entries of 300 MB beside a 4096 x 4096 image", Header(IMAGE_HEADER_ICO, 4096, 4096, 32, false,
                                                                    4096 * 4096 * 4 + 300 * kMB),
         256, 256, 0, 0, true},
        {"progressive JPEG whose scans hold 700 MB", Header(IMAGE_HEADER_JPEG, 6000, 4000, 24, false, 700 * kMB),
         256, 171, 750, 500, false},
        {"one-pass JPEG decoded reduced beside 600 MB of profiles",
         Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true, 12000ull * 8000 * 4 + 600 * kMB), 256, 171, 1500, 1000,
         true},
        {"one-pass JPEG decoded reduced beside 700 MB of profiles",
         Header(IMAGE_HEADER_JPEG, 12000, 8000, 24, true, 12000ull * 8000 * 4 + 700 * kMB), 256, 171, 1500, 1000,
         false},
    };
    for (const Case &c : cases) {
        u64 beside = c.info.decodeBytes - c.info.width * c.info.height * 4;
        u64 bytes = ThumbCostEstimate(&c.info, c.targetW, c.targetH, c.closestW, c.closestH);
        // A decode the decoder reduces holds the reduced image and the result beside the rest;
        // any other holds all the header counted.
        if (ThumbCostMayReduce(&c.info) && c.closestW) {
            EXPECT_GE(bytes, beside + c.closestW * c.closestH * 4 + c.targetW * c.targetH * 4) << c.name;
        } else {
            EXPECT_GE(bytes, c.info.decodeBytes) << c.name;
        }
        EXPECT_EQ(bytes <= ImageThumbMaxDecodeBytes, c.fits) << c.name;
    }
}

// Before any decoder sees a file: a format the reader does not know reserves a fixed estimate
// (its decoder's frame is costed once open); a known signature whose structure the reader
// could not follow, or a bound beyond the limits, gets no thumbnail; anything else reserves
// its whole decode.
TEST(ThumbCost, TheGateDecidesWhetherAnyDecoderSeesTheFile) {
    enum Expect { REFUSED, UNKNOWN_ESTIMATE, WHOLE };
    struct Case {
        const char *name;
        ImageHeaderInfo info;
        Expect expect;
    } cases[] = {
        {"no signature the reader knows", Header(IMAGE_HEADER_UNKNOWN, 0, 0, 0, false), UNKNOWN_ESTIMATE},
        {"GIF signature, frames not followed", Header(IMAGE_HEADER_GIF, 0, 0, 0, false), REFUSED},
        {"TIFF signature, directories not followed", Header(IMAGE_HEADER_TIFF, 0, 0, 0, false), REFUSED},
        {"PNG signature, chunks not followed", Header(IMAGE_HEADER_PNG, 0, 0, 0, false), REFUSED},
        {"JPEG within the limits", Header(IMAGE_HEADER_JPEG, 6000, 4000, 24, true), WHOLE},
        {"GIF whose frames of 2000 x 2000 hold 300 MB", Header(IMAGE_HEADER_GIF, 2000, 2000, 8, false, 300 * kMB), WHOLE},
        {"a side beyond the limits", Header(IMAGE_HEADER_PNG, 40000, 4, 1, false), REFUSED},
        {"GIF of 1 x 1 whose frames hold more than any image", Header(IMAGE_HEADER_GIF, 1, 1, 8, false, 1ull << 40), REFUSED},
    };
    for (const Case &c : cases) {
        // The walk knew the file when it found a size in it.
        DecodeVerdict verdict = DecodeGateCheck(&c.info, c.info.width != 0);
        EXPECT_EQ(verdict == DecodeAllowed || verdict == DecodeUnknown, c.expect != REFUSED) << c.name;
        u64 bytes = ThumbCostReserve(&c.info, verdict);
        if (c.expect == UNKNOWN_ESTIMATE) {
            EXPECT_EQ(bytes, ThumbCostUnknownBytes) << c.name;
        } else if (c.expect == WHOLE) {
            EXPECT_EQ(bytes, ThumbCostWhole(&c.info)) << c.name;
            EXPECT_GE(bytes, c.info.decodeBytes) << c.name;
        }
    }
}

// A decoder's frame of another size than the header declared is costed at its own size, with
// what the header found beside the image; without a header, at 32 bits a pixel.
TEST(ThumbCost, AFrameIsCostedAtItsOwnSize) {
    ImageHeaderInfo gif = Header(IMAGE_HEADER_GIF, 100, 100, 8, false, 100 * 100 * 4 + 200 * kMB);
    ImageHeaderInfo same = ThumbCostFrame(&gif, 100, 100);
    EXPECT_EQ(ThumbCostWhole(&same), ThumbCostWhole(&gif));
    ImageHeaderInfo larger = ThumbCostFrame(&gif, 8000, 8000);
    EXPECT_EQ(ThumbCostWhole(&larger), ThumbCostFull(8000, 8000, 8) + 200 * kMB);
    EXPECT_FALSE(ThumbCostMayReduce(&larger));
    ImageHeaderInfo jpeg = Header(IMAGE_HEADER_JPEG, 6000, 4000, 24, true);
    ImageHeaderInfo other = ThumbCostFrame(&jpeg, 4000, 6000);
    EXPECT_FALSE(ThumbCostMayReduce(&other)) << "the header's facts do not hold for another frame";
    EXPECT_EQ(ThumbCostEstimate(&other, 171, 256, 500, 750), ThumbCostFull(4000, 6000, 24));
    ImageHeaderInfo unknown = ThumbCostFrame(nullptr, 8000, 4000);
    EXPECT_EQ(ThumbCostWhole(&unknown), ThumbCostFull(8000, 4000, 32));
    ImageHeaderInfo beyond = ThumbCostFrame(nullptr, 40000, 4);
    EXPECT_GT(ThumbCostWhole(&beyond), ImageThumbMaxDecodeBytes);
}

}  // namespace
