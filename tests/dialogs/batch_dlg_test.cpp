// The Batch Conversion dialog driven as a user drives it: folders typed, types chosen, "Start"
// pressed; the status line and the progress bar followed while the worker is held inside its
// first file, "Stop" and "Close" answered at once while it is held there, the report box, the
// checks before a run, and the "Batch" settings saved on every close.
#include "dialogs/batch_dlg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "files/batch.h"
#include "files/codec/read_cancel.h"
#include "shell/jobs.h"
#include "shell/posted_filter.h"
#include "tests/dialogs/dialog_script.h"
#include "tests/support/folder_names.h"
#include "tests/support/hold_gate.h"
#include "tests/support/other_process.h"
#include "tests/support/test_data.h"

using namespace dlgtest;
namespace fs = std::filesystem;

namespace {

// The worker is held once, until the test lets it go, at the point each hook names. Held there
// it does not look at a stop, as inside a system decoder.
std::optional<HoldGate> gGate;
bool Held() { return gGate->Holding(); }

// The test's own thread, which runs the dialog (and writes the settings).
DWORD gUiThread;

// Held in the first file at the first time its writer comes to gHoldStep: by default just
// before the output takes its name. The settings file, which the dialog's thread writes the
// same way, is let through.
const char *gHoldStep = "replace";
void HoldFirstStep(const char *step, const wchar_t *) {
    if (GetCurrentThreadId() != gUiThread && strcmp(step, gHoldStep) == 0) gGate->Hold();
}

// Held at the first row a reader decodes.
void HoldFirstRow() { gGate->Hold(); }

// Every listing of a folder, by the thread that made it.
std::atomic<i32> gUiListings, gWorkerListings;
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
        gGate.emplace();
        gHoldStep = "replace";
        gUiThread = GetCurrentThreadId();
    }
    void TearDown() override {
        gGate->Release();
        // A worker that a stop or a close let go ends by itself once released.
        EXPECT_TRUE(PumpUntil([] { return JobRunningCount() == 0; }, 20000)) << "a worker never ended";
        AtomicFileSetStepHook(nullptr);
        ReadCancelSetPollHook(nullptr);
        BatchSetListHook(nullptr);
        gGate.reset();
        fs::remove_all(dir);
        DialogTest::TearDown();
    }
    // The script's opening: the dialog, with the source and destination folders typed in.
    Script &WithFolders(Script &s) {
        return s.WaitDialog(L"Batch Conversion").SetText(1, src.c_str()).SetText(5, dest.c_str());
    }
    // Then a run to BMP, stopped while its worker is held where the status line reads status;
    // the report box is answered and its text kept.
    Script &StoppedWhileHeld(Script &s, const wchar_t *status, std::wstring *report) {
        return WithFolders(s)
            .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputBmp); })
            .Ok()
            .Until([status](HWND d) { return Status(d) == status && Held(); })
            .Ok()  // "Stop"
            .AnswerBox(IDOK, report);
    }
    // Stops the run as StoppedWhileHeld does, checks the dialog as the report is answered with
    // `atReport`, then lets the worker go and closes the dialog once no job runs. True when the
    // worker was still held as the report came, that is when the report did not wait for it.
    bool StopWhileHeld(const wchar_t *status, std::wstring *report, std::function<void(HWND)> atReport = nullptr) {
        bool heldAtReport = false;
        Script s;
        StoppedWhileHeld(s, status, report)
            .Do([&](HWND d) {
                heldAtReport = Held();
                if (atReport) atReport(d);
                gGate->Release();
            })
            .Until([](HWND) { return JobRunningCount() == 0; })
            .Cancel();
        s.Start();
        DlgBatchConversion(owner());
        EXPECT_TRUE(s.Finished());
        return heldAtReport;
    }
};

