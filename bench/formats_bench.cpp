// The layered format and the PSD reader on a 10-layer 4000 x 3000 document: writing and
// reading a .vly (to and from a temporary file's bytes), and reading a PSD made in memory.
#include "bench.h"

#include "engine/document.h"
#include "files/formats/layered.h"
#include "files/formats/psd.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Every pass handles kWidth * kHeight * kLayers = 120 megapixels, which Report divides by the time
// to give MP/s.
static const i32 kWidth = 4000, kHeight = 3000, kLayers = 10;

static void Report(const char *name, double seconds, double bytes) {
    // For example, a 0.5 s read gives 120 / 0.5 = 240 MP/s, and 60 MB of file gives 120 MB/s.
    double mp = (double)kWidth * kHeight * kLayers / 1e6;
    printf("%-48s %10.2f ms %10.1f MP/s %10.1f MB/s (%.0f MB)\n", name, seconds * 1e3, mp / seconds,
           bytes / 1e6 / seconds, bytes / 1e6);
    fflush(stdout);
}

// Deterministic content. "Artwork" layers are mostly transparent with flat shapes and one
// noisy band, as painted layers tend to be; "photo" layers have no two equal neighbours,
// the worst case of run-length coding (8 bytes a pixel).
static void FillLayer(u32 *px, i32 layer, bool photo) {
    // 0x9E3779B9 is odd, so the seed is never zero for layers 0 to 9, and xorshift32 never leaves
    // zero once started elsewhere; each layer gets its own sequence.
    u32 state = 0x9E3779B9u * (u32)(layer + 1);
    for (i32 y = 0; y < kHeight; y++) {
        u32 *row = px + (size_t)y * kWidth;
        for (i32 x = 0; x < kWidth; x++) {
            // The state advances on every pixel in both kinds, so the noise depends only on the
            // layer and the position.
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            if (photo) {
                row[x] = 0xFF000000u | (state & 0xFFFFFF);
            } else {
                // The shapes are 250-pixel cells where one diagonal in four is filled, shifted by
                // the layer; at layer 0, cell (0,0) is filled and cell (1,0) is not.
                bool shape = ((x / 250 + y / 250 + layer) % 4) == 0;
                // The band covers 100 rows starting at 300 * layer; layer 9's band covers rows
                // 2700 to 2799, inside the 3000 rows.
                bool band = y >= 300 * layer && y < 300 * layer + 100;
                // The band's noise keeps only the low nibble of each channel, so its neighbours
                // often repeat; outside the shapes, pixels are fully transparent zero.
                row[x] = band ? 0xFF000000u | (state & 0x0F0F0F) : shape ? 0xFF2060A0u + (u32)layer : 0;
            }
        }
    }
}

static Document *MakeDocument(bool photo) {
    Document *doc = DocAlloc(kWidth, kHeight, 72);
    for (i32 i = 0; i < kLayers; i++) {
        Layer *l = LayerCreate(kWidth, kHeight, L"Layer");
        FillLayer(l->pixels, i, photo);
        DocInsertLayer(doc, l, i);
    }
    return doc;
}

// The size comes from ftell after the write, so the stream must still sit at its end; a short read
// gives an empty vector.
static std::vector<u8> FileBytes(FILE *f) {
    fflush(f);
    std::vector<u8> bytes((size_t)ftell(f));
    rewind(f);
    if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    return bytes;
}

static void BenchLayered(bool photo) {
    Document *doc = MakeDocument(photo);
    std::vector<u8> bytes;
    double write = BenchMedianSeconds(3, [&] {
        FILE *f = tmpfile();
        if (!f || !LayeredWriteStream(doc, f)) abort();
        // The bytes are kept from the first run only; the read benchmark decodes those bytes.
        if (bytes.empty()) bytes = FileBytes(f);
        fclose(f);
    });
    double read = BenchMedianSeconds(3, [&] {
        // Reading from memory keeps file I/O out of the read figure.
        Document *back = LayeredReadMemory(bytes.data(), bytes.size());
        if (!back) abort();
        DocDestroy(back);
    });
    Report(photo ? "vly write, 10 photo layers 4000x3000" : "vly write, 10 artwork layers 4000x3000",
           write, (double)bytes.size());
    Report(photo ? "vly read, 10 photo layers 4000x3000" : "vly read, 10 artwork layers 4000x3000",
           read, (double)bytes.size());
    DocDestroy(doc);
}

// ---- A PSD written here: 10 full-canvas RGBA layers and the merged image, PackBits ----

struct PsdOut {
    std::vector<u8> b;
    void U8(u32 v) { b.push_back((u8)v); }
    // PSD fields are big-endian, so the high half is written first.
    void U16(u32 v) { U8(v >> 8), U8(v); }
    void U32(u32 v) { U16(v >> 16), U16(v & 0xFFFF); }
    void Put(const void *p, size_t n) { b.insert(b.end(), (const u8 *)p, (const u8 *)p + n); }
    // SetU32 patches a big-endian length that is known only after the section has been written.
    void SetU32(size_t at, u32 v) {
        for (int i = 0; i < 4; i++) b[at + i] = (u8)(v >> (24 - 8 * i));
    }
};

