/*
 * Runs the program inside the test process and drives it from the test's thread, with all state in
 * one function-local HarnessState that every call shares. GuiStartApp makes a fresh temporary
 * folder, can write a settings file, starts a 15 ms thread timer and runs the program's start-up.
 * While the program sits in modal loops, WatchDialogs finds each new visible dialog and answers it
 * from the front of the expectation queue when class and text match; otherwise it fails the test
 * and cancels the dialog. Pumped messages go through RouteOne, which records the program's quit.
 * GuiStopApp must come before the next GuiStartApp, and the fixture's TearDown removes folders and
 * reports expectations that were never met.
 */
#include "tests/support/gui_harness.h"

#include "tests/support/delete_tree.h"

#include <cwchar>
#include <deque>
#include <string>

#include "engine/document.h"
#include "engine/settings.h"
#include "files/browse.h"
#include "files/codec/codecs.h"
#include "shell/jobs.h"
#include "shell/posted_filter.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "tests/support/timer_script.h"

namespace {

// One queued dialog: its window class, a piece of its text and the answer to run. Only the front
// of the queue is ever compared.
struct Expectation {
    std::wstring cls, textPart;
    GuiAnswer answer;
};

struct HarnessState {
    bool running = false;
    bool quitSeen = false;
    i32 quitCode = 0;
    std::wstring folder;
    // Created on the first start and reused by later starts, since it is only set while zero.
    UINT_PTR timer = 0;
    std::deque<Expectation> expected;
    std::vector<std::wstring> seen;
    std::vector<HWND> handled;  // dialogs answered or cancelled, until they are gone
    std::vector<std::wstring> folders;  // of every run of this test, removed by the fixture
    // Counts starts, so each run's folder name differs within one process.
    int runs = 0;
};

HarnessState &H() {
    static HarnessState h;
    return h;
}

// Names longer than 63 characters come back cut short; the classes compared here are far shorter.
std::wstring ClassOf(HWND hwnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return cls;
}

// The FF FE prefix marks the text that follows as UTF-16 little-endian. ASSERT_NE returns from
// this function on failure, so nothing is written to an invalid handle.
void WriteUtf16File(const std::wstring &path, const std::wstring &text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    static const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written;
    WriteFile(h, bom, 2, &written, nullptr);
    WriteFile(h, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
}

struct FoundDialogs {
    std::vector<HWND> list;
};

// Keeps only visible windows of the standard dialog class or VLDlg; returning TRUE lets the
// enumeration go on to every window of the thread.
BOOL CALLBACK CollectDialog(HWND hwnd, LPARAM lp) {
    std::wstring cls = ClassOf(hwnd);
    if ((cls == L"#32770" || cls == L"VLDlg") && IsWindowVisible(hwnd)) ((FoundDialogs *)lp)->list.push_back(hwnd);
    return TRUE;
}

// Closes a dialog nobody expected: Cancel, else No, else its first button.
void CancelDialog(HWND dlg) {
    // A Yes/No message box has no Cancel button, so its No is pressed; GetDlgItem gives null for a
    // missing control.
    static const int order[] = {IDCANCEL, IDNO, IDOK};
    for (int id : order)
        if (GetDlgItem(dlg, id)) {
            GuiPressButton(dlg, id);
            return;
        }
    // With none of the three buttons present, the dialog is asked to close instead.
    PostMessageW(dlg, WM_CLOSE, 0, 0);
}

void CALLBACK WatchDialogs(HWND, UINT, UINT_PTR, DWORD) {
    HarnessState &h = H();
    // Forget dialogs that are gone.
    for (size_t i = 0; i < h.handled.size();)
        if (!IsWindow(h.handled[i]))
            h.handled.erase(h.handled.begin() + (long)i);
        else
            i++;
    FoundDialogs found;
    EnumThreadWindows(GetCurrentThreadId(), CollectDialog, (LPARAM)&found);
    for (HWND dlg : found.list) {
        bool done = false;
        // A dialog already in handled is skipped, so an answer that leaves its dialog open on
        // screen is not run a second time.
        for (HWND d : h.handled) done = done || d == dlg;
        if (done) continue;
        h.handled.push_back(dlg);
        std::wstring cls = ClassOf(dlg), text = GuiDialogText(dlg);
        // Every new dialog is recorded before matching, so GuiDialogsSeen also lists the
        // unexpected ones.
        h.seen.push_back(text);
        // A dialog that matches only a later expectation still counts as unexpected, because order
        // is strict.
        if (!h.expected.empty() && h.expected.front().cls == cls &&
            text.find(h.expected.front().textPart) != std::wstring::npos) {
            // Copied before pop_front, which would destroy the front element the answer is taken
            // from.
            Expectation e = h.expected.front();
            h.expected.pop_front();
            e.answer(dlg);
        } else {
            // Each wide character is cut to its low byte, and any byte above 127 becomes '?', for
            // the failure text.
            std::string narrow(text.begin(), text.end());
            for (char &c : narrow)
                if ((unsigned char)c > 127) c = '?';
            ADD_FAILURE() << "Unexpected " << std::string(cls.begin(), cls.end()) << ": " << narrow;
            CancelDialog(dlg);
        }
    }
}

// The key's lParam: repeat count 1, scan code, extended flag, context (Alt) bit, and for a key
// going up the previous-state and transition bits.
LPARAM KeyLParam(u32 vk, bool alt, bool up) {
    UINT scan = MapVirtualKeyW(vk, MAPVK_VK_TO_VSC);
    bool extended = vk == VK_LEFT || vk == VK_RIGHT || vk == VK_UP || vk == VK_DOWN || vk == VK_DELETE ||
                    vk == VK_INSERT || vk == VK_HOME || vk == VK_END || vk == VK_PRIOR || vk == VK_NEXT;
    // Example: 'Z' has scan code 0x2C, giving 0x002C0001; the same key going up with Alt sets bits
    // 29, 30 and 31, giving 0xE02C0001.
    LPARAM lp = 1 | ((LPARAM)(scan & 0xFF) << 16);
    if (extended) lp |= 1 << 24;
    if (alt) lp |= 1 << 29;
    if (up) lp |= (LPARAM)3 << 30;
    return lp;
}

void RouteOne(MSG *m) {
    if (m->message == WM_QUIT) {
        // As in the main loop: only the program's own quit request ends it.
        if (!PostedFilterPass(m)) return;
        H().quitSeen = true;
        H().quitCode = (i32)m->wParam;
        return;
    }
    MainRouteMessage(m);
}

// A shut-down that returned past background jobs still running (a decode slower than its
// bound) left them what they use, as the process would end around them. A test program
// starts again instead: once they have ended, what they kept is freed first.
void FinishEarlierShutdown() {
    // Waits up to 60 seconds for the earlier run's jobs to end before anything they use is freed.
    if (JobRunningCount() > 0)
        GuiPumpUntil([] { return JobRunningCount() == 0; }, "the background jobs of the previous run", 60000);
    // When JobsShutdown(0) reports false, the browse and codec shutdowns are skipped.
    if (!JobsShutdown(0)) return;
    BrowseShutdown();
    CodecShutdown();
}

}  // namespace

void GuiStartApp(const GuiStart &start) {
    HarnessState &h = H();
    // ASSERT_FALSE returns from this function, so a second start without a stop fails and does
    // nothing.
    ASSERT_FALSE(h.running) << "the program is already running";
    FinishEarlierShutdown();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t folder[MAX_PATH];
    // GetTempPathW ends with a backslash; with process 1234 on its third run this gives, for
    // instance, C:\Temp\velmora-gui-1234-3.
    swprintf(folder, MAX_PATH, L"%lsvelmora-gui-%lu-%d", temp, (unsigned long)GetCurrentProcessId(), ++h.runs);
    h.folder = folder;
    h.folders.push_back(h.folder);
    // Clears what an earlier process with the same id and run number may have left there.
    DeleteTree(h.folder);
    CreateDirectoryW(h.folder.c_str(), nullptr);
    if (!start.ini.empty()) WriteUtf16File(GuiIniPath(), start.ini);
    h.quitSeen = false;
    h.seen.clear();
    h.handled.clear();
    if (!h.timer) h.timer = SetThreadTimer(15, WatchDialogs);

    // The program path and each argument are quoted, so an argument with spaces stays a single
    // argument.
    std::wstring commandLine = L"\"velmora.exe\"";
    for (const std::wstring &a : start.args) commandLine += L" \"" + a + L"\"";
    MainStartOptions options = {commandLine.c_str(), start.show, h.folder.c_str()};
    if (start.beforeStartup) start.beforeStartup();
    h.running = true;
    MainStartup(GetModuleHandleW(nullptr), options);
}

void GuiStopApp() {
    HarnessState &h = H();
    if (!h.running) return;
    // Clearing every document's modified flag keeps WM_CLOSE from raising save prompts.
    if (gApp.mainWnd && IsWindow(gApp.mainWnd)) {
        for (i32 i = 0; i < gApp.docCount; i++) gApp.docs[i]->modified = 0;
        SendMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
        // If closing left the window in place, it is destroyed so that the quit still follows.
        if (IsWindow(gApp.mainWnd)) DestroyWindow(gApp.mainWnd);
    }
    // quitSeen is set only by RouteOne, so this pumps until the program's own quit message
    // arrives.
    GuiPumpUntil([] { return H().quitSeen; }, "the quit message after closing");
    MainShutdown(h.quitCode);
    SplashClose(0);
    IniDisable();
    h.running = false;
}

bool GuiAppRunning() { return H().running; }
const std::wstring &GuiFolder() { return H().folder; }
std::wstring GuiIniPath() { return H().folder + L"\\velmora.ini"; }
bool GuiQuitSeen() { return H().quitSeen; }

void GuiPumpPending() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) RouteOne(&m);
}

