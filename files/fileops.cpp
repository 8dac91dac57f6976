// Open, save, recent files and the close prompt. Every way of opening a file ends in
// FileOpenPath; every save in FileSave. Readers and writers report failure by their result and
// the message is shown here, once, captioned "Velmora".
#include "files/fileops.h"

#include <commdlg.h>

#include <cstdlib>
#include <cwchar>
#include <mutex>

#include "engine/composite.h"
#include "engine/document.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "dialogs/prompts.h"
#include "files/formats/file_types.h"
#include "files/codec/file_window.h"
#include "files/formats/hdr.h"
#include "files/formats/layered.h"
#include "files/formats/psd.h"
#include "shell/app.h"
#include "shell/open_queue.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"

static const wchar_t kCaption[] = L"Velmora";
static const wchar_t kOpenFailed[] = L"This file could not be opened.";
static const wchar_t kOpenTooCostly[] = L"This file would take too much memory or time to open.";
static const wchar_t kSaveFailed[] = L"The file could not be saved.";
static const size_t kPathCapacity = 260;
// The file dialogs' buffer: a folder and many names when several files are opened at once.
static const DWORD kDialogBufferChars = 65536;

// ---- Extensions ----

bool FileIsLayeredPath(const wchar_t *path) { return FileReaderFor(path) == FILE_READER_LAYERED; }
bool FileIsHdrPath(const wchar_t *path) { return FileReaderFor(path) == FILE_READER_HDR; }
bool FileIsSupportedImagePath(const wchar_t *path) { return FileTypeListing(path) != nullptr; }

// A plain Save may write back only to a type with a writer of its own, named by one of its
// offered extensions: a file opened from anything else (ICO, ".dib", an unknown extension)
// would receive PNG bytes under its old name.
bool FileIsWritablePath(const wchar_t *path) { return FileTypeWriting(path) != nullptr; }

// ---- Reading and writing without interface ----

// The reader chosen by extension (`reader`, FileReaderFor the path): layered, PSD, Radiance HDR
// (tone-mapped with exposure in stops), anything else through the codecs. Null when the file
// cannot be read; no partial document is ever returned; a cancel reaches the layered, PSD and
// HDR readers, which poll it between rows (the codecs cannot be interrupted). *why, when given,
// says why a read failed. Path, title and modified flag are the caller's to set.
Document *FileReadDocumentAs(const wchar_t *path, FileReader reader, float exposure, const ReadCancel *cancel,
                             CodecFailure *why) {
    if (why) *why = CodecUnreadable;
    switch (reader) {
    case FILE_READER_LAYERED: return LayeredReadFile(path, cancel);
    case FILE_READER_PSD: {
        bool costly = false;
        Document *doc = PsdReadFile(path, cancel, &costly);
        if (!doc && costly && why) *why = CodecTooCostly;
        return doc;
    }
    case FILE_READER_HDR: return HdrReadFile(path, exposure, cancel);
    default: break;
    }
    u32 *pixels = nullptr;
    i32 width = 0, height = 0, dpi = 72;
    if (!CodecLoadFileAs(path, reader, &pixels, &width, &height, &dpi, nullptr, why)) return nullptr;
    return DocFromPixels(width, height, pixels, dpi);
}

Document *FileReadDocument(const wchar_t *path, float exposure, const ReadCancel *cancel, CodecFailure *why) {
    return FileReadDocumentAs(path, FileReaderFor(path), exposure, cancel, why);
}

