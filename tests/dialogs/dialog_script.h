// Test support for the dialogs: the interface state a dialog needs (palette, fonts, GDI+, a
// settings file of its own), an owner window, and a script of steps that answers dialogs and
// message boxes from a thread timer while the code under test runs its modal loop.
#pragma once
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <functional>
#include <string>

#include "canvas/tools.h"
#include "dialogs/dialog.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/theme.h"
#include "tests/support/timer_script.h"

namespace dlgtest {

// Palette, brushes and fonts for a theme and DPI, as start-up prepares them.
inline void UseTheme(bool dark, u32 dpi) {
    gApp.themeMode = dark ? THEME_DARK : THEME_LIGHT;
    gApp.dpi = dpi;
    gApp.scale = dpi / 96.0;
    ThemeLoadPalette();
    ThemeCreateBrushes();
    ThemeCreateFonts();
}

// A fresh, empty settings file in a folder of its own.
inline std::wstring FreshSettings() {
    wchar_t temp[MAX_PATH], folder[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    static int counter;
    swprintf(folder, MAX_PATH, L"%lsvldlg%lu_%d", temp, GetCurrentProcessId(), ++counter);
    CreateDirectoryW(folder, nullptr);
    static wchar_t kept[MAX_PATH];
    wcscpy(kept, folder);
    gEngineLinks.exeFolder = kept;
    IniInit();
    DeleteFileW(IniPath());
    return IniPath();
}

inline std::wstring ReadSetting(const wchar_t *section, const wchar_t *key) {
    wchar_t buf[64];
    IniGetString(section, key, buf, 64, L"<none>");
    return buf;
}

inline void InitOnce() {
    static bool done;
    if (done) return;
    done = true;
    MainInitProcess();
    CodecStartup();
    UseTheme(false, 96);
}

// A plain visible top-level window owning the dialogs under test, with a child that holds the
// focus before a dialog opens.
struct Owner {
    HWND hwnd = nullptr;
    HWND child = nullptr;
    Owner() {
        static bool registered;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VLTestOwner";
            RegisterClassW(&wc);
            registered = true;
        }
        hwnd = CreateWindowExW(0, L"VLTestOwner", L"Owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 900,
                               700, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        child = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 100, 24, hwnd,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
        SetForegroundWindow(hwnd);
        SetFocus(child);
    }
    ~Owner() { DestroyWindow(hwnd); }
};

// The visible top-level window of this thread with the class (and title, when given).
inline HWND FindTop(const wchar_t *cls, const wchar_t *title = nullptr) {
    struct Query {
        const wchar_t *cls, *title;
        HWND found;
    } q = {cls, title, nullptr};
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND h, LPARAM lp) -> BOOL {
            Query *q = (Query *)lp;
            wchar_t c[64], t[128];
            GetClassNameW(h, c, 64);
            GetWindowTextW(h, t, 128);
            if (IsWindowVisible(h) && wcscmp(c, q->cls) == 0 && (!q->title || wcscmp(t, q->title) == 0)) {
                q->found = h;
                return FALSE;
            }
            return TRUE;
        },
        (LPARAM)&q);
    return q.found;
}

inline HWND Item(HWND dlg, i32 item) { return GetDlgItem(dlg, item + DlgItemIdOffset); }

// The control's rectangle in its dialog's client coordinates.
inline RECT ClientRectIn(HWND dlg, HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, dlg, (POINT *)&r, 2);
    return r;
}

// Chooses an entry of a drop-down list as a user does: the selection changes and the dialog is
// told.
inline void ChooseEntry(HWND dlg, i32 item, i32 entry) {
    HWND list = Item(dlg, item);
    SendMessageW(list, CB_SETCURSEL, (WPARAM)entry, 0);
    SendMessageW(dlg, WM_COMMAND, MAKEWPARAM(item + DlgItemIdOffset, CBN_SELCHANGE), (LPARAM)list);
}

// Clicks a check box when its state differs from on.
inline void SetCheck(HWND dlg, i32 item, bool on) {
    if ((SendMessageW(Item(dlg, item), BM_GETCHECK, 0, 0) == BST_CHECKED) != on)
        SendMessageW(Item(dlg, item), BM_CLICK, 0, 0);
}

// Types into a slider's value box, which moves the slider and reports the change.
inline void TypeSliderValue(HWND dlg, i32 sliderItem, const wchar_t *text) {
    SetWindowTextW(GetDlgItem(dlg, sliderItem + DlgItemIdOffset + DlgValueBoxOffset), text);
}

// Fixture of the dialogs' tests: the light theme at 96 DPI, a fresh settings file, known colour
// boxes (put back afterwards) and one owner window for the whole suite.
class DialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        InitOnce();
        UseTheme(false, 96);
        FreshSettings();
        savedTool_ = gTool;
        gTool.primary = 0xFF102030u;
        gTool.secondary = 0xFFF0E0D0u;
        gTool.secondarySelected = 0;
    }
    void TearDown() override { gTool = savedTool_; }
    static void SetUpTestSuite() {
        if (!owner_) owner_ = new Owner();
    }
    HWND owner() { return owner_->hwnd; }

  private:
    ToolState savedTool_;
    static inline Owner *owner_ = nullptr;
};

