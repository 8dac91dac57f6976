// Another program putting an image on the clipboard, for the clipboard tests:
//   clip_put dibv5 <file>   the file's bytes as CF_DIBV5
//   clip_put png <file>     the file's bytes under the registered format "PNG"
//   clip_put text <text>    plain text (no image at all)
// Exits 0 when the data was placed.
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

int wmain(int argc, wchar_t **argv) {
    if (argc != 3) return 2;
    UINT format;
    HGLOBAL block;
    if (wcscmp(argv[1], L"text") == 0) {
        size_t bytes = (wcslen(argv[2]) + 1) * sizeof(wchar_t);
        format = CF_UNICODETEXT;
        block = GlobalAlloc(GMEM_MOVEABLE, bytes);
        if (block) {
            memcpy(GlobalLock(block), argv[2], bytes);
            GlobalUnlock(block);
        }
    } else {
        format = wcscmp(argv[1], L"png") == 0 ? RegisterClipboardFormatW(L"PNG") : CF_DIBV5;
        block = FileBlock(argv[2]);
    }
    if (!block) return 3;
    // The clipboard may be held for a moment by the program under test, or by another Wine
    // program on the same display on a loaded machine: try for up to ten seconds.
    for (int attempt = 0; attempt < 500; attempt++) {
        if (OpenClipboard(nullptr)) {
            EmptyClipboard();
            bool ok = SetClipboardData(format, block) != nullptr;
            CloseClipboard();
            if (!ok) GlobalFree(block);
            return ok ? 0 : 4;
        }
        Sleep(20);
    }
    GlobalFree(block);
    return 5;
}