// Options for a flat target, from its extension: the format the codecs write its type as, or
// PNG for anything else; quality 90, lossy, and indexed output asked for when the document's
// colour count is 1..256.
SaveOptions FileSaveOptionsFor(const Document *doc, const wchar_t *path) {
    const FileType *type = FileTypeWriting(path);
    SaveOptions o = {IMAGE_FORMAT_PNG, 90, 0, 0};
    if (type && type->writer == FILE_WRITER_CODECS) o.format = type->format;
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

void FileReadRecent() {
    gApp.recentCount = IniListGet(L"Recent", L"r", 8, gApp.recent[0], (u32)kPathCapacity);
}

// Moves path to the front of the list (dropping an equal entry, case-insensitive, or the oldest
// of eight) and writes the list to [Recent] "r0".."r7". A path too long for an entry is not
// listed: cut to fit it would name another file.
void FileAddRecent(const wchar_t *path) {
    wchar_t entry[kPathCapacity];
    if (!PathCopy(entry, kPathCapacity, path)) return;  // path may be one of the entries that move
    // The user's list is the settings file's, with what this session opened in front: the file
    // may hold entries this session never saw (it could not be read at start, another copy of
    // the program wrote it since), and the path goes in front of those.
    i32 listed = IniListPutFront(L"Recent", L"r", 8, entry, gApp.recent[0], (u32)kPathCapacity);
    if (listed >= 0) {
        gApp.recentCount = listed;
        return;
    }
    // Without a settings file the list lives in memory alone.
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
}

// ---- Interface ----

// The wait cursor while a file is read or written; the previous one comes back before any
// message or dialog.
static HCURSOR WaitCursorBegin() { return SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_WAIT)); }
static void WaitCursorEnd(HCURSOR previous) { SetCursor(previous); }

// "<message>\n\n<path>" in a warning box; the path is shown whole, however long.
static void ShowFileMessage(HWND owner, const wchar_t *message, const wchar_t *path) {
    size_t n = wcslen(message) + wcslen(path) + 3;
    wchar_t *text = (wchar_t *)XMalloc(n * sizeof(wchar_t));
    swprintf(text, n, L"%ls\n\n%ls", message, path);
    PostedFilterMessageBox(owner, text, kCaption, MB_OK | MB_ICONWARNING);
    XFree(text);
}

// The last folder becomes path up to its last backslash (the whole path when there is none).
static void RememberFolder(const wchar_t *path) {
    const wchar_t *slash = wcsrchr(path, L'\\');
    size_t n = slash ? (size_t)(slash - path) : wcslen(path);
    if (n >= kPathCapacity) return;
    wmemcpy(gApp.lastDir, path, n);
    gApp.lastDir[n] = 0;
}

// The absolute form of path in out (kPathCapacity characters). A path that does not fit is
// refused rather than cut short, which would name another file.
static bool AbsolutePath(const wchar_t *path, wchar_t *out) {
    DWORD n = GetFullPathNameW(path, (DWORD)kPathCapacity, out, nullptr);
    if (n > 0 && n < kPathCapacity) return true;
    return n == 0 && PathCopy(out, kPathCapacity, path);
}

// A file that could not be opened: its message now, or kept in failure for a message about
// many files.
static void OpenFailed(HWND owner, const wchar_t *message, const wchar_t *path, FileOpenFailure *failure) {
    if (!failure) {
        ShowFileMessage(owner, message, path);
        return;
    }
    failure->message = message;
    CopyWide(failure->path, kPathCapacity, path);
}

