// The header walk on arbitrary bytes: a size it reports is never zero and its decode cost never
// less than the image at 4 bytes a pixel; what it cannot follow leaves nothing but the format's
// name; only a JPEG is said to decode in one pass; reading through a source that serves one
// byte at a time gives the same answer; and the still copy of a PNG of many chunks, of the size
// the walk found where it lets the file through, is a PNG of the same size, no longer than the
// file and its own IEND, that goes to the decoders as it is.
#include "files/decode_gate.h"
#include "files/image_header.h"

#include <cstdlib>
#include <cstring>

static bool ReadBytewise(void *context, u64 offset, void *dst, size_t count) {
    const u8 *data = (const u8 *)context;
    for (size_t i = 0; i < count; i++) memcpy((u8 *)dst + i, data + offset + i, 1);
    return true;
}

// A PNG's still copy gathered into a buffer of the size ImageHeaderPngStillBytes gave.
struct StillCopy {
    const u8 *from;
    u8 *to;
    size_t size, capacity;
};

static void Keep(void *context, u64 at, u64 n) {
    StillCopy *c = (StillCopy *)context;
    if (n > c->capacity - c->size) abort();
    memcpy(c->to + c->size, c->from + at, (size_t)n);
    c->size += (size_t)n;
}

static void CheckStillCopy(const uint8_t *data, size_t size, bool found, const ImageHeaderInfo &a) {
    static const u8 kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    ImageByteSource source = ImageMemorySource(data, size);
    u64 still = ImageHeaderPngStillBytes(&source);
    if (found && a.decodeBytes != ~0ull && a.pngStillBytes != still) abort();
    if (!found && a.pngStillBytes) abort();
    if (!still) return;
    if (a.kind != IMAGE_HEADER_PNG || still < 8 + 25 + sizeof kEnd || still > size + sizeof kEnd) abort();
    StillCopy c = {data, (u8 *)malloc((size_t)still), 0, (size_t)still - sizeof kEnd};
    ImageHeaderPngStillChunks(&source, Keep, &c);
    if (c.size != c.capacity) abort();
    memcpy(c.to + c.size, kEnd, sizeof kEnd);
    ImageByteSource copied = ImageMemorySource(c.to, (size_t)still);
    ImageHeaderInfo s;
    bool walked = ImageHeaderRead(&copied, &s);
    if (ImageHeaderPngStillBytes(&copied) != 0) abort();
    if (found && (!walked || s.width != a.width || s.height != a.height)) abort();
    free(c.to);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    ImageHeaderInfo a, b;
    bool found = ImageHeaderReadMemory(data, size, &a);
    if (found && (a.width == 0 || a.height == 0 || a.kind == IMAGE_HEADER_UNKNOWN)) abort();
    if (!found && (a.width || a.height || a.bitsPerPixel || a.singleScan || a.decodeBytes)) abort();
    if (found && a.width <= ~0ull / 4 / a.height && a.decodeBytes < a.width * a.height * 4) abort();
    if (a.singleScan && a.kind != IMAGE_HEADER_JPEG) abort();
    if (!found && DecodeGateCheck(&a, found) == DecodeAllowed) abort();
    ImageByteSource source = {size, ReadBytewise, (void *)data};
    if (ImageHeaderRead(&source, &b) != found || a.kind != b.kind) abort();
    if (found && (a.width != b.width || a.height != b.height || a.singleScan != b.singleScan ||
                  a.decodeBytes != b.decodeBytes))
        abort();
    CheckStillCopy(data, size, found, a);
    return 0;
}
