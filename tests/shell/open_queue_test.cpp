// Many files at once, by every way they reach the program (the command line, a drop, paths
// handed over by other programs): the question above 20 files, the window answering while they
// open, one message for the files that failed, and files handed over while a message box is up.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "engine/platform.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/timer_script.h"

namespace {

const wchar_t kNoBrowse[] = L"[View]\r\nStartBrowse=0\r\n";

class OpenQueueTest : public GuiTest {};

// Copies of a small PNG made by an independent tool: <stem>-00.png, <stem>-01.png, ...
std::vector<std::wstring> Pictures(const std::wstring &stem, i32 count) {
    std::vector<std::wstring> paths;
    for (i32 i = 0; i < count; i++) {
        wchar_t name[64];
        swprintf(name, 64, L"%ls-%02d.png", stem.c_str(), i);
        paths.push_back(GuiScratchPath(name));
        CopyTestPicture(paths.back());
    }
    return paths;
}

// A file named as a picture that holds none.
std::wstring Broken(const std::wstring &name) {
    std::wstring path = GuiScratchPath(name.c_str());
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(h, "not a picture", 13, &written, nullptr);
    CloseHandle(h);
    return path;
}

std::wstring FileName(const std::wstring &path) { return path.substr(path.rfind(L'\\') + 1); }

enum Way { CommandLine, Drop, HandOver };
const char *const kWayNames[] = {"command line", "drop", "handed over"};

// Starts the program with the paths on its command line, or starts it and then drops the paths
// on its window or hands them over one message each, as other programs do.
void Deliver(Way way, const std::vector<std::wstring> &paths) {
    GuiStopApp();
    GuiStart start;
    start.ini = kNoBrowse;
    if (way == CommandLine) start.args = paths;
    GuiStartApp(start);
    if (way == Drop) SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf(paths), 0);
    if (way == HandOver) {
        for (const std::wstring &p : paths) EXPECT_EQ(HandOverPath(p), 1);
    }
}

bool TitlesAre(const std::vector<std::wstring> &paths) {
    if (gApp.docCount != (i32)paths.size()) return false;
    for (size_t i = 0; i < paths.size(); i++)
        if (FileName(paths[i]) != gApp.docs[i]->title) return false;
    return true;
}

TEST_F(OpenQueueTest, MoreThanTwentyFilesAskFirstOnEveryWay) {
    struct Case {
        i32 files;
        int answer;  // to the question; 0: none is asked
    } const cases[] = {{20, 0}, {21, IDNO}, {21, IDYES}};
    for (Way way : {CommandLine, Drop, HandOver}) {
        for (const Case &c : cases) {
            std::wstring stem = L"w" + std::to_wstring(way) + L"-" + std::to_wstring(c.files) + L"-" +
                                std::to_wstring(c.answer);
            std::vector<std::wstring> paths = Pictures(stem, c.files);
            int defaultButton = 0;
            if (c.answer)
                GuiExpectDialog(L"#32770", L"Open 21 images?", [&](HWND box) {
                    for (int id : {IDYES, IDNO})
                        if ((GetWindowLongW(GetDlgItem(box, id), GWL_STYLE) & 0xF) == BS_DEFPUSHBUTTON)
                            defaultButton = id;
                    GuiPressButton(box, c.answer);
                });
            Deliver(way, paths);
            const char *how = kWayNames[way];
            if (c.answer == IDNO) {
                ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, how));
                GuiPumpPending();
                EXPECT_EQ(gApp.docCount, 0) << how << ": No opens none";
            } else {
                EXPECT_TRUE(GuiPumpUntil([&] { return TitlesAre(paths); }, how, 20000))
                    << how << ": " << c.files << " files open in the order they came";
            }
            EXPECT_EQ(GuiPendingExpectations(), 0) << how << ", " << c.files << " files";
            if (c.answer) {
                EXPECT_EQ(defaultButton, IDNO) << how;
            } else {
                EXPECT_TRUE(GuiDialogsSeen().empty()) << how << ": 20 files open without a question";
            }
        }
    }
}

// A double-click on a picture while the program runs hands its path over: the file opens on the
// next turn of the loop, as fast as from the program's own menu, without waiting for more to
// come. The message the hand-over posts is all there is to handle.
TEST_F(OpenQueueTest, AFileHandedOverOpensOnTheLoopsNextTurn) {
    GuiStart start;
    start.ini = kNoBrowse;
    GuiStartApp(start);
    std::vector<std::wstring> paths = Pictures(L"single", 1);
    GuiPumpPending();
    ASSERT_EQ(HandOverPath(paths[0]), 1);
    GuiPumpPending();
    EXPECT_TRUE(TitlesAre(paths)) << "not open once the messages already queued were handled";
}

