// Any program may post any message to the program's windows, with any values in it. The test
// does what an attacker does: from another thread it posts every message below WM_USER, with
// foreign values, to every window of the program's own classes, in the main loop and inside
// the loops of a message box, a dialog of the program and a menu. The program keeps running
// and answering, with its state as it was, and what is posted in the ordinary course still
// arrives.
#include <windows.h>

#include <dde.h>
#include <shellapi.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "shell/mainwnd.h"
#include "shell/posted_filter.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/timer_script.h"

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

// A sweep the interface thread posts itself, a batch at a time: each batch goes out once the
// marker behind the one before has come through, whichever loop takes the messages. Posted from
// the thread itself, no other thread has to be woken for each message, which halves what the
// sweep costs under Wine.
const UINT kSweepMessage = WM_APP + 201;
struct Sweep {
    HWND marker = nullptr;
    std::vector<HWND> targets;
    std::vector<UINT> messages;
    std::vector<std::pair<WPARAM, LPARAM>> values;
    size_t batch = 32, next = 0;
    i32 posted = 0;
    bool done = false;
};
Sweep *gSweep;

void PostSweepBatch() {
    Sweep *s = gSweep;
    if (!s || s->done) return;
    if (s->next >= s->messages.size()) {
        s->done = true;
        return;
    }
    size_t end = std::min(s->next + s->batch, s->messages.size());
    for (; s->next < end; s->next++)
        for (HWND target : s->targets)
            for (const auto &v : s->values)
                s->posted += PostMessageW(target, s->messages[s->next], v.first, v.second) != 0;
    PostMessageW(s->marker, kSweepMessage, 0, 0);
}

void StartSweep(Sweep *s) {
    gSweep = s;
    PostSweepBatch();
}

