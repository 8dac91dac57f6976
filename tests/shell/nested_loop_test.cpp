// The nested-loop helper's policy: what a loop dispatches while it runs, what it drops and what
// waits until it ends, the document-opening messages a foreign loop dispatched anyway, the
// order in which what waited arrives, and the quit request that belongs to the main loop.
#include "shell/nested_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/external.h"
#include "shell/mainwnd.h"
#include "shell/posted_block.h"
#include "shell/posted_filter.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/timer_script.h"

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

TEST(NestedLoop, EachPolicyHoldsOrDropsItsMessagesForOtherWindowsUntilTheLoopEnds) {
    const UINT posted[] = {WM_KEYDOWN, WM_LBUTTONDOWN, WM_COMMAND, MsgUpscaylDone, MsgOpenPath, kPlain};
    const std::vector<UINT> all(std::begin(posted), std::end(posted));
    const std::vector<UINT> noInput = {WM_COMMAND, MsgUpscaylDone, MsgOpenPath, kPlain};
    struct Case {
        u32 hold;
        std::vector<UINT> during;  // what the other window gets while the loop runs, in order
        std::vector<UINT> after;   // and in all, once what waited has arrived
    } cases[] = {
        {0, all, all},
        {NestedDropInput, noInput, noInput},
        {NestedHoldCommands, {WM_KEYDOWN, WM_LBUTTONDOWN, MsgUpscaylDone, MsgOpenPath, kPlain},
         {WM_KEYDOWN, WM_LBUTTONDOWN, MsgUpscaylDone, MsgOpenPath, kPlain, WM_COMMAND}},
        {NestedHoldOpening, {WM_KEYDOWN, WM_LBUTTONDOWN, WM_COMMAND, kPlain},
         {WM_KEYDOWN, WM_LBUTTONDOWN, WM_COMMAND, kPlain, MsgUpscaylDone, MsgOpenPath}},
        {NestedHoldCommands | NestedHoldOpening, {WM_KEYDOWN, WM_LBUTTONDOWN, kPlain},
         {WM_KEYDOWN, WM_LBUTTONDOWN, kPlain, WM_COMMAND, MsgUpscaylDone, MsgOpenPath}},
        {NestedDropInput | NestedHoldCommands | NestedHoldOpening, {kPlain},
         {kPlain, WM_COMMAND, MsgUpscaylDone, MsgOpenPath}},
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
        EXPECT_EQ(own.seen, all) << "hold " << c.hold;
        NestedLoopEnd(&loop);
        EXPECT_FALSE(NestedLoopHolding(NestedDropInput | NestedHoldCommands | NestedHoldOpening));
        DrainQueue();
        EXPECT_EQ(other.seen, c.after) << "what waited arrives after the loop; hold " << c.hold;
    }
}

// Held messages and those a foreign loop dispatched wait in one store: they arrive in the
// order they came, also those of two kinds still queued behind the message that ended the loop.
TEST(NestedLoop, WhatWaitsArrivesInTheOrderItCame) {
    DrainQueue();
    Recorder target;
    HWND own = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, GetModuleHandleW(nullptr),
                               nullptr);
    NestedLoop loop = {};
    loop.hold = NestedHoldCommands | NestedHoldOpening;
    loop.own = own;
    NestedLoopBegin(&loop);
    PostMessageW(target.hwnd, MsgOpenPath, 1, 0);  // taken by the loop
    EXPECT_TRUE(NestedLoopStep(&loop, 0));
    EXPECT_TRUE(NestedLoopDefer(target.hwnd, MsgOpenPath, 2, 0));  // dispatched by a message box
    PostMessageW(target.hwnd, WM_COMMAND, 3, 0);
    EXPECT_TRUE(NestedLoopStep(&loop, 0));
    // The click that closes the loop's window, and a file, a command and a file behind it.
    PostMessageW(own, WM_CLOSE, 0, 0);
    PostMessageW(target.hwnd, MsgOpenPath, 4, 0);
    PostMessageW(target.hwnd, WM_COMMAND, 5, 0);
    PostMessageW(target.hwnd, MsgOpenPath, 6, 0);
    EXPECT_FALSE(NestedLoopStep(&loop, 0));
    NestedLoopEnd(&loop);
    std::vector<WPARAM> order;
    MSG m;
    while (PeekMessageW(&m, target.hwnd, 0, 0, PM_REMOVE)) order.push_back(m.wParam);
    EXPECT_EQ(order, (std::vector<WPARAM>{1, 2, 3, 4, 5, 6}));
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
    PostedFilterQuit(23);  // the program's own request
    NestedLoopRun(&loop);
    EXPECT_TRUE(loop.quit);
    EXPECT_EQ(loop.quitCode, 23);
    NestedLoopEnd(&loop);
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(m.wParam, 23u);
}

