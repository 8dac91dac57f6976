// The external programs: the Upscayl engine and Photoshop played by a stand-in program built
// with the tests (tests/tools/ext_standin.cpp), the engine's command line, its result opened
// in a new tab, its failures reported with its last output line, one job at a time, and the
// menu items' enabling.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <string>

#include "dialogs/dialog.h"
#include "engine/document.h"
#include "files/external.h"
#include "files/fileops.h"
#include "shell/mainwnd.h"
#include "shell/tabs.h"
#include "tests/support/delete_tree.h"
#include "tests/support/gui_harness.h"

namespace {

// Host paths show on Wine as drive Z:.
std::wstring HostPath(const std::string &s) {
    // Turns a host path into a drive-Z: path: "Z:" is put in front and each '/' becomes '\\', so
    // "/tmp/a" becomes "Z:\\tmp\\a".
    std::wstring w = L"Z:";
    // The cast through unsigned char widens each byte to the code point of the same value (0 to
    // 255), with no sign extension.
    for (char c : s) w += c == '/' ? L'\\' : (wchar_t)(unsigned char)c;
    return w;
}

// Joins the test data folder and a sub-path given with '/', then converts it, so "codecs/rgba.png"
// ends up under Z: with backslashes.
std::wstring DataPath(const char *sub) { return HostPath(std::string(VELMORA_TEST_DATA) + "/" + sub); }

// Reads the whole file as bytes and decodes it as UTF-8; a file that is missing or not yet written
// reads as empty, and the pumps below rely on that to wait for the engine's files.
std::wstring ReadUtf8(const std::wstring &path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The first call, with no buffer, only counts the wide characters needed; the second fills a
    // string of exactly that length.
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w((size_t)n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), w.data(), n);
    return w;
}

