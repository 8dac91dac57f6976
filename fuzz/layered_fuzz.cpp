// The layered reader on arbitrary bytes. Whatever it accepts must survive the writer: the
// written file reads back, and writing that again gives the same bytes.
#include "engine/document.h"
#include "files/layered.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static u32 Le32(const uint8_t *p) { return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24; }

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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // Large canvases are legal but slow to fill on every run; the unit tests cover the limits.
    if (size >= 12 && (u64)Le32(data + 4) * Le32(data + 8) > (1u << 18) && Le32(data + 4) <= 30000 &&
        Le32(data + 8) <= 30000)
        return 0;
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
