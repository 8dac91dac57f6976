// The one size rule of the program: which rule a size meets or breaks, in 64 bits.
#include "files/walk/image_limits.h"

#include <gtest/gtest.h>

namespace {

TEST(ImageSizeCheck, NamesTheRuleThatRefused) {
    const u64 kMax = ~0ull;
    struct {
        u64 w, h, maxPixels;
        ImageSizeVerdict verdict;
    } cases[] = {
        {1, 1, ImageMaxPixels, ImageSizeFits},
        {30000, 1, ImageMaxPixels, ImageSizeFits},
        {30001, 1, ImageMaxPixels, ImageSizeSideOutOfRange},
        {1, 30001, ImageMaxPixels, ImageSizeSideOutOfRange},
        {0, 10, ImageMaxPixels, ImageSizeSideOutOfRange},
        {10, 0, ImageMaxPixels, ImageSizeSideOutOfRange},
        {25000, 10000, ImageMaxPixels, ImageSizeFits},  // exactly 250,000,000
        {25000, 10001, ImageMaxPixels, ImageSizeTooManyPixels},
        {30000, 30000, ImageMaxPixels, ImageSizeTooManyPixels},
        {30001, 30001, ImageMaxPixels, ImageSizeSideOutOfRange},  // the sides are named first
        {kMax, 2, ImageMaxPixels, ImageSizeSideOutOfRange},         // a negative side, converted
        {1ull << 32, 1ull << 32, ImageMaxPixels, ImageSizeSideOutOfRange},
        {15000, 10000, 150000000, ImageSizeFits},  // a stricter count of a command's own
        {15000, 10001, 150000000, ImageSizeTooManyPixels},
        {30001, 1, 150000000, ImageSizeSideOutOfRange},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(ImageSizeCheck(c.w, c.h, c.maxPixels), c.verdict) << c.w << " x " << c.h << " of " << c.maxPixels;
        if (c.maxPixels == ImageMaxPixels) {
            EXPECT_EQ(ImageSizeAllowed(c.w, c.h), c.verdict == ImageSizeFits) << c.w << " x " << c.h;
        }
    }
}

}  // namespace
