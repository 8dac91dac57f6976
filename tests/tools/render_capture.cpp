// Renders the region picker of the screen capture (its hint, and a dragged selection with its
// size label) and the full-screen view, in both themes and at 144 DPI, into capture-*.png and
// fullview.png for a visual check.
#include <windows.h>

#include <string>

#include "engine/document.h"
#include "files/capture.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "shell/theme.h"
#include "tests/support/timer_script.h"

bool SaveWindow(HWND hwnd, const wchar_t *folder, const wchar_t *name);
bool RenderStartProgram(i32 themeMode, const char *moreIni, wchar_t *dir);
void RenderStopProgram(const wchar_t *dir);

namespace {

// Returns the window only once it exists and is visible, so the scripts below keep waiting
// (returning false) until it has shown.
HWND Shown(const wchar_t *cls) {
    HWND w = FindWindowW(cls, nullptr);
    return w && IsWindowVisible(w) ? w : nullptr;
}

// A document of colour bands, so that the full-screen view shows how it is fitted.
void AddBandDocument() {
    // Red rises across the width and green down the height, each from 0 to 255: at x = 240, red is
    // 240*255/479 = 127. Blue stays 0x60.
    Document *doc = DocNew(480, 270, 96, 0xFFFFFFFF, 16777216);
    u32 *p = doc->layers[0]->pixels;
    for (i32 y = 0; y < 270; y++)
        for (i32 x = 0; x < 480; x++) p[y * 480 + x] = 0xFF000000u | (u32)(x * 255 / 479) << 16 | (u32)(y * 255 / 269) << 8 | 0x60;
    // The pixels were written straight into the layer, so the whole document is marked changed
    // before it is shown.
    DocInvalidateAll(doc);
    TabAddDocument(doc);
}

bool RenderRun(const wchar_t *folder, i32 themeMode, u32 dpi, const wchar_t *suffix, bool fullView) {
    wchar_t dir[MAX_PATH];
    bool ok = RenderStartProgram(themeMode, "", dir);
    if (ok) {
        // The DPI is forced after start-up, and the fonts are made again for it: 144 gives a scale
        // of 1.5.
        gApp.dpi = dpi;
        gApp.scale = dpi / 96.0;
        ThemeCreateFonts();
        AddBandDocument();
        std::wstring hint = std::wstring(L"capture-hint-") + suffix + L".png";
        std::wstring region = std::wstring(L"capture-region-") + suffix + L".png";
        // Stage 0 saves the hint and drags a selection from (420, 260) to (900, 620). The next
        // call saves the selection with its size label and cancels with Escape.
        int stage = 0;
        {
            TimerScript script([&] {
                HWND p = Shown(L"VLCapture");
                if (!p) return false;
                if (stage == 0) {
                    UpdateWindow(p);
                    // SaveWindow runs first, so every picture is still written after an earlier
                    // failure.
                    ok = SaveWindow(p, folder, hint.c_str()) && ok;
                    SendMessageW(p, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(420, 260));
                    SendMessageW(p, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(900, 620));
                    stage = 1;
                    return false;
                }
                UpdateWindow(p);
                ok = SaveWindow(p, folder, region.c_str()) && ok;
                SendMessageW(p, WM_KEYDOWN, VK_ESCAPE, 0);
                return true;
            });
            CaptureScreen(CaptureRegion, 0, false);
        }
        // Only the light run at 96 DPI passes true here.
        if (fullView) {
            TimerScript script([&] {
                HWND v = Shown(L"VLFullView");
                if (!v) return false;
                UpdateWindow(v);
                ok = SaveWindow(v, folder, L"fullview.png") && ok;
                SendMessageW(v, WM_KEYDOWN, VK_ESCAPE, 0);
                return true;
            });
            RunCommand(CmdFullScreen);
        }
    }
    // Called even when start-up failed, so the temporary folder is removed either way.
    RenderStopProgram(dir);
    return ok;
}

}  // namespace

bool RenderCaptureWindows(const wchar_t *folder) {
    bool ok = RenderRun(folder, THEME_LIGHT, 96, L"light", true);
    ok = RenderRun(folder, THEME_DARK, 96, L"dark", false) && ok;
    ok = RenderRun(folder, THEME_LIGHT, 144, L"light-144", false) && ok;
    return ok;
}
