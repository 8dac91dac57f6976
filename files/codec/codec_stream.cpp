// What the platform's decoders are handed for a file's or a memory block's bytes, decided once
// from the walk of them, and the stream they read it from: read-only, over the bytes the codec
// bridge walked, so that a decoder never opens a path of its own; or, where the decoders would
// pay for records the program never shows, over a copy in memory of the records that make the
// image it shows: a GIF's first frame, the only one the program shows (the platform's GIF
// decoders read every frame and every extension of a file they open, and Wine's decodes and
// keeps all of them), or a PNG's still image (they read every chunk of a PNG into their
// metadata, a few milliseconds each under Wine, and inflate its text and profile, so an
// animated PNG, one annotated by the thousand or one whose text inflates to gigabytes would
// take seconds to open).
#include "files/codec/codecs_p.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include "files/walk/image_header.h"

namespace {

// Shares the source with its clones; the source outlives every stream made over it (the codec
// bridge releases its decoders, and with them their streams, before it lets the bytes go).
class ByteStream final : public IStream {
  public:
    ByteStream(const ImageByteSource *source, u64 position) : source_(source), position_(position) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **out) override {
        if (!out) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) || IsEqualIID(iid, IID_IStream)) {
            *out = static_cast<IStream *>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return (ULONG)InterlockedIncrement(&refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0) delete this;
        return (ULONG)left;
    }

    // As a stream over a memory block does: what lies before the end, S_OK however short.
    HRESULT STDMETHODCALLTYPE Read(void *dst, ULONG count, ULONG *got) override {
        if (got) *got = 0;
        if (!dst) return STG_E_INVALIDPOINTER;
        u64 left = position_ < source_->size ? source_->size - position_ : 0;
        ULONG n = left < count ? (ULONG)left : count;
        if (n && !ImageSourceRead(source_, position_, dst, n)) return STG_E_READFAULT;
        position_ += n;
        if (got) *got = n;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Write(const void *, ULONG, ULONG *written) override {
        if (written) *written = 0;
        return STG_E_ACCESSDENIED;
    }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER *moved) override {
        i64 base = origin == STREAM_SEEK_SET ? 0
                   : origin == STREAM_SEEK_CUR ? (i64)position_
                   : origin == STREAM_SEEK_END ? (i64)source_->size
                                               : -1;
        if (base < 0) return STG_E_INVALIDFUNCTION;
        i64 to = base + move.QuadPart;
        if ((move.QuadPart < 0 && to > base) || (move.QuadPart > 0 && to < base) || to < 0)
            return STG_E_INVALIDFUNCTION;
        position_ = (u64)to;
        if (moved) moved->QuadPart = position_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return STG_E_ACCESSDENIED; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream *to, ULARGE_INTEGER count, ULARGE_INTEGER *read,
                                     ULARGE_INTEGER *written) override {
        u8 buffer[65536];
        u64 done = 0, put = 0;
        HRESULT hr = S_OK;
        while (done < count.QuadPart) {
            u64 want = count.QuadPart - done;
            ULONG got = 0, wrote = 0;
            hr = Read(buffer, want < sizeof buffer ? (ULONG)want : (ULONG)sizeof buffer, &got);
            if (FAILED(hr) || got == 0) break;
            done += got;
            hr = to->Write(buffer, got, &wrote);
            put += wrote;
            if (FAILED(hr)) break;
        }
        if (read) read->QuadPart = done;
        if (written) written->QuadPart = put;
        return FAILED(hr) ? hr : S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE Revert() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG *stat, DWORD) override {
        if (!stat) return STG_E_INVALIDPOINTER;
        *stat = STATSTG{};
        stat->type = STGTY_STREAM;
        stat->cbSize.QuadPart = source_->size;
        stat->grfMode = STGM_READ | STGM_SHARE_DENY_WRITE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream **out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = new (std::nothrow) ByteStream(source_, position_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

  private:
    LONG refs_ = 1;
    const ImageByteSource *source_;  // not owned
    u64 position_;
};

}  // namespace

// A new stream (released by the caller) at the start of source, or null when it cannot be made.
static IStream *StreamCreate(const ImageByteSource *source) { return new (std::nothrow) ByteStream(source, 0); }

// Records of a file copied one after another into a buffer of a size known beforehand, which a
// decoder is then handed as a memory stream. `failed` once more was asked for than the buffer
// holds, or a record could not be read.
struct CodecRecords {
    const ImageByteSource *source;  // not owned
    u8 *data;                       // owned
    size_t size, capacity;
    bool failed;
};

// A buffer of `capacity` bytes for records of the source; false, holding nothing, when it
// cannot be allocated (the capacity comes from a file).
static bool CodecRecordsInit(CodecRecords *r, const ImageByteSource *source, u64 capacity) {
    *r = CodecRecords{};
    r->source = source;
    r->data = capacity && capacity <= 0xFFFFFFFFu ? (u8 *)malloc((size_t)capacity) : nullptr;
    r->capacity = r->data ? (size_t)capacity : 0;
    return r->data != nullptr;
}

// The next n bytes of the buffer, for the caller to fill; null, and failed set, when they are
// not there.
static u8 *CodecRecordsAppend(CodecRecords *r, size_t n) {
    if (r->failed || n > r->capacity - r->size) {
        r->failed = true;
        return nullptr;
    }
    u8 *at = r->data + r->size;
    r->size += n;
    return at;
}

// Appends count bytes of the source from offset; false, and failed set, when they cannot be
// read or do not fit.
static bool CodecRecordsCopy(CodecRecords *r, u64 offset, u64 count) {
    u8 *at = count <= r->capacity ? CodecRecordsAppend(r, (size_t)count) : nullptr;
    if (at && ImageSourceRead(r->source, offset, at, (size_t)count)) return true;
    r->failed = true;
    return false;
}