// Other programs hand over many paths one message after another (a copy started for each of
// many files chosen in Explorer): the burst is asked about once, the question naming every file
// that has not opened yet, and the answer holds for all of them. The first copy may come alone
// (its file then opens at once) or with the rest.
TEST_F(OpenQueueTest, ABurstOfFilesHandedOverIsAskedAboutOnce) {
    struct Case {
        bool firstAlone;
        int answer;
    } const cases[] = {{false, IDYES}, {true, IDYES}, {true, IDNO}};
    for (const Case &c : cases) {
        std::vector<std::wstring> paths =
            Pictures(L"burst" + std::to_wstring(c.firstAlone) + L"-" + std::to_wstring(c.answer), 30);
        GuiStopApp();
        GuiStart start;
        start.ini = kNoBrowse;
        GuiStartApp(start);
        i32 openBefore = -1;
        std::wstring asked;
        GuiExpectDialog(L"#32770", L"images?", [&](HWND box) {
            openBefore = gApp.docCount;
            asked = GuiDialogText(box);
            GuiPressButton(box, c.answer);
        });
        std::vector<std::wstring> rest = paths;
        if (c.firstAlone) {
            HandOverFromAnotherThread first({paths[0]});
            ASSERT_TRUE(GuiPumpUntil([&] { return first.Done() && gApp.docCount == 1; }, "the first file"));
            rest.erase(rest.begin());
        }
        {
            HandOverFromAnotherThread sender(rest);
            ASSERT_TRUE(GuiPumpUntil([&] { return sender.Done() && GuiPendingExpectations() == 0; }, "the question"));
        }
        if (c.answer == IDYES) GuiPumpUntil([&] { return TitlesAre(paths); }, "the files", 20000);
        GuiPumpPending();
        EXPECT_EQ(GuiDialogsSeen().size(), 1u) << "one question and nothing else";
        ASSERT_GE(openBefore, c.firstAlone ? 1 : 0);
        EXPECT_LE(openBefore, 1) << "only the first file opens before the burst is seen";
        EXPECT_NE(asked.find(L"Open " + std::to_wstring(30 - openBefore) + L" images?"), std::wstring::npos)
            << std::string(asked.begin(), asked.end());
        if (c.answer == IDYES) {
            EXPECT_TRUE(TitlesAre(paths)) << "every file opens, in the order it came";
        } else {
            EXPECT_EQ(gApp.docCount, openBefore) << "No opens none of the files asked about";
        }
    }
}

// The settings file's write-backs, counted by the step that puts a new file in its place.
i32 gSettingsWrites;
void CountSettingsWrites(const char *step, const wchar_t *) { gSettingsWrites += strcmp(step, "replace") == 0; }

// The recent list as another program reads it from the settings file on disk: whether it begins
// with these paths, the last opened first.
bool RecentOnDiskBeginsWith(const std::vector<std::wstring> &newestFirst) {
    for (size_t i = 0; i < newestFirst.size(); i++) {
        wchar_t key[8], entry[260] = {};
        swprintf(key, 8, L"r%d", (int)i);
        GetPrivateProfileStringW(L"Recent", key, L"", entry, 260, GuiIniPath().c_str());
        if (newestFirst[i] != entry) return false;
    }
    return true;
}

// Each file opened goes to the front of the recent list, which the settings file keeps. The
// files of one request, by every way, reach it together rather than one write for every file
// or two: at most once a second while the request runs, and once when it ends.
TEST_F(OpenQueueTest, TheFilesOfOneRequestWriteTheSettingsFileAtMostOnceASecond) {
    for (Way way : {CommandLine, Drop, HandOver}) {
        const char *how = kWayNames[way];
        std::vector<std::wstring> paths = Pictures(L"recent" + std::to_wstring(way), 8);
        GuiStopApp();
        GuiStart start;
        // Nothing else for start-up to write.
        start.ini = L"[View]\r\nStartBrowse=0\r\nTheme=2\r\n";
        if (way == CommandLine) start.args = paths;
        gSettingsWrites = 0;
        PlatReplaceSetStepHook(CountSettingsWrites);
        DWORD began = GetTickCount();
        GuiStartApp(start);
        if (way == Drop) SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf(paths), 0);
        if (way == HandOver)
            for (const std::wstring &p : paths) HandOverPath(p);
        bool listed = GuiPumpUntil(
            [&] { return TitlesAre(paths) && RecentOnDiskBeginsWith({paths.rbegin(), paths.rend()}); }, how, 20000);
        DWORD seconds = (GetTickCount() - began) / 1000;
        PlatReplaceSetStepHook(nullptr);
        EXPECT_TRUE(listed) << how << ": the recent list names the files, the last opened first";
        EXPECT_GE(gSettingsWrites, 1) << how;
        EXPECT_LE(gSettingsWrites, 1 + (i32)seconds) << how << ", in " << seconds << " s";
    }
}

