// The Batch Conversion dialog driven as a user drives it: folders typed, types chosen, "Start"
// pressed; the status line and the progress bar followed while the worker is held inside its
// first file, "Stop", the report box, the checks before a run, and the "Batch" settings saved
// on every close.
#include "dialogs/batch_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>

#include "files/atomic_file.h"
#include "files/batch.h"
#include "files/read_cancel.h"
#include "tests/dialogs/dialog_script.h"
#include "tests/support/other_process.h"
#include "tests/support/test_data.h"

using namespace dlgtest;
namespace fs = std::filesystem;

namespace {

// The worker is held in its first file (just before the output takes its name) until the test
// lets it go, so the dialog can be looked at while a file is in progress.
HANDLE gHeld, gRelease;
void HoldFirstFile(const char *step, const wchar_t *) {
    if (strcmp(step, "replace") != 0 || WaitForSingleObject(gHeld, 0) == WAIT_OBJECT_0) return;
    SetEvent(gHeld);
    WaitForSingleObject(gRelease, 20000);
}

// The worker is held at the first row its reader decodes, where a Stop can reach it.
void HoldFirstRow() {
    if (WaitForSingleObject(gHeld, 0) == WAIT_OBJECT_0) return;
    SetEvent(gHeld);
    WaitForSingleObject(gRelease, 20000);
}

// Every listing of a folder, by the thread that made it.
std::atomic<i32> gUiListings, gWorkerListings;
DWORD gUiThread;
void CountListing(const wchar_t *) { (GetCurrentThreadId() == gUiThread ? gUiListings : gWorkerListings)++; }

// The status line above the progress bar, and a script step's condition on it.
std::wstring Status(HWND d) { return Text(Item(d, 20)); }
std::function<bool(HWND)> StatusIs(const wchar_t *text) {
    return [text](HWND d) { return Status(d) == text; };
}
i32 ProgressPos(HWND d) { return (i32)SendMessageW(Item(d, 21), PBM_GETPOS, 0, 0); }
i32 ProgressMax(HWND d) { return (i32)SendMessageW(Item(d, 21), PBM_GETRANGE, FALSE, 0); }
std::wstring Button(HWND d, int id) { return Text(GetDlgItem(d, id)); }

class BatchDialog : public DialogTest {
  protected:
    fs::path dir;
    std::wstring src, dest;  // dest is one level below an existing folder: created by a run
    void SetUp() override {
        DialogTest::SetUp();
        dir = fs::temp_directory_path() /
              (std::string("velmora-batchdlg-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src");
        src = (dir / "src").wstring();
        dest = (dir / "out").wstring();
        for (const char *name : {"a.png", "b.png", "c.png"})
            CopyFileW(DataPath("batch/quad-png.png").c_str(), (dir / "src" / name).wstring().c_str(), FALSE);
        gHeld = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        gRelease = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    void TearDown() override {
        SetEvent(gRelease);
        AtomicFileSetStepHook(nullptr);
        ReadCancelSetPollHook(nullptr);
        BatchSetListHook(nullptr);
        CloseHandle(gHeld);
        CloseHandle(gRelease);
        fs::remove_all(dir);
        DialogTest::TearDown();
    }
    // The script's opening: the dialog, with the source and destination folders typed in.
    Script &WithFolders(Script &s) {
        return s.WaitDialog(L"Batch Conversion").SetText(1, src.c_str()).SetText(5, dest.c_str());
    }
};

TEST_F(BatchDialog, ARunShowsItsProgressAndReportsTheCounts) {
    CopyFileW(DataPath("fileops/truncated.png").c_str(), (dir / "src" / "broken.png").wstring().c_str(), FALSE);
    AtomicFileSetStepHook(HoldFirstFile);
    std::wstring report, matching;
    Script s;
    s.WaitDialog(L"Batch Conversion")
        .SetText(1, src.c_str())
        .Do([](HWND d) { ChooseEntry(d, 3, BatchSourcePng); })
        .Do([&](HWND d) { matching = Text(Item(d, 4)); })
        .SetText(5, dest.c_str())
        .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputWebp); })
        .Ok()
        .Until(StatusIs(L"Now converting file 1 of 4: a.png"))
        .Do([](HWND d) {
            EXPECT_EQ(Button(d, IDOK), L"Stop");
            EXPECT_EQ(Button(d, IDCANCEL), L"Close");
            EXPECT_FALSE(IsWindowEnabled(Item(d, 1)));
            EXPECT_FALSE(IsWindowEnabled(Item(d, 7)));
            EXPECT_EQ(ProgressPos(d), 0);
            EXPECT_EQ(ProgressMax(d), 4);
            SetEvent(gRelease);
        })
        .AnswerBox(IDOK, &report)
        .Do([](HWND d) {
            EXPECT_EQ(Status(d), L"Batch Conversion Complete");
            EXPECT_EQ(ProgressPos(d), 4);
            EXPECT_EQ(Button(d, IDOK), L"Start");
            EXPECT_TRUE(IsWindowEnabled(Item(d, 1)));
        })
        .Cancel();
    s.Start();
    EXPECT_EQ(DlgBatchConversion(owner()), 1);
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(matching, L"4 matching files in this folder");
    EXPECT_EQ(report, L"Batch Conversion Complete.\n\n3 files converted.\n1 could not be converted (first: broken.png).");
    for (const char *name : {"a.webp", "b.webp", "c.webp"}) EXPECT_TRUE(fs::exists(dir / "out" / name)) << name;
    EXPECT_FALSE(fs::exists(dir / "out" / "broken.webp"));
}

