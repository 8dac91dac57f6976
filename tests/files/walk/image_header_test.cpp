// Declared sizes and decode costs read from file structures, for every format the decoders
// sniff, and the limits every reader shares.
#include "files/walk/image_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "files/clipboard.h"
#include "files/walk/decode_gate.h"
#include "files/walk/image_limits.h"
#include "fuzz/image_header_check.h"

namespace {

typedef std::vector<u8> Bytes;

void Add(Bytes &b, std::initializer_list<int> v) {
    for (int x : v) b.push_back((u8)x);
}
void AddText(Bytes &b, const char *s) {
    while (*s) b.push_back((u8)*s++);
}
void Be16(Bytes &b, u32 v) { Add(b, {(int)(v >> 8 & 0xFF), (int)(v & 0xFF)}); }
void Be32(Bytes &b, u32 v) { Be16(b, v >> 16), Be16(b, v & 0xFFFF); }
void Le16(Bytes &b, u32 v) { Add(b, {(int)(v & 0xFF), (int)(v >> 8 & 0xFF)}); }
void Le32(Bytes &b, u32 v) { Le16(b, v & 0xFFFF), Le16(b, v >> 16); }
void Zeros(Bytes &b, size_t n) { b.insert(b.end(), n, 0); }

Bytes Png(u32 w, u32 h, int depth, int type) {
    Bytes b;
    Add(b, {0x89, 'P', 'N', 'G', 13, 10, 26, 10});
    Be32(b, 13);
    AddText(b, "IHDR");
    Be32(b, w), Be32(b, h);
    Add(b, {depth, type, 0, 0, 0});
    Be32(b, 0);  // CRC: not looked at
    return b;
}

// SOI, fill bytes, an APP1 segment of `appBytes`, a restart marker, then the frame header.
Bytes Jpeg(int sof, u32 w, u32 h, size_t appBytes) {
    Bytes b;
    Add(b, {0xFF, 0xD8, 0xFF, 0xFF, 0xFF, 0xE1});
    Be16(b, (u32)appBytes + 2);
    Zeros(b, appBytes);
    Add(b, {0xFF, 0xD0, 0xFF, 0xDB});
    Be16(b, 67);
    Zeros(b, 65);
    Add(b, {0xFF, sof});
    Be16(b, 17);
    Add(b, {8});
    Be16(b, h), Be16(b, w);
    Add(b, {3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1});
    Add(b, {0xFF, 0xD9});
    return b;
}

// A frame header of `components` (the first sampled 2 x 2, the others 1 x 1), the tables a
// scan needs, then the first scan over `scanComponents` of them. `cut` ends the bytes before
// the scan.
Bytes JpegScan(int sof, int components, int scanComponents, bool cut = false) {
    Bytes b;
    Add(b, {0xFF, 0xD8, 0xFF, 0xE0});
    Be16(b, 16);
    Zeros(b, 14);
    Add(b, {0xFF, sof});
    Be16(b, (u32)(8 + 3 * components));
    Add(b, {8});
    Be16(b, 8000), Be16(b, 12000);
    Add(b, {components});
    for (int i = 0; i < components; i++) Add(b, {i + 1, i == 0 ? 0x22 : 0x11, 0});
    Add(b, {0xFF, 0xDB});
    Be16(b, 67);
    Zeros(b, 65);
    Add(b, {0xFF, 0xC4});
    Be16(b, 20);
    Add(b, {0x00, 1});
    Zeros(b, 15);
    Add(b, {0});
    if (cut) return b;
    Add(b, {0xFF, 0xDA});
    Be16(b, (u32)(6 + 2 * scanComponents));
    Add(b, {scanComponents});
    for (int i = 0; i < scanComponents; i++) Add(b, {i + 1, 0});
    Add(b, {0, 63, 0});
    Zeros(b, 32);
    Add(b, {0xFF, 0xD9});
    return b;
}

// A logical screen with a global colour table, a graphic control extension, then the first
// image descriptor at (left, top) of w x h.
Bytes Gif(u32 sw, u32 sh, u32 left, u32 top, u32 w, u32 h) {
    Bytes b;
    AddText(b, "GIF89a");
    Le16(b, sw), Le16(b, sh);
    Add(b, {0x81, 0, 0});
    Zeros(b, 12);  // 4 colours
    Add(b, {0x21, 0xF9, 4, 1, 0, 0, 0, 0});
    Add(b, {0x2C});
    Le16(b, left), Le16(b, top), Le16(b, w), Le16(b, h);
    Add(b, {0, 2, 1, 0, 0, 0x3B});
    return b;
}

Bytes Bmp(u32 headerSize, i32 w, i32 h, int bits) {
    Bytes b;
    AddText(b, "BM");
    Zeros(b, 12);
    Le32(b, headerSize);
    if (headerSize == 12) {
        Le16(b, (u32)w), Le16(b, (u32)h), Le16(b, 1), Le16(b, (u32)bits);
    } else {
        Le32(b, (u32)w), Le32(b, (u32)h), Le16(b, 1), Le16(b, (u32)bits);
        Zeros(b, headerSize - 16);
    }
    return b;
}

// A TIFF whose first directory sits after `gap` bytes of strip data, with the width as a LONG
// and the length as a SHORT, BitsPerSample as three SHORTs stored away from the entry.
Bytes Tiff(bool little, u32 w, u32 h, size_t gap) {
    Bytes b;
    auto u16 = [&](u32 v) { little ? Le16(b, v) : Be16(b, v); };
    auto u32v = [&](u32 v) { little ? Le32(b, v) : Be32(b, v); };
    AddText(b, little ? "II" : "MM");
    u16(42);
    u32 bitsAt = 8, ifd = (u32)(8 + 6 + gap);
    u32v(ifd);
    u16(16), u16(16), u16(16);
    Zeros(b, gap);
    u16(4);
    u16(256), u16(4), u32v(1), u32v(w);
    u16(257), u16(3), u32v(1), u16(h), u16(0);
    u16(258), u16(3), u32v(3), u32v(bitsAt);
    u16(277), u16(3), u32v(1), u16(3), u16(0);
    u32v(0);
    return b;
}

struct IcoEntry {
    int w, h;           // directory bytes, 0 meaning 256
    Bytes image;        // the image the entry points to
};

Bytes Ico(const std::vector<IcoEntry> &entries) {
    Bytes b;
    Add(b, {0, 0, 1, 0});
    Le16(b, (u32)entries.size());
    u32 at = 6 + 16 * (u32)entries.size();
    for (const IcoEntry &e : entries) {
        Add(b, {e.w, e.h, 0, 0});
        Le16(b, 1), Le16(b, 32);
        Le32(b, (u32)e.image.size()), Le32(b, at);
        at += (u32)e.image.size();
    }
    for (const IcoEntry &e : entries) b.insert(b.end(), e.image.begin(), e.image.end());
    return b;
}

Bytes IconDib(i32 w, i32 storedHeight) {
    Bytes b;
    Le32(b, 40), Le32(b, (u32)w), Le32(b, (u32)storedHeight), Le16(b, 1), Le16(b, 32);
    Zeros(b, 24);
    return b;
}

Bytes Psd(u32 w, u32 h, int channels, int depth, int version = 1) {
    Bytes b;
    AddText(b, "8BPS");
    Be16(b, (u32)version);
    Zeros(b, 6);
    Be16(b, (u32)channels), Be32(b, h), Be32(b, w), Be16(b, (u32)depth), Be16(b, 3);
    return b;
}

Bytes Cut(Bytes b, size_t n) {
    b.resize(n);
    return b;
}

// ---- WebP ----

void Le24(Bytes &b, u32 v) { Add(b, {(int)(v & 0xFF), (int)(v >> 8 & 0xFF), (int)(v >> 16 & 0xFF)}); }

// A chunk of a RIFF form: its type, the length of its data, the data and a byte of padding after
// data of odd length.
Bytes WebpChunk(const char *type, const Bytes &data) {
    Bytes b;
    AddText(b, type);
    Le32(b, (u32)data.size());
    b.insert(b.end(), data.begin(), data.end());
    if (data.size() & 1) b.push_back(0);
    return b;
}

Bytes Webp(const std::vector<Bytes> &chunks) {
    Bytes body;
    AddText(body, "WEBP");
    for (const Bytes &c : chunks) body.insert(body.end(), c.begin(), c.end());
    Bytes b;
    AddText(b, "RIFF");
    Le32(b, (u32)body.size());
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

// A lossless bitstream of w x h, `bytes` long with its header of 5.
Bytes Vp8l(u32 w, u32 h, bool alpha = false, size_t bytes = 5) {
    Bytes b = {0x2F};
    Le32(b, (w - 1) | (h - 1) << 14 | (u32)alpha << 28);
    Zeros(b, bytes - 5);
    return WebpChunk("VP8L", b);
}

// A lossy key frame of w x h, shown, whose first partition is `first` bytes, `bytes` long with its
// header of 10.
Bytes Vp8(u32 w, u32 h, u32 first, size_t bytes, u32 tag = 0x10) {
    Bytes b;
    tag |= first << 5;
    Add(b, {(int)(tag & 0xFF), (int)(tag >> 8 & 0xFF), (int)(tag >> 16 & 0xFF), 0x9D, 0x01, 0x2A});
    Le16(b, w), Le16(b, h);
    Zeros(b, bytes - 10);
    return WebpChunk("VP8 ", b);
}

Bytes Vp8x(int flags, u32 w, u32 h) {
    Bytes b = {(u8)flags, 0, 0, 0};
    Le24(b, w - 1), Le24(b, h - 1);
    return WebpChunk("VP8X", b);
}

Bytes Anim() { return WebpChunk("ANIM", Bytes(6)); }

// A frame of w x h at (left, top) (even offsets), of the chunks given.
Bytes Anmf(u32 left, u32 top, u32 w, u32 h, const std::vector<Bytes> &chunks) {
    Bytes b;
    Le24(b, left / 2), Le24(b, top / 2), Le24(b, w - 1), Le24(b, h - 1), Le24(b, 100);
    Add(b, {0});
    for (const Bytes &c : chunks) b.insert(b.end(), c.begin(), c.end());
    return WebpChunk("ANMF", b);
}

// An animation on a canvas of w x h whose first frame is `frame`.
Bytes WebpAnimation(u32 w, u32 h, const Bytes &frame) { return Webp({Vp8x(0x02, w, h), Anim(), frame}); }

// ---- Structures that cost the decoders more than their headers say ----

// Bits packed lowest first, as deflate packs them; a Huffman code goes in from its highest bit.
struct Deflate {
    Bytes bytes;
    u32 acc = 0;
    int have = 0;
    void Put(u32 value, int n) {
        for (int i = 0; i < n; i++) {
            acc |= ((value >> i) & 1) << have;
            if (++have == 8) bytes.push_back((u8)acc), acc = 0, have = 0;
        }
    }
    void Code(u32 code, int n) {
        for (int i = n - 1; i >= 0; i--) Put(code >> i & 1, 1);
    }
    Bytes Finish() {
        if (have) bytes.push_back((u8)acc);
        return bytes;
    }
};

// A zlib stream of n zero bytes: one block of fixed codes, a literal 0 and then copies of 258
// bytes from one byte back, so megabytes take a few kilobytes.
Bytes ZlibZeros(size_t n) {
    Deflate d;
    d.Put(0x78, 8), d.Put(0x9C, 8);
    d.Put(1, 1), d.Put(1, 2);  // the last block, fixed codes
    size_t left = n;
    if (left) d.Code(0x30, 8), left--;  // literal 0
    for (; left >= 258; left -= 258) d.Code(0xC5, 8), d.Code(0, 5);  // length 258, distance 1
    for (; left; left--) d.Code(0x30, 8);
    d.Code(0, 7);  // end of block
    Bytes b = d.Finish();
    Be32(b, (u32)((n % 65521) << 16 | 1));  // Adler-32 of n zeros
    return b;
}

// A zlib stream of n bytes stored as they are.
Bytes ZlibStored(size_t n) {
    Bytes b = {0x78, 0x01, 0x01};
    Le16(b, (u32)n), Le16(b, (u32)~n & 0xFFFF);
    Zeros(b, n);
    Be32(b, (u32)((n % 65521) << 16 | 1));
    return b;
}

// A zlib stream of n empty blocks of fixed codes (a block header and its end, 10 bits each)
// before its last one: some 1.25 bytes a block that inflate to nothing.
Bytes ZlibEmptyBlocks(size_t n) {
    Deflate d;
    d.Put(0x78, 8), d.Put(0x9C, 8);
    for (size_t i = 0; i <= n; i++) d.Put(i == n, 1), d.Put(1, 2), d.Code(0, 7);
    Bytes b = d.Finish();
    Be32(b, 1);  // Adler-32 of nothing
    return b;
}

Bytes Chunk(const char *type, const Bytes &data) {
    Bytes b;
    Be32(b, (u32)data.size());
    AddText(b, type);
    b.insert(b.end(), data.begin(), data.end());
    Be32(b, 0);  // CRC: not looked at
    return b;
}

// A chunk of a keyword, its end and the compression method, then zlib data: zTXt and iCCP.
Bytes Compressed(const char *type, const char *keyword, const Bytes &zlib) {
    Bytes d;
    AddText(d, keyword);
    Add(d, {0, 0});
    d.insert(d.end(), zlib.begin(), zlib.end());
    return Chunk(type, d);
}

Bytes Ztxt(const Bytes &zlib) { return Compressed("zTXt", "Comment", zlib); }

Bytes Itxt(const Bytes &text, bool compressed) {
    Bytes d;
    AddText(d, "XML:com.adobe.xmp");
    Add(d, {0, compressed ? 1 : 0, 0});
    AddText(d, "en");
    Add(d, {0, 0});
    d.insert(d.end(), text.begin(), text.end());
    return Chunk("iTXt", d);
}

Bytes Iccp(const Bytes &zlib) { return Compressed("iCCP", "ICC profile", zlib); }

// A grey PNG of w x h with these chunks between IHDR and IEND.
Bytes PngChunks(u32 w, u32 h, const std::vector<Bytes> &chunks) {
    Bytes b = Png(w, h, 8, 0);
    for (const Bytes &c : chunks) b.insert(b.end(), c.begin(), c.end());
    Bytes end = Chunk("IEND", {});
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// Data sub-blocks of n bytes in all, of up to `block` bytes each, then the empty one.
void SubBlocks(Bytes &b, size_t n, size_t block = 255) {
    for (; n; n -= n < block ? n : block) {
        size_t k = n < block ? n : block;
        b.push_back((u8)k);
        b.insert(b.end(), k, 0);
    }
    b.push_back(0);
}

// A GIF frame of w x h at (left, top) after its graphic control extension, whose image data
// holds a byte for every 256 pixels, as much as real data at least.
void GifFrame(Bytes &b, u32 left, u32 top, u32 w, u32 h) {
    Add(b, {0x21, 0xF9, 4, 0, 10, 0, 0, 0});
    Add(b, {0x2C});
    Le16(b, left), Le16(b, top), Le16(b, w), Le16(b, h);
    Add(b, {0, 2});
    SubBlocks(b, (size_t)w * h / 256 + 1);
}

// A GIF screen with frames of the given sizes at (0, 0).
Bytes GifFrames(u32 sw, u32 sh, const std::vector<std::pair<u32, u32>> &frames) {
    Bytes b;
    AddText(b, "GIF89a");
    Le16(b, sw), Le16(b, sh);
    Add(b, {0, 0, 0});
    for (const auto &f : frames) GifFrame(b, 0, 0, f.first, f.second);
    Add(b, {0x3B});
    return b;
}

// A GIF of a 1 x 1 screen and frame, with `records` before the frame and again after it.
Bytes GifRecords(const Bytes &records) {
    Bytes b;
    AddText(b, "GIF89a");
    Le16(b, 1), Le16(b, 1);
    Add(b, {0, 0, 0});
    b.insert(b.end(), records.begin(), records.end());
    GifFrame(b, 0, 0, 1, 1);
    b.insert(b.end(), records.begin(), records.end());
    Add(b, {0x3B});
    return b;
}

// n comment extensions of one byte each, or one comment of n sub-blocks of one byte.
Bytes GifComments(size_t n) {
    Bytes b;
    for (size_t i = 0; i < n; i++) Add(b, {0x21, 0xFE, 1, 'x', 0});
    return b;
}
Bytes GifSubBlocks(size_t n) {
    Bytes b = {0x21, 0xFE};
    SubBlocks(b, n, 1);
    return b;
}

// One directory entry with its value inline (it must fit there).
struct TiffEntry {
    u32 tag, type;
    u64 count, value;
};

// Little-endian TIFF (or BigTIFF) directories one after the other from offset 8 (16), each
// pointing to the next; the last points to directory `loopTo`, or ends the chain.
Bytes TiffDirs(bool big, const std::vector<std::vector<TiffEntry>> &dirs, int loopTo = -1) {
    Bytes b;
    auto put = [&](u64 v, int bytes) {
        for (int i = 0; i < bytes; i++) b.push_back((u8)(v >> (8 * i)));
    };
    const int countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueBytes = big ? 8 : 4;
    std::vector<u64> at;
    u64 p = big ? 16 : 8;
    for (const auto &d : dirs) at.push_back(p), p += countBytes + entryBytes * d.size() + valueBytes;
    AddText(b, "II");
    if (big) put(43, 2), put(8, 2), put(0, 2), put(dirs.empty() ? 0xFFFF0 : at[0], 8);
    else put(42, 2), put(dirs.empty() ? 0xFFFF0 : at[0], 4);
    for (size_t i = 0; i < dirs.size(); i++) {
        put(dirs[i].size(), countBytes);
        for (const TiffEntry &e : dirs[i]) put(e.tag, 2), put(e.type, 2), put(e.count, valueBytes), put(e.value, valueBytes);
        put(i + 1 < dirs.size() ? at[i + 1] : loopTo >= 0 ? at[(size_t)loopTo] : 0, valueBytes);
    }
    return b;
}

// An image of w x h with `samples` samples of `bits` bits, in tiles of tw x tl.
std::vector<TiffEntry> TiledEntries(u64 w, u64 h, u64 samples, u64 bits, u64 tw, u64 tl) {
    return {{256, 4, 1, w}, {257, 4, 1, h}, {258, 3, 1, bits}, {277, 3, 1, samples}, {322, 4, 1, tw}, {323, 4, 1, tl}};
}

// The 8 x 8 blocks of a grey image of w x h.
u64 GreyBlocks(u64 w, u64 h) { return (w + 7) / 8 * ((h + 7) / 8); }

// A progressive grey JPEG of w x h with `scans` scans: a DC scan, then AC scans over the whole
// band. Each scan's entropy-coded data holds a stuffed FF, a restart marker and fill bytes
// before a restart marker, none of which ends a scan, and then zeros up to the fewest bytes the
// least coding of its blocks takes (a bit a block for DC, end-of-band runs of 32,767 blocks in
// 15 bits for AC, two bits a block for a sequential scan).
Bytes JpegScans(u32 w, u32 h, u32 scans, int sof = 0xC2) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB};
    Be16(b, 67);
    Zeros(b, 65);
    Add(b, {0xFF, sof});
    Be16(b, 11);
    Add(b, {8});
    Be16(b, h), Be16(b, w);
    Add(b, {1, 1, 0x11, 0});
    u64 blocks = GreyBlocks(w, h);
    for (u32 i = 0; i < scans; i++) {
        Add(b, {0xFF, 0xDA});
        Be16(b, 8);
        Add(b, {1, 1, 0, i ? 1 : 0, i ? 63 : 0, 0});
        // Five bytes of coded data among a stuffed zero, a fill byte and two restart markers,
        // which code none.
        const Bytes data = {0x12, 0xFF, 0x00, 0xDA, 0xFF, 0xD3, 0x34, 0xFF, 0xFF, 0xD0, 0x56};
        const u64 coded = 5;
        b.insert(b.end(), data.begin(), data.end());
        u64 bits = sof != 0xC2 ? 2 * blocks : i ? blocks * 15 / 32767 : blocks;
        u64 bytes = (bits + 7) / 8;
        if (bytes > coded) Zeros(b, (size_t)(bytes - coded));
    }
    Add(b, {0xFF, 0xD9});
    return b;
}

// One scan of a JPEG: the components it carries (by index into the frame), its band, its
// successive approximation, and the bytes of its entropy-coded data (zeros).
struct JpegScanOf {
    std::vector<int> components;
    int ss, se, ah, al;
    u64 bytes;
};

// A JPEG of w x h whose first component is sampled h0 x v0 and any others 1 x 1, with the scans
// given and then the end of the image, or cut `cut` bytes into its last scan's data.
Bytes JpegOf(int sof, u32 w, u32 h, int components, int sampling, const std::vector<JpegScanOf> &scans,
             u64 cut = 0) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB};
    Be16(b, 67);
    Zeros(b, 65);
    Add(b, {0xFF, sof});
    Be16(b, (u32)(8 + 3 * components));
    Add(b, {8});
    Be16(b, h), Be16(b, w);
    Add(b, {components});
    for (int i = 0; i < components; i++) Add(b, {i + 1, i == 0 ? sampling : 0x11, 0});
    for (size_t i = 0; i < scans.size(); i++) {
        const JpegScanOf &s = scans[i];
        Add(b, {0xFF, 0xDA});
        Be16(b, (u32)(6 + 2 * s.components.size()));
        Add(b, {(int)s.components.size()});
        for (int c : s.components) Add(b, {c + 1, 0});
        Add(b, {s.ss, s.se, s.ah << 4 | s.al});
        bool last = i + 1 == scans.size();
        Zeros(b, (size_t)(last && cut ? cut : s.bytes));
    }
    if (!cut) Add(b, {0xFF, 0xD9});
    return b;
}

