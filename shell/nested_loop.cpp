// The one helper behind every message loop that runs inside a handler of the main loop. A
// loop states what waits until it ends (NestedHold); what waits is taken out of the queue into
// one store and posted again, in the order it came, where the main loop finds it.
#include "shell/nested_loop.h"

#include "files/external.h"
#include "shell/mainwnd.h"

static_assert(MsgOpenPath == MsgUpscaylDone + 1, "the document-opening messages form one range");

// The running loops, innermost first (linked through their outer field).
static NestedLoop *gInnermost;

// Messages held for later, oldest first: those a loop took out of the queue, and the
// document-opening messages that a foreign loop (a message box, a system dialog) dispatched
// while a loop held them (NestedLoopDefer). Taking them out keeps the wait for new messages
// simple: anything in the queue is for the loop. The array is owned here; the payload of a
// document-opening message is a heap block that its receiver frees.
static MSG *gHeld;
static i32 gHeldCount, gHeldCapacity;

bool NestedLoopHolding(u32 hold) {
    for (const NestedLoop *l = gInnermost; l; l = l->outer)
        if (l->hold & hold) return true;
    return false;
}

static void Store(const MSG *m) {
    if (gHeldCount == gHeldCapacity) {
        gHeldCapacity = gHeldCapacity ? gHeldCapacity * 2 : 16;
        gHeld = (MSG *)XRealloc(gHeld, (size_t)gHeldCapacity * sizeof *gHeld);
    }
    gHeld[gHeldCount++] = *m;
}

bool NestedLoopDefer(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (!NestedLoopHolding(NestedHoldOpening)) return false;
    MSG m = {};
    m.hwnd = hwnd;
    m.message = msg;
    m.wParam = wp;
    m.lParam = lp;
    Store(&m);
    return true;
}

void NestedLoopBegin(NestedLoop *loop) {
    loop->quit = 0;
    loop->quitCode = 0;
    loop->outer = gInnermost;
    gInnermost = loop;
}

static bool Finished(const NestedLoop *loop) {
    return loop->quit || (loop->done && *loop->done) || (loop->own && !IsWindow(loop->own));
}

static bool IsInput(UINT msg) {
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST);
}

// What a loop does with a message instead of dispatching it.
enum Withheld { WithheldNot, WithheldKept, WithheldDropped };

// A message for another window than the loop's own (or a child of its own), in a kind the
// loop's policy names, is kept or dropped.
static Withheld Withholds(const NestedLoop *loop, const MSG *m) {
    if (loop->own && m->hwnd && (m->hwnd == loop->own || IsChild(loop->own, m->hwnd))) return WithheldNot;
    UINT msg = m->message;
    if ((loop->hold & NestedDropInput) && IsInput(msg)) return WithheldDropped;
    if ((loop->hold & NestedHoldCommands) && msg == WM_COMMAND) return WithheldKept;
    if ((loop->hold & NestedHoldOpening) && msg >= MsgUpscaylDone && msg <= MsgOpenPath) return WithheldKept;
    return WithheldNot;
}

// Takes every waiting message out of the queue: what the policy keeps goes to the store, what
// it drops is gone, the rest goes through the dialog's navigation or translation and dispatch.
// Returns how many were dispatched.
static i32 Pump(NestedLoop *loop) {
    i32 dispatched = 0;
    MSG m;
    while (!Finished(loop) && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) {
            loop->quit = 1;
            loop->quitCode = (i32)m.wParam;
            break;
        }
        Withheld w = Withholds(loop, &m);
        if (w == WithheldKept) Store(&m);
        if (w != WithheldNot) continue;
        dispatched++;
        if (loop->dialog && IsDialogMessageW(loop->dialog, &m)) continue;
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    return dispatched;
}

// Posts a message again; the payload of a document-opening message whose window is gone is
// freed.
static void Repost(const MSG *m) {
    bool posted = m->hwnd ? PostMessageW(m->hwnd, m->message, m->wParam, m->lParam)
                          : PostThreadMessageW(GetCurrentThreadId(), m->message, m->wParam, m->lParam);
    if (!posted && m->message >= MsgUpscaylDone && m->message <= MsgOpenPath) XFree((void *)m->lParam);
}

// The loop has stopped dispatching, but what it withholds may still wait in the queue behind
// the message that ended it (a file handed over just after the closing click): it came while
// the loop ran and is taken into the store (or dropped) before the store is posted again, so
// it cannot overtake what came earlier. The loop's own messages among them go back to the
// queue in their order.
static void TakeQueued(NestedLoop *loop) {
    struct Range {
        u32 bit;
        UINT first, last;
    };
    // Opening messages last: a path sent while the queue is searched is posted as one, and
    // found there.
    static const Range kRanges[] = {
        {NestedDropInput, WM_KEYFIRST, WM_KEYLAST},        {NestedDropInput, WM_MOUSEFIRST, WM_MOUSELAST},
        {NestedHoldCommands, WM_COMMAND, WM_COMMAND}, {NestedHoldOpening, MsgUpscaylDone, MsgOpenPath},
    };
    MSG *own = nullptr;
    i32 ownCount = 0, ownCapacity = 0;
    for (const Range &r : kRanges) {
        if (!(loop->hold & r.bit)) continue;
        MSG m;
        while (PeekMessageW(&m, nullptr, r.first, r.last, PM_REMOVE)) {
            Withheld w = Withholds(loop, &m);
            if (w == WithheldKept) Store(&m);
            if (w != WithheldNot) continue;
            if (ownCount == ownCapacity) {
                ownCapacity = ownCapacity ? ownCapacity * 2 : 8;
                own = (MSG *)XRealloc(own, (size_t)ownCapacity * sizeof *own);
            }
            own[ownCount++] = m;
        }
    }
    for (i32 i = 0; i < ownCount; i++) Repost(&own[i]);
    XFree(own);
}

// Posts again, oldest first, every stored message that no running loop keeps; the others stay
// in the store in their order.
static void PostReleased() {
    i32 kept = 0;
    for (i32 i = 0; i < gHeldCount; i++) {
        bool keep = false;
        for (const NestedLoop *l = gInnermost; l && !keep; l = l->outer) keep = Withholds(l, &gHeld[i]) == WithheldKept;
        if (keep)
            gHeld[kept++] = gHeld[i];
        else
            Repost(&gHeld[i]);
    }
    gHeldCount = kept;
}

void NestedLoopEnd(NestedLoop *loop) {
    TakeQueued(loop);
    for (NestedLoop **l = &gInnermost; *l; l = &(*l)->outer)
        if (*l == loop) {
            *l = loop->outer;
            break;
        }
    PostReleased();
    // A quit request belongs to the main loop, which ends the program.
    if (loop->quit) PostQuitMessage(loop->quitCode);
}

bool NestedLoopStep(NestedLoop *loop, DWORD waitMs) {
    if (Finished(loop)) return false;
    // What was dispatched may have changed what the caller does next (and how long it may
    // wait): it gets control back at once.
    if (Pump(loop) == 0 && !Finished(loop)) {
        // The queue is empty now (what is withheld was taken out), so any message there is new.
        MsgWaitForMultipleObjectsEx(0, nullptr, waitMs, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        Pump(loop);
    }
    return !Finished(loop);
}

void NestedLoopRun(NestedLoop *loop) {
    while (NestedLoopStep(loop, INFINITE)) {
    }
}
