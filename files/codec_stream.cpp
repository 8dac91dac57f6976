// The stream the platform's decoders read a file or a memory block from: read-only, over the
// bytes the codec bridge walked, so that a decoder never opens a path of its own; or, where the
// decoders would pay for records the program never shows, over a copy in memory of the records
// that make the image it shows.
#include "files/codecs_p.h"

#include <shlwapi.h>

#include <cstdlib>
#include <cstring>
#include <new>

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

// A decoder's stream of the bytes: for a GIF one of its first frame alone (the only frame the
// program shows), for a PNG whose chunks beside its image data are more or larger than the
// decoders should see one of its still image alone (the walk's pngStillBytes), for anything else
// one over the bytes themselves. `header` is what the walk found in these bytes; where the caller
// has none (null), the PNG's chunks are counted here. Null when the stream cannot be made.
IStream *CodecDecoderStream(const ImageByteSource *source, const ImageHeaderInfo *header) {
    if (CodecSourceIsGif(source)) return CodecGifFrameStream(source, nullptr);
    u64 still = header ? header->pngStillBytes : ImageHeaderPngStillBytes(source);
    return still ? CodecPngStillStream(source, still) : StreamCreate(source);
}

// A buffer of `capacity` bytes for records of the source; false, holding nothing, when it
// cannot be allocated (the capacity comes from a file).
bool CodecRecordsInit(CodecRecords *r, const ImageByteSource *source, u64 capacity) {
    *r = CodecRecords{};
    r->source = source;
    r->data = capacity && capacity <= 0xFFFFFFFFu ? (u8 *)malloc((size_t)capacity) : nullptr;
    r->capacity = r->data ? (size_t)capacity : 0;
    return r->data != nullptr;
}

// The next n bytes of the buffer, for the caller to fill; null, and failed set, when they are
// not there.
u8 *CodecRecordsAppend(CodecRecords *r, size_t n) {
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
bool CodecRecordsCopy(CodecRecords *r, u64 offset, u64 count) {
    u8 *at = count <= r->capacity ? CodecRecordsAppend(r, (size_t)count) : nullptr;
    if (at && ImageSourceRead(r->source, offset, at, (size_t)count)) return true;
    r->failed = true;
    return false;
}

// A memory stream of what was appended (released by the caller), or null when anything failed;
// the buffer is freed either way.
IStream *CodecRecordsFinish(CodecRecords *r) {
    IStream *stream = r->data && !r->failed ? SHCreateMemStream(r->data, (UINT)r->size) : nullptr;
    free(r->data);
    *r = CodecRecords{};
    return stream;
}