// Icons of 16 x 16 at 32 bits, each with its colour rows and its mask.
Bytes Icons(u32 count) {
    Bytes image = IconDib(16, 32);
    Zeros(image, 16 * 16 * 4 + 16 * 4);
    std::vector<IcoEntry> entries(count, IcoEntry{16, 16, image});
    return Ico(entries);
}

// A source's read that serves one byte at a time.
bool ReadBytewise(void *context, u64 offset, void *dst, size_t count) {
    const u8 *data = (const u8 *)context;
    for (size_t i = 0; i < count; i++) ((u8 *)dst)[i] = data[offset + i];
    return true;
}

Bytes FileBytes(const char *name) {
    std::ifstream in(std::string(VELMORA_HOSTILE_DATA) + "/" + name, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes DataBytes(const char *sub) {
    std::ifstream in(std::string(VELMORA_TEST_DATA) + "/" + sub, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// GIF image data as an encoder writes it at minimum code size n: codes packed lowest bit first,
// each as wide as a decoder reads it (one bit more than n after a clear code, a bit more each
// time the table's next entry reaches the next power of two, up to 12 bits).
struct GifLzw {
    u32 n, width, next;
    bool fresh = true;  // no code since the clear: the next one adds no entry
    Bytes bytes;
    u64 acc = 0;
    int have = 0;
    explicit GifLzw(u32 codeSize) : n(codeSize), width(codeSize + 1), next((1u << codeSize) + 2) {}
    u32 Clear() const { return 1u << n; }
    u32 End() const { return Clear() + 1; }
    u32 First() const { return Clear() + 2; }
    void Code(u32 code) {
        acc |= (u64)code << have;
        have += (int)width;
        for (; have >= 8; have -= 8) bytes.push_back((u8)acc), acc >>= 8;
        if (code == Clear()) {
            width = n + 1, next = First(), fresh = true;
            return;
        }
        if (!fresh && next < 4096) next++;
        fresh = false;
        if (next == (1u << width) && width < 12) width++;
    }
    void Clears(u64 count) {
        bytes.reserve(bytes.size() + (size_t)(count * width / 8) + 1);
        for (u64 i = 0; i < count; i++) Code(Clear());
    }
    // `pixels` of one colour at the greatest ratio: after a clear code, codes standing for runs
    // one pixel longer each time (a literal, then the entry each code adds), up to the table's end.
    void Flat(u64 pixels) {
        while (pixels) {
            Code(Clear());
            for (u64 run = 1; run <= 4096 - First() && pixels; run++) {
                u64 k = run < pixels ? run : pixels;
                Code(k == 1 ? 0 : First() + (u32)k - 2);
                pixels -= k;
            }
        }
    }
    // `pixels` stored a code each, a clear code first and after every `every` codes, as an
    // uncompressed encoder stores them.
    void Stored(u64 pixels, u64 every) {
        for (u64 i = 0; i < pixels; i++) {
            if (i % every == 0) Code(Clear());
            Code((u32)(i & 1));
        }
    }
    // The code size, the codes in sub-blocks of 255 bytes and the empty one.
    Bytes Data() const {
        Bytes b = {(u8)n}, codes = bytes;
        if (have) codes.push_back((u8)acc);
        for (size_t i = 0; i < codes.size(); i += 255) {
            size_t k = codes.size() - i < 255 ? codes.size() - i : 255;
            b.push_back((u8)k);
            b.insert(b.end(), codes.begin() + i, codes.begin() + i + k);
        }
        b.push_back(0);
        return b;
    }
};

// A GIF of a screen of sw x sh with a table of 256 colours and one frame of w x h at (left, top)
// whose image data is `data` (GifLzw::Data), then the trailer.
Bytes GifOf(u32 sw, u32 sh, u32 left, u32 top, u32 w, u32 h, const Bytes &data) {
    Bytes b;
    AddText(b, "GIF89a");
    Le16(b, sw), Le16(b, sh);
    Add(b, {0xF7, 0, 0});
    Zeros(b, 3 * 256);
    Add(b, {0x2C});
    Le16(b, left), Le16(b, top), Le16(b, w), Le16(b, h);
    Add(b, {0});
    b.insert(b.end(), data.begin(), data.end());
    Add(b, {0x3B});
    return b;
}

// The image data of `pixels` of one colour at the greatest ratio, then the end code.
Bytes GifFlatData(u32 n, u64 pixels) {
    GifLzw z(n);
    z.Flat(pixels);
    z.Code(z.End());
    return z.Data();
}

TEST(ImageHeader, ReadsTheDeclaredSizeOfEveryFormat) {
    struct Case {
        const char *name;
        Bytes bytes;
        i32 kind;
        u64 width, height;
        i32 bits;
    } cases[] = {
        {"PNG 1-bit 32768 x 32768", Png(32768, 32768, 1, 0), IMAGE_HEADER_PNG, 32768, 32768, 1},
        {"PNG 16-bit RGBA", Png(40000, 3, 16, 6), IMAGE_HEADER_PNG, 40000, 3, 64},
        {"PNG of 2^32 - 1 per side", Png(0xFFFFFFFFu, 0xFFFFFFFFu, 8, 2), IMAGE_HEADER_PNG, 0xFFFFFFFFull,
         0xFFFFFFFFull, 24},
        {"JPEG baseline after APP1 and fill bytes", Jpeg(0xC0, 65500, 1200, 300), IMAGE_HEADER_JPEG, 65500, 1200, 24},
        {"JPEG progressive after a full APP1", Jpeg(0xC2, 640, 48000, 65533), IMAGE_HEADER_JPEG, 640, 48000, 24},
        {"GIF screen", Gif(65535, 65535, 0, 0, 1, 1), IMAGE_HEADER_GIF, 65535, 65535, 8},
        {"GIF frame past the screen", Gif(16, 16, 60000, 10, 5000, 40000), IMAGE_HEADER_GIF, 65000, 40010, 8},
        {"BMP info header", Bmp(40, 30000, 30000, 8), IMAGE_HEADER_BMP, 30000, 30000, 8},
        {"BMP top-down", Bmp(124, 70000, -4, 32), IMAGE_HEADER_BMP, 70000, 4, 32},
        {"BMP height INT_MIN", Bmp(40, 1, INT32_MIN, 1), IMAGE_HEADER_BMP, 1, 0x80000000ull, 1},
        {"BMP core header", Bmp(12, 65535, 2, 24), IMAGE_HEADER_BMP, 65535, 2, 24},
        {"TIFF little-endian", Tiff(true, 40000, 40000, 0), IMAGE_HEADER_TIFF, 40000, 40000, 48},
        {"TIFF big-endian, directory after the data", Tiff(false, 35000, 10, 5000), IMAGE_HEADER_TIFF, 35000, 10,
         48},
        {"ICO sides of 0 mean 256", Ico({{16, 16, IconDib(16, 32)}, {0, 0, IconDib(256, 512)}}), IMAGE_HEADER_ICO,
         256, 256, 32},
        {"ICO holding a huge PNG", Ico({{0, 0, Png(40000, 40000, 1, 0)}}), IMAGE_HEADER_ICO, 40000, 40000, 32},
        {"ICO bitmap stores twice its height", Ico({{32, 32, IconDib(32, 80000)}}), IMAGE_HEADER_ICO, 32, 40000,
         32},
        {"PSD", Psd(30000, 9000, 3, 8), IMAGE_HEADER_PSD, 30000, 9000, 24},
        {"WebP lossless, alpha", Webp({Vp8l(16384, 3, true)}), IMAGE_HEADER_WEBP, 16384, 3, 32},
        {"WebP lossy", Webp({Vp8(16383, 40, 20, 30)}), IMAGE_HEADER_WEBP, 16383, 40, 24},
        {"WebP lossy with alpha after VP8X", Webp({Vp8x(0x10, 640, 480), WebpChunk("ALPH", Bytes(9)), Vp8(640, 480, 4, 20)}),
         IMAGE_HEADER_WEBP, 640, 480, 32},
        {"WebP animation's canvas", WebpAnimation(65536, 65535, Anmf(0, 0, 1, 1, {Vp8l(1, 1, true)})),
         IMAGE_HEADER_WEBP, 65536, 65535, 32},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(info.bitsPerPixel, c.bits) << c.name;
    }
}

// Only a sequential frame whose first scan carries every component decodes in one pass, row
// band by row band; any other JPEG keeps the whole image while it decodes, and so does every
// other format as far as the header tells.
TEST(ImageHeader, TellsWhetherAJpegDecodesInOnePass) {
    struct Case {
        const char *name;
        Bytes bytes;
        bool singleScan;
    } cases[] = {
        {"baseline, one scan of three components", JpegScan(0xC0, 3, 3), true},
        {"extended sequential, one scan", JpegScan(0xC1, 3, 3), true},
        {"baseline grey", JpegScan(0xC0, 1, 1), true},
        {"progressive", JpegScan(0xC2, 3, 3), false},
        {"progressive grey", JpegScan(0xC2, 1, 1), false},
        {"baseline, one component a scan", JpegScan(0xC0, 3, 1), false},
        {"baseline, scan of more components than the frame", JpegScan(0xC0, 1, 3), false},
        {"lossless", JpegScan(0xC3, 3, 3), false},
        {"arithmetic sequential", JpegScan(0xC9, 3, 3), false},
        {"baseline cut before its scan", JpegScan(0xC0, 3, 3, true), false},
        {"baseline whose scan header is cut", Cut(JpegScan(0xC0, 3, 3), JpegScan(0xC0, 3, 3, true).size() + 4),
         false},
        {"PNG", Png(12000, 8000, 8, 2), false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.width, 12000u) << c.name;
        EXPECT_EQ(info.height, 8000u) << c.name;
        EXPECT_EQ(info.singleScan, c.singleScan) << c.name;
    }
}

// Whatever cannot be followed to a size and a cost is not known, and still names the format
// whose signature it starts with, so that callers refuse it rather than hand it to a decoder;
// bytes of no known format are left unknown.
TEST(ImageHeader, NamesTheFormatOfWhatItCannotFollow) {
    Bytes scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 17, 8, 0xFF, 0xFF, 0xFF, 0xFF};
    Bytes badMarker = {0xFF, 0xD8, 0x12, 0x34, 0, 0, 0, 0};
    Bytes segmentPastEnd = {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0};
    Bytes zeroLength = {0xFF, 0xD8, 0xFF, 0xE0, 0, 0, 0xFF, 0xC0};
    Bytes tiffPastEnd = {'I', 'I', 42, 0, 0xF0, 0xFF, 0xFF, 0xFF};
    Bytes samplingZero = Jpeg(0xC0, 100, 100, 10);
    samplingZero[samplingZero.size() - 10] = 0x01;  // the first component sampled 0 x 1
    struct Case {
        const char *name;
        Bytes bytes;
        i32 kind;
    } cases[] = {
        {"empty", {}, IMAGE_HEADER_UNKNOWN},
        {"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, IMAGE_HEADER_UNKNOWN},
        {"RIFF of no WebP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, IMAGE_HEADER_UNKNOWN},
        {"WebP of no chunk", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'E', 'B', 'P'}, IMAGE_HEADER_WEBP},
        {"WebP whose form passes the file's end", Cut(Webp({Vp8l(16, 16, false, 12)}), 30), IMAGE_HEADER_WEBP},
        {"WebP whose first chunk is ALPH", Webp({WebpChunk("ALPH", Bytes(4)), Vp8l(16, 16)}), IMAGE_HEADER_WEBP},
        {"WebP whose VP8X is 12 bytes", [] {
             Bytes b = Webp({Vp8x(0, 16, 16), Vp8l(16, 16)});
             b[16] = 12;
             return b;
         }(), IMAGE_HEADER_WEBP},
        {"WebP lossless signature 0x2E", [] {
             Bytes b = Webp({Vp8l(16, 16)});
             b[20] = 0x2E;
             return b;
         }(), IMAGE_HEADER_WEBP},
        {"WebP lossless version 1", [] {
             Bytes b = Webp({Vp8l(16, 16)});
             b[24] |= 0x20;
             return b;
         }(), IMAGE_HEADER_WEBP},
        {"WebP lossy interframe", Webp({Vp8(16, 16, 4, 20, 0x11)}), IMAGE_HEADER_WEBP},
        {"WebP lossy frame not shown", Webp({Vp8(16, 16, 4, 20, 0x00)}), IMAGE_HEADER_WEBP},
        {"WebP lossy first partition as long as the chunk", Webp({Vp8(16, 16, 20, 20)}), IMAGE_HEADER_WEBP},
        {"WebP lossy of zero width", Webp({Vp8(0, 16, 4, 20)}), IMAGE_HEADER_WEBP},
        {"WebP still of another size than its canvas", Webp({Vp8x(0, 16, 16), Vp8l(16, 17)}), IMAGE_HEADER_WEBP},
        {"WebP still without its bitstream", Webp({Vp8x(0, 16, 16), WebpChunk("EXIF", Bytes(8))}), IMAGE_HEADER_WEBP},
        {"WebP chunk past the form's end", [] {
             Bytes b = Webp({Vp8x(0, 16, 16), WebpChunk("ICCP", Bytes(40)), Vp8l(16, 16)});
             b[34] = 200;  // ICCP's length
             return b;
         }(), IMAGE_HEADER_WEBP},
        {"WebP animation without ANIM", Webp({Vp8x(0x02, 16, 16), Anmf(0, 0, 16, 16, {Vp8l(16, 16)})}),
         IMAGE_HEADER_WEBP},
        {"WebP animation without a frame", Webp({Vp8x(0x02, 16, 16), Anim()}), IMAGE_HEADER_WEBP},
        {"WebP animation's image outside a frame", Webp({Vp8x(0x02, 16, 16), Anim(), Vp8l(16, 16)}), IMAGE_HEADER_WEBP},
        {"WebP animation's frame past the canvas", WebpAnimation(16, 16, Anmf(2, 0, 16, 16, {Vp8l(16, 16)})),
         IMAGE_HEADER_WEBP},
        {"WebP frame of alpha and a lossless bitstream",
         WebpAnimation(16, 16, Anmf(0, 0, 16, 16, {WebpChunk("ALPH", Bytes(4)), Vp8l(16, 16)})), IMAGE_HEADER_WEBP},
        {"WebP frame whose bitstream passes the frame's end", [] {
             Bytes frame = Anmf(0, 0, 16, 16, {Vp8l(16, 16, false, 9)});
             frame[4] -= 4;
             Bytes b = WebpAnimation(16, 16, frame);
             return b;
         }(), IMAGE_HEADER_WEBP},
        {"PNG cut inside IHDR", Cut(Png(100, 100, 8, 6), 20), IMAGE_HEADER_PNG},
        {"PNG whose first chunk is not IHDR", [] {
             Bytes b = Png(100, 100, 8, 6);
             b[12] = 'I', b[13] = 'D', b[14] = 'A', b[15] = 'T';
             return b;
         }(), IMAGE_HEADER_PNG},
        {"PNG of zero width", Png(0, 100, 8, 6), IMAGE_HEADER_PNG},
        {"JPEG of five bytes", {0xFF, 0xD8, 0xFF, 0xE0, 0}, IMAGE_HEADER_JPEG},
        {"JPEG scan before any frame header", scanFirst, IMAGE_HEADER_JPEG},
        {"JPEG of garbage after SOI", badMarker, IMAGE_HEADER_JPEG},
        {"JPEG segment past the end", segmentPastEnd, IMAGE_HEADER_JPEG},
        {"JPEG segment length below 2", zeroLength, IMAGE_HEADER_JPEG},
        {"JPEG cut inside the frame header", Cut(Jpeg(0xC0, 100, 100, 10), 95), IMAGE_HEADER_JPEG},
        {"JPEG component sampled 0 x 1", samplingZero, IMAGE_HEADER_JPEG},
        {"GIF cut in the screen", Cut(Gif(10, 10, 0, 0, 1, 1), 9), IMAGE_HEADER_GIF},
        {"BMP header size 13", [] {
             Bytes b = Bmp(40, 10, 10, 8);
             b[14] = 13;
             return b;
         }(), IMAGE_HEADER_BMP},
        {"TIFF directory past the end", tiffPastEnd, IMAGE_HEADER_TIFF},
        {"TIFF without width", Cut(Tiff(true, 5, 5, 0), 8 + 6 + 2), IMAGE_HEADER_TIFF},
        {"TIFF width negative as SLONG", TiffDirs(false, {{{256, 9, 1, 0xFFFFFFF0u}, {257, 4, 1, 10}}}),
         IMAGE_HEADER_TIFF},
        {"TIFF width as FLOAT", TiffDirs(false, {{{256, 11, 1, 0x46000000}, {257, 4, 1, 10}}}), IMAGE_HEADER_TIFF},
        {"TIFF tile width without a length", TiffDirs(false, {{{256, 4, 1, 10}, {257, 4, 1, 10}, {322, 4, 1, 16}}}),
         IMAGE_HEADER_TIFF},
        {"BigTIFF directory past the end", TiffDirs(true, {}), IMAGE_HEADER_TIFF},
        {"ICO entry past the end", Cut(Ico({{16, 16, IconDib(16, 32)}}), 12), IMAGE_HEADER_ICO},
        {"PSB (version 2)", Psd(300000, 10, 3, 8, 2), IMAGE_HEADER_PSD},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        info.kind = -1;
        EXPECT_FALSE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.width, 0u) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, false), c.kind == IMAGE_HEADER_UNKNOWN ? DecodeUnknown : DecodeUnreadable)
            << c.name;
    }
    ImageHeaderInfo info;
    EXPECT_FALSE(ImageHeaderReadMemory(nullptr, 100, &info));
    EXPECT_EQ(info.kind, IMAGE_HEADER_UNKNOWN);
}

// A huge count of tiny JPEG segments or GIF sub-blocks is walked to its end without trouble.
TEST(ImageHeader, WalksLongChainsOfSegments) {
    Bytes jpeg = {0xFF, 0xD8};
    for (int i = 0; i < 200000; i++) Add(jpeg, {0xFF, 0xFE, 0, 2});
    Bytes tail = Jpeg(0xC0, 123, 45, 2);
    jpeg.insert(jpeg.end(), tail.begin() + 2, tail.end());
    ImageHeaderInfo info;
    ASSERT_TRUE(ImageHeaderReadMemory(jpeg.data(), jpeg.size(), &info));
    EXPECT_EQ(info.width, 123u);
    EXPECT_EQ(info.height, 45u);
}

// What the decoders hold beside the image, walked part by part: a GIF's first frame (the only
// one they are handed), the largest tile, inflated text and profiles, a progressive JPEG's
// coefficients; and the counts they walk one by one (directories, entries, scans, chunks), at
// and beyond their bounds.
TEST(ImageHeader, BoundsWhatTheDecodersBuildBesideTheImage) {
    const u32 kMb = 1 << 20;
    std::vector<std::vector<TiffEntry>> pages(ImageMaxTiffDirectories, {{256, 4, 1, 1}, {257, 4, 1, 1}});
    // Scans over the whole of a grey image: as many as the passes and the fixed allowance give.
    auto mostScans = [](u64 w, u64 h) {
        u64 coefficients = GreyBlocks(w, h) * 64;
        return (u32)((ImageJpegScanPasses * coefficients + ImageJpegScanFixedCoefficients) / coefficients);
    };
    const u32 scans4096 = mostScans(4096, 4096), scans640 = mostScans(640, 480);
    struct Case {
        const char *name;
        Bytes bytes;
        i32 kind;
        u64 width, height;
        bool allowed;
    } cases[] = {
        {"GIF of a 1 x 1 screen and first frame, then three of 20000 x 20000",
         GifFrames(1, 1, {{1, 1}, {20000, 20000}, {20000, 20000}, {20000, 20000}}), IMAGE_HEADER_GIF, 1, 1, true},
        {"GIF of a first frame of 20000 x 20000", GifFrames(1, 1, {{20000, 20000}, {1, 1}}), IMAGE_HEADER_GIF, 20000,
         20000, false},
        {"GIF of 300 frames of 1000 x 1000", GifFrames(1000, 1000, std::vector<std::pair<u32, u32>>(300, {1000, 1000})),
         IMAGE_HEADER_GIF, 1000, 1000, true},
        {"GIF of 1000 frames of 640 x 480", GifFrames(640, 480, std::vector<std::pair<u32, u32>>(1000, {640, 480})),
         IMAGE_HEADER_GIF, 640, 480, true},
        {"GIF of 5000 frames of 1 x 1", GifFrames(1, 1, std::vector<std::pair<u32, u32>>(5000, {1, 1})),
         IMAGE_HEADER_GIF, 1, 1, true},
        {"GIF of 200000 comments of one byte around its frame", GifRecords(GifComments(200000)), IMAGE_HEADER_GIF,
         1, 1, true},
        {"GIF of a comment of 500000 sub-blocks of one byte around its frame", GifRecords(GifSubBlocks(500000)),
         IMAGE_HEADER_GIF, 1, 1, true},
        {"GIF of 15000 x 15000 whose data is two bytes", [] {
             Bytes b = Gif(15000, 15000, 0, 0, 15000, 15000);
             b[b.size() - 4] = 2;
             b.insert(b.end() - 3, 0);
             return b;
         }(), IMAGE_HEADER_GIF, 15000, 15000, false},
        {"GIF of 15000 x 15000 whose codes make every pixel of it",
         GifOf(15000, 15000, 0, 0, 15000, 15000, GifFlatData(8, 15000ull * 15000)), IMAGE_HEADER_GIF, 15000, 15000, true},
        {"TIFF 1 x 1 in a tile of 16384 x 16384", TiffDirs(false, {TiledEntries(1, 1, 4, 8, 16384, 16384)}),
         IMAGE_HEADER_TIFF, 1, 1, false},
        {"TIFF 1 x 1 in an RGBA tile of 4096 x 4096", TiffDirs(false, {TiledEntries(1, 1, 4, 8, 4096, 4096)}),
         IMAGE_HEADER_TIFF, 1, 1, true},
        {"TIFF 1 x 1 in a 16-bit RGBA tile of 8192 x 8192", TiffDirs(false, {TiledEntries(1, 1, 4, 16, 8192, 8192)}),
         IMAGE_HEADER_TIFF, 1, 1, false},
        {"BigTIFF 1 x 1 in a tile of 16384 x 16384", TiffDirs(true, {TiledEntries(1, 1, 4, 8, 16384, 16384)}),
         IMAGE_HEADER_TIFF, 1, 1, false},
        {"TIFF 8000 x 8000 in one strip", TiffDirs(false, {{{256, 4, 1, 8000}, {257, 4, 1, 8000}, {258, 3, 1, 8}, {277, 3, 1, 3}}}),
         IMAGE_HEADER_TIFF, 8000, 8000, true},
        {"TIFF of as many pages as the bound", TiffDirs(false, pages), IMAGE_HEADER_TIFF, 1, 1, true},
        {"TIFF of one page more", [&] {
             std::vector<std::vector<TiffEntry>> p = pages;
             p.push_back(p[0]);
             return TiffDirs(false, p);
         }(), IMAGE_HEADER_TIFF, 1, 1, false},
        {"TIFF whose last page points back to the first", TiffDirs(false, {pages[0], pages[0], pages[0]}, 0),
         IMAGE_HEADER_TIFF, 1, 1, true},
        {"TIFF whose page points back to itself", TiffDirs(false, {pages[0]}, 0), IMAGE_HEADER_TIFF, 1, 1, true},
        {"ICO of as many entries as the bound", Icons(ImageMaxIcoEntries), IMAGE_HEADER_ICO, 16, 16, true},
        {"ICO of one entry more", Icons(ImageMaxIcoEntries + 1), IMAGE_HEADER_ICO, 16, 16, false},
        {"JPEG 4096 x 4096 of as many scans as the bound", JpegScans(4096, 4096, scans4096), IMAGE_HEADER_JPEG, 4096, 4096,
         true},
        {"JPEG 4096 x 4096 of one scan more", JpegScans(4096, 4096, scans4096 + 1), IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"JPEG 640 x 480 of as many scans as the bound", JpegScans(640, 480, scans640), IMAGE_HEADER_JPEG, 640, 480, true},
        {"JPEG 640 x 480 of one scan more", JpegScans(640, 480, scans640 + 1), IMAGE_HEADER_JPEG, 640, 480, false},
        {"PNG of as many compressed chunks as the bound", PngChunks(1, 1, std::vector<Bytes>(ImageMaxPngChunks, Ztxt(ZlibZeros(10)))),
         IMAGE_HEADER_PNG, 1, 1, true},
        // Beyond the bound the decoders are handed the still image alone: what they no longer
        // see costs nothing, what they still see is bounded as before.
        {"PNG of one compressed chunk more", PngChunks(1, 1, std::vector<Bytes>(ImageMaxPngChunks + 1, Ztxt(ZlibZeros(10)))),
         IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG of as many private chunks as the bound", PngChunks(1, 1, std::vector<Bytes>(ImageMaxPngChunks, Chunk("prVt", {1}))),
         IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG of 250 private chunks", PngChunks(1, 1, std::vector<Bytes>(250, Chunk("prVt", {1}))), IMAGE_HEADER_PNG, 1, 1,
         true},
        {"PNG of one text chunk more than the bound", PngChunks(1, 1, std::vector<Bytes>(ImageMaxPngChunks + 1, Chunk("tEXt", {'k', 0, 'v'}))),
         IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG of text, a profile and private chunks beyond the bound together",
         PngChunks(1, 1, [] {
             std::vector<Bytes> c(ImageMaxPngChunks / 2, Chunk("tEXt", {'k', 0, 'v'}));
             c.push_back(Iccp(ZlibZeros(100)));
             c.insert(c.end(), ImageMaxPngChunks / 2, Chunk("prVt", {1}));
             return c;
         }()), IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG of 100 zTXt of 7.9 MB", PngChunks(1, 1, std::vector<Bytes>(100, Ztxt(ZlibZeros(7900000)))), IMAGE_HEADER_PNG, 1,
         1, true},
        {"PNG of 100 profiles, the first within the total", PngChunks(1, 1, [] {
             std::vector<Bytes> c(100, Iccp(ZlibZeros(7900000)));
             c[0] = Iccp(ZlibZeros(30 * kMb));
             return c;
         }()), IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG of 100 profiles, the first too large to keep", PngChunks(1, 1, [] {
             std::vector<Bytes> c(100, Iccp(ZlibZeros(100)));
             c[0] = Iccp(ZlibZeros(33 * kMb));
             return c;
         }()), IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG of 250 private chunks and 100000 image data chunks", PngChunks(1, 1, [] {
             std::vector<Bytes> c(250, Chunk("prVt", {1}));
             c.insert(c.end(), 100000, Chunk("IDAT", {}));
             return c;
         }()), IMAGE_HEADER_PNG, 1, 1, false},
        {"ICO holding a PNG of 250 private chunks, which its decoders see whole",
         Ico({{1, 1, PngChunks(1, 1, std::vector<Bytes>(250, Chunk("prVt", {1})))}}), IMAGE_HEADER_ICO, 1, 1, false},
        {"PNG 1 x 1 of as many image data chunks as the bound", PngChunks(1, 1, std::vector<Bytes>(ImageMaxPngDataChunks + 1, Chunk("IDAT", {}))),
         IMAGE_HEADER_PNG, 1, 1, true},
        {"PNG 1 x 1 of 100000 image data chunks", PngChunks(1, 1, std::vector<Bytes>(100000, Chunk("IDAT", {}))),
         IMAGE_HEADER_PNG, 1, 1, false},
        {"PNG of 20000 rows in a data chunk each", PngChunks(100, 20000, std::vector<Bytes>(20000, Chunk("IDAT", Bytes(20, 0)))),
         IMAGE_HEADER_PNG, 100, 20000, true},
        {"PNG 4096 x 4096 of 16 MB in data chunks of 2 KB",
         PngChunks(4096, 4096, std::vector<Bytes>(8192, Chunk("IDAT", Bytes(2048, 0)))), IMAGE_HEADER_PNG, 4096, 4096, true},
        {"PNG of four zTXt of 7.9 MB", PngChunks(1, 1, std::vector<Bytes>(4, Ztxt(ZlibZeros(7900000)))), IMAGE_HEADER_PNG, 1,
         1, true},
        {"PNG of five zTXt of 7.9 MB", PngChunks(1, 1, std::vector<Bytes>(5, Ztxt(ZlibZeros(7900000)))), IMAGE_HEADER_PNG, 1,
         1, true},
        {"PNG of a profile and compressed XMP beyond the total",
         PngChunks(1, 1, {Iccp(ZlibZeros(20 * kMb)), Itxt(ZlibZeros(13 * kMb), true)}), IMAGE_HEADER_PNG, 1, 1, true},
        // An icon's decoders see its PNGs whole: what their chunks may inflate to is theirs.
        {"ICO holding a PNG of a zTXt that may inflate beyond the total",
         Ico({{1, 1, PngChunks(1, 1, {Ztxt(ZlibZeros(7900000))})}}), IMAGE_HEADER_ICO, 1, 1, false},
        {"ICO holding a PNG of a zTXt within it", Ico({{1, 1, PngChunks(1, 1, {Ztxt(ZlibZeros(100000))})}}),
         IMAGE_HEADER_ICO, 1, 1, true},
        {"ICO holding two such PNGs, beyond it together", [] {
             Bytes png = PngChunks(1, 1, {Ztxt(ZlibZeros(3000000))});
             return Ico({{1, 1, png}, {1, 1, png}});
         }(), IMAGE_HEADER_ICO, 1, 1, false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_GE(info.decodeBytes, info.width * info.height * 4) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.allowed) << c.name;
    }
}