// True for any existing name, file or folder alike.
bool Exists(const std::wstring &path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void Touch(const std::wstring &path) {
    // CREATE_ALWAYS creates the file, or truncates an existing one to zero bytes; only its
    // existence matters to the code under test.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    CloseHandle(h);
}

// Overwrites an existing target (FALSE); a failed ASSERT here returns only from this helper, so
// the calling test goes on.
void Copy(const std::wstring &from, const std::wstring &to) { ASSERT_TRUE(CopyFileW(from.c_str(), to.c_str(), FALSE)); }

// Normalizes the path, resolving "." and ".." parts, so that expected folder paths compare equal
// however the code under test built them.
std::wstring Canonical(const std::wstring &path) {
    wchar_t full[MAX_PATH];
    GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// An installation as Upscayl's own setup lays it out: the application, the engine in
// resources\bin and the models folder beside bin. Returns the application's path.
std::wstring MakeUpscaylInstall(const wchar_t *name) {
    // Each GuiScratchPath call with true yields a folder, made parent first, so resources exists
    // before bin and models.
    std::wstring app = GuiScratchPath(name, true);
    GuiScratchPath((std::wstring(name) + L"\\resources").c_str(), true);
    GuiScratchPath((std::wstring(name) + L"\\resources\\bin").c_str(), true);
    GuiScratchPath((std::wstring(name) + L"\\resources\\models").c_str(), true);
    // Only the engine is a real program; the application file below is an empty file whose
    // location is all that is searched from.
    Copy(HostPath(EXT_STANDIN_EXE), app + L"\\resources\\bin\\upscayl-bin.exe");
    Touch(app + L"\\Upscayl.exe");
    return app;
}

class External : public GuiTest {
  protected:
    // The environment is per process and the engine takes it from this one, so a variable left by
    // one test, such as a file to wait for, would steer the next test's engine.
    void SetUp() override {
        for (const wchar_t *v : {L"STANDIN_EXIT", L"STANDIN_WRITE", L"STANDIN_SAY", L"STANDIN_WAITFOR", L"STANDIN_QUIET",
                                 L"STANDIN_PROBE", L"STANDIN_PARTIAL"})
            SetEnvironmentVariableW(v, nullptr);
    }
    // Starts the program with the two program paths set and a copy of a test image open.
    Document *StartWith(const std::wstring &upscayl, const std::wstring &photoshop, const char *image,
                        const wchar_t *copyName) {
        // An empty program path in the settings leaves that program unset, which greys its menu
        // item.
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n[External]\r\nUpscayl=" + upscayl + L"\r\nPhotoshop=" + photoshop + L"\r\n";
        GuiStartApp(start);
        // The test image is copied to a scratch name so that results, numbered names and deletions
        // touch only the copy; input keeps that path for the tests.
        input = GuiScratchPath(copyName);
        DeleteFileW(input.c_str());
        CopyFileW(DataPath(image).c_str(), input.c_str(), FALSE);
        EXPECT_TRUE(FileOpenPath(gApp.mainWnd, input.c_str()));
        // The active document, null if the open failed, so callers ASSERT on it.
        return MainActiveDocument();
    }
    // Answers the Upscayl options with a size entry (0 = 2x) and a model entry, optionally TTA.
    void ExpectOptions(int sizeEntry, int modelEntry, bool tta) {
        // Registered before the command that shows the dialog; the handler runs when a dialog of
        // that class and title appears. Size entry 0 gives 2x and 2 gives 4x; model entry 0 gives
        // upscayl-standard and 1 gives upscayl-lite, as the result names below show.
        GuiExpectDialog(L"VLDlg", L"Upscayl", [=](HWND d) {
            SendMessageW(GetDlgItem(d, 1 + DlgItemIdOffset), CB_SETCURSEL, sizeEntry, 0);
            SendMessageW(GetDlgItem(d, 2 + DlgItemIdOffset), CB_SETCURSEL, modelEntry, 0);
            // BM_CLICK toggles the box, so it turns TTA on only when the dialog opens with it off.
            if (tta) SendMessageW(GetDlgItem(d, 3 + DlgItemIdOffset), BM_CLICK, 0, 0);
            GuiPressButton(d, IDOK);
        });
    }
    std::wstring input;
};

}  // namespace

// For scales other than 4 the line adds "-z 4" after "-s", while the model name always carries
// "-4x"; TTA appends "-x" last. Paths with spaces stay quoted.
TEST(ExternalNames, EngineCommandLineFollowsScaleAndTta) {
    struct Case {
        i32 scale;
        bool tta;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {4, false, L"\"C:\\U\\upscayl-bin.exe\" -i \"C:\\p\\a b.png\" -o \"C:\\p\\a b_remacri-4x.png\" -s 4 -m "
                   L"\"C:\\U\\models\" -n \"remacri-4x\" -f png"},
        {2, false, L"\"C:\\U\\upscayl-bin.exe\" -i \"C:\\p\\a b.png\" -o \"C:\\p\\a b_remacri-4x.png\" -s 2 -z 4 -m "
                   L"\"C:\\U\\models\" -n \"remacri-4x\" -f png"},
        {3, true, L"\"C:\\U\\upscayl-bin.exe\" -i \"C:\\p\\a b.png\" -o \"C:\\p\\a b_remacri-4x.png\" -s 3 -z 4 -m "
                  L"\"C:\\U\\models\" -n \"remacri-4x\" -f png -x"},
    };
    for (const Case &c : cases) {
        wchar_t line[2200];
        ASSERT_TRUE(ExtUpscaylCommandLine(line, 2200, L"C:\\U\\upscayl-bin.exe", L"C:\\p\\a b.png",
                                          L"C:\\p\\a b_remacri-4x.png", c.scale, L"C:\\U\\models", L"remacri", c.tta));
        EXPECT_EQ(std::wstring(line), c.expected) << c.scale;
    }
    // A 40-character buffer cannot hold the line, and the function reports false.
    wchar_t small[40];
    EXPECT_FALSE(ExtUpscaylCommandLine(small, 40, L"C:\\U\\upscayl-bin.exe", L"C:\\p\\a.png", L"C:\\p\\b.png", 4,
                                       L"C:\\U\\models", L"remacri", false));
}

TEST(ExternalNames, OutputNamesNeverOverwriteAnEarlierResult) {
    std::wstring folder = GuiScratchPath(L"names", true);
    std::wstring in = folder + L"\\shot.final.jpeg";
    wchar_t out[260];
    // The name keeps the stem up to the last dot, so "shot.final.jpeg" loses only ".jpeg" and gets
    // "_digital-art-3x.png".
    ASSERT_EQ(ExtUpscaylOutputName(in.c_str(), L"digital-art", 3, out, 260), UpscaylNameFree);
    EXPECT_EQ(std::wstring(out), folder + L"\\shot.final_digital-art-3x.png");
    // Once the plain name exists, the series goes on at _2.
    Touch(out);
    ASSERT_EQ(ExtUpscaylOutputName(in.c_str(), L"digital-art", 3, out, 260), UpscaylNameFree);
    EXPECT_EQ(std::wstring(out), folder + L"\\shot.final_digital-art-3x_2.png");
    // With the plain name and _2 through _99 all taken, the series has no free name left and the
    // call reports UpscaylNamesTaken.
    for (int k = 2; k <= 99; k++) Touch(folder + L"\\shot.final_digital-art-3x_" + std::to_wstring(k) + L".png");
    EXPECT_EQ(ExtUpscaylOutputName(in.c_str(), L"digital-art", 3, out, 260), UpscaylNamesTaken);
    // Another model or scale starts its own series.
    ASSERT_EQ(ExtUpscaylOutputName(in.c_str(), L"digital-art", 4, out, 260), UpscaylNameFree);
    EXPECT_EQ(std::wstring(out), folder + L"\\shot.final_digital-art-4x.png");
    // An input whose result name would not fit is not cut to another name.
    std::wstring longIn = L"C:\\" + std::wstring(240, L'a') + L".png";
    EXPECT_EQ(ExtUpscaylOutputName(longIn.c_str(), L"ultramix-balanced", 4, out, 260), UpscaylNameTooLong);
    EXPECT_EQ(out[0], 0);
}

TEST(ExternalNames, EngineAndModelsAreFoundFromTheConfiguredProgram) {
    std::wstring app = MakeUpscaylInstall(L"find-app");
    wchar_t engine[260], models[260];
    // The application: the engine below it in resources\bin, the models one level up from bin.
    ASSERT_TRUE(ExtFindUpscaylEngine((app + L"\\Upscayl.exe").c_str(), engine, models));
    EXPECT_EQ(std::wstring(engine), app + L"\\resources\\bin\\upscayl-bin.exe");
    EXPECT_EQ(std::wstring(models), Canonical(app + L"\\resources\\models"));
    // The engine itself, in any letter case.
    ASSERT_TRUE(ExtFindUpscaylEngine((app + L"\\resources\\bin\\UPSCAYL-BIN.EXE").c_str(), engine, models));
    EXPECT_EQ(std::wstring(models), Canonical(app + L"\\resources\\models"));
    // An engine beside the program with a models folder of its own.
    std::wstring flat = GuiScratchPath(L"find-flat", true);
    GuiScratchPath(L"find-flat\\models", true);
    Touch(flat + L"\\upscayl-bin.exe");
    Touch(flat + L"\\Other.exe");
    // An engine beside the configured program, with a models folder of its own there, is found
    // too.
    ASSERT_TRUE(ExtFindUpscaylEngine((flat + L"\\Other.exe").c_str(), engine, models));
    EXPECT_EQ(std::wstring(engine), flat + L"\\upscayl-bin.exe");
    EXPECT_EQ(std::wstring(models), flat + L"\\models");
    // No models folder, no engine, or no program: not found.
    std::wstring bare = GuiScratchPath(L"find-bare", true);
    Touch(bare + L"\\upscayl-bin.exe");
    // An engine without a models folder is not enough.
    EXPECT_FALSE(ExtFindUpscaylEngine((bare + L"\\upscayl-bin.exe").c_str(), engine, models));
    Touch(bare + L"\\Upscayl.exe");
    DeleteFileW((bare + L"\\upscayl-bin.exe").c_str());
    // The application without the engine beside or below it finds nothing.
    EXPECT_FALSE(ExtFindUpscaylEngine((bare + L"\\Upscayl.exe").c_str(), engine, models));
    EXPECT_FALSE(ExtFindUpscaylEngine((app + L"\\Missing.exe").c_str(), engine, models));
    EXPECT_FALSE(ExtFindUpscaylEngine(L"", engine, models));
}

TEST_F(External, UpscaleRunsTheEngineAndOpensItsResultInANewTab) {
    std::wstring app = MakeUpscaylInstall(L"run-app");
    Document *doc = StartWith(app + L"\\Upscayl.exe", L"", "codecs/rgba.png", L"photo.png");
    ASSERT_TRUE(doc);
    // The item is enabled for a saved PNG with the engine installed.
    EXPECT_FALSE(GuiMenuGrayed(CmdUpscayl));
    ExpectOptions(0, 1, false);
    GuiCommand(CmdUpscayl);
    // Waits for both the new tab and the job's end, so the arguments file is complete when it is
    // read.
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2 && !ExtIsUpscaylRunning(); }, "the result's tab", 20000));
    // The input's ".png" (4 characters) is dropped, and the result is named after the chosen
    // scale, 2x, although the engine is given the 4x model.
    std::wstring out = input.substr(0, input.size() - 4) + L"_upscayl-lite-2x.png";
    EXPECT_EQ(std::wstring(MainActiveDocument()->path), out);
    EXPECT_EQ(MainActiveDocument()->width, doc->width);  // the stand-in copies its input
    std::wstring engineDir = app + L"\\resources\\bin";
    // The engine writes its folder on the first line and then each argument on a line of its own.
    EXPECT_EQ(ReadUtf8(engineDir + L"\\args.txt"),
              engineDir + L"\n-i\n" + input + L"\n-o\n" + out + L"\n-s\n2\n-z\n4\n-m\n" +
                  Canonical(app + L"\\resources\\models") + L"\n-n\nupscayl-lite-4x\n-f\npng\n");
    // The chosen options are saved; the model is stored without "-4x", and the default 9 makes a
    // missing TTA key fail the check.
    EXPECT_EQ(GuiIniInt(L"External", L"UpscaylScale", 0), 2);
    EXPECT_EQ(GuiIniString(L"External", L"UpscaylModel"), L"upscayl-lite");
    EXPECT_EQ(GuiIniInt(L"External", L"UpscaylTTA", 9), 0);
    EXPECT_EQ(GuiWindowText(gApp.mainWnd).find(L"Upscayl is working"), std::wstring::npos);

    // The same image again at the same model and scale: a numbered name, the first kept.
    TabActivate(0);
    // The first result's write time is taken now, to show afterwards that the second run left that
    // file alone.
    HANDLE first = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME written = {};
    GetFileTime(first, nullptr, nullptr, &written);
    CloseHandle(first);
    ExpectOptions(0, 1, true);
    GuiCommand(CmdUpscayl);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 3 && !ExtIsUpscaylRunning(); }, "the second result", 20000));
    std::wstring second = input.substr(0, input.size() - 4) + L"_upscayl-lite-2x_2.png";
    EXPECT_EQ(std::wstring(MainActiveDocument()->path), second);
    // TTA adds "-x" after the format argument.
    EXPECT_NE(ReadUtf8(engineDir + L"\\args.txt").find(L"\npng\n-x\n"), std::wstring::npos);
    first = CreateFileW(out.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    FILETIME again = {};
    GetFileTime(first, nullptr, nullptr, &again);
    CloseHandle(first);
    EXPECT_EQ(CompareFileTime(&written, &again), 0);
}

