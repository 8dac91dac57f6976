// The largest image the program reads, whatever the format: every reader refuses a declared
// size beyond these before it allocates or lets a platform decoder allocate for it.
#pragma once
#include "engine/util.h"

constexpr i32 ImageMaxSide = 30000;
constexpr u64 ImageMaxPixels = 250000000;

// Decode memory a reduced-size load for the Browse tab may cost, in bytes; a file whose
// estimate is larger gets no thumbnail. It is also what all thumbnail and preview loads
// together may hold at once.
constexpr u64 ImageThumbMaxDecodeBytes = 640ull << 20;

// Memory an open must leave free beside its layers, their composite, the render buffers of
// their effects and one flattened copy of the canvas (what saving to a flat format or a batch
// conversion makes next), and a batch's flattening beside its buffers (the interface goes on
// working meanwhile): room for the undo records, view buffers and thumbnails of ordinary work.
// A fixed amount rather than a share of what is free, so that the answer for one file does not
// depend on how much memory the machine happens to have.
constexpr u64 ImageHeadroomBytes = 512ull << 20;

// Which rule a size of width x height pixels meets or breaks: the sides first, then the count.
enum ImageSizeVerdict : i32 {
    ImageSizeFits,
    ImageSizeSideOutOfRange,  // a side of 0 or longer than ImageMaxSide
    ImageSizeTooManyPixels,   // both sides in range, more pixels than allowed
};

// The one size rule of the program: sides of 1..ImageMaxSide and at most maxPixels pixels
// (ImageMaxPixels, or a smaller count where a command has a stricter rule of its own). In
// 64 bits, so that no declared size can wrap; a negative side passed through the conversion
// is out of range like any other.
inline ImageSizeVerdict ImageSizeCheck(u64 width, u64 height, u64 maxPixels = ImageMaxPixels) {
    if (width < 1 || height < 1 || width > (u64)ImageMaxSide || height > (u64)ImageMaxSide)
        return ImageSizeSideOutOfRange;
    return width * height <= maxPixels ? ImageSizeFits : ImageSizeTooManyPixels;
}

// The same rule as a yes or no.
inline bool ImageSizeAllowed(u64 width, u64 height) {
    return ImageSizeCheck(width, height) == ImageSizeFits;
}

// The pixels a byte of a WebP bitstream codes at the most a real encoder gives; pixels of an
// image beyond what its bytes cover at this rate are pixels no data covers.
// - Lossy (VP8) data codes the modes of every macroblock of 16 x 16 pixels in its first
//   partition, with probabilities the format fixes: at least some 3.4 bits a macroblock (the
//   cheapest luma mode, DC over the whole block, 2.57 bits; the cheapest chroma mode 0.85), so
//   that a byte of the first partition stands for some 600 pixels at most. cwebp reaches 597 on
//   an image of one colour at every quality, 590-597 on near-flat ones, 290-400 on photographs.
//   libwebp stops decoding where that partition ends.
constexpr u64 ImageWebpLossyPixelsPerByte = 640;
// - Lossless (VP8L) data spends no bits on a pixel whose prefix codes hold one symbol each. cwebp
//   and img2webp, at every effort, code images with large flat areas at up to some 24,000 pixels
//   a byte (4000 x 4000 white with one dot, or of two flat halves, or of a two-pixel pattern;
//   an 8000 x 8000 white page with a line of text, 17,000), images of one colour at up to 26,100
//   (4000 x 4000 in 660 bytes, 8000 x 8000 in 2486, 16000 x 16000 in 9818: the rate grows
//   towards some 26,200 with the size), a page of text at 575, a screen at 133, a photograph at
//   1.6; the bound leaves a quarter more than the most they reach. Only at their fastest setting
//   (cwebp -z 0, img2webp -m 0) do they code an image of one colour in 17 bytes, whatever its
//   size (941,000 pixels a byte at 4000 x 4000): such an image falls to ImageMaxUncoveredPixels,
//   whose pixels cost what a photograph's do (16 megapixels of one colour decode in 0.45 s at
//   148 MB), so that cwebp's flat 4000 x 4000 opens and 15000 x 15000 in 42 bytes does not.
constexpr u64 ImageWebpLosslessPixelsPerByte = 32768;

// Pixels a file may declare beyond what its data can be shown to cover, which the decoders
// build all the same, over every part of the file: the rest of a damaged frame or bitmap whose
// data ends early, a screen or canvas beyond its frames, tiles beyond the image, scans coded
// below the least bits their blocks need (an arithmetic-coded JPEG spends next to nothing on
// one colour, a lossless WebP nothing on a flat image). Such pixels cost a decode no more than
// a photograph's do (under Wine, 16 megapixels of one colour: arithmetic JPEG 0.95 s and
// 246 MB, run-length bitmap 0.85 s and 247 MB, lossless WebP 0.45 s and 148 MB, where a
// 24-megapixel photograph of 6.8 MB decodes in 1.25 s at 359 MB), so they are held to the
// pixels of an ordinary 24-megapixel photograph: near-blank scans, flat images and damaged
// small files open (or are told damaged by the decoders), and only what would cost beyond a
// photograph is refused as too costly.
constexpr u64 ImageMaxUncoveredPixels = 6000ull * 4000;