// The chunk types of a PNG, in order, after its signature.
std::vector<std::string> PngTypes(const Bytes &b) {
    std::vector<std::string> types;
    for (size_t p = 8; p + 12 <= b.size(); p += 12 + ((size_t)b[p] << 24 | (size_t)b[p + 1] << 16 | (size_t)b[p + 2] << 8 | b[p + 3]))
        types.push_back(std::string(b.begin() + p + 4, b.begin() + p + 8));
    return types;
}

// Beyond ImageMaxPngChunks chunks beside the image data, or with chunks the decoders inflate
// that may inflate beyond ImageMaxPngInflatedBytes, the decoders are handed a copy of a PNG's
// still image: IHDR, the first of each kind that makes it within the length the format gives
// that kind (a profile within what they may inflate), every image data chunk in order, its own
// IEND. The copy is a PNG of the same size whose chunks are within the bounds, so the decoders
// take it as it is.
TEST(ImageHeader, APngsStillCopyHoldsTheChunksThatMakeItsImage) {
    const std::vector<Bytes> text(ImageMaxPngChunks, Chunk("tEXt", {'k', 0, 'v'}));
    auto with = [](std::vector<Bytes> a, const std::vector<Bytes> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    std::vector<Bytes> frames = {Chunk("acTL", Bytes(8, 1)), Chunk("fcTL", Bytes(26, 0)), Chunk("IDAT", {1, 2}),
                                 Chunk("IDAT", {3})};
    for (int i = 0; i < 40; i++) frames.push_back(Chunk("fcTL", Bytes(26, 0))), frames.push_back(Chunk("fdAT", Bytes(9, 0)));
    const std::vector<Bytes> kinds = {Chunk("gAMA", Bytes(4, 0)), Chunk("cHRM", Bytes(32, 0)), Chunk("sRGB", {0}),
                                      Iccp(ZlibZeros(100)),         Chunk("sBIT", {8, 8, 8}),    Chunk("PLTE", Bytes(6, 0)),
                                      Chunk("tRNS", {0, 0}),        Chunk("pHYs", Bytes(9, 0)),  Chunk("cICP", Bytes(4, 0)),
                                      Chunk("mDCV", Bytes(24, 0)),  Chunk("cLLI", Bytes(8, 0))};
    const struct {
        const char *name;
        Bytes bytes;
        std::vector<std::string> kept;  // empty: the file goes to the decoders as it is
    } cases[] = {
        {"as many chunks as the bound", PngChunks(1, 1, with(text, {Chunk("IDAT", {})})), {}},
        {"an animation", PngChunks(2, 2, with(frames, {Chunk("tEXt", {'k', 0, 'v'})})), {"IHDR", "IDAT", "IDAT", "IEND"}},
        {"each kind that makes the image, twice",
         PngChunks(1, 1, with(with(with(kinds, kinds), text), {Chunk("IDAT", {})})),
         {"IHDR", "gAMA", "cHRM", "sRGB", "iCCP", "sBIT", "PLTE", "tRNS", "pHYs", "cICP", "mDCV", "cLLI", "IDAT", "IEND"}},
        {"a gamma longer than the format's, then one that is not",
         PngChunks(1, 1, with(text, {Chunk("gAMA", Bytes(5, 0)), Chunk("gAMA", Bytes(4, 0)), Chunk("IDAT", {})})),
         {"IHDR", "gAMA", "IDAT", "IEND"}},
        {"image data among other chunks",
         PngChunks(1, 1, with(with({Chunk("IDAT", {1})}, text), {Chunk("IDAT", {2}), Chunk("prVt", {}), Chunk("IDAT", {3})})),
         {"IHDR", "IDAT", "IDAT", "IDAT", "IEND"}},
        {"a chunk cut short, where the decoders stop", [&] {
             Bytes b = PngChunks(1, 1, with(text, {Chunk("pHYs", Bytes(9, 0)), Chunk("IDAT", {1})}));
             b.resize(b.size() - 12);  // IEND
             Bytes cut = Chunk("IDAT", Bytes(100, 0));
             b.insert(b.end(), cut.begin(), cut.end() - 50);
             return b;
         }(),
         {"IHDR", "pHYs", "IDAT", "IEND"}},
        {"compressed text within what the decoders may inflate",
         PngChunks(1, 1, {Ztxt(ZlibZeros(1000)), Itxt(ZlibZeros(1000), true), Chunk("IDAT", {})}), {}},
        {"one zTXt that may inflate beyond it", PngChunks(1, 1, {Chunk("gAMA", Bytes(4, 0)), Ztxt(ZlibZeros(8 << 20)), Chunk("IDAT", {})}),
         {"IHDR", "gAMA", "IDAT", "IEND"}},
        {"one zTXt of a million empty blocks", PngChunks(16, 16, {Ztxt(ZlibEmptyBlocks(1000000)), Chunk("IDAT", {})}),
         {"IHDR", "IDAT", "IEND"}},
        {"compressed XMP that may inflate beyond it", PngChunks(1, 1, {Itxt(ZlibZeros(8 << 20), true), Chunk("IDAT", {})}),
         {"IHDR", "IDAT", "IEND"}},
        {"the same XMP uncompressed, which the decoders do not inflate",
         PngChunks(1, 1, {Itxt(Bytes(200000, 'x'), false), Chunk("IDAT", {})}), {}},
        {"a profile too large to keep, then one that is not",
         PngChunks(1, 1, {Iccp(ZlibStored(40000)), Iccp(ZlibZeros(100)), Chunk("IDAT", {})}), {"IHDR", "iCCP", "IDAT", "IEND"}},
        {"a GIF", Gif(10, 10, 0, 0, 10, 10), {}},
    };
    for (const auto &c : cases) {
        ImageByteSource source = ImageMemorySource(c.bytes.data(), c.bytes.size());
        u64 bytes = ImageHeaderPngStillBytes(&source);
        if (c.kept.empty()) {
            ImageHeaderInfo info;
            ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info);
            EXPECT_EQ(bytes, 0u) << c.name;
            EXPECT_EQ(info.pngStillBytes, 0u) << c.name;
            continue;
        }
        struct Gather {
            const Bytes *from;
            Bytes copy;
            static void Keep(void *context, u64 at, u64 n) {
                Gather *g = (Gather *)context;
                g->copy.insert(g->copy.end(), g->from->begin() + (size_t)at, g->from->begin() + (size_t)(at + n));
            }
        } g = {&c.bytes, {}};
        ImageHeaderPngStillChunks(&source, Gather::Keep, &g);
        Bytes end = Chunk("IEND", {});
        g.copy.insert(g.copy.end(), end.begin(), end.end());
        EXPECT_EQ(bytes, g.copy.size()) << c.name;
        EXPECT_EQ(PngTypes(g.copy), c.kept) << c.name;
        ImageHeaderInfo whole, still;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &whole)) << c.name;
        ASSERT_TRUE(ImageHeaderReadMemory(g.copy.data(), g.copy.size(), &still)) << c.name;
        EXPECT_EQ(whole.pngStillBytes, bytes) << c.name;
        EXPECT_EQ(still.pngStillBytes, 0u) << c.name;
        EXPECT_EQ(still.width, whole.width) << c.name;
        EXPECT_EQ(still.height, whole.height) << c.name;
        ImageByteSource copied = ImageMemorySource(g.copy.data(), g.copy.size());
        EXPECT_EQ(ImageHeaderPngStillBytes(&copied), 0u) << c.name;
    }
}

