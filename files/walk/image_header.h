// What decoding an image file costs, read from its structure before any decoder sees it (PNG,
// JPEG, GIF, BMP, TIFF and BigTIFF, ICO and CUR, PSD, WebP): the size it declares, and the memory
// the platform's decoders and libwebp hold to decode it whole, bounded by walking what they walk
// (directories, tiles and strips, chunks, scans, entries; of a GIF or an animated WebP its first
// frame, the only one the program lets them decode, and of a PNG of many chunks its still
// image); for a JPEG also whether it decodes in one pass.
#pragma once
#include <cstddef>
#include "engine/util.h"
#include "files/walk/image_limits.h"

enum ImageHeaderKind : i32 {
    IMAGE_HEADER_UNKNOWN = 0,
    IMAGE_HEADER_PNG,
    IMAGE_HEADER_JPEG,
    IMAGE_HEADER_GIF,
    IMAGE_HEADER_BMP,
    IMAGE_HEADER_TIFF,
    IMAGE_HEADER_ICO,
    IMAGE_HEADER_PSD,
    IMAGE_HEADER_WEBP,
};

struct ImageHeaderInfo {
    i32 kind;           // an ImageHeaderKind
    u64 width, height;  // the largest extent any part of the file declares, in pixels
    i32 bitsPerPixel;   // of the stored pixels where the header says, else 0
    // JPEG only: a sequential Huffman frame (SOF0, SOF1) whose first scan carries every
    // component. Such a file decodes in one pass, band by band of rows; any other keeps the
    // coefficients of the whole image until its last scan.
    bool singleScan;
    // The memory, in bytes, that the platform's decoders may hold to decode the file whole: the
    // image at 4 bytes a pixel and every frame, tile, strip, coefficient buffer or inflated
    // chunk they build beside it. Never less than width x height x 4. ~0, beyond every limit,
    // where a count passes what the decoders are let to walk (see image_limits.h), a TIFF tile
    // passes the size limits, or parts overlap as no real file's do. (Frames, directories and
    // entries widen width and height instead.)
    u64 decodeBytes;
    // PNG only: the bytes of the copy of its still image that the decoders are handed instead of
    // the file where its chunks beside the image data are beyond ImageMaxPngChunks, or those
    // they inflate beyond ImageMaxPngInflatedBytes (see ImageHeaderPngStillBytes); 0 when they
    // are handed the file as it is.
    u64 pngStillBytes;
    // Pixels the decoders would build that the file's data cannot be shown to cover, over all
    // of its parts (saturating). Beyond ImageMaxUncoveredPixels the file is beyond every limit
    // (decodeBytes ~0); within it a damaged file goes to the decoders, which show what its data
    // holds or fail.
    u64 uncoveredPixels;
};

// Random access to the bytes of a file or a memory block. read copies exactly count bytes
// from offset and returns false when they are not all there.
struct ImageByteSource {
    u64 size;
    bool (*read)(void *context, u64 offset, void *dst, size_t count);
    void *context;
};

