// The walk of a WebP: its RIFF chunks as libwebp follows them, the bitstream header of the image
// it decodes for the program (the still image, or an animation's first frame), and what that
// decode holds.
#include "files/walk/file_walk_p.h"

#include <cstring>

// A chunk of the RIFF form: its type and the length of its data, which starts 8 bytes after
// `at` and is padded to an even length.
struct WebpChunk {
    u64 at, size;
    u8 type[4];
};

static u64 Padded(u64 size) { return size + (size & 1); }

// The chunk at `at`, whose data and padding lie before `end`; false when they do not. `whole`
// false leaves out the padding, as libwebp does for the first chunk of the form.
static bool ChunkAt(const ImageByteSource *s, u64 at, u64 end, bool whole, WebpChunk *c) {
    u8 h[8];
    if (at > end || end - at < 8 || !ImageSourceRead(s, at, h, sizeof h)) return false;
    c->at = at;
    c->size = Le32(h + 4);
    memcpy(c->type, h, 4);
    return whole ? Padded(c->size) <= end - at - 8 : c->size <= end - at - 8;
}

static bool Is(const WebpChunk &c, const char *type) { return memcmp(c.type, type, 4) == 0; }

// The bitstream header of a VP8 or VP8L chunk, as libwebp checks it before it decodes: VP8's
// frame tag (a key frame of profile 0..3 that is shown, whose first partition lies inside the
// chunk), start code and 14-bit sides; VP8L's signature byte, 14-bit sides less one, alpha flag
// and version 0.
static bool ReadBitstream(const ImageByteSource *s, const WebpChunk &c, ImageWebpImage *m) {
    u8 b[10];
    m->dataAt = c.at + 8;
    m->dataBytes = c.size;
    m->lossless = Is(c, "VP8L");
    if (m->lossless) {
        if (c.size < 5 || !ImageSourceRead(s, m->dataAt, b, 5) || b[0] != 0x2F) return false;
        u32 v = Le32(b + 1);
        if (v >> 29) return false;
        m->width = (v & 0x3FFF) + 1;
        m->height = (v >> 14 & 0x3FFF) + 1;
        m->alpha = (v >> 28 & 1) != 0;
        m->codedBytes = c.size;
        return true;
    }
    if (c.size < 10 || !ImageSourceRead(s, m->dataAt, b, 10)) return false;
    u32 tag = (u32)b[0] | (u32)b[1] << 8 | (u32)b[2] << 16;
    if ((tag & 1) || (tag >> 1 & 7) > 3 || !(tag >> 4 & 1) || (tag >> 5) >= c.size) return false;
    if (b[3] != 0x9D || b[4] != 0x01 || b[5] != 0x2A) return false;
    m->width = Le16(b + 6) & 0x3FFF;
    m->height = Le16(b + 8) & 0x3FFF;
    m->codedBytes = tag >> 5;
    return m->width && m->height;
}

// An animation's frame (the data of an ANMF chunk): its place on the canvas, then an ALPH chunk
// and a VP8 one, or a VP8L one, each inside the frame's data. The frame's size is its
// bitstream's, which is what libwebp decodes.
static bool ReadFrame(const ImageByteSource *s, const WebpChunk &anmf, ImageWebpImage *m) {
    u8 f[16];
    if (Padded(anmf.size) < 16 || !ImageSourceRead(s, anmf.at + 8, f, sizeof f)) return false;
    m->left = 2 * ((u64)Le16(f) | (u64)f[2] << 16);
    m->top = 2 * ((u64)Le16(f + 3) | (u64)f[5] << 16);
    u64 end = anmf.at + 8 + Padded(anmf.size);
    WebpChunk c;
    if (!ChunkAt(s, anmf.at + 8 + 16, end, true, &c)) return false;
    if (Is(c, "ALPH")) {
        m->alphaBytes = c.size;
        if (!ChunkAt(s, c.at + 8 + Padded(c.size), end, true, &c) || !Is(c, "VP8 ")) return false;
    } else if (!Is(c, "VP8 ") && !Is(c, "VP8L")) {
        return false;
    }
    return ReadBitstream(s, c, m);
}

// The chunks after VP8X of a still image, up to its bitstream (the last ALPH before it is its
// alpha); nothing after the bitstream is looked at.
static bool ReadStill(const ImageByteSource *s, u64 p, u64 end, ImageWebpImage *m) {
    WebpChunk c;
    while (ChunkAt(s, p, end, true, &c)) {
        if (Is(c, "VP8 ") || Is(c, "VP8L")) {
            if (!ReadBitstream(s, c, m)) return false;
            return m->width == m->canvasWidth && m->height == m->canvasHeight;
        }
        if (Is(c, "ALPH")) m->alphaBytes = c.size;
        p = c.at + 8 + Padded(c.size);
    }
    return false;
}

// The chunks after VP8X of an animation, to the end of the form: ANIM before the first ANMF, no
// image outside a frame, every chunk whole. The first frame is read; the others are counted with
// the rest, since the demuxer records each before the first frame is decoded.
static bool ReadAnimation(const ImageByteSource *s, u64 p, u64 end, ImageWebpImage *m) {
    bool anim = false, frame = false;
    WebpChunk c;
    while (p < end) {
        if (!ChunkAt(s, p, end, true, &c)) return false;
        if (Is(c, "VP8X") || Is(c, "ALPH") || Is(c, "VP8 ") || Is(c, "VP8L")) return false;
        if (Is(c, "ANIM")) {
            if (Padded(c.size) < 6) return false;
            anim = true;
        } else if (Is(c, "ANMF")) {
            if (!anim) return false;
            if (!frame && !ReadFrame(s, c, m)) return false;
            frame = true;
        }
        m->chunks++;
        p = c.at + 8 + Padded(c.size);
    }
    return frame && m->left + m->width <= m->canvasWidth && m->top + m->height <= m->canvasHeight;
}

