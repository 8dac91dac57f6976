// The layered document format: a 28-byte header, then per layer (bottom first) a header of
// 216, 288, 312 or 340 bytes (versions 1 to 4, each adding fields at the end) followed by the
// canvas-sized pixels as (run length, 0xAARRGGBB) pairs. Every value is a little-endian 32-bit
// word except the UTF-16LE name.
#include "files/formats/layered.h"

#include "engine/document.h"
#include "engine/effects.h"
#include "engine/platform.h"
#include "files/formats/formats_p.h"
#include "files/walk/image_limits.h"

#include <cstdlib>

static const size_t kFileHeaderBytes = 28;
static const u32 kMaxRun = 0x7FFFFFFF;
static const LayeredLimits kFormatLimits = {ImageMaxSide, (double)ImageMaxPixels, 1000, 0, 0};
static LayeredLimits gLimits = kFormatLimits;

void LayeredSetLimits(const LayeredLimits *limits) { gLimits = limits ? *limits : kFormatLimits; }

// The program's size rule, the limits of a test's seam within it, and the layer count.
static bool WithinFormat(i32 width, i32 height, i32 layerCount) {
    return ImageSizeAllowed((u64)(i64)width, (u64)(i64)height) && width <= gLimits.maxSide &&
           height <= gLimits.maxSide && (double)width * (double)height <= gLimits.maxPixels && layerCount >= 1 &&
           layerCount <= gLimits.maxLayers;
}

// Every document the reader would accept; the writer refuses the others before it writes
// anything, so a save never leaves a file that cannot be opened again.
bool LayeredCanWrite(const Document *doc) {
    return doc && WithinFormat(doc->width, doc->height, doc->layerCount);
}

static size_t LayerHeaderBytes(i32 version) {
    static const size_t bytes[5] = {0, 216, 288, 312, 340};
    return bytes[version];
}

// ---- Writing ----

static void WriterFlush(LayeredWriter *w) {
    if (w->used && !w->error && fwrite(w->buffer, 1, w->used, w->out) != w->used) w->error = true;
    w->used = 0;
}

static void PutWord(LayeredWriter *w, u32 v) {
    if (w->used + 4 > w->capacity) WriterFlush(w);
    StoreLe32(w->buffer + w->used, v);
    w->used += 4;
}

static void PutFlag(LayeredWriter *w, i32 v) { PutWord(w, v ? 1 : 0); }

// Value 2 keeps its low 16 bits (two's complement) and the flag's lowest bit goes to bit 16.
void LayeredWriteEffectBlock(LayeredWriter *w, const EffectBlock *b) {
    PutFlag(w, b->enabled);
    PutWord(w, (u32)b->value1);
    PutWord(w, ((u32)b->value2 & 0xFFFF) | ((u32)b->flag & 1) << 16);
    PutWord(w, (u32)b->value3);
    PutWord(w, b->color);
    PutWord(w, (u32)b->opacity);
}

// 4 when any layer has bloom, else 3 when any has a stroke, else 2; version 1 is never written.
i32 LayeredFileVersion(const Document *doc) {
    bool stroke = false;
    for (i32 i = 0; i < doc->layerCount; i++) {
        if (doc->layers[i]->bloomEnabled) return 4;
        stroke = stroke || doc->layers[i]->strokeEnabled;
    }
    return stroke ? 3 : 2;
}

