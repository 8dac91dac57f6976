// Bytes B, G, R, A in memory are the program's 0xAARRGGBB words, so libwebp's BGRA modes map
// straight onto pixel buffers.
#include "files/formats/webp.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include "engine/platform.h"
#include "files/walk/decode_gate.h"
#include "files/formats/file_reader.h"
#include "files/walk/image_limits.h"

// The interface versions passed to libwebp's versioned initialisers; the library refuses a
// mismatch of the major byte, which the init calls then report as failure.
const int kWebpDecoderAbi = 0x0209;
const int kWebpDemuxAbi = 0x0107;
const int kWebpEncoderAbi = 0x020F;
static_assert((WEBP_DECODER_ABI_VERSION >> 8) == (kWebpDecoderAbi >> 8), "libwebp decoder");
static_assert((WEBP_DEMUX_ABI_VERSION >> 8) == (kWebpDemuxAbi >> 8), "libwebp demux");
static_assert((WEBP_ENCODER_ABI_VERSION >> 8) == (kWebpEncoderAbi >> 8), "libwebp encoder");

// WebP's own limit on either side.
const i32 kWebpMaxSide = 16383;

bool WebpIsWebpPath(const wchar_t *path) { return FileReaderFor(path) == FILE_READER_WEBP; }

static u32 *CopyRows(const u8 *src, i32 stride, i32 width, i32 height) {
    u32 *out = (u32 *)malloc((size_t)width * height * 4);
    if (!out) return nullptr;
    for (i32 y = 0; y < height; y++)
        memcpy(out + (size_t)y * width, src + (i64)y * stride, (size_t)width * 4);
    return out;
}

// The first frame of an animation as composed on the canvas.
static u32 *DecodeFirstFrame(const u8 *data, size_t size, i32 *width, i32 *height) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInitInternal(&options, kWebpDemuxAbi)) return nullptr;
    options.color_mode = MODE_BGRA;
    WebPData bytes = {data, size};
    WebPAnimDecoder *decoder = WebPAnimDecoderNewInternal(&bytes, &options, kWebpDemuxAbi);
    if (!decoder) return nullptr;
    u32 *out = nullptr;
    WebPAnimInfo info;
    u8 *frame = nullptr;
    int timestamp = 0;
    if (WebPAnimDecoderGetInfo(decoder, &info) && info.canvas_width >= 1 &&
        info.canvas_height >= 1 && WebPAnimDecoderGetNext(decoder, &frame, &timestamp)) {
        i32 w = (i32)info.canvas_width, h = (i32)info.canvas_height;
        out = CopyRows(frame, w * 4, w, h);
        if (out) {
            *width = w;
            *height = h;
        }
    }
    WebPAnimDecoderDelete(decoder);
    return out;
}

// Whether the bytes may be handed to libwebp, whose decoders take raw bitstreams and files cut
// short as well: a WebP whose structure the walk follows (info, what it found) and which the
// decode gate lets through. *tooCostly: a WebP the gate refuses for what its decode would cost.
static bool Allowed(const u8 *data, size_t size, ImageHeaderInfo *info, bool *tooCostly) {
    bool walked = ImageHeaderReadMemory(data, size, info);
    DecodeVerdict verdict = DecodeGateCheck(info, walked);
    bool webp = info->kind == IMAGE_HEADER_WEBP;
    *tooCostly = webp && verdict == DecodeTooCostly;
    return webp && verdict == DecodeAllowed;
}

// The still image, or the first frame of an animation on its canvas, of bytes the gate let
// through (Allowed, which found the canvas `info` gives).
static u32 *DecodeWalked(const u8 *data, size_t size, const ImageHeaderInfo &info, i32 *width, i32 *height,
                         bool *hasAlpha) {
    WebPBitstreamFeatures features;
    if (WebPGetFeaturesInternal(data, size, &features, kWebpDecoderAbi) != VP8_STATUS_OK)
        return nullptr;
    if (hasAlpha) *hasAlpha = features.has_alpha != 0;
    // libwebp decodes the size the walk found, or nothing.
    if ((u64)features.width != info.width || (u64)features.height != info.height) return nullptr;
    if (features.has_animation) return DecodeFirstFrame(data, size, width, height);
    int w = 0, h = 0;
    u8 *decoded = WebPDecodeBGRA(data, size, &w, &h);
    if (!decoded) return nullptr;
    u32 *out = nullptr;
    if (w >= 1 && h >= 1) out = CopyRows(decoded, w * 4, w, h);
    WebPFree(decoded);
    if (out) {
        *width = w;
        *height = h;
    }
    return out;
}

