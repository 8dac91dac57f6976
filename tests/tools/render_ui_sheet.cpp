// Renders every icon at 16, 24 and 48 pixels in the light and the dark theme into one PNG
// sheet, the splash card into another, the manual window in both themes and at 144 DPI, and
// the canvas with a layered document at three zooms in both themes and at 144 DPI, so that a
// person can look at them.
// Usage: render_ui_sheet <output folder>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cmath>
#include <cstring>

#include "canvas/ruler.h"
#include "canvas/scrollbar.h"
#include "canvas/view.h"
#include "canvas/view_render.h"
#include "engine/settings.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/manual.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "shell/theme.h"

namespace {

const i32 kColumns = 9;
const i32 kCellW = 132, kCellH = 80;
const i32 kHeaderH = 28;
const i32 kSizes[3] = {16, 24, 48};

// A top-down 32-bit DIB section selected into a memory DC.
struct Canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    u32 *bits;
    i32 width, height;
};

bool CanvasInit(Canvas *c, i32 width, i32 height) {
    BITMAPINFO bi = {};
    bi.bmiHeader.biSize = sizeof bi.bmiHeader;
    bi.bmiHeader.biWidth = width;
    bi.bmiHeader.biHeight = -height;
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    void *bits = nullptr;
    c->dc = CreateCompatibleDC(nullptr);
    c->bitmap = CreateDIBSection(c->dc, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!c->bitmap) return false;
    c->old = SelectObject(c->dc, c->bitmap);
    c->bits = (u32 *)bits;
    c->width = width;
    c->height = height;
    return true;
}

void CanvasFree(Canvas *c) {
    SelectObject(c->dc, c->old);
    DeleteObject(c->bitmap);
    DeleteDC(c->dc);
}

bool SavePng(const Canvas &c, const wchar_t *folder, const wchar_t *name) {
    GdiFlush();
    wchar_t path[MAX_PATH];
    swprintf(path, MAX_PATH, L"%ls\\%ls", folder, name);
    SaveOptions options = {};
    options.format = IMAGE_FORMAT_PNG;
    options.quality = 90;
    bool ok = CodecSaveFile(path, c.bits, c.width, c.height, 96, options);
    fwprintf(stderr, L"%ls %ls\n", ok ? L"wrote" : L"could not write", path);
    return ok;
}

// One theme's block of the sheet, starting at row y0.
void DrawThemeBlock(const Canvas &c, i32 y0, i32 themeMode) {
    gApp.themeMode = themeMode;
    ThemeLoadPalette();
    i32 rows = (ICON_COUNT + kColumns - 1) / kColumns;
    RECT all = {0, y0, c.width, y0 + kHeaderH + rows * kCellH};
    UiFillRect(c.dc, &all, gApp.clrPanel);
    RECT header = {8, y0, c.width, y0 + kHeaderH};
    UiDrawText(c.dc, gApp.dark ? L"Dark theme" : L"Light theme", &header, gApp.clrText,
               DT_LEFT | DT_VCENTER | DT_SINGLELINE, gApp.fontUiBold);
    for (i32 id = 0; id < ICON_COUNT; id++) {
        i32 cx = (id % kColumns) * kCellW, cy = y0 + kHeaderH + (id / kColumns) * kCellH;
        wchar_t label[8];
        swprintf(label, 8, L"%d", id);
        RECT lr = {cx + 8, cy, cx + kCellW, cy + 16};
        UiDrawText(c.dc, label, &lr, gApp.clrTextDim, DT_LEFT | DT_SINGLELINE, gApp.fontSmall);
        i32 x = cx + 8;
        for (i32 size : kSizes) {
            i32 y = cy + 18 + (48 - size);
            // The icon's square, so clipping and centring can be judged.
            RECT well = {x, y, x + size, y + size};
            UiFillRect(c.dc, &well, gApp.clrField);
            DrawIcon(c.dc, id, x, y, size, gApp.clrText, gApp.clrAccent);
            x += size + 10;
        }
    }
}