TEST_F(External, EngineFailuresReportItsExitCodeAndLastOutputLine) {
    // Per case: the engine's exit code, whether it writes the result, a message to print, and
    // whether it prints nothing.
    struct Case {
        const wchar_t *exit, *write, *say, *quiet;
        const wchar_t *expected;
    };
    const Case cases[] = {
        {L"3", L"1", L"Modell nicht gefunden: \u00e4", nullptr, L"Upscayl did not produce an image (exit code 3).\n\nModell nicht gefunden: \u00e4"},
        // Exit code 0 without the result file is a failure too.
        {L"0", L"0", L"vkCreateInstance failed", nullptr, L"Upscayl did not produce an image (exit code 0).\n\nvkCreateInstance failed"},
        // Without a message of its own the last line is the engine's progress.
        {L"1", L"0", nullptr, nullptr, L"Upscayl did not produce an image (exit code 1).\n\n50.00%"},
        {L"2", L"0", nullptr, L"1", L"Upscayl did not produce an image (exit code 2).\n\n(no output)"},
    };
    std::wstring app = MakeUpscaylInstall(L"fail-app");
    Document *doc = StartWith(app + L"\\Upscayl.exe", L"", "codecs/rgba.png", L"fail.png");
    ASSERT_TRUE(doc);
    for (const Case &c : cases) {
        SetEnvironmentVariableW(L"STANDIN_EXIT", c.exit);
        SetEnvironmentVariableW(L"STANDIN_WRITE", c.write);
        SetEnvironmentVariableW(L"STANDIN_SAY", c.say);
        SetEnvironmentVariableW(L"STANDIN_QUIET", c.quiet);
        std::wstring shown;
        bool answered = false;
        ExpectOptions(2, 0, false);
        GuiExpectDialog(L"#32770", L"Upscayl did not produce", [&](HWND d) {
            shown = GuiDialogText(d);
            answered = true;
            GuiPressButton(d, IDOK);
        });
        GuiCommand(CmdUpscayl);
        // Waits for the failure box; a run that ends silently would time out here.
        ASSERT_TRUE(GuiPumpUntil([&] { return answered; }, "the failure message", 20000));
        // The dialog's text starts with its title line, hence the prefix.
        EXPECT_EQ(shown, std::wstring(L"Upscayl\n") + c.expected);
        // The job must be over before the next case, or that case's command would meet the
        // already-running message instead of the options.
        GuiPumpUntil([] { return !ExtIsUpscaylRunning(); }, "the job's end");
        // A failed run opens no tab.
        EXPECT_EQ(gApp.docCount, 1);
    }
}