// Exact costs where the decoders' memory is plain: a chunk they inflate counts at the most it
// can inflate to, ImageDeflateMostRatio times its bytes, whatever it holds; and a progressive
// JPEG keeps 64 coefficients of 2 bytes for every block of every component.
TEST(ImageHeader, CountsWhatAChunkMayInflateToAndWhatAProgressiveJpegKeeps) {
    const Bytes zTxt = Ztxt(ZlibZeros(1 << 20)), iTxt = Itxt(ZlibZeros(2000), true), iCcp = Iccp(ZlibZeros(3000));
    const Bytes empty = Ztxt(ZlibEmptyBlocks(1000));
    // A chunk's bytes, less its length, type and CRC.
    auto data = [](const Bytes &chunk) { return (u64)chunk.size() - 12; };
    const u64 still = 8 + 25 + 12;  // a still copy of IHDR alone and its IEND
    struct Case {
        const char *name;
        Bytes bytes;
        u64 decodeBytes;
    } cases[] = {
        {"PNG with a zTXt of 1 MB", PngChunks(2, 3, {zTxt}), 2 * 3 * 4 + data(zTxt) * ImageDeflateMostRatio},
        {"PNG with a zTXt, a compressed iTXt and an iCCP", PngChunks(2, 3, {zTxt, iTxt, iCcp}),
         2 * 3 * 4 + (data(zTxt) + data(iTxt) + data(iCcp)) * ImageDeflateMostRatio},
        {"PNG with a zTXt of empty blocks", PngChunks(2, 3, {empty}), 2 * 3 * 4 + data(empty) * ImageDeflateMostRatio},
        {"PNG with an uncompressed iTXt", PngChunks(2, 3, {Itxt(Bytes(5000, 'x'), false)}), 2 * 3 * 4},
        // Beyond what the decoders may inflate the still copy is theirs: it is built and copied.
        {"PNG with an iCCP stored, too large to keep", PngChunks(2, 3, {Iccp(ZlibStored(40000))}), 2 * 3 * 4 + 2 * still},
        {"PNG with a zTXt that inflates to 256 MB", PngChunks(2, 3, {Ztxt(ZlibZeros(1 << 28))}), 2 * 3 * 4 + 2 * still},
        // The screen, and the first frame's indexes twice and its 8 bytes of data twice.
        {"GIF of three frames", GifFrames(100, 80, {{50, 40}, {100, 80}, {100, 80}}), 100 * 80 * 4 + 50 * 40 * 2 + 8 * 2},
        {"GIF whose first frame lies past the screen", [] {
             Bytes b;
             AddText(b, "GIF89a");
             Le16(b, 10), Le16(b, 10);
             Add(b, {0, 0, 0});
             GifFrame(b, 30, 20, 16, 16);
             Add(b, {0x3B});
             return b;
         }(), 46 * 36 * 4 + 16 * 16 * 2 + 2 * 2},
        {"JPEG progressive grey 8000 x 8000", JpegScans(8000, 8000, 6), 8000ull * 8000 * 4 + 1000ull * 1000 * 128},
        {"JPEG baseline grey 8000 x 8000", JpegScans(8000, 8000, 1, 0xC0), 8000ull * 8000 * 4},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.decodeBytes, c.decodeBytes) << c.name;
    }
}

// Where decoders tolerate a fault, the walk follows it as they do: stray bytes and fill bytes
// between JPEG segments are skipped; a TIFF tag given twice counts with its larger value
// (decoders differ in which one they use) and any integer type is read as they read it.
TEST(ImageHeader, FollowsWhatTheDecodersTolerate) {
    Bytes stray = Jpeg(0xC0, 16000, 16000, 20);
    stray.insert(stray.begin() + 2, {0x00, 0x42});  // bytes before the first marker
    Bytes strayInside = Jpeg(0xC0, 1200, 900, 20);
    strayInside.insert(strayInside.begin() + 2 + 4 + 4 + 20, {0x7E, 0xFF, 0x00, 0x13});  // after APP1
    auto grey = [](std::vector<TiffEntry> size) {
        size.push_back({258, 3, 1, 8});
        return TiffDirs(false, {size});
    };
    struct Case {
        const char *name;
        Bytes bytes;
        u64 width, height;
    } cases[] = {
        {"JPEG with stray bytes before its first segment", stray, 16000, 16000},
        {"JPEG with stray bytes and a stuffed FF between segments", strayInside, 1200, 900},
        {"TIFF width given twice, the larger first", grey({{256, 4, 1, 16000}, {256, 4, 1, 128}, {257, 4, 1, 16000}}), 16000,
         16000},
        {"TIFF width given twice, the larger last", grey({{256, 3, 1, 128}, {256, 4, 1, 16000}, {257, 4, 1, 16000}}), 16000,
         16000},
        {"TIFF width as SLONG", grey({{256, 9, 1, 16000}, {257, 3, 1, 16000}}), 16000, 16000},
        {"TIFF sizes as SSHORT", grey({{256, 8, 1, 16000}, {257, 8, 1, 300}}), 16000, 300},
        {"TIFF sizes as BYTE", grey({{256, 1, 1, 200}, {257, 1, 1, 100}}), 200, 100},
        {"BigTIFF sizes as LONG8", TiffDirs(true, {{{256, 16, 1, 16000}, {257, 16, 1, 100}}}), 16000, 100},
        {"TIFF pages of different sizes", TiffDirs(false, {{{256, 4, 1, 100}, {257, 4, 1, 50}}, {{256, 4, 1, 70}, {257, 4, 1, 900}}}),
         100, 900},
        {"BigTIFF", TiffDirs(true, {{{256, 4, 1, 5000}, {257, 3, 1, 4000}}}), 5000, 4000},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
    }
}

// Files as ImageMagick, cjpeg and exiftool write them (arithmetic-coded ones too, but for one
// colour coded in a few bytes at a size beyond ImageMaxUncoveredPixels), and photos cut short,
// keep their sizes and may be decoded; the large profile that exiftool and ImageMagick compressed
// into a PNG is more than the decoders may inflate, so they are handed its still image without
// it. The files of the build-time script that cost the decoders far more than they declare may
// not be decoded, those whose cost lies after a GIF's first frame cost that frame alone, and
// those whose cost lies in a PNG's chunks beside its image data cost its still image alone.
TEST(ImageHeader, RealFilesKeepOpeningAndCostlyOnesDoNot) {
    struct Case {
        const char *name;
        i32 kind;
        u64 width, height;
        bool profile;  // holds display.icc compressed, beyond what the decoders may inflate
    } real[] = {
        {"legit-anim-300.gif", IMAGE_HEADER_GIF, 96, 64, false},
        {"legit-anim-480x270-300.gif", IMAGE_HEADER_GIF, 480, 270, false},
        {"legit-anim-640x480-1000.gif", IMAGE_HEADER_GIF, 640, 480, false},
        {"gif-offset.gif", IMAGE_HEADER_GIF, 60, 50, false},
        {"gif-first-local.gif", IMAGE_HEADER_GIF, 60, 50, false},
        {"legit-pages.tif", IMAGE_HEADER_TIFF, 200, 100, false},
        {"legit-strips.tif", IMAGE_HEADER_TIFF, 300, 200, false},
        {"legit-tiles.tif", IMAGE_HEADER_TIFF, 300, 200, false},
        {"legit-bigtiff.tif", IMAGE_HEADER_TIFF, 300, 200, false},
        {"legit-progressive.jpg", IMAGE_HEADER_JPEG, 640, 480, false},
        {"legit-progressive-cmyk.jpg", IMAGE_HEADER_JPEG, 640, 480, false},
        {"legit-icon.ico", IMAGE_HEADER_ICO, 256, 256, false},
        {"legit-profile.png", IMAGE_HEADER_PNG, 64, 48, true},
        {"legit-profile-im.png", IMAGE_HEADER_PNG, 64, 48, true},
        {"legit-baseline-4096.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"legit-scans-33.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"legit-scans-40.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"legit-scans-64.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"legit-photo.jpg", IMAGE_HEADER_JPEG, 1200, 800, false},
        {"legit-photo-cut70.jpg", IMAGE_HEADER_JPEG, 1200, 800, false},
        {"legit-photo-progressive-cut70.jpg", IMAGE_HEADER_JPEG, 1200, 800, false},
        {"legit-rle8.bmp", IMAGE_HEADER_BMP, 300, 200, false},
        {"legit-exif.tif", IMAGE_HEADER_TIFF, 300, 200, false},
        {"legit-tiles-512.tif", IMAGE_HEADER_TIFF, 300, 200, false},
        {"legit-gif-colors-2.gif", IMAGE_HEADER_GIF, 320, 240, false},
        {"legit-gif-colors-256.gif", IMAGE_HEADER_GIF, 320, 240, false},
        {"legit-gif-nolzw-2.gif", IMAGE_HEADER_GIF, 640, 480, false},
        {"legit-gif-nolzw-8.gif", IMAGE_HEADER_GIF, 640, 480, false},
        {"legit-apng-320x240-100.png", IMAGE_HEADER_PNG, 320, 240, false},
        {"legit-arith-4096.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"legit-arith-progressive-4096.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        {"legit-arith-flat-1024.jpg", IMAGE_HEADER_JPEG, 1024, 1024, false},
        {"legit-arith-flat-progressive-4096.jpg", IMAGE_HEADER_JPEG, 4096, 4096, false},
        // cjpeg -arithmetic of one colour at 4000 x 4000, 213 bytes: its 16 megapixels cost what
        // a photograph's do.
        {"jpeg-arith-flat-4000.jpg", IMAGE_HEADER_JPEG, 4000, 4000, false},
        // An A4 page scanned at 300 dpi, nearly all white, in 8 KB.
        {"legit-arith-a4.jpg", IMAGE_HEADER_JPEG, 2480, 3508, false},
        // Damaged, but costing no more than their frame: every frame's data ends two bytes in.
        {"gif-short-480x270-300.gif", IMAGE_HEADER_GIF, 480, 270, false},
        {"gif-short-640x480-1000.gif", IMAGE_HEADER_GIF, 640, 480, false},
        // Image data as the encoders that expand it most write it (zlib stored or in fixed
        // codes, in blocks of a hundred-odd bytes or flushed after every row; ImageMagick
        // stored, interlaced at 16 bits), over noise.
        {"legit-zlib-fixed.png", IMAGE_HEADER_PNG, 900, 200, false},
        {"legit-zlib-fixed-rows.png", IMAGE_HEADER_PNG, 1, 4000, false},
        {"legit-zlib-stored-rows.png", IMAGE_HEADER_PNG, 1, 4000, false},
        {"legit-noise-stored.png", IMAGE_HEADER_PNG, 256, 192, false},
        {"legit-noise-rgba16-interlaced.png", IMAGE_HEADER_PNG, 120, 90, false},
        // cwebp's and img2webp's: photographs, lossy and lossless, and with an alpha channel; one
        // colour, lossless at the default effort and at the fastest (38 bytes, whose pixels no
        // data covers but within the allowance), and lossy; a white page of 48 megapixels with a
        // line of text, lossless in 2 KB; animations whose later frames are small and offset.
        {"legit-webp-photo.webp", IMAGE_HEADER_WEBP, 1200, 800, false},
        {"legit-webp-photo-lossless.webp", IMAGE_HEADER_WEBP, 1200, 800, false},
        {"legit-webp-alpha.webp", IMAGE_HEADER_WEBP, 640, 480, false},
        {"legit-webp-flat-4000.webp", IMAGE_HEADER_WEBP, 4000, 4000, false},
        {"legit-webp-flat-fast-4000.webp", IMAGE_HEADER_WEBP, 4000, 4000, false},
        {"legit-webp-flat-lossy-4000.webp", IMAGE_HEADER_WEBP, 4000, 4000, false},
        {"legit-webp-page-8000x6000.webp", IMAGE_HEADER_WEBP, 8000, 6000, false},
        {"legit-webp-anim.webp", IMAGE_HEADER_WEBP, 320, 240, false},
        {"legit-webp-anim-lossless.webp", IMAGE_HEADER_WEBP, 320, 240, false},
        // A canvas of 4000 x 4000 around a frame of 1 x 1, and a lossless image of one colour of
        // 4000 x 4000 in 30 bytes: costing what a photograph of 16 megapixels costs.
        {"webp-anim-canvas-4000.webp", IMAGE_HEADER_WEBP, 4000, 4000, false},
        {"webp-flat-4000.webp", IMAGE_HEADER_WEBP, 4000, 4000, false},
    };
    u64 profile = FileBytes("display.icc").size();
    ASSERT_GT(profile, 100000u);
    for (const Case &c : real) {
        Bytes b = FileBytes(c.name);
        ASSERT_FALSE(b.empty()) << c.name;
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(b.data(), b.size(), &info)) << c.name;
        EXPECT_EQ(info.kind, c.kind) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.height, c.height) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true), DecodeAllowed) << c.name;
        ImageByteSource source = ImageMemorySource(b.data(), b.size());
        if (c.profile) {
            u64 still = ImageHeaderPngStillBytes(&source);
            EXPECT_GT(still, 0u) << c.name;
            EXPECT_LT(still, b.size() - profile / 2) << c.name;
            EXPECT_EQ(info.pngStillBytes, still) << c.name;
            EXPECT_EQ(info.decodeBytes, 64 * 48 * 4 + 2 * still) << c.name;
        }
    }
    for (const char *name : {"tiff-tile-16384.tif", "tiff-width-twice.tif", "tiff-width-slong.tif", "png-idat-100000.png",
                             "jpeg-scans-3000.jpg",
                             "jpeg-stray-16000.jpg", "ico-65535.ico", "tiff-long-count.tif", "tiff-wrap-100.tif",
                             "tiff-shared-4000.tif", "jpeg-short-15000.jpg", "jpeg-short-progressive-15000.jpg",
                             "jpeg-short-cmyk-15000.jpg", "bmp-rle8-eob-15000.bmp", "bmp-rle4-eob-15000.bmp",
                             "bmp-cut-15000.bmp", "gif-short-15000.gif", "jpeg-arith-flat-15000.jpg",
                             "gif-clear-10m.gif", "gif-screen-30000x8333.gif", "tiff-tile-5792.tif",
                             "webp-15000.webp", "webp-anim-canvas-15000.webp", "webp-lossy-short-15000.webp",
                             "webp-anim-lossy-short-15000.webp"}) {
        Bytes b = FileBytes(name);
        ASSERT_FALSE(b.empty()) << name;
        ImageHeaderInfo info;
        bool walked = ImageHeaderReadMemory(b.data(), b.size(), &info);
        EXPECT_NE(info.kind, IMAGE_HEADER_UNKNOWN) << name;
        DecodeVerdict verdict = DecodeGateCheck(&info, walked);
        EXPECT_TRUE(verdict == DecodeTooCostly || verdict == DecodeUnreadable) << name;
    }
    // The decoders are handed a GIF's first frame alone: frames of gigabytes after it, and
    // extensions and sub-blocks by the hundred thousand, cost nothing. Nor do a PNG's chunks
    // beside its image data by the thousand, nor its text inflating to a gigabyte, nor a few
    // chunks of text that may inflate to more than the decoders should: they are handed its
    // still image alone.
    for (const char *name : {"gif-frames-20000.gif", "gif-comments-200000.gif", "gif-subblocks-500000.gif",
                             "gif-frames-4000-comments.gif", "png-private-250.png", "png-private-8000.png",
                             "png-private-100000.png", "png-text-4000.png", "png-text-20000.png", "png-ztxt-150.png",
                             "png-ztxt-8.png"}) {
        Bytes b = FileBytes(name);
        ASSERT_FALSE(b.empty()) << name;
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(b.data(), b.size(), &info)) << name;
        EXPECT_EQ(info.width, 1u) << name;
        EXPECT_EQ(DecodeGateCheck(&info, true), DecodeAllowed) << name;
        EXPECT_LT(info.decodeBytes, 1u << 10) << name;
    }
}