bool RenderSheet(const wchar_t *folder) {
    i32 rows = (ICON_COUNT + kColumns - 1) / kColumns;
    i32 blockH = kHeaderH + rows * kCellH;
    Canvas c;
    if (!CanvasInit(&c, kColumns * kCellW, 2 * blockH)) return false;
    DrawThemeBlock(c, 0, THEME_LIGHT);
    DrawThemeBlock(c, blockH, THEME_DARK);
    GdiFlush();
    for (i32 i = 0; i < c.width * c.height; i++) c.bits[i] |= 0xFF000000u;
    bool ok = SavePng(c, folder, L"icons.png");
    CanvasFree(&c);
    return ok;
}

// The card as shown: its painting, with the pixels outside the window region transparent.
bool RenderSplash(const wchar_t *folder) {
    SplashShow(GetModuleHandleW(nullptr));
    HWND hwnd = nullptr;
    while ((hwnd = FindWindowExW(nullptr, hwnd, L"VelmoraSplash", nullptr))) {
        DWORD pid = 0;
        GetWindowThreadProcessId(hwnd, &pid);
        if (pid == GetCurrentProcessId()) break;
    }
    if (!hwnd) return false;
    RECT rc;
    GetClientRect(hwnd, &rc);
    Canvas c;
    bool ok = CanvasInit(&c, rc.right, rc.bottom);
    if (ok) {
        SplashPaint(c.dc, c.width, c.height);
        GdiFlush();
        HRGN region = CreateRectRgn(0, 0, 0, 0);
        bool hasRegion = GetWindowRgn(hwnd, region) != ERROR;
        for (i32 y = 0; y < c.height; y++)
            for (i32 x = 0; x < c.width; x++) {
                u32 &p = c.bits[y * c.width + x];
                p = (!hasRegion || PtInRegion(region, x, y)) ? (p | 0xFF000000u) : 0;
            }
        DeleteObject(region);
        ok = SavePng(c, folder, L"splash.png");
        CanvasFree(&c);
    }
    SplashClose(0);
    return ok;
}

// Dispatches what is waiting, so that a window has painted.
void PumpPending() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