// *tooCostly, when given, is set when the bytes are a WebP refused for what decoding it would
// cost: beyond the size limits, or beyond what its data can be shown to cover.
u32 *WebpDecode(const u8 *data, size_t size, i32 *width, i32 *height, bool *hasAlpha, bool *tooCostly) {
    ImageHeaderInfo info;
    bool costly = false, allowed = Allowed(data, size, &info, &costly);
    if (tooCostly) *tooCostly = costly;
    return allowed ? DecodeWalked(data, size, info, width, height, hasAlpha) : nullptr;
}


// Alpha-weighted box average of src (sw x sh) into dst (tw x th). Sums are 64-bit: a box of
// more than 66,051 pixels would overflow 32 bits with 255 x 255 per pixel.
static void BoxAverage(const u32 *src, i32 sw, i32 sh, u32 *dst, i32 tw, i32 th) {
    for (i32 y = 0; y < th; y++) {
        i32 y0 = (i32)((double)y * sh / th), y1 = (i32)((double)(y + 1) * sh / th);
        if (y1 <= y0) y1 = y0 + 1;
        if (y1 > sh) y1 = sh;
        for (i32 x = 0; x < tw; x++) {
            i32 x0 = (i32)((double)x * sw / tw), x1 = (i32)((double)(x + 1) * sw / tw);
            if (x1 <= x0) x1 = x0 + 1;
            if (x1 > sw) x1 = sw;
            uint64_t a = 0, r = 0, g = 0, b = 0;
            for (i32 yy = y0; yy < y1; yy++) {
                const u32 *row = src + (size_t)yy * sw;
                for (i32 xx = x0; xx < x1; xx++) {
                    u32 p = row[xx], pa = p >> 24;
                    a += pa;
                    r += (p >> 16 & 0xFF) * pa;
                    g += (p >> 8 & 0xFF) * pa;
                    b += (p & 0xFF) * pa;
                }
            }
            uint64_t count = (uint64_t)(y1 - y0) * (uint64_t)(x1 - x0);
            dst[(size_t)y * tw + x] =
                a ? (u32)(a / count) << 24 | (u32)(r / a) << 16 | (u32)(g / a) << 8 | (u32)(b / a)
                  : 0;
        }
    }
}

// The decode memory a reduced load of a WebP holds, in bytes, as the walk of its image counts it
// (ImageWebpImage's reducedBytes): false when the source holds no WebP image the walk can
// follow, or when it is dearer than a thumbnail may be. The gate's verdict on the file is the
// caller's to ask first.
bool WebpThumbnailCost(const ImageByteSource *source, u64 *bytes) {
    ImageWebpImage image;
    *bytes = 0;
    if (!ImageHeaderWebpImage(source, &image)) return false;
    *bytes = image.reducedBytes;
    return *bytes <= ImageThumbMaxDecodeBytes;
}

// The image reduced to fit `longest` pixels (never enlarged): libwebp's scaled decode for
// still images, a box average of the first frame for animations. An image a thumbnail cannot
// afford is refused before anything is decoded.
bool WebpDecodeThumbnail(const u8 *data, size_t size, i32 longest, u32 **pixels, i32 *width,
                         i32 *height, i32 *fullWidth, i32 *fullHeight) {
    ImageHeaderInfo info;
    bool costly = false;
    if (!Allowed(data, size, &info, &costly)) return false;
    ImageByteSource source = ImageMemorySource(data, size);
    u64 cost = 0;
    WebPBitstreamFeatures features;
    if (!WebpThumbnailCost(&source, &cost) ||
        WebPGetFeaturesInternal(data, size, &features, kWebpDecoderAbi) != VP8_STATUS_OK ||
        (u64)features.width != info.width || (u64)features.height != info.height)
        return false;
    i32 w = features.width, h = features.height;
    if (fullWidth) *fullWidth = w;
    if (fullHeight) *fullHeight = h;
    double s = (double)longest / (w > h ? w : h);
    i32 tw, th;
    if (s <= 1) {
        tw = (i32)(w * s + 0.5);
        th = (i32)(h * s + 0.5);
    } else {
        tw = (i32)(w + 0.5);
        th = (i32)(h + 0.5);
    }
    if (tw < 1) tw = 1;
    if (th < 1) th = 1;

    if (!features.has_animation) {
        WebPDecoderConfig config;
        if (WebPInitDecoderConfigInternal(&config, kWebpDecoderAbi)) {
            config.output.colorspace = MODE_BGRA;
            if (s < 1) {
                config.options.use_scaling = 1;
                config.options.scaled_width = tw;
                config.options.scaled_height = th;
            }
            if (WebPDecode(data, size, &config) == VP8_STATUS_OK) {
                const WebPRGBABuffer &rgba = config.output.u.RGBA;
                u32 *out = CopyRows(rgba.rgba, rgba.stride, config.output.width,
                                    config.output.height);
                i32 ow = config.output.width, oh = config.output.height;
                WebPFreeDecBuffer(&config.output);
                if (out) {
                    *pixels = out;
                    *width = ow;
                    *height = oh;
                    return true;
                }
            }
        }
    }

    // The whole image and its copy: a still image whose scaled decode failed gets that far
    // only where a thumbnail can afford it (an animation's cost counted it already).
    if (!features.has_animation && info.decodeBytes > ImageThumbMaxDecodeBytes) return false;
    i32 dw = 0, dh = 0;
    u32 *full = DecodeWalked(data, size, info, &dw, &dh, nullptr);
    if (!full) return false;
    if (s >= 1) {
        *pixels = full;
        *width = dw;
        *height = dh;
        return true;
    }
    u32 *out = (u32 *)malloc((size_t)tw * th * 4);
    if (!out) {
        free(full);
        return false;
    }
    BoxAverage(full, dw, dh, out, tw, th);
    free(full);
    *pixels = out;
    *width = tw;
    *height = th;
    return true;
}