// Rows of `bytes` bytes each (a filter byte and the row's pixels) as encoders that expand most
// write them: stored, a block a row with a flushed empty block after each (`stored`), or in fixed
// codes with every byte a 9-bit literal (255), a block a row, flushed the same way.
Bytes ZlibRows(const std::vector<u64> &rows, bool stored) {
    Deflate d;
    d.Put(0x78, 8), d.Put(0x01, 8);
    auto align = [&] {
        while (d.have) d.Put(0, 1);
    };
    auto emptyStored = [&](bool last) {
        d.Put(last, 1), d.Put(0, 2);
        align();
        d.Put(0, 16), d.Put(0xFFFF, 16);
    };
    for (u64 n : rows) {
        if (stored) {
            d.Put(0, 1), d.Put(0, 2);
            align();
            d.Put((u32)n, 16), d.Put((u32)~n & 0xFFFF, 16);
            for (u64 i = 0; i < n; i++) d.Put(0xFF, 8);
        } else {
            d.Put(0, 1), d.Put(1, 2);
            for (u64 i = 0; i < n; i++) d.Code(0x190 + 0xFF - 144, 9);
            d.Code(0, 7);
        }
        emptyStored(false);
    }
    emptyStored(true);
    Bytes b = d.Finish();
    Be32(b, 0);  // Adler-32: not looked at
    return b;
}

// A PNG of w x h, `depth` bits a sample of colour type `type`, interlaced or not, whose image
// data is `data` in chunks of at most `chunk` bytes.
Bytes PngData(u32 w, u32 h, int depth, int type, bool interlaced, const Bytes &data, size_t chunk = 8192) {
    Bytes b = Png(w, h, depth, type);
    b[28] = interlaced;
    for (size_t at = 0; at < data.size() || at == 0; at += chunk) {
        Bytes part(data.begin() + (long)at, data.begin() + (long)std::min(data.size(), at + chunk));
        Bytes c = Chunk("IDAT", part);
        b.insert(b.end(), c.begin(), c.end());
        if (data.empty()) break;
    }
    Bytes end = Chunk("IEND", {});
    b.insert(b.end(), end.begin(), end.end());
    return b;
}

// The bytes of each row of a w x h image of `bits` a pixel, a filter byte first, over the seven
// passes of an interlaced image.
std::vector<u64> PngRows(u64 w, u64 h, u64 bits, bool interlaced) {
    std::vector<u64> rows;
    const u64 adam7[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    const u64 whole[1][4] = {{0, 0, 1, 1}};
    for (int p = 0; p < (interlaced ? 7 : 1); p++) {
        const u64 *g = interlaced ? adam7[p] : whole[0];
        u64 x0 = g[0], y0 = g[1], dx = g[2], dy = g[3];
        for (u64 y = y0; y < h; y += dy) {
            u64 columns = w > x0 ? (w - x0 + dx - 1) / dx : 0;
            if (columns) rows.push_back(1 + (columns * bits + 7) / 8);
        }
    }
    return rows;
}

// Image data can never need more than the declared image stored plainly, as the encoders that
// expand most write it (fixed codes of 9 bits a byte, a flushed block a row, stored blocks),
// and the framing: what is beyond that is not image data, and the file is damaged. It is refused
// as such (the walk cannot follow it), not for what it would cost, whether it is a PNG of its
// own or one inside an icon, which its decoders see whole.
TEST(ImageHeader, APngsImageDataIsNoMoreThanItsImageCanNeed) {
    struct Case {
        const char *name;
        Bytes bytes;
        bool sound;
    } cases[] = {
        {"16 x 16 whose image data keeps inflating past the image", PngData(16, 16, 8, 0, false, ZlibZeros(64 << 20)), false},
        {"the same in an icon", Ico({{16, 16, PngData(16, 16, 8, 0, false, ZlibZeros(64 << 20))}}), false},
        {"16 x 16 grey, stored a row a block", PngData(16, 16, 8, 0, false, ZlibRows(PngRows(16, 16, 8, false), true)), true},
        {"16 x 16 grey, 9 bits a byte a row a block", PngData(16, 16, 8, 0, false, ZlibRows(PngRows(16, 16, 8, false), false)),
         true},
        {"1 x 1000 grey, 9 bits a byte a row a block",
         PngData(1, 1000, 8, 0, false, ZlibRows(PngRows(1, 1000, 8, false), false)), true},
        {"300 x 200 RGBA of 16 bits, interlaced, stored a row a block",
         PngData(300, 200, 16, 6, true, ZlibRows(PngRows(300, 200, 64, true), true)), true},
        {"300 x 200 RGBA of 16 bits, interlaced, 9 bits a byte",
         PngData(300, 200, 16, 6, true, ZlibRows(PngRows(300, 200, 64, true), false)), true},
        {"7 x 7 palette of 1 bit, interlaced, 9 bits a byte", PngData(7, 7, 1, 3, true, ZlibRows(PngRows(7, 7, 1, true), false)),
         true},
        {"the same in an icon", Ico({{16, 16, PngData(300, 200, 16, 6, true, ZlibRows(PngRows(300, 200, 64, true), false))}}),
         true},
        {"1 x 1 with 1 KB of data", PngData(1, 1, 8, 0, false, Bytes(1024, 0)), true},
        {"1 x 1 with 2 KB of data", PngData(1, 1, 8, 0, false, Bytes(2048, 0)), false},
        {"1 x 1 of 16 MB in data chunks of 2 KB", PngData(1, 1, 8, 0, false, Bytes(16 << 20, 0), 2048), false},
        {"2500 x 2500 RGB of 16 MB in data chunks of 2 KB", PngData(2500, 2500, 8, 2, false, Bytes(16 << 20, 0), 2048), true},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info, bytewise;
        bool walked = ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info);
        EXPECT_EQ(walked, c.sound) << c.name;
        EXPECT_NE(info.kind, IMAGE_HEADER_UNKNOWN) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, walked), c.sound ? DecodeAllowed : DecodeUnreadable) << c.name;
        ImageByteSource source = {c.bytes.size(), ReadBytewise, (void *)c.bytes.data()};
        EXPECT_EQ(ImageHeaderRead(&source, &bytewise), walked) << c.name;
    }
}

// The walk of a PNG reads its chunks' headers (and of an iTXt its flag), not the data they hold:
// its cost grows with the count of chunks, not with the megabytes of image data, text or
// profile it passes over.
struct CountingSource {
    const Bytes *bytes;
    u64 read;
    static bool Read(void *context, u64 offset, void *dst, size_t count) {
        CountingSource *c = (CountingSource *)context;
        memcpy(dst, c->bytes->data() + offset, count);
        c->read += count;
        return true;
    }
};

TEST(ImageHeader, ThePngWalkReadsTheChunksHeadersNotTheirData) {
    std::vector<Bytes> chunks;
    for (int i = 0; i < 10; i++) chunks.push_back(Chunk("tEXt", {'k', 0, 'v'}));
    chunks.push_back(Ztxt(ZlibEmptyBlocks(800000)));
    chunks.push_back(Itxt(ZlibZeros(4 << 20), true));
    chunks.push_back(Iccp(ZlibStored(20000)));
    chunks.push_back(Chunk("prVt", Bytes(1 << 20, 0)));
    for (int i = 0; i < 500; i++) chunks.push_back(Chunk("IDAT", Bytes(8192, 0)));
    const struct {
        const char *name;
        Bytes bytes;
    } cases[] = {
        {"PNG of 2000 x 2000", PngChunks(2000, 2000, chunks)},
        {"the same in an icon", Ico({{0, 0, PngChunks(2000, 2000, chunks)}})},
    };
    for (const auto &c : cases) {
        CountingSource counter = {&c.bytes, 0};
        ImageByteSource source = {c.bytes.size(), CountingSource::Read, &counter};
        ImageHeaderInfo info;
        ImageHeaderRead(&source, &info);
        EXPECT_EQ(info.kind, c.bytes[0] == 0 ? IMAGE_HEADER_ICO : IMAGE_HEADER_PNG) << c.name;
        EXPECT_EQ(info.width, 2000u) << c.name;
        EXPECT_LT(counter.read, 64 + 96 * (chunks.size() + 2)) << c.name;
    }
}

// A 1 x 1 grey TIFF whose directory holds `extra` entries after its size, then `tail` bytes.
Bytes TiffWith(const std::vector<TiffEntry> &extra, size_t tail = 0) {
    std::vector<TiffEntry> entries = {{256, 4, 1, 1}, {257, 4, 1, 1}, {258, 3, 1, 8}};
    entries.insert(entries.end(), extra.begin(), extra.end());
    Bytes b = TiffDirs(false, {entries});
    Zeros(b, tail);
    return b;
}

// Where TiffWith's tail starts, for a directory of `extra` entries after the size.
u32 TiffTailAt(size_t extra) { return (u32)(8 + 2 + 12 * (3 + extra) + 4); }

// Every entry of every directory, of any tag: its value, counted in 64 bits at the size of its
// type, lies inside the file, and the values of all entries together take no more than the file
// holds. Types the decoders do not know are passed over by them, and by the walk.
// A 1 x 1 grey TIFF of `strips` strips whose byte counts (LONGs, each `count`) and offsets
// fill the start of a tail of `tail` bytes, every offset `step` bytes after the last.
Bytes TiffStrips(u32 strips, u32 count, u32 step, size_t tail) {
    u32 counts = TiffTailAt(2), offsets = counts + 4 * strips, data = offsets + 4 * strips;
    Bytes b = TiffWith({{279, 4, strips, counts}, {273, 4, strips, offsets}}, tail);
    for (u32 i = 0; i < strips; i++) {
        u32 at = data + step * i;
        for (int k = 0; k < 4; k++) {
            b[counts + 4 * i + k] = (u8)(count >> (8 * k));
            b[offsets + 4 * i + k] = (u8)(at >> (8 * k));
        }
    }
    return b;
}

TEST(ImageHeader, EveryTiffEntrysValueLiesInsideTheFileOnce) {
    std::vector<TiffEntry> wrapping, shared, separate;
    for (u32 i = 0; i < 100; i++) wrapping.push_back({65000 + i, 4, 0x40000001u + i, 8});
    for (u32 i = 0; i < 4000; i++) shared.push_back({40000 + i, 7, 500 * 1024, TiffTailAt(4000)});
    for (u32 i = 0; i < 4; i++) separate.push_back({40000 + i, 7, 1000, TiffTailAt(4) + 1000 * i});
    // Tags the decoders do not know, one SHORT each: they register each one anew, at a cost that
    // grows with the square of their count, so a directory holds no more entries than the bound.
    std::vector<TiffEntry> most, over;
    for (u32 i = 0; i < ImageMaxTiffEntries - 3; i++) most.push_back({40000 + i, 3, 1, 1});
    over = most;
    over.push_back({40000 + ImageMaxTiffEntries, 3, 1, 1});
    struct Case {
        const char *name;
        Bytes bytes;
        bool allowed;
    } cases[] = {
        {"a private LONG of 0x3FFFFFFF values", TiffWith({{65000, 4, 0x3FFFFFFF, 8}}), false},
        {"100 private LONGs whose byte counts wrap 32 bits", TiffWith(wrapping), false},
        {"4000 private tags of 500 KB sharing one block", TiffWith(shared, 500 * 1024), false},
        {"four private tags of 1000 bytes, each its own", TiffWith(separate, 4000), true},
        {"as many entries as a directory may hold", TiffWith(most), true},
        {"one entry more", TiffWith(over), false},
        {"a value ending at the end of the file", TiffWith({{65000, 7, 100, TiffTailAt(1)}}, 100), true},
        {"a value ending a byte past it", TiffWith({{65000, 7, 101, TiffTailAt(1)}}, 100), false},
        {"two values sharing the whole tail", TiffWith({{65000, 7, 100, TiffTailAt(2)}, {65001, 7, 100, TiffTailAt(2)}}, 100),
         false},
        {"SHORTs at an offset past the end", TiffWith({{65000, 3, 3, 0xFFFFFF00u}}), false},
        {"RATIONALs at an offset past the end", TiffWith({{282, 5, 1, 0xFFFFFF00u}}), false},
        {"four BYTEs held in the entry", TiffWith({{65000, 1, 4, 0xFFFFFFFFu}}), true},
        {"a type the decoders do not know, of 2^32 - 1 values", TiffWith({{65000, 19, 0xFFFFFFFFu, 8}}), true},
        {"type 0 of 2^32 - 1 values", TiffWith({{65000, 0, 0xFFFFFFFFu, 8}}), true},
        {"a value past the end on the second page",
         TiffDirs(false, {{{256, 4, 1, 1}, {257, 4, 1, 1}}, {{256, 4, 1, 1}, {257, 4, 1, 1}, {65000, 4, 0x100000, 8}}}),
         false},
        {"BigTIFF LONG8s whose byte count wraps 64 bits",
         TiffDirs(true, {{{256, 4, 1, 1}, {257, 4, 1, 1}, {65000, 16, 1ull << 61, 16}}}), false},
        {"BigTIFF eight BYTEs held in the entry", TiffDirs(true, {{{256, 4, 1, 1}, {257, 4, 1, 1}, {65000, 1, 8, ~0ull}}}),
         true},
        {"four strips of 1000 bytes, each its own", TiffStrips(4, 1000, 1000, 32 + 4000), true},
        {"4000 strips of 1000 bytes sharing one block", TiffStrips(4000, 1000, 0, 32000 + 1000), false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.width, 1u) << c.name;
        EXPECT_EQ(info.height, 1u) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.allowed) << c.name;
    }
}

// A value array's place is where the entry says, offset 0 included: strip and tile byte counts
// (and any array too long for the entry) that lie at the start of the file are read from the
// file's own first bytes, whatever the walk holds in memory beside them, and the answer is the
// same through a source that serves one byte at a time. The counts, each a byte at the least,
// must fit in the file with the array.
TEST(ImageHeader, AValueArrayAtTheStartOfTheFileIsReadFromThere) {
    // Whether the counts (`size` bytes each, little-endian) of an array of n at offset 0 of b
    // and the array itself fit in the file.
    auto countsFit = [](const Bytes &b, u64 n, int size) {
        u64 total = n * size;
        for (u64 i = 0; i < n; i++) {
            u64 v = 0;
            for (int k = 0; k < size; k++) v |= (u64)b[i * size + k] << (8 * k);
            total += v ? v : 1;
        }
        return total <= b.size();
    };
    struct Case {
        const char *name;
        Bytes bytes;
        u64 n;
        int size;
    } cases[] = {
        {"3000 SHORT strip byte counts at offset 0 of 8 KB", TiffWith({{279, 3, 3000, 0}}, 8192 - TiffTailAt(1)), 3000, 2},
        {"2000 SHORT strip byte counts at offset 0 of 8 KB", TiffWith({{279, 3, 2000, 0}}, 8192 - TiffTailAt(1)), 2000, 2},
        {"3 SHORT strip byte counts at offset 0 of 40 KB", TiffWith({{279, 3, 3, 0}}, 40960 - TiffTailAt(1)), 3, 2},
        {"3000 SHORT strip byte counts at offset 0 of 80 KB", TiffWith({{279, 3, 3000, 0}}, 81920 - TiffTailAt(1)), 3000, 2},
        {"1500 LONG tile byte counts at offset 0 of 8 KB",
         TiffWith({{322, 3, 1, 16}, {323, 3, 1, 16}, {325, 4, 1500, 0}}, 8192 - TiffTailAt(3)), 1500, 4},
        {"2 LONG strip byte counts at offset 0 of 3 MB", TiffWith({{279, 4, 2, 0}}, 3u << 20), 2, 4},
    };
    for (const Case &c : cases) {
        ASSERT_GE(c.bytes.size(), c.n * c.size) << c.name;
        ImageHeaderInfo info, bytewise;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, countsFit(c.bytes, c.n, c.size)) << c.name;
        ImageByteSource source = {c.bytes.size(), ReadBytewise, (void *)c.bytes.data()};
        ASSERT_TRUE(ImageHeaderRead(&source, &bytewise)) << c.name;
        EXPECT_EQ(bytewise.decodeBytes, info.decodeBytes) << c.name;
    }
}

