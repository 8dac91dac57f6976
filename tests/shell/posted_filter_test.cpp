// Any program may post any message to the program's windows, with any values in it. The test
// does what an attacker does: from another thread it posts every message below WM_USER, with
// foreign values, to every window of the program's own classes, in the main loop and inside
// the loops of a message box, a dialog of the program and a menu. The program keeps running
// and answering, with its state as it was, and what is posted in the ordinary course still
// arrives.
#include <windows.h>

#include <dde.h>
#include <shellapi.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "shell/mainwnd.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"

namespace {

// Each of wParam and lParam takes each of these: nothing, a small number, a high address.
const LPARAM kValues[] = {0, 1, (LPARAM)0x4141414141414140ull};

// The messages whose meaning is to close, quit, run a command or a timer: acted on when posted,
// as they should be. Input is among them: the system makes keys and clicks the same way another
// program posts them, and they run the user's commands (a click on a toolbar button, a key of
// a shortcut, a right click that opens a menu).
bool MeansToActWhenPosted(UINT msg) {
    switch (msg) {
    case WM_CLOSE:
    case WM_QUIT:
    case WM_COMMAND:
    case WM_SYSCOMMAND:
    case WM_TIMER:
    case 0x0118:  // the system's own timers
        return true;
    }
    return (msg >= WM_KEYFIRST && msg <= WM_KEYLAST) || (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) ||
           (msg >= WM_NCMOUSEMOVE && msg <= WM_NCXBUTTONDBLCLK) || (msg >= WM_NCMOUSEHOVER && msg <= WM_MOUSELEAVE) ||
           (msg >= WM_TOUCH && msg <= WM_POINTERHWHEEL) || msg == WM_GESTURE || msg == WM_IME_CHAR ||
           msg == WM_IME_KEYDOWN || msg == WM_IME_KEYUP;
}

// Every message below WM_USER but those, and WM_DDE_EXECUTE: posted with a value that is no
// handle, Wine's own queue never returns from a look at the queue that leaves the message in
// it (a menu's loop looks that way), before any of the program's code runs. Windows passes it
// on as it is, and every window of the program leaves DDE to the default handling, which
// ignores it.
std::vector<UINT> AttackMessages() {
    std::vector<UINT> list;
    for (UINT msg = 0; msg < WM_USER; msg++)
        if (!MeansToActWhenPosted(msg) && msg != WM_DDE_EXECUTE) list.push_back(msg);
    return list;
}

bool OwnClass(HWND hwnd) {
    wchar_t cls[64] = {};
    GetClassNameW(hwnd, cls, 64);
    return wcsncmp(cls, L"VL", 2) == 0 || wcsncmp(cls, L"Velmora", 7) == 0;
}

// Every window of the program's own classes on this thread, top-level windows and children.
std::vector<HWND> OwnWindows() {
    std::vector<HWND> all;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND top, LPARAM lp) -> BOOL {
            auto *list = (std::vector<HWND> *)lp;
            if (OwnClass(top)) list->push_back(top);
            EnumChildWindows(
                top,
                [](HWND child, LPARAM lp2) -> BOOL {
                    if (OwnClass(child)) ((std::vector<HWND> *)lp2)->push_back(child);
                    return TRUE;
                },
                lp);
            return TRUE;
        },
        (LPARAM)&all);
    return all;
}

const UINT kMarkerMessage = WM_APP + 200;
HANDLE gMarkerReached;