// ---- What a whole decode by the platform's decoders may cost ----
// Beside the image they return, decoders hold what they build to make it: a GIF frame's colour
// indexes, the largest TIFF tile or strip, a progressive JPEG's coefficients, inflated PNG
// text and profiles. A decode may hold 12 bytes for every pixel of the image (the image at 4
// and twice that again: a progressive JPEG of four full-resolution components keeps 8 bytes a
// pixel of coefficients) and a fixed 256 MB for the parts of any image, which keeps a file
// that declares 16 megapixels well under 1 GB.
constexpr u64 ImageDecodeBytesPerPixel = 12;
constexpr u64 ImageDecodeFixedBytes = 256ull << 20;

// Counts the decoders walk one by one, each at a cost of its own beyond the pixels (times as
// measured under Wine, the slowest of the platforms the program runs on). The bounds lie far
// above what real files hold and keep what the walk costs within about a second:
// - TIFF directories: the decoders follow the whole chain to count the pages; real multi-page
//   files hold tens to hundreds.
constexpr u32 ImageMaxTiffDirectories = 8192;
// - TIFF entries in one directory: the decoders register every tag they do not know as they
//   meet it, searching and sorting those met before, so that a directory of a thousand such
//   tags costs them 0.07 s and one of 3000 0.74 s. Real directories hold tens of entries.
constexpr u32 ImageMaxTiffEntries = 1024;
// - ICO and CUR entries: each costs the decoders 0.1 ms or more; real icons hold a few tens.
constexpr u32 ImageMaxIcoEntries = 256;
// - JPEG scans: the decoders run each scan over every block of its components, whatever data
//   it holds: some 46 ns a block for an AC refinement over the whole band (the dearest kind),
//   39 ns for a DC scan, 26 ns for an AC scan of end-of-band runs. (Measured under Wine as what
//   256 scans of one kind add to the decode of a grey 4096 x 4096 progressive file.) The scans'
//   blocks together, at 64 coefficients each, may make ImageJpegScanPasses passes over the
//   coefficients of the whole image (libjpeg's own scripts make under 5) and
//   ImageJpegScanFixedCoefficients beside them. At 16 megapixels that lets a real file of 64
//   scans open (about 30 passes; it decodes in 1.4-2.0 s where a baseline file takes 0.9-1.2 s),
//   and the dearest file within the bound (72 refinement scans over a grey image) decodes in
//   1.6 s, while the thousands of scans a small file can hold, which cost minutes, are refused.
constexpr u64 ImageJpegScanPasses = 8;
constexpr u64 ImageJpegScanFixedCoefficients = 1ull << 30;
// - PNG chunks other than image data (IDAT): the decoders read each into their metadata, at
//   some 1 ms (text) to 3-5 ms (a private chunk) each, growing with the count. Still images
//   carry a few to a few tens: a profile, text keys, EXIF and XMP, a tool's private chunks;
//   an animated PNG carries two or more for every frame, and an annotated one may carry
//   thousands. A PNG of its own with more than this many is handed to the decoders as a copy
//   of its still image alone (ImageHeaderPngStillBytes), which holds at most one chunk of each
//   kind it keeps; one inside an icon, which its decoders see whole, is refused.
constexpr u32 ImageMaxPngChunks = 64;
// - PNG image data chunks: some 15-60 us each beside their data. Real encoders write them of
//   8 KB or more, or one a row: a PNG may hold this many, one more for each row of the image
//   and one more for each ImagePngDataBytesPerChunk of its data.
constexpr u64 ImageMaxPngDataChunks = 4096;
constexpr u64 ImagePngDataBytesPerChunk = 1024;
// - What the chunks the decoders inflate (zTXt, compressed iTXt, iCCP; of a still copy its
//   profile alone) may inflate to in all: some 17 ms a megabyte. Nothing inflates them before
//   the decoders do, so they are bounded by their compressed size: deflate yields at most
//   ImageDeflateMostRatio bytes for each byte it is given, and a PNG whose inflating chunks are
//   larger than this allows is handed to the decoders as its still copy, which keeps a profile
//   only within it (some 8 KB compressed; most real profiles and metadata are smaller, and the
//   decoders do nothing with them that the program shows). The decoders hold text they inflate
//   at about half its size beside the image (24 MB of it cost 12 MB more than an ordinary file),
//   so the bound keeps that within what two decodes of like small files differ by. Decoders also
//   take time over compressed data that inflates to nothing (empty blocks), which the same bound
//   holds.
constexpr u64 ImageMaxPngInflatedBytes = 8ull << 20;
// The most bytes deflate data inflates to for each of its bytes: a copy of 258 bytes coded in
// two bits.
constexpr u64 ImageDeflateMostRatio = 1032;
// - PNG image data (IDAT) is at most what the declared image takes stored plainly (each row a
//   filter byte and its bytes; interlaced, the rows of all seven passes), as the encoders that
//   expand most write it: fixed Huffman codes spend 9 bits on some bytes (9/8), a block's
//   header and end on every few hundred bytes (1/64 more), and a flushed or stored block on
//   every row (ImagePngDataBytesPerRow), beside the zlib framing and a little more
//   (ImagePngDataFixedBytes). Data beyond that is not the image's: the file is damaged, and
//   the decoders, which inflate what follows the image to its end, would spend seconds on it.
constexpr u64 ImagePngDataBytesPerRow = 16;
constexpr u64 ImagePngDataFixedBytes = 1024;