static void WriteLayerHeader(LayeredWriter *w, const Layer *l, i32 version) {
    // The name field is written from the terminated name with zeroed padding, so nothing that
    // once stood behind the terminator leaks into the file.
    u16 units[64];
    FormatWideToUtf16(l->name, 63, units, 64);
    if (w->used + sizeof units > w->capacity) WriterFlush(w);
    for (i32 i = 0; i < 64; i++) {
        w->buffer[w->used++] = (u8)units[i];
        w->buffer[w->used++] = (u8)(units[i] >> 8);
    }
    PutFlag(w, l->visible);
    PutWord(w, (u32)l->opacity);
    PutWord(w, (u32)l->blendMode);
    PutFlag(w, l->background);
    LayeredWriteEffectBlock(w, &l->dropShadow);
    LayeredWriteEffectBlock(w, &l->outerGlow);
    LayeredWriteEffectBlock(w, &l->innerGlow);

    // Angles are stored plus 720 so that the usual -360..360 range stays positive.
    PutFlag(w, l->bevelEnabled);
    PutWord(w, (u32)l->bevelDepth);
    PutWord(w, (u32)l->bevelSize);
    PutWord(w, (u32)l->bevelSoften);
    PutWord(w, (u32)l->bevelAngle + 720u);
    PutWord(w, (u32)l->bevelDirection);
    PutFlag(w, l->colorOverlayEnabled);
    PutWord(w, l->colorOverlayColor);
    PutWord(w, (u32)l->colorOverlayOpacity);
    PutWord(w, (u32)l->colorOverlayBlend);
    PutFlag(w, l->gradientEnabled);
    PutWord(w, l->gradientColor1);
    PutWord(w, l->gradientColor2);
    PutWord(w, (u32)l->gradientOpacity);
    PutWord(w, (u32)l->gradientBlend);
    PutWord(w, (u32)l->gradientAngle + 720u);
    PutWord(w, (u32)l->gradientStyle);
    PutFlag(w, l->gradientReverse);

    if (version >= 3) {
        PutFlag(w, l->strokeEnabled);
        PutWord(w, l->strokeColor);
        PutWord(w, (u32)l->strokeOpacity);
        PutWord(w, (u32)l->strokeThickness);
        PutWord(w, (u32)l->strokeSmoothness);
        PutWord(w, (u32)l->strokePosition);
    }
    if (version >= 4) {
        PutFlag(w, l->bloomEnabled);
        PutWord(w, l->bloomColor);
        PutWord(w, (u32)l->bloomSpread);
        PutWord(w, (u32)l->bloomIntensity);
        PutWord(w, (u32)l->bloomCore);
        PutWord(w, (u32)l->bloomSoftness);
        PutWord(w, (u32)l->bloomGlow);
    }
}

// A run extends while the next pixel has the same value; runs continue across row ends.
static void WriteRuns(LayeredWriter *w, const u32 *pixels, size_t count) {
    size_t i = 0;
    while (i < count) {
        u32 v = pixels[i];
        size_t limit = count - i < kMaxRun ? count : i + kMaxRun;
        size_t j = i + 1;
        while (j < limit && pixels[j] == v) j++;
        if (w->used + 8 > w->capacity) WriterFlush(w);
        StoreLe32(w->buffer + w->used, (u32)(j - i));
        StoreLe32(w->buffer + w->used + 4, v);
        w->used += 8;
        i = j;
    }
}

// Writes the whole document to an open stream; true when every byte was handed over. The
// caller closes the stream and must check that too.
bool LayeredWriteStream(const Document *doc, FILE *out) {
    if (!LayeredCanWrite(doc)) return false;
    LayeredWriter w = {};
    w.out = out;
    w.capacity = 256 * 1024;
    w.buffer = (u8 *)XMalloc(w.capacity);
    i32 version = LayeredFileVersion(doc);
    PutWord(&w, Le32((const u8 *)"VLL0") + ((u32)version << 24));
    PutWord(&w, (u32)doc->width);
    PutWord(&w, (u32)doc->height);
    PutWord(&w, (u32)doc->dpi);
    PutWord(&w, (u32)doc->colorCount);
    PutWord(&w, (u32)doc->layerCount);
    PutWord(&w, (u32)doc->activeLayer);
    size_t count = (size_t)doc->width * (size_t)doc->height;
    for (i32 i = 0; i < doc->layerCount && !w.error; i++) {
        WriteLayerHeader(&w, doc->layers[i], version);
        WriteRuns(&w, doc->layers[i]->pixels, count);
    }
    WriterFlush(&w);
    XFree(w.buffer);
    return !w.error;
}

// ---- Reading ----

static u32 TakeWord(LayeredCursor *c) {
    if (c->error || c->end - c->pos < 4) {
        c->error = true;
        return 0;
    }
    u32 v = Le32(c->pos);
    c->pos += 4;
    return v;
}

static i32 TakeInt(LayeredCursor *c) { return (i32)TakeWord(c); }
static u8 TakeFlag(LayeredCursor *c) { return TakeWord(c) != 0; }
static i32 TakeClamped(LayeredCursor *c, i32 lo, i32 hi) { return ClampI(TakeInt(c), lo, hi); }
static i32 TakeAngle(LayeredCursor *c) { return (i32)(TakeWord(c) - 720u); }

