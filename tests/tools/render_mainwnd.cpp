// Renders the main window as it shows on the screen, frame and menu bar included: empty and
// with a document open, in the light and the dark theme, at 96 and at 144 DPI, and with the
// document at the window's smallest size, and as a theme switch and a switch to the Browse tab
// leave the screen when their turn ends, one PNG each under "main". The program runs in this
// process through its own start-up, with a settings file in a temporary folder; 144 DPI comes
// the way a move to such a monitor brings it, as WM_DPICHANGED.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/document.h"
#include "engine/settings.h"
#include "files/browse_p.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/mainwnd.h"
#include "shell/splash.h"
#include "tests/support/delete_tree.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "shell/theme.h"

bool UiSheetCaptureWindow(HWND hwnd, const wchar_t *path);
bool UiSheetCaptureShown(HWND hwnd, const wchar_t *path);

namespace {

// The window's outer size at 96 DPI; 1.5 times that at 144 DPI still fits the private display.
const i32 kWidth96 = 960, kHeight96 = 640;
// The Browse tab's shots are wider, so that the preview shows beside the grid.
const i32 kBrowseWidth96 = 1060, kBrowseHeight96 = 720;

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) MainRouteMessage(&m);
}

bool CaptureMain(const wchar_t *folder, const wchar_t *name) {
    DrawMenuBar(gApp.mainWnd);
    Pump();
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\main\\%ls", folder, name);
    return UiSheetCaptureWindow(gApp.mainWnd, path);
}

// Runs a command as a menu item does and captures the main window as the command's turn leaves
// the screen, before the message loop runs again (and with it posted messages, timers and any
// paint the command left waiting).
bool CaptureAfterCommand(const wchar_t *folder, u32 command, const wchar_t *name) {
    SendMessageW(gApp.mainWnd, WM_COMMAND, command, 0);
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\main\\%ls", folder, name);
    return UiSheetCaptureShown(gApp.mainWnd, path);
}

// What a move to a monitor of that DPI sends: the new DPI and the rectangle the system suggests.
void ChangeDpi(u32 dpi, i32 width96 = kWidth96, i32 height96 = kHeight96) {
    RECT r = {0, 0, MulDiv(width96, (int)dpi, 96), MulDiv(height96, (int)dpi, 96)};
    SendMessageW(gApp.mainWnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&r);
    Pump();
}

// A photograph-like picture with a transparent corner, so that the view shows the checkerboard.
Document *SampleDocument() {
    const i32 w = 1200, h = 800;
    Document *doc = DocNew(w, h, 72, 0xFFFFFFFF, 16777216);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            u32 r = (u32)(40 + 180 * x / w), g = (u32)(90 + 120 * y / h), b = (u32)(200 - 120 * x / w);
            u32 a = (x > w * 3 / 4 && y < h / 4) ? 0u : 255u;
            p[(size_t)y * w + x] = a << 24 | r << 16 | g << 8 | b;
        }
    return doc;
}

// A folder of generated pictures (one with transparency, one tall, one wide) and a subfolder.
void MakeBrowseFolder(const std::wstring &folder) {
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\Holiday").c_str(), nullptr);
    const struct {
        const wchar_t *name;
        i32 w, h;
    } pictures[] = {{L"harbour.png", 640, 420}, {L"portrait.png", 300, 480}, {L"sunset-with-a-long-name.png", 800, 300},
                    {L"icon.png", 96, 96},      {L"meadow.png", 500, 500},   {L"night.png", 420, 280}};
    i32 k = 0;
    for (const auto &p : pictures) {
        u32 *px = (u32 *)XMalloc((size_t)p.w * p.h * 4);
        for (i32 y = 0; y < p.h; y++)
            for (i32 x = 0; x < p.w; x++) {
                u32 r = (u32)(30 + (k * 40 + 200 * x / p.w) % 220), g = (u32)(60 + 150 * y / p.h), b = (u32)(220 - 40 * k);
                u32 a = (k == 3 && (x - 48) * (x - 48) + (y - 48) * (y - 48) > 40 * 40) ? 0u : 255u;
                px[(size_t)y * p.w + x] = a << 24 | r << 16 | g << 8 | (b & 255);
            }
        SaveOptions o = {IMAGE_FORMAT_PNG, 90, 0, 0};
        CodecSaveFile((folder + L"\\" + p.name).c_str(), px, p.w, p.h, 72, o);
        XFree(px);
        k++;
    }
}

bool BrowseThumbnailsShown() {
    for (i32 i = 0; i < gBrowse.count; i++)
        if (!gBrowse.items[i].folder && gBrowse.items[i].state < 2) return false;
    return !gBrowse.previewPending;
}

void WaitForBrowse() {
    DWORD start = GetTickCount();
    while (!BrowseThumbnailsShown() && GetTickCount() - start < 10000) {
        Pump();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    Pump();
}

struct Shot {
    u32 dpi;
    i32 theme;
    bool document;
    bool smallest;  // the window at its minimum tracking size, the document with a second layer
    const wchar_t *name;
};

}  // namespace