// A message box runs a loop of its own that dispatches everything. An opening message it hands
// to its window while the main loop handles another message, or inside a loop of ours, is kept
// and posted again once the main loop has finished that message and no loop holds it; the one
// the main loop handles itself goes through, once.
TEST(NestedLoop, OpeningMessagesDispatchedByAForeignLoopArePostedAgainAtTheEnd) {
    DrainQueue();
    Recorder target;
    MSG opening = {target.hwnd, MsgOpenPath, 0, 0};
    NestedLoopMainBegin(&opening);
    EXPECT_FALSE(NestedLoopDefer(target.hwnd, MsgOpenPath, 0, 0)) << "the main loop handles it";
    NestedLoopMainEnd();

    MSG command = {target.hwnd, WM_COMMAND, 1, 0};
    void *during = XMalloc(16);
    NestedLoopMainBegin(&command);
    EXPECT_TRUE(NestedLoopDefer(target.hwnd, MsgUpscaylDone, 0, (LPARAM)during)) << "a box inside the command";
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, target.hwnd, 0, 0, PM_NOREMOVE));
    NestedLoopMainEnd();
    ASSERT_TRUE(PeekMessageW(&m, target.hwnd, MsgUpscaylDone, MsgUpscaylDone, PM_REMOVE));
    EXPECT_EQ(m.lParam, (LPARAM)during);
    XFree(during);

    NestedLoop outer = {}, inner = {};
    outer.hold = NestedHoldOpening;
    inner.hold = NestedHoldOpening | NestedDropInput;
    NestedLoopBegin(&outer);
    NestedLoopBegin(&inner);
    void *payload = XMalloc(16);
    EXPECT_TRUE(NestedLoopDefer(target.hwnd, MsgUpscaylDone, 0, (LPARAM)payload));
    NestedLoopEnd(&inner);
    EXPECT_FALSE(PeekMessageW(&m, target.hwnd, 0, 0, PM_NOREMOVE)) << "the outer loop still holds it";
    NestedLoopEnd(&outer);
    ASSERT_TRUE(PeekMessageW(&m, target.hwnd, MsgUpscaylDone, MsgUpscaylDone, PM_REMOVE));
    EXPECT_EQ(m.lParam, (LPARAM)payload);
    XFree(payload);
}

// Document-opening messages kept by a loop for a window that is gone when the loop ends cannot
// be posted again: the block the program posted with one is freed, and the value another
// program posted with the other, which is no block of this program's, is left alone.
TEST(NestedLoop, AKeptMessageWhoseWindowIsGoneFreesNoValueItWasNotGiven) {
    DrainQueue();
    NestedLoop loop = {};
    loop.hold = NestedHoldOpening;
    NestedLoopBegin(&loop);
    void *own = XMalloc(16);
    {
        Recorder target;
        ASSERT_TRUE(PostedBlockPost(target.hwnd, MsgUpscaylDone, 0, own));
        PostMessageW(target.hwnd, MsgOpenPath, 0, (LPARAM)0x4141414141414140ull);
        NestedLoopStep(&loop, 0);
        EXPECT_TRUE(target.seen.empty()) << "kept until the loop ends";
    }
    NestedLoopEnd(&loop);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, MsgUpscaylDone, MsgOpenPath, PM_REMOVE));
    EXPECT_FALSE(PostedBlockKnown(MsgUpscaylDone, (LPARAM)own)) << "the program's own block was freed";
}

class NestedLoopInProgram : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
    }
};

// A value out of range in a dialog brings up a message box inside it. Another program hands
// over a file while the box is up and a second one after it: while the dialog is still open,
// behind the click that closes it, or once it has closed and before the main loop ran. The
// files open as tabs in the order they were handed over.
TEST_F(NestedLoopInProgram, FilesHandedOverDuringADialogOpenInTheOrderTheyCame) {
    enum When { WhileTheDialogIsOpen, BehindTheClosingClick, AfterTheDialog };
    for (When when : {WhileTheDialogIsOpen, BehindTheClosingClick, AfterTheDialog}) {
        std::wstring name[2] = {L"first" + std::to_wstring(when) + L".png", L"second" + std::to_wstring(when) + L".png"};
        std::wstring path[2];
        for (int i = 0; i < 2; i++) {
            path[i] = GuiScratchPath(name[i].c_str());
            CopyTestPicture(path[i]);
        }
        GuiNewDocument(40, 30, 0xFF204060);
        GuiCommand(CmdSelectAll);
        i32 before = gApp.docCount;
        auto handOverSecond = [&] { EXPECT_EQ(HandOverPath(path[1]), 1); };
        HWND dialog = nullptr, box = nullptr;
        GuiExpectDialog(L"VLDlg", L"Grow Selection", [&](HWND d) {
            dialog = d;
            GuiSetEditText(d, 0, L"999");
            GuiPressButton(d, IDOK);
        });
        GuiExpectDialog(L"#32770", L"Please enter a value", [&](HWND b) {
            box = b;
            EXPECT_EQ(HandOverPath(path[0]), 1);
            GuiPressButton(b, IDOK);  // reaches the box after the file handed over
        });
        TimerScript script([&] {
            if (!box || IsWindow(box)) return false;  // back in the dialog once the box is gone
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (when == WhileTheDialogIsOpen) handOverSecond();
            PostMessageW(cancel, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(4, 4));
            PostMessageW(cancel, WM_LBUTTONUP, 0, MAKELPARAM(4, 4));
            if (when == BehindTheClosingClick) handOverSecond();
            return true;
        });
        GuiCommand(CmdGrow);
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_FALSE(IsWindow(dialog));
        EXPECT_EQ(gApp.docCount, before) << "nothing opens while the dialog runs";
        if (when == AfterTheDialog) handOverSecond();
        ASSERT_TRUE(GuiPumpUntil([&] { return gApp.docCount == before + 2; }, "both files"));
        EXPECT_EQ(std::wstring(gApp.docs[before]->title), name[0]) << "case " << when;
        EXPECT_EQ(std::wstring(gApp.docs[before + 1]->title), name[1]) << "case " << when;
    }
}

}  // namespace
