// The reader a path goes to, from the text after the last dot of its file name, in any letter
// case. The layered and Radiance HDR extensions are listed here; the PSD, WebP and JPEG ones
// are their readers' own.
#include "files/file_reader.h"

#include "files/codecs.h"
#include "files/psd.h"
#include "files/webp.h"

FileReader FileReaderFor(const wchar_t *path) {
    if (PathExtensionIs(path, L".vly") || PathExtensionIs(path, L".vll")) return FILE_READER_LAYERED;
    if (PsdIsPsdPath(path)) return FILE_READER_PSD;
    if (PathExtensionIs(path, L".hdr") || PathExtensionIs(path, L".pic")) return FILE_READER_HDR;
    if (WebpIsWebpPath(path)) return FILE_READER_WEBP;
    if (CodecIsJpegPath(path)) return FILE_READER_JPEG;
    return FILE_READER_CODECS;
}
