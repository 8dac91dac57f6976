// The header size reader on arbitrary bytes: a size it reports is never zero, only a JPEG is
// said to decode in one pass, and reading through a source that serves one byte at a time
// gives the same answer.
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
    if (a.singleScan && a.kind != IMAGE_HEADER_JPEG) abort();
    ImageByteSource source = {size, ReadBytewise, (void *)data};
    if (ImageHeaderRead(&source, &b) != found) abort();
    if (found && (a.kind != b.kind || a.width != b.width || a.height != b.height || a.singleScan != b.singleScan))
        abort();
    return 0;
}