TEST_F(External, OneJobRunsAtATimeAndTheTitleSaysSo) {
    std::wstring app = MakeUpscaylInstall(L"busy-app");
    std::wstring go = GuiScratchPath(L"busy-go");
    DeleteFileW(go.c_str());
    // The engine waits until this file exists, which keeps the job running until the test creates
    // it.
    SetEnvironmentVariableW(L"STANDIN_WAITFOR", go.c_str());
    Document *doc = StartWith(app + L"\\Upscayl.exe", L"", "codecs/small-100x50.jpg", L"busy.jpg");
    ASSERT_TRUE(doc);
    ExpectOptions(2, 0, false);
    GuiCommand(CmdUpscayl);
    // The command returns while the engine still runs, so the job counts as running at once.
    EXPECT_TRUE(ExtIsUpscaylRunning());
    EXPECT_NE(GuiWindowText(gApp.mainWnd).find(L"\u2014 Upscayl is working\u2026"), std::wstring::npos);
    // The grey state is read only after the menus are recomputed.
    MainRefreshMenus();
    EXPECT_TRUE(GuiMenuGrayed(CmdUpscayl));
    // A second request during the job shows this box and no options dialog; zero pending
    // expectations shows the box came and was answered.
    GuiExpectMessageBox(L"An Upscayl job is already running. Wait for it to finish.", IDOK);
    ExtRunUpscayl(gApp.mainWnd, doc);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    // Creating the file lets the waiting engine finish.
    Touch(go);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2; }, "the result after the wait", 20000));
    EXPECT_FALSE(ExtIsUpscaylRunning());
    // The title names the result: size entry 2 is 4x and model entry 0 is upscayl-standard.
    EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"busy_upscayl-standard-4x.png \u2014 Velmora");
}

