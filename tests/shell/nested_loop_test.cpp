// The nested-loop helper's policy: what a loop dispatches while it runs and what waits in the
// queue until it ends, the document-opening messages a foreign loop dispatched anyway, and the
// quit request that belongs to the main loop.
#include "shell/nested_loop.h"

#include <gtest/gtest.h>

#include <vector>

#include "files/external.h"
#include "shell/mainwnd.h"

namespace {

LRESULT CALLBACK RecordProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_KEYDOWN || msg == WM_LBUTTONDOWN || msg == WM_COMMAND || msg >= WM_USER)
        if (auto *seen = (std::vector<UINT> *)GetWindowLongPtrW(hwnd, GWLP_USERDATA)) seen->push_back(msg);
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A hidden top-level window that records the messages above.
struct Recorder {
    HWND hwnd;
    std::vector<UINT> seen;
    Recorder() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc = {};
            wc.lpfnWndProc = RecordProc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"NestedLoopRecorder";
            registered = RegisterClassW(&wc) != 0;
        }
        hwnd = CreateWindowExW(0, L"NestedLoopRecorder", L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)&seen);
    }
    ~Recorder() { DestroyWindow(hwnd); }
};

void DrainQueue() {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
}

const UINT kPlain = WM_USER + 5;

TEST(NestedLoop, EachPolicyHoldsItsMessagesForOtherWindowsUntilTheLoopEnds) {
    const UINT posted[] = {WM_KEYDOWN, WM_LBUTTONDOWN, WM_COMMAND, MsgUpscaylDone, MsgOpenPath, kPlain};
    struct Case {
        u32 hold;
        std::vector<UINT> during;  // what the other window gets while the loop runs, in order
    } cases[] = {
        {0, {WM_KEYDOWN, WM_LBUTTONDOWN, WM_COMMAND, MsgUpscaylDone, MsgOpenPath, kPlain}},
        {NestedHoldInput, {WM_COMMAND, MsgUpscaylDone, MsgOpenPath, kPlain}},
        {NestedHoldCommands, {WM_KEYDOWN, WM_LBUTTONDOWN, MsgUpscaylDone, MsgOpenPath, kPlain}},
        {NestedHoldOpening, {WM_KEYDOWN, WM_LBUTTONDOWN, WM_COMMAND, kPlain}},
        {NestedHoldCommands | NestedHoldOpening, {WM_KEYDOWN, WM_LBUTTONDOWN, kPlain}},
        {NestedHoldInput | NestedHoldCommands | NestedHoldOpening, {kPlain}},
    };
    for (const Case &c : cases) {
        DrainQueue();
        Recorder own, other;
        for (UINT msg : posted) {
            PostMessageW(other.hwnd, msg, 0, 0);
            PostMessageW(own.hwnd, msg, 0, 0);  // the loop's own window gets everything
        }
        NestedLoop loop = {};
        loop.hold = c.hold;
        loop.own = own.hwnd;
        NestedLoopBegin(&loop);
        EXPECT_TRUE(NestedLoopHolding(c.hold) || c.hold == 0);
        for (int i = 0; i < 3; i++) EXPECT_TRUE(NestedLoopStep(&loop, 0));
        EXPECT_EQ(other.seen, c.during) << "hold " << c.hold;
        EXPECT_EQ(own.seen, std::vector<UINT>(std::begin(posted), std::end(posted))) << "hold " << c.hold;
        NestedLoopEnd(&loop);
        EXPECT_FALSE(NestedLoopHolding(NestedHoldInput | NestedHoldCommands | NestedHoldOpening));
        DrainQueue();
        EXPECT_EQ(other.seen.size(), std::size(posted)) << "what waited arrives after the loop; hold " << c.hold;
    }
}

TEST(NestedLoop, ItEndsWhenDoneIsSetOrItsWindowIsGone) {
    DrainQueue();
    Recorder own;
    u8 done = 0;
    NestedLoop loop = {};
    loop.own = own.hwnd;
    loop.done = &done;
    NestedLoopBegin(&loop);
    EXPECT_TRUE(NestedLoopStep(&loop, 0));
    done = 1;
    EXPECT_FALSE(NestedLoopStep(&loop, 0));
    NestedLoopEnd(&loop);

    HWND gone = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr),
                                nullptr);
    NestedLoop second = {};
    second.own = gone;
    NestedLoopBegin(&second);
    PostMessageW(gone, WM_CLOSE, 0, 0);  // the static control's default handling destroys it
    NestedLoopRun(&second);              // returns once the window is gone
    EXPECT_FALSE(IsWindow(gone));
    NestedLoopEnd(&second);
}

TEST(NestedLoop, AQuitRequestEndsTheLoopAndIsPostedAgainForTheMainLoop) {
    DrainQueue();
    Recorder own;
    NestedLoop loop = {};
    loop.own = own.hwnd;
    NestedLoopBegin(&loop);
    PostQuitMessage(23);
    NestedLoopRun(&loop);
    EXPECT_TRUE(loop.quit);
    EXPECT_EQ(loop.quitCode, 23);
    NestedLoopEnd(&loop);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 23u);
}

// A message box inside a loop runs a loop of its own that dispatches everything: an opening
// message it hands to its window is kept and posted again when the last holding loop ends.
TEST(NestedLoop, OpeningMessagesDispatchedByAForeignLoopArePostedAgainAtTheEnd) {
    DrainQueue();
    Recorder target;
    EXPECT_FALSE(NestedLoopDefer(target.hwnd, MsgOpenPath, 0, 0)) << "no loop holds them";
    NestedLoop outer = {}, inner = {};
    outer.hold = NestedHoldOpening;
    inner.hold = NestedHoldOpening | NestedHoldInput;
    NestedLoopBegin(&outer);
    NestedLoopBegin(&inner);
    void *payload = XMalloc(16);
    EXPECT_TRUE(NestedLoopDefer(target.hwnd, MsgUpscaylDone, 0, (LPARAM)payload));
    NestedLoopEnd(&inner);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, target.hwnd, 0, 0, PM_NOREMOVE)) << "the outer loop still holds it";
    NestedLoopEnd(&outer);
    ASSERT_TRUE(PeekMessageW(&m, target.hwnd, MsgUpscaylDone, MsgUpscaylDone, PM_REMOVE));
    EXPECT_EQ(m.lParam, (LPARAM)payload);
    XFree(payload);
}

}  // namespace
