// The interface test harness: runs Velmora inside the test process (same start-up as WinMain,
// with a settings file in a fresh temporary folder) and drives it the way a user does.
//
// Usage (a tests/<dir>/*_test.cpp linked with velmora_gui_harness):
//
//   class MyTest : public GuiTest {};            // fixture: watches for dialogs, stops the app
//
//   TEST_F(MyTest, SomethingAUserDoes) {
//       GuiStart start;
//       start.ini = L"[View]\r\nStartBrowse=0\r\n";   // settings file written before start-up
//       start.args = {L"C:\\some\\file.png"};           // command-line arguments
//       GuiStartApp(start);                            // runs start-up up to the message loop
//
//       Document *doc = GuiNewDocument(64, 48, 0xFFFFFFFF);   // a tab with a new document
//       GuiCommand(CmdSelectAll);                      // WM_COMMAND, as a menu item sends it
//       GuiKey('Z', KeyCtrl, gApp.mainWnd);            // a key through the program's own loop:
//                                                      // accelerators and key routing run
//       GuiMouse(gApp.canvasWnd, WM_LBUTTONDOWN, 10, 20, MK_LBUTTON);  // client coordinates
//
//       // Dialogs and message boxes are answered from a thread timer while the program runs
//       // their modal loops. Expectations are met in order; a box that nobody expects fails
//       // the test with its text and is cancelled, so nothing hangs.
//       GuiExpectMessageBox(L"Save changes", IDNO);
//       GuiExpectDialog(L"VLDlg", L"Grow Selection", [](HWND dlg) {
//           GuiSetEditText(dlg, 0, L"12");           // first edit box of the dialog
//           GuiPressButton(dlg, IDOK);
//       });
//       GuiCommand(CmdGrow);
//
//       EXPECT_TRUE(GuiPumpUntil([] { return gApp.docCount == 2; }, "second tab"));
//       EXPECT_EQ(GuiWindowText(gApp.mainWnd), L"Untitled-1 * \u2014 Velmora");
//       EXPECT_TRUE(GuiMenuGrayed(CmdPaste));
//       EXPECT_EQ(GuiMenuText(CmdUndo), L"&Undo Select All\tCtrl+Z");
//       EXPECT_EQ(GuiIniString(L"View", L"Theme"), L"2");
//   }                                               // the fixture stops the app, checks that
//                                                   // every expected dialog came, and removes
//                                                   // the folders
//
// Waiting is always GuiPumpUntil with a condition and a time-out that fails the test; never
// sleep. Everything runs on the test's thread, which is the program's UI thread.
#pragma once
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/document.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/keys.h"

struct GuiStart {
    std::vector<std::wstring> args;  // command-line arguments after the program's own path
    std::wstring ini;                // contents of velmora.ini before start-up; empty: no file
    int show = SW_SHOWNORMAL;        // the show command passed to start-up
    // Runs once the settings file is written, right before start-up (to hold the file as
    // another program may).
    std::function<void()> beforeStartup;
};

// Starts the program in this process. The settings file lives in GuiFolder().
void GuiStartApp(const GuiStart &start = GuiStart());
// Closes the program without save prompts and runs what follows the message loop; the folder
// stays until the fixture's TearDown, so the settings file can be read after a stop. Safe to
// call when the program already closed itself.
void GuiStopApp();
bool GuiAppRunning();
// The temporary folder of this run (no trailing backslash) and the settings file in it.
const std::wstring &GuiFolder();
std::wstring GuiIniPath();

// Dispatches messages through the program's loop routine until cond holds; fails the test
// with what when timeoutMs passes first.
bool GuiPumpUntil(const std::function<bool()> &cond, const char *what, DWORD timeoutMs = 5000);
// Dispatches every message already queued, without waiting for more.
void GuiPumpPending();
// True once the program's window was destroyed and its quit message seen.
bool GuiQuitSeen();

// Input.
void GuiCommand(u32 id);
// A key-down and key-up of a virtual key with modifier bits (KeyShift, KeyCtrl, KeyAlt) through
// the program's message loop routine. focus gets the keyboard focus right before the key (other
// test programs on the same display may take the activation away in between, so a test that
// depends on the focus names it here); without it the key goes to the focus window, else to the
// main window. Alt without Ctrl sends system key messages, as Windows does.
void GuiKey(u32 vk, u32 mods = 0, HWND focus = nullptr);
// Sends one mouse message with client coordinates.
void GuiMouse(HWND hwnd, UINT msg, int x, int y, WPARAM keys = 0);

// Dialogs. An answer runs on the UI thread inside the dialog's modal loop.
using GuiAnswer = std::function<void(HWND dialog)>;
// Expects a top-level window of the class ("VLDlg", "#32770") whose title or text contains
// textPart, and answers it.
void GuiExpectDialog(const wchar_t *cls, const wchar_t *textPart, GuiAnswer answer);
// Expects a message box whose text contains textPart and presses the button with that id.
void GuiExpectMessageBox(const wchar_t *textPart, int button);
i32 GuiPendingExpectations();
// The texts of every dialog seen since the start (answered or not), in order.
const std::vector<std::wstring> &GuiDialogsSeen();
// Title, a newline, then the text of every static control of a dialog, one per line.
std::wstring GuiDialogText(HWND dialog);
// Buttons of a dialog, by id or by their text without the access-key ampersand.
void GuiPressButton(HWND dialog, int id);
bool GuiPressButtonText(HWND dialog, const wchar_t *text);
// The n-th (from 0) edit box of a dialog in creation order.
void GuiSetEditText(HWND dialog, int n, const wchar_t *text);
void GuiSetControlText(HWND dialog, int id, const wchar_t *text);

// Read-back.
std::wstring GuiWindowText(HWND hwnd);
std::wstring GuiMenuText(u32 id);
bool GuiMenuGrayed(u32 id);
bool GuiMenuChecked(u32 id);
std::wstring GuiIniString(const wchar_t *section, const wchar_t *key, const wchar_t *def = L"");
i32 GuiIniInt(const wchar_t *section, const wchar_t *key, i32 def);
// The settings file as text (empty when there is none).
std::wstring GuiIniFileText();

// A path in this test's scratch folder (removed by the fixture); with makeFolder the folder is
// created, else the caller writes the file.
std::wstring GuiScratchPath(const wchar_t *name, bool makeFolder = false);

// A new document of the given size filled with color, added as a tab (as File > New does).
Document *GuiNewDocument(i32 width, i32 height, u32 color);

// Fixture: GuiStopApp and the check that every expected dialog came.
class GuiTest : public ::testing::Test {
  protected:
    void TearDown() override;
};
