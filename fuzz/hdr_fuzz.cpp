// The Radiance HDR reader on arbitrary bytes. Its check of the declared size against the
// bytes present keeps every image within about 16 pixels per input byte.
#include "engine/document.h"
#include "files/formats/hdr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    float exposure = (float)((i32)(size % 13) - 6);
    DocDestroy(HdrReadMemory(data, size, exposure));
    return 0;
}