bool FileOpenPath(HWND owner, const wchar_t *path, FileOpenFailure *failure) {
    wchar_t full[kPathCapacity];
    if (!AbsolutePath(path, full)) {
        OpenFailed(owner, kOpenFailed, path, failure);
        return false;
    }
    for (i32 i = 0; i < gApp.docCount; i++) {
        if (gApp.docs[i] && gApp.docs[i]->path[0] && _wcsicmp(gApp.docs[i]->path, full) == 0) {
            TabSelect(i);
            return true;
        }
    }
    float exposure = 0.0f;
    FileReader reader = FileReaderFor(full);
    bool imported = reader == FILE_READER_PSD || reader == FILE_READER_HDR;
    if (reader == FILE_READER_HDR && !DlgOpenHdr(owner, &exposure)) return false;
    HCURSOR previous = WaitCursorBegin();
    CodecFailure why = CodecUnreadable;
    Document *doc = FileReadDocumentAs(full, reader, exposure, nullptr, &why);
    WaitCursorEnd(previous);
    if (!doc) {
        OpenFailed(owner, why == CodecTooCostly ? kOpenTooCostly : kOpenFailed, full, failure);
        return false;
    }
    if (imported) {
        // No path, so that Save asks for a name; the file's name as title.
        doc->path[0] = 0;
        CopyWide(doc->title, 96, PathFileName(full));
        doc->untitledNumber = EngineNextUntitledNumber();
        doc->modified = 1;
    } else {
        DocSetPath(doc, full);  // full fits: AbsolutePath made sure
        doc->modified = 0;
    }
    RememberFolder(full);
    FileAddRecent(full);
    TabAddDocument(doc);
    return true;
}

// The most failed files a message lists by name; the rest are counted.
static const i32 kFailuresListed = 10;

void FileShowOpenFailures(HWND owner, const FileOpenFailure *failures, i32 count) {
    if (count <= 0) return;
    if (count == 1) {
        ShowFileMessage(owner, failures[0].message, failures[0].path);
        return;
    }
    // A line per file: its path, and its reader's message when that says more than the first
    // line does.
    i32 listed = MinI(count, kFailuresListed);
    size_t n = 128;
    for (i32 i = 0; i < listed; i++) n += wcslen(failures[i].path) + wcslen(failures[i].message) + 4;
    wchar_t *text = (wchar_t *)XMalloc(n * sizeof(wchar_t));
    wchar_t number[32];
    FormatCount(number, 32, count);
    size_t used = (size_t)swprintf(text, n, L"%ls files could not be opened:\n", number);
    for (i32 i = 0; i < listed; i++) {
        bool generic = wcscmp(failures[i].message, kOpenFailed) == 0;
        used += (size_t)swprintf(text + used, n - used, generic ? L"\n%ls" : L"\n%ls \u2014 %ls", failures[i].path,
                                 failures[i].message);
    }
    if (count > listed) {
        FormatCount(number, 32, count - listed);
        swprintf(text + used, n - used, L"\nand %ls more.", number);
    }
    PostedFilterMessageBox(owner, text, kCaption, MB_OK | MB_ICONWARNING);
    XFree(text);
}

// ---- Filter lists ----

// A filter list being written: name and patterns pairs, each ended by a null, the list by a
// second null.
struct FilterText {
    wchar_t *text;  // XMalloc'd
    size_t used, capacity;
};

// Adds text with its null, or without it when `open` (more of the same string follows).
static void FilterAdd(FilterText *f, const wchar_t *text, bool open = false) {
    size_t n = wcslen(text) + (open ? 0 : 1);
    if (f->used + n + 1 > f->capacity) {
        f->capacity = (f->used + n + 1) * 2;
        f->text = (wchar_t *)XRealloc(f->text, f->capacity * sizeof(wchar_t));
    }
    wmemcpy(f->text + f->used, text, n);
    f->used += n;
    f->text[f->used] = 0;  // the list's closing null, until more is added
}

// "*.jpg;*.jpeg;*.jpe;*.jfif": the patterns of a type's offered extensions, open for more.
static void FilterAddPatterns(FilterText *f, const FileType *type) {
    for (const wchar_t *const *e = type->extensions; *e; e++) {
        FilterAdd(f, e == type->extensions ? L"*" : L";*", true);
        FilterAdd(f, *e, true);
    }
}

// The type with the given place in one of the Open dialog's orders; null when none has it.
static const FileType *TypeAtPlace(i32 FileType::*order, i32 place) {
    for (i32 i = 0; i < FileTypeCount(); i++)
        if (FileTypeAt(i)->*order == place) return FileTypeAt(i);
    return nullptr;
}

