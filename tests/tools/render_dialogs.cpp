// Renders every dialog of the framework as it shows on the screen, in the light and the dark
// theme at 96 DPI and in the light theme at 144 DPI, one PNG each under "dialogs".
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "dialogs/batch_dlg.h"
#include "dialogs/dialog.h"
#include "dialogs/effect_dlg.h"
#include "dialogs/geometry_dlgs.h"
#include "dialogs/layer_props.h"
#include "dialogs/lensflare_dlg.h"
#include "dialogs/settings_dlg.h"
#include "dialogs/print_dlg.h"
#include "dialogs/prompts.h"
#include "engine/document.h"
#include "engine/selection.h"
#include "files/codecs.h"
#include "files/print.h"
#include "shell/app.h"
#include "shell/theme.h"
#include "tests/shell/test_dib.h"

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
    KillTimer(nullptr, id);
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
        UINT_PTR timer = SetTimer(nullptr, 0, 60, CaptureTick);
        run();
        KillTimer(nullptr, timer);
        if (!gWritten) {
            fwprintf(stderr, L"no picture of %ls\n", full);
            gFailed = true;
        }
    }
}

Document *SampleDocument() {
    Document *doc = DocNew(320, 240, 72, 0xFFFFFFFF, 16777216);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < 240; y++)
        for (i32 x = 0; x < 320; x++)
            p[y * 320 + x] = 0xFF000000u | ((u32)(x * 255 / 319) << 16) | ((u32)(y * 255 / 239) << 8) | 0x80;
    std::vector<u8> shape(200 * 160, 255);
    SelCombine(doc, shape.data(), Rect{60, 40, 260, 200}, SelModeReplace);
    return doc;
}

}  // namespace

