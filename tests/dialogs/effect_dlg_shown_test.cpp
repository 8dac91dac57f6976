// The effect dialog in the running program is on the screen, whole, before its first preview's
// filter runs: a slow filter leaves the dialog in view, not the picture through it.
#include "dialogs/effect_dlg.h"

#include <cstdio>
#include <string>
#include <vector>

#include "dialogs/dialog.h"
#include "tests/dialogs/active_layer.h"
#include "tests/shell/test_dib.h"
#include "tests/support/gui_harness.h"

namespace {

const u32 kImageColour = 0xFF00FF;  // the picture under the dialog; nothing of the dialog has it

// The dialog's client area as the screen shows it now (read from the screen, where the system
// puts what windows have drawn), and as the dialog and its controls have drawn it (read from the
// window), 0x00RRGGBB.
struct ClientPixels {
    i32 width = 0, height = 0;
    std::vector<u32> screen, drawn;
};

std::vector<u32> Read(HDC from, i32 x, i32 y, i32 width, i32 height) {
    TestDib dib(width, height, 0);
    BitBlt(dib.dc, 0, 0, width, height, from, x, y, SRCCOPY);
    std::vector<u32> px = dib.Pixels();
    for (u32 &p : px) p &= 0xFFFFFF;
    return px;
}

ClientPixels ReadClient(HWND dlg) {
    ClientPixels c;
    RECT rc;
    GetClientRect(dlg, &rc);
    c.width = rc.right;
    c.height = rc.bottom;
    POINT origin = {0, 0};
    ClientToScreen(dlg, &origin);
    HDC screen = GetDC(nullptr);
    c.screen = Read(screen, origin.x, origin.y, c.width, c.height);
    ReleaseDC(nullptr, screen);
    HDC own = GetDCEx(dlg, nullptr, DCX_CACHE);  // children not left out
    c.drawn = Read(own, 0, 0, c.width, c.height);
    ReleaseDC(dlg, own);
    return c;
}

// One opening of the dialog, watched: the messages its windows get until the first preview, in
// order, and what the screen shows when the preview's filter is called.
struct Watch {
    bool slowPaint = false;  // its slider paints once the first preview is due
    HWND dialog = nullptr;
    WNDPROC sliderProc = nullptr;
    bool latePaintDone = false, waitTimedOut = false;
    bool previewed = false;
    ClientPixels atPreview;
    std::vector<std::wstring> messages;
};
Watch *gWatch;

std::wstring ClassOf(HWND hwnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return cls;
}

// The filter of the dialog under test: at its first call it reads the screen under the dialog
// and asks the dialog to close.
void ReadingFilter(u32 *, i32, i32, const void *) {
    Watch *w = gWatch;
    if (!w || w->previewed || !w->dialog) return;
    w->previewed = true;
    w->messages.push_back(L"the first preview's filter");
    w->atPreview = ReadClient(w->dialog);
    GuiPressButton(w->dialog, IDCANCEL);
}

// Whether the dialog's timer is due. Reads the queue without taking anything out.
bool DialogTimerDue(HWND dlg) {
    MSG m;
    return PeekMessageW(&m, dlg, WM_TIMER, WM_TIMER, PM_NOREMOVE) && m.wParam == DlgTimerId;
}

// The slider, which draws itself only when it paints, paints late, as on a busy machine: the
// program has just found its queue empty (a look for a message that never comes), and the
// paint begins once the first preview is due.
LRESULT CALLBACK LateSliderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    Watch *w = gWatch;
    if (msg == WM_PAINT && w && !w->latePaintDone) {
        w->latePaintDone = true;
        MSG m;
        PeekMessageW(&m, hwnd, WM_APP + 0x3FFF, WM_APP + 0x3FFF, PM_NOREMOVE);
        DWORD start = GetTickCount();
        while (!DialogTimerDue(w->dialog))
            if (GetTickCount() - start > 5000) {
                w->waitTimedOut = true;
                break;
            }
    }
    return CallWindowProcW(w->sliderProc, hwnd, msg, wp, lp);
}