TEST_F(BatchDialog, ARunShowsItsProgressAndReportsTheCounts) {
    CopyFileW(DataPath("fileops/truncated.png").c_str(), (dir / "src" / "broken.png").wstring().c_str(), FALSE);
    AtomicFileSetStepHook(HoldFirstStep);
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
            gGate->Release();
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

// A second run shows itself as soon as "Start" is pressed: no "Complete" and no full bar of the
// run before, neither at once nor while its first file's read is held and cannot finish.
TEST_F(BatchDialog, AStartShowsTheNewRunAtOnceAndNotThePreviousOnesEnd) {
    for (const char *name : {"a.png", "b.png", "c.png"}) fs::remove(dir / "src" / name);
    for (const char *name : {"a.psd", "b.psd"})
        CopyFileW(DataPath("psd/im-rgb-rle.psd").c_str(), (dir / "src" / name).wstring().c_str(), FALSE);
    std::wstring first, second, atStart, whileHeld;
    i32 atStartPos = -1, whileHeldPos = -1, whileHeldMax = -1;
    Script s;
    WithFolders(s)
        .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputPng); })
        .Ok()
        .AnswerBox(IDOK, &first)
        .Do([&](HWND d) {
            EXPECT_EQ(Status(d), L"Batch Conversion Complete");
            EXPECT_EQ(ProgressPos(d), 2);
            ReadCancelSetPollHook(HoldFirstRow);
            // "Start", handled before the next line: what the dialog shows once the click is.
            SendMessageW(GetDlgItem(d, IDOK), BM_CLICK, 0, 0);
            atStart = Status(d);
            atStartPos = ProgressPos(d);
        })
        // Held in its first file, once the dialog's poll has shown more than the listing.
        .Until([](HWND d) { return Held() && Status(d) != L"Looking for files\u2026"; })
        .Do([&](HWND d) {
            whileHeld = Status(d);
            whileHeldPos = ProgressPos(d);
            whileHeldMax = ProgressMax(d);
            gGate->Release();
        })
        .AnswerBox(IDOK, &second)
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(first, L"Batch Conversion Complete.\n\n2 files converted.");
    // The worker may have listed the folder by then.
    EXPECT_TRUE(atStart == L"Looking for files\u2026" || atStart == L"Now converting file 1 of 2: a.psd") << atStart;
    EXPECT_EQ(atStartPos, 0);
    EXPECT_EQ(whileHeld, L"Now converting file 1 of 2: a.psd");
    EXPECT_EQ(whileHeldPos, 0);
    EXPECT_EQ(whileHeldMax, 2);
    EXPECT_EQ(second, L"Batch Conversion Complete.\n\n2 files converted.");
}

// The worker held while it lists the source folder (not the dialog's own count).
void HoldWorkerListing(const wchar_t *) {
    if (GetCurrentThreadId() != gUiThread) gGate->Hold();
}

// Stop while the worker is held: while it lists the folder, and at each step of the first
// output's writer. The dialog reports a stopped run at once (not a folder without matching
// files), and what the report counts is what the folder holds once the worker has ended in the
// background: the output being written is not put in place, and no other file is started.
TEST_F(BatchDialog, AStopReportsAStoppedRunThatCountsWhatTheFolderHolds) {
    struct Case {
        const char *step;  // the writer's step held at; null: the listing
        const wchar_t *status;
        i32 progressMax;
    } cases[] = {{nullptr, L"Looking for files\u2026", 1},
                 {"flush", L"Now converting file 1 of 3: a.png", 3},
                 {"replace", L"Now converting file 1 of 3: a.png", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.step ? c.step : "listing");
        fs::remove_all(dir / "out");
        gGate.emplace();
        if (c.step) {
            gHoldStep = c.step;
            AtomicFileSetStepHook(HoldFirstStep);
        } else {
            BatchSetListHook(HoldWorkerListing);
        }
        std::wstring report;
        bool heldAtReport = StopWhileHeld(c.status, &report, [&](HWND d) {
            EXPECT_EQ(Status(d), L"Batch Conversion stopped");
            EXPECT_EQ(ProgressPos(d), 0);
            EXPECT_EQ(ProgressMax(d), c.progressMax);
            EXPECT_EQ(Button(d, IDOK), L"Start");
            EXPECT_TRUE(IsWindowEnabled(Item(d, 1)));
        });
        AtomicFileSetStepHook(nullptr);
        BatchSetListHook(nullptr);
        EXPECT_TRUE(heldAtReport) << "the report waited for the worker";
        EXPECT_EQ(report, L"Batch Conversion stopped.\n\n0 files converted.");
        EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{}) << "the folder holds what the report did not count";
    }
}

// Held at the n-th try of an output's replace: the step that names the output itself.
std::wstring gHoldOutput;
i32 gHoldTry;
std::atomic<i32> gOutputTries;
void HoldAtOutputTry(const char *step, const wchar_t *path) {
    if (strcmp(step, "replace") == 0 && _wcsicmp(path, gHoldOutput.c_str()) == 0 && ++gOutputTries == gHoldTry)
        gGate->Hold();
}