// A memory stream of what was appended (released by the caller), or null when anything failed;
// the buffer is freed either way.
static IStream *CodecRecordsFinish(CodecRecords *r) {
    IStream *stream = r->data && !r->failed ? SHCreateMemStream(r->data, (UINT)r->size) : nullptr;
    free(r->data);
    *r = CodecRecords{};
    return stream;
}

// What the decoders are handed for the bytes of `source`, whose walk gave `header` (its kind is
// the format the bytes' signature names, whether or not the walk could follow them): a GIF's
// first frame alone; a PNG whose chunks beside its image data are more or larger than the
// decoders should see (beyond ImageMaxPngChunks, or ImageMaxPngInflatedBytes of what they may
// inflate) as its still image alone, as the walk's pngStillBytes counted it, or counted here
// where the caller does not rely on the walk's facts (`counted` false: a decode of what the gate
// did not let through); anything else whole.
CodecInput CodecInputFor(const ImageByteSource *source, const ImageHeaderInfo *header, bool counted) {
    CodecInput input = {CODEC_INPUT_WHOLE, 0};
    if (header->kind == IMAGE_HEADER_GIF) {
        input.kind = CODEC_INPUT_GIF_FRAME;
        return input;
    }
    input.stillBytes = counted ? header->pngStillBytes : ImageHeaderPngStillBytes(source);
    if (input.stillBytes) input.kind = CODEC_INPUT_PNG_STILL;
    return input;
}

// The frame's data sub-blocks, joined and cut again into sub-blocks of 255 bytes, then the
// empty one: the same LZW data however the file had it blocked. Data cut short by the end of
// the file is ended there, as the decoders end it.
static bool GifCopyData(CodecRecords *b, const ImageByteSource *s, u64 p) {
    ImageGifBlocks blocks;
    ImageGifBlocksStart(&blocks, s, p);
    u8 data[256], block[255];
    size_t held = 0;
    u32 n;
    while (ImageGifBlocksNext(&blocks, data, &n)) {
        for (u32 done = 0; done < n;) {
            size_t take = n - done < sizeof block - held ? n - done : sizeof block - held;
            memcpy(block + held, data + done, take);
            done += (u32)take;
            held += take;
            if (held == sizeof block) {
                u8 *at = CodecRecordsAppend(b, 1 + held);
                if (!at) return false;
                at[0] = (u8)held;
                memcpy(at + 1, block, held);
                held = 0;
            }
        }
    }
    if (blocks.failed) return false;
    u8 *at = CodecRecordsAppend(b, held ? 2 + held : 1);
    if (!at) return false;
    if (held) {
        at[0] = (u8)held;
        memcpy(at + 1, block, held);
    }
    at[held ? 1 + held : 0] = 0;
    return true;
}

// A memory stream of a GIF that holds the first frame of the GIF in `s` alone, and the frame's
// place when `frame` is given; null when the bytes hold no frame or cannot be read.
IStream *CodecGifFrameStream(const ImageByteSource *s, ImageGifFrame *frame) {
    ImageGifFrame f;
    if (!ImageHeaderGifFrame(s, &f)) return nullptr;
    if (frame) *frame = f;
    // The screen and its table, the control extension, the descriptor and its table, the
    // code size, the data with a length byte for every 255 and the empty sub-block, the
    // trailer.
    CodecRecords b;
    if (!CodecRecordsInit(&b, s,
                          13 + f.globalPaletteBytes + 8 + 10 + f.localPaletteBytes + 1 + f.dataBytes +
                              f.dataBytes / 255 + 2 + 1))
        return nullptr;
    CodecRecordsCopy(&b, 0, 13 + f.globalPaletteBytes);
    if (f.controlAt) {
        static const u8 kControl[3] = {0x21, 0xF9, 4};
        u8 *at = CodecRecordsAppend(&b, 8);
        if (at) {
            memcpy(at, kControl, 3);
            at[7] = 0;
            if (!ImageSourceRead(s, f.controlAt, at + 3, 4)) b.failed = true;
        }
    }
    if (!CodecRecordsCopy(&b, f.descriptorAt, 10 + f.localPaletteBytes + 1) || !GifCopyData(&b, s, f.dataAt + 1))
        b.failed = true;
    u8 *trailer = CodecRecordsAppend(&b, 1);
    if (trailer) *trailer = 0x3B;
    return CodecRecordsFinish(&b);
}

static void CopyChunk(void *records, u64 at, u64 bytes) { CodecRecordsCopy((CodecRecords *)records, at, bytes); }

// A memory stream of the PNG in `source` of its still image alone, `bytes` long as
// ImageHeaderPngStillBytes counted it: the chunks the walk keeps, and an IEND of its own; null
// when it cannot be made.
static IStream *PngStillStream(const ImageByteSource *source, u64 bytes) {
    static const u8 kEnd[12] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
    CodecRecords records;
    if (!CodecRecordsInit(&records, source, bytes)) return nullptr;
    ImageHeaderPngStillChunks(source, CopyChunk, &records);
    u8 *end = CodecRecordsAppend(&records, sizeof kEnd);
    if (end) memcpy(end, kEnd, sizeof kEnd);
    return CodecRecordsFinish(&records);
}

// A new stream (released by the caller) of what the decoders are handed for the bytes of
// `source` (`input`, CodecInputFor); null when it cannot be made.
IStream *CodecInputStream(const ImageByteSource *source, CodecInput input) {
    switch (input.kind) {
    case CODEC_INPUT_GIF_FRAME: return CodecGifFrameStream(source, nullptr);
    case CODEC_INPUT_PNG_STILL: return PngStillStream(source, input.stillBytes);
    default: return StreamCreate(source);
    }
}
