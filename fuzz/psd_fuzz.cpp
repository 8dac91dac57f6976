// The PSD reader on arbitrary bytes: the walk of its structure, which counts what the merged
// image's and the layers' planes would hold without data (the same answer through a source
// that serves one byte at a time); the open as the program makes it, walked and held to the
// decode gate and then the whole open decision (layers strict and lenient, the merged image),
// which builds the layers once at most; and the thumbnail paths, from the whole file and piece
// by piece.
#include "engine/document.h"
#include "files/formats/psd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

static bool ReadPiece(void *context, u64 offset, void *dst, size_t count) {
    memcpy(dst, (const uint8_t *)context + offset, count);
    return true;
}

static bool ReadByteWise(void *context, u64 offset, void *dst, size_t count) {
    for (size_t i = 0; i < count; i++) ((u8 *)dst)[i] = ((const uint8_t *)context)[offset + i];
    return true;
}

static u8 *Copy(const uint8_t *data, size_t size) {
    u8 *copy = (u8 *)malloc(size ? size : 1);
    if (copy) memcpy(copy, data, size);
    return copy;
}

static bool Open(const uint8_t *data, size_t size, PsdFile *f) { return PsdOpenBytes(f, Copy(data, size), size); }

// Every row a reader decodes is one poll.
static long long gPolls;
static void CountPoll() { gPolls++; }

static void Broken(const char *promise) {
    fprintf(stderr, "%s\n", promise);
    abort();
}

// The rows one read of the layers decodes, strict or lenient, on a file of its own.
static long long LayerReadRows(const uint8_t *data, size_t size, bool lenient) {
    PsdFile f;
    if (!Open(data, size, &f)) return 0;
    gPolls = 0;
    DocDestroy(PsdReadLayers(&f, lenient));
    PsdClose(&f);
    return gPolls;
}

// Every size the format allows is tried: the walk refuses what the data cannot cover, the
// merged image must be in the bytes, and the work of a layer grows with what lands on the
// canvas, whose buffer is allocated zeroed and touched only where something lands. The
// reader's own caps bound the memory (layers x canvas x 4 at most 1.4 GB, mostly never
// touched).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool hooked = (ReadCancelSetPollHook(CountPoll), true);
    (void)hooked;
    const i32 longest = 1 + (i32)(size % 40);
    ImageByteSource source = {size, ReadPiece, (void *)data};
    ImageByteSource byteWise = {size, ReadByteWise, (void *)data};
    if (PsdUncoveredPixels(&source) != PsdUncoveredPixels(&byteWise))
        Broken("a byte-wise source finds other uncovered pixels");

    gPolls = 0;
    bool tooCostly = false;
    DocDestroy(PsdReadBytes(Copy(data, size), size, nullptr, &tooCostly));
    long long opened = gPolls;
    // A read that fails does so before it builds a layer: the open decodes the merged image and
    // builds the layers once at most, beside a look at every record's runs by each read.
    PsdFile f;
    if (opened && Open(data, size, &f)) {
        gPolls = 0;
        free(PsdDecodeMerged(&f, nullptr));
        PsdClose(&f);
        long long merged = gPolls, strict = LayerReadRows(data, size, false), lenient = LayerReadRows(data, size, true);
        if (opened > merged + (strict > lenient ? strict : lenient) + 2 * 400 + 2) Broken("layers built twice");
    }

    if (Open(data, size, &f)) {
        u32 *pixels = nullptr;
        i32 w, h, fw, fh;
        if (PsdThumbnailOpened(&f, longest, &pixels, &w, &h, &fw, &fh)) free(pixels);
    }
    u64 cost = 0;
    if (PsdThumbnailCostFrom(&source, longest, &cost)) {
        u32 *pixels = nullptr;
        i32 w, h, fw, fh;
        if (PsdLoadThumbnailFrom(&source, longest, cost, &pixels, &w, &h, &fw, &fh)) free(pixels);
    }
    return 0;
}
