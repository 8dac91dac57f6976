// Remembered values read back from a settings file that holds extreme numbers (the smallest and
// largest 32-bit integers, negative and out-of-range values): each is brought into its range
// where it is read, so what the program shows and writes back is a value it can use.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "dialogs/dialog.h"
#include "engine/platform.h"
#include "engine/settings.h"
#include "shell/peers.h"
#include "tests/support/gui_harness.h"
#include "tests/support/open_requests.h"
#include "tests/support/printers.h"

namespace {

// The text a dialog shows for an item: its edit box, or the value box beside its slider.
std::wstring Shown(HWND dlg, i32 item, bool slider) {
    return GuiWindowText(GetDlgItem(dlg, item + DlgItemIdOffset + (slider ? DlgValueBoxOffset : 0)));
}

class RememberedSettings : public GuiTest {
  protected:
    void Restart(const std::wstring &ini) {
        GuiStopApp();
        PrintForgetSettings();  // a new process would read the print choices afresh
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n" + ini;
        GuiStartApp(start);
    }
};

TEST_F(RememberedSettings, DialogsShowAndWriteBackValuesInTheirRange) {
    if (PrinterCount() > 0) GTEST_SKIP() << "this system has printers: accepting the Print dialog would print";
    struct Case {
        const char *what;
        const wchar_t *ini;
        u32 command;
        const wchar_t *title;
        i32 item;
        bool slider;
        const wchar_t *shown;
        bool accept;                     // OK (else Cancel)
        const wchar_t *afterOk;          // a message box that follows OK, or null
        const wchar_t *section, *key;    // the value written back on OK, or null
        const wchar_t *written;
    } cases[] = {
        {"print margin INT_MIN", L"[Print]\r\nMarginHundredths=-2147483648\r\n", CmdPrint, L"Print", 5, false,
         L"0.00", true, L"The printer could not be opened.", L"Print", L"MarginHundredths", L"0"},
        {"print margin INT_MAX", L"[Print]\r\nMarginHundredths=2147483647\r\n", CmdPrint, L"Print", 5, false,
         L"3.00", true, L"The printer could not be opened.", L"Print", L"MarginHundredths", L"300"},
        {"print margin negative", L"[Print]\r\nMarginHundredths=-5\r\n", CmdPrint, L"Print", 5, false, L"0.00",
         true, L"The printer could not be opened.", L"Print", L"MarginHundredths", L"0"},
        {"print paper INT_MIN", L"[Print]\r\nPaper=-2147483648\r\n", CmdPrint, L"Print", 2, false,
         L"Letter 8.5 x 11 in", true, L"The printer could not be opened.", L"Print", L"Paper", L"0"},
        {"new image width INT_MAX", L"[Dlg New Image]\r\nc1=2147483647\r\n", CmdNew, L"New Image", 1, false,
         L"2560", true, nullptr, L"Dlg New Image", L"c1", L"2560"},
        {"new image height huge", L"[Dlg New Image]\r\nc2=1e300\r\n", CmdNew, L"New Image", 2, false, L"1440",
         true, nullptr, L"Dlg New Image", L"c2", L"1440"},
        {"new image dpi INT_MIN", L"[Dlg New Image]\r\nc3=-2147483648\r\n", CmdNew, L"New Image", 3, false,
         L"72", true, nullptr, L"Dlg New Image", L"c3", L"72"},
        {"grow selection INT_MAX", L"[Dlg Grow Selection]\r\nc1=2147483647\r\n", CmdGrow, L"Grow Selection", 1,
         false, L"4", true, nullptr, L"Dlg Grow Selection", L"c1", L"4"},
        {"grow selection negative", L"[Dlg Grow Selection]\r\nc1=-7\r\n", CmdGrow, L"Grow Selection", 1, false,
         L"4", true, nullptr, L"Dlg Grow Selection", L"c1", L"4"},
        {"batch JPEG quality INT_MIN", L"[Batch]\r\nJpegQuality=-2147483648\r\n", CmdBatchConversion,
         L"Batch Conversion", 11, true, L"1", false, nullptr, nullptr, nullptr, nullptr},
        {"resize sharpen INT_MAX", L"[Dlg Resize Image]\r\nmode=1\r\nsharpen=2147483647\r\n", CmdResizeImage,
         L"Resize Image", 8, true, L"100", true, nullptr, L"Dlg Resize Image", L"sharpen", L"100"},
        {"lens flare brightness INT_MAX", L"[Dlg Lens Flare]\r\nbright=2147483647\r\n", CmdLensFlare,
         L"Lens Flare", 2, true, L"250", true, nullptr, L"Dlg Lens Flare", L"bright", L"250"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart(c.ini);
        GuiNewDocument(64, 48, 0xFFFFFFFF);
        if (c.command == CmdGrow) GuiCommand(CmdSelectAll);
        std::wstring shown;
        GuiExpectDialog(L"VLDlg", c.title, [&](HWND dlg) {
            shown = Shown(dlg, c.item, c.slider);
            if (c.item == 2 && c.command == CmdPrint) {  // the paper list shows its entry's name
                HWND list = GetDlgItem(dlg, c.item + DlgItemIdOffset);
                wchar_t text[64] = {};
                SendMessageW(list, CB_GETLBTEXT, SendMessageW(list, CB_GETCURSEL, 0, 0), (LPARAM)text);
                shown = text;
            }
            // A value out of range may be refused on OK, which would keep the dialog open.
            bool accept = c.accept && shown == c.shown;
            if (accept && c.afterOk) GuiExpectMessageBox(c.afterOk, IDOK);
            GuiPressButton(dlg, accept ? IDOK : IDCANCEL);
        });
        GuiCommand(c.command);
        GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the dialogs");
        EXPECT_EQ(shown, c.shown);
        if (c.section && shown == c.shown) {
            EXPECT_EQ(GuiIniString(c.section, c.key), c.written);
        }
    }
}

// A remembered window place of extreme numbers opens a window that lies on a monitor and is no
// larger than all monitors together (at its default size, centred, when the place touches no
// monitor), and closing it writes that place back.
TEST_F(RememberedSettings, AWindowPlaceOfExtremeNumbersGivesAWindowOnTheScreen) {
    struct Case {
        const char *what;
        const wchar_t *ini;
        bool centred;
    } cases[] = {
        {"all INT_MIN", L"[Window]\r\nX=-2147483648\r\nY=-2147483648\r\nW=-2147483648\r\nH=-2147483648\r\n", true},
        {"all INT_MAX but X", L"[Window]\r\nX=2147483646\r\nY=2147483647\r\nW=2147483647\r\nH=2147483647\r\n",
         true},
        {"sizes past the coordinate space", L"[Window]\r\nX=-100\r\nY=-100\r\nW=2147483647\r\nH=2147483647\r\n",
         false},
        {"corner far left, size wrapping round", L"[Window]\r\nX=-2147483000\r\nY=0\r\nW=2147483000\r\nH=800\r\n",
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart(c.ini);
        RECT r;
        GetWindowRect(gApp.mainWnd, &r);
        EXPECT_NE(MonitorFromRect(&r, MONITOR_DEFAULTTONULL), nullptr);
        EXPECT_LE(r.right - r.left, GetSystemMetrics(SM_CXVIRTUALSCREEN));
        EXPECT_LE(r.bottom - r.top, GetSystemMetrics(SM_CYVIRTUALSCREEN));
        EXPECT_GT(r.right - r.left, 400);
        EXPECT_GT(r.bottom - r.top, 300);
        if (c.centred) {
            MONITORINFO mi = {};
            mi.cbSize = sizeof mi;
            ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(gApp.mainWnd, MONITOR_DEFAULTTONEAREST), &mi));
            EXPECT_GE(r.left, mi.rcWork.left);
            EXPECT_GE(r.top, mi.rcWork.top);
            EXPECT_LE(r.right, mi.rcWork.right);
            EXPECT_LE(r.bottom, mi.rcWork.bottom);
        }
        GuiStopApp();
        EXPECT_EQ(GuiIniInt(L"Window", L"X", 0), r.left);
        EXPECT_EQ(GuiIniInt(L"Window", L"Y", 0), r.top);
        EXPECT_EQ(GuiIniInt(L"Window", L"W", 0), r.right - r.left);
        EXPECT_EQ(GuiIniInt(L"Window", L"H", 0), r.bottom - r.top);
    }
}

// Closing writes the window place and every tool setting the file lacks (here all of them) in
// one write of the settings file, and what the program does not own stays.
int gIniReplaces;
void CountIniReplaces(const char *step, const wchar_t *path) {
    if (std::string(step) == "replace" && GuiIniPath() == path) gIniReplaces++;
}

TEST_F(RememberedSettings, ClosingWritesTheSettingsFileOnce) {
    Restart(L"[Paths]\r\nLastDir=\r\n[Not Ours]\r\nkept=1\r\n");
    gIniReplaces = 0;
    PlatReplaceSetStepHook(CountIniReplaces);
    GuiStopApp();
    PlatReplaceSetStepHook(nullptr);
    EXPECT_EQ(gIniReplaces, 1);
    EXPECT_NE(GuiIniInt(L"Window", L"W", 0), 0);
    EXPECT_NE(GuiIniInt(L"Tool Brush", L"size", -1), -1);
    EXPECT_NE(GuiIniInt(L"Tool Text", L"fontsize", -1), -1);
    EXPECT_EQ(GuiIniString(L"Not Ours", L"kept"), L"1");
}

// The warning icon shown by a message box.
bool ShowsWarningIcon(HWND box) {
    HICON warning = LoadIconW(nullptr, IDI_WARNING);
    for (HWND c = GetWindow(box, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if (SendMessageW(c, STM_GETICON, 0, 0) == (LRESULT)warning) return true;
    return false;
}

// A setting whose write-back fails while another program holds the file stays held: it
// reaches the file once the file is free, at the latest when the program closes or the
// session ends. Only when it cannot be written even then is the user told, once, with why.
TEST_F(RememberedSettings, ASettingThatCannotBeWrittenWaitsAndIsToldOnlyAtExit) {
    struct Case {
        const char *what;
        bool sessionEnds;  // else the window closes
        bool freedBeforeExit;
    } cases[] = {
        {"freed before closing", false, true},
        {"held through closing", false, false},
        {"freed before the session ends", true, true},
        {"held when the session ends", true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart(L"");
        GuiNewDocument(8, 8, 0xFFFFFFFF);
        GuiIniFileText();  // the start's own writes reach the file first
        const i32 smooth = gApp.smooth;
        // The file as another program reads it; -1 while it lacks the key.
        auto written = [] { return (i32)GetPrivateProfileIntW(L"View", L"Smooth", -1, GuiIniPath().c_str()); };
        ASSERT_EQ(written(), -1);
        HANDLE held = CreateFileW(GuiIniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        gIniReplaces = 0;
        PlatReplaceSetStepHook(CountIniReplaces);
        GuiCommand(CmdSmoothZoom);
        GuiPumpUntil([] { return gIniReplaces > 0; }, "a write-back once the program is idle");
        EXPECT_EQ(written(), -1);
        if (c.freedBeforeExit) {
            CloseHandle(held);
        } else {
            std::wstring path = GuiIniPath();
            GuiExpectDialog(L"#32770", L"The settings could not be saved.", [path](HWND box) {
                EXPECT_EQ(GuiWindowText(box), L"Velmora");
                EXPECT_NE(GuiDialogText(box).find(path), std::wstring::npos);
                EXPECT_TRUE(ShowsWarningIcon(box));
                GuiPressButton(box, IDCANCEL);
            });
        }
        if (c.sessionEnds)
            SendMessageW(gApp.mainWnd, WM_ENDSESSION, TRUE, 0);
        else
            GuiStopApp();
        EXPECT_EQ(GuiPendingExpectations(), 0);
        if (!c.freedBeforeExit) CloseHandle(held);
        PlatReplaceSetStepHook(nullptr);
        EXPECT_EQ(written(), c.freedBeforeExit ? (i32)!smooth : -1);
    }
}

// A write at exit that fails says why, from what the system reported, names the file and
// offers Retry; Retry once the cause is gone writes the settings.
TEST_F(RememberedSettings, AWriteThatFailsAtExitSaysWhyAndRetryWritesIt) {
    HANDLE held = INVALID_HANDLE_VALUE;
    struct Case {
        const char *what;
        std::function<void()> fail, release;
        const wchar_t *why;
    } cases[] = {
        // Opened without leave to delete it, which replacing the file needs.
        {"held by another program",
         [&] { held = CreateFileW(GuiIniPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr); },
         [&] { CloseHandle(held); }, L"Another program is using the file."},
        {"read-only", [] { SetFileAttributesW(GuiIniPath().c_str(), FILE_ATTRIBUTE_READONLY); },
         [] { SetFileAttributesW(GuiIniPath().c_str(), FILE_ATTRIBUTE_NORMAL); }, L"The file is read-only."},
        {"disk full", [] { IniFailWritesAfter(0); }, [] { IniFailWritesAfter(-1); }, L"The disk is full."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Restart(L"[Paths]\r\nLastDir=C:\\pics\r\n");
        GuiIniFileText();  // the start's own writes reach the file first
        const i32 smooth = gApp.smooth;
        GuiCommand(CmdSmoothZoom);
        c.fail();
        std::wstring path = GuiIniPath(), text;
        bool retry = false;
        GuiExpectDialog(L"#32770", L"The settings could not be saved.", [&](HWND box) {
            text = GuiDialogText(box);
            retry = GetDlgItem(box, IDRETRY) && GetDlgItem(box, IDCANCEL);
            c.release();
            GuiPressButton(box, IDRETRY);
        });
        GuiStopApp();
        EXPECT_EQ(GuiPendingExpectations(), 0);
        EXPECT_NE(text.find(std::wstring(L"The settings could not be saved. ") + c.why), std::wstring::npos)
            << std::string(text.begin(), text.end());
        EXPECT_NE(text.find(path), std::wstring::npos);
        EXPECT_TRUE(retry) << "Retry and Cancel are offered";
        EXPECT_EQ(GetPrivateProfileIntW(L"View", L"Smooth", -1, path.c_str()), (UINT)!smooth);
        wchar_t lastDir[64] = {};
        GetPrivateProfileStringW(L"Paths", L"LastDir", L"", lastDir, 64, path.c_str());
        EXPECT_STREQ(lastDir, L"C:\\pics");
    }
}

// Another program holds the settings file, opened without sharing, while the program starts
// and does not let it go within the start's short wait. The program starts with its defaults
// and says so once, naming the file; what the user then changes reaches the file once it is
// free (or at exit, where Retry waits for it), and every other value of the user's stays.
TEST_F(RememberedSettings, SettingsHeldAtStartAreKeptAndOnlyWhatTheUserChangesIsWritten) {
    struct Case {
        const char *what;
        bool freedBeforeExit;  // else freed when the exit's message offers Retry
    } cases[] = {{"freed while the program runs", true}, {"held until Retry at exit", false}};
    const std::wstring user = L"[View]\r\nStartBrowse=0\r\nTheme=0\r\nGrid=1\r\n"
                              L"[Paths]\r\nLastDir=C:\\Users\\me\\pics\r\n"
                              L"[Recent]\r\nr0=C:\\Users\\me\\pics\\cat.png\r\n"
                              L"[Window]\r\nMax=0\r\nX=30\r\nY=40\r\nW=900\r\nH=700\r\n"
                              L"[Tool Brush]\r\nsize=40\r\n[Tool Text]\r\nfontname=Georgia\r\n"
                              L"[Colors]\r\nPrimary=FF0000\r\n";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuiStopApp();
        HANDLE held = INVALID_HANDLE_VALUE;
        GuiStart start;
        start.ini = user;
        start.beforeStartup = [&] {
            held = CreateFileW(GuiIniPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        };
        std::wstring told;
        GuiExpectDialog(L"#32770", L"The settings could not be read.", [&](HWND box) {
            told = GuiDialogText(box);
            GuiPressButton(box, IDOK);
        });
        GuiStartApp(start);
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        const std::wstring path = GuiIniPath();
        GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the message about the settings");
        EXPECT_NE(told.find(L"The settings could not be read. Another program is using the file."), std::wstring::npos)
            << std::string(told.begin(), told.end());
        EXPECT_NE(told.find(path), std::wstring::npos);
        // The defaults: an empty recent list, the Browse tab (in its own first folder), the dark
        // theme, smooth zoom.
        EXPECT_EQ(gApp.recentCount, 0);
        EXPECT_TRUE(gApp.browseOpen);
        EXPECT_EQ(gApp.themeMode, 2);
        EXPECT_EQ(gApp.smooth, 1);
        // The one change the user makes.
        GuiCommand(CmdSmoothZoom);
        GuiPumpPending();
        if (c.freedBeforeExit) {
            CloseHandle(held);
        } else {
            GuiExpectDialog(L"#32770", L"The settings could not be saved. Another program is using the file.",
                            [&](HWND box) {
                                CloseHandle(held);
                                GuiPressButton(box, IDRETRY);
                            });
        }
        GuiStopApp();
        EXPECT_EQ(GuiPendingExpectations(), 0);
        size_t toldRead = 0;
        for (const std::wstring &seen : GuiDialogsSeen()) toldRead += seen.find(L"could not be read") != std::wstring::npos;
        EXPECT_EQ(toldRead, 1u) << "told once";
        struct Kept {
            const wchar_t *section, *key, *value;
        } const kept[] = {
            {L"View", L"Smooth", L"0"},  // what the user changed
            {L"View", L"StartBrowse", L"0"},
            {L"View", L"Theme", L"0"},
            {L"View", L"Grid", L"1"},
            {L"Paths", L"LastDir", L"C:\\Users\\me\\pics"},
            {L"Recent", L"r0", L"C:\\Users\\me\\pics\\cat.png"},
            {L"Window", L"X", L"30"},
            {L"Window", L"W", L"900"},
            {L"Tool Brush", L"size", L"40"},
            {L"Tool Text", L"fontname", L"Georgia"},
            {L"Colors", L"Primary", L"FF0000"},
        };
        for (const Kept &k : kept) {
            wchar_t value[260] = {};
            GetPrivateProfileStringW(k.section, k.key, L"(none)", value, 260, path.c_str());
            EXPECT_STREQ(value, k.value) << std::wstring(k.section) << L" " << k.key;
        }
    }
}


// The recent list as the settings file holds it, newest first, without its empty keys.
std::vector<std::wstring> RecentOnDisk(const std::wstring &path) {
    std::vector<std::wstring> list;
    for (int i = 0; i < 8; i++) {
        wchar_t key[8], entry[260] = {};
        swprintf(key, 8, L"r%d", i);
        GetPrivateProfileStringW(L"Recent", key, L"", entry, 260, path.c_str());
        if (entry[0]) list.push_back(entry);
    }
    return list;
}

// A session whose settings file another program held at its start, and let go a little later,
// shows and ends with the user's recent list, the file's, with what the session opened in
// front: whether the file was let go before or after the session opened its picture, and
// whether the picture came on the command line or was opened while the program ran.
TEST_F(RememberedSettings, FilesOpenedWhileTheSettingsCouldNotBeReadGoInFrontOfTheFilesRecentList) {
    struct Case {
        const char *what;
        bool commandLine;
        bool freedBeforeOpening;  // else once the picture is open
    } cases[] = {
        {"opened, then the file let go", false, false},
        {"the file let go, then opened", false, true},
        {"on the command line, the file let go once it is open", true, false},
        {"on the command line, the file let go as the message is answered", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        GuiStopApp();
        const std::wstring picture = GuiScratchPath(L"f2.png");
        CopyTestPicture(picture);
        HANDLE held = INVALID_HANDLE_VALUE;
        GuiStart start;
        start.ini = L"[View]\r\nStartBrowse=0\r\n[Recent]\r\nr0=C:\\pics\\b02.png\r\nr1=C:\\pics\\b01.png\r\n";
        if (c.commandLine) start.args = {picture};
        start.beforeStartup = [&] {
            held = CreateFileW(GuiIniPath().c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        };
        auto letGo = [&] {
            CloseHandle(held);
            held = INVALID_HANDLE_VALUE;
        };
        GuiExpectDialog(L"#32770", L"The settings could not be read.", [&](HWND box) {
            if (c.freedBeforeOpening) letGo();
            GuiPressButton(box, IDOK);
        });
        GuiStartApp(start);
        const std::wstring path = GuiIniPath();
        ASSERT_TRUE(GuiPumpUntil([] { return GuiPendingExpectations() == 0; }, "the message about the settings"));
        if (!c.commandLine) {
            EXPECT_TRUE(FileOpenPath(gApp.mainWnd, picture.c_str()));
        }
        ASSERT_TRUE(GuiPumpUntil([] { return gApp.docCount == 1; }, "the picture"));
        GuiPumpPending();
        if (!c.freedBeforeOpening) letGo();
        // The recent menu, as it opens, shows the same.
        SendMessageW(gApp.mainWnd, WM_INITMENUPOPUP, (WPARAM)gMenus.recent, 0);
        EXPECT_EQ(GuiMenuText(CmdRecentFirst), L"&1  " + picture);
        EXPECT_EQ(GuiMenuText(CmdRecentFirst + 1), L"&2  C:\\pics\\b02.png");
        EXPECT_EQ(GuiMenuText(CmdRecentFirst + 2), L"&3  C:\\pics\\b01.png");
        GuiStopApp();
        EXPECT_EQ(RecentOnDisk(path), (std::vector<std::wstring>{picture, L"C:\\pics\\b02.png", L"C:\\pics\\b01.png"}));
    }
}

}  // namespace