// PackBits of one row: repeats of 3 or more as runs, the rest as literals.
static void PackRow(const u8 *src, i32 n, std::vector<u8> &out) {
    i32 i = 0;
    while (i < n) {
        i32 run = 1;
        while (i + run < n && run < 128 && src[i + run] == src[i]) run++;
        if (run >= 3) {
            // The header 257 - run is read as a signed byte 1 - n: a run of 3 gives 254 (-2), and
            // a run of 128 gives 129 (-127).
            out.push_back((u8)(257 - run));
            out.push_back(src[i]);
            i += run;
            continue;
        }
        i32 start = i, len = 0;
        while (i < n && len < 128) {
            // A literal stops before three equal bytes so that they can start a run.
            if (i + 2 < n && src[i] == src[i + 1] && src[i] == src[i + 2]) break;
            i++, len++;
        }
        // The literal header is len - 1, from 0 to 127, for 1 to 128 bytes.
        out.push_back((u8)(len - 1));
        out.insert(out.end(), src + start, src + start + len);
    }
}

// A channel as written in the layer info: compression 1, the row table, the rows.
static std::vector<u8> PackChannel(const u32 *px, i32 shift) {
    std::vector<u8> rows, table, plane(kWidth), packed;
    for (i32 y = 0; y < kHeight; y++) {
        for (i32 x = 0; x < kWidth; x++) plane[x] = (u8)(px[(size_t)y * kWidth + x] >> shift);
        packed.clear();
        PackRow(plane.data(), kWidth, packed);
        // Row sizes are 16-bit big-endian; a 4000-byte row packs to at most 4032 bytes, which
        // fits.
        table.push_back((u8)(packed.size() >> 8));
        table.push_back((u8)packed.size());
        rows.insert(rows.end(), packed.begin(), packed.end());
    }
    // The two bytes are compression code 1 (RLE), big-endian.
    std::vector<u8> out = {0, 1};
    out.insert(out.end(), table.begin(), table.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}

static std::vector<u8> MakePsd() {
    Document *doc = MakeDocument(false);
    PsdOut p;
    p.Put("8BPS", 4);
    p.U16(1);
    p.Put("\0\0\0\0\0\0", 6);
    // The header holds 3 channels, the height, the width, a depth of 8, and colour mode 3; then
    // come empty colour mode data and empty image resources.
    p.U16(3), p.U32(kHeight), p.U32(kWidth), p.U16(8), p.U16(3);
    p.U32(0), p.U32(0);
    // The two length fields written next are patched once the layer records and channels are
    // known.
    size_t layerMask = p.b.size();
    p.U32(0), p.U32(0);
    p.U16(kLayers);
    // Channel id -1 is alpha, from the top byte of each pixel; ids 0 to 2 take the next bytes.
    static const i32 ids[4] = {-1, 0, 1, 2}, shifts[4] = {24, 16, 8, 0};
    std::vector<std::vector<u8>> channels;
    for (i32 i = 0; i < kLayers; i++)
        for (i32 c = 0; c < 4; c++) channels.push_back(PackChannel(doc->layers[i]->pixels, shifts[c]));
    for (i32 i = 0; i < kLayers; i++) {
        p.U32(0), p.U32(0), p.U32(kHeight), p.U32(kWidth);
        p.U16(4);
        for (i32 c = 0; c < 4; c++) p.U16((u32)ids[c] & 0xFFFF), p.U32((u32)channels[i * 4 + c].size());
        p.Put("8BIMnorm", 8);
        p.U8(255), p.U8(0), p.U8(0), p.U8(0);
        p.U32(12);  // extra data: no mask, no blending ranges, the name "L" padded to 4 bytes
        p.U32(0), p.U32(0);
        p.U8(1), p.U8('L'), p.U8(0), p.U8(0);
    }
    for (const std::vector<u8> &c : channels) p.Put(c.data(), c.size());
    // The layer info length counts from just after both length fields; the section length adds 4
    // for the layer info length's own field.
    u32 infoLength = (u32)(p.b.size() - layerMask - 8);
    p.SetU32(layerMask + 4, infoLength);
    p.SetU32(layerMask, infoLength + 4);
    // Merged image: the bottom layer's colour, PackBits.
    std::vector<u8> table, rows;
    // The merged image has no alpha and one compression code, then every channel's row table, then
    // every channel's rows, so each packed channel is split.
    for (i32 c = 1; c < 4; c++) {
        std::vector<u8> ch = PackChannel(doc->layers[0]->pixels, shifts[c]);
        table.insert(table.end(), ch.begin() + 2, ch.begin() + 2 + 2 * kHeight);
        rows.insert(rows.end(), ch.begin() + 2 + 2 * kHeight, ch.end());
    }
    p.U16(1);
    p.Put(table.data(), table.size());
    p.Put(rows.data(), rows.size());
    DocDestroy(doc);
    return p.b;
}

static void BenchPsd() {
    std::vector<u8> bytes = MakePsd();
    double read = BenchMedianSeconds(3, [&] {
        u8 *copy = (u8 *)malloc(bytes.size());
        memcpy(copy, bytes.data(), bytes.size());
        PsdFile f;
        if (!PsdOpenBytes(&f, copy, bytes.size())) abort();
        Document *doc = PsdReadOpened(&f);
        // The read must return all 10 layers, or the run aborts.
        if (!doc || doc->layerCount != kLayers) abort();
        DocDestroy(doc);
    });
    Report("psd read, 10 layers 4000x3000 PackBits", read, (double)bytes.size());
}

static void FormatsBench() {
    BenchLayered(false);
    BenchLayered(true);
    BenchPsd();
}
VELMORA_BENCH("formats", FormatsBench);