bool RenderDialogSheets(const wchar_t *folder) {
    gFolder = folder;
    wchar_t sub[MAX_PATH];
    swprintf(sub, MAX_PATH, L"%ls\\dialogs", folder);
    CreateDirectoryW(sub, nullptr);
    gFailed = false;

    Render(L"number", [] {
        double v = 4;
        DlgAskNumber(nullptr, L"Grow Selection", L"Pixels:", &v, 1, 500, 0);
    });
    Render(L"number-fill", [] {
        double v = 4;
        DlgAskNumber(nullptr, L"Fill Selection from Surroundings", L"Grow selection by (px):", &v, 0, 50, 0);
    });
    Render(L"feather", [] {
        double r = 4;
        DlgFeather(nullptr, &r, L"Feather Selection");
    });
    Render(L"slideshow", [] {
        i32 s = 5, f = 0, t = 2;
        DlgSlideshow(nullptr, &s, &f, &t);
    });
    Render(L"text", [] {
        wchar_t text[64] = L"Hello,\r\nVelmora", face[64] = L"Arial";
        i32 size = 72, b = 1, i = 0, u = 0;
        u32 colour = 0xFF1F6FE5;
        DlgText(nullptr, text, 64, face, &size, &b, &i, &u, &colour);
    });
    Render(L"about", [] { DlgAbout(nullptr); });
    Render(L"jpeg", [] {
        SaveOptions o = {IMAGE_FORMAT_JPEG, 90, 0, 0};
        DlgSaveOptions(nullptr, &o);
    });
    Render(L"webp", [] {
        SaveOptions o = {IMAGE_FORMAT_WEBP, 80, 0, 0};
        DlgSaveOptions(nullptr, &o);
    });
    Render(L"capture", [] {
        i32 mode = 0, delay = 3;
        u8 cursor = 0;
        DlgScreenCapture(nullptr, &mode, &delay, &cursor);
    });
    Render(L"hdr", [] {
        float ev = 0;
        DlgOpenHdr(nullptr, &ev);
    });
    Render(L"upscayl", [] {
        i32 scale = 4, model = 0;
        u8 tta = 0;
        DlgUpscayl(nullptr, L"Upscale \x201Cphoto.jpg\x201D (4000 x 3000) with Upscayl.", &scale, &model, &tta);
    });

    struct Effect {
        const wchar_t *name;
        bool (*entry)(HWND, Document *);
    };
    const Effect effects[] = {
        {L"fx-brightness-contrast", EffectDlgBrightnessContrast}, {L"fx-gamma", EffectDlgGamma},
        {L"fx-hue-saturation", EffectDlgHueSaturation},           {L"fx-colorize", EffectDlgColorize},
        {L"fx-posterize", EffectDlgPosterize},                    {L"fx-threshold", EffectDlgThreshold},
        {L"fx-gaussian-blur", EffectDlgGaussianBlur},             {L"fx-blur", EffectDlgBlur},
        {L"fx-lens-blur", EffectDlgLensBlur},                     {L"fx-motion-blur", EffectDlgMotionBlur},
        {L"fx-sharpen", EffectDlgSharpen},                        {L"fx-add-noise", EffectDlgAddNoise},
        {L"fx-pixelate", EffectDlgPixelate},                      {L"fx-hdr-tone-map", EffectDlgHdrToneMap},
        {L"fx-spiral", EffectDlgSpiral},                          {L"fx-whiten-area", EffectDlgWhitenArea},
    };
    for (const Effect &e : effects) {
        Render(e.name, [&] {
            Document *doc = SampleDocument();
            e.entry(nullptr, doc);
            DocDestroy(doc);
        });
    }
    Render(L"new-image", [] {
        NewImageOptions o = {2560, 1440, 72, 16777216, 0xFF000000, 0};
        DlgNewImage(nullptr, &o);
    });
    for (i32 mode = 0; mode < 3; mode++) {
        static const wchar_t *const kModes[] = {L"resize-nearest", L"resize-resample", L"resize-upscale"};
        Render(kModes[mode], [mode] {
            i32 w = 4000, h = 3000;
            ResizeOptions o = {};
            DlgResizeImage(nullptr, 4000, 3000, mode, &w, &h, &o);
        });
    }
    Render(L"canvas-size", [] {
        i32 w = 800, h = 600, column = 1, row = 1;
        u32 colour = 0xFFFFFFFF;
        DlgCanvasSize(nullptr, 800, 600, &w, &h, &column, &row, &colour);
    });
    Render(L"resize-layer", [] {
        i32 w = 320, h = 200, method = 7;
        DlgResizeLayer(nullptr, 320, 200, &w, &h, &method);
    });
    Render(L"free-rotate", [] {
        double angle = 15;
        u8 expand = 1;
        u32 colour = 0;
        DlgFreeRotate(nullptr, &angle, &expand, &colour);
    });
    Render(L"color-depth", [] {
        ColorDepthParams p = {256, 1, 0};
        DlgColorDepth(nullptr, nullptr, &p);
    });
    Render(L"lens-flare", [] {
        Document *doc = SampleDocument();
        DlgLensFlare(nullptr, doc);
        DocDestroy(doc);
    });
    Render(L"settings", [] { DlgSettings(nullptr); });
    Render(L"batch", [] { DlgBatchConversion(nullptr); });
    Render(L"print", [] {
        Document *doc = SampleDocument();
        PrintSettings settings = {};
        settings.margin = 0.25;
        settings.centre = 1;
        settings.copies = 1;
        DlgPrint(nullptr, doc, &settings);
        XFree(settings.devMode);
        DocDestroy(doc);
    });

    // The layer dialog once per effect page, on a layer with a shape and its drop shadow on.
    static const wchar_t *const kPageNames[LayerFxCount] = {
        L"bevel", L"bloom", L"color-overlay", L"drop-shadow",
        L"gradient-overlay", L"inner-glow", L"outer-glow", L"stroke",
    };
    for (i32 entry = 0; entry < LayerFxCount; entry++) {
        wchar_t name[64];
        swprintf(name, 64, L"layer-props-%ls", kPageNames[entry]);
        gPrepare = [entry](HWND dlg) {
            HWND list = GetDlgItem(dlg, 20 + DlgItemIdOffset);
            SendMessageW(list, CB_SETCURSEL, (WPARAM)entry, 0);
            SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(20 + DlgItemIdOffset, CBN_SELCHANGE), (LPARAM)list);
        };
        Render(name, [] {
            Document *doc = SampleDocument();
            doc->layers[0]->dropShadow.enabled = 1;
            DlgLayerProperties(nullptr, doc, 0);
            DocDestroy(doc);
        });
        gPrepare = nullptr;
    }

    UseVariant(kVariants[0]);
    return !gFailed;
}
