/*
 * Drives the settings dialog with scripts that fill in its controls and press its buttons, then
 * checks what reached the settings store and the registry. Each test queues steps on a Script,
 * calls Start, runs DlgSettings modally against the fixture's owner window, and checks that the
 * script finished. The fixture removes the .vly association keys from the current user's classes
 * before and after every test, so each association check starts with no keys and leaves none
 * behind.
 */
#include "dialogs/settings_dlg.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/dialogs/dialog_script.h"

using namespace dlgtest;

namespace {

// The association's keys, removed before and after each test.
void DropAssociation() {
    // Return values are ignored, so a key that is already absent does not stop the second
    // deletion.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\.vly");
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\Velmora.Layered");
}

std::wstring RegText(HKEY root, const wchar_t *key, const wchar_t *name) {
    wchar_t buf[600];
    // RegGetValueW takes the buffer size in bytes, not characters.
    DWORD bytes = sizeof buf;
    if (RegGetValueW(root, key, name, RRF_RT_REG_SZ, nullptr, buf, &bytes) != ERROR_SUCCESS) return L"<none>";
    return buf;
}

// Opens the key for reading only to test that it is there, then closes it at once.
bool KeyExists(HKEY root, const wchar_t *key) {
    HKEY k;
    if (RegOpenKeyExW(root, key, 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}


class SettingsDialog : public DialogTest {
  protected:
    // The base setup runs first and the base teardown last, so the association keys are cleared
    // while the base fixture is active.
    void SetUp() override {
        DialogTest::SetUp();
        DropAssociation();
    }
    void TearDown() override {
        DropAssociation();
        DialogTest::TearDown();
    }
};

// The edits and boxes a user changes, and what they store on OK.
void ChangeEverything(Script &s) {
    // The directory has trailing spaces and the Upscayl path has surrounding quotes, so the OK
    // test can check that the stored values lose both.
    s.WaitDialog(L"Settings")
        .SetText(1, L"C:\\Pictures\\Holiday\\  ")
        .Do([](HWND d) {
            SetCheck(d, 3, false);
            SetCheck(d, 4, false);
            SetCheck(d, 5, true);
            SetCheck(d, 6, true);
        })
        .SetText(7, L"\"C:\\Tools\\Upscayl\\upscayl-bin.exe\"")
        .SetText(9, L"D:\\Adobe\\Photoshop.exe");
}

// The same edits are made twice. After Cancel, all seven keys must still be absent. After OK, they
// hold the trimmed and unquoted values.
TEST_F(SettingsDialog, ValuesAreWrittenOnlyOnOk) {
    Script s;
    ChangeEverything(s);
    s.Cancel();
    s.Start();
    EXPECT_FALSE(DlgSettings(owner()));
    EXPECT_TRUE(s.Finished());
    for (const wchar_t *key : {L"DefaultDir", L"ShowHidden"}) EXPECT_EQ(ReadSetting(L"Browse", key), L"<none>");
    for (const wchar_t *key : {L"Ruler", L"Grid", L"StartBrowse"}) EXPECT_EQ(ReadSetting(L"View", key), L"<none>");
    for (const wchar_t *key : {L"Upscayl", L"Photoshop"}) EXPECT_EQ(ReadSetting(L"External", key), L"<none>");

    Script t;
    ChangeEverything(t);
    t.Ok();
    t.Start();
    EXPECT_TRUE(DlgSettings(owner()));
    EXPECT_TRUE(t.Finished());
    EXPECT_EQ(ReadSetting(L"Browse", L"DefaultDir"), L"C:\\Pictures\\Holiday");
    EXPECT_EQ(ReadSetting(L"Browse", L"ShowHidden"), L"0");
    EXPECT_EQ(ReadSetting(L"View", L"StartBrowse"), L"0");
    EXPECT_EQ(ReadSetting(L"View", L"Ruler"), L"1");
    EXPECT_EQ(ReadSetting(L"View", L"Grid"), L"1");
    EXPECT_EQ(ReadSetting(L"External", L"Upscayl"), L"C:\\Tools\\Upscayl\\upscayl-bin.exe");
    EXPECT_EQ(ReadSetting(L"External", L"Photoshop"), L"D:\\Adobe\\Photoshop.exe");
}

TEST_F(SettingsDialog, ADriveRootKeepsItsBackslash) {
    struct Case {
        const wchar_t *typed, *stored;
    } cases[] = {{L"D:\\", L"D:\\"}, {L"D:\\ \\ ", L"D:\\"}, {L"E:\\Photos\\\\", L"E:\\Photos"}, {L"", L""}};
    for (const Case &c : cases) {
        std::wstring typed = c.typed;
        Script s;
        s.WaitDialog(L"Settings").Do([typed](HWND d) { SetWindowTextW(Item(d, 1), typed.c_str()); }).Ok();
        s.Start();
        EXPECT_TRUE(DlgSettings(owner()));
        EXPECT_EQ(ReadSetting(L"Browse", L"DefaultDir"), c.stored) << c.typed;
    }
}

TEST_F(SettingsDialog, AssociationWritesTheUsersClassesAtOnceAndNothingElsewhere) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring message;
    Script s;
    // Clicking item 11 shows a message box, which is answered with OK while its text is captured.
    // Waiting until the dialog is enabled again lets the box close before Cancel is pressed.
    s.WaitDialog(L"Settings").ClickItem(11).AnswerBox(IDOK, &message).Until([](HWND d) {
        return IsWindowEnabled(d) != 0;
    }).Cancel();
    s.Start();
    // The association is written when the button is clicked, so cancelling the dialog afterwards
    // does not undo it.
    EXPECT_FALSE(DlgSettings(owner()));  // Cancel keeps the association
    EXPECT_TRUE(s.Finished());
    // An rfind at position 0 that returns 0 tests that the message starts with this prefix.
    EXPECT_EQ(message.rfind(L".vly files are now associated with:", 0), 0u) << std::string(message.begin(), message.end());
    EXPECT_NE(message.find(exe), std::wstring::npos);

    // The icon and command values both start with the executable path in quotes. The icon adds
    // ",-2" and the command adds the quoted "%1".
    const std::wstring quoted = std::wstring(L"\"") + exe + L"\"";
    struct Value {
        const wchar_t *key, *name;
        std::wstring data;
    } values[] = {
        {L"Software\\Classes\\.vly", nullptr, L"Velmora.Layered"},
        {L"Software\\Classes\\.vly\\OpenWithProgids", L"Velmora.Layered", L""},
        {L"Software\\Classes\\Velmora.Layered", nullptr, L"Velmora layered image"},
        {L"Software\\Classes\\Velmora.Layered\\DefaultIcon", nullptr, quoted + L",-2"},
        {L"Software\\Classes\\Velmora.Layered\\shell", nullptr, L"open"},
        {L"Software\\Classes\\Velmora.Layered\\shell\\open", nullptr, L"Open with Velmora"},
        {L"Software\\Classes\\Velmora.Layered\\shell\\open\\command", nullptr, quoted + L" \"%1\""},
    };
    for (const Value &v : values)
        EXPECT_EQ(RegText(HKEY_CURRENT_USER, v.key, v.name), v.data) << std::wstring(v.key).size();
    // Nothing for all users.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\.vly"));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, L"Software\\Classes\\Velmora.Layered"));
    // Nothing in the settings file either.
    EXPECT_EQ(ReadSetting(L"View", L"Ruler"), L"<none>");
}

// After the reset is confirmed with Yes and its report closed with OK, the Browse, View and
// External values must survive. The dialog and effect sections are removed.
TEST_F(SettingsDialog, ResetKeepsThisWindowsSettings) {
    IniSetString(L"Browse", L"DefaultDir", L"C:\\Kept");
    IniSetInt(L"View", L"Ruler", 1);
    IniSetString(L"External", L"Upscayl", L"C:\\up.exe");
    IniSetInt(L"Dlg Lens Flare", L"x", 100);
    IniSetInt(L"Layer Effect Stroke", L"Set", 1);
    Script s;
    s.WaitDialog(L"Settings").ClickItem(12).AnswerBox(IDYES).AnswerBox(IDOK).Until([](HWND d) {
        return IsWindowEnabled(d) != 0;
    }).Cancel();
    s.Start();
    EXPECT_FALSE(DlgSettings(owner()));
    EXPECT_TRUE(s.Finished());
    EXPECT_EQ(ReadSetting(L"Browse", L"DefaultDir"), L"C:\\Kept");
    EXPECT_EQ(ReadSetting(L"View", L"Ruler"), L"1");
    EXPECT_EQ(ReadSetting(L"External", L"Upscayl"), L"C:\\up.exe");
    EXPECT_EQ(ReadSetting(L"Dlg Lens Flare", L"x"), L"<none>");
    EXPECT_EQ(ReadSetting(L"Layer Effect Stroke", L"Set"), L"<none>");
}

}  // namespace