// The manual window as it shows on the screen (its client area with the find box), in a
// theme at a DPI, with a search typed so that the match marks show.
bool RenderManual(const wchar_t *folder, const wchar_t *name, i32 themeMode, u32 dpi, i32 width,
                  i32 height, const wchar_t *query) {
    gApp.dpi = dpi;
    gApp.scale = dpi / 96.0;
    gApp.themeMode = themeMode;
    ThemeLoadPalette();
    ThemeCreateBrushes();
    ThemeCreateFonts();
    ManualOpen();
    ManualViewState st;
    if (!ManualGetState(&st)) return false;
    if (width > 0) SetWindowPos(st.wnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    SetWindowTextW(st.find, query);
    // Two steps down, so that the view shows more than the title.
    SendMessageW(st.find, WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(st.find, WM_KEYDOWN, VK_RETURN, 0);
    RedrawWindow(st.wnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    PumpPending();
    RECT rc;
    GetClientRect(st.wnd, &rc);
    Canvas c;
    bool ok = CanvasInit(&c, rc.right, rc.bottom);
    if (ok) {
        HDC dc = GetDC(st.wnd);
        BitBlt(c.dc, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
        ReleaseDC(st.wnd, dc);
        GdiFlush();
        for (i32 i = 0; i < c.width * c.height; i++) c.bits[i] |= 0xFF000000u;
        ok = SavePng(c, folder, name);
        CanvasFree(&c);
    }
    DestroyWindow(st.wnd);
    PumpPending();
    return ok;
}

// ---- The canvas ------------------------------------------------------------------------------

// A layered document: a warm paper background, a soft half-transparent disc, multiplied
// stripes and a transparent corner, with an elliptical selection.
Document *MakeCanvasDocument() {
    const i32 w = 320, h = 200;
    Document *doc = DocNew(w, h, 150, 0xFFEFE6D8, 16777216);
    Layer *disc = LayerCreate(w, h, L"Disc");
    Layer *stripes = LayerCreate(w, h, L"Stripes");
    stripes->blendMode = BlendMultiply;
    stripes->opacity = 200;
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double dx = x - 120.0, dy = y - 95.0, d = std::sqrt(dx * dx + dy * dy);
            i32 a = d < 60 ? 230 : d < 80 ? (i32)(230 * (80 - d) / 20) : 0;
            disc->pixels[y * w + x] = (u32)a << 24 | (u32)(40 + x / 3) << 16 | 0x7000u | (u32)(200 - y / 2);
            bool stripe = ((x + y) / 12) % 2 == 0 && x > 150;
            stripes->pixels[y * w + x] = stripe ? 0xFF3D8FD1u : 0;
        }
    DocInsertLayer(doc, disc, 1);
    DocInsertLayer(doc, stripes, 2);
    // The bottom-right corner of the background is cut away to show the checkerboard.
    Layer *bg = doc->layers[0];
    bg->background = 0;
    for (i32 y = h - 50; y < h; y++)
        for (i32 x = w - 70; x < w; x++) bg->pixels[y * w + x] = 0;
    doc->selMask = (u8 *)XCalloc((size_t)w * h, 1);
    for (i32 y = 0; y < h; y++)
        for (i32 x = 0; x < w; x++) {
            double dx = (x + 0.5 - 200) / 90, dy = (y + 0.5 - 110) / 60;
            if (dx * dx + dy * dy <= 1) doc->selMask[y * w + x] = 255;
        }
    doc->selBounds = Rect{110, 50, 290, 170};
    DocInvalidateAll(doc);
    return doc;
}

void PumpIdle() {
    MSG m;
    for (i32 round = 0; round < 50; round++) {
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) MainRouteMessage(&m);
        Sleep(1);
    }
}

// Copies a child window of the main window into the sheet at its place in the canvas area.
void CopyWindow(const Canvas &c, HWND hwnd, POINT areaOrigin, i32 tileX, i32 tileY) {
    if (!hwnd || !IsWindowVisible(hwnd)) return;
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    RECT rc;
    GetWindowRect(hwnd, &rc);
    MapWindowPoints(nullptr, gApp.mainWnd, (POINT *)&rc, 2);
    HDC dc = GetDC(hwnd);
    BitBlt(c.dc, tileX + rc.left - areaOrigin.x, tileY + rc.top - areaOrigin.y, rc.right - rc.left,
           rc.bottom - rc.top, dc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, dc);
}

// The canvas area: from the top-left of the horizontal ruler to the bottom-right of the bars.
RECT CanvasArea() {
    RECT area = {};
    HWND parts[] = {RulerWindow(0), RulerWindow(1), gApp.canvasWnd, gScrollBarWnd[0], gScrollBarWnd[1]};
    bool first = true;
    for (HWND w : parts) {
        if (!w || !IsWindowVisible(w)) continue;
        RECT rc;
        GetWindowRect(w, &rc);
        MapWindowPoints(nullptr, gApp.mainWnd, (POINT *)&rc, 2);
        if (first) area = rc;
        UnionRect(&area, &area, &rc);
        first = false;
    }
    return area;
}

// Runs the program with the theme and the rulers on, shows the document at fit, 100 % and
// 800 % (about the selection's right edge) with the pixel grid, and writes the three views
// side by side.
bool RenderCanvas(const wchar_t *folder, i32 themeMode, u32 dpi, const wchar_t *name) {
    wchar_t run[MAX_PATH];
    swprintf(run, MAX_PATH, L"%ls\\canvas-run", folder);
    CreateDirectoryW(run, nullptr);
    wchar_t ini[MAX_PATH];
    swprintf(ini, MAX_PATH, L"%ls\\velmora.ini", run);
    wchar_t text[160];
    swprintf(text, 160, L"[View]\r\nStartBrowse=0\r\nRuler=1\r\nGrid=1\r\nSmooth=1\r\nTheme=%d\r\n", themeMode);
    HANDLE f = CreateFileW(ini, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(f, "\xFF\xFE", 2, &written, nullptr);
    WriteFile(f, text, (DWORD)(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(f);
    MainStartOptions options = {L"\"velmora.exe\"", SW_SHOWNORMAL, run};
    MainStartup(GetModuleHandleW(nullptr), options);
    SplashClose(0);
    if (dpi != gApp.dpi) {
        RECT wr;
        GetWindowRect(gApp.mainWnd, &wr);
        SendMessageW(gApp.mainWnd, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), (LPARAM)&wr);
    }
    Document *doc = MakeCanvasDocument();
    TabAddDocument(doc);
    PumpIdle();
    RECT area = CanvasArea();
    i32 tileW = area.right - area.left, tileH = area.bottom - area.top, header = 24;
    Canvas c;
    bool ok = tileW > 0 && tileH > 0 && CanvasInit(&c, tileW * 3, tileH + header);
    if (ok) {
        RECT all = {0, 0, c.width, c.height};
        UiFillRect(c.dc, &all, gApp.clrWindow);
        const wchar_t *labels[3] = {L"Fit", L"100%", L"800%"};
        for (i32 i = 0; i < 3; i++) {
            ViewGeometry g = ViewGetGeometry(doc);
            if (i == 0) ViewFitToWindow();
            if (i == 1) ViewZoom100();
            if (i == 2) {
                ViewSetZoomAt(doc, 8.0, g.clientWidth / 2, g.clientHeight / 2);
                g = ViewGetGeometry(doc);
                ViewScrollTo(doc, (i32)(285 * g.scale) - g.clientWidth / 2, (i32)(110 * g.scale) - g.clientHeight / 2);
            }
            PumpIdle();
            i32 x = i * tileW;
            RECT lr = {x + 8, 0, x + tileW, header};
            UiDrawText(c.dc, labels[i], &lr, gApp.clrText, DT_LEFT | DT_VCENTER | DT_SINGLELINE, gApp.fontUiBold);
            POINT origin = {area.left, area.top};
            HWND parts[] = {RulerWindow(0), RulerWindow(1), gApp.canvasWnd, gScrollBarWnd[0], gScrollBarWnd[1]};
            for (HWND w : parts) CopyWindow(c, w, origin, x, header);
        }
        GdiFlush();
        for (i32 i = 0; i < c.width * c.height; i++) c.bits[i] |= 0xFF000000u;
        ok = SavePng(c, folder, name);
        CanvasFree(&c);
    }
    for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
    SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
    PumpIdle();
    MainShutdown(0);
    IniDisable();
    DeleteFileW(ini);
    RemoveDirectoryW(run);
    return ok;
}

}  // namespace

bool RenderDialogSheets(const wchar_t *folder);
bool RenderMainWindowSheets(const wchar_t *folder);
bool RenderMainWindows(const wchar_t *folder);
bool RenderCaptureWindows(const wchar_t *folder);

int main() {
    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc < 2) {
        fprintf(stderr, "usage: render_ui_sheet <output folder>\n");
        return 2;
    }
    CodecStartup();
    if (!gGdiplusReady) {
        fprintf(stderr, "GDI+ did not start\n");
        return 1;
    }
    gApp.dpi = 96;
    gApp.scale = 1.0;
    ThemeCreateFonts();
    bool ok = RenderSheet(argv[1]);
    ok = RenderSplash(argv[1]) && ok;
    ok = RenderManual(argv[1], L"manual-dark.png", THEME_DARK, 96, 0, 0, L"layer") && ok;
    ok = RenderManual(argv[1], L"manual-light.png", THEME_LIGHT, 96, 0, 0, L"") && ok;
    ok = RenderManual(argv[1], L"manual-dark-144.png", THEME_DARK, 144, 0, 0, L"merge down") && ok;
    ok = RenderManual(argv[1], L"manual-light-narrow.png", THEME_LIGHT, 96, 560, 700, L"ctrl+shift+r") && ok;
    ok = RenderDialogSheets(argv[1]) && ok;
    // The canvas runs the whole program, which shuts GDI+ down when it ends: last.
    ok = RenderCanvas(argv[1], THEME_LIGHT, 96, L"canvas-light.png") && ok;
    ok = RenderCanvas(argv[1], THEME_DARK, 96, L"canvas-dark.png") && ok;
    ok = RenderCanvas(argv[1], THEME_LIGHT, 144, L"canvas-light-144.png") && ok;
    ok = RenderMainWindows(argv[1]) && ok;
    ok = RenderCaptureWindows(argv[1]) && ok;
    CodecShutdown();
    // Last: the program's own start-up and shut-down start and stop GDI+ again.
    ok = RenderMainWindowSheets(argv[1]) && ok;
    LocalFree(argv);
    return ok ? 0 : 1;
}
