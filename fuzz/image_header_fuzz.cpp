// The header walk on arbitrary bytes: a size it reports is never zero and its decode cost never
// less than the image at 4 bytes a pixel; what it cannot follow leaves nothing but the format's
// name; only a JPEG is said to decode in one pass; and reading through a source that serves one
// byte at a time gives the same answer.
#include "files/decode_gate.h"
#include "files/image_header.h"

#include <cstdlib>
#include <cstring>

static bool ReadBytewise(void *context, u64 offset, void *dst, size_t count) {
    const u8 *data = (const u8 *)context;
    for (size_t i = 0; i < count; i++) memcpy((u8 *)dst + i, data + offset + i, 1);
    return true;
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
    return 0;
}