LRESULT CALLBACK MarkerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kMarkerMessage) {
        SetEvent(gMarkerReached);
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

// A window of the test's own on the interface thread. A thread's posted messages come in the
// order they were posted: the marker posted to it after a batch reaches it once the program has
// taken every message of the batch, whichever loop takes them.
HWND MakeMarker() {
    static bool registered;
    if (!registered) {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = MarkerProc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"PostedFilterTestMarker";
        registered = RegisterClassW(&wc) != 0;
    }
    if (!gMarkerReached) gMarkerReached = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return CreateWindowExW(0, L"PostedFilterTestMarker", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

// One attack, run on a thread of its own: each message to each target with every pair of
// values, a batch per message, each batch waited for through the marker. Then a WM_NULL sent
// with a time-out, which a program that still runs its loop answers, and `then`.
struct Attack {
    std::vector<HWND> targets;
    std::vector<UINT> messages;
    HWND marker = nullptr;
    HWND answering = nullptr;      // the window the WM_NULL is sent to
    void (*then)(HWND) = nullptr;  // with `closing`, once everything was taken
    HWND closing = nullptr;
    bool waitForMenu = false;      // wait for a menu to be shown before posting
    i32 posted = 0;
    i32 stalledAt = -1;  // the message whose batch was not taken within the time-out, or -1
    bool answered = false;
    HANDLE thread = nullptr;
};

HWND ShownMenu() {
    HWND menu = FindWindowW(L"#32768", nullptr);
    return menu && IsWindowVisible(menu) ? menu : nullptr;
}

DWORD WINAPI RunAttack(void *p) {
    Attack *a = (Attack *)p;
    if (a->waitForMenu)
        for (int i = 0; i < 1000 && !ShownMenu(); i++) Sleep(10);
    for (UINT msg : a->messages) {
        for (HWND target : a->targets)
            for (LPARAM wp : kValues)
                for (LPARAM lp : kValues) a->posted += PostMessageW(target, msg, (WPARAM)wp, lp) != 0;
        PostMessageW(a->marker, kMarkerMessage, 0, 0);
        if (WaitForSingleObject(gMarkerReached, 60000) != WAIT_OBJECT_0) {
            a->stalledAt = (i32)msg;
            break;
        }
    }
    DWORD_PTR result;
    a->answered = SendMessageTimeoutW(a->answering, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 5000, &result) != 0;
    if (a->then) a->then(a->closing);
    return 0;
}

void Launch(Attack *a) {
    a->thread = CreateThread(nullptr, 0, RunAttack, a, 0, nullptr);
    ASSERT_NE(a->thread, nullptr);
}

bool Finished(const Attack &a) { return WaitForSingleObject(a.thread, 0) == WAIT_OBJECT_0; }

// The attack of a menu's loop, for the timer that closes the menu.
Attack *gMenuAttack;

void ExpectWithstood(Attack &a, const char *where) {
    SCOPED_TRACE(where);
    EXPECT_EQ(a.stalledAt, -1) << "every batch was taken";
    EXPECT_GT(a.posted, 0);
    EXPECT_TRUE(a.answered) << "a WM_NULL sent with a time-out is answered";
    EXPECT_FALSE(GuiQuitSeen()) << "the loop still runs";
    EXPECT_TRUE(IsWindowVisible(gApp.mainWnd));
    CloseHandle(a.thread);
    a.thread = nullptr;
}

class PostedFilterTest : public GuiTest {
  protected:
    void SetUp() override {
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n";
        GuiStartApp(start);
        marker = MakeMarker();
    }
    void TearDown() override {
        DestroyWindow(marker);
        GuiTest::TearDown();
    }
    HWND marker = nullptr;
};

TEST_F(PostedFilterTest, EveryMessageAnotherProgramPostsToTheProgramsWindowsLeavesItRunning) {
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    doc->modified = 0;
    const i32 layers = doc->layerCount;
    const size_t boxes = GuiDialogsSeen().size();
    Attack a;
    a.targets = OwnWindows();
    a.messages = AttackMessages();
    a.marker = marker;
    a.answering = gApp.mainWnd;
    ASSERT_GT(a.targets.size(), 15u) << "the main window, its panels, the canvas and the Browse tab";
    std::vector<HWND> mainWindows;  // the splash may close meanwhile
    for (HWND hwnd : a.targets)
        if (hwnd == gApp.mainWnd || IsChild(gApp.mainWnd, hwnd)) mainWindows.push_back(hwnd);
    Launch(&a);
    GuiPumpUntil([&] { return Finished(a); }, "every message posted", 600000);
    ExpectWithstood(a, "the main loop");

    // Nothing happened to the document or the windows: the program goes on as it was.
    EXPECT_EQ(gApp.docCount, 1);
    EXPECT_EQ(gApp.activeTab, 0);
    EXPECT_FALSE(doc->modified);
    EXPECT_EQ(doc->layerCount, layers);
    EXPECT_EQ(GuiDialogsSeen().size(), boxes) << "no dialog or message box came";
    for (HWND hwnd : mainWindows) EXPECT_TRUE(IsWindow(hwnd));
    GuiCommand(CmdNewLayer);
    EXPECT_EQ(doc->layerCount, layers + 1);
    TabShowBrowse();
    EXPECT_TRUE(GuiPumpUntil([] { return IsWindowVisible(gApp.browseWnd) != 0; }, "the Browse tab"));
}

// The loops inside a handler take messages as the main loop does: a message box's and a menu's,
// which are the system's, and a dialog's of the program's own. Each runs while another thread
// posts everything to the main window, the Browse tab and the loop's own window, and is closed
// once the attack has ended.
TEST_F(PostedFilterTest, MessagesPostedWhileAModalLoopRunsAreNotActedOnEither) {
    GuiNewDocument(40, 30, 0xFF204060)->modified = 0;
    struct Case {
        const char *what;
        std::function<void(Attack &)> run;  // starts the attack from inside the loop, or just before
    } cases[] = {
        {"a message box",
         [](Attack &a) {
             a.then = [](HWND box) { PostMessageW(box, WM_COMMAND, IDOK, 0); };
             GuiExpectDialog(L"#32770", L"Posted during a message box", [&a](HWND box) {
                 a.targets.push_back(box);
                 a.closing = box;
                 Launch(&a);
             });
             MessageBoxW(gApp.mainWnd, L"Posted during a message box", L"Velmora", MB_OK);
         }},
        {"a dialog of the program",
         [](Attack &a) {
             a.then = [](HWND dialog) { PostMessageW(dialog, WM_CLOSE, 0, 0); };
             GuiCommand(CmdSelectAll);
             GuiExpectDialog(L"VLDlg", L"Grow Selection", [&a](HWND dialog) {
                 a.targets.push_back(dialog);
                 a.closing = dialog;
                 Launch(&a);
             });
             GuiCommand(CmdGrow);
         }},
        {"a menu",
         [](Attack &a) {
             // Closed by a timer that the menu's loop dispatches.
             a.waitForMenu = true;
             gMenuAttack = &a;
             Launch(&a);
             UINT_PTR closer = SetTimer(nullptr, 0, 50, [](HWND, UINT, UINT_PTR, DWORD) {
                 if (Finished(*gMenuAttack)) EndMenu();
             });
             HMENU popup = CreatePopupMenu();
             AppendMenuW(popup, MF_STRING, 1, L"Item");
             POINT pt = {60, 60};
             ClientToScreen(gApp.mainWnd, &pt);
             TrackPopupMenu(popup, TPM_RETURNCMD, pt.x, pt.y, 0, gApp.mainWnd, nullptr);
             KillTimer(nullptr, closer);
             DestroyMenu(popup);
         }},
    };
    const std::vector<UINT> messages = AttackMessages();
    for (const Case &c : cases) {
        Attack a;
        a.targets = {gApp.mainWnd, gApp.browseWnd};
        a.messages = messages;
        a.marker = marker;
        a.answering = gApp.mainWnd;
        c.run(a);
        ASSERT_NE(a.thread, nullptr) << c.what << ": the loop never began";
        GuiPumpUntil([&] { return Finished(a); }, c.what, 600000);
        ExpectWithstood(a, c.what);
    }
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(gApp.docCount, 1);
}

// A quit posted to a window, or a destruction that did not happen, would end the program's loop
// without asking about the open documents. Only the thread's own quit (PostQuitMessage, which
// closing the main window leads to) ends it.
TEST_F(PostedFilterTest, NoPostedMessageEndsTheProgramWithoutAskingAboutItsDocuments) {
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    doc->modified = 1;  // unsaved work
    Attack a;
    a.targets = {gApp.mainWnd};
    a.messages = {WM_QUIT, WM_DESTROY, WM_NCDESTROY, WM_ENDSESSION};
    a.marker = marker;
    a.answering = gApp.mainWnd;
    Launch(&a);
    GuiPumpUntil([&] { return Finished(a); }, "the messages posted");
    ExpectWithstood(a, "the main loop");
    EXPECT_EQ(gApp.docCount, 1);
    EXPECT_TRUE(doc->modified);
}

// What is posted in the ordinary course still arrives: the shell's drop of files, a command,
// and the program's own messages with their blocks (a path handed over).
TEST_F(PostedFilterTest, WhatIsPostedInTheOrdinaryCourseStillArrives) {
    std::wstring dropped = GuiScratchPath(L"dropped.png"), handed = GuiScratchPath(L"handed.png");
    CopyTestPicture(dropped);
    CopyTestPicture(handed);
    PostMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf({dropped}), 0);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 1; }, "the dropped file"));
    EXPECT_EQ(std::wstring(gApp.docs[0]->title), L"dropped.png");
    const i32 layers = gApp.docs[0]->layerCount;
    PostMessageW(gApp.mainWnd, WM_COMMAND, CmdNewLayer, 0);
    EXPECT_TRUE(GuiPumpUntil([&] { return gApp.docs[0]->layerCount == layers + 1; }, "the posted command"));
    EXPECT_EQ(HandOverPath(handed), 1);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2; }, "the file handed over"));
    EXPECT_EQ(std::wstring(gApp.docs[1]->title), L"handed.png");
}

}  // namespace