bool GuiPumpUntil(const std::function<bool()> &cond, const char *what, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (;;) {
        GuiPumpPending();
        if (cond()) return true;
        // Unsigned subtraction keeps elapsed right across a GetTickCount wrap.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) {
            ADD_FAILURE() << "Timed out after " << timeoutMs << " ms waiting for " << what;
            return false;
        }
        // Sleeps at most 10 ms, or less near the deadline (4995 ms into a 5000 ms wait it sleeps
        // 5), and wakes early on any input.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed < 10 ? timeoutMs - elapsed : 10, QS_ALLINPUT);
    }
}

void GuiCommand(u32 id) { SendMessageW(gApp.mainWnd, WM_COMMAND, MAKEWPARAM(id, 0), 0); }

void GuiKey(u32 vk, u32 mods, HWND focus) {
    BYTE saved[256], state[256];
    GetKeyboardState(saved);
    // Generic and left-hand modifier entries are both set, so code reading either one sees the
    // modifiers; the saved state is restored at the end.
    memcpy(state, saved, sizeof state);
    auto set = [&](int key, bool down) { state[key] = down ? 0x80 : 0; };
    set(VK_SHIFT, mods & KeyShift);
    set(VK_LSHIFT, mods & KeyShift);
    set(VK_CONTROL, mods & KeyCtrl);
    set(VK_LCONTROL, mods & KeyCtrl);
    set(VK_MENU, mods & KeyAlt);
    set(VK_LMENU, mods & KeyAlt);
    SetKeyboardState(state);
    if (focus) SetFocus(focus);
    HWND hwnd = focus ? focus : GetFocus() ? GetFocus() : gApp.mainWnd;
    bool alt = (mods & KeyAlt) != 0, sys = alt && !(mods & KeyCtrl);
    MSG m = {};
    m.hwnd = hwnd;
    m.message = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
    m.wParam = vk;
    m.lParam = KeyLParam(vk, alt, false);
    m.time = GetTickCount();
    RouteOne(&m);
    // Messages the key-down caused are dispatched before the key-up is routed.
    GuiPumpPending();
    m.message = sys ? WM_SYSKEYUP : WM_KEYUP;
    m.lParam = KeyLParam(vk, alt, true);
    RouteOne(&m);
    GuiPumpPending();
    SetKeyboardState(saved);
}