// True when the size and the decode cost are known. When false, kind is still the format whose
// signature the file starts with (IMAGE_HEADER_UNKNOWN when none) and every other field is
// zero: a file of a known format whose structure cannot be followed, or that is damaged (a PNG
// whose image data is more than its image can ever need), is refused by the callers, one of no
// known format is left to the decoders.
bool ImageHeaderRead(const ImageByteSource *source, ImageHeaderInfo *info);
// Reads exactly count bytes at offset: false when they do not all lie within the source, which
// is checked in 64 bits before the source is asked, or when the source cannot read them. Here,
// so that the walk's many small reads are made where they are asked for.
inline bool ImageSourceRead(const ImageByteSource *source, u64 offset, void *dst, size_t count) {
    return offset <= source->size && count <= source->size - offset &&
           source->read(source->context, offset, dst, count);
}
bool ImageHeaderReadMemory(const u8 *data, size_t size, ImageHeaderInfo *info);
// Where a GIF's first image lies, for handing a decoder that image alone: offsets in the file,
// sizes in pixels.
struct ImageGifFrame {
    u64 screenWidth, screenHeight;
    u64 globalPaletteBytes;  // the global colour table, right after the 13 bytes of the screen
    u64 controlAt;           // the 4 bytes of the frame's graphic control extension; 0 without one
    u64 descriptorAt;        // the image descriptor: 10 bytes, then localPaletteBytes of colour table
    u64 localPaletteBytes;
    u64 left, top, width, height;
    u64 dataAt;     // the LZW code size; the data's sub-blocks follow it
    u64 dataBytes;  // what the sub-blocks hold, up to their end or the end of the file
};
// False when the bytes hold no GIF image descriptor, whole up to its data.
bool ImageHeaderGifFrame(const ImageByteSource *source, ImageGifFrame *frame);
// A GIF's sub-blocks taken one by one, as the decoders take them: from the length byte of the
// first up to the empty one that ends them, or up to the end of the file, where data cut short
// ends. The one walk of sub-blocks for every reader of them (the walk of records, the walk of a
// frame's codes, the copy of a frame).
struct ImageGifBlocks {
    const ImageByteSource *source;
    u64 lengthAt;  // the length byte of the next sub-block
    u32 length;    // its value; 0 once the sub-blocks have ended
    u64 end;       // once they have: past the empty sub-block, or where the file ends them
    bool cut;      // they ended at the end of the file, not at an empty sub-block
    bool failed;   // a sub-block within the file could not be read
};
// Starts at the length byte at `at`.
void ImageGifBlocksStart(ImageGifBlocks *blocks, const ImageByteSource *source, u64 at);
// The next sub-block's data into `data` (room for 256 bytes: the length byte after it is read
// with it) and its length, as far as the file holds it; false once the sub-blocks have ended (a
// sub-block of nothing the file holds ends them too).
bool ImageGifBlocksNext(ImageGifBlocks *blocks, u8 *data, u32 *length);
// What a WebP holds that the program decodes: its still image, or the first frame of its
// animation composed on the canvas (libwebp decodes nothing else for it). Offsets in the file,
// sizes in pixels.
struct ImageWebpImage {
    u64 canvasWidth, canvasHeight;  // the image's own size for a still image
    bool animated;                  // the first frame is composed on a canvas of its own
    u64 left, top, width, height;   // the image on the canvas, as its bitstream declares it
    bool lossless;                  // a VP8L bitstream; else VP8, lossy
    bool alpha;                     // VP8L's alpha flag, or an ALPH chunk beside a VP8 bitstream
    u64 dataAt, dataBytes;          // the bitstream (the VP8 or VP8L chunk's data)
    // The bytes whose end stops the decode: a VP8L's whole bitstream, a VP8's first partition,
    // which holds the modes of every macroblock.
    u64 codedBytes;
    u64 alphaBytes;  // the ALPH chunk's data; 0 without one
    u64 chunks;      // of an animation: every chunk after VP8X, each of which libwebp's demuxer records
    // What libwebp and the program hold to decode it, in bytes, the file's bytes (read whole)
    // among them: whole, as opening does (never less than the canvas at 4 bytes a pixel), and
    // reduced, as a thumbnail does (a still image scaled in libwebp's decoder, an animation's
    // first frame whole).
    u64 decodeBytes, reducedBytes;
    // The pixels of the canvas that no data covers: around the first frame, and the part of the
    // image its bitstream is too short to code (see ImageWebpLosslessPixelsPerByte).
    u64 uncovered;
};
// False when the bytes hold no WebP whose chunks (and the first frame's) libwebp would follow to
// the image it decodes: the RIFF form cut short, a first chunk other than VP8, VP8L or VP8X, a
// chunk past the form's end, a bitstream header that is not one, a still image of another size
// than its canvas, a first frame beyond the canvas.
bool ImageHeaderWebpImage(const ImageByteSource *source, ImageWebpImage *image);
// A PNG whose chunks beside its image data (IDAT) are more than ImageMaxPngChunks, or whose
// chunks the decoders inflate (zTXt, compressed iTXt, iCCP) could inflate to more than
// ImageMaxPngInflatedBytes, is handed to the decoders as a copy of its still image alone: the
// signature and IHDR, the first chunk of each kind that changes how its pixels look or its
// resolution (palette, transparency, gamma, chromaticities, sRGB, colour profile, significant
// bits, cICP, mDCV, cLLI, pHYs) within the length the format gives that kind (a profile within
// what the decoders may inflate), every image data chunk in order, and an IEND of its own.
// Text, animation frames, private chunks and every other kind are left out. The bytes that
// copy holds; 0 when the bytes are no PNG or go to the decoders as they are. (The walk finds the
// same, as pngStillBytes, for a PNG it lets through.)
u64 ImageHeaderPngStillBytes(const ImageByteSource *source);
// Hands keep each piece of the file that copy holds, in order: the signature and IHDR, then
// each chunk whole (length, type, data and CRC). The IEND is the caller's to add.
void ImageHeaderPngStillChunks(const ImageByteSource *source, void (*keep)(void *context, u64 at, u64 bytes),
                               void *context);
