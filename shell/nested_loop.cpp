// The one helper behind every message loop that runs inside a handler of the main loop. A
// loop states what waits until it ends (NestedHold); what waits is taken out of the queue and
// posted again when the loop ends, where the main loop finds it in the order it came.
#include "shell/nested_loop.h"

#include "files/external.h"
#include "shell/mainwnd.h"

// Running loops per NestedHold bit (input, commands, opening).
static i32 gHolding[3];

// Messages a running loop took out of the queue and holds, oldest first; each loop posts its
// own share again when it ends (loops end in the reverse order of their start). Taking them out
// keeps the wait for new messages simple: anything in the queue is for the loop. Owned here.
static MSG *gHeld;
static i32 gHeldCount, gHeldCapacity;

// Document-opening messages that a foreign loop (a message box, a system dialog) dispatched
// while a loop held them; posted again when the last such loop ends. Their lParam is a heap
// block that the receiver frees. The array is owned here.
struct DeferredMessage {
    HWND hwnd;
    UINT msg;
    WPARAM wp;
    LPARAM lp;
};
static DeferredMessage *gDeferred;
static i32 gDeferredCount, gDeferredCapacity;

static void CountHolds(u32 hold, i32 delta) {
    for (i32 i = 0; i < 3; i++)
        if (hold & (1u << i)) gHolding[i] += delta;
}

bool NestedLoopHolding(u32 hold) {
    for (i32 i = 0; i < 3; i++)
        if ((hold & (1u << i)) && gHolding[i] > 0) return true;
    return false;
}

bool NestedLoopDefer(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!NestedLoopHolding(NestedHoldOpening)) return false;
    if (gDeferredCount == gDeferredCapacity) {
        gDeferredCapacity = gDeferredCapacity ? gDeferredCapacity * 2 : 8;
        gDeferred = (DeferredMessage *)XRealloc(gDeferred, (size_t)gDeferredCapacity * sizeof *gDeferred);
    }
    gDeferred[gDeferredCount++] = DeferredMessage{hwnd, msg, wp, lp};
    return true;
}

// Posts the kept messages again, oldest first; the payload of one whose window is gone is freed.
static void PostDeferred() {
    for (i32 i = 0; i < gDeferredCount; i++) {
        const DeferredMessage &d = gDeferred[i];
        if (!PostMessageW(d.hwnd, d.msg, d.wp, d.lp)) XFree((void *)d.lp);
    }
    gDeferredCount = 0;
}

void NestedLoopBegin(NestedLoop *loop) {
    loop->quit = 0;
    loop->quitCode = 0;
    loop->heldFrom = gHeldCount;
    CountHolds(loop->hold, 1);
}

// Posts what the loop held back into the queue in the order it came; the payload of a
// document-opening message whose window is gone is freed.
static void PostHeld(i32 from) {
    for (i32 i = from; i < gHeldCount; i++) {
        const MSG &m = gHeld[i];
        bool posted = m.hwnd ? PostMessageW(m.hwnd, m.message, m.wParam, m.lParam)
                             : PostThreadMessageW(GetCurrentThreadId(), m.message, m.wParam, m.lParam);
        if (!posted && m.message >= MsgUpscaylDone && m.message <= MsgOpenPath) XFree((void *)m.lParam);
    }
    gHeldCount = from;
}

void NestedLoopEnd(NestedLoop *loop) {
    CountHolds(loop->hold, -1);
    PostHeld(loop->heldFrom < gHeldCount ? loop->heldFrom : gHeldCount);
    if ((loop->hold & NestedHoldOpening) && !NestedLoopHolding(NestedHoldOpening)) PostDeferred();
    // A quit request belongs to the main loop, which ends the program.
    if (loop->quit) PostQuitMessage(loop->quitCode);
}

static bool Finished(const NestedLoop *loop) {
    return loop->quit || (loop->done && *loop->done) || (loop->own && !IsWindow(loop->own));
}

// Whether the loop holds this message: one for another window than its own (or a child of its
// own) in a kind the loop's policy names.
static bool Holds(const NestedLoop *loop, const MSG *m) {
    if (loop->own && m->hwnd && (m->hwnd == loop->own || IsChild(loop->own, m->hwnd))) return false;
    UINT msg = m->message;
    if (loop->hold & NestedHoldInput)
        if ((msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST)) return true;
    if ((loop->hold & NestedHoldCommands) && msg == WM_COMMAND) return true;
    if ((loop->hold & NestedHoldOpening) && (msg == MsgUpscaylDone || msg == MsgOpenPath)) return true;
    return false;
}

static void Hold(const MSG *m) {
    if (gHeldCount == gHeldCapacity) {
        gHeldCapacity = gHeldCapacity ? gHeldCapacity * 2 : 16;
        gHeld = (MSG *)XRealloc(gHeld, (size_t)gHeldCapacity * sizeof *gHeld);
    }
    gHeld[gHeldCount++] = *m;
}

// Takes every waiting message out of the queue: what the policy holds is kept for later, the
// rest goes through the dialog's navigation or translation and dispatch. Returns how many were
// dispatched.
static i32 Pump(NestedLoop *loop) {
    i32 dispatched = 0;
    MSG m;
    while (!Finished(loop) && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            loop->quit = 1;
            loop->quitCode = (i32)m.wParam;
            break;
        }
        if (Holds(loop, &m)) {
            Hold(&m);
            continue;
        }
        dispatched++;
        if (loop->dialog && IsDialogMessageW(loop->dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return dispatched;
}

bool NestedLoopStep(NestedLoop *loop, DWORD waitMs) {
    if (Finished(loop)) return false;
    // What was dispatched may have changed what the caller does next (and how long it may
    // wait): it gets control back at once.
    if (Pump(loop) == 0 && !Finished(loop)) {
        // The queue is empty now (what is held was taken out), so any message there is new.
        MsgWaitForMultipleObjectsEx(0, nullptr, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        Pump(loop);
    }
    return !Finished(loop);
}

void NestedLoopRun(NestedLoop *loop) {
    while (NestedLoopStep(loop, INFINITE)) {
    }
}
