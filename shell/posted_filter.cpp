// Applied to each message as a loop takes it from the queue, before anything dispatches it: by
// the program's own loops themselves, and by a message hook of the interface thread
// (WH_GETMESSAGE) while a loop of the system's runs. Sent messages never pass here: what is
// seen was posted, or made by the queue itself (input, timers, paint).
//
// Below WM_USER the system's messages have fixed meanings. Most of them only the system or a
// control ever sends, from the window's own thread, and many carry a pointer (WM_NOTIFY's
// header, WM_DPICHANGED's rectangle, the menu bar's drawing records 0x0091 and 0x0092) or say
// that something happened that did not (WM_DESTROY, WM_ENDSESSION). The system refuses to post
// only some of those that carry a pointer. So the rule is the other way round: a message below
// WM_USER passes only when it is one that is posted by its nature, and every other one is
// dropped. From WM_USER up to WM_APP each window class gives messages meanings of its own: the
// system's controls (tree view, list view, tooltips, track bar, the common dialogs' windows)
// take many of them with a pointer in lParam, so a message of that range passes only to a
// window of the program's own classes, whose procedures read nothing from one. The program's
// own messages (WM_APP and above) check their values where they are handled (posted_block.h).
//
// The hook costs the thread several calls into the system for every message it takes (under
// Wine three times what the rest of the message's handling costs), which a drag or a stroke
// pays hundreds of times a second: it is in place only while a loop the program does not own
// runs.
#include "shell/posted_filter.h"

#include "engine/platform.h"

// The timers the system keeps for carets and controls: a timer, like WM_TIMER.
static const UINT kSystemTimer = 0x0118;

// The messages below WM_USER that may be posted, as inclusive ranges: what the queue makes of
// input (mouse, keys, the IME's characters, touch and pen), timers and paint; closing; the
// commands of menus, accelerators and other programs' automation (a button's click); files
// dropped from the shell, whose handle the system checks before anything is read through it; a
// dialog's move of the focus and a request to change the keyboard layout, whose handles the
// system checks. None carries a pointer into this process. DDE is posted by its design, but the
// program takes part in no DDE conversation: its messages come only from other programs.
struct MessageRange {
    UINT first, last;
};
static const MessageRange kPostable[] = {
    {WM_NULL, WM_NULL},
    {WM_PAINT, WM_PAINT},
    {WM_CLOSE, WM_CLOSE},
    {WM_QUIT, WM_QUIT},
    {WM_NEXTDLGCTL, WM_NEXTDLGCTL},
    {WM_INPUTLANGCHANGEREQUEST, WM_INPUTLANGCHANGEREQUEST},
    {WM_NCMOUSEMOVE, WM_NCXBUTTONDBLCLK},
    {BM_CLICK, BM_CLICK},
    {WM_KEYFIRST, WM_KEYLAST},
    {WM_IME_STARTCOMPOSITION, WM_IME_COMPOSITION},
    {WM_COMMAND, WM_TIMER},  // with WM_SYSCOMMAND between them
    {kSystemTimer, WM_GESTURE},
    {WM_MOUSEFIRST, WM_MOUSELAST},
    {WM_DROPFILES, WM_DROPFILES},
    {WM_TOUCH, WM_POINTERLEAVE},
    {WM_POINTERCAPTURECHANGED, WM_POINTERCAPTURECHANGED},
    {WM_POINTERWHEEL, WM_POINTERHWHEEL},
    {WM_IME_CHAR, WM_IME_CHAR},
    {WM_IME_KEYDOWN, WM_IME_KEYUP},
    {WM_NCMOUSEHOVER, WM_MOUSELEAVE},
};

static HHOOK gHook;
static i32 gSystemLoops;  // PostedFilterSystemLoopBegin calls not yet ended
// The program asked its loop to end (PostedFilterQuit). A quit request for no window is what
// PostQuitMessage makes, but also what another program's PostThreadMessage makes, which would
// end the program without asking about its documents: only the program's own passes.
static bool gQuitAsked;

