// Writing JPEG through libjpeg-turbo rather than the platform's encoder, which ignores the
// quality it is given on some systems. The file is baseline JFIF with the resolution in dots
// per inch; below quality 90 the colour is halved both ways (4:2:0), as the platform's encoder
// wrote it, and from 90 up it keeps its full resolution (4:4:4).
#include "files/formats/jpeg_write.h"

#include <csetjmp>
#include <cstdio>

#include "engine/platform.h"

#include <jpeglib.h>

// libjpeg's own error handler ends the process; this one jumps back into the write, which
// then fails.
struct JpegError {
    jpeg_error_mgr manager;  // first: libjpeg hands back a pointer to it
    jmp_buf jump;
};

static void JpegErrorExit(j_common_ptr cinfo) { longjmp(((JpegError *)cinfo->err)->jump, 1); }

// Warnings and traces would go to the standard error stream, which a windowed program lacks.
static void JpegErrorSilent(j_common_ptr) {}

// From this quality up the colour planes are stored at full resolution, as the usual encoders'
// high-quality settings do. Halved, a colour edge blurs whatever the quantisation: red text on
// blue comes out purple and soft even at 100 (22 dB against the original, where full colour
// gives 52 dB), and a photograph stops near 34 dB (50 dB in full colour). Full colour costs
// bytes: a photograph's file is about 1.6 times as large at 90 and twice as large at 100.
static const i32 kFullColourQuality = 90;

struct JpegImage {
    const u32 *pixels;
    i32 width, height, dpi, quality;
};

static bool WriteJpeg(FILE *out, void *ctx) {
    const JpegImage *image = (const JpegImage *)ctx;
    // libjpeg hands over 4 KB at a time; gathered, the system sees far fewer writes.
    setvbuf(out, nullptr, _IOFBF, 1 << 16);
    jpeg_compress_struct cinfo = {};
    JpegError error;
    cinfo.err = jpeg_std_error(&error.manager);
    error.manager.error_exit = JpegErrorExit;
    error.manager.output_message = JpegErrorSilent;
    // No object with a destructor lives in this function, so the jump back skips none.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, out);
    cinfo.image_width = (JDIMENSION)image->width;
    cinfo.image_height = (JDIMENSION)image->height;
    // 0xAARRGGBB words are the bytes B, G, R, A: libjpeg reads them in place and skips alpha.
    cinfo.input_components = 4;
    cinfo.in_color_space = JCS_EXT_BGRX;
    jpeg_set_defaults(&cinfo);  // YCbCr, 4:2:0, Huffman coding, a JFIF header
    jpeg_set_quality(&cinfo, image->quality, TRUE);
    if (image->quality >= kFullColourQuality) {
        // Luminance sampled like the two colour planes: 1 x 1 each (4:4:4).
        cinfo.comp_info[0].h_samp_factor = 1;
        cinfo.comp_info[0].v_samp_factor = 1;
    }
    cinfo.density_unit = 1;  // dots per inch
    cinfo.X_density = cinfo.Y_density = (UINT16)image->dpi;
    // The standard Huffman tables: tables fitted to the image save 5 to 30 % of the bytes but
    // keep every coefficient for a second pass, which made a save several times slower.
    cinfo.optimize_coding = FALSE;
    jpeg_start_compress(&cinfo, TRUE);
    JSAMPROW rows[16];
    while (cinfo.next_scanline < cinfo.image_height) {
        JDIMENSION first = cinfo.next_scanline, count = cinfo.image_height - first;
        if (count > 16) count = 16;
        for (JDIMENSION i = 0; i < count; i++)
            rows[i] = (JSAMPROW)(image->pixels + (size_t)(first + i) * (size_t)image->width);
        jpeg_write_scanlines(&cinfo, rows, count);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

// quality is clamped into 1..100 (100 quantises every coefficient by 1) and dpi into what the
// JFIF header holds. Writes path itself, created or emptied (CodecSaveFile hands it a
// temporary file that takes the target's place once complete).
bool JpegWriteFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 dpi, i32 quality) {
    if (!pixels || width < 1 || height < 1) return false;
    JpegImage image = {pixels, width, height, dpi < 1 ? 1 : dpi > 65535 ? 65535 : dpi,
                       quality < 1 ? 1 : quality > 100 ? 100 : quality};
    return PlatWriteWith(path, WriteJpeg, &image);
}