// A request that runs long (here it waits at a file's own dialog, as it would at a slow file)
// writes the files it opened back to the settings file while it runs, at least once a second,
// so that a program killed in the middle keeps them in its recent list.
TEST_F(OpenQueueTest, TheFilesOpenedSoFarReachTheSettingsFileWhileALongRequestRuns) {
    for (Way way : {CommandLine, Drop, HandOver}) {
        const char *how = kWayNames[way];
        std::vector<std::wstring> pictures = Pictures(L"long" + std::to_wstring(way), 4);
        std::wstring hdr = GuiScratchPath((L"long" + std::to_wstring(way) + L".hdr").c_str());
        CopyFileW(DataPath("hdr/im-flat.hdr").c_str(), hdr.c_str(), FALSE);
        std::vector<std::wstring> paths = {pictures[0], pictures[1], pictures[2], hdr, pictures[3]};
        bool onDisk = false;
        i32 tabsAtDialog = -1;
        GuiExpectDialog(L"VLDlg", L"Open HDR Image", [&](HWND dlg) {
            tabsAtDialog = gApp.docCount;
            onDisk = GuiPumpUntil([&] { return RecentOnDiskBeginsWith({pictures[2], pictures[1], pictures[0]}); },
                                  "the files opened so far in the settings file");
            GuiPressButton(dlg, IDCANCEL);
        });
        Deliver(way, paths);
        EXPECT_TRUE(GuiPumpUntil([&] { return GuiPendingExpectations() == 0 && gApp.docCount == 4; }, how));
        EXPECT_EQ(tabsAtDialog, 3) << how;
        EXPECT_TRUE(onDisk) << how << ": the settings file held none of the files opened before the long one";
        EXPECT_TRUE(GuiPumpUntil([&] { return RecentOnDiskBeginsWith({pictures[3], pictures[2]}); }, how));
    }
}

// A window of this thread that notes how many tabs are open each time another thread's message
// reaches it: the window answers between the files it opens when some notes fall in between.
struct TabCountProbe {
    HWND hwnd = nullptr;
    std::vector<i32> seen;
    std::atomic<bool> stop{false};
    HANDLE sender = nullptr;

    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_USER)
            if (auto *p = (TabCountProbe *)GetWindowLongPtrW(hwnd, GWLP_USERDATA)) p->seen.push_back(gApp.docCount);
        return DefWindowProcW(hwnd, msg, wp, lp);
    }
    TabCountProbe() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TabCountProbe";
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, L"TabCountProbe", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)this);
        sender = CreateThread(nullptr, 0, Send, this, 0, nullptr);
    }
    static DWORD WINAPI Send(void *p) {
        TabCountProbe *probe = (TabCountProbe *)p;
        while (!probe->stop) {
            DWORD_PTR result;
            SendMessageTimeoutW(probe->hwnd, WM_USER, 0, 0, SMTO_NORMAL, 60000, &result);
        }
        return 0;
    }
    ~TabCountProbe() {
        stop = true;
        // The sender may wait for an answer: answer until it has gone.
        while (MsgWaitForMultipleObjects(1, &sender, FALSE, 1000, QS_ALLINPUT) != WAIT_OBJECT_0) GuiPumpPending();
        CloseHandle(sender);
        DestroyWindow(hwnd);
    }
};

// Starts the program and makes 24 pictures to drop on it, to which the user will say Yes.
std::vector<std::wstring> StartWithPicturesToDrop(const wchar_t *stem) {
    std::vector<std::wstring> paths = Pictures(stem, 24);
    GuiStart start;
    start.ini = kNoBrowse;
    GuiStartApp(start);
    GuiExpectMessageBox(L"Open 24 images?", IDYES);
    return paths;
}

TEST_F(OpenQueueTest, TheWindowAnswersBetweenTheFilesItOpens) {
    std::vector<std::wstring> paths = StartWithPicturesToDrop(L"answering");
    TabCountProbe probe;
    SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf(paths), 0);
    ASSERT_TRUE(GuiPumpUntil([&] { return TitlesAre(paths); }, "the dropped files", 20000));
    bool between = false;
    for (i32 n : probe.seen) between = between || (n > 0 && n < 24);
    EXPECT_TRUE(between) << "another program's messages were answered only before or after all files";
}