TEST_F(BatchDialog, StopShowsStoppingUntilTheFileInProgressIsDone) {
    AtomicFileSetStepHook(HoldFirstFile);
    std::wstring report, stopping;
    Script s;
    WithFolders(s)
        .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputBmp); })
        .Ok()
        .Until(StatusIs(L"Now converting file 1 of 3: a.png"))
        .Ok()  // "Stop"
        .Until(StatusIs(L"Stopping\u2026"))
        .Do([&](HWND d) {
            stopping = Button(d, IDOK);
            SetEvent(gRelease);
        })
        .AnswerBox(IDOK, &report)
        .Do([](HWND d) {
            EXPECT_EQ(Status(d), L"Batch Conversion stopped");
            EXPECT_EQ(ProgressPos(d), 1);
            EXPECT_EQ(ProgressMax(d), 3);
        })
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(stopping, L"Stop");
    EXPECT_EQ(report, L"Batch Conversion stopped.\n\n1 file converted.");
    EXPECT_TRUE(fs::exists(dir / "out" / "a.bmp"));
    EXPECT_FALSE(fs::exists(dir / "out" / "b.bmp"));
}

TEST_F(BatchDialog, StartChecksTheFoldersAndTheFilesFirst) {
    std::wstring missing = (dir / "missing").wstring();
    std::wstring twoLevels = (dir / "x" / "y").wstring();
    std::wstring noSource, noDest, cannotCreate, noFiles, intoItself;
    Script s;
    s.WaitDialog(L"Batch Conversion")
        .SetText(1, missing.c_str())
        .Do([](HWND d) { EXPECT_EQ(Text(Item(d, 4)), L"Choose a source folder."); })
        .SetText(5, L"")
        .Ok()
        .AnswerBox(IDOK, &noSource)
        .SetText(1, src.c_str())
        .Ok()
        .AnswerBox(IDOK, &noDest)
        .SetText(5, twoLevels.c_str())
        .Ok()
        .AnswerBox(IDOK, &cannotCreate)
        .SetText(5, src.c_str())
        .Do([](HWND d) { ChooseEntry(d, 3, BatchSourceGif); })
        .Do([](HWND d) { EXPECT_EQ(Text(Item(d, 4)), L"0 matching files in this folder"); })
        .Ok()
        .AnswerBox(IDOK, &noFiles)
        .Do([](HWND d) {
            ChooseEntry(d, 3, BatchSourcePng);
            ChooseEntry(d, 7, BatchOutputPng);
        })
        .Ok()
        .AnswerBox(IDOK, &intoItself)
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(noSource, L"Choose a source folder that exists.");
    EXPECT_EQ(noDest, L"Choose a destination folder.");
    EXPECT_EQ(cannotCreate, L"The destination folder does not exist and could not be created.");
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_EQ(noFiles, L"There are no files of that type in the source folder.");
    EXPECT_EQ(intoItself,
              L"Batch Conversion Complete.\n\n0 files converted.\n3 skipped (the source and destination are the same file).");
}

