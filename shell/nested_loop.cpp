// The one helper behind every message loop that runs inside a handler of the main loop. A
// loop states what waits until it ends (NestedHold); what waits is taken out of the queue into
// one store and posted again, in the order it came, where the main loop finds it.
#include "shell/nested_loop.h"

#include "files/external.h"
#include "shell/mainwnd.h"
#include "shell/posted_block.h"
#include "shell/posted_filter.h"

static_assert(MsgOpenPath == MsgUpscaylDone + 1, "the document-opening messages form one range");

// The running loops, innermost first (linked through their outer field).
static NestedLoop *gInnermost;

// Messages held for later, oldest first: those a loop took out of the queue, and the
// document-opening messages that reached their window through any other loop than the main
// loop's own (NestedLoopDefer): a message box's, a menu's or a system dialog's, which dispatch
// everything. Taking them out keeps the wait for new messages simple: anything in the queue is
// for the loop. The array is owned here; the payload of a document-opening message is a heap
// block that its receiver frees.
struct MessageList {
    MSG *items;
    i32 count, capacity;
};
static MessageList gHeld;

// The message the main loop is handling, until its receiver claims it (NestedLoopFromMain);
// null otherwise. gMainDepth counts NestedLoopMainBegin calls not yet ended: more than one when
// a handler routes messages through the main loop's routine itself (the interface tests do).
static const MSG *gMainMessage;
static i32 gMainDepth;

bool NestedLoopHolding(u32 hold) {
    for (const NestedLoop *l = gInnermost; l; l = l->outer)
        if (l->hold & hold) return true;
    return false;
}

static void ListAdd(MessageList *list, const MSG *m) {
    if (list->count == list->capacity) {
        list->capacity = list->capacity ? list->capacity * 2 : 16;
        list->items = (MSG *)XRealloc(list->items, (size_t)list->capacity * sizeof(MSG));
    }
    list->items[list->count++] = *m;
}

static void Store(const MSG *m) { ListAdd(&gHeld, m); }

// Claimed once: a loop running inside the handler may dispatch a message equal to it (the same
// timer firing again, say), which is then not the main loop's.
bool NestedLoopFromMain(HWND hwnd, UINT msg, WPARAM wp) {
    const MSG *m = gMainMessage;
    if (!m || gInnermost || m->hwnd != hwnd || m->message != msg || m->wParam != wp) return false;
    gMainMessage = nullptr;
    return true;
}

bool NestedLoopDefer(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (NestedLoopFromMain(hwnd, msg, wp)) return false;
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

static void Deliver(NestedLoop *loop, MSG *m) {
    if (loop->dialog && IsDialogMessageW(loop->dialog, m)) return;
    TranslateMessage(m);
    DispatchMessageW(m);
}

// Takes every waiting message out of the queue: what another program posted that no window may
// act on is dropped (posted_filter.h), what the policy keeps goes to the store, what it drops is
// gone, the rest goes through the dialog's navigation or translation and dispatch. Returns how
// many were dispatched.
static i32 Pump(NestedLoop *loop) {
    i32 dispatched = 0;
    MSG m;
    while (!Finished(loop) && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (!PostedFilterPass(&m)) continue;
        if (m.message == WM_QUIT) {
            loop->quit = 1;
            loop->quitCode = (i32)m.wParam;
            break;
        }
        Withheld w = Withholds(loop, &m);
        if (w == WithheldKept) Store(&m);
        if (w != WithheldNot) continue;
        dispatched++;
        bool system = PostedFilterMayRunSystemLoop(&m);
        if (system) PostedFilterSystemLoopBegin();
        Deliver(loop, &m);
        if (system) PostedFilterSystemLoopEnd();
    }
    return dispatched;
}

// Posts a message again; the payload of a document-opening message whose window is gone is
// freed when it is a block this program posted (another program's value is no block at all).
static void Repost(const MSG *m) {
    bool posted = m->hwnd ? PostMessageW(m->hwnd, m->message, m->wParam, m->lParam)
                          : PostThreadMessageW(GetCurrentThreadId(), m->message, m->wParam, m->lParam);
    if (!posted && m->message >= MsgUpscaylDone && m->message <= MsgOpenPath)
        XFree(PostedBlockTake(m->message, m->lParam));
}

// Takes every posted message out of the queue, in the order they came. Input, paint and timer
// messages are not among them: the system makes those when the queue is read, and a timer fires
// again. A quit request taken on the way is returned in quitCode (true when there was one).
static bool TakePosted(MessageList *taken, i32 *quitCode) {
    bool quit = false;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE | (QS_POSTMESSAGE << 16))) {
        if (m.message == WM_QUIT) {
            // The quit taken here is posted again by the program itself, which would make another
            // program's quit one of its own: only the program's own request is kept.
            if (PostedFilterPass(&m)) {
                quit = true;
                *quitCode = (i32)m.wParam;
            }
        } else {
            ListAdd(taken, &m);
        }
    }
    return quit;
}

