// Renders every dialog of the framework (tests/dialogs/every_dialog.h) as it shows on the
// screen, in the light and the dark theme at 96 DPI and in the light theme at 144 DPI, one PNG
// each under "dialogs".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/theme.h"
#include "tests/dialogs/every_dialog.h"
#include "tests/shell/test_dib.h"
#include "tests/support/timer_script.h"

// Captures a visible window (frame included) from the screen into a PNG as it stands, without
// painting it first.
bool UiSheetCaptureShown(HWND hwnd, const wchar_t *path) {
    RECT rc;
    GetWindowRect(hwnd, &rc);
    TestDib dib(rc.right - rc.left, rc.bottom - rc.top, 0);
    HDC screen = GetDC(nullptr);
    BitBlt(dib.dc, 0, 0, dib.width, dib.height, screen, rc.left, rc.top, SRCCOPY);
    ReleaseDC(nullptr, screen);
    std::vector<u32> px = dib.Pixels();
    for (u32 &p : px) p |= 0xFF000000u;
    SaveOptions options = {};
    options.format = IMAGE_FORMAT_PNG;
    bool ok = CodecSaveFile(path, px.data(), dib.width, dib.height, 96, options);
    fwprintf(stderr, L"%ls %ls\n", ok ? L"wrote" : L"could not write", path);
    return ok;
}

// Captures a visible window painted afresh; the main window sheet uses it too.
bool UiSheetCaptureWindow(HWND hwnd, const wchar_t *path) {
    RedrawWindow(hwnd, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return UiSheetCaptureShown(hwnd, path);
}

namespace {

const wchar_t *gFolder;
const wchar_t *gName;
bool gWritten;
bool gFailed;
// Run on the dialog once it shows, a few ticks before the capture (to choose a page).
std::function<void(HWND)> gPrepare;

HWND FindDialog() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM lp) -> BOOL {
            wchar_t cls[16];
            GetClassNameW(h, cls, 16);
            if (IsWindowVisible(h) && IsWindowEnabled(h) && wcscmp(cls, L"VLDlg") == 0) {
                *(HWND *)lp = h;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&found);
    return found;
}

// Once the dialog shows (and its first preview has had time to run), capture and cancel it.
void CALLBACK CaptureTick(HWND, UINT, UINT_PTR id, DWORD) {
    static i32 seen;
    HWND dlg = FindDialog();
    if (!dlg) return;
    if (++seen == 2 && gPrepare) gPrepare(dlg);
    if (seen < 4) return;
    seen = 0;
    KillThreadTimer(id);
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\dialogs\\%ls.png", gFolder, gName);
    gWritten = UiSheetCaptureWindow(dlg, path);
    PostMessageW(dlg, WM_COMMAND, IDCANCEL, 0);
}

struct Variant {
    const wchar_t *suffix;
    bool dark;
    u32 dpi;
};

const Variant kVariants[] = {{L"light", false, 96}, {L"dark", true, 96}, {L"light-144", false, 144}};

void UseVariant(const Variant &v) {
    gApp.themeMode = v.dark ? THEME_DARK : THEME_LIGHT;
    gApp.dpi = v.dpi;
    gApp.scale = v.dpi / 96.0;
    ThemeLoadPalette();
    ThemeCreateBrushes();
    ThemeCreateFonts();
}

// Runs one dialog in every variant, answering it from a timer.
template <typename Run> void Render(const wchar_t *name, Run run) {
    for (const Variant &v : kVariants) {
        UseVariant(v);
        wchar_t full[96];
        swprintf(full, 96, L"%ls-%ls", name, v.suffix);
        gName = full;
        gWritten = false;
        UINT_PTR timer = SetThreadTimer(60, CaptureTick);
        run();
        KillThreadTimer(timer);
        if (!gWritten) {
            fwprintf(stderr, L"no picture of %ls\n", full);
            gFailed = true;
        }
    }
}

}  // namespace

bool RenderDialogSheets(const wchar_t *folder) {
    gFolder = folder;
    wchar_t sub[MAX_PATH];
    swprintf(sub, MAX_PATH, L"%ls\\dialogs", folder);
    CreateDirectoryW(sub, nullptr);
    gFailed = false;
    for (const EveryDialogEntry &e : EveryDialog()) {
        if (e.pages == 0) {
            Render(e.name, e.run);
            continue;
        }
        // A dialog of pages once per page.
        for (i32 page = 0; page < e.pages; page++) {
            wchar_t name[64];
            swprintf(name, 64, L"%ls-%ls", e.name, e.pageNames[page]);
            gPrepare = [&e, page](HWND dlg) { e.showPage(dlg, page); };
            Render(name, e.run);
            gPrepare = nullptr;
        }
    }
    UseVariant(kVariants[0]);
    return !gFailed;
}