TEST_F(BatchDialog, ChoicesAreSavedWhenClosedWithoutConverting) {
    std::wstring closeText;
    Script s;
    s.WaitDialog(L"Batch Conversion")
        .Until([](HWND d) { return Button(d, IDCANCEL) == L"Close"; })
        .Do([](HWND d) {
            EXPECT_EQ(Button(d, IDOK), L"Start");
            // JPEG, the first choice, shows its page only.
            EXPECT_TRUE(IsWindowVisible(Item(d, 11)));
            EXPECT_FALSE(IsWindowVisible(Item(d, 12)));
        })
        .SetText(1, L"C:\\")
        .SetText(5, L"D:\\Converted\\ / ")
        .Do([](HWND d) {
            ChooseEntry(d, 3, BatchSourceTiff);
            ChooseEntry(d, 7, BatchOutputWebp);
            EXPECT_TRUE(IsWindowVisible(Item(d, 12)));
            EXPECT_FALSE(IsWindowVisible(Item(d, 11)));
            SetCheck(d, 13, true);
            SetCheck(d, 10, true);
            TypeSliderValue(d, 12, L"42");
            TypeSliderValue(d, 11, L"77");
        })
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(ReadSetting(L"Batch", L"Source"), L"C:\\");
    EXPECT_EQ(ReadSetting(L"Batch", L"Dest"), L"D:\\Converted");
    EXPECT_EQ(ReadSetting(L"Batch", L"SrcType"), L"5");
    EXPECT_EQ(ReadSetting(L"Batch", L"DstFmt"), L"5");
    EXPECT_EQ(ReadSetting(L"Batch", L"Png256"), L"1");
    EXPECT_EQ(ReadSetting(L"Batch", L"WebpLossless"), L"1");
    EXPECT_EQ(ReadSetting(L"Batch", L"WebpQuality"), L"42");
    EXPECT_EQ(ReadSetting(L"Batch", L"JpegQuality"), L"77");

    // The next opening starts from them.
    IniSetInt(L"Batch", L"SrcType", 99);
    Script t;
    t.WaitDialog(L"Batch Conversion")
        .Do([](HWND d) {
            EXPECT_EQ(Text(Item(d, 1)), L"C:\\");
            EXPECT_EQ(SendMessageW(Item(d, 3), CB_GETCURSEL, 0, 0), 10);  // clamped into the list
            EXPECT_EQ(SendMessageW(Item(d, 7), CB_GETCURSEL, 0, 0), 5);
            EXPECT_TRUE(IsWindowVisible(Item(d, 12)));
            EXPECT_EQ(Text(GetDlgItem(d, 12 + DlgItemIdOffset + DlgValueBoxOffset)), L"42");
        })
        .Cancel();
    t.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(t.Finished());
}

// Typing the source folder does not list it at every keystroke: the count comes once, a moment
// after the typing stops, and Start leaves the listing to the worker.
TEST_F(BatchDialog, TheFolderIsCountedOnceTypingStopsAndListedByTheWorker) {
    gUiThread = GetCurrentThreadId();
    gUiListings = 0;
    gWorkerListings = 0;
    BatchSetListHook(CountListing);
    i32 listedWhileTyping = -1;
    std::wstring report;
    Script s;
    s.WaitDialog(L"Batch Conversion")
        .SetText(1, L"")
        .Do([&](HWND d) {
            gUiListings = 0;
            // One change a keystroke, as the edit box reports them while a user types.
            for (size_t n = 1; n <= src.size(); n++) SetWindowTextW(Item(d, 1), src.substr(0, n).c_str());
            listedWhileTyping = gUiListings;
        })
        .Until([](HWND d) { return Text(Item(d, 4)) == L"3 matching files in this folder"; })
        .Do([](HWND d) {
            EXPECT_EQ(gUiListings, 1);
            gUiListings = 0;
        })
        .SetText(5, dest.c_str())
        .Ok()
        .AnswerBox(IDOK, &report)
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(listedWhileTyping, 0);
    EXPECT_EQ(gUiListings, 0) << "Start listed the folder on the interface thread";
    EXPECT_EQ(gWorkerListings, 1);
    EXPECT_EQ(report, L"Batch Conversion Complete.\n\n3 files converted.");
}

