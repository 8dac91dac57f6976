// The walk of a JPEG: its segments, frame and scans.
#include "files/walk/file_walk_p.h"

#include <cstring>

// SOF0..SOF15 less DHT, JPG and DAC.
static bool IsJpegFrame(u8 marker) {
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

// The position of the next marker at or after p as the decoders find it, its byte in *marker;
// the size of the source when there is none. Bytes before an FF are passed over (entropy-coded
// data within a scan, stray bytes between segments, which libjpeg-style decoders skip), and so
// are fill bytes (FF FF), stuffed zeros (FF 00), restart markers and TEM, none of which ends a
// scan or carries a length. *codes, when given, receives the bytes of those codes, which carry
// no coded data: a fill byte, the zero of a stuffed byte, a restart marker or TEM whole.
static u64 JpegNextMarker(const ImageByteSource *s, u64 p, u8 *marker, u64 *codes = nullptr) {
    u64 skipped = 0;
    u8 b[16384];
    // The next marker is most often right there: the blocks read grow from a few bytes, so
    // that a file of many short segments is not read many times over.
    size_t block = 64;
    while (p < s->size) {
        size_t n = s->size - p < block ? (size_t)(s->size - p) : block;
        if (block < sizeof b) block *= 2;
        if (n < 2 || !ImageSourceRead(s, p, b, n)) break;
        size_t i = 0;
        while (i + 1 < n) {
            const u8 *ff = (const u8 *)memchr(b + i, 0xFF, n - 1 - i);
            if (!ff) break;
            i = (size_t)(ff - b);
            u8 m = b[i + 1];
            if (m == 0xFF) {
                i += 1;
                skipped += 1;
            } else if (m == 0x00 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {
                i += 2;
                skipped += m == 0x00 ? 1 : 2;
            } else {
                *marker = m;
                if (codes) *codes = skipped;
                return p + i;
            }
        }
        // The last byte is looked at again with the one after it; a code that ended on it is
        // counted already.
        p += n - 1;
        if (i == n) p += 1;
    }
    if (codes) *codes = skipped;
    return s->size;
}

// The first frame: its size and components (identifiers and sampling factors), for the blocks
// each scan runs over and the coefficient buffers.
struct JpegFrame {
    u64 width, height;
    u32 components;
    u8 h[255], v[255];
    u8 index[256];  // of each component identifier, 255 for none
    u32 hMax, vMax;
    bool progressive;  // each block is coded over several scans (SOF2, SOF6, SOF10, SOF14)
    bool huffman;      // SOF0, SOF1, SOF2: the Huffman frames the decoders decode
};

// The 8 x 8 blocks of the frame's component i.
static u64 JpegComponentBlocks(const JpegFrame &f, u32 i) {
    u64 w = (f.width * f.h[i] + f.hMax - 1) / f.hMax, h = (f.height * f.v[i] + f.vMax - 1) / f.vMax;
    return (w + 7) / 8 * ((h + 7) / 8);
}

// The blocks a scan of n components runs over (their selectors at `selectors`, an identifier
// and a table byte each): a scan of one component its own blocks, an interleaved scan every
// block of the MCUs that cover the image. Components the frame lacks add nothing (the decoders
// reject such a scan).
static u64 JpegScanBlocks(const JpegFrame &f, const u8 *selectors, u32 n) {
    u64 perMcu = 0, single = 0;
    for (u32 j = 0; j < n; j++) {
        u32 i = f.index[selectors[2 * j]];
        if (i == 255) continue;
        perMcu += (u64)f.h[i] * f.v[i];
        single = JpegComponentBlocks(f, i);
    }
    if (n == 1) return single;
    u64 mcuColumns = (f.width + 8 * f.hMax - 1) / (8 * f.hMax), mcuRows = (f.height + 8 * f.vMax - 1) / (8 * f.vMax);
    return mcuColumns * mcuRows * perMcu;
}

// The fewest bits that code a scan of `blocks` blocks in Huffman coding: a sequential scan
// codes each block's DC difference and its end of block (or its last coefficient), a code of a
// bit at the least each; a progressive DC scan a code or a correction bit a block; a
// progressive AC scan, first or refining, runs of ends of band, a code and 14 more bits for at
// most 32,767 blocks.
static u64 JpegScanLeastBits(const JpegFrame &f, u64 blocks, u32 spectralStart) {
    if (!f.progressive) return 2 * blocks;
    return spectralStart == 0 ? blocks : blocks * 15 / 32767;
}

// The pixels of the frame that scans holding dataBits bits of data cannot be shown to cover,
// where `least` is what Huffman coding of their blocks takes (JpegScanLeastBits): the share of
// `least` the data falls short of, of the frame's pixels. Huffman scans hold their least unless
// the file is damaged or cut short. Arithmetic coding, of the other frames the only one the
// decoders decode, has no least: its coder drops the zero bytes it would end on and the
// decoders read zeros in their place, so that one colour takes a few bytes at any size (cjpeg
// -arithmetic of one colour in grey, YCbCr at 4:2:0 and 4:4:4 and RGB, 256 x 256 to 15000 x
// 15000: sequential scans of 3 to 8 bytes; progressive scans of 1 to 8 bytes, but for a DC
// refinement of YCbCr or grey, a bit a block); it is held to what Huffman coding of its bytes
// could cover, like any other frame. A photograph's data covers its frame many times over.
static u64 JpegUncovered(const JpegFrame &f, u64 dataBits, u64 least) {
    if (dataBits >= least || least == 0) return 0;
    return MulSat(least - dataBits, f.width * f.height) / least;
}

// Every segment and scan to the end of the image: the largest frame header's size, whether the
// first scan carries every component of a sequential Huffman frame, and what the scans cost.
// Such a single-scan file decodes band by band; any other keeps every component's
// coefficients, 2 bytes each of the blocks of its MCUs, until its last scan. The decoders run
// each scan over all of its blocks, whatever data it holds (they take the missing data for
// zeros): what falls short of the bits the least coding of its blocks takes in each scan that
// ends at a marker, or in all scans together, which must cover every block of the image once,
// is pixels no data covers (see JpegUncovered; the one rule for a scan the file ends in, so
// that a file cut short opens where a decoder shows what it holds); the scans' blocks together
// stay within their passes over the image (see ImageJpegScanPasses).
bool ReadJpeg(Walk *w, ImageHeaderInfo *info) {
    const ImageByteSource *s = w->s;
    JpegFrame frame = {};
    bool haveFrame = false;
    u64 width = 0, height = 0, p = 2;
    i32 bits = 0;
    u32 scans = 0;
    // The scan whose entropy-coded data starts at scanData, while its end is looked for; the
    // bits of data all scans hold; the coefficients they run over, and how many they may.
    bool inScan = false;
    u64 scanData = 0, scanLeast = 0, dataBits = 0, scanCoefficients = 0, coefficientsAllowed = 0;
    // What scans that end at a marker leave uncovered, each held to its own least: a scan is a
    // pass of the decoders over its blocks however little it holds.
    u64 scansUncovered = 0;
    for (;;) {
        u8 marker = 0, l[2];
        u64 codes = 0;
        p = JpegNextMarker(s, p, &marker, &codes);
        if (inScan) {
            // Restart markers, fill bytes and stuffing zeros code no block.
            u64 span = p > scanData ? p - scanData : 0;
            u64 held = MulSat(span > codes ? span - codes : 0, 8);
            dataBits = AddSat(dataBits, held);
            if (p < s->size && held < scanLeast)
                scansUncovered = AddSat(scansUncovered, JpegUncovered(frame, held, scanLeast));
            inScan = false;
        }
        if (p >= s->size || marker == 0xD9) break;
        if (marker == 0xD8) {
            p += 2;
            continue;
        }
        if (!ImageSourceRead(s, p + 2, l, 2)) break;  // cut short: the decoders end the image here
        u64 length = Be16(l);
        if (length < 2) return false;
        if (IsJpegFrame(marker)) {
            u8 f[6], c[765];
            if (length < 8 || !ImageSourceRead(s, p + 4, f, sizeof f)) return false;
            u32 n = f[5];
            if (n == 0 || length < 8 + 3ull * n || !ImageSourceRead(s, p + 10, c, 3 * n)) return false;
            if (!haveFrame) {
                frame.width = Be16(f + 3);
                frame.height = Be16(f + 1);
                frame.components = n;
                frame.progressive = marker == 0xC2 || marker == 0xC6 || marker == 0xCA || marker == 0xCE;
                frame.huffman = marker == 0xC0 || marker == 0xC1 || marker == 0xC2;
                memset(frame.index, 255, sizeof frame.index);
                u64 coefficients = 0;
                for (u32 i = 0; i < n; i++) {
                    frame.index[c[3 * i]] = (u8)i;
                    frame.h[i] = c[3 * i + 1] >> 4;
                    frame.v[i] = c[3 * i + 1] & 15;
                    if (frame.h[i] < 1 || frame.h[i] > 4 || frame.v[i] < 1 || frame.v[i] > 4) return false;
                    if (frame.h[i] > frame.hMax) frame.hMax = frame.h[i];
                    if (frame.v[i] > frame.vMax) frame.vMax = frame.v[i];
                }
                for (u32 i = 0; i < n; i++) coefficients += JpegComponentBlocks(frame, i) * 64;
                coefficientsAllowed = ImageJpegScanPasses * coefficients + ImageJpegScanFixedCoefficients;
                bits = f[0] * (i32)n;
                haveFrame = true;
            }
            width = MaxU64(width, Be16(f + 3));
            height = MaxU64(height, Be16(f + 1));
        } else if (marker == 0xDA) {
            if (!haveFrame) return false;
            scans++;
            // The count of components, their identifiers and tables, the band and the
            // approximation. A header the decoders cannot read ends their decode there.
            u8 h[1 + 2 * 255 + 3];
            u32 n = 0;
            if (length >= 3 && ImageSourceRead(s, p + 4, h, 1)) n = h[0];
            if (n && length >= 6 + 2ull * n && ImageSourceRead(s, p + 4, h, 1 + 2 * n + 3)) {
                u64 blocks = JpegScanBlocks(frame, h + 1, n);
                scanCoefficients = AddSat(scanCoefficients, blocks * 64);
                if (scanCoefficients > coefficientsAllowed) {
                    w->beyond = true;
                    break;
                }
                inScan = true;
                scanData = p + 2 + length;
                scanLeast = frame.huffman ? JpegScanLeastBits(frame, blocks, h[1 + 2 * n]) : 0;
            }
            if (scans == 1) info->singleScan = frame.huffman && !frame.progressive && n == frame.components;
        }
        p += 2 + length;
    }
    if (!haveFrame) return false;
    u64 uncovered = scansUncovered;
    if (scans > 0) {
        u64 least = 0;
        for (u32 i = 0; i < frame.components; i++) least += JpegScanLeastBits(frame, JpegComponentBlocks(frame, i), 0);
        uncovered = MaxU64(uncovered, JpegUncovered(frame, dataBits, least));
    }
    WalkUncovered(w, uncovered);
    if (!info->singleScan) {
        u64 mcuColumns = (width + 8 * frame.hMax - 1) / (8 * frame.hMax);
        u64 mcuRows = (height + 8 * frame.vMax - 1) / (8 * frame.vMax);
        for (u32 i = 0; i < frame.components; i++)
            w->extraBytes = AddSat(w->extraBytes, MulSat(mcuColumns * frame.h[i] * 128, mcuRows * frame.v[i]));
    }
    return Found(info, w, width, height, bits);
}
