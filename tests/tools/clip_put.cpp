// Another program putting data on the clipboard, for the clipboard tests. Each pair of
// arguments places one format, all of them together in the order given:
//   dib <file>     the file's bytes as CF_DIB
//   dibv5 <file>   the file's bytes as CF_DIBV5
//   png <file>     the file's bytes under the registered format "PNG"
//   text <text>    plain text (no image at all)
// Exits 0 when all the data was placed.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <cwchar>

static HGLOBAL FileBlock(const wchar_t *path) {
    FILE *f = _wfopen(path, L"rb");
    if (!f) return nullptr;
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fseek(f, 0, SEEK_SET);
    HGLOBAL block = size > 0 ? GlobalAlloc(GMEM_MOVEABLE, (SIZE_T)size) : nullptr;
    void *p = block ? GlobalLock(block) : nullptr;
    bool ok = p && fread(p, 1, (size_t)size, f) == (size_t)size;
    if (p) GlobalUnlock(block);
    fclose(f);
    if (!ok && block) {
        GlobalFree(block);
        block = nullptr;
    }
    return block;
}

static HGLOBAL TextBlock(const wchar_t *text) {
    size_t bytes = (wcslen(text) + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (block) {
        memcpy(GlobalLock(block), text, bytes);
        GlobalUnlock(block);
    }
    return block;
}

// The clipboard format of a kind; 0 for an unknown kind.
static UINT FormatOf(const wchar_t *kind) {
    if (wcscmp(kind, L"text") == 0) return CF_UNICODETEXT;
    if (wcscmp(kind, L"dib") == 0) return CF_DIB;
    if (wcscmp(kind, L"dibv5") == 0) return CF_DIBV5;
    if (wcscmp(kind, L"png") == 0) return RegisterClipboardFormatW(L"PNG");
    return 0;
}

int wmain(int argc, wchar_t **argv) {
    enum { kMaxFormats = 4 };
    if (argc < 3 || argc % 2 != 1 || argc > 1 + 2 * kMaxFormats) return 2;
    int count = (argc - 1) / 2;
    UINT formats[kMaxFormats];
    HGLOBAL blocks[kMaxFormats] = {};
    int code = 0;
    for (int i = 0; i < count && !code; i++) {
        const wchar_t *kind = argv[1 + 2 * i], *argument = argv[2 + 2 * i];
        formats[i] = FormatOf(kind);
        if (!formats[i]) code = 2;
        else if (!(blocks[i] = formats[i] == CF_UNICODETEXT ? TextBlock(argument) : FileBlock(argument)))
            code = 3;
    }
    // The clipboard may be held for a moment by the program under test, or by another Wine
    // program on the same display on a loaded machine: try for up to ten seconds.
    for (int attempt = 0; attempt < 500 && !code; attempt++) {
        if (!OpenClipboard(nullptr)) {
            Sleep(20);
            continue;
        }
        EmptyClipboard();
        for (int i = 0; i < count; i++) {
            if (SetClipboardData(formats[i], blocks[i])) blocks[i] = nullptr;  // the clipboard's now
            else code = 4;
        }
        CloseClipboard();
        break;
    }
    if (!code && blocks[0]) code = 5;  // never opened
    for (int i = 0; i < count; i++)
        if (blocks[i]) GlobalFree(blocks[i]);
    return code;
}