// Stop while the first output waits to take its name: at its first try, and at a later one
// while another program (a scanner, a viewer) holds the old file open so that it cannot be
// replaced yet. The dialog reports the run stopped at once, without waiting for the tries, and
// the report counts what the folder holds: the old file stays as it was, no temporary file is
// left, and no other file is started.
TEST_F(BatchDialog, AStopReportsAtOnceWhileAnOutputWaitsToTakeItsName) {
    struct Case {
        const char *what;
        bool oldFileHeld;
        i32 holdTry;
    } cases[] = {{"the first try", false, 1}, {"a try while the old file is held", true, 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "out");
        fs::path old = dir / "out" / "a.bmp";
        std::ofstream(old, std::ios::binary) << "old";
        HANDLE holder = c.oldFileHeld ? CreateFileW(old.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)
                                      : INVALID_HANDLE_VALUE;
        ASSERT_EQ(holder != INVALID_HANDLE_VALUE, c.oldFileHeld);
        gGate.emplace();
        gHoldOutput = old.wstring();
        gHoldTry = c.holdTry;
        gOutputTries = 0;
        AtomicFileSetStepHook(HoldAtOutputTry);
        std::wstring report;
        bool heldAtReport = StopWhileHeld(L"Now converting file 1 of 3: a.png", &report);
        AtomicFileSetStepHook(nullptr);
        if (holder != INVALID_HANDLE_VALUE) CloseHandle(holder);
        EXPECT_TRUE(heldAtReport) << "the report waited for the output";
        EXPECT_EQ(report, L"Batch Conversion stopped.\n\n0 files converted.");
        EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{"a.bmp"});
        std::ifstream in(old, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
    }
}

// A file refused for what reading it would cost is counted with the failures and named as such:
// the report says that it would take too much to open, not merely that it failed.
TEST_F(BatchDialog, TheReportNamesTheFilesTooCostlyToOpen) {
    CopyFileW(DataPath("fileops/truncated.png").c_str(), (dir / "src" / "broken.png").wstring().c_str(), FALSE);
    CopyFileW(HostilePath("png-1bit-32768.png").c_str(), (dir / "src" / "huge.png").wstring().c_str(), FALSE);
    std::wstring report;
    Script s;
    WithFolders(s).Do([](HWND d) { ChooseEntry(d, 7, BatchOutputPng); }).Ok().AnswerBox(IDOK, &report).Cancel();
    s.Start();
    EXPECT_EQ(DlgBatchConversion(owner()), 1);
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(report, L"Batch Conversion Complete.\n\n3 files converted.\n2 could not be converted (first: "
                      L"broken.png).\n1 of them would take too much memory or time to open (first: huge.png).");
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

// Closing the dialog while its worker is inside a file, being written or being read: the
// dialog closes at once. The worker puts no output of that file in place, whether it was being
// written or read, and starts no other file.
TEST_F(BatchDialog, ClosingWhileAFileIsWrittenOrReadClosesAtOnce) {
    struct Case {
        const char *source;  // fixture copied as a.<ext> and b.<ext>
        const char *ext;
        bool write;          // held while the output is written, else while the source is read
    } cases[] = {{"batch/quad-png.png", ".png", true}, {"psd/im-rgb-rle.psd", ".psd", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.ext);
        fs::remove_all(dir / "src");
        fs::remove_all(dir / "out");
        fs::create_directories(dir / "src");
        for (const char *name : {"a", "b"})
            CopyFileW(DataPath(c.source).c_str(), (dir / "src" / (std::string(name) + c.ext)).wstring().c_str(), FALSE);
        gGate.emplace();
        if (c.write)
            AtomicFileSetStepHook(HoldFirstStep);
        else
            ReadCancelSetPollHook(HoldFirstRow);
        Script s;
        WithFolders(s)
            .Do([](HWND d) { ChooseEntry(d, 7, BatchOutputBmp); })
            .Ok()
            .Until([](HWND d) { return Status(d).rfind(L"Now converting file 1 of 2: a.", 0) == 0 && Held(); })
            .Cancel();  // "Close"
        s.Start();
        EXPECT_EQ(DlgBatchConversion(owner()), 1);
        EXPECT_TRUE(s.Finished());
        EXPECT_TRUE(Held()) << "the dialog waited for the file in progress";
        gGate->Release();
        EXPECT_TRUE(PumpUntil([] { return JobRunningCount() == 0; }, 20000));
        AtomicFileSetStepHook(nullptr);
        ReadCancelSetPollHook(nullptr);
        EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{});
    }
}

