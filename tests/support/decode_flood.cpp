// The floods, the walk's verdict, the probe runner and the bounds (see decode_flood.h).
#include "tests/support/decode_flood.h"

#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>

#include "files/walk/decode_gate.h"
#include "files/walk/image_header.h"
#include "files/walk/image_limits.h"
#include "files/formats/layered.h"
#include "engine/document.h"
#include "tests/support/delete_tree.h"
#include "tests/support/host_programs.h"
#include "tests/support/other_process.h"

using Bytes = std::vector<u8>;

// ---- Bytes ----

static void PutLe(Bytes &b, u64 v, int bytes) {
    for (int i = 0; i < bytes; i++) b.push_back((u8)(v >> (8 * i)));
}
static void PutBe(Bytes &b, u64 v, int bytes) {
    for (int i = bytes - 1; i >= 0; i--) b.push_back((u8)(v >> (8 * i)));
}
static u64 GetLe(const u8 *p, int bytes) {
    u64 v = 0;
    for (int i = 0; i < bytes; i++) v |= (u64)p[i] << (8 * i);
    return v;
}
static u64 GetBe(const u8 *p, int bytes) {
    u64 v = 0;
    for (int i = 0; i < bytes; i++) v = v << 8 | p[i];
    return v;
}
static void SetLe(Bytes &b, size_t at, u64 v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + i] = (u8)(v >> (8 * i));
}
static void SetBe(Bytes &b, size_t at, u64 v, int bytes) {
    for (int i = 0; i < bytes; i++) b[at + i] = (u8)(v >> (8 * (bytes - 1 - i)));
}
static void Append(Bytes &b, const Bytes &x) { b.insert(b.end(), x.begin(), x.end()); }
static Bytes Text(const char *s) { return Bytes(s, s + strlen(s)); }

static Bytes ReadAll(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

static u32 Crc32(const u8 *p, size_t n, u32 crc = 0) {
    static u32 table[256];
    if (!table[1])
        for (u32 i = 0; i < 256; i++) {
            u32 c = i;
            for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    crc = ~crc;
    for (size_t i = 0; i < n; i++) crc = table[(crc ^ p[i]) & 255] ^ (crc >> 8);
    return ~crc;
}

// Bits of a deflate stream: values least significant bit first, Huffman codes most significant
// bit first.
struct BitWriter {
    Bytes out;
    u32 acc = 0;
    int have = 0;
    void Bits(u32 v, int count) {
        for (int i = 0; i < count; i++) {
            acc |= ((v >> i) & 1) << have;
            if (++have == 8) out.push_back((u8)acc), acc = 0, have = 0;
        }
    }
    void Code(u32 c, int length) {
        for (int i = length - 1; i >= 0; i--) Bits((c >> i) & 1, 1);
    }
    void Flush() {
        if (have) out.push_back((u8)acc), acc = 0, have = 0;
    }
};

// The order in which a dynamic block gives the lengths of its code length codes.
static const int kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// A zlib stream of n zero bytes in one dynamic block at the densest deflate allows: a literal,
// then matches of 258 at distance 1 of 2 bits each (the length code of 1 bit, the distance code
// of 1), so it inflates some 1,030 times its size. Its codes: literal 0 '10', end of block '11',
// length 258 '0'; distances 1 '0' and 2 '1'.
static Bytes ZlibZeros(u64 n) {
    BitWriter w;
    w.out = {0x78, 0x01};
    w.Bits(1, 1);   // the last block
    w.Bits(2, 2);   // dynamic codes
    w.Bits(29, 5);  // 286 literal and length codes
    w.Bits(1, 5);   // 2 distance codes
    w.Bits(14, 4);  // 18 code length codes: up to that of length 1
    for (int i = 0; i < 18; i++) {
        int symbol = kCodeLengthOrder[i];
        w.Bits(symbol == 18 ? 1 : symbol == 1 || symbol == 2 ? 2 : 0, 3);
    }
    // The lengths, in the code length codes 18 '0' (a run of 11..138 zeros), 1 '10', 2 '11'.
    auto zeros = [&](u32 count) { w.Code(0, 1), w.Bits(count - 11, 7); };
    w.Code(3, 2);            // literal 0: 2 bits
    zeros(138), zeros(117);  // literals 1..255: none
    w.Code(3, 2);            // end of block: 2 bits
    zeros(28);               // lengths 3..257: none
    w.Code(2, 2);            // length 258: 1 bit
    w.Code(2, 2), w.Code(2, 2);  // distances 1 and 2: 1 bit each
    u64 left = n;
    if (left) w.Code(2, 2), left--;
    for (; left >= 258; left -= 258) w.Code(0, 1), w.Code(0, 1);
    for (; left; left--) w.Code(2, 2);
    w.Code(3, 2);
    w.Flush();
    PutBe(w.out, (n % 65521) << 16 | 1, 4);  // Adler-32 of zeros
    return w.out;
}

// A zlib stream of n empty dynamic blocks and nothing else: each states its codes in full (an
// end of block of 1 bit among 257 literal and length codes, one distance code) and ends at once,
// some 11 bytes that inflate to nothing but cost an inflater its tables.
static Bytes ZlibEmptyBlocks(u64 n) {
    BitWriter w;
    w.out = {0x78, 0x01};
    for (u64 i = 0; i < n; i++) {
        w.Bits(i + 1 == n, 1);
        w.Bits(2, 2);
        w.Bits(0, 5), w.Bits(0, 5);  // 257 literal and length codes, 1 distance code
        w.Bits(14, 4);
        for (int k = 0; k < 18; k++) {
            int symbol = kCodeLengthOrder[k];
            w.Bits(symbol == 1 || symbol == 18 ? 1 : 0, 3);
        }
        // Code length codes 1 '0' and 18 '1': 256 zeros, then lengths of 1 for the end of block
        // and the distance code.
        w.Code(1, 1), w.Bits(138 - 11, 7);
        w.Code(1, 1), w.Bits(118 - 11, 7);
        w.Code(0, 1), w.Code(0, 1);
        w.Code(0, 1);  // end of block
    }
    w.Flush();
    PutBe(w.out, 1, 4);  // Adler-32 of nothing
    return w.out;
}

// ---- PNG ----

struct PngChunk {
    std::string type;
    Bytes data;
};

static std::vector<PngChunk> PngParse(const Bytes &b) {
    std::vector<PngChunk> chunks;
    for (size_t p = 8; p + 12 <= b.size();) {
        size_t n = (size_t)GetBe(&b[p], 4);
        if (n > b.size() - p - 12) break;
        chunks.push_back({std::string(b.begin() + p + 4, b.begin() + p + 8), Bytes(b.begin() + p + 8, b.begin() + p + 8 + n)});
        p += 12 + n;
    }
    return chunks;
}

static Bytes PngChunkBytes(const std::string &type, const Bytes &data) {
    Bytes c;
    PutBe(c, data.size(), 4);
    c.insert(c.end(), type.begin(), type.end());
    Append(c, data);
    PutBe(c, Crc32(c.data() + 4, c.size() - 4), 4);
    return c;
}

static Bytes PngBuild(const std::vector<PngChunk> &chunks) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const PngChunk &c : chunks) Append(b, PngChunkBytes(c.type, c.data));
    return b;
}

static const PngChunk *PngFind(const std::vector<PngChunk> &chunks, const char *type) {
    for (const PngChunk &c : chunks)
        if (c.type == type) return &c;
    return nullptr;
}

// The seed with `n` copies of the chunk inserted before its first IDAT.
static Bytes PngRepeat(const Bytes &seed, const PngChunk &chunk, u64 n) {
    std::vector<PngChunk> in = PngParse(seed), out;
    for (const PngChunk &c : in) {
        if (c.type == "IDAT" && chunk.type != "") out.insert(out.end(), (size_t)n, chunk), n = 0;
        out.push_back(c);
    }
    return PngBuild(out);
}

// Text chunk layouts: a keyword, then uncompressed, deflated or international text.
static Bytes PngText(const Bytes &text) {
    Bytes d = Text("Comment");
    d.push_back(0);
    Append(d, text);
    return d;
}
static Bytes PngZText(const Bytes &zlib) {
    Bytes d = Text("Comment");
    d.push_back(0), d.push_back(0);
    Append(d, zlib);
    return d;
}
static Bytes PngIText(const Bytes &text) {
    Bytes d = Text("Comment");
    for (u8 b : {0, 0, 0, 0, 0}) d.push_back(b);  // keyword end, not compressed, method, no language, no translation
    Append(d, text);
    return d;
}

// The seed's image data split into `n` chunks: one byte in each while bytes last, then empty
// ones.
static Bytes PngIdatSplit(const Bytes &seed, u64 n) {
    std::vector<PngChunk> in = PngParse(seed), out;
    Bytes data;
    for (const PngChunk &c : in)
        if (c.type == "IDAT") Append(data, c.data);
    bool placed = false;
    for (const PngChunk &c : in) {
        if (c.type != "IDAT") {
            out.push_back(c);
            continue;
        }
        if (placed) continue;
        placed = true;
        for (u64 i = 0; i < n; i++)
            out.push_back({"IDAT", i < data.size() ? Bytes{data[i]} : Bytes{}});
        if (n < data.size()) out.back().data.insert(out.back().data.end(), data.begin() + (size_t)n, data.end());
    }
    return PngBuild(out);
}

// The seed's image data split into `n` chunks as PngIdatSplit does, with a private chunk after
// each.
static Bytes PngIdatInterleaved(const Bytes &seed, u64 n) {
    std::vector<PngChunk> in = PngParse(PngIdatSplit(seed, n)), out;
    for (const PngChunk &c : in) {
        out.push_back(c);
        if (c.type == "IDAT") out.push_back({"vlEx", {0}});
    }
    return PngBuild(out);
}

// An animated PNG of `frames` frames of the seed's image, as the encoders of the format lay it
// out: acTL after IHDR, the first frame's fcTL before the image data (the default image is
// frame 0), then an fcTL and an fdAT of the same data for each further frame.
static Bytes PngAnimated(const Bytes &seed, u64 frames) {
    std::vector<PngChunk> in = PngParse(seed), out;
    const PngChunk &header = in[0];
    Bytes data;
    for (const PngChunk &c : in)
        if (c.type == "IDAT") Append(data, c.data);
    u32 sequence = 0;
    auto control = [&] {
        Bytes d;
        PutBe(d, sequence++, 4);
        d.insert(d.end(), header.data.begin(), header.data.begin() + 8);  // the frame's width and height
        PutBe(d, 0, 4), PutBe(d, 0, 4), PutBe(d, 1, 2), PutBe(d, 10, 2), d.push_back(0), d.push_back(0);
        return PngChunk{"fcTL", d};
    };
    out.push_back(header);
    Bytes actl;
    PutBe(actl, frames, 4), PutBe(actl, 0, 4);
    out.push_back({"acTL", actl});
    for (size_t i = 1; i < in.size(); i++) {
        if (in[i].type == "IDAT" && out.back().type != "IDAT") out.push_back(control());
        if (in[i].type != "IEND") out.push_back(in[i]);
    }
    for (u64 f = 1; f < frames; f++) {
        out.push_back(control());
        Bytes d;
        PutBe(d, sequence++, 4);
        Append(d, data);
        out.push_back({"fdAT", d});
    }
    out.push_back({"IEND", {}});
    return PngBuild(out);
}

static Bytes PngWithSize(const Bytes &seed, u32 width, u32 height) {
    std::vector<PngChunk> c = PngParse(seed);
    SetBe(c[0].data, 0, width, 4);
    SetBe(c[0].data, 4, height, 4);
    return PngBuild(c);
}

// A chunk after IHDR whose declared length runs past the end of the file.
static Bytes PngLengthBeyond(const Bytes &seed, u32 length) {
    Bytes b(seed.begin(), seed.begin() + 33);
    PutBe(b, length, 4);
    Append(b, Text("vlEx"));
    b.insert(b.end(), 64, 0);
    return b;
}

// ---- JPEG ----

// The file as pieces: SOI, each marker segment, each scan with its entropy-coded data, EOI.
static std::vector<Bytes> JpegParse(const Bytes &b) {
    std::vector<Bytes> pieces = {Bytes(b.begin(), b.begin() + 2)};
    size_t p = 2;
    while (p + 4 <= b.size() && b[p] == 0xFF) {
        u8 m = b[p + 1];
        if (m == 0xD9) break;
        size_t end = p + 2 + (size_t)GetBe(&b[p + 2], 2);
        if (m == 0xDA)
            while (end + 1 < b.size() && !(b[end] == 0xFF && b[end + 1] != 0 && (b[end + 1] < 0xD0 || b[end + 1] > 0xD7)))
                end++;
        pieces.push_back(Bytes(b.begin() + p, b.begin() + std::min(end, b.size())));
        p = end;
    }
    pieces.push_back({0xFF, 0xD9});
    return pieces;
}

static Bytes JpegJoin(const std::vector<Bytes> &pieces) {
    Bytes b;
    for (const Bytes &p : pieces) Append(b, p);
    return b;
}

static Bytes JpegSegment(u8 marker, const Bytes &payload) {
    Bytes s = {0xFF, marker};
    PutBe(s, payload.size() + 2, 2);
    Append(s, payload);
    return s;
}

static bool JpegIsFrame(u8 m) { return m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC; }

static size_t JpegFind(const std::vector<Bytes> &pieces, const std::function<bool(u8)> &is) {
    for (size_t i = 1; i < pieces.size(); i++)
        if (is(pieces[i][1])) return i;
    return 0;
}