inline std::wstring Text(HWND hwnd) {
    wchar_t buf[512];
    GetWindowTextW(hwnd, buf, 512);
    return buf;
}

// Runs steps one after another from a thread timer, one per tick; a step returns false to be
// tried again on the next tick. A script that does not finish in time fails the test and
// closes what is open, so a broken dialog cannot hang the suite.
class Script {
  public:
    typedef std::function<bool()> Step;

    explicit Script(DWORD timeoutMs = 20000) : timeoutMs_(timeoutMs) {}
    ~Script() { Stop(); }

    Script &Then(Step step) {
        steps_.push_back(step);
        return *this;
    }
    // Waits for a framework dialog with the title and makes it the current one.
    Script &WaitDialog(const wchar_t *title) {
        std::wstring t = title;
        return Then([this, t] {
            dlg_ = FindTop(L"VLDlg", t.c_str());
            return dlg_ && IsWindowEnabled(dlg_);
        });
    }
    Script &Do(std::function<void(HWND)> fn) {
        return Then([this, fn] {
            fn(dlg_);
            return true;
        });
    }
    Script &Until(std::function<bool(HWND)> fn) {
        return Then([this, fn] { return fn(dlg_); });
    }
    Script &SetText(i32 item, const wchar_t *text) {
        std::wstring t = text;
        return Do([item, t](HWND d) { SetWindowTextW(Item(d, item), t.c_str()); });
    }
    Script &Click(i32 id) {
        // Posted, so a click that opens another modal loop does not block the script.
        return Do([id](HWND d) { PostMessageW(GetDlgItem(d, id), BM_CLICK, 0, 0); });
    }
    Script &ClickItem(i32 item) { return Click(item + DlgItemIdOffset); }
    Script &Ok() { return Click(IDOK); }
    Script &Cancel() { return Click(IDCANCEL); }
    // A key pressed on the focused control, through the dialog's own loop. When another
    // process holds the foreground this thread has no focus: the key then goes to the control
    // last focused by the script, or to the dialog's first tab stop.
    Script &Key(UINT vk) {
        return Do([this, vk](HWND d) {
            HWND target = GetFocus();
            if (!target || (target != d && !IsChild(d, target))) target = focus_;
            if (!target || !IsChild(d, target)) target = GetNextDlgTabItem(d, nullptr, FALSE);
            PostMessageW(target, WM_KEYDOWN, vk, 1);
            PostMessageW(target, WM_KEYUP, vk, 0xC0000001);
        });
    }
    Script &Focus(i32 item) {
        return Do([this, item](HWND d) {
            focus_ = Item(d, item);
            SetFocus(focus_);
        });
    }
    // Answers the next system dialog or message box (class "#32770") with a button id.
    Script &AnswerBox(i32 id, std::wstring *textOut = nullptr) {
        return Then([id, textOut] {
            HWND box = FindTop(L"#32770");
            if (!box || !IsWindowEnabled(box)) return false;
            if (textOut) {
                *textOut = L"";
                for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                    wchar_t cls[32];
                    GetClassNameW(c, cls, 32);
                    if (wcscmp(cls, L"Static") == 0 && !Text(c).empty()) *textOut += Text(c);
                }
            }
            PostMessageW(box, WM_COMMAND, id, 0);
            return true;
        });
    }

    void Start() {
        current_ = this;
        start_ = GetTickCount();
        timer_ = SetThreadTimer(15, &Script::Tick);
    }
    void Stop() {
        if (timer_) KillThreadTimer(timer_);
        timer_ = 0;
        if (current_ == this) current_ = nullptr;
    }
    bool Finished() const { return steps_.empty() && !timedOut_; }
    HWND Dialog() const { return dlg_; }

  private:
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        Script *s = current_;
        if (!s || s->running_) return;
        s->running_ = true;
        if (GetTickCount() - s->start_ > s->timeoutMs_) {
            s->timedOut_ = true;
            s->steps_.clear();
            ADD_FAILURE() << "dialog script timed out";
            for (const wchar_t *cls : {L"#32770", L"VLDlg"})
                for (HWND h; (h = FindTop(cls)) != nullptr;) {
                    if (wcscmp(cls, L"#32770") == 0) EndDialog(h, IDCANCEL);
                    else PostMessageW(h, WM_CLOSE, 0, 0);
                    ShowWindow(h, SW_HIDE);
                }
        }
        // One step per tick: what a step posted is handled before the next one runs.
        if (!s->steps_.empty() && s->steps_.front()()) s->steps_.pop_front();
        s->running_ = false;
    }

    std::deque<Step> steps_;
    HWND dlg_ = nullptr;
    HWND focus_ = nullptr;
    UINT_PTR timer_ = 0;
    DWORD start_ = 0;
    DWORD timeoutMs_;
    bool timedOut_ = false;
    bool running_ = false;
    static inline Script *current_ = nullptr;
};

// Pumps messages until the condition holds or the time runs out.
inline bool PumpUntil(std::function<bool()> cond, DWORD timeoutMs = 10000) {
    DWORD start = GetTickCount();
    while (!cond()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
    }
    return true;
}

}  // namespace dlgtest
