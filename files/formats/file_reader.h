// Which reader a path goes to, decided once from its extension and handed to every step of its
// load that depends on it, so that one load asks the file name once.
#pragma once
#include "engine/util.h"

// The extensions each reader takes are the file types' (files/formats/file_types.h).
enum FileReader : i32 {
    FILE_READER_LAYERED,  // the layered document reader
    FILE_READER_PSD,      // the PSD reader
    FILE_READER_HDR,      // the Radiance HDR reader
    FILE_READER_WEBP,     // the WebP adapter
    FILE_READER_JPEG,     // the codecs, orientation also from the EXIF bytes
    FILE_READER_CODECS,   // the codecs; also every extension no file type names
};

FileReader FileReaderFor(const wchar_t *path);