TEST_F(External, ClosingWhileTheEngineRunsEndsTheEngineAndTheWorker) {
    std::wstring app = MakeUpscaylInstall(L"close-app");
    std::wstring engineDir = app + L"\\resources\\bin";
    std::wstring never = GuiScratchPath(L"close-never");  // the engine would wait for it a minute
    DeleteFileW(never.c_str());
    SetEnvironmentVariableW(L"STANDIN_WAITFOR", never.c_str());
    // Makes the engine leave a partly written result, which must be gone after shut-down.
    SetEnvironmentVariableW(L"STANDIN_PARTIAL", L"1");
    Document *doc = StartWith(app + L"\\Upscayl.exe", L"", "codecs/small-100x50.jpg", L"close.jpg");
    ASSERT_TRUE(doc);
    ExpectOptions(2, 0, false);
    GuiCommand(CmdUpscayl);
    // The engine writes its process id on start; an empty read means it has not started yet.
    ASSERT_TRUE(GuiPumpUntil([&] { return !ReadUtf8(engineDir + L"\\pid.txt").empty(); }, "the engine's start", 20000));
    DWORD pid = (DWORD)_wtoi(ReadUtf8(engineDir + L"\\pid.txt").c_str());
    // SYNCHRONIZE is all a wait on the process needs.
    HANDLE engine = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_TRUE(engine);
    EXPECT_EQ(WaitForSingleObject(engine, 0), (DWORD)WAIT_TIMEOUT) << "the engine runs while the program does";

    // Shut-down must itself end the engine and the worker: both checks below use a zero time-out
    // and do not wait.
    GuiStopApp();
    EXPECT_EQ(WaitForSingleObject(engine, 0), WAIT_OBJECT_0) << "the engine ended with the program";
    EXPECT_FALSE(ExtIsUpscaylRunning()) << "the worker ended before shut-down returned";
    std::wstring out = input.substr(0, input.size() - 4) + L"_upscayl-standard-4x.png";
    EXPECT_FALSE(Exists(out)) << "the half-written result of the stopped engine is left behind";
    EXPECT_TRUE(Exists(input));
    // Whatever happened above, nothing of this test may run on.
    Touch(never);
    WaitForSingleObject(engine, 60000);
    CloseHandle(engine);
    GuiPumpUntil([] { return !ExtIsUpscaylRunning(); }, "the worker's end", 60000);
}