// Closing the dialog while a file is being written stops the run without freezing the window:
// it shows "Stopping…" and keeps handling messages until the worker is done, then closes.
TEST_F(BatchDialog, ClosingWhileAFileIsWrittenKeepsTheWindowResponsive) {
    AtomicFileSetStepHook(HoldFirstFile);
    bool visibleWhileStopping = false;
    Script s;
    WithFolders(s)
        .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputBmp); })
        .Ok()
        .Until(StatusIs(L"Now converting file 1 of 3: a.png"))
        .Cancel()  // "Close"
        .Until(StatusIs(L"Stopping\u2026"))
        .Do([&](HWND d) {
            // This step runs on the interface thread: the window is still served.
            visibleWhileStopping = IsWindowVisible(d) != 0;
            SetEvent(gRelease);
        });
    s.Start();
    EXPECT_EQ(DlgBatchConversion(owner()), 1);
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(visibleWhileStopping);
    EXPECT_TRUE(fs::exists(dir / "out" / "a.bmp"));
    EXPECT_FALSE(fs::exists(dir / "out" / "b.bmp"));
}

// Stop while a slow file is being read: the reader gives it up at its next row, so the run
// ends at once, with nothing written for it.
TEST_F(BatchDialog, StopAbandonsTheFileBeingRead) {
    for (const char *name : {"a.png", "b.png", "c.png"}) fs::remove(dir / "src" / name);
    for (const char *name : {"a.psd", "b.psd"})
        CopyFileW(DataPath("psd/im-rgb-rle.psd").c_str(), (dir / "src" / name).wstring().c_str(), FALSE);
    ReadCancelSetPollHook(HoldFirstRow);
    std::wstring report;
    Script s;
    WithFolders(s)
        .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputBmp); })
        .Ok()
        .Until([](HWND d) {
            return Status(d) == L"Now converting file 1 of 2: a.psd" &&
                   WaitForSingleObject(gHeld, 0) == WAIT_OBJECT_0;
        })
        .Ok()  // "Stop"
        .Until(StatusIs(L"Stopping\u2026"))
        .Do([](HWND) { SetEvent(gRelease); })
        .AnswerBox(IDOK, &report)
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(report, L"Batch Conversion stopped.\n\n0 files converted.");
    EXPECT_FALSE(fs::exists(dir / "out" / "a.bmp"));
}

// A worker the system cannot start is reported as such, not as a folder without files, and
// the dialog is ready for another try.
TEST_F(BatchDialog, AStartThatFailsIsReportedAsSuch) {
    std::wstring report;
    Script s;
    WithFolders(s)
        .Do([](HWND) { BatchFailNextStart(); })
        .Ok()
        .AnswerBox(IDOK, &report)
        .Do([](HWND d) {
            EXPECT_EQ(Button(d, IDOK), L"Start");
            EXPECT_TRUE(IsWindowEnabled(Item(d, 1)));
        })
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(report, L"The conversion could not be started: the system could not create a worker thread.");
}

// A quit message that ends the dialog's loop while a file is being written: the worker is
// waited for with the messages still served (the script's next step runs meanwhile), and the
// quit message comes through afterwards for the main loop.
TEST_F(BatchDialog, AQuitWhileRunningWaitsForTheWorkerWithoutFreezing) {
    AtomicFileSetStepHook(HoldFirstFile);
    Script s;
    WithFolders(s)
        .Ok()
        .Until(StatusIs(L"Now converting file 1 of 3: a.png"))
        .Do([](HWND) { PostQuitMessage(7); })
        .Do([](HWND) { SetEvent(gRelease); });
    s.Start();
    EXPECT_EQ(DlgBatchConversion(owner()), 1);
    EXPECT_TRUE(s.Finished());
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 7u);
    EXPECT_TRUE(IsWindowEnabled(owner()));
    EXPECT_TRUE(fs::exists(dir / "out" / "a.jpg"));
    EXPECT_FALSE(fs::exists(dir / "out" / "b.jpg"));
}

TEST(BatchDialogFolders, TrimmingKeepsADriveRoot) {
    struct Case {
        const wchar_t *in, *out;
    } cases[] = {
        {L"C:\\Pictures\\", L"C:\\Pictures"}, {L"C:\\Pictures \\/ ", L"C:\\Pictures"},
        {L"C:\\", L"C:\\"},                   {L"C:\\\\", L"C:\\"},
        {L"C:/", L"C:/"},                     {L"ab\\", L"ab"},
        {L"\\\\\\", L""},                     {L"", L""},
        {L"D:\\a b", L"D:\\a b"},
    };
    for (const Case &c : cases) {
        wchar_t buf[64];
        wcscpy(buf, c.in);
        DlgTrimFolderPath(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

}  // namespace
