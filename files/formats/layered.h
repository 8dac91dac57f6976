// The program's own layered document format (".vly", legacy ".vll"): every layer with its
// name, blend settings and the settings of all eight layer effects, pixels run-length coded.
#pragma once
#include <cstdio>
#include "engine/util.h"
#include "files/codec/read_cancel.h"

struct Document;
struct EffectBlock;

// Buffered little-endian word output of the writer. After a failed write `error` is set and
// later writes are dropped.
struct LayeredWriter {
    FILE *out;
    u8 *buffer;  // owned while writing
    size_t used, capacity;
    bool error;
};

// Read position in the file's bytes; reading past `end` sets `error` and yields zeros.
struct LayeredCursor {
    const u8 *pos, *end;
    bool error;
};

// What a layered file can hold; the reader refuses anything beyond, so the writer does too.
// memoryBytes 0 means the memory the machine can give at the time of reading; headroomBytes 0
// means the format's own headroom (see LayeredReadMemory).
struct LayeredLimits {
    i32 maxSide;
    double maxPixels;
    i32 maxLayers;
    u64 memoryBytes;
    u64 headroomBytes;
};

bool LayeredCanWrite(const Document *doc);
// Test seam: other limits (null restores the format's own).
void LayeredSetLimits(const LayeredLimits *limits);
bool LayeredWriteFile(const Document *doc, const wchar_t *path);
Document *LayeredReadFile(const wchar_t *path, const ReadCancel *cancel = nullptr);
i32 LayeredFileVersion(const Document *doc);
bool LayeredWriteStream(const Document *doc, FILE *out);
Document *LayeredReadMemory(const u8 *bytes, size_t size, const ReadCancel *cancel = nullptr);
void LayeredWriteEffectBlock(LayeredWriter *w, const EffectBlock *block);
bool LayeredReadEffectBlock(LayeredCursor *c, EffectBlock *block);