// Run only as a process of its own, by the test below: starts an Upscayl job on the engine
// and image it is given, then ends the process at once, as a crash or a kill from outside
// would, with no shut-down at all.
TEST_F(External, DISABLED_EndAbruptlyWhileTheEngineRuns) {
    // The path values come from the environment the parent test sets before starting this process.
    wchar_t app[MAX_PATH] = {}, image[MAX_PATH] = {}, never[MAX_PATH] = {};
    GetEnvironmentVariableW(L"VELMORA_TEST_UPSCAYL_APP", app, MAX_PATH);
    GetEnvironmentVariableW(L"VELMORA_TEST_UPSCAYL_IMAGE", image, MAX_PATH);
    GetEnvironmentVariableW(L"VELMORA_TEST_UPSCAYL_WAITFOR", never, MAX_PATH);
    ASSERT_TRUE(app[0] && image[0] && never[0]);
    SetEnvironmentVariableW(L"STANDIN_WAITFOR", never);
    GuiStart start;
    start.ini = std::wstring(L"[View]\r\nStartBrowse=0\r\n[External]\r\nUpscayl=") + app + L"\r\n";
    GuiStartApp(start);
    ASSERT_TRUE(FileOpenPath(gApp.mainWnd, image));
    ExpectOptions(2, 0, false);
    GuiCommand(CmdUpscayl);
    // The application's folder is the path up to its last backslash, and the engine's id file lies
    // under resources\\bin there.
    std::wstring pidFile = std::wstring(app, wcsrchr(app, L'\\')) + L"\\resources\\bin\\pid.txt";
    ASSERT_TRUE(GuiPumpUntil([&] { return !ReadUtf8(pidFile).empty(); }, "the engine's start", 20000));
    // No TearDown runs after TerminateProcess, so the scratch folder is deleted here first.
    DeleteTree(GuiFolder());
    // Exit code 77 tells the parent that this process got as far as a running engine.
    TerminateProcess(GetCurrentProcess(), 77);
}