// "All images" with every type's patterns, each type's own entry, and "All files".
static wchar_t *MakeOpenFilter() {
    FilterText f = {};
    FilterAdd(&f, L"All images");
    for (i32 place = 1; place <= FileTypeCount(); place++) {
        const FileType *type = TypeAtPlace(&FileType::allImagesPlace, place);
        if (!type) continue;
        if (place > 1) FilterAdd(&f, L";", true);
        FilterAddPatterns(&f, type);
    }
    FilterAdd(&f, L"");
    for (i32 place = 1; place <= FileTypeCount(); place++) {
        const FileType *type = TypeAtPlace(&FileType::openPlace, place);
        if (!type) continue;
        FilterAdd(&f, type->label);
        FilterAddPatterns(&f, type);
        FilterAdd(&f, L"");
    }
    FilterAdd(&f, L"All files");
    FilterAdd(&f, L"*.*");
    return f.text;
}

// The type of Save As's entry `index` (from 1, as the dialog counts), which lists the types
// with a writer in the table's order; the nearest end for an index outside the entries.
static const FileType *SaveEntry(DWORD index) {
    const FileType *last = nullptr;
    DWORD n = 0;
    for (i32 i = 0; i < FileTypeCount(); i++) {
        const FileType *type = FileTypeAt(i);
        if (type->writer == FILE_WRITER_NONE) continue;
        last = type;
        if (++n >= index) break;
    }
    return last;
}

// The entry of Save As that the layered type has, from 1.
static DWORD LayeredSaveEntry() {
    DWORD n = 0;
    for (i32 i = 0; i < FileTypeCount(); i++) {
        const FileType *type = FileTypeAt(i);
        if (type->writer == FILE_WRITER_NONE) continue;
        n++;
        if (type->writer == FILE_WRITER_LAYERED) break;
    }
    return n;
}

// "PNG (*.png)" with "*.png", and so on for every type with a writer.
static wchar_t *MakeSaveFilter() {
    FilterText f = {};
    for (i32 i = 0; i < FileTypeCount(); i++) {
        const FileType *type = FileTypeAt(i);
        if (type->writer == FILE_WRITER_NONE) continue;
        FilterAdd(&f, type->saveLabel);
        FilterAdd(&f, L"*", true);
        FilterAdd(&f, type->extensions[0]);
    }
    return f.text;
}

static std::once_flag gFiltersOnce;
static wchar_t *gOpenFilter, *gSaveFilter;  // made once, kept for the process's life

static void MakeFilters() {
    gOpenFilter = MakeOpenFilter();
    gSaveFilter = MakeSaveFilter();
}

const wchar_t *FileOpenFilter() {
    std::call_once(gFiltersOnce, MakeFilters);
    return gOpenFilter;
}

const wchar_t *FileSaveFilter() {
    std::call_once(gFiltersOnce, MakeFilters);
    return gSaveFilter;
}

// Several files chosen at once: the folder, then names, each ended by a null, the list by a
// second null. Each name joined to the folder is one path of one request to the queue of files
// to open, which asks first when there are many and tells the failures in one message.
static void OpenChosenFiles(const wchar_t *folder, const wchar_t *names) {
    i32 count = 0;
    for (const wchar_t *name = names; *name; name += wcslen(name) + 1) count++;
    wchar_t **paths = (wchar_t **)XMalloc((size_t)count * sizeof(wchar_t *));
    size_t folderLength = wcslen(folder);
    // A drive's root comes with its backslash already.
    bool slash = folderLength && folder[folderLength - 1] == L'\\';
    i32 i = 0;
    for (const wchar_t *name = names; *name; name += wcslen(name) + 1) {
        size_t n = folderLength + wcslen(name) + 2;
        paths[i] = (wchar_t *)XMalloc(n * sizeof(wchar_t));
        swprintf(paths[i++], n, slash ? L"%ls%ls" : L"%ls\\%ls", folder, name);
    }
    OpenQueueAdd(paths, count, OpenQueueFiles);
    for (i = 0; i < count; i++) XFree(paths[i]);
    XFree(paths);
}

