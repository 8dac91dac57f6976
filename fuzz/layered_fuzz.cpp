// The layered reader on arbitrary bytes. Whatever it accepts must survive the writer: the
// written file reads back, and writing that again gives the same bytes.
#include "engine/document.h"
#include "files/formats/layered.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// The document as the writer's bytes (malloc), or null.
static u8 *WriteToMemory(const Document *doc, size_t *size) {
    char *buffer = nullptr;
    FILE *f = open_memstream(&buffer, size);
    if (!f) return nullptr;
    bool ok = LayeredWriteStream(doc, f);
    if (fclose(f) != 0 || !ok) {
        free(buffer);
        return nullptr;
    }
    return (u8 *)buffer;
}

// Every size the format allows is tried, against a machine of 1 GB: the reader refuses what
// would leave it less than its headroom, so a run holds at most about 500 MB of layers (twice,
// with the round trip).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const LayeredLimits limits = {30000, 250000000.0, 1000, 1ull << 30, 0};
    LayeredSetLimits(&limits);
    Document *doc = LayeredReadMemory(data, size);
    if (!doc) return 0;
    size_t n1 = 0, n2 = 0;
    u8 *first = WriteToMemory(doc, &n1);
    if (!first) abort();
    Document *again = LayeredReadMemory(first, n1);
    if (!again || again->layerCount != doc->layerCount || again->activeLayer != doc->activeLayer) abort();
    u8 *second = WriteToMemory(again, &n2);
    if (!second || n1 != n2 || memcmp(first, second, n1) != 0) abort();
    free(first);
    free(second);
    DocDestroy(again);
    DocDestroy(doc);
    return 0;
}