// A scan's entropy-coded data holds at least what the least coding of its blocks takes: two
// bits a block in a sequential scan (a DC code and an end of block), a bit a block in a
// progressive DC scan, 15 bits for each 32,767 blocks of a progressive AC scan (end-of-band
// runs); and all scans together at least what covers every block once. What a scan that ends at
// a marker, or all scans together, fall short of that is the same share of the image's pixels
// that no data covers, held to ImageMaxUncoveredPixels: a damaged file of few pixels goes to
// the decoders, one of many is refused for its cost. A file that ends inside a scan is held to
// the second rule only, so a photo cut short keeps what it shows. Arithmetic coding spends next
// to nothing on a flat image: its scans are held to the second rule alone.
TEST(ImageHeader, AJpegsScansHoldTheBitsTheirBlocksNeed) {
    const u64 grey1024 = GreyBlocks(1024, 1024), grey15000 = GreyBlocks(15000, 15000);
    const u64 grey4096 = GreyBlocks(4096, 4096), ycc1024 = grey1024 + 2 * GreyBlocks(512, 512);
    const u64 ycc4096 = grey4096 + 2 * GreyBlocks(2048, 2048);
    const u64 grey8000 = GreyBlocks(8000, 8000);
    const std::vector<int> y = {0}, ycc = {0, 1, 2}, cmyk = {0, 1, 2, 3};
    // 8000 x 8000 is 64 megapixels: a shortfall of a fifth leaves 12.8 of them uncovered, one
    // of a half 32.
    ASSERT_LT(8000ull * 8000 / 5, ImageMaxUncoveredPixels);
    ASSERT_GT(8000ull * 8000 / 2, ImageMaxUncoveredPixels);
    struct Case {
        const char *name;
        Bytes bytes;
        bool allowed;
    } cases[] = {
        {"baseline grey 15000 x 15000 whose scan is 10 bytes", JpegOf(0xC0, 15000, 15000, 1, 0x11, {{y, 0, 63, 0, 0, 10}}),
         false},
        {"baseline YCbCr 4:2:0 15000 x 15000, 10 bytes", JpegOf(0xC0, 15000, 15000, 3, 0x22, {{ycc, 0, 63, 0, 0, 10}}), false},
        {"progressive YCbCr 15000 x 15000, a DC scan of 10 bytes",
         JpegOf(0xC2, 15000, 15000, 3, 0x22, {{ycc, 0, 0, 0, 1, 10}}), false},
        {"CMYK 15000 x 15000, 10 bytes", JpegOf(0xC0, 15000, 15000, 4, 0x11, {{cmyk, 0, 63, 0, 0, 10}}), false},
        {"baseline grey 15000 x 15000 ending 10 bytes into its scan",
         JpegOf(0xC0, 15000, 15000, 1, 0x11, {{y, 0, 63, 0, 0, 0}}, 10), false},
        {"baseline grey 1024 x 1024, two bits a block", JpegOf(0xC0, 1024, 1024, 1, 0x11, {{y, 0, 63, 0, 0, grey1024 / 4}}),
         true},
        {"the same a byte short: damaged, of few pixels",
         JpegOf(0xC0, 1024, 1024, 1, 0x11, {{y, 0, 63, 0, 0, grey1024 / 4 - 1}}), true},
        {"baseline grey 1024 x 1024 whose scan is 10 bytes: damaged, of few pixels",
         JpegOf(0xC0, 1024, 1024, 1, 0x11, {{y, 0, 63, 0, 0, 10}}), true},
        {"baseline grey 8000 x 8000, four fifths of two bits a block",
         JpegOf(0xC0, 8000, 8000, 1, 0x11, {{y, 0, 63, 0, 0, grey8000 / 4 * 4 / 5}}), true},
        {"the same, half of two bits a block", JpegOf(0xC0, 8000, 8000, 1, 0x11, {{y, 0, 63, 0, 0, grey8000 / 8}}), false},
        {"baseline YCbCr 4:2:0 1024 x 1024, two bits a block",
         JpegOf(0xC0, 1024, 1024, 3, 0x22, {{ycc, 0, 63, 0, 0, ycc1024 / 4}}), true},
        {"sequential YCbCr 4:2:0, a scan for each component",
         JpegOf(0xC1, 1024, 1024, 3, 0x22, {{y, 0, 63, 0, 0, grey1024 / 4}, {{1}, 0, 63, 0, 0, 1024}, {{2}, 0, 63, 0, 0, 1024}}),
         true},
        {"sequential grey 8000 x 8000, a full scan, then 3 scans of a byte each",
         JpegOf(0xC1, 8000, 8000, 1, 0x11,
                {{y, 0, 63, 0, 0, grey8000 / 4}, {y, 0, 63, 0, 0, 1}, {y, 0, 63, 0, 0, 1}, {y, 0, 63, 0, 0, 1}}),
         false},
        {"progressive grey 15000 x 15000, a bit a block and end-of-band runs",
         JpegOf(0xC2, 15000, 15000, 1, 0x11, {{y, 0, 0, 0, 0, (grey15000 + 7) / 8}, {y, 1, 63, 0, 0, 202}}), true},
        {"the same whose DC scan holds half of that",
         JpegOf(0xC2, 15000, 15000, 1, 0x11, {{y, 0, 0, 0, 0, (grey15000 + 7) / 16}, {y, 1, 63, 0, 0, 202}}), false},
        {"progressive grey 1024 x 1024, a DC refinement of a bit a block",
         JpegOf(0xC2, 1024, 1024, 1, 0x11, {{y, 0, 0, 0, 1, grey1024 / 8}, {y, 0, 0, 1, 0, grey1024 / 8}}), true},
        {"baseline grey 1024 x 1024 of ten times the least, cut at 70%",
         JpegOf(0xC0, 1024, 1024, 1, 0x11, {{y, 0, 63, 0, 0, 0}}, grey1024 * 10 / 4 * 7 / 10), true},
        {"progressive grey 1024 x 1024 cut in its AC scan",
         JpegOf(0xC2, 1024, 1024, 1, 0x11, {{y, 0, 0, 0, 0, grey1024 / 8}, {y, 1, 63, 0, 0, 0}}, 1), true},
        {"arithmetic grey 15000 x 15000 of 10 bytes", JpegOf(0xC9, 15000, 15000, 1, 0x11, {{y, 0, 63, 0, 0, 10}}), false},
        {"arithmetic YCbCr 4:2:0 4000 x 4000 of 10 bytes, as one colour is coded",
         JpegOf(0xC9, 4000, 4000, 3, 0x22, {{ycc, 0, 63, 0, 0, 10}}), true},
        {"arithmetic grey 2480 x 3508 of 7 KB, as a scanned page is coded",
         JpegOf(0xC9, 2480, 3508, 1, 0x11, {{y, 0, 63, 0, 0, 7448}}), true},
        {"arithmetic grey 8000 x 8000 of 8 bytes", JpegOf(0xC9, 8000, 8000, 1, 0x11, {{y, 0, 63, 0, 0, 8}}), false},
        {"arithmetic progressive grey 15000 x 15000, scans of 2 bytes",
         JpegOf(0xCA, 15000, 15000, 1, 0x11, {{y, 0, 0, 0, 0, 2}, {y, 1, 63, 0, 0, 2}}), false},
        {"arithmetic grey 8000 x 8000, four fifths of two bits a block",
         JpegOf(0xC9, 8000, 8000, 1, 0x11, {{y, 0, 63, 0, 0, grey8000 / 4 * 4 / 5}}), true},
        {"the same of half of that", JpegOf(0xC9, 8000, 8000, 1, 0x11, {{y, 0, 63, 0, 0, grey8000 / 8}}), false},
        {"arithmetic progressive YCbCr 4096 x 4096 whose DC refinement holds a bit a block, as one colour is coded",
         JpegOf(0xCA, 4096, 4096, 3, 0x22,
                {{ycc, 0, 0, 0, 1, 7}, {y, 1, 5, 0, 2, 2}, {{1}, 1, 63, 0, 1, 2}, {{2}, 1, 63, 0, 1, 2},
                 {y, 6, 63, 0, 2, 2}, {y, 1, 63, 2, 1, 2}, {ycc, 0, 0, 1, 0, ycc4096 / 8}, {{1}, 1, 63, 1, 0, 2},
                 {{2}, 1, 63, 1, 0, 2}, {y, 1, 63, 1, 0, 2}}),
         true},
        {"arithmetic grey 4096 x 4096 of ten times the least, cut at 70%",
         JpegOf(0xC9, 4096, 4096, 1, 0x11, {{y, 0, 63, 0, 0, 0}}, grey4096 * 10 / 4 * 7 / 10), true},
        {"baseline grey 8000 x 8000 whose scan is restart markers as long as two bits a block", [&] {
             Bytes b = JpegOf(0xC0, 8000, 8000, 1, 0x11, {{y, 0, 63, 0, 0, 0}});
             Bytes markers;
             for (u64 i = 0; i < grey8000 / 8; i++) markers.insert(markers.end(), {0xFF, (u8)(0xD0 + i % 8)});
             b.insert(b.end() - 2, markers.begin(), markers.end());
             return b;
         }(), false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.allowed) << c.name;
        EXPECT_EQ(info.uncoveredPixels <= ImageMaxUncoveredPixels, c.allowed) << c.name;
    }
}

// An animation of `frames` frames of w x h, each of whose image data holds `dataBytes` bytes.
Bytes GifOfData(u32 w, u32 h, u32 frames, size_t dataBytes) {
    Bytes b;
    AddText(b, "GIF89a");
    Le16(b, w), Le16(b, h);
    Add(b, {0, 0, 0});
    for (u32 i = 0; i < frames; i++) {
        Add(b, {0x21, 0xF9, 4, 0, 10, 0, 0, 0, 0x2C});
        Le16(b, 0), Le16(b, 0), Le16(b, w), Le16(b, h);
        Add(b, {0, 2});
        SubBlocks(b, dataBytes);
    }
    Add(b, {0x3B});
    return b;
}

// A GIF's sub-blocks, as a frame's codes and its copy take them: each sub-block's data as far as
// the file holds it, and where they end, at the empty sub-block or at the end of the file.
TEST(ImageHeader, GifSubBlocksEndAtTheEmptyOneOrWhereTheFileEnds) {
    struct Case {
        const char *name;
        Bytes bytes;
        std::vector<u32> lengths;
        u64 end;
        bool cut;
    } cases[] = {
        {"two sub-blocks and the empty one", {3, 'a', 'b', 'c', 2, 'd', 'e', 0, 0x3B}, {3, 2}, 8, false},
        {"the empty one alone", {0, 0x3B}, {}, 1, false},
        {"cut inside a sub-block", {3, 'a', 'b', 'c', 200, 'd', 'e'}, {3, 2}, 7, true},
        {"cut after a sub-block's data", {3, 'a', 'b', 'c'}, {3}, 4, true},
        {"cut after a length byte", {3, 'a', 'b', 'c', 9}, {3}, 5, true},
        {"nothing", {}, {}, 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageByteSource source = ImageMemorySource(c.bytes.data(), c.bytes.size());
        ImageGifBlocks blocks;
        ImageGifBlocksStart(&blocks, &source, 0);
        u8 data[256];
        u32 n;
        std::vector<u32> lengths;
        u64 at = 1;
        while (ImageGifBlocksNext(&blocks, data, &n)) {
            lengths.push_back(n);
            EXPECT_EQ(memcmp(data, c.bytes.data() + at, n), 0);
            at += n + 1;
        }
        EXPECT_EQ(lengths, c.lengths);
        EXPECT_EQ(blocks.end, c.end);
        EXPECT_EQ(blocks.cut, c.cut);
        EXPECT_FALSE(blocks.failed);
    }
}

// A GIF frame counts the pixels its codes produce, walked as the decoders walk them, up to the
// frame's end: what a frame cut short lacks (its data or the file ending, an end code, a code no
// table holds) and the screen around it are exactly the pixels no data covers, and a frame is
// refused only where they are more than ImageMaxUncoveredPixels, which cost no more than an
// ordinary image of as many pixels.
TEST(ImageHeader, AGifFrameCountsExactlyThePixelsItsCodesLack) {
    ASSERT_LT(16000000u, ImageMaxUncoveredPixels);
    ASSERT_GT(32000000u, ImageMaxUncoveredPixels);
    auto stored = [](u32 n, u64 pixels, std::initializer_list<u32> then) {
        GifLzw z(n);
        z.Stored(pixels, (1u << n) - 2);
        for (u32 code : then) z.Code(code);
        return z.Data();
    };
    struct Case {
        const char *name;
        Bytes bytes;
        u64 width, uncovered;
    } cases[] = {
        {"a frame of 4000 x 3000 whose codes make every pixel", GifOf(4000, 3000, 0, 0, 4000, 3000, GifFlatData(8, 12000000)),
         4000, 0},
        {"the same at code size 2", GifOf(4000, 3000, 0, 0, 4000, 3000, GifFlatData(2, 12000000)), 4000, 0},
        {"a frame of 15000 x 15000 whose codes make every pixel",
         GifOf(15000, 15000, 0, 0, 15000, 15000, GifFlatData(8, 225000000)), 15000, 0},
        {"the first of 4000 x 3000 whose codes end 5 million pixels early",
         GifOf(4000, 3000, 0, 0, 4000, 3000, GifFlatData(8, 7000000)), 4000, 5000000},
        {"its data cut short, with neither the end code nor the empty sub-block nor the trailer", [] {
             GifLzw z(8);
             z.Flat(7000000);
             Bytes b = GifOf(4000, 3000, 0, 0, 4000, 3000, z.Data());
             b.resize(b.size() - 2);
             return b;
         }(), 4000, 5000000},
        {"a frame of 100 x 100 stored at code size 2, 1000 pixels, then the end code",
         GifOf(100, 100, 0, 0, 100, 100, stored(2, 1000, {5})), 100, 9000},
        {"stored at code size 8, 500 pixels, then a code no table holds and more pixels",
         GifOf(100, 100, 0, 0, 100, 100, stored(8, 500, {510, 0, 1, 0})), 100, 9500},
        {"the end code before any pixel", GifOf(100, 100, 0, 0, 100, 100, stored(8, 0, {256, 257})), 100, 10000},
        {"a whole frame of 100 x 100 on a screen of 200 x 100",
         GifOf(200, 100, 50, 0, 100, 100, GifFlatData(8, 10000)), 200, 10000},
        {"a whole frame of 16 x 16 past a screen of 10 x 10", GifOf(10, 10, 30, 20, 16, 16, GifFlatData(8, 256)), 46,
         46 * 36 - 256},
        {"a frame of 480 x 270 whose data is two bytes", GifOfData(480, 270, 1, 2), 480, 480 * 270 - 4},
        {"300 frames of 480 x 270 of two bytes each", GifOfData(480, 270, 300, 2), 480, 480 * 270 - 4},
        {"a frame of 4000 x 4000 whose data is two bytes", GifOfData(4000, 4000, 1, 2), 4000, 4000 * 4000 - 4},
        {"a frame of 8000 x 4000 whose data is two bytes", GifOfData(8000, 4000, 1, 2), 8000, 8000 * 4000 - 4},
        {"a frame of 8000 x 8000 whose codes leave 16 megapixels of it uncovered",
         GifOf(8000, 8000, 0, 0, 8000, 8000, GifFlatData(8, 8000 * 8000 - 16000000)), 8000, 16000000},
        {"the same leaving 32 megapixels uncovered",
         GifOf(8000, 8000, 0, 0, 8000, 8000, GifFlatData(8, 8000 * 8000 - 32000000)), 8000, 32000000},
        {"a frame of 15000 x 15000 whose data is two bytes, then 300 of 1 x 1", [] {
             Bytes b = GifOfData(15000, 15000, 1, 2);
             Bytes more = GifOfData(1, 1, 300, 1);
             b.insert(b.end() - 1, more.begin() + 13, more.end() - 1);
             return b;
         }(), 15000, 15000 * 15000 - 4},
        {"a screen of 30000 x 8333 around a frame of 1 x 1",
         GifOf(30000, 8333, 0, 0, 1, 1, stored(2, 1, {5})), 30000, 30000ull * 8333 - 1},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.width, c.width) << c.name;
        EXPECT_EQ(info.uncoveredPixels, c.uncovered) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.uncovered <= ImageMaxUncoveredPixels) << c.name;
    }
}