// Stop while the worker is inside a read that cannot be interrupted: the dialog reports the
// run stopped at once and a new run starts at once, its first read waiting for the held one
// rather than decoding beside it. What the held read brings back is dropped, and the old
// worker touches nothing the new run shows.
std::optional<HoldGate> gWriteGate;
void HoldFirstWrite(const char *step, const wchar_t *) {
    if (strcmp(step, "replace") == 0 && gWriteGate) gWriteGate->Hold();
}

TEST_F(BatchDialog, StopWhileAFileIsReadReportsAtOnceAndANewRunMayStart) {
    for (const char *name : {"a.png", "b.png", "c.png"}) fs::remove(dir / "src" / name);
    for (const char *name : {"a.psd", "b.psd"})
        CopyFileW(DataPath("psd/im-rgb-rle.psd").c_str(), (dir / "src" / name).wstring().c_str(), FALSE);
    gWriteGate.emplace();
    ReadCancelSetPollHook(HoldFirstRow);
    AtomicFileSetStepHook(HoldFirstWrite);
    std::wstring stopped, complete;
    bool heldAtReport = false, newRunWaited = false, oldEndedDuringNewRun = false;
    Script s;
    StoppedWhileHeld(s, L"Now converting file 1 of 2: a.psd", &stopped)
        .Do([&](HWND d) {
            heldAtReport = Held();
            EXPECT_EQ(Status(d), L"Batch Conversion stopped");
            ChooseEntry(d, 7, BatchOutputPng);
        })
        .Ok()  // "Start" again, the first worker still in its read
        .Until([](HWND d) { return Status(d) == L"Now converting file 1 of 2: a.psd"; })
        .Do([&](HWND d) {
            newRunWaited = Held() && !gWriteGate->Reached() && Button(d, IDOK) == L"Stop";
            gGate->Release();
        })
        .Until([](HWND) { return gWriteGate->Reached(); })
        .Until([](HWND) { return JobRunningCount() == 1; })  // the first worker has ended
        .Do([&](HWND d) {
            oldEndedDuringNewRun = Button(d, IDOK) == L"Stop";
            gWriteGate->Release();
        })
        .AnswerBox(IDOK, &complete)
        .Cancel();
    s.Start();
    DlgBatchConversion(owner());
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(heldAtReport) << "the report waited for the read";
    EXPECT_TRUE(newRunWaited);
    EXPECT_TRUE(oldEndedDuringNewRun);
    EXPECT_EQ(stopped, L"Batch Conversion stopped.\n\n0 files converted.");
    EXPECT_EQ(complete, L"Batch Conversion Complete.\n\n2 files converted.");
    EXPECT_EQ(NamesIn(dir / "out"), (std::vector<std::string>{"a.png", "b.png"})) << "the held read was written";
    gWriteGate.reset();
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

// A quit message that ends the dialog's loop while a file is being written: the dialog ends at
// once and the quit message comes through for the main loop; the worker puts no output of that
// file in place and starts no other.
TEST_F(BatchDialog, AQuitWhileRunningEndsTheDialogAtOnceAndPassesTheQuitOn) {
    AtomicFileSetStepHook(HoldFirstStep);
    Script s;
    WithFolders(s)
        .Ok()
        .Until([](HWND d) { return Status(d) == L"Now converting file 1 of 3: a.png" && Held(); })
        .Do([](HWND) { PostedFilterQuit(7); });  // the program's own request
    s.Start();
    EXPECT_EQ(DlgBatchConversion(owner()), 1);
    EXPECT_TRUE(s.Finished());
    EXPECT_TRUE(Held()) << "the dialog waited for the file in progress";
    MSG quit;
    EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    EXPECT_EQ(quit.wParam, 7u);
    EXPECT_TRUE(IsWindowEnabled(owner()));
    gGate->Release();
    EXPECT_TRUE(PumpUntil([] { return JobRunningCount() == 0; }, 20000));
    EXPECT_EQ(NamesIn(dir / "out"), std::vector<std::string>{});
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