// Sent straight to the window, not routed through the program's loop.
void GuiMouse(HWND hwnd, UINT msg, int x, int y, WPARAM keys) { SendMessageW(hwnd, msg, keys, MAKELPARAM(x, y)); }

void GuiExpectDialog(const wchar_t *cls, const wchar_t *textPart, GuiAnswer answer) {
    H().expected.push_back(Expectation{cls, textPart, std::move(answer)});
}

void GuiExpectMessageBox(const wchar_t *textPart, int button) {
    GuiExpectDialog(L"#32770", textPart, [button](HWND dlg) { GuiPressButton(dlg, button); });
}

i32 GuiPendingExpectations() { return (i32)H().expected.size(); }
const std::vector<std::wstring> &GuiDialogsSeen() { return H().seen; }

namespace {
struct TextCollect {
    std::wstring text;
};
// EnumChildWindows reaches nested children as well; each non-empty static adds a newline and its
// text.
BOOL CALLBACK CollectStatic(HWND hwnd, LPARAM lp) {
    if (ClassOf(hwnd) == L"Static") {
        std::wstring t = GuiWindowText(hwnd);
        if (!t.empty()) ((TextCollect *)lp)->text += L"\n" + t;
    }
    return TRUE;
}
struct EditFind {
    int n;
    HWND found;
};
BOOL CALLBACK FindEdit(HWND hwnd, LPARAM lp) {
    EditFind *f = (EditFind *)lp;
    // n counts down across edit boxes: with n = 1 the first edit box moves it to 0 and the second
    // one matches. The class is compared case-insensitively.
    if (_wcsicmp(ClassOf(hwnd).c_str(), L"Edit") == 0 && f->n-- == 0) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}
struct ButtonFind {
    const wchar_t *text;
    HWND found;
};
BOOL CALLBACK FindButton(HWND hwnd, LPARAM lp) {
    ButtonFind *f = (ButtonFind *)lp;
    if (ClassOf(hwnd) != L"Button") return TRUE;
    std::wstring t;
    // Removing '&' lets "&Save" match "Save".
    for (wchar_t c : GuiWindowText(hwnd))
        if (c != L'&') t += c;
    if (t == f->text) {
        f->found = hwnd;
        return FALSE;
    }
    return TRUE;
}
}  // namespace

