// Which reader a path goes to, decided once from its extension and handed to every step of its
// load that depends on it, so that one load asks the file name once.
#pragma once
#include "engine/util.h"

enum FileReader : i32 {
    FILE_READER_LAYERED,  // ".vly", ".vll": the layered document reader
    FILE_READER_PSD,      // ".psd": the PSD reader
    FILE_READER_HDR,      // ".hdr", ".pic": the Radiance HDR reader
    FILE_READER_WEBP,     // ".webp": the WebP adapter
    FILE_READER_JPEG,     // ".jpg", ".jpeg", ".jpe", ".jfif": the codecs, orientation also from the EXIF bytes
    FILE_READER_CODECS,   // anything else: the codecs
};

FileReader FileReaderFor(const wchar_t *path);