bool LayeredReadEffectBlock(LayeredCursor *c, EffectBlock *b) {
    b->enabled = TakeFlag(c);
    b->value1 = TakeInt(c);
    u32 packed = TakeWord(c);
    b->value2 = (i32)(int16_t)(u16)(packed & 0xFFFF);
    b->flag = (packed >> 16) == 1;
    b->value3 = TakeClamped(c, 0, 500);
    b->color = TakeWord(c);
    b->opacity = TakeClamped(c, 0, 100);
    return !c->error;
}

// Fields a version does not store keep the defaults the layer was created with.
static void ReadLayerHeader(LayeredCursor *c, Layer *l, i32 version) {
    u16 units[64];
    for (i32 i = 0; i < 64; i++) units[i] = (u16)(c->pos[2 * i] | c->pos[2 * i + 1] << 8);
    c->pos += 128;
    units[63] = 0;
    size_t n = 0;
    while (n < 63 && units[n]) n++;
    FormatUtf16ToWide(units, n, l->name, 64);
    l->visible = TakeFlag(c);
    l->opacity = TakeClamped(c, 0, 255);
    l->blendMode = TakeClamped(c, 0, BlendModeCount - 1);
    l->background = TakeFlag(c);
    LayeredReadEffectBlock(c, &l->dropShadow);
    LayeredReadEffectBlock(c, &l->outerGlow);
    LayeredReadEffectBlock(c, &l->innerGlow);
    if (version >= 2) {
        l->bevelEnabled = TakeFlag(c);
        l->bevelDepth = TakeClamped(c, 0, 100);
        l->bevelSize = TakeClamped(c, 0, 200);
        l->bevelSoften = TakeClamped(c, 0, 100);
        l->bevelAngle = TakeAngle(c);
        l->bevelDirection = TakeFlag(c);
        l->colorOverlayEnabled = TakeFlag(c);
        l->colorOverlayColor = TakeWord(c);
        l->colorOverlayOpacity = TakeClamped(c, 0, 100);
        l->colorOverlayBlend = TakeClamped(c, 0, BlendModeCount - 1);
        l->gradientEnabled = TakeFlag(c);
        l->gradientColor1 = TakeWord(c);
        l->gradientColor2 = TakeWord(c);
        l->gradientOpacity = TakeClamped(c, 0, 100);
        l->gradientBlend = TakeClamped(c, 0, BlendModeCount - 1);
        l->gradientAngle = TakeAngle(c);
        l->gradientStyle = TakeClamped(c, 0, 4);
        l->gradientReverse = TakeFlag(c);
    }
    if (version >= 3) {
        l->strokeEnabled = TakeFlag(c);
        l->strokeColor = TakeWord(c);
        l->strokeOpacity = TakeClamped(c, 0, 100);
        l->strokeThickness = TakeClamped(c, 1, 500);
        l->strokeSmoothness = TakeClamped(c, 0, 100);
        l->strokePosition = TakeClamped(c, 0, 2);
    }
    if (version >= 4) {
        l->bloomEnabled = TakeFlag(c);
        l->bloomColor = TakeWord(c);
        l->bloomSpread = TakeClamped(c, 1, 500);
        l->bloomIntensity = TakeClamped(c, 0, 300);
        l->bloomCore = TakeClamped(c, 0, 100);
        l->bloomSoftness = TakeClamped(c, 0, 100);
        l->bloomGlow = TakeClamped(c, 0, 2);
    }
}

// Walks one layer's header into `header` (a zeroed record: only the settings are read) and
// its runs without storing them: true when the header is whole and the runs cover exactly
// `count` pixels, each 1..(pixels still missing) long.
static bool SkipLayer(LayeredCursor *c, i32 version, u64 count, Layer *header) {
    if ((size_t)(c->end - c->pos) < LayerHeaderBytes(version)) return false;
    ReadLayerHeader(c, header, version);
    u64 missing = count;
    while (missing) {
        if (c->end - c->pos < 8) return false;
        u32 run = Le32(c->pos);
        if (run == 0 || run > missing) return false;
        missing -= run;
        c->pos += 8;
    }
    return true;
}

// Runs of a layer already checked by SkipLayer; false when the read was cancelled, which is
// polled once for every `width` pixels filled (a run may cover a whole layer).
static bool ReadRuns(LayeredCursor *c, u32 *pixels, size_t count, size_t width,
                     const ReadCancel *cancel) {
    size_t filled = 0, nextPoll = 0;
    const u8 *p = c->pos;
    while (filled < count) {
        u32 run = Le32(p);
        u32 v = Le32(p + 4);
        p += 8;
        size_t end = filled + run;
        while (filled < end) {
            if (filled >= nextPoll) {
                if (ReadCancelPoll(cancel)) return false;
                nextPoll = filled + width;
            }
            size_t stop = end < nextPoll ? end : nextPoll;
            u32 *dst = pixels + filled;
            for (size_t k = 0; k < stop - filled; k++) dst[k] = v;
            filled = stop;
        }
    }
    c->pos = p;
    return true;
}