// `n` pieces made by `make(i)` inserted before the first piece that `before` picks.
static Bytes JpegInsert(const Bytes &seed, u64 n, const std::function<bool(u8)> &before,
                        const std::function<Bytes(u64)> &make) {
    std::vector<Bytes> pieces = JpegParse(seed);
    size_t at = JpegFind(pieces, before);
    std::vector<Bytes> added;
    for (u64 i = 0; i < n; i++) added.push_back(make(i));
    pieces.insert(pieces.begin() + at, added.begin(), added.end());
    return JpegJoin(pieces);
}

static Bytes JpegWithSize(const Bytes &seed, u32 width, u32 height) {
    std::vector<Bytes> pieces = JpegParse(seed);
    Bytes &frame = pieces[JpegFind(pieces, JpegIsFrame)];
    SetBe(frame, 5, height, 2);
    SetBe(frame, 7, width, 2);
    return JpegJoin(pieces);
}

// The seed's last scan repeated until the file holds `n` scans more.
static Bytes JpegMoreScans(const Bytes &seed, u64 n) {
    std::vector<Bytes> pieces = JpegParse(seed);
    Bytes last = pieces[pieces.size() - 2];
    pieces.insert(pieces.end() - 1, (size_t)n, last);
    return JpegJoin(pieces);
}

// A frame of width x height with a restart interval of one MCU whose scan holds nothing but
// `n` restart markers.
static Bytes JpegRestartsOnly(const Bytes &seed, u64 n, u32 side) {
    std::vector<Bytes> pieces = JpegParse(JpegWithSize(seed, side, side));
    size_t scan = JpegFind(pieces, [](u8 m) { return m == 0xDA; });
    Bytes &s = pieces[scan];
    s.resize(2 + (size_t)GetBe(&s[2], 2));
    for (u64 i = 0; i < n; i++) s.push_back(0xFF), s.push_back((u8)(0xD0 + i % 8));
    pieces.insert(pieces.begin() + scan, JpegSegment(0xDD, {0, 1}));
    return JpegJoin(pieces);
}

// ---- GIF ----

struct Gif {
    Bytes head;                 // signature, screen descriptor and global colour table
    std::vector<Bytes> blocks;  // extensions and images, without the trailer
};

static bool GifSubBlocks(const Bytes &b, size_t *p) {
    while (*p < b.size()) {
        u8 n = b[*p];
        *p += 1 + n;
        if (n == 0) return true;
    }
    return false;
}

static Gif GifParse(const Bytes &b) {
    Gif g;
    size_t p = 13;
    if (b[10] & 0x80) p += (size_t)3 << (1 + (b[10] & 7));
    g.head.assign(b.begin(), b.begin() + p);
    while (p < b.size() && b[p] != 0x3B) {
        size_t start = p;
        if (b[p] == 0x21) {
            p += 2;
        } else if (b[p] == 0x2C) {
            u8 flags = b[p + 9];
            p += 10;
            if (flags & 0x80) p += (size_t)3 << (1 + (flags & 7));
            p += 1;
        } else {
            break;
        }
        if (!GifSubBlocks(b, &p)) break;
        g.blocks.push_back(Bytes(b.begin() + start, b.begin() + p));
    }
    return g;
}

static Bytes GifBuild(const Gif &g) {
    Bytes b = g.head;
    for (const Bytes &x : g.blocks) Append(b, x);
    b.push_back(0x3B);
    return b;
}

static Bytes GifExtension(u8 label, const Bytes &data) {
    Bytes e = {0x21, label};
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        e.push_back((u8)n);
        e.insert(e.end(), data.begin() + i, data.begin() + i + n);
    }
    e.push_back(0);
    return e;
}

// The seed with `n` blocks made by make(i) before its first image.
static Bytes GifInsert(const Bytes &seed, u64 n, const std::function<Bytes(u64)> &make) {
    Gif g = GifParse(seed);
    size_t at = 0;
    while (at < g.blocks.size() && g.blocks[at][0] != 0x2C) at++;
    std::vector<Bytes> added;
    for (u64 i = 0; i < n; i++) added.push_back(make(i));
    g.blocks.insert(g.blocks.begin() + at, added.begin(), added.end());
    return GifBuild(g);
}

// A frame of w x h at (x, y), its palette local when `localColors` (2..256) is given, and its
// data a clear code and the end code: as little data as an image can have.
static Bytes GifFrame(u32 x, u32 y, u32 w, u32 h, u32 localColors = 0) {
    Bytes f = {0x21, 0xF9, 4, 0, 4, 0, 0, 0, 0x2C};
    PutLe(f, x, 2), PutLe(f, y, 2), PutLe(f, w, 2), PutLe(f, h, 2);
    u8 bits = 0;
    while ((2u << bits) < localColors) bits++;
    f.push_back(localColors ? (u8)(0x80 | bits) : 0);
    if (localColors) f.insert(f.end(), (size_t)3 << (bits + 1), 0x80);
    for (u8 b : {2, 2, 0x44, 0x01, 0}) f.push_back(b);  // code size 2: clear, end
    return f;
}

// The seed's frames (each with its graphic control) repeated until there are `n`.
static Bytes GifMoreFrames(const Bytes &seed, u64 n) {
    Gif g = GifParse(seed);
    std::vector<Bytes> frames;
    Bytes pending;
    std::vector<Bytes> rest;
    for (const Bytes &x : g.blocks) {
        if (x[0] == 0x21 && x[1] == 0xF9) pending = x;
        else if (x[0] == 0x2C) frames.push_back(pending), Append(frames.back(), x), pending.clear();
        else rest.push_back(x);
    }
    g.blocks = rest;
    for (u64 i = 0; i < n; i++) g.blocks.push_back(frames[i % frames.size()]);
    return GifBuild(g);
}

static Bytes GifWithScreen(const Bytes &seed, u32 w, u32 h) {
    Bytes b = seed;
    SetLe(b, 6, w, 2), SetLe(b, 8, h, 2);
    return b;
}

// The least GIF of a w x h screen: a palette of 2 colours and one 1 x 1 frame.
static Bytes GifScreenOnly(u32 w, u32 h) {
    Bytes b = Text("GIF89a");
    PutLe(b, w, 2), PutLe(b, h, 2);
    for (u8 x : {0x80, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}) b.push_back(x);
    Bytes f = GifFrame(0, 0, 1, 1);
    b.insert(b.end(), f.begin() + 8, f.end());  // without its graphic control
    b.push_back(0x3B);
    return b;
}

// A GIF of one 16 x 16 frame in 4 colours whose LZW data starts with clear codes filling `bytes`
// bytes, then holds each pixel after a clear code of its own (so that the code size stays at 3
// bits), then the end code.
static Bytes GifClearCodesFirst(u64 bytes) {
    Bytes b = Text("GIF89a");
    PutLe(b, 16, 2), PutLe(b, 16, 2);
    b.push_back(0x81), b.push_back(0), b.push_back(0);
    for (u32 i = 0; i < 4; i++) PutBe(b, i * 0x555555u, 3);
    b.push_back(0x2C);
    PutLe(b, 0, 2), PutLe(b, 0, 2), PutLe(b, 16, 2), PutLe(b, 16, 2);
    b.push_back(0);
    b.push_back(2);  // code size 2: clear 4, end 5, codes of 3 bits
    BitWriter w;
    for (u64 i = 0; i < bytes * 8 / 3; i++) w.Bits(4, 3);
    for (u32 i = 0; i < 256; i++) w.Bits(4, 3), w.Bits((i + i / 16) & 3, 3);
    w.Bits(5, 3);
    w.Flush();
    for (size_t i = 0; i < w.out.size(); i += 255) {
        size_t n = std::min<size_t>(255, w.out.size() - i);
        b.push_back((u8)n);
        b.insert(b.end(), w.out.begin() + i, w.out.begin() + i + n);
    }
    b.push_back(0), b.push_back(0x3B);
    return b;
}

// ---- BMP ----

// A bitmap of w x h (negative h: top-down) with a 40-byte header, `bits` per pixel, the
// compression given, a palette of `colors` grey entries and `data` as its pixels.
static Bytes Bmp(i32 w, i32 h, u32 bits, u32 compression, u32 colors, const Bytes &data) {
    Bytes b = {'B', 'M'};
    u32 offset = 14 + 40 + 4 * colors;
    PutLe(b, offset + data.size(), 4), PutLe(b, 0, 4), PutLe(b, offset, 4);
    PutLe(b, 40, 4), PutLe(b, (u32)w, 4), PutLe(b, (u32)h, 4), PutLe(b, 1, 2), PutLe(b, bits, 2);
    PutLe(b, compression, 4), PutLe(b, data.size(), 4), PutLe(b, 2835, 4), PutLe(b, 2835, 4);
    PutLe(b, colors, 4), PutLe(b, 0, 4);
    for (u32 i = 0; i < colors; i++) PutLe(b, (i * 255 / (colors - 1)) * 0x010101u, 4);
    Append(b, data);
    return b;
}

static Bytes BmpPatched(const Bytes &seed, size_t at, u32 value) {
    Bytes b = seed;
    SetLe(b, at, value, 4);
    return b;
}

// ---- TIFF ----

// A TIFF being rewritten: the seed's bytes with data appended, and the entries of a first
// directory that TiffFinish appends and points the header at. The seed's own entries come
// first, so that out-of-line values keep pointing into the seed's bytes.
struct TiffDraft {
    bool little, big;
    Bytes out;
    struct Entry {
        uint16_t tag, type;
        u64 count;
        u64 value;  // the value itself when it fits the field, else its offset
    };
    std::vector<Entry> entries;
    u64 next;  // the seed's second directory, kept as the next one

    int FieldBytes() const { return big ? 8 : 4; }
    void Put(Bytes &b, u64 v, int n) const { little ? PutLe(b, v, n) : PutBe(b, v, n); }
    u64 Get(const u8 *p, int n) const { return little ? GetLe(p, n) : GetBe(p, n); }
    u64 Add(const Bytes &data) {
        if (out.size() & 1) out.push_back(0);
        u64 at = out.size();
        Append(out, data);
        return at;
    }
    void Set(uint16_t tag, uint16_t type, u64 count, u64 value) {
        for (Entry &e : entries)
            if (e.tag == tag) {
                e = {tag, type, count, value};
                return;
            }
        entries.push_back({tag, type, count, value});
    }
    // An entry's first value, inline or at its offset in the seed (LONG or SHORT).
    u64 First(uint16_t tag) const {
        for (const Entry &e : entries) {
            if (e.tag != tag) continue;
            int size = (int)ImageTiffTypeBytes(e.type);
            if (e.count * size <= (u64)FieldBytes()) return little ? e.value & ((1ull << (8 * size)) - 1) : e.value;
            return Get(&out[e.value], size);
        }
        return 0;
    }
    // A directory of these entries at the end; its offset.
    u64 Directory(std::vector<Entry> list, u64 nextIfd) {
        std::stable_sort(list.begin(), list.end(), [](const Entry &a, const Entry &b) { return a.tag < b.tag; });
        Bytes d;
        Put(d, list.size(), big ? 8 : 2);
        for (const Entry &e : list) {
            Put(d, e.tag, 2), Put(d, e.type, 2), Put(d, e.count, FieldBytes());
            u64 size = ImageTiffTypeBytes(e.type) * e.count;
            if (e.count && size <= (u64)FieldBytes() && size > 0 && !little) {
                Bytes v;  // big-endian values sit at the start of the field
                Put(v, e.value, (int)ImageTiffTypeBytes(e.type));
                v.resize(FieldBytes(), 0);
                Append(d, v);
            } else {
                Put(d, e.value, FieldBytes());
            }
        }
        Put(d, nextIfd, FieldBytes());
        return Add(d);
    }
};

static TiffDraft TiffOpen(const Bytes &seed) {
    TiffDraft t;
    t.little = seed[0] == 'I';
    t.big = t.Get(&seed[2], 2) == 43;
    t.out = seed;
    u64 ifd = t.big ? t.Get(&seed[8], 8) : t.Get(&seed[4], 4);
    int countBytes = t.big ? 8 : 2, entryBytes = t.big ? 20 : 12;
    u64 n = t.Get(&seed[ifd], countBytes);
    for (u64 i = 0; i < n; i++) {
        const u8 *e = &seed[ifd + countBytes + i * entryBytes];
        TiffDraft::Entry entry = {(uint16_t)t.Get(e, 2), (uint16_t)t.Get(e + 2, 2), t.Get(e + 4, t.FieldBytes()), 0};
        u64 size = ImageTiffTypeBytes(entry.type) * entry.count;
        const u8 *field = e + 4 + t.FieldBytes();
        // An inline value is kept as the number it is (its first value), big-endian ones read
        // from the start of the field.
        entry.value = size <= (u64)t.FieldBytes() && !t.little ? t.Get(field, (int)std::min<u64>(size, 8))
                                                               : t.Get(field, t.FieldBytes());
        t.entries.push_back(entry);
    }
    t.next = t.Get(&seed[ifd + countBytes + n * entryBytes], t.FieldBytes());
    return t;
}

static Bytes TiffFinish(TiffDraft &t) {
    u64 ifd = t.Directory(t.entries, t.next);
    Bytes b = t.out;
    if (t.big) t.little ? SetLe(b, 8, ifd, 8) : SetBe(b, 8, ifd, 8);
    else t.little ? SetLe(b, 4, ifd, 4) : SetBe(b, 4, ifd, 4);
    return b;
}

static Bytes TiffEdit(const Bytes &seed, const std::function<void(TiffDraft &)> &edit) {
    TiffDraft t = TiffOpen(seed);
    edit(t);
    return TiffFinish(t);
}

// ---- ICO ----

struct IcoImage {
    u8 w, h;
    uint16_t bits;
    Bytes data;
};