bool RenderMainWindowSheets(const wchar_t *folder) {
    wchar_t temp[MAX_PATH], settings[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(settings, MAX_PATH, L"%lsvelmora-ui-sheet-%lu", temp, (unsigned long)GetCurrentProcessId());
    CreateDirectoryW(settings, nullptr);
    std::wstring ini = std::wstring(settings) + L"\\velmora.ini";
    DeleteFileW(ini.c_str());
    wchar_t window[128];
    swprintf(window, 128, L"X=0\r\nY=0\r\nW=%d\r\nH=%d\r\n", kWidth96, kHeight96);
    std::wstring text = std::wstring(L"\xFEFF[View]\r\nStartBrowse=0\r\nTheme=1\r\n[Window]\r\n") + window;
    HANDLE f = CreateFileW(ini.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD written;
    WriteFile(f, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(f);
    CreateDirectoryW((std::wstring(folder) + L"\\main").c_str(), nullptr);

    MainStartOptions options = {L"\"velmora.exe\"", SW_SHOWNORMAL, settings};
    MainStartup(GetModuleHandleW(nullptr), options);
    SplashClose(0);
    Pump();
    if (MainGetWindowDpi(gApp.mainWnd) != 96) ChangeDpi(96);

    // Each step changes one thing from the one before, the way a user would. Last the main
    // window at its smallest (the system holds it at its minimum tracking size), with the
    // document and a second layer, so that the Layers panel has rows to show.
    const Shot shots[] = {
        {96, THEME_LIGHT, false, false, L"main-light-empty.png"},
        {96, THEME_DARK, false, false, L"main-dark-empty.png"},
        {144, THEME_DARK, false, false, L"main-dark-empty-144.png"},
        {144, THEME_LIGHT, false, false, L"main-light-empty-144.png"},
        {144, THEME_LIGHT, true, false, L"main-light-document-144.png"},
        {144, THEME_DARK, true, false, L"main-dark-document-144.png"},
        {96, THEME_DARK, true, false, L"main-dark-document.png"},
        {96, THEME_LIGHT, true, false, L"main-light-document.png"},
        {96, THEME_LIGHT, true, true, L"main-light-smallest.png"},
        {96, THEME_DARK, true, true, L"main-dark-smallest.png"},
        {144, THEME_DARK, true, true, L"main-dark-smallest-144.png"},
        {144, THEME_LIGHT, true, true, L"main-light-smallest-144.png"},
    };
    bool ok = true, layered = false;
    for (const Shot &s : shots) {
        if (s.smallest && !layered) {
            RunCommand(CmdNewLayer);
            if (Document *doc = MainActiveDocument()) {
                Layer *layer = DocActiveLayer(doc);
                for (i32 y = doc->height / 4; y < doc->height * 3 / 4; y++)
                    for (i32 x = doc->width / 3; x < doc->width * 2 / 3; x++)
                        layer->pixels[(size_t)y * doc->width + x] = 0xFFE04030;
                DocInvalidateAll(doc);
            }
            layered = true;
        }
        if (s.dpi != gApp.dpi) ChangeDpi(s.dpi);
        if (s.theme != gApp.themeMode) MainSetTheme(s.theme);
        if (s.document && gApp.docCount == 0) TabAddDocument(SampleDocument());
        if (s.smallest) SetWindowPos(gApp.mainWnd, nullptr, 0, 0, 1, 1, SWP_NOZORDER | SWP_NOMOVE);
        Pump();
        ok = CaptureMain(folder, s.name) && ok;
    }

    // View > Theme from the menu, on the window of normal size with the document: as the
    // switch ends, the toolbar and the tab strip are in the new theme with the rest.
    SetWindowPos(gApp.mainWnd, nullptr, 0, 0, MulDiv(kWidth96, (int)gApp.dpi, 96), MulDiv(kHeight96, (int)gApp.dpi, 96),
                 SWP_NOZORDER | SWP_NOMOVE);
    Pump();
    ok = CaptureMain(folder, L"before-switches-144.png") && ok;
    ok = CaptureAfterCommand(folder, CmdThemeDark, L"switched-to-dark-144.png") && ok;
    ok = CaptureAfterCommand(folder, CmdThemeLight, L"switched-to-light-144.png") && ok;

    // The Browse tab on a folder of pictures with one focused, wide enough for the preview.
    std::wstring pictures = std::wstring(settings) + L"\\pictures";
    MakeBrowseFolder(pictures);
    SetWindowPos(gApp.mainWnd, nullptr, 0, 0, MulDiv(kBrowseWidth96, (int)gApp.dpi, 96),
                 MulDiv(kBrowseHeight96, (int)gApp.dpi, 96), SWP_NOZORDER);
    TabShowBrowse();
    BrowseNavigate(pictures.c_str());
    BrowseClickSelect(2, false, false);
    const Shot browseShots[] = {
        {96, THEME_LIGHT, false, false, L"browse-light.png"},
        {96, THEME_DARK, false, false, L"browse-dark.png"},
        {144, THEME_DARK, false, false, L"browse-dark-144.png"},
        {144, THEME_LIGHT, false, false, L"browse-light-144.png"},
    };
    for (const Shot &s : browseShots) {
        if (s.dpi != gApp.dpi) {
            ChangeDpi(s.dpi, kBrowseWidth96, kBrowseHeight96);
            BrowseClickSelect(2, false, false);
        }
        if (s.theme != gApp.themeMode) MainSetTheme(s.theme);
        WaitForBrowse();
        ok = CaptureMain(folder, s.name) && ok;
    }

    // From the document back to the Browse tab from the menu: as the switch ends, the Browse tab
    // stands where the image and its panels were.
    TabActivate(0);
    Pump();
    ok = CaptureMain(folder, L"before-browse-switch-144.png") && ok;
    ok = CaptureAfterCommand(folder, CmdBrowseFolder, L"switched-to-browse-144.png") && ok;

    for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    MSG m;
    i32 code = 0;
    while (GetMessageW(&m, nullptr, 0, 0) > 0) MainRouteMessage(&m);
    code = (i32)m.wParam;
    MainShutdown(code);
    IniDisable();
    DeleteTree(settings);
    return ok;
}