// What libwebp and the program hold to decode a WebP, beside the file's bytes (read whole) and
// the canvas libwebp decodes into, in bytes (measured under Wine through the program's open and
// thumbnail paths on cwebp's and img2webp's files of 16 megapixels):
// - while libwebp decodes, a lossless bitstream is held as 32-bit words of the whole image (or
//   frame), and a lossy one a band of macroblock rows at a time, some bytes a column; the alpha
//   plane of a lossy image takes a byte a pixel and its lossless decode 32-bit words beside it
//   (opening: lossless 8 bytes a pixel, lossy 8, lossy with alpha 9);
const u64 kWebpLosslessBytes = 4;
const u64 kWebpLossyColumnBytes = 256;
const u64 kWebpAlphaBytes = 5;
// - once it has decoded, the program copies the image: two images of a still one, and of an
//   animation three canvases, since libwebp keeps the first frame's canvas for the next frame
//   as well (12 bytes a pixel, whatever the frame);
const u64 kWebpStillImages = 2;
const u64 kWebpAnimationCanvases = 3;
// - the record the demuxer keeps of each chunk of an animation, before any frame is decoded.
const u64 kWebpChunkRecordBytes = 128;
// A thumbnail of a still image is scaled while libwebp decodes it, into a buffer of the
// thumbnail's size: it holds what the decode holds beside the image (lossless 4 bytes a pixel,
// lossy a few megabytes, lossy with alpha 5 bytes a pixel). An animation's is its first frame
// decoded whole, then reduced.

// The costs of the image the walk found (whole and reduced), and the pixels of its canvas that
// its data cannot cover.
static void Cost(const ImageByteSource *s, ImageWebpImage *m) {
    u64 canvas = m->canvasWidth * m->canvasHeight, frame = m->width * m->height;
    u64 coding = m->lossless ? frame * kWebpLosslessBytes : m->width * kWebpLossyColumnBytes;
    if (!m->lossless && m->alphaBytes) coding += frame * kWebpAlphaBytes;
    u64 decoded = canvas * 4 * (m->animated ? kWebpAnimationCanvases : kWebpStillImages);
    u64 fixed = s->size + m->chunks * kWebpChunkRecordBytes;
    m->decodeBytes = fixed + MaxU64(canvas * 4 + coding, decoded);
    m->reducedBytes = m->animated ? m->decodeBytes : fixed + coding;
    u64 covered = MulSat(m->codedBytes, m->lossless ? ImageWebpLosslessPixelsPerByte : ImageWebpLossyPixelsPerByte);
    m->uncovered = canvas - frame + (frame > covered ? frame - covered : 0);
}

bool ImageHeaderWebpImage(const ImageByteSource *s, ImageWebpImage *m) {
    *m = ImageWebpImage{};
    u8 h[12];
    if (!ImageSourceRead(s, 0, h, sizeof h) || memcmp(h, "RIFF", 4) != 0 || memcmp(h + 8, "WEBP", 4) != 0)
        return false;
    // The form must hold a chunk header and lie inside the file; bytes after it are not read.
    u64 form = Le32(h + 4);
    if (form < 12 || form > 0xFFFFFFF6u || form > s->size - 8) return false;
    u64 end = 8 + form;
    WebpChunk c;
    if (!ChunkAt(s, 12, end, false, &c)) return false;
    if (Is(c, "VP8 ") || Is(c, "VP8L")) {
        if (!ReadBitstream(s, c, m)) return false;
        m->canvasWidth = m->width;
        m->canvasHeight = m->height;
        Cost(s, m);
        return true;
    }
    // VP8X: flags, three reserved bytes, then the canvas's sides less one in 24 bits each.
    u8 x[10];
    if (!Is(c, "VP8X") || c.size != 10 || !ImageSourceRead(s, 20, x, sizeof x)) return false;
    m->animated = (x[0] & 0x02) != 0;
    m->canvasWidth = 1 + ((u64)Le16(x + 4) | (u64)x[6] << 16);
    m->canvasHeight = 1 + ((u64)Le16(x + 7) | (u64)x[9] << 16);
    if (m->canvasWidth * m->canvasHeight >= 1ull << 32) return false;
    if (!(m->animated ? ReadAnimation(s, 30, end, m) : ReadStill(s, 30, end, m))) return false;
    // A lossless bitstream carries its own alpha; libwebp decodes an ALPH chunk beside a lossy one.
    if (m->lossless) m->alphaBytes = 0;
    else m->alpha = m->alphaBytes != 0;
    Cost(s, m);
    return true;
}

// The canvas, what decoding its image costs, and the pixels no data covers: within
// ImageMaxUncoveredPixels the file goes to libwebp like any damaged file, to show what its data
// holds or to fail.
bool ReadWebp(Walk *w, ImageHeaderInfo *info) {
    ImageWebpImage m;
    if (!ImageHeaderWebpImage(w->s, &m)) return false;
    w->extraBytes = AddSat(w->extraBytes, m.decodeBytes - m.canvasWidth * m.canvasHeight * 4);
    WalkUncovered(w, m.uncovered);
    return Found(info, w, m.canvasWidth, m.canvasHeight, m.alpha ? 32 : 24);
}

// The frames of a WebP: its ANMF chunks, each holding one (a still image has none).
u64 WebpCount(const ImageByteSource *s, bool *) {
    u64 p = 12, frames = 0;
    u8 h[8];
    while (ImageSourceRead(s, p, h, sizeof h)) {
        if (memcmp(h, "ANMF", 4) == 0) frames++;
        u64 size = Le32(h + 4);
        p += 8 + size + (size & 1);
    }
    return frames;
}
