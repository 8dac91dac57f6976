// Message loops that run inside a handler of the main loop (a modal dialog, the screen
// capture's wait and region picker, the full-screen view), each with a stated policy of what
// waits until it ends.
#pragma once
#include <windows.h>

#include "engine/util.h"

// What a nested loop keeps from the program while it runs. Held messages wait in one store in
// the order they came and are posted again, in that order, once no running loop holds them.
// Messages of the loop's own window (and its children) always go through.
enum NestedHold : u32 {
    NestedDropInput = 1,     // keyboard and mouse messages of every other window are dropped, as a
                             // system modal loop drops the input of the windows it disables (a
                             // key replayed later would run with the modifiers held by then)
    NestedHoldCommands = 2,  // WM_COMMAND posted to every other window (shortcuts, repeated commands)
    NestedHoldOpening = 4,   // messages that open documents: the Upscayl result and a path handed
                             // over by another program (WM_COPYDATA, turned into MsgOpenPath)
};

// One running loop; the caller's record, zeroed before NestedLoopBegin.
struct NestedLoop {
    u32 hold;            // NestedHold bits
    HWND own;            // the loop's window or null; the loop ends when it is destroyed
    HWND dialog;         // the dialog whose keyboard navigation IsDialogMessageW runs, or null
    const u8 *done;      // the loop ends once this is non-zero (set by the loop's window); may be null
    u8 quit;             // a WM_QUIT arrived; NestedLoopEnd posts it again for the main loop
    i32 quitCode;
    NestedLoop *outer;   // set by NestedLoopBegin: the loop that was running when this one began
};

void NestedLoopBegin(NestedLoop *loop);
// Dispatches every waiting message the policy lets through, waits up to waitMs (INFINITE: until
// something arrives) for more and dispatches those. False once the loop must end.
bool NestedLoopStep(NestedLoop *loop, DWORD waitMs);
// Runs NestedLoopStep until the loop must end.
void NestedLoopRun(NestedLoop *loop);
// Puts back, in the order they came, the stored messages and what is still queued behind the
// message that ended the loop: what a loop still running keeps stays stored, the input this
// loop drops is gone, the rest is posted again.
void NestedLoopEnd(NestedLoop *loop);
// True while some running loop holds any of these NestedHold bits.
bool NestedLoopHolding(u32 hold);
// The main loop brackets its handling of each message with these. After the last, what waits in
// the store is posted again when no loop runs.
void NestedLoopMainBegin(const MSG *m);
void NestedLoopMainEnd();
// True when the message being handled (its window, number and wParam) is the one the main loop
// is handling itself, with no loop running: not one that a loop inside a handler dispatched (a
// dialog's, a message box's, a menu's). True once per message.
bool NestedLoopFromMain(HWND hwnd, UINT msg, WPARAM wp);
// Called by the receiver of a document-opening message: unless the main loop itself handles it,
// the message joins the store, after what came before it, and is posted again once the main loop
// runs with no loop holding it; true when kept. lParam must be a block this program posted
// (PostedBlockPost), which the receiver takes and frees.
bool NestedLoopDefer(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