// Clear codes before a frame is full cost the decoders about a microsecond each whatever the
// frame's size. An encoder that stores every pixel as a code of its own clears as often as its
// narrowest codes need, every 2^n - 2 codes at minimum code size n, and one may start each row
// afresh besides: data of more clear codes than that before its frame is full is more than its
// frame can need, and the file is refused as damaged. Clear codes after the frame is full cost
// the decoders no more than reading them.
TEST(ImageHeader, AGifFramesClearCodesAreNoMoreThanAnEncoderWrites) {
    const u64 kTenMegabytes = 10ull << 20;
    auto frame = [](u32 w, u32 h, u32 n, u64 before, u64 every, u64 after) {
        GifLzw z(n);
        z.Clears(before);
        z.Stored((u64)w * h, every);
        z.Clears(after);
        z.Code(z.End());
        return GifOf(w, h, 0, 0, w, h, z.Data());
    };
    struct Case {
        const char *name;
        Bytes bytes;
        bool walked;
    } cases[] = {
        // 16 x 16 at code size 8: two clear codes of its own, 16 for its rows.
        {"a frame of 16 x 16 whose codes an uncompressed encoder clears, and 16 clear codes more",
         frame(16, 16, 8, 16, 254, 0), true},
        {"one clear code more", frame(16, 16, 8, 17, 254, 0), false},
        {"10 MB of clear codes before its pixels", frame(16, 16, 8, kTenMegabytes * 8 / 9, 254, 0), false},
        {"10 MB of clear codes after its pixels", frame(16, 16, 8, 0, 254, kTenMegabytes * 8 / 9), true},
        {"1000 x 1000 stored at code size 2, a clear code every other code", frame(1000, 1000, 2, 0, 2, 0), true},
        {"the same with a clear code before every code", frame(1000, 1000, 2, 0, 1, 0), false},
        {"100 x 100 stored at code size 8, a clear code every 254 codes", frame(100, 100, 8, 0, 254, 0), true},
        {"the same with a clear code every 50 codes", frame(100, 100, 8, 0, 50, 0), false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        EXPECT_EQ(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info), c.walked) << c.name;
        EXPECT_EQ(info.kind, IMAGE_HEADER_GIF) << c.name;
        if (c.walked) EXPECT_EQ(info.uncoveredPixels, 0u) << c.name;
        else EXPECT_EQ(DecodeGateCheck(&info, false), DecodeUnreadable) << c.name;
    }
}

// GIFs as real encoders write them, at every minimum code size: ImageMagick's of 2 to 256
// colours, netpbm's uncompressed ones at code sizes 2 and 8 (a clear code every other code, and
// every 254th), the build's animations and stills, and the test data of the codecs and the
// batch. Their first frame's codes make the whole frame: what no data covers is the screen
// around it alone.
TEST(ImageHeader, RealGifsOfEveryCodeSizeMakeTheirWholeFrame) {
    struct Case {
        const char *name;
        Bytes bytes;
        u64 uncovered;
    } cases[] = {
        {"legit-gif-colors-2.gif", FileBytes("legit-gif-colors-2.gif"), 0},
        {"legit-gif-colors-4.gif", FileBytes("legit-gif-colors-4.gif"), 0},
        {"legit-gif-colors-8.gif", FileBytes("legit-gif-colors-8.gif"), 0},
        {"legit-gif-colors-16.gif", FileBytes("legit-gif-colors-16.gif"), 0},
        {"legit-gif-colors-32.gif", FileBytes("legit-gif-colors-32.gif"), 0},
        {"legit-gif-colors-64.gif", FileBytes("legit-gif-colors-64.gif"), 0},
        {"legit-gif-colors-128.gif", FileBytes("legit-gif-colors-128.gif"), 0},
        {"legit-gif-colors-256.gif", FileBytes("legit-gif-colors-256.gif"), 0},
        {"legit-gif-nolzw-2.gif", FileBytes("legit-gif-nolzw-2.gif"), 0},
        {"legit-gif-nolzw-8.gif", FileBytes("legit-gif-nolzw-8.gif"), 0},
        {"legit-anim-300.gif", FileBytes("legit-anim-300.gif"), 0},
        {"legit-anim-480x270-300.gif", FileBytes("legit-anim-480x270-300.gif"), 0},
        {"legit-anim-640x480-1000.gif", FileBytes("legit-anim-640x480-1000.gif"), 0},
        {"gif-still.gif", FileBytes("gif-still.gif"), 0},
        {"gif-interlaced.gif", FileBytes("gif-interlaced.gif"), 0},
        {"gif-transparent.gif", FileBytes("gif-transparent.gif"), 0},
        {"gif-anim-local.gif", FileBytes("gif-anim-local.gif"), 0},
        {"gif-offset.gif", FileBytes("gif-offset.gif"), 60 * 50 - 30 * 20},
        {"gif-anim-offset.gif", FileBytes("gif-anim-offset.gif"), 60 * 50 - 30 * 20},
        {"gif-first-local.gif", FileBytes("gif-first-local.gif"), 60 * 50 - 30 * 20},
        {"codecs/transparent.gif", DataBytes("codecs/transparent.gif"), 0},
        {"batch/quad-gif.gif", DataBytes("batch/quad-gif.gif"), 0},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.uncoveredPixels, c.uncovered) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true), DecodeAllowed) << c.name;
    }
}

// The decoders decode every tile of the page they open whole, at the tile's size, however little
// of it the image shows: the tiles' pixels beyond the image of the first page are pixels no data
// of the image covers, and a file whose tiles reach beyond ImageMaxUncoveredPixels of them is
// refused as too costly. Those of later pages, which the program never opens, cost nothing.
TEST(ImageHeader, TheTilesOfATiffsFirstPageBeyondItsImageArePixelsNoDataCovers) {
    std::vector<TiffEntry> strips = {{256, 4, 1, 16}, {257, 4, 1, 16}, {258, 3, 1, 8}, {277, 3, 1, 3}};
    struct Case {
        const char *name;
        Bytes bytes;
        u64 uncovered;
    } cases[] = {
        {"16 x 16 in one tile of 5792 x 5792", TiffDirs(false, {TiledEntries(16, 16, 3, 8, 5792, 5792)}),
         5792ull * 5792 - 16 * 16},
        {"BigTIFF 16 x 16 in one tile of 5792 x 5792", TiffDirs(true, {TiledEntries(16, 16, 3, 8, 5792, 5792)}),
         5792ull * 5792 - 16 * 16},
        {"1 x 1 in an RGBA tile of 4096 x 4096", TiffDirs(false, {TiledEntries(1, 1, 4, 8, 4096, 4096)}),
         4096ull * 4096 - 1},
        {"300 x 200 in tiles of 512 x 512", TiffDirs(false, {TiledEntries(300, 200, 3, 8, 512, 512)}), 512 * 512 - 300 * 200},
        {"4000 x 3000 in tiles of 256 x 256", TiffDirs(false, {TiledEntries(4000, 3000, 3, 8, 256, 256)}),
         4096 * 3072 - 4000 * 3000},
        {"4096 x 3072 in tiles of 256 x 256", TiffDirs(false, {TiledEntries(4096, 3072, 3, 8, 256, 256)}), 0},
        {"15000 x 15000 in tiles of 4096 x 4096", TiffDirs(false, {TiledEntries(15000, 15000, 1, 8, 4096, 4096)}),
         16384ull * 16384 - 15000ull * 15000},
        {"16 x 16 in strips, then a page of 16 x 16 in one tile of 5792 x 5792",
         TiffDirs(false, {strips, TiledEntries(16, 16, 3, 8, 5792, 5792)}), 0},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.uncoveredPixels, c.uncovered) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.uncovered <= ImageMaxUncoveredPixels) << c.name;
    }
}

// A device-independent bitmap as it stands in an icon or on the clipboard: a 40-byte header of
// the given stored height, a palette for depths up to 8, then `data`.
Bytes Dib(i32 w, i32 storedHeight, int bits, int compression, const Bytes &data) {
    Bytes b;
    Le32(b, 40), Le32(b, (u32)w), Le32(b, (u32)storedHeight), Le16(b, 1), Le16(b, (u32)bits);
    Le32(b, (u32)compression), Le32(b, (u32)data.size()), Le32(b, 2835), Le32(b, 2835), Le32(b, 0), Le32(b, 0);
    Zeros(b, bits <= 8 ? 4u << bits : 0);
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A bitmap file of w x h: the file header, then the bitmap as Dib makes it.
Bytes BmpFile(i32 w, i32 h, int bits, int compression, const Bytes &data) {
    Bytes dib = Dib(w, h, bits, compression, data);
    u32 offset = 14 + (u32)(dib.size() - data.size());
    Bytes b;
    AddText(b, "BM");
    Le32(b, 14 + (u32)dib.size()), Le32(b, 0), Le32(b, offset);
    b.insert(b.end(), dib.begin(), dib.end());
    return b;
}

// RLE8 rows of w pixels in runs of up to 255, each row closed by an end of line, then the end
// of the bitmap.
Bytes RunRows(u32 w, u32 rows) {
    Bytes b;
    for (u32 y = 0; y < rows; y++) {
        for (u32 x = 0; x < w; x += 255) Add(b, {(int)(w - x < 255 ? w - x : 255), 1});
        Add(b, {0, 0});
    }
    Add(b, {0, 1});
    return b;
}

// A WebP costs its canvas, and the pixels its data cannot be shown to cover count against
// ImageMaxUncoveredPixels: the canvas around an animation's first frame (libwebp builds it whole
// and the program copies it, whatever the frame), and the part of the image its bitstream is too
// short to code at the most pixels a byte a real encoder gives (lossless: an image of one colour
// at cwebp's default effort, some 24,000 a byte; lossy: at least 3.4 bits a macroblock). Within
// the allowance the file goes to libwebp, as cwebp's fastest image of one colour does; beyond it,
// a few bytes declaring 15000 x 15000 are refused.
TEST(ImageHeader, AWebpsDataCoversItsPixelsAndItsFirstFrameItsCanvas) {
    const u64 flat15000 = 15000ull * 15000 / 24000 + 1;  // bytes cwebp gives 15000 x 15000 of one colour
    const u32 lossy4000 = 4000 * 4000 / 597 + 1;        // of the first partition, for 4000 x 4000 of one colour
    struct Case {
        const char *name;
        Bytes bytes;
        u64 uncovered;
        bool allowed;
    } cases[] = {
        {"lossless 15000 x 15000 in 22 bytes", Webp({Vp8l(15000, 15000, false, 22)}), 225000000 - 22 * 32768, false},
        {"lossless 4000 x 4000 in 22 bytes", Webp({Vp8l(4000, 4000, false, 22)}), 16000000 - 22 * 32768, true},
        {"lossless 15000 x 15000 at cwebp's rate for one colour", Webp({Vp8l(15000, 15000, false, flat15000)}), 0, true},
        {"lossless 6000 x 4000 in 5 bytes, after VP8X and a profile",
         Webp({Vp8x(0x20, 6000, 4000), WebpChunk("ICCP", Bytes(3000)), Vp8l(6000, 4000)}), 24000000 - 5 * 32768, true},
        {"lossy 15000 x 15000, a first partition of 64 bytes", Webp({Vp8(15000, 15000, 64, 200)}), 225000000 - 64 * 640,
         false},
        {"lossy 4000 x 4000 at cwebp's rate for one colour", Webp({Vp8(4000, 4000, lossy4000, lossy4000 + 20)}), 0, true},
        {"lossy 4000 x 4000 with alpha, its first partition cut to a fifth",
         Webp({Vp8x(0x10, 4000, 4000), WebpChunk("ALPH", Bytes(40)), Vp8(4000, 4000, lossy4000 / 5, lossy4000 / 5 + 20)}),
         16000000 - (lossy4000 / 5) * 640, true},
        {"canvas 15000 x 15000 around a frame of 1 x 1", WebpAnimation(15000, 15000, Anmf(0, 0, 1, 1, {Vp8l(1, 1)})),
         225000000 - 1, false},
        {"canvas 4000 x 4000 around a frame of 1 x 1", WebpAnimation(4000, 4000, Anmf(0, 0, 1, 1, {Vp8l(1, 1)})),
         16000000 - 1, true},
        {"canvas 40 x 30 around a frame of 8 x 4 at (10, 6)", WebpAnimation(40, 30, Anmf(10, 6, 8, 4, {Vp8l(8, 4)})),
         40 * 30 - 8 * 4, true},
        {"lossy frame of the whole canvas 15000 x 15000, a first partition of 64 bytes",
         WebpAnimation(15000, 15000, Anmf(0, 0, 15000, 15000, {Vp8(15000, 15000, 64, 200)})), 225000000 - 64 * 640, false},
        {"lossy frame with alpha at (2, 4) on 3000 x 2000, then a frame of the whole canvas",
         Webp({Vp8x(0x12, 3000, 2000), Anim(),
               Anmf(2, 4, 200, 100, {WebpChunk("ALPH", Bytes(30)), Vp8(200, 100, 200, 300)}),
               Anmf(0, 0, 3000, 2000, {Vp8l(3000, 2000)})}),
         3000 * 2000 - 200 * 100, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info));
        EXPECT_EQ(info.kind, IMAGE_HEADER_WEBP);
        EXPECT_EQ(info.uncoveredPixels, c.uncovered);
        EXPECT_EQ(DecodeGateCheck(&info, true), c.allowed ? DecodeAllowed : DecodeTooCostly);
    }
}

// What opening a WebP holds is at least what libwebp and the program were measured to hold,
// beside the file: two images of a still one (libwebp's decode and the program's copy), a byte a
// pixel more with alpha beside a lossy image, and three canvases of an animation, however small
// its first frame; a thumbnail of a still image holds what libwebp's scaled decode keeps (32-bit
// words of a lossless image, the alpha plane of a lossy one, a band of rows), of an animation its
// whole decode. Real files at every size the program opens stay within the decode gate's bound.
TEST(ImageHeader, AWebpsDecodeHoldsWhatLibwebpAndTheProgramHold) {
    struct Case {
        const char *name;
        Bytes bytes;
        u64 width, height;
        double opening, thumbnail;  // bytes a pixel of the canvas at least, beside the file
        double thumbnailMost;       // and at most for a thumbnail
    } cases[] = {
        {"lossless", Webp({Vp8l(4000, 4000, false, 1 << 20)}), 4000, 4000, 8, 4, 4.1},
        {"lossy", Webp({Vp8(4000, 4000, 30000, 1 << 20)}), 4000, 4000, 8, 0, 0.1},
        {"lossy with alpha", Webp({Vp8x(0x10, 4000, 4000), WebpChunk("ALPH", Bytes(4000)), Vp8(4000, 4000, 30000, 1 << 20)}),
         4000, 4000, 9, 5, 5.1},
        {"animation, a lossy frame", WebpAnimation(4000, 4000, Anmf(0, 0, 4000, 4000, {Vp8(4000, 4000, 30000, 1 << 20)})),
         4000, 4000, 12, 12, 12.1},
        {"animation around a lossless frame of 1 x 1", WebpAnimation(4000, 4000, Anmf(0, 0, 1, 1, {Vp8l(1, 1)})), 4000,
         4000, 12, 12, 12.1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ImageByteSource source = ImageMemorySource(c.bytes.data(), c.bytes.size());
        ImageWebpImage image;
        ASSERT_TRUE(ImageHeaderWebpImage(&source, &image));
        double pixels = (double)(c.width * c.height), file = (double)c.bytes.size();
        EXPECT_GE((double)image.decodeBytes, file + c.opening * pixels);
        EXPECT_GE((double)image.reducedBytes, file + c.thumbnail * pixels);
        EXPECT_LE((double)image.reducedBytes, file + c.thumbnailMost * pixels + (4 << 20));
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info));
        EXPECT_EQ(info.decodeBytes, image.decodeBytes);
    }
    // The largest canvas the program opens, as an animation whose first frame covers it.
    Bytes largest = WebpAnimation(16383, 15259, Anmf(0, 0, 16383, 15259, {Vp8l(16383, 15259, true, 1 << 20)}));
    ImageHeaderInfo info;
    ASSERT_TRUE(ImageHeaderReadMemory(largest.data(), largest.size(), &info));
    EXPECT_EQ(DecodeGateCheck(&info, true), DecodeAllowed);
}

// The decoders build the whole bitmap its header declares before they find what its data lacks:
// run-length data that leaves pixels without a value (ends of line and of the bitmap before
// the rows are full, deltas) and uncompressed data cut short leave those pixels uncovered, and
// a bitmap is refused for its cost only where they are more than ImageMaxUncoveredPixels; a
// damaged bitmap of few pixels goes to the decoders.
TEST(ImageHeader, ABitmapsDataCoversThePixelsItDeclares) {
    const Bytes rows2x4 = {4, 1, 0, 0, 4, 2, 0, 0, 0, 1};
    ASSERT_LT(8000ull * 2000, ImageMaxUncoveredPixels);
    ASSERT_GT(8000ull * 4000, ImageMaxUncoveredPixels);
    struct Case {
        const char *name;
        Bytes bytes;
        u64 uncovered;
        bool allowed;
    } cases[] = {
        {"RLE8 15000 x 15000 of only the end of the bitmap", BmpFile(15000, 15000, 8, 1, {0, 1}), 15000ull * 15000, false},
        {"RLE4 15000 x 15000 of only the end of the bitmap", BmpFile(15000, 15000, 4, 2, {0, 1}), 15000ull * 15000, false},
        {"RLE8 rows of runs", BmpFile(4, 2, 8, 1, rows2x4), 0, true},
        {"RLE4 rows of runs", BmpFile(4, 2, 4, 2, rows2x4), 0, true},
        {"RLE8 runs into the rows' padding", BmpFile(4, 2, 8, 1, {5, 1, 0, 0, 3, 1, 3, 1, 0, 1}), 0, true},
        {"RLE8 end of line before the row is full", BmpFile(4, 2, 8, 1, {3, 1, 0, 0, 4, 1, 0, 1}), 1, true},
        {"RLE8 delta over a row", BmpFile(4, 3, 8, 1, {4, 1, 0, 0, 0, 2, 0, 1, 4, 1, 0, 1}), 4, true},
        {"RLE8 literal runs", BmpFile(4, 1, 8, 1, {0, 3, 7, 8, 9, 0, 1, 1, 0, 1}), 0, true},
        {"RLE8 8000 x 8000 ending after three quarters of its rows", BmpFile(8000, 8000, 8, 1, RunRows(8000, 6000)),
         8000ull * 2000, true},
        {"the same ending after half of its rows", BmpFile(8000, 8000, 8, 1, RunRows(8000, 4000)), 8000ull * 4000,
         false},
        {"24-bit 15000 x 15000 of 1 KB", BmpFile(15000, 15000, 24, 0, Bytes(1024)), 15000ull * 15000, false},
        {"24-bit 1000 x 500, every row", BmpFile(1000, 500, 24, 0, Bytes(3000 * 500)), 0, true},
        {"24-bit 1000 x 500, a row short", BmpFile(1000, 500, 24, 0, Bytes(3000 * 499 + 2999)), 1000, true},
        {"24-bit 64 x 64, a third of its rows", BmpFile(64, 64, 24, 0, Bytes(192 * 21 + 54)), 64 * 43, true},
        {"1-bit 8000 x 8000, three quarters of its rows", BmpFile(8000, 8000, 1, 0, Bytes(1000 * 6000)),
         8000ull * 2000, true},
        {"the same, half of its rows", BmpFile(8000, 8000, 1, 0, Bytes(1000 * 4000)), 8000ull * 4000, false},
        {"32-bit bit fields 8000 x 8000 of 1 KB", BmpFile(8000, 8000, 32, 3, Bytes(1024)), 8000ull * 8000, false},
        {"1-bit 8000 x 8000 top-down of 1 KB", BmpFile(8000, -8000, 1, 0, Bytes(1024)), 8000ull * 7999, false},
    };
    for (const Case &c : cases) {
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.uncoveredPixels, c.uncovered) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.allowed) << c.name;
    }
}