std::wstring GuiDialogText(HWND dialog) {
    TextCollect c;
    c.text = GuiWindowText(dialog);
    EnumChildWindows(dialog, CollectStatic, (LPARAM)&c);
    return c.text;
}

// Posted, so that the answer returns before the dialog's caller goes on (perhaps into the
// next dialog).
void GuiPressButton(HWND dialog, int id) {
    // The click carries the button's own handle as lParam, as a real button click does.
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), (LPARAM)GetDlgItem(dialog, id));
}

bool GuiPressButtonText(HWND dialog, const wchar_t *text) {
    ButtonFind f = {text, nullptr};
    EnumChildWindows(dialog, FindButton, (LPARAM)&f);
    if (!f.found) return false;
    GuiPressButton(dialog, GetDlgCtrlID(f.found));
    return true;
}

void GuiSetEditText(HWND dialog, int n, const wchar_t *text) {
    EditFind f = {n, nullptr};
    EnumChildWindows(dialog, FindEdit, (LPARAM)&f);
    // Fails the test and returns without setting text when fewer than n + 1 edit boxes exist.
    ASSERT_NE(f.found, nullptr) << "no edit box " << n;
    SetWindowTextW(f.found, text);
}

void GuiSetControlText(HWND dialog, int id, const wchar_t *text) { SetDlgItemTextW(dialog, id, text); }