// Input that an ending loop drops, typed or clicked behind the message that ended it; its own
// window's input goes back to the queue after the rest.
static void TakeInput(const NestedLoop *ending, MessageList *own) {
    static const UINT kRanges[][2] = {{WM_KEYFIRST, WM_KEYLAST}, {WM_MOUSEFIRST, WM_MOUSELAST}};
    for (const auto &r : kRanges) {
        MSG m;
        while (PeekMessageW(&m, nullptr, r[0], r[1], PM_REMOVE | PM_QS_INPUT))
            if (Withholds(ending, &m) == WithheldNot) ListAdd(own, &m);
    }
}

static bool KeptByRunningLoop(const MSG *m) {
    for (const NestedLoop *l = gInnermost; l; l = l->outer)
        if (Withholds(l, m) == WithheldKept) return true;
    return false;
}

// Puts back, in the order they came, the stored messages and everything still posted behind
// them: what a running loop keeps stays in the store, the rest is posted again. What is still
// queued came after everything stored, behind the message that ended the loop `ending` (null
// when no loop ended: the main loop takes back what a message box or menu dispatched): of that,
// the input the ending loop drops is gone. Everything is taken in one pass, so that nothing
// overtakes what came before it, whatever its kind.
static void Release(NestedLoop *ending) {
    MessageList queued = {}, own = {};
    i32 quitCode = 0;
    bool quit = TakePosted(&queued, &quitCode);
    if (ending && (ending->hold & NestedDropInput)) TakeInput(ending, &own);
    i32 stored = gHeld.count;
    gHeld.count = 0;
    for (i32 i = 0; i < stored + queued.count; i++) {
        const MSG *m = i < stored ? &gHeld.items[i] : &queued.items[i - stored];
        if (ending && i >= stored && Withholds(ending, m) == WithheldDropped) continue;
        // The store is refilled while it is read, never past the entry being read.
        if (KeptByRunningLoop(m))
            Store(m);
        else
            Repost(m);
    }
    for (i32 i = 0; i < own.count; i++) Repost(&own.items[i]);
    XFree(queued.items);
    XFree(own.items);
    if (quit) {
        if (ending) {
            ending->quit = 1;
            ending->quitCode = quitCode;
        } else {
            PostQuitMessage(quitCode);
        }
    }
}

void NestedLoopMainBegin(const MSG *m) {
    if (gMainDepth++ == 0) gMainMessage = m;
}

void NestedLoopMainEnd() {
    if (--gMainDepth > 0) return;
    gMainMessage = nullptr;
    // What a message box, a menu or a system dialog inside the handler dispatched waited in the
    // store; with no loop running it goes back to the queue for the main loop.
    if (gHeld.count > 0 && !gInnermost) Release(nullptr);
}

void NestedLoopEnd(NestedLoop *loop) {
    for (NestedLoop **l = &gInnermost; *l; l = &(*l)->outer)
        if (*l == loop) {
            *l = loop->outer;
            break;
        }
    Release(loop);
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
