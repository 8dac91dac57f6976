#include "files/walk/decode_gate.h"

#include "files/walk/image_limits.h"

// `info` is what ImageHeaderRead made of the file and `walked` its answer; a decoder's frame
// costed on its own (ThumbCostFrame) counts as walked. A walked file is allowed within the size
// rule when its decode holds no more than ImageDecodeBytesPerPixel for each of its pixels and
// ImageDecodeFixedBytes beside them. Only DecodeAllowed and DecodeUnknown let a decoder see the
// file.
DecodeVerdict DecodeGateCheck(const ImageHeaderInfo *info, bool walked) {
    if (!walked) return info->kind == IMAGE_HEADER_UNKNOWN ? DecodeUnknown : DecodeUnreadable;
    if (!ImageSizeAllowed(info->width, info->height)) return DecodeTooCostly;
    u64 bound = info->width * info->height * ImageDecodeBytesPerPixel + ImageDecodeFixedBytes;
    return info->decodeBytes <= bound ? DecodeAllowed : DecodeTooCostly;
}