static std::vector<IcoImage> IcoParse(const Bytes &b) {
    std::vector<IcoImage> images;
    u32 n = (u32)GetLe(&b[4], 2);
    for (u32 i = 0; i < n; i++) {
        const u8 *e = &b[6 + 16 * i];
        u64 size = GetLe(e + 8, 4), at = GetLe(e + 12, 4);
        images.push_back({e[0], e[1], (uint16_t)GetLe(e + 6, 2), Bytes(b.begin() + at, b.begin() + at + size)});
    }
    return images;
}

// An icon of the entries given; an entry's `at` index names the image it points to, so that
// many entries can share one. `sizeOverride` and `offsetOverride` (when not 0) replace what an
// entry declares.
struct IcoEntry {
    size_t image;
    u32 sizeOverride, offsetOverride;
};
static Bytes IcoBuild(const std::vector<IcoImage> &images, const std::vector<IcoEntry> &entries) {
    Bytes b;
    PutLe(b, 0, 2), PutLe(b, 1, 2), PutLe(b, entries.size(), 2);
    std::vector<u64> at;
    u64 p = 6 + 16 * entries.size();
    for (const IcoImage &im : images) at.push_back(p), p += im.data.size();
    for (const IcoEntry &e : entries) {
        const IcoImage &im = images[e.image];
        b.push_back(im.w), b.push_back(im.h), b.push_back(0), b.push_back(0);
        PutLe(b, 1, 2), PutLe(b, im.bits, 2);
        PutLe(b, e.sizeOverride ? e.sizeOverride : im.data.size(), 4);
        PutLe(b, e.offsetOverride ? e.offsetOverride : at[e.image], 4);
    }
    for (const IcoImage &im : images) Append(b, im.data);
    return b;
}

static std::vector<IcoEntry> IcoSame(size_t image, u64 n) { return std::vector<IcoEntry>((size_t)n, {image, 0, 0}); }

// ---- Pixmaps and layered documents ----

// The pixels of a portable pixmap (P6, 8 bits) as ImageMagick writes it, as opaque 0xAARRGGBB
// words in a buffer of XMalloc; null when the bytes are not one.
static u32 *PpmPixels(const Bytes &b, i32 *width, i32 *height) {
    int w = 0, h = 0, most = 0, used = 0;
    std::string head(b.begin(), b.begin() + std::min<size_t>(b.size(), 64));
    if (sscanf(head.c_str(), "P6 %d %d %d%n", &w, &h, &most, &used) != 3 || most != 255 || w < 1 || h < 1)
        return nullptr;
    size_t at = (size_t)used + 1;
    if (b.size() < at + (size_t)w * h * 3) return nullptr;
    u32 *pixels = (u32 *)XMalloc((size_t)w * h * 4);
    for (size_t i = 0; i < (size_t)w * h; i++, at += 3)
        pixels[i] = 0xFF000000u | (u32)b[at] << 16 | (u32)b[at + 1] << 8 | b[at + 2];
    *width = w;
    *height = h;
    return pixels;
}

static Bytes ReadAllAt(const std::wstring &path) {
    Bytes b;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    LARGE_INTEGER size = {};
    if (f != INVALID_HANDLE_VALUE && GetFileSizeEx(f, &size) && size.QuadPart < (1ll << 31)) {
        b.resize((size_t)size.QuadPart);
        DWORD got = 0;
        if (!ReadFile(f, b.data(), (DWORD)b.size(), &got, nullptr) || got != b.size()) b.clear();
    }
    if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
    return b;
}

// A pixmap's image as the program's own writer stores it in a layered document, at `path`.
static bool WriteLayered(const Bytes &ppm, const std::wstring &path) {
    i32 w = 0, h = 0;
    u32 *pixels = PpmPixels(ppm, &w, &h);
    Document *doc = pixels ? DocFromPixels(w, h, pixels, 72) : nullptr;
    bool ok = doc && LayeredWriteFile(doc, path.c_str());
    if (doc) DocDestroy(doc);
    return ok;
}

// The layered document of a pixmap's image as the program's own writer stores it.
static Bytes LayeredBytes(const Bytes &ppm) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring path = std::wstring(temp) + L"velmora-flood-seed-" + std::to_wstring(GetCurrentProcessId()) + L".vly";
    Bytes b = WriteLayered(ppm, path) ? ReadAllAt(path) : Bytes{};
    DeleteFileW(path.c_str());
    return b;
}

// ---- WebP ----

// A RIFF file of "WEBP" and the chunks given (type and payload), each padded to an even length.
static Bytes WebpChunk(const char *type, const Bytes &payload) {
    Bytes c = Text(type);
    PutLe(c, payload.size(), 4);
    Append(c, payload);
    if (payload.size() & 1) c.push_back(0);
    return c;
}
static Bytes WebpFile(const Bytes &chunks) {
    Bytes b = Text("RIFF");
    PutLe(b, 4 + chunks.size(), 4);
    Append(b, Text("WEBP"));
    Append(b, chunks);
    return b;
}

// The chunks of a WebP file after its header, as they stand.
static std::vector<std::pair<std::string, Bytes>> WebpParse(const Bytes &b) {
    std::vector<std::pair<std::string, Bytes>> chunks;
    for (size_t p = 12; p + 8 <= b.size();) {
        size_t n = (size_t)GetLe(&b[p + 4], 4);
        if (n > b.size() - p - 8) break;
        chunks.push_back({std::string(b.begin() + p, b.begin() + p + 4), Bytes(b.begin() + p + 8, b.begin() + p + 8 + n)});
        p += 8 + n + (n & 1);
    }
    return chunks;
}

// A lossless bitstream of width x height pixels that holds no data at all: no transforms, no
// colour cache, and each of its five prefix codes one symbol long (a zero-length code), so that
// every pixel is opaque black and takes no bits.
static Bytes Vp8lBlank(u32 width, u32 height) {
    BitWriter w;
    w.Bits(0x2F, 8);
    w.Bits(width - 1, 14), w.Bits(height - 1, 14);
    w.Bits(0, 1), w.Bits(0, 3);            // no alpha, version 0
    w.Bits(0, 1), w.Bits(0, 1), w.Bits(0, 1);  // no transform, no colour cache, no meta codes
    for (int code = 0; code < 5; code++) {
        bool alpha = code == 3;
        w.Bits(1, 1), w.Bits(0, 1);  // a simple code of one symbol
        w.Bits(alpha, 1);            // of 8 bits for alpha (255), else of 1 bit (0)
        alpha ? w.Bits(255, 8) : w.Bits(0, 1);
    }
    w.Flush();
    return w.out;
}

// An animation's canvas of width x height (extended format) holding the frames given.
static Bytes WebpAnimation(u32 width, u32 height, const std::vector<Bytes> &frames, u64 unknownChunks = 0) {
    Bytes x = {0x02, 0, 0, 0};  // animation
    PutLe(x, width - 1, 3), PutLe(x, height - 1, 3);
    Bytes chunks = WebpChunk("VP8X", x);
    Append(chunks, WebpChunk("ANIM", {0, 0, 0, 0, 0, 0}));
    for (u64 i = 0; i < unknownChunks; i++) Append(chunks, WebpChunk("vlEx", {0}));
    for (const Bytes &f : frames) Append(chunks, WebpChunk("ANMF", f));
    return WebpFile(chunks);
}

// A frame of an animation: at (x, y), of width x height, its image the chunk given.
static Bytes WebpFrame(u32 x, u32 y, u32 width, u32 height, const Bytes &image) {
    Bytes f;
    PutLe(f, x / 2, 3), PutLe(f, y / 2, 3), PutLe(f, width - 1, 3), PutLe(f, height - 1, 3), PutLe(f, 40, 3);
    f.push_back(0);
    Append(f, image);
    return f;
}

// A still file with its image's declared size changed: the 14-bit fields of a lossless
// bitstream, or the key frame's of a lossy one.
static Bytes WebpWithSize(const Bytes &seed, u32 width, u32 height) {
    Bytes b = seed;
    for (size_t p = 12; p + 8 <= b.size(); p += 8 + (size_t)((GetLe(&b[p + 4], 4) + 1) & ~1ull)) {
        if (memcmp(&b[p], "VP8L", 4) == 0) {
            u32 bits = (u32)GetLe(&b[p + 9], 4);
            bits = (bits & ~0x0FFFFFFFu) | (width - 1) | (height - 1) << 14;
            SetLe(b, p + 9, bits, 4);
        } else if (memcmp(&b[p], "VP8 ", 4) == 0) {
            SetLe(b, p + 8 + 6, width & 0x3FFF, 2), SetLe(b, p + 8 + 8, height & 0x3FFF, 2);
        }
    }
    return b;
}

// ---- PSD ----

// An RGB PSD of width x height at 8 bits whose merged image and `layers` layer records, each of
// `channels` channels (transparency, red, green, blue, then further ones the reader passes
// over), are PackBits whose rows are all 0 bytes long: rows no data covers. With `badRun`, the
// last record's blue channel starts with a literal run longer than its row's data.
static Bytes PsdEmptyRows(u32 width, u32 height, u32 layers, u32 channels, bool badRun) {
    Bytes b = Text("8BPS");
    PutBe(b, 1, 2), b.insert(b.end(), 6, 0);
    PutBe(b, 3, 2), PutBe(b, height, 4), PutBe(b, width, 4), PutBe(b, 8, 2), PutBe(b, 3, 2);
    PutBe(b, 0, 4), PutBe(b, 0, 4);  // no colour mode data, no resources
    Bytes plane = {0, 1};
    plane.insert(plane.end(), 2 * (size_t)height, 0);
    Bytes bad = plane;
    SetBe(bad, 2, 1, 2), bad.push_back(0x05);
    Bytes info;
    PutBe(info, layers, 2);
    auto last = [&](u32 layer, u32 channel) { return badRun && layer + 1 == layers && channel == 3; };
    for (u32 i = 0; i < layers; i++) {
        PutBe(info, 0, 4), PutBe(info, 0, 4), PutBe(info, height, 4), PutBe(info, width, 4);
        PutBe(info, channels, 2);
        for (u32 c = 0; c < channels; c++) {
            PutBe(info, (u32)((i32)c - 1) & 0xFFFF, 2);
            PutBe(info, last(i, c) ? bad.size() : plane.size(), 4);
        }
        Append(info, Text("8BIMnorm"));
        info.push_back(255), info.push_back(0), info.push_back(0), info.push_back(0);
        PutBe(info, 12, 4);                   // extra data: no mask, no blending ranges, an empty name
        PutBe(info, 0, 4), PutBe(info, 0, 4), PutBe(info, 0, 4);
    }
    for (u32 i = 0; i < layers; i++)
        for (u32 c = 0; c < channels; c++) Append(info, last(i, c) ? bad : plane);
    if (info.size() & 1) info.push_back(0);
    PutBe(b, 4 + info.size() + 4, 4);
    PutBe(b, info.size(), 4);
    Append(b, info);
    PutBe(b, 0, 4);  // no global mask
    PutBe(b, 1, 2);
    b.insert(b.end(), 2 * 3 * (size_t)height, 0);
    return b;
}

static Bytes PsdWithSize(const Bytes &seed, u32 width, u32 height) {
    Bytes b = seed;
    SetBe(b, 14, height, 4), SetBe(b, 18, width, 4);
    return b;
}

// ---- Radiance HDR ----

// The seed's header with another resolution line, and its scanlines as they stand.
static Bytes HdrWithSize(const Bytes &seed, u32 width, u32 height) {
    std::string text(seed.begin(), seed.end());
    size_t blank = text.find("\n\n");
    size_t lineEnd = text.find('\n', blank + 2);
    Bytes b(seed.begin(), seed.begin() + blank + 2);
    Append(b, Text(("-Y " + std::to_string(height) + " +X " + std::to_string(width) + "\n").c_str()));
    b.insert(b.end(), seed.begin() + lineEnd + 1, seed.end());
    return b;
}

// ---- The layered format ----

// The file header's fields (after the magic) and the first layer's record, header and runs.
struct Vly {
    Bytes head;   // magic and the six header words
    Bytes layer;  // the first layer's header and runs
};

// The seed split into its header and its first layer (the seeds hold one).
static Vly VlyParse(const Bytes &seed) { return {Bytes(seed.begin(), seed.begin() + 28), Bytes(seed.begin() + 28, seed.end())}; }

static Bytes VlyBuild(const Vly &v, u32 width, u32 height, const std::vector<Bytes> &layers) {
    Bytes b = v.head;
    SetLe(b, 4, width, 4), SetLe(b, 8, height, 4), SetLe(b, 20, layers.size(), 4);
    for (const Bytes &l : layers) Append(b, l);
    return b;
}

// A layer of the seed's header whose pixels are one run of `pixels` of one colour.
static Bytes VlyBlankLayer(const Vly &v, u64 pixels) {
    int version = v.head[3] - '0';
    size_t header = version == 1 ? 216 : version == 2 ? 288 : version == 3 ? 312 : 340;
    Bytes l(v.layer.begin(), v.layer.begin() + header);
    PutLe(l, pixels, 4), PutLe(l, 0xFFFFFFFFu, 4);
    return l;
}

// ---- The cases ----