// A window of a class the program registered: the class's procedure is code of the executable
// (in a test program, the test's executable, which holds the program). The system's controls and
// dialogs have theirs in the system's modules. The class's module handle would not tell: a
// class registered without one, as some of the system's are, takes the executable's.
static bool OfOwnClass(HWND hwnd) {
    static uintptr_t imageStart, imageEnd;
    if (!imageEnd) {
        const u8 *base = (const u8 *)GetModuleHandleW(nullptr);
        const IMAGE_NT_HEADERS *nt = (const IMAGE_NT_HEADERS *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
        imageStart = (uintptr_t)base;
        imageEnd = imageStart + nt->OptionalHeader.SizeOfImage;
    }
    uintptr_t proc = hwnd ? (uintptr_t)GetClassLongPtrW(hwnd, GCLP_WNDPROC) : 0;
    return proc >= imageStart && proc < imageEnd;
}

static bool Postable(UINT msg) {
    for (const MessageRange &r : kPostable)
        if (msg >= r.first && msg <= r.last) return true;
    return false;
}

// Whether a message taken from the queue may be acted on as it stands.
static bool Allows(const MSG &m) {
    // PostQuitMessage ends the thread's loop with a quit for no window; a quit posted to a
    // window is another program's.
    if (m.message == WM_QUIT) return m.hwnd == nullptr && gQuitAsked;
    if (m.message < WM_USER) return Postable(m.message);
    if (m.message < WM_APP) return !m.hwnd || OfOwnClass(m.hwnd);
    return true;
}

// Clears what a message that passes may not carry as it came.
static void Clean(MSG *m) {
    if (m->message == WM_PAINT) {
        // The queue's own paint message carries nothing; a control takes a wParam as the
        // device context to paint into.
        m->wParam = 0;
        m->lParam = 0;
    } else if ((m->message == WM_TIMER || m->message == kSystemTimer) && m->lParam) {
        // Dispatching a timer message calls its lParam as the timer's procedure. Windows first
        // checks it against the timers the thread set; Wine calls whatever it names, any
        // function of the program included. The program's timers with a procedure are thread
        // timers set through PlatSetThreadTimer: a message that names one by its id gets that
        // procedure, any other none, and reaches its window (or, for no window, nobody) as a
        // timer without a procedure.
        const void *proc = m->message == WM_TIMER && !m->hwnd ? PlatThreadTimerProc(m->wParam) : nullptr;
        m->lParam = (LPARAM)proc;
    }
}

bool PostedFilterPass(MSG *m) {
    if (!Allows(*m)) return false;
    Clean(m);
    return true;
}

void PostedFilterQuit(i32 code) {
    gQuitAsked = true;
    PostQuitMessage(code);
}

void PostedFilterReset() { gQuitAsked = false; }

// What is not allowed becomes WM_NULL, which every window and loop ignores.
static LRESULT CALLBACK PostedFilterProc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && lp) {
        MSG *m = (MSG *)lp;
        if (!PostedFilterPass(m)) {
            m->message = WM_NULL;
            m->wParam = 0;
            m->lParam = 0;
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

void PostedFilterSystemLoopBegin() {
    if (gSystemLoops++ == 0 && !gHook)
        gHook = SetWindowsHookExW(WH_GETMESSAGE, PostedFilterProc, nullptr, GetCurrentThreadId());
}

void PostedFilterSystemLoopEnd() {
    if (gSystemLoops > 0 && --gSystemLoops == 0 && gHook) {
        UnhookWindowsHookEx(gHook);
        gHook = nullptr;
    }
}

// A click on a frame (moving, sizing, the menu bar, the window menu, scroll bars), a system key
// (the menu bar from the keyboard) or command, and the context-menu key or the right button's
// release (the default handling sends WM_CONTEXTMENU, for which an edit box shows the system's
// menu) start a loop in the default handling. A click on a system control may start the
// control's own (a tree view and a list view follow the mouse until it moves or is let go). A
// click on a window of the program's own classes runs its handler, which brackets the system's
// loops it starts itself.
bool PostedFilterMayRunSystemLoop(const MSG *m) {
    switch (m->message) {
    case WM_NCLBUTTONDOWN:
    case WM_NCLBUTTONDBLCLK:
    case WM_NCRBUTTONDOWN:
    case WM_NCRBUTTONUP:
    case WM_NCMBUTTONDOWN:
    case WM_NCXBUTTONDOWN:
    case WM_SYSKEYDOWN:
    case WM_SYSKEYUP:
    case WM_SYSCHAR:
    case WM_SYSCOMMAND:
    case WM_RBUTTONUP:
        return true;
    case WM_KEYDOWN:
    case WM_KEYUP:
        return m->wParam == VK_APPS;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
    case WM_XBUTTONDOWN:
    case WM_XBUTTONDBLCLK:
        return !OfOwnClass(m->hwnd);
    }
    return false;
}

int PostedFilterMessageBox(HWND owner, const wchar_t *text, const wchar_t *caption, UINT type) {
    PostedFilterSystemLoop loop;
    return MessageBoxW(owner, text, caption, type);
}

UINT_PTR PostedFilterPopupMenu(HMENU menu, UINT flags, int x, int y, HWND owner) {
    PostedFilterSystemLoop loop;
    return (UINT_PTR)TrackPopupMenu(menu, flags, x, y, 0, owner, nullptr);
}
