// The checks of clipboard bitmap blocks on arbitrary bytes standing for a CF_DIB or CF_DIBV5
// block of exactly that size: the walk of run-length data, and the reading of CF_DIBV5.
// Whatever is read must survive a round trip through the block Copy writes unchanged.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/clipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ClipDibAcceptable(data, size);
    i32 w = 0, h = 0;
    u32 *px = ClipDibToPixels(data, size, &w, &h);
    if (!px) return 0;
    std::vector<u8> block(ClipDibV5HeaderBytes + (size_t)w * h * 4);
    ClipFillDibV5(block.data(), px, w, h, 96);
    i32 w2 = 0, h2 = 0;
    u32 *again = ClipDibToPixels(block.data(), block.size(), &w2, &h2);
    if (!again || w2 != w || h2 != h || memcmp(again, px, (size_t)w * h * 4) != 0) abort();
    free(again);
    free(px);
    return 0;
}