namespace {

// The pixels an image file declares, read from its header as the format lays it out: of an
// icon its largest entry, of a GIF its screen, of a TIFF its first directory. 0 for bytes of no
// format known here. For the real files the cases are made from, where that is what they hold.
static u64 DeclaredPixels(const Bytes &b) {
    if (b.size() >= 24 && b[0] == 0x89 && b[1] == 'P') return GetBe(&b[16], 4) * GetBe(&b[20], 4);
    if (b.size() >= 4 && b[0] == 0xFF && b[1] == 0xD8) {
        for (const Bytes &p : JpegParse(b))
            if (p.size() >= 9 && JpegIsFrame(p[1])) return GetBe(&p[5], 2) * GetBe(&p[7], 2);
        return 0;
    }
    if (b.size() >= 10 && memcmp(b.data(), "GIF", 3) == 0) return GetLe(&b[6], 2) * GetLe(&b[8], 2);
    if (b.size() >= 26 && b[0] == 'B' && b[1] == 'M') {
        i32 h = (i32)GetLe(&b[22], 4);
        return GetLe(&b[18], 4) * (u64)(h < 0 ? -(i64)h : h);
    }
    if (b.size() >= 8 && (b[0] == 'I' || b[0] == 'M') && b[1] == b[0]) {
        TiffDraft t = TiffOpen(b);
        return t.First(256) * t.First(257);
    }
    if (b.size() >= 30 && memcmp(b.data(), "RIFF", 4) == 0 && memcmp(&b[8], "WEBP", 4) == 0) {
        if (memcmp(&b[12], "VP8X", 4) == 0) return (GetLe(&b[24], 3) + 1) * (GetLe(&b[27], 3) + 1);
        if (memcmp(&b[12], "VP8L", 4) == 0) {
            u64 bits = GetLe(&b[21], 4);
            return ((bits & 0x3FFF) + 1) * (((bits >> 14) & 0x3FFF) + 1);
        }
        return (GetLe(&b[26], 2) & 0x3FFF) * (GetLe(&b[28], 2) & 0x3FFF);
    }
    if (b.size() >= 26 && memcmp(b.data(), "8BPS", 4) == 0) return GetBe(&b[14], 4) * GetBe(&b[18], 4);
    if (b.size() >= 28 && memcmp(b.data(), "VLL", 3) == 0) return GetLe(&b[4], 4) * GetLe(&b[8], 4);
    if (b.size() >= 2 && b[0] == '#' && b[1] == '?') {
        std::string text(b.begin(), b.begin() + std::min<size_t>(b.size(), 4096));
        size_t blank = text.find("\n\n");
        unsigned long height = 0, width = 0;
        if (blank != std::string::npos && sscanf(text.c_str() + blank + 2, "%*cY %lu %*cX %lu", &height, &width) == 2)
            return (u64)width * height;
        return 0;
    }
    if (b.size() >= 6 && GetLe(&b[0], 2) == 0 && GetLe(&b[2], 2) == 1) {
        u64 most = 0;
        for (const IcoImage &im : IcoParse(b)) most = std::max<u64>(most, (im.w ? im.w : 256) * (u64)(im.h ? im.h : 256));
        return most;
    }
    return 0;
}

struct Seeds {
    std::string dir;
    bool missing = false;
    Bytes operator()(const char *name) {
        Bytes b = ReadAll(dir + "/" + name);
        if (b.size() < 16) missing = true;
        return b;
    }
};

struct CaseList {
    FloodScale scale;
    Seeds &seeds;
    std::vector<FloodCase> cases;
    // A flood of one record kind made by make(n) from the seed named, with n the short or the
    // long pass's count; a short count of 0 leaves the kind to the long pass. It carries the
    // seed's image data, or part of it: it covers the seed's pixels at the most. The short counts
    // are chosen so that a flood the program lets through at a cost beyond its bound passes it
    // clearly within a second or two, well clear of a loaded machine's noise.
    void Flood(const char *format, const char *seed, const std::string &kind, u64 shortN, u64 longN,
               const std::function<Bytes(u64)> &make) {
        Add(format, seed, kind, shortN, longN, make, DeclaredPixels(seeds(seed)));
    }
    // A flood made to carry no image data at all, whatever it declares.
    void FloodNoData(const char *format, const char *seed, const std::string &kind, u64 shortN, u64 longN,
                     const std::function<Bytes(u64)> &make) {
        Add(format, seed, kind, shortN, longN, make, 0);
    }
    // A damaged file made to carry no image data and to declare nothing dearer than the seed's
    // image (see FloodCheap).
    void Cheap(const char *format, const char *seed, const std::string &kind, u64 shortN, u64 longN,
               const std::function<Bytes(u64)> &make) {
        Add(format, seed, kind, shortN, longN, make, 0, FloodCheap);
    }
    void Real(const char *format, const char *seed, const std::string &kind, const Bytes &bytes) {
        cases.push_back({format, kind, 0, FloodReal, Extension(seed), DeclaredPixels(bytes), bytes});
    }
    void Add(const char *format, const char *seed, const std::string &kind, u64 shortN, u64 longN,
             const std::function<Bytes(u64)> &make, u64 covered, FloodExpect expect = FloodBounded) {
        u64 n = scale == FloodShort ? shortN : longN;
        if (n == 0) return;
        cases.push_back({format, kind, n, expect, Extension(seed), covered, make(n)});
    }
    static std::string Extension(const char *name) { return strrchr(name, '.'); }
};

// Long sides for "declares more than it holds": the largest image a thumbnail may decode whole
// (some 16 megapixels, where the peak must stay under a gigabyte), and one near the limits.
const u32 kSide16M = 4000, kSideLarge = 15000;

void PngCases(CaseList &l, Seeds &s) {
    Bytes png = s("png.png"), palette = s("png-palette.png"), meta = s("png-meta.png"), frame = s("png-320x240.png");
    if (s.missing) return;
    std::vector<PngChunk> metaChunks = PngParse(meta), paletteChunks = PngParse(palette);
    auto repeat = [&](const char *kind, const Bytes &seed, const PngChunk &c, u64 shortN, u64 longN) {
        l.Flood("PNG", "png.png", kind, shortN, longN, [&, c](u64 n) { return PngRepeat(seed, c, n); });
    };
    const PngChunk none = {"", {}};
    const PngChunk *iccp = PngFind(metaChunks, "iCCP");
    const PngChunk *plte = PngFind(paletteChunks, "PLTE");
    const PngChunk *trns = PngFind(paletteChunks, "tRNS");
    repeat("tEXt repeated", png, {"tEXt", PngText(Text("x"))}, 1000, 20000);
    repeat("zTXt repeated", png, {"zTXt", PngZText(ZlibZeros(16))}, 1000, 20000);
    repeat("iTXt repeated", png, {"iTXt", PngIText(Text("x"))}, 1000, 20000);
    repeat("iCCP repeated", png, iccp ? *iccp : none, 100, 5000);
    repeat("private ancillary chunk repeated", png, {"vlEx", {0}}, 1000, 100000);
    repeat("PLTE repeated", palette, plte ? *plte : none, 1000, 20000);
    repeat("tRNS repeated", palette, trns ? *trns : none, 1000, 20000);
    repeat("gAMA repeated", png, {"gAMA", {0, 0, 0xB1, 0x8F}}, 1000, 20000);
    repeat("cHRM repeated", png, {"cHRM", Bytes(32, 1)}, 1000, 20000);
    repeat("sRGB repeated", png, {"sRGB", {0}}, 1000, 20000);
    repeat("pHYs repeated", png, {"pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}}, 1000, 20000);
    repeat("tIME repeated", png, {"tIME", {0x07, 0xE8, 1, 1, 0, 0, 0}}, 1000, 20000);
    repeat("bKGD repeated", png, {"bKGD", {0, 0, 0, 0, 0, 0}}, 1000, 20000);
    repeat("sBIT repeated", png, {"sBIT", {8, 8, 8}}, 1000, 20000);
    repeat("sPLT repeated", png, {"sPLT", {'p', 0, 8, 0, 0, 0, 0, 0, 0}}, 1000, 20000);
    repeat("eXIf repeated", png, {"eXIf", {'I', 'I', 42, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0}}, 1000, 20000);
    l.Flood("PNG", "png.png", "IDAT split into chunks", 1000, 100000, [&](u64 n) { return PngIdatSplit(png, n); });
    l.Flood("PNG", "png.png", "IDAT split, a private chunk after each", 1000, 100000,
            [&](u64 n) { return PngIdatInterleaved(png, n); });
    l.Flood("PNG", "png.png", "animation frames repeated", 1000, 20000, [&](u64 n) { return PngAnimated(png, n); });
    l.Flood("PNG", "png.png", "tEXt enlarged (bytes)", 4 << 20, 64 << 20,
            [&](u64 n) { return PngRepeat(png, {"tEXt", PngText(Bytes((size_t)n, 'x'))}, 1); });
    l.Flood("PNG", "png.png", "zTXt inflating (bytes)", 24 << 20, 256 << 20,
            [&](u64 n) { return PngRepeat(png, {"zTXt", PngZText(ZlibZeros(n))}, 1); });
    l.Flood("PNG", "png.png", "zTXt inflating, repeated", 60, 2000,
            [&](u64 n) { return PngRepeat(png, {"zTXt", PngZText(ZlibZeros(512 << 10))}, n); });
    l.Flood("PNG", "png.png", "iCCP inflating (bytes)", 24 << 20, 256 << 20, [&](u64 n) {
        Bytes d = Text("icc");
        d.push_back(0), d.push_back(0);
        Append(d, ZlibZeros(n));
        return PngRepeat(png, {"iCCP", d}, 1);
    });
    l.Flood("PNG", "png.png", "private chunk enlarged (bytes)", 4 << 20, 64 << 20,
            [&](u64 n) { return PngRepeat(png, {"vlEx", Bytes((size_t)n, 0)}, 1); });
    l.Flood("PNG", "png.png", "zTXt of empty deflate blocks (blocks)", 100000, 1600000,
            [&](u64 n) { return PngRepeat(png, {"zTXt", PngZText(ZlibEmptyBlocks(n))}, 1); });
    l.Flood("PNG", "png.png", "IDAT inflating past the image (bytes)", 256 << 20, 1 << 30, [&](u64 n) {
        std::vector<PngChunk> c = PngParse(png), out;
        for (const PngChunk &x : c)
            if (x.type != "IDAT") out.push_back(x);
        out.insert(out.end() - 1, {"IDAT", ZlibZeros(n)});
        return PngBuild(out);
    });
    l.FloodNoData("PNG", "png.png", "chunk length beyond the file", 0xFFFFFFF0u, 0x7FFFFFFFu,
            [&](u64 n) { return PngLengthBeyond(png, (u32)n); });
    l.Flood("PNG", "png.png", "IHDR enlarged, data short (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return PngWithSize(png, (u32)n, (u32)n); });
    l.Flood("PNG", "png.png", "IHDR enlarged to 16 MP, data short (side)", kSide16M, kSide16M,
            [&](u64 n) { return PngWithSize(png, (u32)n, (u32)n); });
    u64 idatMiddle = 0;
    for (size_t p = 8; p + 12 <= png.size() && !idatMiddle; p += 12 + (size_t)GetBe(&png[p], 4))
        if (memcmp(&png[p + 4], "IDAT", 4) == 0) idatMiddle = p + 8 + GetBe(&png[p], 4) / 2;
    l.Flood("PNG", "png.png", "cut short in IDAT (bytes kept)", idatMiddle, idatMiddle,
            [&](u64 n) { return Bytes(png.begin(), png.begin() + (size_t)n); });
    for (const char *seed : {"png.png", "png-palette.png", "png-meta.png"}) l.Real("PNG", seed, seed, s(seed));
    l.Real("PNG", "png-320x240.png", "animation of 100 frames of 320 x 240", PngAnimated(frame, 100));
    l.Real("PNG", "png-320x240.png", "animation of 1000 frames of 320 x 240", PngAnimated(frame, 1000));
}

void JpegCases(CaseList &l, Seeds &s) {
    Bytes jpeg = s("jpeg.jpg"), progressive = s("jpeg-progressive.jpg"), cmyk = s("jpeg-cmyk.jpg");
    Bytes meta = s("jpeg-meta.jpg"), restart = s("jpeg-restart.jpg"), arithmetic = s("jpeg-arithmetic.jpg");
    if (s.missing) return;
    auto isScan = [](u8 m) { return m == 0xDA; };
    auto isFrame = [](u8 m) { return JpegIsFrame(m); };
    auto insert = [&](const char *kind, const char *seedName, const Bytes &seed, u64 shortN, u64 longN,
                      std::function<bool(u8)> before, std::function<Bytes(u64)> make) {
        l.Flood("JPEG", seedName, kind, shortN, longN, [=](u64 n) { return JpegInsert(seed, n, before, make); });
    };
    std::vector<Bytes> metaPieces = JpegParse(meta);
    Bytes exif, icc;
    for (const Bytes &p : metaPieces) {
        if (p[1] == 0xE1 && p.size() > 10 && memcmp(&p[4], "Exif", 4) == 0) exif = p;
        if (p[1] == 0xE2) icc = p;
    }
    insert("APPn repeated (every n)", "jpeg.jpg", jpeg, 3000, 60000, isFrame,
           [](u64 i) { return JpegSegment((u8)(0xE0 + i % 16), Bytes(16, 0x55)); });
    insert("APP1 Exif repeated", "jpeg.jpg", jpeg, 1000, 20000, isFrame, [=](u64) { return exif; });
    insert("APP2 profile repeated", "jpeg.jpg", jpeg, 300, 3000, isFrame, [=](u64) { return icc; });
    insert("COM repeated", "jpeg.jpg", jpeg, 3000, 60000, isFrame,
           [](u64) { return JpegSegment(0xFE, Text("x")); });
    {
        std::vector<Bytes> p = JpegParse(jpeg);
        Bytes dqt = p[JpegFind(p, [](u8 m) { return m == 0xDB; })];
        Bytes dht = p[JpegFind(p, [](u8 m) { return m == 0xC4; })];
        insert("DQT repeated", "jpeg.jpg", jpeg, 3000, 30000, isScan, [=](u64) { return dqt; });
        insert("DHT repeated", "jpeg.jpg", jpeg, 3000, 30000, isScan, [=](u64) { return dht; });
    }
    insert("DRI repeated", "jpeg.jpg", jpeg, 3000, 60000, isScan, [](u64) { return JpegSegment(0xDD, {0, 0}); });
    insert("SOF repeated", "jpeg.jpg", jpeg, 100, 10000, isScan, [&](u64) {
        std::vector<Bytes> p = JpegParse(jpeg);
        return p[JpegFind(p, JpegIsFrame)];
    });
    l.Flood("JPEG", "jpeg.jpg", "fill bytes before a marker (bytes)", 1 << 20, 64 << 20,
            [&](u64 n) { return JpegInsert(jpeg, 1, isScan, [n](u64) { return Bytes((size_t)n, 0xFF); }); });
    l.Flood("JPEG", "jpeg-progressive.jpg", "scans repeated", 30, 3000,
            [&](u64 n) { return JpegMoreScans(progressive, n); });
    l.Flood("JPEG", "jpeg-progressive.jpg", "scans repeated, frame at 16 MP", 30, 300,
            [&](u64 n) { return JpegMoreScans(JpegWithSize(progressive, kSide16M, kSide16M), n); });
    l.FloodNoData("JPEG", "jpeg-restart.jpg", "restart markers only, frame at 16 MP", 100000, 4000000,
            [&](u64 n) { return JpegRestartsOnly(restart, n, kSide16M); });
    // An arithmetic-coded scan spends next to nothing on a flat block: the short pass declares
    // 4 megapixels over the scan of one block.
    const struct {
        const char *seedName, *kind;
        const Bytes *seed;
        u64 shortN, longN;
    } frames[] = {
        {"jpeg.jpg", "baseline frame enlarged, scan short (side)", &jpeg, kSideLarge, kSideLarge},
        {"jpeg-progressive.jpg", "progressive frame enlarged, scan short (side)", &progressive, kSideLarge, kSideLarge},
        {"jpeg-cmyk.jpg", "CMYK frame enlarged, scan short (side)", &cmyk, kSideLarge, kSideLarge},
        {"jpeg-arithmetic.jpg", "arithmetic-coded frame enlarged, scan short (side)", &arithmetic, 2000, kSideLarge},
        {"jpeg.jpg", "baseline frame at 16 MP, scan short (side)", &jpeg, kSide16M, kSide16M},
        {"jpeg-arithmetic.jpg", "arithmetic-coded frame at 16 MP, scan short (side)", &arithmetic, 0, kSide16M},
    };
    for (const auto &f : frames) {
        const Bytes *seed = f.seed;
        l.Flood("JPEG", f.seedName, f.kind, f.shortN, f.longN, [=](u64 n) { return JpegWithSize(*seed, (u32)n, (u32)n); });
    }
    l.Flood("JPEG", "jpeg.jpg", "segment length beyond the file", 0xFFFF, 0xFFFF, [&](u64 n) {
        Bytes b(jpeg.begin(), jpeg.end() - 2);
        b.push_back(0xFF), b.push_back(0xE1);
        PutBe(b, n, 2);
        return b;
    });
    for (const char *seed : {"jpeg.jpg", "jpeg-progressive.jpg", "jpeg-restart.jpg", "jpeg-meta.jpg", "jpeg-cmyk.jpg",
                             "jpeg-arithmetic.jpg", "jpeg-arithmetic-flat.jpg"})
        l.Real("JPEG", seed, seed, s(seed));
    for (const char *seed : {"jpeg-4096-scans-33.jpg", "jpeg-4096-scans-40.jpg", "jpeg-4096-scans-64.jpg"})
        l.Real("JPEG", "jpeg-4096.jpg", seed, s(seed));
}

void GifCases(CaseList &l, Seeds &s) {
    Bytes gif = s("gif.gif"), anim = s("gif-anim.gif"), g480 = s("gif-480x270.gif"), g640 = s("gif-640x480.gif");
    if (s.missing) return;
    auto extension = [&](const char *kind, u8 label, Bytes data, u64 shortN, u64 longN) {
        l.Flood("GIF", "gif.gif", kind, shortN, longN,
                [&, label, data](u64 n) { return GifInsert(gif, n, [&](u64) { return GifExtension(label, data); }); });
    };
    extension("comment extension repeated", 0xFE, {'x'}, 100000, 1000000);
    extension("plain text extension repeated", 0x01, Bytes(13, 1), 100000, 500000);
    extension("application extension repeated", 0xFF, Text("NETSCAPE2.0\x01\x00\x00"), 100000, 500000);
    extension("graphic control extension repeated", 0xF9, {4, 0, 4, 0}, 100000, 500000);
    extension("unknown extension repeated", 0x99, {'x'}, 100000, 500000);
    l.Flood("GIF", "gif.gif", "one extension of one-byte sub-blocks", 1000000, 4000000, [&](u64 n) {
        return GifInsert(gif, 1, [&](u64) {
            Bytes e = {0x21, 0xFE};
            for (u64 i = 0; i < n; i++) e.push_back(1), e.push_back('x');
            e.push_back(0);
            return e;
        });
    });
    l.Flood("GIF", "gif.gif", "frames of 1 x 1 repeated", 4000, 60000,
            [&](u64 n) { return GifInsert(gif, n, [](u64) { return GifFrame(0, 0, 1, 1); }); });
    l.Flood("GIF", "gif.gif", "frames of 1 x 1 with 10 comments each", 4000, 30000, [&](u64 n) {
        return GifInsert(gif, n, [](u64) {
            Bytes f;
            for (int i = 0; i < 10; i++) Append(f, GifExtension(0xFE, {'x'}));
            Append(f, GifFrame(0, 0, 1, 1));
            return f;
        });
    });
    l.Flood("GIF", "gif.gif", "frames with local palettes", 4000, 60000,
            [&](u64 n) { return GifInsert(gif, n, [](u64) { return GifFrame(0, 0, 1, 1, 256); }); });
    l.Flood("GIF", "gif-anim.gif", "full frames repeated", 1000, 20000, [&](u64 n) { return GifMoreFrames(anim, n); });
    l.Flood("GIF", "gif.gif", "frame enlarged, data short (side)", kSideLarge, kSideLarge, [&](u64 n) {
        return GifWithScreen(GifInsert(gif, 1, [&](u64) { return GifFrame(0, 0, (u32)n, (u32)n); }), (u32)n, (u32)n);
    });
    l.Flood("GIF", "gif.gif", "frame of 16 MP, data short (side)", kSide16M, kSide16M, [&](u64 n) {
        return GifWithScreen(GifInsert(gif, 1, [&](u64) { return GifFrame(0, 0, (u32)n, (u32)n); }), (u32)n, (u32)n);
    });
    // Frames of an animation's size whose data is a clear code and the end code: a frame that
    // costs what its screen does, however little its data shows.
    l.Cheap("GIF", "gif-480x270.gif", "frames of 480 x 270 with 2 bytes of data each", 10, 300,
            [&](u64 n) { return GifInsert(g480, n, [](u64) { return GifFrame(0, 0, 480, 270); }); });
    l.Cheap("GIF", "gif-640x480.gif", "frames of 640 x 480 with 2 bytes of data each", 0, 1000,
            [&](u64 n) { return GifInsert(g640, n, [](u64) { return GifFrame(0, 0, 640, 480); }); });
    l.Flood("GIF", "gif.gif", "frames past the 16-bit edge", 1000, 4000,
            [&](u64 n) { return GifInsert(gif, n, [](u64) { return GifFrame(65000, 65000, 1000, 1000); }); });
    u64 half = (GifParse(gif).head.size() + gif.size()) / 2;  // within the image data
    l.Flood("GIF", "gif.gif", "cut short in a sub-block (bytes kept)", half, half,
            [&](u64 n) { return Bytes(gif.begin(), gif.begin() + (size_t)n); });
    // Data not bounded by its pixels: a frame of 256 pixels whose LZW data starts with megabytes
    // of clear codes. And a screen no data covers: 250 megapixels around one pixel in 36 bytes.
    l.Flood("GIF", "gif.gif", "16 x 16 frame, LZW data led by clear codes (bytes)", 2 << 20, 10 << 20,
            [](u64 n) { return GifClearCodesFirst(n); });
    l.FloodNoData("GIF", "gif.gif", "screen of 30000 x 8333 around a 1 x 1 frame (width)", 30000, 30000,
                  [](u64 n) { return GifScreenOnly((u32)n, 8333); });
    for (const char *seed : {"gif.gif", "gif-anim.gif"}) l.Real("GIF", seed, seed, s(seed));
    l.Real("GIF", "gif-480x270.gif", "animation of 300 frames of 480 x 270", GifMoreFrames(g480, 300));
    l.Real("GIF", "gif-640x480.gif", "animation of 1000 frames of 640 x 480", GifMoreFrames(g640, 1000));
}

void BmpCases(CaseList &l, Seeds &s) {
    Bytes bmp = s("bmp.bmp"), rle = s("bmp-rle8.bmp");
    if (s.missing) return;
    const Bytes endOfBitmap = {0, 1};
    l.FloodNoData("BMP", "bmp-rle8.bmp", "RLE8 of end of bitmap only (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return Bmp((i32)n, (i32)n, 8, 1, 256, endOfBitmap); });
    l.FloodNoData("BMP", "bmp-rle8.bmp", "RLE4 of end of bitmap only (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return Bmp((i32)n, (i32)n, 4, 2, 16, endOfBitmap); });
    l.FloodNoData("BMP", "bmp-rle8.bmp", "RLE8 of 16 MP, end of bitmap only (side)", kSide16M, kSide16M,
            [&](u64 n) { return Bmp((i32)n, (i32)n, 8, 1, 256, endOfBitmap); });
    l.FloodNoData("BMP", "bmp-rle8.bmp", "RLE8 delta escapes repeated", 100000, 4000000, [&](u64 n) {
        Bytes d;
        for (u64 i = 0; i < n; i++) d.insert(d.end(), {0, 2, 1, 0});
        d.insert(d.end(), {0, 1});
        return Bmp((i32)kSide16M, (i32)kSide16M, 8, 1, 256, d);
    });
    l.FloodNoData("BMP", "bmp-rle8.bmp", "RLE8 end-of-line escapes repeated", 100000, 4000000, [&](u64 n) {
        Bytes d;
        for (u64 i = 0; i < n; i++) d.insert(d.end(), {1, 0, 0, 0});
        d.insert(d.end(), {0, 1});
        return Bmp(64, 48, 8, 1, 256, d);
    });
    l.Flood("BMP", "bmp.bmp", "24-bit enlarged, pixels short (side)", kSideLarge, kSideLarge, [&](u64 n) {
        Bytes b = bmp;
        SetLe(b, 18, n, 4), SetLe(b, 22, n, 4);
        return b;
    });
    l.Flood("BMP", "bmp-rle8.bmp", "palette count wraps", 0x40000001u, 0xFFFFFFFFu,
            [&](u64 n) { return BmpPatched(rle, 46, (u32)n); });
    l.Flood("BMP", "bmp.bmp", "info header enlarged past the file", 0xFFFFFFF0u, 0x7FFFFFF0u,
            [&](u64 n) { return BmpPatched(bmp, 14, (u32)n); });
    l.Flood("BMP", "bmp.bmp", "pixel offset past the file", 0xFFFFFFF0u, 0x7FFFFFF0u,
            [&](u64 n) { return BmpPatched(bmp, 10, (u32)n); });
    l.Flood("BMP", "bmp.bmp", "V5 profile past the file", 0x7FFFFFF0u, 0xFFFFFFF0u, [&](u64 n) {
        // A 124-byte header naming an embedded profile of n bytes at its end.
        Bytes b = {'B', 'M'};
        Bytes pixels(bmp.begin() + (size_t)GetLe(&bmp[10], 4), bmp.end());
        PutLe(b, 14 + 124 + pixels.size(), 4), PutLe(b, 0, 4), PutLe(b, 14 + 124, 4);
        Bytes h(bmp.begin() + 14, bmp.begin() + 54);
        SetLe(h, 0, 124, 4);
        h.resize(124, 0);
        SetLe(h, 56, 0x4D424544, 4);  // 'MBED': an embedded profile
        SetLe(h, 112, 124, 4);        // its offset from the header
        SetLe(h, 116, n, 4);          // its size
        Append(b, h), Append(b, pixels);
        return b;
    });
    for (const char *seed : {"bmp.bmp", "bmp-rle8.bmp"}) l.Real("BMP", seed, seed, s(seed));
}

void TiffCases(CaseList &l, Seeds &s) {
    Bytes tiff = s("tiff.tif"), tiles = s("tiff-tiles.tif"), big = s("tiff-big.tif"), pages = s("tiff-pages.tif");
    if (s.missing) return;
    auto edit = [&](const std::string &kind, const char *seedName, const Bytes &seed, u64 shortN, u64 longN,
                    std::function<void(TiffDraft &, u64)> change) {
        l.Flood("TIFF", seedName, kind, shortN, longN, [=](u64 n) { return TiffEdit(seed, [&](TiffDraft &t) { change(t, n); }); });
    };
    edit("private tag of LONG, count beyond the file", "tiff.tif", tiff, 0x3FFFFFFF, 0x3FFFFFFF,
         [](TiffDraft &t, u64 n) { t.Set(65000, 4, n, 8); });
    edit("private tags whose count x 4 wraps 32 bits", "tiff.tif", tiff, 100, 1000, [](TiffDraft &t, u64 n) {
        for (u64 i = 0; i < n; i++) t.Set((uint16_t)(40000 + i), 4, 0x40000001u, 8);
    });
    edit("private tags of 500 KB overlapping one block", "tiff.tif", tiff, 300, 4000, [](TiffDraft &t, u64 n) {
        u64 at = t.Add(Bytes(500000, 0));
        for (u64 i = 0; i < n; i++) t.Set((uint16_t)(40000 + i), 7, 500000, at);
    });
    edit("private tags repeated", "tiff.tif", tiff, 3000, 25000, [](TiffDraft &t, u64 n) {
        for (u64 i = 0; i < n; i++) t.Set((uint16_t)(40000 + i), 3, 1, 1);
    });
    edit("one tag given many times", "tiff.tif", tiff, 3000, 25000, [](TiffDraft &t, u64 n) {
        for (u64 i = 0; i < n; i++) t.entries.push_back({65000, 3, 1, 1});
    });
    // Every type; the short pass takes one of each size.
    const struct {
        uint16_t type;
        const char *kind;
        bool inShortPass;
    } types[] = {
        {1, "BYTE", false}, {2, "ASCII", true},      {3, "SHORT", true}, {5, "RATIONAL", true},
        {7, "UNDEFINED", false}, {12, "DOUBLE", false}, {13, "IFD", false}, {99, "unknown type", true},
    };
    for (const auto &ty : types) {
        std::string kind = std::string("private tag of ") + ty.kind + ", count beyond the file";
        uint16_t type = ty.type;
        edit(kind, "tiff.tif", tiff, ty.inShortPass ? 0x10000000 : 0, 0x10000000,
             [type](TiffDraft &t, u64 n) { t.Set(65000, type, n, 8); });
    }
    const struct {
        uint16_t tag, type;
        const char *kind;
        bool inShortPass;
    } known[] = {
        {273, 4, "StripOffsets count beyond the file", true},   {279, 4, "StripByteCounts count beyond the file", false},
        {320, 3, "ColorMap count beyond the file", false},       {700, 1, "XMP count beyond the file", true},
        {34675, 7, "ICC profile count beyond the file", true},   {33723, 7, "IPTC count beyond the file", false},
        {330, 4, "SubIFDs count beyond the file", false},        {34665, 4, "EXIF directory count beyond the file", true},
    };
    for (const auto &k : known) {
        uint16_t tag = k.tag, type = k.type;
        edit(k.kind, "tiff.tif", tiff, k.inShortPass ? 0x10000000 : 0, 0x10000000, [tag, type](TiffDraft &t, u64 n) { t.Set(tag, type, n, 8); });
    }
    edit("SubIFDs all pointing at one directory", "tiff.tif", tiff, 1000, 30000, [](TiffDraft &t, u64 n) {
        u64 sub = t.Directory(t.entries, 0);
        Bytes offsets;
        for (u64 i = 0; i < n; i++) t.Put(offsets, sub, 4);
        t.Set(330, 4, n, t.Add(offsets));
    });
    edit("EXIF directory of many entries", "tiff.tif", tiff, 3000, 30000, [](TiffDraft &t, u64 n) {
        std::vector<TiffDraft::Entry> e;
        for (u64 i = 0; i < n; i++) e.push_back({(uint16_t)(1 + i), 3, 1, 1});
        t.Set(34665, 4, 1, t.Directory(e, 0));
    });
    edit("strips overlapping one strip (rows)", "tiff.tif", tiff, 30000, 30000, [](TiffDraft &t, u64 n) {
        u64 strip = t.First(273), bytes = t.First(279);
        Bytes offsets, counts;
        for (u64 i = 0; i < n; i++) t.Put(offsets, strip, 4), t.Put(counts, bytes, 4);
        t.Set(257, 4, 1, n);
        t.Set(278, 4, 1, 1);
        t.Set(273, 4, n, t.Add(offsets));
        t.Set(279, 4, n, t.Add(counts));
    });
    edit("tiles overlapping one tile (side)", "tiff-tiles.tif", tiles, kSide16M, kSideLarge, [](TiffDraft &t, u64 n) {
        u64 tile = t.First(324), bytes = t.First(325);
        u64 count = ((n + 15) / 16) * ((n + 15) / 16);
        Bytes offsets, counts;
        for (u64 i = 0; i < count; i++) t.Put(offsets, tile, 4), t.Put(counts, bytes, 4);
        t.Set(256, 4, 1, n), t.Set(257, 4, 1, n);
        t.Set(324, 4, count, t.Add(offsets));
        t.Set(325, 4, count, t.Add(counts));
    });
    // A 16 x 16 image stored in one tile of side x side pixels, whose data inflates to all of it.
    edit("16 x 16 image in one tile (tile side)", "tiff-tiles.tif", tiles, 5792, 5792, [](TiffDraft &t, u64 n) {
        t.Set(256, 4, 1, 16), t.Set(257, 4, 1, 16);
        t.Set(322, 4, 1, n), t.Set(323, 4, 1, n);
        Bytes tile = ZlibZeros(n * n * 3);
        t.Set(324, 4, 1, t.Add(tile));
        t.Set(325, 4, 1, tile.size());
    });
    edit("image enlarged, strips short (side)", "tiff.tif", tiff, kSideLarge, kSideLarge, [](TiffDraft &t, u64 n) {
        u64 strip = t.First(273), bytes = t.First(279);
        t.Set(256, 4, 1, n), t.Set(257, 4, 1, n), t.Set(278, 4, 1, n);
        t.Set(273, 4, 1, strip), t.Set(279, 4, 1, bytes);
    });
    edit("directories chained", "tiff.tif", tiff, 1000, 8000, [](TiffDraft &t, u64 n) {
        u64 next = 0;
        for (u64 i = 1; i < n; i++) next = t.Directory(t.entries, next);
        t.next = next;
    });
    edit("directory chain looping", "tiff.tif", tiff, 1, 1, [](TiffDraft &t, u64) {
        // The first directory names itself as the next: it will be appended where Directory
        // would put it next.
        t.next = t.out.size() + (t.out.size() & 1);
    });
    l.Flood("TIFF", "tiff-big.tif", "BigTIFF private tag, count wraps 64 bits", 0x4000000000000001ull, 0x4000000000000001ull,
            [&](u64 n) { return TiffEdit(big, [&](TiffDraft &t) { t.Set(65000, 4, n, 16); }); });
    l.Flood("TIFF", "tiff-big.tif", "BigTIFF private tag of LONG8, count beyond the file", 0x100000001ull,
            0x100000001ull, [&](u64 n) { return TiffEdit(big, [&](TiffDraft &t) { t.Set(65000, 16, n, 16); }); });
    l.Flood("TIFF", "tiff-big.tif", "BigTIFF private tags overlapping one block", 300, 4000, [&](u64 n) {
        return TiffEdit(big, [&](TiffDraft &t) {
            u64 at = t.Add(Bytes(500000, 0));
            for (u64 i = 0; i < n; i++) t.Set((uint16_t)(40000 + i), 7, 500000, at);
        });
    });
    for (const char *seed : {"tiff.tif", "tiff-tiles.tif", "tiff-big.tif", "tiff-pages.tif"}) l.Real("TIFF", seed, seed, s(seed));
}

void IcoCases(CaseList &l, Seeds &s) {
    Bytes ico = s("ico.ico"), icoPng = s("ico-png.ico");
    if (s.missing) return;
    std::vector<IcoImage> images = IcoParse(ico), pngImages = IcoParse(icoPng);
    size_t smallest = images.size() - 1;
    l.Flood("ICO", "ico.ico", "entries overlapping one image", 256, 65535,
            [=](u64 n) { return IcoBuild(images, IcoSame(smallest, n)); });
    l.Flood("ICO", "ico.ico", "entries repeated", 200, 5000, [=](u64 n) {
        std::vector<IcoImage> copies((size_t)n, images[smallest]);
        std::vector<IcoEntry> entries;
        for (u64 i = 0; i < n; i++) entries.push_back({(size_t)i, 0, 0});
        return IcoBuild(copies, entries);
    });
    l.Flood("ICO", "ico.ico", "entry size beyond the file", 0xFFFFFFF0u, 0x7FFFFFF0u,
            [=](u64 n) { return IcoBuild(images, {{0, (u32)n, 0}}); });
    l.Flood("ICO", "ico.ico", "entry offset past the file", 0xFFFFFFF0u, 0x7FFFFFF0u,
            [=](u64 n) { return IcoBuild(images, {{0, 0, (u32)n}}); });
    l.Flood("ICO", "ico-png.ico", "PNG entry of private chunks", 1000, 100000, [=](u64 n) {
        std::vector<IcoImage> im = pngImages;
        im[0].data = PngRepeat(im[0].data, {"vlEx", {0}}, n);
        return IcoBuild(im, {{0, 0, 0}});
    });
    l.Flood("ICO", "ico-png.ico", "PNG entry's IDAT inflating past the image (bytes)", 256 << 20, 1 << 30, [=](u64 n) {
        std::vector<IcoImage> im = pngImages;
        std::vector<PngChunk> c = PngParse(im[0].data), out;
        for (const PngChunk &x : c)
            if (x.type != "IDAT") out.push_back(x);
        out.insert(out.end() - 1, {"IDAT", ZlibZeros(n)});
        im[0].data = PngBuild(out);
        return IcoBuild(im, {{0, 0, 0}});
    });
    l.Flood("ICO", "ico.ico", "bitmap entry enlarged, data short (side)", kSide16M, kSideLarge, [=](u64 n) {
        std::vector<IcoImage> im = {images[0]};
        SetLe(im[0].data, 4, n, 4), SetLe(im[0].data, 8, 2 * n, 4);
        im[0].w = im[0].h = 0;
        return IcoBuild(im, {{0, 0, 0}});
    });
    for (const char *seed : {"ico.ico", "ico-png.ico"}) l.Real("ICO", seed, seed, s(seed));
}

void WebpCases(CaseList &l, Seeds &s) {
    Bytes lossy = s("webp.webp"), lossless = s("webp-lossless.webp"), anim = s("webp-anim.webp");
    if (s.missing) return;
    std::vector<Bytes> frames;
    for (const auto &c : WebpParse(anim))
        if (c.first == "ANMF") frames.push_back(c.second);
    l.FloodNoData("WebP", "webp-lossless.webp", "lossless image of no data (side)", kSideLarge, kSideLarge,
                  [](u64 n) { return WebpFile(WebpChunk("VP8L", Vp8lBlank((u32)n, (u32)n))); });
    l.FloodNoData("WebP", "webp-anim.webp", "animation canvas around a 1 x 1 frame (side)", kSideLarge, kSideLarge,
                  [](u64 n) {
                      Bytes frame = WebpFrame(0, 0, 1, 1, WebpChunk("VP8L", Vp8lBlank(1, 1)));
                      return WebpAnimation((u32)n, (u32)n, {frame});
                  });
    l.Flood("WebP", "webp-lossless.webp", "lossless image enlarged, data short (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return WebpWithSize(lossless, (u32)n, (u32)n); });
    l.Flood("WebP", "webp.webp", "lossy frame enlarged, data short (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return WebpWithSize(lossy, (u32)n, (u32)n); });
    l.Flood("WebP", "webp-anim.webp", "animation frames repeated", 1000, 20000, [&](u64 n) {
        std::vector<Bytes> many;
        for (u64 i = 0; i < n; i++) many.push_back(frames[i % frames.size()]);
        return WebpAnimation(64, 48, many);
    });
    l.Flood("WebP", "webp-anim.webp", "unknown chunks repeated", 1000, 100000,
            [&](u64 n) { return WebpAnimation(64, 48, frames, n); });
    for (const char *seed : {"webp.webp", "webp-lossless.webp", "webp-anim.webp"}) l.Real("WebP", seed, seed, s(seed));
}

void PsdCases(CaseList &l, Seeds &s) {
    Bytes psd = s("psd.psd"), layers = s("psd-layers-20.psd");
    if (s.missing) return;
    // A canvas of 0.87 megapixels whose 400 layers the reader would build whole, from rows of no
    // data; and the same with a bad run in the last layer, which fails the read once all the
    // others are built.
    l.FloodNoData("PSD", "psd.psd", "400 layers of 30000 x 29, rows of 0 bytes (layers)", 400, 400,
                  [](u64 n) { return PsdEmptyRows(30000, 29, (u32)n, 24, false); });
    l.FloodNoData("PSD", "psd.psd", "400 layers of 30000 x 29, rows of 0 bytes, last run bad (layers)", 400, 400,
                  [](u64 n) { return PsdEmptyRows(30000, 29, (u32)n, 24, true); });
    l.FloodNoData("PSD", "psd.psd", "layers of 4000 x 4000, rows of 0 bytes (layers)", 0, 20,
                  [](u64 n) { return PsdEmptyRows(kSide16M, kSide16M, (u32)n, 4, false); });
    l.Flood("PSD", "psd.psd", "canvas enlarged, merged data short (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return PsdWithSize(psd, (u32)n, (u32)n); });
    l.Flood("PSD", "psd-layers-20.psd", "canvas of 20 layers enlarged, data short (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return PsdWithSize(layers, (u32)n, (u32)n); });
    for (const char *seed : {"psd.psd", "psd-layers-20.psd"}) l.Real("PSD", seed, seed, s(seed));
}

void HdrCases(CaseList &l, Seeds &s) {
    Bytes hdr = s("hdr.hdr");
    if (s.missing) return;
    l.Flood("HDR", "hdr.hdr", "resolution enlarged, scanlines short (side)", kSideLarge, kSideLarge,
            [&](u64 n) { return HdrWithSize(hdr, (u32)n, (u32)n); });
    l.Flood("HDR", "hdr.hdr", "resolution at 16 MP, scanlines short (side)", kSide16M, kSide16M,
            [&](u64 n) { return HdrWithSize(hdr, (u32)n, (u32)n); });
    l.Real("HDR", "hdr.hdr", "hdr.hdr", hdr);
}

void VlyCases(CaseList &l, Seeds &s) {
    Bytes vly = LayeredBytes(s("vly-seed.ppm"));
    if (s.missing || vly.size() < 28 + 216) {
        s.missing = true;
        return;
    }
    Vly v = VlyParse(vly);
    u32 w = (u32)GetLe(&vly[4], 4), h = (u32)GetLe(&vly[8], 4);
    // The seed is made here, not read: its image's pixels are what a flood of it covers.
    l.Add("VLY", "vly.vly", "layers repeated", 100, 1000,
          [=](u64 n) { return VlyBuild(v, w, h, std::vector<Bytes>((size_t)n, v.layer)); }, (u64)w * h);
    l.Add("VLY", "vly.vly", "canvas enlarged, runs short (side)", kSideLarge, kSideLarge,
          [=](u64 n) { return VlyBuild(v, (u32)n, (u32)n, {v.layer}); }, (u64)w * h);
    // As many layers as the format holds, each of one run over a canvas of 225 megapixels:
    // a few hundred kilobytes that ask for 900 GB.
    l.FloodNoData("VLY", "vly.vly", "blank layers of 15000 x 15000 (layers)", 1000, 1000, [=](u64 n) {
        return VlyBuild(v, kSideLarge, kSideLarge,
                        std::vector<Bytes>((size_t)n, VlyBlankLayer(v, (u64)kSideLarge * kSideLarge)));
    });
    l.Real("VLY", "vly.vly", "vly.vly as the program writes it", vly);
}

}  // namespace

std::vector<FloodCase> FloodMakeCases(const std::string &seedDir, FloodScale scale) {
    Seeds seeds{seedDir};
    CaseList l{scale, seeds, {}};
    PngCases(l, seeds);
    JpegCases(l, seeds);
    GifCases(l, seeds);
    BmpCases(l, seeds);
    TiffCases(l, seeds);
    IcoCases(l, seeds);
    WebpCases(l, seeds);
    PsdCases(l, seeds);
    HdrCases(l, seeds);
    VlyCases(l, seeds);
    // Real files the walk refused before though they cost no more than a photograph: an A4
    // page arithmetic-coded in 8 KB, and small files cut short, which are damaged, not costly.
    Seeds hostile{VELMORA_HOSTILE_DATA};
    l.Real("JPEG", "legit-arith-a4.jpg", "A4 page at 300 dpi, arithmetic-coded (legit-arith-a4.jpg)",
           hostile("legit-arith-a4.jpg"));
    l.Real("BMP", "bmp-third-64.bmp", "64 x 64 at 24 bits holding a third of its rows", hostile("bmp-third-64.bmp"));
    l.Real("ICO", "ico-rows-10-of-32.ico", "32 x 32 icon holding 10 of its 32 colour rows",
           hostile("ico-rows-10-of-32.ico"));
    if (seeds.missing || hostile.missing) return {};
    return l.cases;
}

bool FloodModeApplies(const FloodCase &c, FloodMode mode) {
    return mode == FloodOpen || (c.format != "PSD" && c.format != "HDR" && c.format != "VLY");
}

const char *FloodModeName(FloodMode mode) {
    return mode == FloodOpen ? "open" : mode == FloodPaste ? "paste" : "thumb";
}

// The decode gate as the codec bridge applies it: a file of a known format within the limits,
// or one of no format the walk knows.
FloodWalk FloodAskWalk(const std::vector<u8> &bytes) {
    FloodWalk w = {};
    bool known = ImageHeaderReadMemory(bytes.data(), bytes.size(), &w.info);
    DecodeVerdict verdict = DecodeGateCheck(&w.info, known);
    w.allowed = verdict == DecodeAllowed || verdict == DecodeUnknown;
    return w;
}

// ---- Running the probe ----

// The status of a run whose probe could not be started.
const int kProbeNotStarted = -1;

// How long a probe may take to reach its decode: a loaded machine's Wine now and then stalls the
// start of a process by seconds. A probe that has not begun its decode by then counts as not
// started.
const double kProbeStartSeconds = 60;

// Reads what the probe has written so far into `text`, without waiting for more.
static void ReadWaiting(HANDLE pipe, std::string *text) {
    DWORD waiting = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &waiting, nullptr) && waiting) {
        char buffer[256];
        DWORD got = 0;
        if (!ReadFile(pipe, buffer, std::min<DWORD>(waiting, sizeof buffer), &got, nullptr) || got == 0) break;
        text->append(buffer, got);
    }
}

FloodRun FloodRunProbe(const std::wstring &probe, FloodMode mode, const std::wstring &path, double timeLimit,
                       u64 memoryLimit, bool unchecked) {
    FloodRun r = {};
    const char *name = FloodModeName(mode);
    std::wstring command = L"\"" + probe + L"\" " + std::wstring(name, name + strlen(name)) + L" \"" + path + L"\"" +
                           (unchecked ? L" unchecked" : L"");
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) {
        r.status = kProbeNotStarted;
        r.startError = GetLastError();
        return r;
    }
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {sizeof si};
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    PROCESS_INFORMATION pi = {};
    bool started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr,
                                  &si, &pi);
    if (!started) r.startError = GetLastError();
    CloseHandle(writeEnd);  // the probe's copy alone keeps it open: the pipe ends with the probe
    if (!started) {
        CloseHandle(readEnd);
        r.status = kProbeNotStarted;
        return r;
    }
    CloseHandle(pi.hThread);
    // Polled every few milliseconds: the peak working set, where the system keeps one, catches
    // what grows between two looks; the working set itself where it does not. The file's time
    // runs from the probe's "decoding" line.
    auto t0 = std::chrono::steady_clock::now(), decoding = t0;
    bool begun = false;
    std::string text;
    for (;;) {
        DWORD wait = WaitForSingleObject(pi.hProcess, 4);
        ReadWaiting(readEnd, &text);
        auto now = std::chrono::steady_clock::now();
        if (!begun && text.find("decoding\n") != std::string::npos) begun = true, decoding = now;
        PROCESS_MEMORY_COUNTERS c = {sizeof c};
        if (GetProcessMemoryInfo(pi.hProcess, &c, sizeof c))
            r.peakBytes = std::max<u64>(r.peakBytes, std::max<u64>(c.PeakWorkingSetSize, c.WorkingSetSize));
        r.seconds = begun ? std::chrono::duration<double>(now - decoding).count() : 0;
        if (wait == WAIT_OBJECT_0) {
            DWORD code = 0;
            GetExitCodeProcess(pi.hProcess, &code);
            r.ended = true;
            r.status = (int)code;
            break;
        }
        r.overMemory = r.peakBytes > memoryLimit;
        r.overTime = r.seconds > timeLimit;
        bool stalled = !begun && std::chrono::duration<double>(now - t0).count() > kProbeStartSeconds;
        if (r.overMemory || r.overTime || stalled) {
            TerminateProcess(pi.hProcess, 1);
            WaitForSingleObject(pi.hProcess, INFINITE);
            if (mode == FloodOpen) DeleteTree(DecodeProbeSettingsFolder(pi.dwProcessId));
            if (stalled) r.status = kProbeNotStarted;
            break;
        }
    }
    // The probe's own figures, where it finished its decode: its time without the few
    // milliseconds between two looks, and the peak the system kept.
    char readAll[256];
    DWORD got = 0;
    while (ReadFile(readEnd, readAll, sizeof readAll, &got, nullptr) && got) text.append(readAll, got);
    CloseHandle(readEnd);
    size_t at = text.find("decoded ");
    double seconds = 0;
    unsigned long long peak = 0;
    if (at != std::string::npos && sscanf(text.c_str() + at, "decoded %lf %llu", &seconds, &peak) == 2) {
        r.seconds = seconds;
        r.peakBytes = std::max<u64>(r.peakBytes, peak);
    }
    // A run that ended by itself may still have passed a bound between two looks.
    r.overMemory = r.peakBytes > memoryLimit;
    r.overTime = r.seconds > timeLimit;
    CloseHandle(pi.hProcess);
    return r;
}

// ---- The bounds ----

// Time: twice what the ordinary file of the same format and byte size took in the same probe,
// measured beside the case on the same loaded machine. A decode of a file of a few hundred bytes
// takes 8-70 ms under Wine, mostly the decoder's own start, and now and then 0.1 s: the spread of
// a machine shared with other work (measured in 60 runs at a load of 33-39 on 8 processors).
// Doubled, that would hold a small file to its noise: no case is held to less than a quarter of a
// second, some four times the slowest such decode, where a wait begins to show.
const double kTimesOrdinary = 2.0;
const double kFloorSeconds = 0.25;
// The floor holds on a machine that decodes a small file as fast as such a machine does when it
// is not busy. A small ordinary file's decode is all the decoder's own start: when the machine
// is busy with other work at the time, that decode takes longer, in proportion to how busy it
// is, and the floor grows with it, from the slowest such decode measured above.
const u64 kSmallOrdinaryBytes = 64 << 10;
const double kQuietSmallDecodeSeconds = 0.07;
// An open of a small file through the program (its reader, the new tab shown and painted, the
// panels refreshed) takes 0.09-0.13 s on such a machine when it is quiet.
const double kQuietSmallOpenSeconds = 0.13;

// Memory: the ordinary file's peak (the process, the platform's codecs, the file and the
// ordinary image) and, for each pixel the case's image data covers, what a decode holds for it:
// the decoder's image at 4 bytes, GDI+'s locked copy in 32-bit ARGB at 4, the program's pixel
// buffer at 4, and up to 8 more of the decoder's working state (a progressive JPEG of four
// components keeps 2 bytes of coefficients for each of them). Beside that, 8 MB for what differs
// between two decodes of like bytes (heap grown in steps, the codecs' caches): the peaks of
// decodes of small files of one format spread over some 2 MB.
const u64 kBytesPerCoveredPixel = 20;
const u64 kMemoryNoiseBytes = 8ull << 20;

// Limits for measuring an ordinary or a real file, and in the long pass the decoders of a case
// refused for its cost: enough to show what they cost, and no more than the machine can spare
// beside the other work on it.
const double kReportSeconds = 15.0;
const u64 kReportBytes = 3ull << 30;

// The pixels a case's data leaves uncovered may cost their share of ImageMaxUncoveredPixels of
// what opening a photograph costs, and a quarter more: per pixel the dearest of them cost a
// decoder a little more than a photograph's (a run-length bitmap of 16 megapixels that end at
// once held 237 MB beside an ordinary file, where two thirds of the photograph held 229 MB).
const double kUncoveredOverPhotograph = 1.25;

FloodBound FloodBoundFor(const FloodOrdinary &o, const FloodCase &c, u64 uncovered, const FloodRun *photograph) {
    double quiet = o.mode == FloodOpen ? kQuietSmallOpenSeconds : kQuietSmallDecodeSeconds;
    double busy = o.bytes <= kSmallOrdinaryBytes ? std::max(1.0, o.run.seconds / quiet) : 1.0;
    double seconds = std::max(kTimesOrdinary * o.run.seconds * o.scale, kFloorSeconds * busy);
    u64 bytes = o.run.peakBytes + c.covered * kBytesPerCoveredPixel + kMemoryNoiseBytes;
    if (uncovered && photograph) {
        double share = kUncoveredOverPhotograph * std::min(1.0, (double)uncovered / (double)ImageMaxUncoveredPixels);
        seconds += share * photograph->seconds;
        bytes += (u64)(share * (double)photograph->peakBytes);
    }
    return {seconds, bytes};
}

// A probe that could not run its decode: the system did not start it, or it could not start
// the platform's codecs.
static bool NotRun(const FloodRun &run) {
    return run.status == kProbeNotStarted || (run.ended && run.status == DecodeProbeUsage);
}

// A probe that ended with a status of its own neither decoded nor refused the file: its decode
// ended the process (an exception's code).
static bool Crashed(const FloodRun &run) {
    return run.ended && run.status != DecodeProbeDecoded && run.status != DecodeProbeRefused &&
           run.status != DecodeProbeTooCostly && run.status != DecodeProbeUsage;
}

static bool Within(const FloodRun &run, const FloodBound &b) {
    return run.ended && run.seconds <= b.seconds && run.peakBytes <= b.bytes;
}

// ---- The ordinary files ----

// The photograph the ordinary files are made from (scripts/make-flood-samples.sh): smooth areas
// and edges, which each ordinary file resizes to its own size and overlays with fine noise, as a
// camera's grain.
static const char kPhoto[] = "ordinary-photo.ppm";

// An ordinary file is made within a tenth of the case's bytes (or 256 bytes, for the smallest),
// in at most this many tries, each sized by the bytes a pixel took in the file of the format
// made last.
const int kOrdinaryTries = 5;
// The largest ordinary file: a 24-megapixel camera's photograph; an icon's images are 255 pixels
// a side at the most that are still stored as bitmaps (ImageMagick stores 256 as PNG), and 16 at
// the least.
const u32 kOrdinaryMostSide = 4898, kIconLeastSide = 16, kIconMostSide = 255;

static u64 Distance(u64 a, u64 b) { return a > b ? a - b : b - a; }
static bool Close(u64 bytes, u64 target) { return Distance(bytes, target) <= std::max<u64>(target / 10, 256); }

// The ordinary file of the format as ImageMagick writes it (JPEG through cjpeg at quality 90,
// WebP through cwebp at its default quality, a layered document through the program's own
// writer), of side x side pixels; its bytes.
bool FloodRunner::Make(const std::string &format, u32 side, const std::wstring &path, u64 *bytes) {
    std::string size = std::to_string(side) + "x" + std::to_string(side) + "!";
    std::string out = UnixPath(path);
    std::vector<std::string> args = {"convert", seedDir_ + "/" + kPhoto, "-resize", size, "-seed", "7", "-attenuate",
                                     "0.3", "+noise", "Gaussian", "-depth", "8", "-strip"};
    // Formats written by another program than ImageMagick start from a pixmap or a PNG of it.
    std::wstring betweenPath = path + (format == "WebP" ? L".png" : L".ppm");
    std::string between = UnixPath(betweenPath);
    if (format == "PNG") args.insert(args.end(), {"-type", "TrueColor", "PNG24:" + out});
    else if (format == "JPEG" || format == "VLY") args.push_back("PPM:" + between);
    else if (format == "WebP") args.push_back("PNG24:" + between);
    else if (format == "GIF") args.push_back("GIF:" + out);
    else if (format == "BMP") args.push_back("BMP3:" + out);
    else if (format == "TIFF") args.insert(args.end(), {"-compress", "LZW", "TIFF:" + out});
    else if (format == "ICO") args.insert(args.end(), {"-define", "icon:auto-resize=" + std::to_string(side), "ICO:" + out});
    else if (format == "PSD") args.push_back("PSD:" + out);
    else if (format == "HDR") args.push_back("HDR:" + out);
    else return false;
    bool ok = RunHostProgram(args);
    if (ok && format == "JPEG") ok = RunHostProgram({"cjpeg", "-quality", "90", "-outfile", out, between});
    if (ok && format == "WebP") ok = RunHostProgram({"cwebp", "-quiet", between, "-o", out});
    if (ok && format == "VLY") ok = WriteLayered(ReadAllAt(betweenPath), path);
    if (format == "JPEG" || format == "WebP" || format == "VLY") DeleteFileW(betweenPath.c_str());
    WIN32_FILE_ATTRIBUTE_DATA a;
    if (!ok || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &a)) return false;
    *bytes = (u64)a.nFileSizeHigh << 32 | a.nFileSizeLow;
    return *bytes > 0;
}

// What a pixel takes in an ordinary file of the format: in the last one made at least 64 pixels a
// side (in smaller ones the headers weigh), else as ImageMagick's files of 512 x 512 of the
// photograph take it (an icon's of 200 x 200).
double FloodRunner::BytesPerPixel(const std::string &format) const {
    for (size_t i = made_.size(); i-- > 0;)
        if (made_[i].format == format && made_[i].side >= 64) return (double)made_[i].bytes / made_[i].side / made_[i].side;
    static const struct {
        const char *format;
        double bytes;
    } first[] = {{"PNG", 1.89},  {"JPEG", 0.27}, {"GIF", 0.74}, {"BMP", 3.0}, {"TIFF", 2.54}, {"ICO", 4.14},
                 {"WebP", 0.35}, {"PSD", 3.0},   {"HDR", 4.0},  {"VLY", 8.0}};
    for (const auto &f : first)
        if (format == f.format) return f.bytes;
    return 1;
}

// The ordinary file for a case: one already made within the tolerance of its bytes, else a new
// one, as near as the format goes. Empty path when none could be made.
const FloodRunner::Made &FloodRunner::Ordinary(const FloodCase &c) {
    u64 target = c.bytes.size();
    for (const Made &m : made_)
        if (m.format == c.format && Close(m.bytes, target)) return m;
    bool icon = c.format == "ICO";
    u32 least = icon ? kIconLeastSide : 1, most = icon ? kIconMostSide : kOrdinaryMostSide;
    auto sideFor = [&](double perPixel) {
        return (u32)std::clamp(sqrt((double)target / perPixel) + 0.5, (double)least, (double)most);
    };
    u32 side = sideFor(BytesPerPixel(c.format));
    Made best = {c.format, L"", 0, 0};
    for (int i = 0; i < kOrdinaryTries; i++) {
        std::wstring path = scratch_ + L"\\ordinary-" + std::to_wstring(made_.size()) + L"-" + std::to_wstring(i) +
                            std::wstring(c.ext.begin(), c.ext.end());
        u64 bytes = 0;
        if (!Make(c.format, side, path, &bytes)) break;
        if (best.path.empty() || Distance(bytes, target) < Distance(best.bytes, target)) {
            if (!best.path.empty()) DeleteFileW(best.path.c_str());
            best = {c.format, path, bytes, side};
        } else {
            DeleteFileW(path.c_str());
        }
        if (Close(bytes, target)) break;
        u32 next = sideFor((double)bytes / side / side);
        if (next == side) break;  // as near as the format goes
        side = next;
    }
    made_.push_back(best);
    return made_.back();
}

FloodRun FloodRunner::Measure(const std::wstring &path, FloodMode mode) {
    return FloodRunProbe(probe_, mode, path, kReportSeconds, kReportBytes);
}

// The ordinary file's decode the first time it is asked for. Where its time sets the bound (twice
// it passes the floor), the faster of two runs: the first start of a program after a while pays
// for loading the system's libraries from disk.
const FloodRun &FloodRunner::MeasureOnce(const std::wstring &path, FloodMode mode) {
    for (const Measured &m : measured_)
        if (m.path == path && m.mode == mode) return m.run;
    FloodRun r = Measure(path, mode);
    if (!r.ended || r.seconds * kTimesOrdinary > kFloorSeconds) {
        FloodRun again = Measure(path, mode);
        if (!r.ended || (again.ended && again.seconds < r.seconds)) r = again;
    }
    measured_.push_back({path, mode, r});
    return measured_.back().run;
}

// The ordinary photograph of 24 megapixels, a camera's JPEG, opened: what the pixels a case's
// data leaves uncovered may cost in their share of ImageMaxUncoveredPixels, whatever the
// case's format and decode (no uncovered pixel costs a decoder more than a photograph's does).
// Made and measured the first time a case leaves pixels uncovered; null when it could not be.
const FloodRun *FloodRunner::Photograph() {
    std::wstring path = scratch_ + L"\\photograph.jpg";
    if (!photographMade_) {
        u64 bytes = 0;
        if (!Make("JPEG", kOrdinaryMostSide, path, &bytes)) return nullptr;
        photographMade_ = true;
    }
    const FloodRun &run = MeasureOnce(path, FloodOpen);
    return run.ended && run.status == DecodeProbeDecoded ? &run : nullptr;
}

// ---- The runner ----

FloodRunner::FloodRunner(const std::wstring &probe, const std::string &seedDir, const std::wstring &scratch)
    : probe_(probe), scratch_(scratch), seedDir_(seedDir) {}

FloodResult FloodRunner::Run(const FloodCase &c, FloodMode mode, bool reportRefusals) {
    FloodResult r = {};
    r.c = &c;
    r.mode = mode;
    r.walk = FloodAskWalk(c.bytes);
    std::wstring path = scratch_ + L"\\case-" + std::to_wstring(++serial_) + std::wstring(c.ext.begin(), c.ext.end());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    bool written = h != INVALID_HANDLE_VALUE && WriteFile(h, c.bytes.data(), (DWORD)c.bytes.size(), &put, nullptr) &&
                   put == c.bytes.size();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    if (!written) {
        r.failed = true;
        return r;
    }
    if (c.expect == FloodReal) {
        auto run = [&] { return FloodRunProbe(probe_, mode, path, kReportSeconds, kReportBytes, !gate_); };
        r.run = run();
        for (int i = 0; i < 3 && r.run.status == kProbeNotStarted; i++) r.run = run();
        r.failed = !r.walk.allowed || (r.run.ended && r.run.status == DecodeProbeTooCostly);
    } else {
        const Made &made = Ordinary(c);
        r.ordinary = {made.path, made.bytes, 1.0, {}, mode};
        if (made.path.empty()) {
            r.failed = true;  // no ordinary file to hold it to
            DeleteFileW(path.c_str());
            return r;
        }
        // Where the format's largest ordinary file is smaller than the case, the case's time is
        // held to that file's in proportion to the bytes.
        if (made.bytes < c.bytes.size() && !Close(made.bytes, c.bytes.size()))
            r.ordinary.scale = (double)c.bytes.size() / (double)made.bytes;
        r.ordinary.run = MeasureOnce(made.path, mode);
        const FloodRun *photograph = r.walk.info.uncoveredPixels ? Photograph() : nullptr;
        r.bound = FloodBoundFor(r.ordinary, c, r.walk.info.uncoveredPixels, photograph);
        auto run = [&] { return FloodRunProbe(probe_, mode, path, r.bound.seconds, r.bound.bytes, !gate_); };
        r.run = run();
        // A probe the system could not start (a busy machine's Wine, now and then for a few
        // starts in a row) is started again, up to three times more.
        for (int i = 0; i < 3 && r.run.status == kProbeNotStarted; i++) r.run = run();
        // Twice more, each time beside the ordinary file measured again just before: the machine
        // may have been busy with other work for a moment, and a loaded machine's Wine now and
        // then stalls a decode by a second or more.
        for (int i = 0; i < 2 && !Within(r.run, r.bound) && r.run.status != kProbeNotStarted; i++) {
            r.ordinary.run = Measure(made.path, mode);
            r.bound = FloodBoundFor(r.ordinary, c, r.walk.info.uncoveredPixels, photograph);
            r.run = run();
        }
        r.failed = !Within(r.run, r.bound);
        // What the decoders would have cost without the gate: for a cheap file, whether the
        // refusal is true; for a flood, in the long pass, what the refusal saved.
        if (r.run.ended && r.run.status == DecodeProbeTooCostly && (c.expect == FloodCheap || reportRefusals)) {
            r.ranDecoders = true;
            r.decoders = FloodRunProbe(probe_, mode, path, kReportSeconds, kReportBytes, true);
            if (c.expect == FloodCheap && Within(r.decoders, r.bound)) r.failed = true;
        }
    }
    // A decode that crashes would take the program with it.
    if (NotRun(r.run) || Crashed(r.run)) r.failed = true;
    DeleteFileW(path.c_str());
    return r;
}

static const char *Outcome(const FloodRun &run) {
    return run.status == kProbeNotStarted         ? "probe not started (see the error)"
           : !run.ended                            ? "ended at its limit"
           : run.status == DecodeProbeUsage        ? "the probe could not start the codecs"
           : run.status == DecodeProbeDecoded      ? "decoded"
           : run.status == DecodeProbeTooCostly    ? "refused for its cost"
           : run.status == DecodeProbeRefused      ? "refused"
                                                   : "crashed";
}

std::string FloodFormatResult(const FloodResult &r) {
    std::string line(1024, '\0');
    char decode[32];
    if (!r.walk.allowed) snprintf(decode, sizeof decode, "%s", "-");
    else if (r.walk.info.kind == IMAGE_HEADER_UNKNOWN) snprintf(decode, sizeof decode, "%s", "unknown");
    else snprintf(decode, sizeof decode, "%.1f MB", r.walk.info.decodeBytes / 1048576.0);
    size_t at = snprintf(&line[0], line.size(), "%-5s %-50s %20llu %-5s %-7s %10s", r.c->format.c_str(),
                         r.c->kind.c_str(), (unsigned long long)r.c->n, FloodModeName(r.mode),
                         r.walk.allowed ? "allows" : "refuses", decode);
    auto add = [&](const char *format, auto... values) {
        at += snprintf(&line[at], line.size() - at, format, values...);
    };
    bool real = r.c->expect == FloodReal;
    if (!real && r.ordinary.path.empty()) {
        add("  FAILS: no ordinary file of %llu bytes could be made", (unsigned long long)r.c->bytes.size());
        line.resize(at);
        return line;
    }
    if (real) {
        add("  %7.3f s           %7.1f MB          %s", r.run.seconds, r.run.peakBytes / 1048576.0,
            Outcome(r.run));
    } else {
        add("  %7.3f s%s (bound %6.3f)  %7.1f MB%s (bound %7.1f)  %s", r.run.seconds, r.run.overTime ? "+" : " ",
            r.bound.seconds, r.run.peakBytes / 1048576.0, r.run.overMemory ? "+" : " ", r.bound.bytes / 1048576.0,
            Outcome(r.run));
        add("; ordinary of %.1f KB%s: %.3f s, %.1f MB", r.ordinary.bytes / 1024.0,
            r.ordinary.scale > 1 ? " (time in proportion)" : "", r.ordinary.run.seconds,
            r.ordinary.run.peakBytes / 1048576.0);
    }
    if (r.ranDecoders)
        add("; its decoders alone: %.3f s%s, %.1f MB%s, %s", r.decoders.seconds,
            r.decoders.seconds > r.bound.seconds ? "+" : "", r.decoders.peakBytes / 1048576.0,
            r.decoders.peakBytes > r.bound.bytes ? "+" : "", Outcome(r.decoders));
    if (r.failed) {
        const char *why = NotRun(r.run)                    ? "the probe did not run its decode"
                          : Crashed(r.run)                 ? "the decode crashed"
                          : real                           ? "a real file refused"
                          : !Within(r.run, r.bound)        ? "beyond its bound"
                                                           : "refused for its cost, though its decoders alone cost within its bound";
        add("  FAILS: %s", why);
    }
    if (r.run.status == kProbeNotStarted) add(": error %lu", (unsigned long)r.run.startError);
    if (Crashed(r.run)) add(" (status 0x%08X)", (unsigned)r.run.status);
    line.resize(at);
    return line;
}
