// What the header walk promises for any bytes, checked by the fuzz target on arbitrary input
// and by the header test on the inputs the fuzzer has found (tests/data/header-fuzz): a size it
// reports is never zero and its decode cost never less than the image at 4 bytes a pixel; what
// it cannot follow leaves nothing but the format's name; only a JPEG is said to decode in one
// pass; reading through a source that serves one byte at a time gives the same answer; and the
// still copy of a PNG, of the size the walk found where it lets the file through, is a PNG of
// the same size, no longer than the file and its own IEND, that goes to the decoders as it is;
// a WebP's image, where the walk follows it, lies on the canvas the walk reports, its bitstream
// inside the file, and what its decode holds is never less than its canvas.
#pragma once
#include <cstdlib>
#include <cstring>
#include <vector>

#include "files/walk/decode_gate.h"
#include "files/walk/image_header.h"

namespace image_header_check {

inline bool ReadBytewise(void *context, u64 offset, void *dst, size_t count) {
    const u8 *data = (const u8 *)context;
    for (size_t i = 0; i < count; i++) memcpy((u8 *)dst + i, data + offset + i, 1);
    return true;
}

// A PNG's still copy gathered into a buffer of the size ImageHeaderPngStillBytes gave.
struct StillCopy {
    const u8 *from;
    std::vector<u8> to;
    size_t capacity;
    bool overflowed;
};

inline void Keep(void *context, u64 at, u64 n) {
    StillCopy *c = (StillCopy *)context;
    if (n > c->capacity - c->to.size()) {
        c->overflowed = true;
        return;
    }
    c->to.insert(c->to.end(), c->from + at, c->from + at + n);
}

inline const char *CheckStillCopy(const u8 *data, size_t size, bool found, const ImageHeaderInfo &a) {
    static const u8 kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ImageByteSource source = ImageMemorySource(data, size);
    u64 still = ImageHeaderPngStillBytes(&source);
    if (found && a.decodeBytes != ~0ull && a.pngStillBytes != still) return "the walk's still copy differs from the copy's own count";
    if (!found && a.pngStillBytes) return "a still copy of a file the walk cannot follow";
    if (!still) return nullptr;
    if (a.kind != IMAGE_HEADER_PNG || still < 8 + 25 + sizeof kEnd || still > size + sizeof kEnd)
        return "a still copy of no PNG, or longer than the file";
    StillCopy c = {data, {}, (size_t)still - sizeof kEnd, false};
    ImageHeaderPngStillChunks(&source, Keep, &c);
    if (c.overflowed || c.to.size() != c.capacity) return "the still copy's chunks differ from its count";
    c.to.insert(c.to.end(), kEnd, kEnd + sizeof kEnd);
    ImageByteSource copied = ImageMemorySource(c.to.data(), c.to.size());
    ImageHeaderInfo s;
    bool walked = ImageHeaderRead(&copied, &s);
    if (ImageHeaderPngStillBytes(&copied) != 0) return "the still copy would be copied again";
    if (found && (!walked || s.width != a.width || s.height != a.height)) return "the still copy is not the same image";
    return nullptr;
}

inline const char *CheckWebp(const u8 *data, size_t size, bool found, const ImageHeaderInfo &a) {
    if (a.kind != IMAGE_HEADER_WEBP) return nullptr;
    ImageByteSource source = ImageMemorySource(data, size);
    ImageWebpImage m;
    if (ImageHeaderWebpImage(&source, &m) != found) return "the WebP's image and its walk disagree";
    if (!found) return nullptr;
    u64 canvas = m.canvasWidth * m.canvasHeight;
    if (m.canvasWidth != a.width || m.canvasHeight != a.height) return "a WebP of another size than its canvas";
    if (!m.width || !m.height || m.left + m.width > m.canvasWidth || m.top + m.height > m.canvasHeight)
        return "a WebP image off its canvas";
    if (!m.animated && (m.left || m.top || m.width != m.canvasWidth || m.height != m.canvasHeight))
        return "a still WebP image that is not its canvas";
    if (m.dataAt > size || m.dataBytes > size - m.dataAt || m.codedBytes > m.dataBytes)
        return "a WebP bitstream outside the file";
    if (m.decodeBytes < canvas * 4 || m.reducedBytes > m.decodeBytes) return "a WebP decode below its canvas";
    if (m.uncovered > canvas || m.uncovered != a.uncoveredPixels) return "a WebP's uncovered pixels off its canvas";
    return nullptr;
}

// Null when every promise holds for these bytes, else the one that is broken.
inline const char *Check(const u8 *data, size_t size) {
    ImageHeaderInfo a, b;
    bool found = ImageHeaderReadMemory(data, size, &a);
    if (found && (a.width == 0 || a.height == 0 || a.kind == IMAGE_HEADER_UNKNOWN)) return "a size of zero, or of no format";
    if (!found && (a.width || a.height || a.bitsPerPixel || a.singleScan || a.decodeBytes))
        return "what it cannot follow has a size";
    if (found && a.width <= ~0ull / 4 / a.height && a.decodeBytes < a.width * a.height * 4)
        return "a decode cost below the image";
    if (a.singleScan && a.kind != IMAGE_HEADER_JPEG) return "one pass for no JPEG";
    if (!found && DecodeGateCheck(&a, found) == DecodeAllowed) return "a file it cannot follow is let through";
    ImageByteSource source = {size, ReadBytewise, (void *)data};
    if (ImageHeaderRead(&source, &b) != found || a.kind != b.kind) return "a byte-wise source answers otherwise";
    if (found && (a.width != b.width || a.height != b.height || a.singleScan != b.singleScan ||
                  a.decodeBytes != b.decodeBytes || a.uncoveredPixels != b.uncoveredPixels))
        return "a byte-wise source finds another size or cost";
    if (const char *broken = CheckWebp(data, size, found, a)) return broken;
    return CheckStillCopy(data, size, found, a);
}

}  // namespace image_header_check