// An RGB PSD without layers whose merged image is PackBits, every row of every plane `length`
// bytes long (repeats of 128 zeros, and a no-op where the length is odd), followed by `after`
// bytes.
Bytes PsdMergedRows(u32 w, u32 h, int depth, u32 length, u64 after) {
    Bytes b = Psd(w, h, 3, depth);
    Zeros(b, 12);  // no colour mode data, no resources, no layer and mask information
    Be16(b, 1);
    for (u32 i = 0; i < 3 * h; i++) Be16(b, length);
    for (u32 i = 0; i < 3 * h; i++)
        for (u32 k = 0; k < length; k++) b.push_back(k % 2 ? 0 : k + 1 < length ? 0x81 : 0x80);
    Zeros(b, after);
    return b;
}

// A PSD with its canvas set to w x h, its sections as they stand.
Bytes PsdCanvas(Bytes b, u32 w, u32 h) {
    for (int i = 0; i < 4; i++) b[14 + i] = (u8)(h >> (24 - 8 * i)), b[18 + i] = (u8)(w >> (24 - 8 * i));
    return b;
}

// The reader builds a PSD's merged image and layers plane by plane, each plane whatever data it
// has (a PackBits row of 0 bytes is a row of zeros): the pixels of each plane its data cannot
// cover count against the allowance of pixels no data covers, PackBits making at most 128
// bytes of every 2. Layers count where they land on the canvas, the merged image where the
// reader decodes it; files as real writers make them cover every plane.
TEST(ImageHeader, APsdsPlanesCountThePixelsTheirDataCannotCover) {
    const u64 least30000 = 2 * 235 * 3 * 1000;  // what the reader requires of 1000 rows of 30000
    struct Case {
        const char *name;
        Bytes bytes;
        u64 uncovered;
        bool allowed;
    } cases[] = {
        // 400 records of 24 planes over a canvas of 30000 x 29, every row 0 bytes long; in grey
        // 12 of the planes are decoded; the bad run's row holds a byte, which covers 64.
        {"400 layers of empty planes", FileBytes("psd-layers-400-empty.psd"), 400ull * 24 * 29 * 30000, false},
        {"the same in grey", FileBytes("psd-layers-400-empty-grey.psd"), 400ull * 12 * 29 * 30000, false},
        {"the same with a bad run", FileBytes("psd-layers-400-bad-run.psd"), 400ull * 24 * 29 * 30000 - 64, false},
        // A record of 60000 x 6666 on a canvas of 64 x 64: what lands counts.
        {"a record far beyond its canvas", FileBytes("psd-record.psd"), 24 * 64 * 64, true},
        {"40 of them", FileBytes("psd-records-40.psd"), 40 * 24 * 64 * 64, true},
        {"merged 30000 x 1000 of empty rows", PsdMergedRows(30000, 1000, 8, 0, least30000), 3ull * 1000 * 30000,
         false},
        {"the same without what the reader requires", PsdMergedRows(30000, 1000, 8, 0, least30000 - 1), 0, true},
        {"merged 2000 x 2000 of empty rows", PsdMergedRows(2000, 2000, 8, 0, 2 * 16 * 3 * 2000), 3ull * 2000 * 2000,
         true},
        {"merged rows of 1000 in 16 bytes", PsdMergedRows(1000, 10, 8, 16, 0), 0, true},
        // The least the reader requires is 2 bytes for every 128 of a row, in all.
        {"merged rows of 1000 in 15 bytes", PsdMergedRows(1000, 10, 8, 15, 30), 30 * (1000 - 960), true},
        {"merged rows of 1000 at 16 bits in 16 bytes", PsdMergedRows(1000, 10, 16, 16, 480), 30 * (1000 - 512),
         true},
        {"ImageMagick's 20 layers", FileBytes("legit-layers-20.psd"), 0, true},
        {"ImageMagick's picture", FileBytes("legit-photo-376x282.psd"), 0, true},
        // Its canvas enlarged to 15000 x 15000: the merged image's rows run past the file, so
        // the reader builds the canvas around the one layer, which alone has data.
        {"a canvas of 15000 x 15000 around a layer of 376 x 282",
         PsdCanvas(FileBytes("legit-photo-376x282.psd"), 15000, 15000), 15000ull * 15000 - 376 * 282, false},
        {"a canvas of 4000 x 4000 around it", PsdCanvas(FileBytes("legit-photo-376x282.psd"), 4000, 4000),
         4000ull * 4000 - 376 * 282, true},
    };
    for (const Case &c : cases) {
        ASSERT_FALSE(c.bytes.empty()) << c.name;
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(c.bytes.data(), c.bytes.size(), &info)) << c.name;
        EXPECT_EQ(info.uncoveredPixels, c.uncovered) << c.name;
        EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.allowed) << c.name;
    }
    // The files of the reader's tests, as ag-psd and ImageMagick write them.
    std::filesystem::path folder = std::filesystem::path(VELMORA_TEST_DATA) / "psd";
    i32 files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes bytes((std::istreambuf_iterator<char>(in)), {});
        ImageHeaderInfo info;
        ASSERT_TRUE(ImageHeaderReadMemory(bytes.data(), bytes.size(), &info)) << entry.path();
        EXPECT_EQ(info.uncoveredPixels, 0u) << entry.path();
        EXPECT_EQ(DecodeGateCheck(&info, true), DecodeAllowed) << entry.path();
        files++;
    }
    EXPECT_GE(files, 20);
}

// A bitmap's data is held to one rule wherever it comes from, a file, an icon's entry or the
// clipboard: what it leaves uncovered is within ImageMaxUncoveredPixels. (A clipboard block
// must besides hold every row it declares, since the system reads them all from it.)
TEST(ImageHeader, ABitmapsDataMeetsOneRuleInAFileAnIconAndOnTheClipboard) {
    const Bytes rows2x4 = {4, 1, 0, 0, 4, 2, 0, 0, 0, 1};
    struct Case {
        const char *name;
        i32 w, h;
        int bits, compression;
        Bytes data;
        bool covers;
        bool everyRow;  // every declared row is in the data
    } cases[] = {
        {"RLE8 rows of runs", 4, 2, 8, 1, rows2x4, true, true},
        {"RLE4 rows of runs", 4, 2, 4, 2, rows2x4, true, true},
        {"RLE8 of only the end of the bitmap", 64, 64, 8, 1, {0, 1}, true, true},
        {"RLE8 8000 x 8000 of only the end of the bitmap", 8000, 8000, 8, 1, {0, 1}, false, true},
        {"RLE8 end of line before the row is full", 4, 2, 8, 1, {3, 1, 0, 0, 4, 1, 0, 1}, true, true},
        {"32-bit, every row", 64, 64, 32, 0, Bytes(256 * 64), true, true},
        {"32-bit, half its rows", 64, 64, 32, 0, Bytes(256 * 32), true, false},
        {"32-bit bit fields, no rows", 64, 64, 32, 3, Bytes(12), true, false},
        {"1-bit 8000 x 8000 of 1 KB", 8000, 8000, 1, 0, Bytes(1024), false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = BmpFile(c.w, c.h, c.bits, c.compression, c.data);
        Bytes icon = Ico({{c.w, c.h, Dib(c.w, 2 * c.h, c.bits, c.compression, c.data)}});
        Bytes block = Dib(c.w, c.h, c.bits, c.compression, c.data);
        for (const Bytes *b : {&file, &icon}) {
            ImageHeaderInfo info;
            ASSERT_TRUE(ImageHeaderReadMemory(b->data(), b->size(), &info));
            EXPECT_EQ(DecodeGateCheck(&info, true) == DecodeAllowed, c.covers) << (b == &file ? "file" : "icon");
        }
        EXPECT_EQ(ClipDibAcceptable(block.data(), block.size()), c.covers && c.everyRow) << "clipboard";
    }
}

// A packed bitmap (an icon's entry, a clipboard block) of w x h whose header states `colors`
// colours used: the header, the colour masks a 40-byte header has for bit fields, a colour table
// of `entries` entries, then `rowBytes` bytes of pixel data. The header states twice the height
// for an icon.
Bytes PackedDib(i32 w, i32 storedHeight, int bits, int compression, u32 colors, u32 entries, size_t rowBytes,
                u32 imageBytes = 0) {
    Bytes b;
    Le32(b, 40), Le32(b, (u32)w), Le32(b, (u32)storedHeight), Le16(b, 1), Le16(b, (u32)bits);
    Le32(b, (u32)compression), Le32(b, imageBytes), Le32(b, 2835), Le32(b, 2835), Le32(b, colors), Le32(b, 0);
    if (compression == 3) Le32(b, 0x00FF0000u), Le32(b, 0x0000FF00u), Le32(b, 0x000000FFu);
    Zeros(b, 4ull * entries + rowBytes);
    return b;
}

// Where a packed bitmap's pixel data starts, as the decoders find it under the header: after
// the colour table of the colours its header says are used, whatever its depth (a table beside
// 16 bits or more is one the decoders skip) and also beyond 2^bits; with none stated, 2^bits
// entries up to 8 bits and none beyond (and none for 0 bits, whose data is a JPEG or PNG).
// The icon's walk counts the rows from there, and the clipboard holds the block to every row
// from there; a block stating more than 256 colours is refused, since the system's conversion
// reads 256 of them at most and would find its rows elsewhere than the icons' decoders.
TEST(ImageHeader, ABitmapsPixelDataFollowsTheColourTableItsHeaderStates) {
    const i32 w = 8, h = 3;
    struct Case {
        const char *name;
        int bits, compression;
        u32 colors, entries;  // stated, and in the table before the pixels
    } cases[] = {
        {"1 bit, no count", 1, 0, 0, 2},
        {"1 bit, 2 colours", 1, 0, 2, 2},
        {"1 bit, 5 colours", 1, 0, 5, 5},
        {"4 bits, no count", 4, 0, 0, 16},
        {"4 bits, 16 colours", 4, 0, 16, 16},
        {"4 bits, 40 colours", 4, 0, 40, 40},
        {"8 bits, no count", 8, 0, 0, 256},
        {"8 bits, 256 colours", 8, 0, 256, 256},
        {"8 bits, 300 colours", 8, 0, 300, 300},
        {"16 bits, no count", 16, 0, 0, 0},
        {"16 bits, 16 colours", 16, 0, 16, 16},
        {"24 bits, no count", 24, 0, 0, 0},
        {"24 bits, 16 colours", 24, 0, 16, 16},
        {"32 bits, no count", 32, 0, 0, 0},
        {"32 bits, 16 colours", 32, 0, 16, 16},
        {"32 bits, 300 colours", 32, 0, 300, 300},
        {"16-bit bit fields", 16, 3, 0, 0},
        {"32-bit bit fields", 32, 3, 0, 0},
        {"32-bit bit fields, 16 colours", 32, 3, 16, 16},
        {"0 bits, PNG data", 0, 5, 0, 0},
        {"0 bits, PNG data, 16 colours", 0, 5, 16, 16},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool plain = c.compression != 5;
        size_t stride = plain ? ((size_t)w * c.bits + 31) / 32 * 4 : 0;
        size_t data = plain ? stride * h : 40;
        for (size_t missing : {(size_t)0, (size_t)1}) {
            SCOPED_TRACE(missing ? "a byte short" : "whole");
            // The icon: its colour rows and no mask, so that a row is uncovered as soon as its
            // bytes are not all there.
            Bytes icon = Ico({{w, h, PackedDib(w, 2 * h, c.bits, c.compression, c.colors, c.entries, data - missing,
                                               plain ? 0 : (u32)data)}});
            ImageHeaderInfo info;
            ASSERT_TRUE(ImageHeaderReadMemory(icon.data(), icon.size(), &info));
            EXPECT_EQ(info.uncoveredPixels, plain && missing ? (u64)w : 0u) << "icon";
            Bytes block = PackedDib(w, h, c.bits, c.compression, c.colors, c.entries, data - missing,
                                    plain ? 0 : (u32)data);
            bool fits = !missing && c.colors <= 256;
            EXPECT_EQ(ClipDibFits(block.data(), block.size()), fits) << "clipboard";
            EXPECT_EQ(ClipDibAcceptable(block.data(), block.size()), fits) << "clipboard";
        }
    }
}

// The images a file holds of which the program opens the first alone: the frames of an
// animation (GIF, PNG, WebP) and the pages of a TIFF, in files as ImageMagick, img2webp and an
// animated PNG encoder write them; a still image, a format of no frames and bytes cut short or
// looping count what is there.
TEST(ImageHeader, CountsTheFramesAndPagesAFileHolds) {
    std::vector<TiffEntry> page = {{256, 4, 1, 8}, {257, 4, 1, 6}};
    Bytes gif = FileBytes("gif-anim-local.gif");
    struct Case {
        const char *name;
        Bytes bytes;
        u64 images;
        bool pages;
    } cases[] = {
        {"animated GIF", FileBytes("legit-anim-300.gif"), 300, false},
        {"GIF of frames with tables of their own", gif, 2, false},
        {"GIF of comments between its frames", FileBytes("gif-frames-4000-comments.gif"), 4000, false},
        {"GIF cut in its second frame", Cut(gif, gif.size() - 4), 2, false},
        {"still GIF", FileBytes("gif-still.gif"), 1, false},
        {"TIFF of three pages", FileBytes("legit-pages.tif"), 3, true},
        {"TIFF of one page", FileBytes("legit-strips.tif"), 1, true},
        {"BigTIFF", FileBytes("legit-bigtiff.tif"), 1, true},
        {"TIFF whose chain loops back", TiffDirs(false, {page, page, page}, 1), 3, true},
        {"TIFF chain past the walk's limit",
         TiffDirs(false, std::vector<std::vector<TiffEntry>>(ImageMaxTiffDirectories + 5, page)), ImageMaxTiffDirectories,
         true},
        {"animated PNG", FileBytes("legit-apng-320x240-100.png"), 100, false},
        {"still PNG", FileBytes("png-still-palette.png"), 1, false},
        {"animated WebP", DataBytes("codecs/animated-16x8.webp"), 2, false},
        {"still WebP", DataBytes("codecs/still-64x32.webp"), 1, false},
        {"WebP animation of frames offset on the canvas", FileBytes("legit-webp-anim.webp"), 3, false},
        {"JPEG", FileBytes("legit-photo.jpg"), 1, false},
        {"icon", FileBytes("legit-icon.ico"), 1, false},
        {"nothing", Bytes(), 1, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.bytes.size() || !strcmp(c.name, "nothing"));
        ImageByteSource source = ImageMemorySource(c.bytes.data(), c.bytes.size());
        bool pages = !c.pages;
        EXPECT_EQ(ImageHeaderImageCount(&source, &pages), c.images);
        EXPECT_EQ(pages, c.pages);
    }
}

// Every input the fuzz target has found breaking a promise of the walk (tests/data/header-fuzz)
// keeps every promise.
TEST(ImageHeader, WhatTheFuzzerFoundKeepsTheWalksPromises) {
    std::filesystem::path folder = std::filesystem::path(VELMORA_TEST_DATA) / "header-fuzz";
    size_t files = 0;
    for (const auto &entry : std::filesystem::directory_iterator(folder)) {
        std::ifstream in(entry.path(), std::ios::binary);
        Bytes b((std::istreambuf_iterator<char>(in)), {});
        const char *broken = image_header_check::Check(b.data(), b.size());
        EXPECT_EQ(broken, nullptr) << entry.path().filename().string() << ": " << (broken ? broken : "");
        files++;
    }
    EXPECT_GT(files, 0u);
}

TEST(ImageLimits, SidesAndPixelCountInSixtyFourBits) {
    struct {
        u64 w, h;
        bool allowed;
    } cases[] = {
        {30000, 8333, true},     {30000, 8334, false},    {15811, 15811, true}, {15812, 15812, false},
        {30001, 1, false},       {1, 30001, false},       {0, 10, false},       {10, 0, false},
        {1, 1, true},            {32768, 32768, false},   {1ull << 32, 1ull << 32, false},
        {0xFFFFFFFFFFFFFFFFull, 2, false},
    };
    for (const auto &c : cases) EXPECT_EQ(ImageSizeAllowed(c.w, c.h), c.allowed) << c.w << " x " << c.h;
}

}  // namespace