// Whether the document needs a composite buffer of its own: all but one visible plain layer,
// whose pixels are the composite as they stand.
static bool NeedsOwnComposite(i32 layerCount, const Layer *first) {
    return layerCount > 1 || !first->visible || first->opacity != 255 || first->blendMode != BlendNormal ||
           LayerHasEffects(first);
}

// Reads a whole file held in memory. Nothing is allocated until the header, every layer
// header and every run has been checked against the format's limits and against the bytes
// present, and what the shown document will hold (layers, composite, effect buffers, a
// flattened copy) against the memory the machine can give: run-length coding
// lets a few hundred kilobytes declare a thousand uniform layers of 15000 x 15000 pixels.
// A damaged or hostile file so costs no memory; a document that was saved reopens whenever
// memory allows, however many large layers it has, as long as it leaves the headroom that the
// work after the open needs (an open that takes the last free byte only moves the failure to
// the next allocation, which ends the program).
Document *LayeredReadMemory(const u8 *bytes, size_t size, const ReadCancel *cancel) {
    if (!bytes || size < kFileHeaderBytes) return nullptr;
    if (memcmp(bytes, "VLL", 3) != 0 || bytes[3] < '1' || bytes[3] > '4') return nullptr;
    i32 version = bytes[3] - '0';
    LayeredCursor c = {bytes + 4, bytes + size, false};
    i32 width = TakeInt(&c);
    i32 height = TakeInt(&c);
    i32 dpi = TakeInt(&c);
    i32 colorCount = TakeInt(&c);
    i32 layerCount = TakeInt(&c);
    i32 active = TakeInt(&c);
    if (!WithinFormat(width, height, layerCount)) return nullptr;
    size_t headerBytes = LayerHeaderBytes(version);
    // Every layer needs its header and at least one run.
    if ((u64)layerCount * (headerBytes + 8) > size - kFileHeaderBytes) return nullptr;
    u64 count = (u64)width * (u64)height;

    // Canvas buffers the shown document holds: the layers, the composite, the effects' render
    // buffers with the working planes of one render (renders run one layer at a time), and
    // the flattened copy.
    LayeredCursor check = c;
    u64 buffers = (u64)layerCount + 1, effects = 0;
    for (i32 i = 0; i < layerCount; i++) {
        Layer header = {};
        if (!SkipLayer(&check, version, count, &header)) return nullptr;
        if (i == 0 && NeedsOwnComposite(layerCount, &header)) buffers++;
        // The effects-hidden switch is not stored: every effect read shows.
        effects += (u64)FxKeptBuffers(&header);
    }
    if (effects) buffers += effects + FxWorkingBuffers;
    u64 headroom = gLimits.headroomBytes ? gLimits.headroomBytes : ImageHeadroomBytes;
    u64 memory = gLimits.memoryBytes ? gLimits.memoryBytes : PlatAvailableMemory();
    if (buffers * count * 4 + headroom > memory) return nullptr;

    // Like every buffer of an open, this fails the read rather than the program.
    Layer **layers = (Layer **)calloc((size_t)layerCount, sizeof(Layer *));
    bool ok = layers != nullptr;
    for (i32 i = 0; i < layerCount && ok; i++) {
        u32 *pixels = (u32 *)malloc((size_t)count * 4);
        if (!pixels) {
            ok = false;
            break;
        }
        Layer *l = FormatLayerAdopt(width, height, pixels, L"Layer");
        layers[i] = l;
        ReadLayerHeader(&c, l, version);
        ok = ReadRuns(&c, pixels, (size_t)count, (size_t)width, cancel);
    }
    if (!ok) {
        for (i32 i = 0; layers && i < layerCount; i++) LayerDestroyIfSet(layers[i]);
        XFree(layers);
        return nullptr;
    }

    Document *doc = DocAlloc(width, height, dpi);
    for (i32 i = 0; i < layerCount; i++) DocInsertLayer(doc, layers[i], doc->layerCount);
    XFree(layers);
    doc->colorCount = colorCount;
    doc->activeLayer = ClampI(active, 0, layerCount - 1);
    doc->modified = 0;
    return doc;
}