// The messages of the dialog and its controls, as they are sent and as they are taken from the
// queue; the dialog is subclassed as it is created.
LRESULT CALLBACK SentHook(int code, WPARAM wp, LPARAM lp) {
    const CWPSTRUCT *c = (const CWPSTRUCT *)lp;
    Watch *w = gWatch;
    if (code >= 0 && w && !w->previewed) {
        HWND top = GetAncestor(c->hwnd, GA_ROOT);
        if (!w->dialog && c->hwnd == top && ClassOf(top) == L"VLDlg" && c->message == WM_SHOWWINDOW && c->wParam) {
            w->dialog = top;
            if (w->slowPaint)
                w->sliderProc = (WNDPROC)SetWindowLongPtrW(GetDlgItem(top, 1 + DlgItemIdOffset), GWLP_WNDPROC,
                                                           (LONG_PTR)LateSliderProc);
        }
        if (w->dialog && top == w->dialog && (c->message == WM_PAINT || c->message == WM_ERASEBKGND))
            w->messages.push_back(L"sent " + ClassOf(c->hwnd) + (c->message == WM_PAINT ? L" paint" : L" erase"));
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

LRESULT CALLBACK TakenHook(int code, WPARAM wp, LPARAM lp) {
    const MSG *m = (const MSG *)lp;
    Watch *w = gWatch;
    if (code >= 0 && wp == PM_REMOVE && w && !w->previewed && w->dialog && m->hwnd &&
        GetAncestor(m->hwnd, GA_ROOT) == w->dialog) {
        if (m->message == WM_PAINT) w->messages.push_back(L"taken " + ClassOf(m->hwnd) + L" paint");
        if (m->message == WM_TIMER && m->wParam == DlgTimerId) w->messages.push_back(L"taken timer 77");
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

std::string Narrow(const std::wstring &s) { return std::string(s.begin(), s.end()); }

class EffectDialogShownTest : public GuiTest {};

// Add Noise's dialog, with a filter that reads the screen, over a picture of a colour the dialog
// never shows: when the filter is first called the screen shows the dialog as it and its
// controls have drawn themselves, and nothing of the picture. Also when the slider paints only
// once the first preview is due, as on a busy machine. Under a window manager (openbox) the
// dialog gets the same messages up to its first preview, and the manager's activation of the
// dialog comes after it.
TEST_F(EffectDialogShownTest, TheDialogIsOnTheScreenWhenItsFirstPreviewRuns) {
    for (bool slowPaint : {false, true}) {
        SCOPED_TRACE(slowPaint ? "the slider paints once the preview is due" : "the dialog paints at once");
        GuiStopApp();
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        SetWindowPos(gApp.mainWnd, HWND_TOP, 0, 0, 1200, 900, SWP_NOMOVE);
        Document *doc = GuiNewDocument(1600, 1200, 0xFF000000 | kImageColour);
        // A small selection: the dialog opens at once, the program idle a moment before.
        SelectRect(doc, {700, 500, 760, 540});
        ASSERT_TRUE(GuiPumpUntil([] { return !GetUpdateRect(gApp.canvasWnd, nullptr, FALSE); }, "canvas painted"));

        EffectDescriptor d = gEffectAddNoise;
        d.filter = ReadingFilter;
        Watch watch;
        watch.slowPaint = slowPaint;
        gWatch = &watch;
        HHOOK sent = SetWindowsHookExW(WH_CALLWNDPROC, SentHook, nullptr, GetCurrentThreadId());
        HHOOK taken = SetWindowsHookExW(WH_GETMESSAGE, TakenHook, nullptr, GetCurrentThreadId());
        GuiExpectDialog(L"VLDlg", L"Add Noise", [](HWND) {});  // closed by the filter
        EffectDlgRun(gApp.mainWnd, doc, &d);
        UnhookWindowsHookEx(sent);
        UnhookWindowsHookEx(taken);
        gWatch = nullptr;

        std::string sequence;
        for (const std::wstring &m : watch.messages) sequence += Narrow(m) + "\n";
        SCOPED_TRACE("messages of the dialog up to its first preview:\n" + sequence);
        ASSERT_TRUE(watch.previewed);
        EXPECT_FALSE(watch.waitTimedOut) << "the first preview never came due while the dialog painted";
        const ClientPixels &c = watch.atPreview;
        ASSERT_GT(c.width * c.height, 0);
        i32 image = 0, differ = 0, drawnNotPanel = 0;
        for (size_t i = 0; i < c.screen.size(); i++) {
            image += c.screen[i] == kImageColour;
            differ += c.screen[i] != c.drawn[i];
            drawnNotPanel += c.drawn[i] != (gApp.clrPanel & 0xFFFFFF);
        }
        EXPECT_EQ(image, 0) << "pixels of the picture where the dialog stands";
        EXPECT_EQ(differ, 0) << "pixels of the dialog not on the screen yet";
        // The controls have drawn: their texts, frames and fields are there beside the body.
        EXPECT_GT(drawnNotPanel, c.width * c.height / 20);
        // Every window of the dialog painted before the first preview.
        for (const wchar_t *cls : {L"VLDlg", L"msctls_trackbar32", L"Edit", L"ComboBox", L"Button", L"Static"}) {
            bool painted = false;
            for (const std::wstring &m : watch.messages)
                painted = painted || m == L"sent " + std::wstring(cls) + L" paint" ||
                          m == L"taken " + std::wstring(cls) + L" paint";
            EXPECT_TRUE(painted) << Narrow(cls) << " not painted before the first preview";
        }
    }
}

}  // namespace