bool WebpLoadFile(const wchar_t *path, u32 **pixels, i32 *width, i32 *height, bool *hasAlpha, bool *tooCostly) {
    if (tooCostly) *tooCostly = false;
    size_t size = 0;
    u8 *data = PlatReadFile(path, SIZE_MAX, &size);
    if (!data) return false;
    u32 *out = WebpDecode(data, size, width, height, hasAlpha, tooCostly);
    free(data);
    if (!out) return false;
    *pixels = out;
    return true;
}

bool WebpLoadThumbnail(const wchar_t *path, i32 longest, u32 **pixels, i32 *width, i32 *height,
                       i32 *fullWidth, i32 *fullHeight) {
    size_t size = 0;
    u8 *data = PlatReadFile(path, SIZE_MAX, &size);
    if (!data) return false;
    bool ok = WebpDecodeThumbnail(data, size, longest, pixels, width, height, fullWidth, fullHeight);
    free(data);
    return ok;
}

static bool WriteEncoded(FILE *out, void *param) {
    const WebPMemoryWriter *writer = (const WebPMemoryWriter *)param;
    return writer->size == 0 || fwrite(writer->mem, 1, writer->size, out) == writer->size;
}

// The image is encoded whole before path is opened, so a failed encode leaves the file alone.
// Writes path itself, created or emptied (CodecSaveFile hands it a temporary file that takes
// the target's place once complete).
bool WebpSaveFile(const wchar_t *path, const u32 *pixels, i32 width, i32 height, i32 quality,
                  bool lossless) {
    if (!pixels || width < 1 || width > kWebpMaxSide || height < 1 || height > kWebpMaxSide)
        return false;
    WebPConfig config;
    WebPPicture picture;
    if (!WebPConfigInitInternal(&config, WEBP_PRESET_DEFAULT, 75.0f, kWebpEncoderAbi) ||
        !WebPPictureInitInternal(&picture, kWebpEncoderAbi))
        return false;
    config.method = 4;
    config.lossless = lossless ? 1 : 0;
    config.quality = (float)(quality < 1 ? 1 : quality > 100 ? 100 : quality);
    // Keep the colour under fully transparent pixels so that it survives a round trip.
    if (lossless) config.exact = 1;
    if (!WebPValidateConfig(&config)) return false;
    picture.use_argb = lossless ? 1 : 0;
    picture.width = width;
    picture.height = height;
    if (!WebPPictureImportBGRA(&picture, (const uint8_t *)pixels, width * 4)) {
        WebPPictureFree(&picture);
        return false;
    }
    WebPMemoryWriter writer;
    WebPMemoryWriterInit(&writer);
    picture.writer = WebPMemoryWrite;
    picture.custom_ptr = &writer;
    bool ok = WebPEncode(&config, &picture) != 0;
    WebPPictureFree(&picture);
    if (ok) ok = PlatWriteWith(path, WriteEncoded, &writer);
    WebPMemoryWriterClear(&writer);
    return ok;
}
