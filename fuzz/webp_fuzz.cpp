// The WebP adapter on arbitrary bytes: the plain decode (the first frame for animations) and
// the scaled decode of thumbnails, both through the program's own entry points, which walk the
// bytes before libwebp sees them. Beside them, the walk is held to what libwebp itself reads of
// the bytes wherever libwebp reads them: the canvas, whether it is an animation, and the place and
// size of the first frame, which is the only image the program decodes.
#include "files/formats/webp.h"

#include <cstdio>
#include <cstdlib>
#include <webp/decode.h>
#include <webp/demux.h>

static void Broken(const char *what) {
    fprintf(stderr, "%s\n", what);
    abort();
}

static void CompareWithLibwebp(const uint8_t *data, size_t size) {
    ImageHeaderInfo info;
    ImageByteSource source = ImageMemorySource(data, size);
    ImageWebpImage image;
    if (!ImageHeaderReadMemory(data, size, &info) || info.kind != IMAGE_HEADER_WEBP ||
        !ImageHeaderWebpImage(&source, &image))
        return;
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(data, size, &features) == VP8_STATUS_OK) {
        if ((u64)features.width != image.canvasWidth || (u64)features.height != image.canvasHeight)
            Broken("libwebp reads another canvas than the walk");
        if ((features.has_animation != 0) != image.animated) Broken("libwebp and the walk disagree on animation");
    }
    if (!image.animated) return;
    WebPData bytes = {data, size};
    WebPDemuxer *demux = WebPDemux(&bytes);
    if (!demux) return;
    WebPIterator frame;
    if (WebPDemuxGetFrame(demux, 1, &frame)) {
        if ((u64)frame.x_offset != image.left || (u64)frame.y_offset != image.top || (u64)frame.width != image.width ||
            (u64)frame.height != image.height)
            Broken("libwebp's first frame is not the walk's");
        WebPDemuxReleaseIterator(&frame);
    }
    WebPDemuxDelete(demux);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    CompareWithLibwebp(data, size);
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
