// The WebP adapter on arbitrary bytes: the plain decode (the first frame for animations) and
// the scaled decode of thumbnails, both through the program's own entry points into libwebp.
#include "files/webp.h"

#include <cstdlib>
#include <webp/decode.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Canvases up to 64 megapixels are tried (256 MB decoded, as much again for the copy);
    // beyond that the decoder sizes buffers from the header alone, past the run's memory limit.
    int w = 0, h = 0;
    if (WebPGetInfo(data, size, &w, &h) && (u64)w * (u64)h > (1u << 26)) return 0;
    i32 width = 0, height = 0;
    bool alpha = false;
    free(WebpDecode(data, size, &width, &height, &alpha));
    u32 *thumb = nullptr;
    i32 fullWidth = 0, fullHeight = 0;
    if (WebpDecodeThumbnail(data, size, 1 + (i32)(size % 97), &thumb, &width, &height, &fullWidth,
                            &fullHeight))
        free(thumb);
    return 0;
}
