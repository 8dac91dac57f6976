// Renders the main window with every docked panel around a layered document, with the History
// panel on, in both themes at 96 and 144 DPI, into main-*.png for a visual check.
#include <windows.h>

#include <cstdio>
#include <string>

#include "engine/document.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/panels.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "shell/theme.h"

namespace {

void Pump() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

}  // namespace

// Also used by the capture and full-screen renderings.
bool SaveWindow(HWND hwnd, const wchar_t *folder, const wchar_t *name) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = rc.right;
    bi.bmiHeader.biHeight = -rc.bottom;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    HDC mem = CreateCompatibleDC(nullptr);
    HBITMAP bitmap = CreateDIBSection(mem, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap) {
        DeleteDC(mem);
        return false;
    }
    HGDIOBJ old = SelectObject(mem, bitmap);
    HDC dc = GetDC(hwnd);
    BitBlt(mem, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, dc);
    GdiFlush();
    u32 *p = (u32 *)bits;
    for (i32 i = 0; i < rc.right * rc.bottom; i++) p[i] |= 0xFF000000u;
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, name);
    SaveOptions options = {};
    options.format = IMAGE_FORMAT_PNG;
    options.quality = 90;
    bool ok = CodecSaveFile(path, p, rc.right, rc.bottom, 96, options);
    fwprintf(stderr, L"%ls %ls\n", ok ? L"wrote" : L"could not write", path);
    SelectObject(mem, old);
    DeleteObject(bitmap);
    DeleteDC(mem);
    return ok;
}

// Starts the program in this process with a fresh settings file (the theme and moreIni) in
// a temporary folder, whose path goes to dir (MAX_PATH characters). False when no main window
// came up; RenderStopProgram is due either way.
bool RenderStartProgram(i32 themeMode, const char *moreIni, wchar_t *dir) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    swprintf(dir, MAX_PATH, L"%lsvelmora-render-%lu", temp, GetCurrentProcessId());
    CreateDirectoryW(dir, nullptr);
    std::wstring ini = dir + std::wstring(L"\\velmora.ini");
    FILE *f = _wfopen(ini.c_str(), L"wb");
    if (f) {
        fprintf(f, "[View]\r\nStartBrowse=0\r\nTheme=%d\r\n%s", themeMode, moreIni);
        fclose(f);
    }
    wchar_t exe[MAX_PATH];
    swprintf(exe, MAX_PATH, L"\"%ls\\velmora.exe\"", dir);
    MainStartOptions options = {exe, SW_SHOWNORMAL, dir};
    MainStartup(GetModuleHandleW(nullptr), options);
    return gApp.mainWnd != nullptr;
}

// Closes the program without save prompts and removes its folder.
void RenderStopProgram(const wchar_t *dir) {
    if (gApp.mainWnd) {
        for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
        DestroyWindow(gApp.mainWnd);
        Pump();
    }
    MainShutdown(0);
    DeleteFileW((dir + std::wstring(L"\\velmora.ini")).c_str());
    RemoveDirectoryW(dir);
}

namespace {

// A document of four layers with a few undo steps, as the panels show it.
void AddLayeredDocument() {
    Document *doc = DocNew(640, 420, 96, 0xFFFFFFFF, 16777216);
    TabAddDocument(doc);
    RunCommand(CmdNewLayer);
    LayerFill(DocActiveLayer(doc), 0xC03070E0);
    RunCommand(CmdNewLayer);
    Layer *layer = DocActiveLayer(doc);
    for (i32 y = 60; y < 300; y++)
        for (i32 x = 100; x < 400; x++) layer->pixels[y * doc->width + x] = 0xFFE04020;
    layer->blendMode = BlendMultiply;
    RunCommand(CmdNewLayer);
    DocActiveLayer(doc)->visible = 0;
    RunCommand(CmdSelectAll);
    RunCommand(CmdDeselect);
    doc->activeLayer = 2;
    DocInvalidateAll(doc);
}

bool RenderMain(const wchar_t *folder, const wchar_t *name, i32 themeMode, u32 dpi) {
    wchar_t dir[MAX_PATH];
    bool ok = RenderStartProgram(themeMode, "[History]\r\nPanel=1\r\n", dir);
    if (ok) {
        gApp.dpi = dpi;
        gApp.scale = dpi / 96.0;
        ThemeCreateFonts();
        PanelFontsChanged();
        // The same size in pixels at both DPIs, so that the window stays on a small screen.
        SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1260, 900, SWP_NOMOVE);
        AddLayeredDocument();
        RECT rc;
        GetClientRect(gApp.mainWnd, &rc);
        Rect content;
        PanelLayout(Rect{0, 0, rc.right, rc.bottom}, &content);
        MainRefreshMenus();
        PanelRefresh(RefreshLayers | RefreshButtons | RefreshStatusView | RefreshTabs);
        RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        Pump();
        RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
        ok = SaveWindow(gApp.mainWnd, folder, name);
    }
    RenderStopProgram(dir);
    return ok;
}

}  // namespace

bool RenderMainWindows(const wchar_t *folder) {
    bool ok = RenderMain(folder, L"main-light.png", THEME_LIGHT, 96);
    ok = RenderMain(folder, L"main-dark.png", THEME_DARK, 96) && ok;
    ok = RenderMain(folder, L"main-light-144.png", THEME_LIGHT, 144) && ok;
    ok = RenderMain(folder, L"main-dark-144.png", THEME_DARK, 144) && ok;
    return ok;
}