TEST_F(External, TheEngineEndsWhenTheProgramEndsAbruptly) {
    std::wstring app = MakeUpscaylInstall(L"abrupt-app");
    std::wstring image = GuiScratchPath(L"abrupt.jpg");
    Copy(DataPath("codecs/small-100x50.jpg"), image);
    std::wstring never = GuiScratchPath(L"abrupt-never");  // the engine would wait for it a minute
    // The child process gets these variables from this one when it is created.
    SetEnvironmentVariableW(L"VELMORA_TEST_UPSCAYL_APP", (app + L"\\Upscayl.exe").c_str());
    SetEnvironmentVariableW(L"VELMORA_TEST_UPSCAYL_IMAGE", image.c_str());
    SetEnvironmentVariableW(L"VELMORA_TEST_UPSCAYL_WAITFOR", never.c_str());
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // Disabled tests are run only on request, and the filter keeps the child to that one test.
    std::wstring commandLine = L"\"" + std::wstring(self) +
                               L"\" --gtest_also_run_disabled_tests --gtest_filter=External.DISABLED_EndAbruptlyWhileTheEngineRuns";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
    // Cleared once the child has its copy, so that no later test in this process sees them.
    for (const wchar_t *v : {L"VELMORA_TEST_UPSCAYL_APP", L"VELMORA_TEST_UPSCAYL_IMAGE", L"VELMORA_TEST_UPSCAYL_WAITFOR"})
        SetEnvironmentVariableW(v, nullptr);
    // Messages are pumped while waiting, so this process stays responsive.
    bool ended = GuiPumpUntil([&] { return WaitForSingleObject(pi.hProcess, 0) == WAIT_OBJECT_0; }, "the program's end", 60000);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    ASSERT_TRUE(ended);
    // Any other code means the child ended before it reached its engine.
    ASSERT_EQ(code, 77u) << "the program ended before its engine ran";

    DWORD pid = (DWORD)_wtoi(ReadUtf8(app + L"\\resources\\bin\\pid.txt").c_str());
    HANDLE engine = OpenProcess(SYNCHRONIZE, FALSE, pid);  // null once it has ended and gone
    // The engine must end within 20 seconds although the child did no shut-down at all.
    if (engine) {
        EXPECT_TRUE(GuiPumpUntil([&] { return WaitForSingleObject(engine, 0) == WAIT_OBJECT_0; },
                                 "the engine's end with the program", 20000));
        Touch(never);
        WaitForSingleObject(engine, 60000);
        CloseHandle(engine);
    }
}

TEST_F(External, TheEngineInheritsOnlyItsOwnOutputPipe) {
    // An inheritable pipe that belongs to something else in the program.
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE otherRead = nullptr, otherWrite = nullptr;
    ASSERT_TRUE(CreatePipe(&otherRead, &otherWrite, &sa, 0));
    // The write end's handle value is passed to the engine, which records in probe.txt whether
    // that value names a handle in its own process.
    SetEnvironmentVariableW(L"STANDIN_PROBE", std::to_wstring((ULONG_PTR)otherWrite).c_str());
    std::wstring app = MakeUpscaylInstall(L"inherit-app");
    std::wstring engineDir = app + L"\\resources\\bin";
    Document *doc = StartWith(app + L"\\Upscayl.exe", L"", "codecs/small-100x50.jpg", L"inherit.jpg");
    ASSERT_TRUE(doc);
    ExpectOptions(2, 0, false);
    GuiCommand(CmdUpscayl);
    ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2 && !ExtIsUpscaylRunning(); }, "the result's tab", 20000));
    EXPECT_EQ(ReadUtf8(engineDir + L"\\probe.txt"), L"none") << "the engine saw the program's other pipe";
    DWORD available = 0;
    // No bytes waiting in the pipe shows the engine wrote nothing into it.
    ASSERT_TRUE(PeekNamedPipe(otherRead, nullptr, 0, nullptr, &available, nullptr));
    EXPECT_EQ(available, 0u) << "the engine wrote into the program's other pipe";
    CloseHandle(otherRead);
    CloseHandle(otherWrite);
}

TEST_F(External, UpscaylStopsWithAMessageBeforeTheEngineRuns) {
    std::wstring app = MakeUpscaylInstall(L"stop-app");
    // A program file with no engine or models anywhere near it.
    std::wstring lone = GuiScratchPath(L"stop-lone", true) + L"\\Upscayl.exe";
    Touch(lone);
    Document *doc = StartWith(lone, L"", "codecs/rgba.png", L"stop.png");
    ASSERT_TRUE(doc);
    // No engine next to the program.
    GuiExpectMessageBox(L"The Upscayl engine (resources\\bin\\upscayl-bin.exe and the models folder) was not found", IDOK);
    GuiCommand(CmdUpscayl);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    // Stopped before starting again, since StartWith starts the program anew.
    GuiStopApp();

    doc = StartWith(app + L"\\Upscayl.exe", L"", "codecs/rgba.png", L"stop.png");
    ASSERT_TRUE(doc);
    // Unsaved edits: No leaves it there.
    doc->modified = 1;
    GuiExpectMessageBox(L"\u201cstop.png\u201d has pending changes that are not saved. Upscayl works on the saved file", IDNO);
    GuiCommand(CmdUpscayl);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    // The file went away: after the options, the message.
    doc->modified = 0;
    DeleteFileW(input.c_str());
    ExpectOptions(2, 0, false);
    GuiExpectMessageBox(L"This image's file no longer exists on disk. Save it first.", IDOK);
    GuiCommand(CmdUpscayl);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_FALSE(ExtIsUpscaylRunning());
    // No arguments file means the engine never ran in this installation.
    EXPECT_FALSE(Exists(app + L"\\resources\\bin\\args.txt"));
}

