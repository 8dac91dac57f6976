// Open, save, recent files and the close prompt. Every way of opening a file ends in
// FileOpenPath; every save in FileSave. Readers and writers report failure by their result and
// the message is shown here, once, captioned "Velmora".
#include "files/fileops.h"

#include <commdlg.h>

#include <cstdlib>
#include <cwchar>

#include "engine/composite.h"
#include "engine/document.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "files/hdr.h"
#include "files/layered.h"
#include "files/psd.h"
#include "shell/app.h"

static const wchar_t kCaption[] = L"Velmora";
static const wchar_t kOpenFailed[] = L"This file could not be opened.";
static const wchar_t kSaveFailed[] = L"The file could not be saved.";
static const size_t kPathCapacity = 260;
// The Open dialog's buffer: a folder and many names when several files are chosen.
static const DWORD kOpenBufferChars = 65536;

// ---- Extensions ----

static bool ExtensionIn(const wchar_t *path, const wchar_t *const *list, size_t count) {
    const wchar_t *ext = PathExtension(path);
    for (size_t i = 0; i < count; i++)
        if (_wcsicmp(ext, list[i]) == 0) return true;
    return false;
}

#define EXTENSION_IN(path, list) ExtensionIn(path, list, sizeof(list) / sizeof(list[0]))

static const wchar_t *const kLayeredExt[] = {L".vly", L".vll"};
static const wchar_t *const kHdrExt[] = {L".hdr", L".pic"};
static const wchar_t *const kSupportedExt[] = {
    L".png", L".jpg", L".jpeg", L".jpe", L".jfif", L".bmp", L".dib", L".gif",
    L".tif", L".tiff", L".ico", L".webp", L".hdr", L".vly", L".vll", L".psd"};
// Extensions a plain Save may write back to: those with a writer of their own format. A file
// opened from anything else (ICO, ".dib", an unknown extension) would receive PNG bytes under
// its old name.
static const wchar_t *const kWritableExt[] = {L".png", L".jpg", L".jpeg", L".jpe", L".jfif",
                                              L".bmp", L".gif", L".tif", L".tiff", L".webp",
                                              L".vly", L".vll"};

bool FileIsLayeredPath(const wchar_t *path) { return EXTENSION_IN(path, kLayeredExt); }
bool FileIsHdrPath(const wchar_t *path) { return EXTENSION_IN(path, kHdrExt); }
bool FileIsSupportedImagePath(const wchar_t *path) { return EXTENSION_IN(path, kSupportedExt); }
bool FileIsWritablePath(const wchar_t *path) { return EXTENSION_IN(path, kWritableExt); }

// ---- Reading and writing without interface ----

// The reader chosen by extension: layered, PSD, Radiance HDR (tone-mapped with exposure in
// stops), anything else through the codecs. Null when the file cannot be read; no partial
// document is ever returned. Path, title and modified flag are the caller's to set.
Document *FileReadDocument(const wchar_t *path, float exposure) {
    if (FileIsLayeredPath(path)) return LayeredReadFile(path);
    if (PsdIsPsdPath(path)) return PsdReadFile(path);
    if (FileIsHdrPath(path)) return HdrReadFile(path, exposure);
    u32 *pixels = nullptr;
    i32 width = 0, height = 0, dpi = 72;
    if (!CodecLoadFile(path, &pixels, &width, &height, &dpi, nullptr)) return nullptr;
    return DocFromPixels(width, height, pixels, dpi);
}

// Options for a flat target, from its extension: JPEG, BMP, WebP, GIF, TIFF, or PNG for
// anything else; quality 90, lossy, and indexed output asked for when the document's colour
// count is 1..256.
SaveOptions FileSaveOptionsFor(const Document *doc, const wchar_t *path) {
    const wchar_t *ext = PathExtension(path);
    SaveOptions o = {IMAGE_FORMAT_PNG, 90, 0, 0};
    if (CodecIsJpegPath(path))
        o.format = IMAGE_FORMAT_JPEG;
    else if (_wcsicmp(ext, L".bmp") == 0)
        o.format = IMAGE_FORMAT_BMP;
    else if (_wcsicmp(ext, L".webp") == 0)
        o.format = IMAGE_FORMAT_WEBP;
    else if (_wcsicmp(ext, L".gif") == 0)
        o.format = IMAGE_FORMAT_GIF;
    else if (_wcsicmp(ext, L".tif") == 0 || _wcsicmp(ext, L".tiff") == 0)
        o.format = IMAGE_FORMAT_TIFF;
    if (doc->colorCount >= 1 && doc->colorCount <= 256) o.paletteColors = doc->colorCount;
    return o;
}

// Writes a layered target with all layers and effects, anything else as the flattened
// composite through the codecs (over opaque white for JPEG and BMP, which drop alpha). Every
// writer replaces the file only once the new one is complete, so a failure leaves it as it was.
bool FileWriteDocument(Document *doc, const wchar_t *path, const SaveOptions &options) {
    if (FileIsLayeredPath(path)) return LayeredWriteFile(doc, path);
    if (options.format != IMAGE_FORMAT_JPEG && options.format != IMAGE_FORMAT_BMP) {
        // The up-to-date composite is what a flattened copy would hold; the codecs only read
        // it, and a fresh copy of a large image is costly to touch.
        CompositeUpdate(doc);
        return CodecSaveFile(path, doc->composite, doc->width, doc->height, doc->dpi, options);
    }
    u32 *pixels = CompositeFlattenedCopy(doc, 0xFFFFFFFFu, true);
    bool ok = CodecSaveFile(path, pixels, doc->width, doc->height, doc->dpi, options);
    XFree(pixels);
    return ok;
}

// ---- Recent files ----

// Moves path to the front of the list (dropping an equal entry, case-insensitive, or the oldest
// of eight) and writes the whole list to [Recent] "r0".."r7". A path too long for an entry is
// not listed: cut to fit it would name another file.
void FileAddRecent(const wchar_t *path) {
    wchar_t entry[kPathCapacity];
    if (!PathCopy(entry, kPathCapacity, path)) return;  // path may be one of the entries that move
    i32 count = gApp.recentCount < 0 ? 0 : gApp.recentCount > 8 ? 8 : gApp.recentCount;
    if (count == 0) {
        count = 1;
    } else {
        i32 found = -1;
        for (i32 i = 0; i < count && found < 0; i++)
            if (_wcsicmp(gApp.recent[i], entry) == 0) found = i;
        i32 moved = found >= 0 ? found : count < 8 ? count++ : 7;
        memmove(gApp.recent[1], gApp.recent[0], (size_t)moved * sizeof(gApp.recent[0]));
    }
    CopyWide(gApp.recent[0], kPathCapacity, entry);
    gApp.recentCount = count;
    for (i32 i = 0; i < 8; i++) {
        wchar_t key[8];
        swprintf(key, 8, L"r%d", i);
        IniSetString(L"Recent", key, i < count ? gApp.recent[i] : L"");
    }
}