void FileOpenDialog(HWND owner) {
    wchar_t *buffer = (wchar_t *)XCalloc(kDialogBufferChars, sizeof(wchar_t));
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = FileOpenFilter();
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = kDialogBufferChars;
    ofn.lpstrInitialDir = gApp.lastDir[0] ? gApp.lastDir : nullptr;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST |
                OFN_HIDEREADONLY;
    bool chosen;
    {
        PostedFilterSystemLoop loop;
        chosen = GetOpenFileNameW(&ofn) != 0;
    }
    if (chosen) {
        const wchar_t *first = buffer;
        const wchar_t *name = first + wcslen(first) + 1;
        if (!*name) {
            FileOpenPath(owner, first);
        } else {
            OpenChosenFiles(first, name);
        }
    }
    XFree(buffer);
}

// The Save dialog for doc: proposes its file name (or title) with the extension of Save As's
// first type (".png") for one layer or of the layered type (".vly") for several, with that
// type's entry chosen, and adds the chosen entry's extension to a name typed without one.
// False on Cancel, and after a message when the chosen name is too long to be a document's
// path (the dialog's buffer is larger, so that such a name comes back whole instead of failing
// quietly).
static bool AskSaveTarget(HWND owner, const Document *doc, wchar_t *target) {
    DWORD proposed = doc->layerCount >= 2 ? LayeredSaveEntry() : 1;
    const wchar_t *proposedExt = SaveEntry(proposed)->extensions[0];
    wchar_t *name = (wchar_t *)XCalloc(kDialogBufferChars, sizeof(wchar_t));
    CopyWide(name, kPathCapacity, doc->path[0] ? PathFileName(doc->path) : doc->title);
    if (wchar_t *dot = wcsrchr(name, L'.')) *dot = 0;
    wcscat(name, proposedExt);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = FileSaveFilter();
    ofn.nFilterIndex = proposed;
    ofn.lpstrFile = name;
    ofn.nMaxFile = kDialogBufferChars;
    ofn.lpstrDefExt = proposedExt + 1;  // without its dot
    ofn.lpstrInitialDir = !doc->path[0] && gApp.lastDir[0] ? gApp.lastDir : nullptr;
    ofn.Flags = OFN_EXPLORER | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT;
    bool ok;
    {
        PostedFilterSystemLoop loop;
        ok = GetSaveFileNameW(&ofn) != 0;
    }
    if (ok && !*PathExtension(name)) {
        const wchar_t *ext = SaveEntry(ofn.nFilterIndex)->extensions[0];
        if (wcslen(name) + wcslen(ext) < kDialogBufferChars) wcscat(name, ext);
    }
    if (ok && wcslen(name) >= kPathCapacity) {
        ShowFileMessage(owner, kSaveFailed, name);
        ok = false;
    }
    if (ok) CopyWide(target, kPathCapacity, name);
    XFree(name);
    return ok;
}

// The images the file at path holds, of which a document read from it shows the first alone:
// frames of an animation, or pages (*pages set). 1 when it cannot be read.
static u64 FileImageCount(const wchar_t *path, bool *pages) {
    *pages = false;
    FileWindow window;
    ImageByteSource source;
    if (!FileWindowOpen(&window, path, &source)) return 1;
    u64 images = ImageHeaderImageCount(&source, pages);
    FileWindowClose(&window);
    return images;
}