// Closing the window while many files open ends the program; the files still waiting stay
// closed.
TEST_F(OpenQueueTest, ClosingTheWindowWhileManyFilesOpenStopsTheRest) {
    std::vector<std::wstring> paths = StartWithPicturesToDrop(L"closing");
    // The user closes the window once the first tab shows.
    i32 opened = -1;
    TimerScript script([&] {
        if (gApp.docCount == 0) return false;
        opened = gApp.docCount;
        PostMessageW(gApp.mainWnd, WM_CLOSE, 0, 0);
        return true;
    });
    SendMessageW(gApp.mainWnd, WM_DROPFILES, (WPARAM)DropOf(paths), 0);
    EXPECT_TRUE(GuiPumpUntil([] { return GuiQuitSeen(); }, "the end of the program"));
    EXPECT_GT(opened, 0);
    EXPECT_LT(opened, 24);
    EXPECT_EQ(gApp.docCount, opened) << "no file opened after the window was closed";
}

// What the user reads when files among many could not be opened: the path of each, one per line,
// and a long list cut short.
std::wstring FailureList(const std::vector<std::wstring> &failed) {
    std::wstring text = std::to_wstring(failed.size()) + L" files could not be opened:\n";
    for (size_t i = 0; i < failed.size() && i < 10; i++) text += L"\n" + failed[i];
    if (failed.size() > 10) text += L"\nand " + std::to_wstring(failed.size() - 10) + L" more.";
    return text;
}

TEST_F(OpenQueueTest, FilesThatFailAmongManyAreToldInOneMessage) {
    struct Case {
        Way way;
        i32 broken, good;
    } const cases[] = {{Drop, 3, 1}, {HandOver, 1, 1}, {CommandLine, 14, 0}, {HandOver, 2, 2}};
    i32 run = 0;
    for (const Case &c : cases) {
        run++;
        std::vector<std::wstring> broken, paths;
        std::vector<std::wstring> good = Pictures(L"good" + std::to_wstring(run), c.good);
        for (i32 i = 0; i < c.broken; i++) {
            broken.push_back(Broken(L"broken" + std::to_wstring(run) + L"-" + std::to_wstring(i) + L".png"));
            paths.push_back(broken.back());
            if (i < c.good) paths.push_back(good[i]);
        }
        // One failure reads as it always did.
        std::wstring expected = c.broken == 1 ? L"This file could not be opened.\n\n" + broken[0] : FailureList(broken);
        GuiExpectMessageBox(c.broken == 1 ? broken[0].c_str() : L"files could not be opened", IDOK);
        Deliver(c.way, paths);
        const char *how = kWayNames[c.way];
        ASSERT_TRUE(GuiPumpUntil([&] { return GuiPendingExpectations() == 0 && gApp.docCount == c.good; }, how));
        ASSERT_FALSE(GuiDialogsSeen().empty());
        EXPECT_EQ(GuiDialogsSeen().size(), 1u) << how << ": one message";
        EXPECT_EQ(GuiDialogsSeen().back(), L"Velmora\n" + expected) << how;
    }
}

// Another program hands over files while the message about a file it handed over earlier is
// up. They wait until the box has closed and open in the order they came; the failure among
// them is told in a box of its own, after the first one has gone.
TEST_F(OpenQueueTest, FilesHandedOverWhileAMessageBoxIsUpOpenAfterItClosesInOrder) {
    GuiStart start;
    start.ini = kNoBrowse;
    GuiStartApp(start);
    std::vector<std::wstring> good = Pictures(L"handed", 2);
    std::wstring first = Broken(L"first.png"), later = Broken(L"later.png");
    HWND firstBox = nullptr;
    i32 tabsDuringBox = -1;
    size_t boxesDuringBox = 0;
    bool firstGoneBeforeSecond = false;
    GuiExpectDialog(L"#32770", first.c_str(), [&](HWND box) {
        firstBox = box;
        for (const std::wstring &p : {good[0], later, good[1]}) EXPECT_EQ(HandOverPath(p), 1);
        tabsDuringBox = gApp.docCount;
        boxesDuringBox = GuiDialogsSeen().size();
        GuiPressButton(box, IDOK);
    });
    GuiExpectDialog(L"#32770", later.c_str(), [&](HWND box) {
        firstGoneBeforeSecond = !IsWindow(firstBox);
        GuiPressButton(box, IDOK);
    });
    HandOverPath(first);
    ASSERT_TRUE(GuiPumpUntil([&] { return GuiPendingExpectations() == 0 && gApp.docCount == 2; }, "the files"));
    EXPECT_EQ(tabsDuringBox, 0) << "a file opened inside the box";
    EXPECT_EQ(boxesDuringBox, 1u) << "a box came up inside the box";
    EXPECT_TRUE(firstGoneBeforeSecond);
    EXPECT_TRUE(TitlesAre(good));
    EXPECT_EQ(GuiDialogsSeen().size(), 2u);
}

}  // namespace