LRESULT CALLBACK MarkerProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == kMarkerMessage) {
        SetEvent(gMarkerReached);
        return 0;
    }
    if (msg == kSweepMessage) {
        PostSweepBatch();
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

// Every pair of those: for each of wParam and lParam, nothing, a small number, a high address.
std::vector<std::pair<WPARAM, LPARAM>> EveryPairOfValues() {
    std::vector<std::pair<WPARAM, LPARAM>> pairs;
    for (LPARAM wp : kValues)
        for (LPARAM lp : kValues) pairs.push_back({(WPARAM)wp, lp});
    return pairs;
}

// One attack, run on a thread of its own: each message to each target with each pair of
// values, `batch` messages at a time, each batch waited for through the marker. Then a WM_NULL
// sent with a time-out, which a program that still runs its loop answers, and `then`.
struct Attack {
    std::vector<HWND> targets;
    std::vector<UINT> messages;
    std::vector<std::pair<WPARAM, LPARAM>> values = EveryPairOfValues();
    size_t batch = 1;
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
    for (size_t first = 0; first < a->messages.size(); first += a->batch) {
        size_t end = std::min(first + a->batch, a->messages.size());
        for (size_t i = first; i < end; i++)
            for (HWND target : a->targets)
                for (const auto &v : a->values)
                    a->posted += PostMessageW(target, a->messages[i], v.first, v.second) != 0;
        PostMessageW(a->marker, kMarkerMessage, 0, 0);
        if (WaitForSingleObject(gMarkerReached, 60000) != WAIT_OBJECT_0) {
            a->stalledAt = (i32)a->messages[first];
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
// which are the system's (shown as the program shows them), and a dialog's of the program's own.
// Each runs while another thread posts everything to the main window, the Browse tab and the
// loop's own window, and is closed once the attack has ended.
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
             PostedFilterMessageBox(gApp.mainWnd, L"Posted during a message box", L"Velmora", MB_OK);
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
             UINT_PTR closer = SetThreadTimer(50, [](HWND, UINT, UINT_PTR, DWORD) {
                 if (Finished(*gMenuAttack)) EndMenu();
             });
             HMENU popup = CreatePopupMenu();
             AppendMenuW(popup, MF_STRING, 1, L"Item");
             POINT pt = {60, 60};
             ClientToScreen(gApp.mainWnd, &pt);
             PostedFilterPopupMenu(popup, TPM_RETURNCMD, pt.x, pt.y, gApp.mainWnd);
             KillThreadTimer(closer);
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

namespace {

// Every window of this process: its top-level windows and all their descendants, whatever their
// class (the system's controls and dialogs among them), the test's marker left out.
std::vector<HWND> ProcessWindows(HWND leaveOut) {
    struct Found {
        HWND leaveOut;
        std::vector<HWND> list;
    } found = {leaveOut, {}};
    EnumWindows(
        [](HWND top, LPARAM lp) -> BOOL {
            Found *f = (Found *)lp;
            DWORD pid = 0;
            GetWindowThreadProcessId(top, &pid);
            if (pid != GetCurrentProcessId() || top == f->leaveOut) return TRUE;
            f->list.push_back(top);
            EnumChildWindows(
                top,
                [](HWND child, LPARAM lp2) -> BOOL {
                    ((Found *)lp2)->list.push_back(child);
                    return TRUE;
                },
                lp);
            return TRUE;
        },
        (LPARAM)&found);
    return found.list;
}

bool HasWindowOfClass(const std::vector<HWND> &windows, const wchar_t *cls) {
    for (HWND hwnd : windows) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (_wcsicmp(name, cls) == 0) return true;
    }
    return false;
}

// The first window of each class among them.
std::vector<HWND> OnePerClass(const std::vector<HWND> &windows) {
    std::vector<HWND> list;
    std::vector<std::wstring> seen;
    for (HWND hwnd : windows) {
        wchar_t name[64] = {};
        GetClassNameW(hwnd, name, 64);
        if (std::find(seen.begin(), seen.end(), name) != seen.end()) continue;
        seen.push_back(name);
        list.push_back(hwnd);
    }
    return list;
}

// The messages the system's controls give meanings, many with a pointer in lParam: those from
// WM_USER (tooltips, track bars, edit boxes and the rest) and the common controls' own range
// (tree views from 0x1100, list views from 0x1000, headers from 0x1200 ...).
std::vector<UINT> ControlMessages() {
    std::vector<UINT> list;
    for (UINT msg = WM_USER; msg <= 0x5FF; msg++) list.push_back(msg);
    for (UINT msg = 0x1000; msg <= 0x17FF; msg++) list.push_back(msg);
    return list;
}

// Nothing and an address, and a number that reads as text and a small one.
const std::vector<std::pair<WPARAM, LPARAM>> kForeignValues = {{0, 0x12345678}, {0x41414141, 0x10}};

}  // namespace

// A tree view reads the item a TVM_GETITEMW names, a tooltip the text record of TTM_GETTEXTW, a
// track bar the rectangle of TBM_GETCHANNELRECT, the Open dialog's list view the item of
// LVM_GETITEMW: posted by another program with an address of its choosing, any of them would end
// the program. The sweep posts every message of the controls' ranges to every window of the
// process with nothing open; then, while the Open dialog is up (shown as a user asks for it,
// cancelled once the sweep has ended), to a window of every class there is, the dialog's and the
// main window's, through the dialog's loop.
TEST_F(PostedFilterTest, ControlMessagesPostedToEveryWindowOfTheProcessLeaveItRunning) {
    auto sweepOf = [&](const std::vector<HWND> &targets) {
        Sweep s;
        s.marker = marker;
        s.targets = targets;
        s.messages = ControlMessages();
        s.values = kForeignValues;
        return s;
    };
    auto expectRunning = [](const Sweep &s, const char *where) {
        SCOPED_TRACE(where);
        EXPECT_GT(s.posted, 0);
        EXPECT_FALSE(GuiQuitSeen()) << "the loop still runs";
        EXPECT_TRUE(IsWindowVisible(gApp.mainWnd));
    };
    Sweep idle = sweepOf(ProcessWindows(marker));
    for (const wchar_t *cls : {L"SysTreeView32", L"tooltips_class32", L"msctls_trackbar32", L"VLCanvas"})
        EXPECT_TRUE(HasWindowOfClass(idle.targets, cls)) << "a window of the class is attacked";
    StartSweep(&idle);
    GuiPumpUntil([&] { return idle.done; }, "the sweep with nothing open", 300000);
    expectRunning(idle, "nothing open");

    Sweep open;
    HWND dialog = nullptr;
    bool listAttacked = false;
    GuiExpectDialog(L"#32770", L"Open", [&](HWND d) {
        dialog = d;
        open = sweepOf(OnePerClass(ProcessWindows(marker)));
        listAttacked = HasWindowOfClass(open.targets, L"SysListView32");
        StartSweep(&open);
    });
    TimerScript closing([&] {
        if (!dialog || !open.done) return false;
        GuiPressButton(dialog, IDCANCEL);
        return true;
    });
    GuiKey('O', KeyCtrl, gApp.mainWnd);
    gSweep = nullptr;
    ASSERT_NE(dialog, nullptr) << "the Open dialog never came";
    EXPECT_TRUE(open.done);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_TRUE(listAttacked) << "the dialog's list view is attacked";
    expectRunning(open, "the Open dialog");
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(gApp.docCount, 0);
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    GuiCommand(CmdNewLayer);
    EXPECT_EQ(doc->layerCount, 2);
    TabShowBrowse();
    EXPECT_TRUE(GuiPumpUntil([] { return IsWindowVisible(gApp.browseWnd) != 0; }, "the Browse tab"));
}

namespace {

// A command that reaches the main window while a loop of the system's disables it.
struct CommandDuringSave {
    const char *what;
    UINT msg;
    WPARAM wp;
    i32 layers;               // of the document saved; two bring the flatten question
    const wchar_t *postedIn;  // the text of the dialog or box during which it is posted
};

const int kFileNameBox = 0x47C;

}  // namespace

// Save As and the questions inside a save are loops of the system's, which dispatch whatever is
// posted: a command posted to the main window meanwhile is not run. File > Close would free the
// document being saved, which the save then writes through; the window menu's Close would close
// the program under the dialog. The document is saved, and stays open.
TEST_F(PostedFilterTest, ACommandPostedDuringASaveDoesNotRunUnderIt) {
    const CommandDuringSave cases[] = {
        {"File > Close during Save As", WM_COMMAND, CmdClose, 1, L"Save As"},
        {"the window menu's Close during Save As", WM_SYSCOMMAND, SC_CLOSE, 1, L"Save As"},
        {"File > Close during the flatten question", WM_COMMAND, CmdClose, 2, L"cannot store layers"},
    };
    i32 n = 0;
    for (const CommandDuringSave &c : cases) {
        SCOPED_TRACE(c.what);
        Document *doc = GuiNewDocument(40, 30, 0xFF204060);
        if (c.layers == 2) GuiCommand(CmdNewLayer);
        doc->modified = 0;
        const i32 docs = gApp.docCount;
        std::wstring target = GuiScratchPath((L"saved" + std::to_wstring(n++) + L".png").c_str());
        auto post = [&c] { PostMessageW(gApp.mainWnd, c.msg, c.wp, 0); };
        // The posted command comes before the press that answers the dialog: the dialog's loop
        // takes it first.
        GuiExpectDialog(L"#32770", L"Save As", [&](HWND dlg) {
            if (c.layers == 1) post();
            GuiSetControlText(dlg, kFileNameBox, target.c_str());
            GuiPressButton(dlg, IDOK);
        });
        if (c.layers == 2)
            GuiExpectDialog(L"#32770", c.postedIn, [&](HWND box) {
                post();
                GuiPressButton(box, IDOK);
            });
        GuiCommand(CmdSaveAs);
        GuiPumpPending();
        EXPECT_EQ(GuiPendingExpectations(), 0);
        ASSERT_FALSE(GuiQuitSeen());
        ASSERT_EQ(gApp.docCount, docs) << "the document stays open";
        EXPECT_EQ(gApp.docs[gApp.activeTab], doc);
        EXPECT_EQ(std::wstring(doc->path), target);
        EXPECT_FALSE(doc->modified);
        EXPECT_NE(GetFileAttributesW(target.c_str()), INVALID_FILE_ATTRIBUTES) << "the file was written";
        EXPECT_TRUE(IsWindowEnabled(gApp.mainWnd));
    }
    // Once no loop disables the window, a command posted to it runs.
    const i32 layers = gApp.docs[gApp.activeTab]->layerCount;
    PostMessageW(gApp.mainWnd, WM_COMMAND, CmdNewLayer, 0);
    EXPECT_TRUE(GuiPumpUntil([&] { return gApp.docs[gApp.activeTab]->layerCount == layers + 1; }, "the command"));
}

// PostThreadMessage with WM_QUIT, as any program may send it to the interface thread, would end
// the program's loop at once, without asking about unsaved documents: only the program's own
// request ends it, whichever loop takes the quit (the main loop, a message box of the system's,
// a dialog of the program's own).
TEST_F(PostedFilterTest, AQuitPostedToTheThreadLeavesTheProgramRunningWithItsDocuments) {
    Document *doc = GuiNewDocument(40, 30, 0xFF204060);
    doc->modified = 1;
    const DWORD thread = GetCurrentThreadId();
    auto postQuit = [thread] { EXPECT_TRUE(PostThreadMessageW(thread, WM_QUIT, 7, 0)); };

    // In a message box (From Layer Alpha on an opaque layer) and in a dialog of the program.
    GuiExpectDialog(L"#32770", L"no transparent areas", [&](HWND box) {
        postQuit();
        GuiPressButton(box, IDOK);
    });
    GuiCommand(CmdFromLayerAlpha);
    GuiCommand(CmdSelectAll);
    GuiExpectDialog(L"VLDlg", L"Grow Selection", [&](HWND dialog) {
        postQuit();
        GuiPressButton(dialog, IDCANCEL);
    });
    GuiCommand(CmdGrow);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    PostMessageW(marker, kMarkerMessage, 0, 0);
    GuiPumpUntil([] { return WaitForSingleObject(gMarkerReached, 0) == WAIT_OBJECT_0; }, "the marker");
    EXPECT_FALSE(GuiQuitSeen());

    // The main loop itself ends with the program's own request (code 0) once the window is
    // closed, not with the one posted (7) before it.
    postQuit();
    PostMessageW(marker, kMarkerMessage, 0, 0);
    bool runningAfterQuit = false;
    TimerScript close([&] {
        if (WaitForSingleObject(gMarkerReached, 0) != WAIT_OBJECT_0) return false;
        runningAfterQuit = IsWindowVisible(gApp.mainWnd) && gApp.docCount == 1 && doc->modified;
        doc->modified = 0;
        DestroyWindow(gApp.mainWnd);
        return true;
    });
    EXPECT_EQ(MainMessageLoop(), 0);
    EXPECT_TRUE(runningAfterQuit) << "the program and its unsaved document were still there";
    // The harness takes the program's end from its own loop.
    if (!IsWindow(gApp.mainWnd)) PostQuitMessage(0);
}

namespace {

bool gPlantedRan;
void CALLBACK Planted(HWND, UINT, UINT_PTR, DWORD) { gPlantedRan = true; }

}  // namespace

// Dispatching a timer message calls the procedure its lParam names. Windows calls it only when
// the thread set a timer with it; Wine calls anything, so another program that posts a timer
// message naming a function of the program would run it. Posted to a window of the program's,
// to a control and to the thread, as WM_TIMER and as the system's timer 0x0118, in the main loop
// and in a message box: the function never runs, and the program's own timers still do.
TEST_F(PostedFilterTest, ATimerMessageNamingAFunctionOfTheProgramDoesNotRunIt) {
    GuiNewDocument(40, 30, 0xFF204060);
    std::vector<HWND> all = ProcessWindows(marker);
    HWND tree = nullptr;
    for (HWND hwnd : all) {
        wchar_t cls[32] = {};
        GetClassNameW(hwnd, cls, 32);
        if (wcscmp(cls, L"SysTreeView32") == 0) tree = hwnd;
    }
    ASSERT_NE(tree, nullptr);
    auto plant = [&] {
        for (UINT msg : {(UINT)WM_TIMER, 0x0118u}) {
            for (HWND target : {gApp.mainWnd, tree, gApp.canvasWnd}) PostMessageW(target, msg, 1, (LPARAM)Planted);
            PostThreadMessageW(GetCurrentThreadId(), msg, 1, (LPARAM)Planted);
        }
        PostMessageW(marker, kMarkerMessage, 0, 0);
    };
    gPlantedRan = false;
    plant();
    GuiPumpUntil([] { return WaitForSingleObject(gMarkerReached, 0) == WAIT_OBJECT_0; }, "the marker");
    EXPECT_FALSE(gPlantedRan) << "in the main loop";

    GuiExpectDialog(L"#32770", L"no transparent areas", [&](HWND box) {
        plant();
        GuiPressButton(box, IDOK);
    });
    GuiCommand(CmdFromLayerAlpha);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_FALSE(gPlantedRan) << "in a message box";

    // A timer the program sets with a procedure still calls it (the harness answers every dialog
    // from one), in the main loop and in a box.
    static bool ownRan;
    ownRan = false;
    UINT_PTR own = SetThreadTimer(10, [](HWND, UINT, UINT_PTR, DWORD) { ownRan = true; });
    EXPECT_TRUE(GuiPumpUntil([] { return ownRan; }, "the program's own timer"));
    KillThreadTimer(own);
}
