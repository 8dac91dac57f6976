// The table of file types and the look-ups every other list of them goes through.
#include "files/formats/file_types.h"

// The rows stand in the order of batch conversion's source types, which the settings store by
// place (type 1 is the first row): a new type goes at the end. Save As and batch's output
// formats list the types with a writer in this order too; the Open dialog has orders of its
// own, given in each row.
static const FileType kFileTypes[] = {
    {L"PNG", L"PNG (*.png)", L"PNG (*.png)", {L".png"}, nullptr, nullptr,
     FILE_READER_CODECS, FILE_WRITER_CODECS, IMAGE_FORMAT_PNG, 1, 1},
    {L"JPEG", L"JPEG (*.jpg, *.jpeg)", L"JPEG (*.jpg)", {L".jpg", L".jpeg", L".jpe", L".jfif"}, nullptr, nullptr,
     FILE_READER_JPEG, FILE_WRITER_CODECS, IMAGE_FORMAT_JPEG, 2, 2},
    {L"Bitmap", L"Bitmap (*.bmp)", L"Bitmap (*.bmp)", {L".bmp"}, L".dib", nullptr,
     FILE_READER_CODECS, FILE_WRITER_CODECS, IMAGE_FORMAT_BMP, 3, 3},
    {L"GIF", L"GIF (*.gif)", L"GIF (*.gif)", {L".gif"}, nullptr, nullptr,
     FILE_READER_CODECS, FILE_WRITER_CODECS, IMAGE_FORMAT_GIF, 4, 4},
    {L"TIFF", L"TIFF (*.tif, *.tiff)", L"TIFF (*.tif)", {L".tif", L".tiff"}, nullptr, nullptr,
     FILE_READER_CODECS, FILE_WRITER_CODECS, IMAGE_FORMAT_TIFF, 5, 5},
    {L"WebP", L"WebP (*.webp)", L"WebP (*.webp)", {L".webp"}, nullptr, nullptr,
     FILE_READER_WEBP, FILE_WRITER_CODECS, IMAGE_FORMAT_WEBP, 6, 7},
    {L"Icon", L"Icon (*.ico)", nullptr, {L".ico"}, nullptr, nullptr,
     FILE_READER_CODECS, FILE_WRITER_NONE, IMAGE_FORMAT_PNG, 0, 6},
    {L"Radiance HDR", L"Radiance HDR (*.hdr)", nullptr, {L".hdr"}, nullptr, L".pic",
     FILE_READER_HDR, FILE_WRITER_NONE, IMAGE_FORMAT_PNG, 7, 8},
    {L"Velmora layered", L"Velmora layered (*.vly, *.vll)", L"Velmora layered (*.vly)", {L".vly", L".vll"}, nullptr,
     nullptr, FILE_READER_LAYERED, FILE_WRITER_LAYERED, IMAGE_FORMAT_PNG, 9, 9},
    {L"Photoshop", L"Photoshop (*.psd)", nullptr, {L".psd"}, nullptr, nullptr,
     FILE_READER_PSD, FILE_WRITER_NONE, IMAGE_FORMAT_PNG, 8, 10},
};

static const i32 kFileTypeCount = (i32)(sizeof kFileTypes / sizeof kFileTypes[0]);

i32 FileTypeCount() { return kFileTypeCount; }

// Null outside 0..FileTypeCount() - 1.
const FileType *FileTypeAt(i32 index) { return index >= 0 && index < kFileTypeCount ? &kFileTypes[index] : nullptr; }

// How far a row's extension goes.
enum ExtensionReach { REACH_OFFERED, REACH_LISTED, REACH_READ };

// The row that names the extension of path's file name, and how far that extension goes; null
// when no row names it.
static const FileType *FindExtension(const wchar_t *path, ExtensionReach *reach) {
    // PathExtensionIs is handed the extension alone, which is its own extension: the file name
    // is searched for its last dot once, not once for every extension compared.
    const wchar_t *ext = PathExtension(path);
    if (!*ext) return nullptr;
    for (const FileType &t : kFileTypes) {
        for (const wchar_t *const *e = t.extensions; *e; e++) {
            if (PathExtensionIs(ext, *e)) {
                *reach = REACH_OFFERED;
                return &t;
            }
        }
        if (t.listedExtension && PathExtensionIs(ext, t.listedExtension)) {
            *reach = REACH_LISTED;
            return &t;
        }
        if (t.readExtension && PathExtensionIs(ext, t.readExtension)) {
            *reach = REACH_READ;
            return &t;
        }
    }
    return nullptr;
}

// The type of a file that Browse lists and batch takes; null for any other.
const FileType *FileTypeListing(const wchar_t *path) {
    ExtensionReach reach;
    const FileType *t = FindExtension(path, &reach);
    return t && reach != REACH_READ ? t : nullptr;
}

// The type a plain Save writes a file back as: one with a writer, named by one of its offered
// extensions; null for any other.
const FileType *FileTypeWriting(const wchar_t *path) {
    ExtensionReach reach;
    const FileType *t = FindExtension(path, &reach);
    return t && reach == REACH_OFFERED && t->writer != FILE_WRITER_NONE ? t : nullptr;
}

// The type whose reader opens a file: named by any of its extensions; null for any other.
const FileType *FileTypeNaming(const wchar_t *path) {
    ExtensionReach reach;
    return FindExtension(path, &reach);
}