// The bytes of one value of a TIFF entry's type (its field type code), as the platform's
// decoders size them: 1, 2, 4 or 8 for the types they know, and 0 for every other type, whose
// entries they pass over without reading their values. An entry holds count times this, in
// 64 bits.
u64 ImageTiffTypeBytes(u32 type);
// A source over size bytes at data, which must outlive it.
ImageByteSource ImageMemorySource(const u8 *data, size_t size);
// The pixels of width x height that the run-length pixel data of a device-independent bitmap,
// `bytes` bytes at `at` (compression 1, RLE8, at 8 bits a pixel; 2, RLE4, at 4), gives no
// value, walked as the system's decoder walks it from the bottom row up: runs and literal runs
// each give values to the pixels they reach within their row, up to the end of the bitmap, the
// end of the data or the first code the decoder stops at; a run may pass the end of its row (the
// decoder drops those pixels, and encoders that code each row with its padding rely on that).
// Ends of line and deltas step over pixels, which keep no value: the decoder still builds the
// whole bitmap for them, so that two bytes could stand for a gigabyte. All of them for another
// depth or compression.
u64 ImageRunLengthUncovered(const ImageByteSource *source, u64 at, u64 bytes, i64 width, i64 height, u32 bits,
                            u32 compression);
// Where the pixel data of a packed device-independent bitmap (an icon's entry, a clipboard
// block) starts, in bytes from its header of `headerBytes` bytes: after the colour masks that
// follow a 40-byte header (12 bytes for bit fields, compression 3; 16 for alpha bit fields, 6)
// and the colour table, which holds `colorsUsed` entries when that is not 0, at any depth and
// also beyond 2^bits, as the system's decoders read it; otherwise 2^bits entries for 1..8
// bits and none for more or for 0 (JPEG or PNG data). A 12-byte core header has no count and
// 3-byte entries. Saturating.
u64 ImageDibDataOffset(u64 headerBytes, u32 bits, u32 compression, u64 colorsUsed);
// The pixels the header of a device-independent bitmap at `header` declares that its pixel
// data, `bytes` bytes at `at` (as far as the source holds them), does not stand for: the one
// rule for a bitmap in a file, in an icon (`icon`: the header counts the mask's rows too) and
// on the clipboard. Run-length data as ImageRunLengthUncovered counts it (all of a bitmap stored
// top-down, which run-length bitmaps never are); uncompressed rows (plain, or with colour
// masks) the rows the data does not hold; other compressions none. ~0 when the header cannot be
// read.
u64 ImageBitmapUncovered(const ImageByteSource *source, u64 header, u64 at, u64 bytes, bool icon);
// Whether what ImageBitmapUncovered counts lies within ImageMaxUncoveredPixels, for a bitmap
// that is not walked as a file.
bool ImageBitmapDataCovers(const ImageByteSource *source, u64 header, u64 at, u64 bytes, bool icon);
// How many images a file holds of which the program opens the first alone: the frames of an
// animated GIF, PNG or WebP, or the pages of a TIFF (the directories of its chain; *pages is then
// set). Counted from its structure, each record once and a TIFF's chain as the walk bounds it;
// 1 for a still image and for anything else.
u64 ImageHeaderImageCount(const ImageByteSource *source, bool *pages);
