// A message hook of the interface thread (WH_GETMESSAGE): it sees each message as a loop takes
// it from the queue, before anything dispatches it, whichever loop that is. Sent messages never
// pass through it: what it sees was posted, or made by the queue itself (input, timers, paint).
//
// Below WM_USER the system's messages have fixed meanings. Most of them only the system or a
// control ever sends, from the window's own thread, and many carry a pointer (WM_NOTIFY's
// header, WM_DPICHANGED's rectangle, the menu bar's drawing records 0x0091 and 0x0092) or say
// that something happened that did not (WM_DESTROY, WM_ENDSESSION). The system refuses to post
// only some of those that carry a pointer. So the rule is the other way round: a message below
// WM_USER passes only when it is one that is posted by its nature, and every other one becomes
// WM_NULL, which every window ignores. The program's own messages (WM_APP and above) check
// their values where they are handled (posted_block.h).
#include "shell/posted_filter.h"

#include "engine/util.h"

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

// Whether a message taken from the queue may be acted on as it stands.
static bool Allows(const MSG &m) {
    if (m.message >= WM_USER) return true;
    // PostQuitMessage ends the thread's loop with a quit for no window; a quit posted to a
    // window is another program's, and would end the program without asking about its
    // documents.
    if (m.message == WM_QUIT) return m.hwnd == nullptr;
    for (const MessageRange &r : kPostable)
        if (m.message >= r.first && m.message <= r.last) return true;
    return false;
}

static LRESULT CALLBACK PostedFilterProc(int code, WPARAM wp, LPARAM lp) {
    if (code == HC_ACTION && lp) {
        MSG *m = (MSG *)lp;
        if (!Allows(*m)) {
            m->message = WM_NULL;
            m->wParam = 0;
            m->lParam = 0;
        } else if (m->message == WM_PAINT) {
            // The queue's own paint message carries nothing; a control takes a wParam as the
            // device context to paint into.
            m->wParam = 0;
            m->lParam = 0;
        }
    }
    return CallNextHookEx(nullptr, code, wp, lp);
}

void PostedFilterInstall() {
    if (!gHook) gHook = SetWindowsHookExW(WH_GETMESSAGE, PostedFilterProc, nullptr, GetCurrentThreadId());
}

void PostedFilterRemove() {
    if (gHook) UnhookWindowsHookEx(gHook);
    gHook = nullptr;
}