// Replacing the file the document was read from, when that file holds more frames or pages
// than the one image the document shows, would leave that image alone in it: the user is asked
// first, in a box whose default is not to replace it. True for OK; Cancel or closing the box
// gives false. Once replaced, the file holds one image and nothing is asked again.
static bool ConfirmImagesDropped(HWND owner, const Document *doc, const wchar_t *target) {
    if (!doc->path[0] || _wcsicmp(target, doc->path) != 0) return true;
    bool pages = false;
    u64 images = FileImageCount(target, &pages);
    if (images < 2) return true;
    const wchar_t *one = pages ? L"page" : L"frame", *many = pages ? L"pages" : L"frames";
    auto asCount = [](u64 n) { return n > 0x7FFFFFFF ? (i32)0x7FFFFFFF : (i32)n; };
    wchar_t count[32], rest[32], others[64], text[512];
    FormatCount(count, 32, asCount(images));
    FormatCount(rest, 32, asCount(images - 1));
    if (images == 2)
        swprintf(others, 64, L"the other %ls", one);
    else
        swprintf(others, 64, L"the other %ls %ls", rest, many);
    swprintf(text, 512,
             L"This file holds %ls %ls, and only the first is open here. Saving replaces the file with that %ls "
             L"alone; %ls will be lost.\n\nChoose Cancel and use Save As to keep this file as it is.",
             count, many, one, others);
    return PostedFilterMessageBox(owner, text, kCaption, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONWARNING) == IDOK;
}

bool FileSave(HWND owner, Document *doc, bool saveAs) {
    if (!doc) return false;
    wchar_t target[kPathCapacity];
    // A plain Save writes back only to a format that has a writer; a document read from ICO,
    // ".dib" or an unknown extension (PSD and HDR have no path) is asked for a name instead.
    bool chosen = saveAs || !doc->path[0] || !FileIsWritablePath(doc->path);
    // The question before a file of several frames or pages is replaced says to use Save As to
    // keep it: Cancel there, for a name chosen in the Save As dialog, goes back to that dialog.
    // It comes before the format's options, which are not asked for a file that is not written.
    for (;;) {
        if (chosen) {
            if (!AskSaveTarget(owner, doc, target)) return false;
        } else {
            CopyWide(target, kPathCapacity, doc->path);
        }
        if (FileIsLayeredPath(target) || ConfirmImagesDropped(owner, doc, target)) break;
        if (!chosen) return false;
    }
    SaveOptions options = FileSaveOptionsFor(doc, target);
    bool flat = !FileIsLayeredPath(target);
    // The flattening was accepted for this document and this very file, once.
    bool accepted = doc->flattenAccepted && _wcsicmp(target, doc->path) == 0;
    if (flat) {
        if (!DlgSaveOptions(owner, &options)) return false;
        if (doc->layerCount >= 2 && !accepted) {
            if (PostedFilterMessageBox(owner,
                                       L"This format cannot store layers. The layers will be flattened in the "
                                       L"saved file.\n\nSave as a .vly file to keep layers.",
                                       kCaption, MB_OKCANCEL | MB_ICONINFORMATION) != IDOK)
                return false;
            accepted = true;
        }
    }
    HCURSOR previous = WaitCursorBegin();
    bool ok = FileWriteDocument(doc, target, options);
    WaitCursorEnd(previous);
    if (!ok) {
        ShowFileMessage(owner, kSaveFailed, target);
        return false;
    }
    DocSetPath(doc, target);  // target fits: AskSaveTarget made sure
    doc->flattenAccepted = flat && accepted;
    doc->modified = 0;
    RememberFolder(target);
    FileAddRecent(target);
    EngineNotifyChange(doc, ChangeHistory, Rect{0, 0, 0, 0});
    return true;
}

bool FileConfirmClose(HWND owner, Document *doc) {
    if (!doc || !doc->modified) return true;
    wchar_t text[256];
    swprintf(text, 256, L"Save changes to \"%ls\" before closing?", doc->title);
    text[255] = 0;
    i32 answer = DlgAskYesNoCancel(owner, text, kCaption);
    if (answer < 0) return false;
    if (answer == 0) return true;
    return FileSave(owner, doc, false);
}