TEST_F(External, PhotoshopStartsWithTheFileInItsOwnFolder) {
    std::wstring ps = GuiScratchPath(L"ps-app", true) + L"\\Photoshop.exe";
    // The copied engine program serves as the second program; it records its command line and
    // folder in a ".log" file beside itself.
    Copy(HostPath(EXT_STANDIN_EXE), ps);
    std::wstring app = MakeUpscaylInstall(L"ps-upscayl");
    Document *doc = StartWith(app + L"\\Upscayl.exe", ps, "codecs/still-64x32.webp", L"still.webp");
    ASSERT_TRUE(doc);
    // WebP goes to Photoshop but not to Upscayl.
    EXPECT_TRUE(GuiMenuGrayed(CmdUpscayl));
    EXPECT_FALSE(GuiMenuGrayed(CmdPhotoshop));
    doc->modified = 1;
    // For an unsaved document the command asks first; Yes goes on with the file on disk.
    GuiExpectMessageBox(L"Photoshop works on the saved file on disk", IDYES);
    GuiCommand(CmdPhotoshop);
    std::wstring log = ps + L".log";
    // Waits until the record's first line is complete.
    ASSERT_TRUE(GuiPumpUntil([&] { return ReadUtf8(log).find(L'\n') != std::wstring::npos; }, "Photoshop's record", 20000));
    std::wstring folder = ps.substr(0, ps.rfind(L'\\'));
    // The record holds the quoted program and quoted file, then the folder it started in, which is
    // the program's own.
    EXPECT_EQ(ReadUtf8(log), L"\"" + ps + L"\" \"" + input + L"\"\n" + folder + L"\n");
}

TEST_F(External, MenuItemsNeedASavedFileOfTheRightKindAndAProgram) {
    std::wstring ps = GuiScratchPath(L"menu-ps", true) + L"\\Photoshop.exe";
    // An empty file at the program's path is enough for the item to be enabled, as the JPEG below
    // shows.
    Touch(ps);
    std::wstring app = MakeUpscaylInstall(L"menu-app");
    // A layered file greys both items even though both programs are set.
    Document *doc = StartWith(app + L"\\Upscayl.exe", ps, "fileops/two-layers.vly", L"layers.vly");
    ASSERT_TRUE(doc);
    EXPECT_TRUE(GuiMenuGrayed(CmdUpscayl));
    EXPECT_TRUE(GuiMenuGrayed(CmdPhotoshop));
    // A new document without a file greys both items.
    GuiNewDocument(20, 10, 0xFFFFFFFF);
    MainRefreshMenus();
    EXPECT_TRUE(GuiMenuGrayed(CmdUpscayl));
    EXPECT_TRUE(GuiMenuGrayed(CmdPhotoshop));
    // A saved JPEG enables both items.
    ASSERT_TRUE(FileOpenPath(gApp.mainWnd, DataPath("codecs/no-exif.jpg").c_str()));
    MainRefreshMenus();
    EXPECT_FALSE(GuiMenuGrayed(CmdUpscayl));
    EXPECT_FALSE(GuiMenuGrayed(CmdPhotoshop));
    GuiStopApp();
    // Without the programs' paths both stay grey.
    ASSERT_TRUE(StartWith(L"", L"", "codecs/no-exif.jpg", L"plain.jpg"));
    EXPECT_TRUE(GuiMenuGrayed(CmdUpscayl));
    EXPECT_TRUE(GuiMenuGrayed(CmdPhotoshop));
    // A Photoshop path that names nothing: the message, nothing started.
    GuiStopApp();
    // The path names no file, yet the command is sent directly, so the message decides the
    // outcome.
    ASSERT_TRUE(StartWith(L"", ps + L".missing", "codecs/no-exif.jpg", L"plain.jpg"));
    GuiExpectMessageBox(L"The Photoshop program set in Edit > Settings was not found.", IDOK);
    GuiCommand(CmdPhotoshop);
    EXPECT_EQ(GuiPendingExpectations(), 0);
}