std::wstring GuiWindowText(HWND hwnd) {
    int n = GetWindowTextLengthW(hwnd);
    // One extra slot for the terminator; the resize drops whatever the window did not fill.
    std::wstring s((size_t)n + 1, L'\0');
    GetWindowTextW(hwnd, s.data(), n + 1);
    s.resize(wcslen(s.c_str()));
    return s;
}

std::wstring GuiMenuText(u32 id) {
    wchar_t text[256] = {};
    // Labels longer than 255 characters come back cut short.
    GetMenuStringW(gApp.menuBar, id, text, 256, MF_BYCOMMAND);
    return text;
}

bool GuiMenuGrayed(u32 id) {
    UINT state = GetMenuState(gApp.menuBar, id, MF_BYCOMMAND);
    // GetMenuState gives -1 for an unknown id, which would otherwise read as grayed.
    return state != (UINT)-1 && (state & (MF_GRAYED | MF_DISABLED));
}

bool GuiMenuChecked(u32 id) {
    UINT state = GetMenuState(gApp.menuBar, id, MF_BYCOMMAND);
    return state != (UINT)-1 && (state & MF_CHECKED);
}

// The file as the program's writes leave it once the store has written what it holds (which it
// does when the program's message loop next goes idle).
std::wstring GuiIniString(const wchar_t *section, const wchar_t *key, const wchar_t *def) {
    IniFlush();
    wchar_t buf[1024];
    GetPrivateProfileStringW(section, key, def, buf, 1024, GuiIniPath().c_str());
    return buf;
}

i32 GuiIniInt(const wchar_t *section, const wchar_t *key, i32 def) {
    IniFlush();
    return (i32)GetPrivateProfileIntW(section, key, def, GuiIniPath().c_str());
}

std::wstring GuiIniFileText() {
    IniFlush();
    HANDLE h = CreateFileW(GuiIniPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                           0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return L"";
    DWORD size = GetFileSize(h, nullptr), got = 0;
    std::string bytes(size, '\0');
    ReadFile(h, bytes.data(), size, &got, nullptr);
    CloseHandle(h);
    // With the FF FE prefix the rest is read as UTF-16 (10 bytes give 4 characters); otherwise
    // each byte widens to one character.
    if (got >= 2 && (unsigned char)bytes[0] == 0xFF && (unsigned char)bytes[1] == 0xFE)
        return std::wstring((const wchar_t *)(bytes.data() + 2), (got - 2) / 2);
    return std::wstring(bytes.begin(), bytes.begin() + got);
}

static std::wstring ScratchRoot() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t root[MAX_PATH];
    swprintf(root, MAX_PATH, L"%lsvelmora-scratch-%lu", temp, (unsigned long)GetCurrentProcessId());
    return root;
}

std::wstring GuiScratchPath(const wchar_t *name, bool makeFolder) {
    std::wstring root = ScratchRoot();
    // Made on every call; a folder that already exists is left as it is.
    CreateDirectoryW(root.c_str(), nullptr);
    std::wstring path = root + L"\\" + name;
    if (makeFolder) CreateDirectoryW(path.c_str(), nullptr);
    return path;
}

Document *GuiNewDocument(i32 width, i32 height, u32 color) {
    Document *doc = DocNew(width, height, 72, color, 16777216);
    TabAddDocument(doc);
    return doc;
}

// Stops first so the program lets go of its files before the folders are removed; expectations
// still queued afterwards are reported as failures and cleared.
void GuiTest::TearDown() {
    GuiStopApp();
    HarnessState &h = H();
    for (const std::wstring &f : h.folders) DeleteTree(f);
    h.folders.clear();
    DeleteTree(ScratchRoot());
    for (const Expectation &e : h.expected) {
        std::wstring what = e.cls + L" " + e.textPart;
        ADD_FAILURE() << "An expected dialog never came: " << std::string(what.begin(), what.end());
    }
    h.expected.clear();
}
