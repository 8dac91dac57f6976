#include "engine/links.h"
#include "engine/settings.h"

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// A fresh folder standing in for the executable's folder.
std::wstring MakeTempFolder(const wchar_t *tag) {
    static int serial;
    wchar_t path[260];
#ifdef _WIN32
    wchar_t tmp[260];
    GetTempPathW(260, tmp);
    swprintf(path, 260, L"%lsvl_settings_%ls_%lu_%d", tmp, tag, GetCurrentProcessId(), ++serial);
    CreateDirectoryW(path, nullptr);
#else
    swprintf(path, 260, L"/tmp/vl_settings_%ls_%d_%d", tag, (int)getpid(), ++serial);
    char narrow[260];
    wcstombs(narrow, path, 260);
    mkdir(narrow, 0755);
#endif
    return path;
}

void WriteText(const std::wstring &path, const char *text) {
    char narrow[520];
#ifdef _WIN32
    FILE *f = _wfopen(path.c_str(), L"wb");
#else
    std::wstring p = path;
    for (auto &c : p)
        if (c == L'\\') c = L'/';
    wcstombs(narrow, p.c_str(), sizeof narrow);
    FILE *f = fopen(narrow, "wb");
#endif
    (void)narrow;
    ASSERT_NE(f, nullptr);
    fputs(text, f);
    fclose(f);
}

bool Exists(const std::wstring &path) {
#ifdef _WIN32
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
#else
    std::wstring p = path;
    for (auto &c : p)
        if (c == L'\\') c = L'/';
    char narrow[520];
    wcstombs(narrow, p.c_str(), sizeof narrow);
    return access(narrow, F_OK) == 0;
#endif
}

class Settings : public ::testing::Test {
  protected:
    std::wstring folder;
    void Start(const wchar_t *tag) {
        folder = MakeTempFolder(tag);
        gEngineLinks.exeFolder = folder.c_str();
        IniInit();
    }
    void TearDown() override {
        IniDisable();
        gEngineLinks.exeFolder = nullptr;
    }
};

TEST(SettingsBeforeInit, ReadsGiveDefaultsAndWritesAreDropped) {
    IniDisable();
    wchar_t buf[4];
    EXPECT_EQ(IniGetString(L"View", L"Theme", buf, 4, L"abcdef"), 0u);
    EXPECT_STREQ(buf, L"abc");
    IniGetString(L"View", L"Theme", buf, 4, nullptr);
    EXPECT_STREQ(buf, L"");
    IniSetInt(L"View", L"Grid", 7);
    EXPECT_EQ(IniGetInt(L"View", L"Grid", 42), 42);
}

TEST_F(Settings, WritableFolderKeepsTheFileNextToTheExecutable) {
    Start(L"portable");
    EXPECT_EQ(std::wstring(IniPath()), folder + L"\\velmora.ini");
    IniSetInt(L"View", L"Grid", 3);
    EXPECT_TRUE(Exists(folder + L"\\velmora.ini"));
    EXPECT_EQ(IniGetInt(L"view", L"grid", 0), 3);  // names are compared without case
    EXPECT_EQ(IniGetInt(L"View", L"Missing", -5), -5);
    IniSetString(L"Paths", L"Last", L"C:\\images");
    wchar_t buf[64];
    IniGetString(L"Paths", L"Last", buf, 64, L"none");
    EXPECT_STREQ(buf, L"C:\\images");
    IniSetString(L"Paths", L"Last", nullptr);
    IniGetString(L"Paths", L"Last", buf, 64, L"none");
    EXPECT_STREQ(buf, L"none");
}

TEST_F(Settings, LegacyFileIsCopiedWhenNoFileExists) {
    std::wstring f = MakeTempFolder(L"legacy");
    WriteText(f + L"\\vellith.ini", "[View]\r\nGrid=9\r\n");
    folder = f;
    gEngineLinks.exeFolder = folder.c_str();
    IniInit();
    EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 9);
    EXPECT_TRUE(Exists(f + L"\\velmora.ini"));
    EXPECT_TRUE(Exists(f + L"\\vellith.ini"));
}

TEST_F(Settings, ExistingFileIsNeverReplacedByMigration) {
    std::wstring f = MakeTempFolder(L"existing");
    WriteText(f + L"\\velmora.ini", "[View]\r\nGrid=1\r\n");
    WriteText(f + L"\\vellith.ini", "[View]\r\nGrid=9\r\n");
    folder = f;
    gEngineLinks.exeFolder = folder.c_str();
    IniInit();
    EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 1);
}

TEST_F(Settings, UnwritableFolderMovesTheFileToApplicationData) {
    // A folder that does not exist cannot be written to either.
    folder = MakeTempFolder(L"gone") + L"\\missing";
    gEngineLinks.exeFolder = folder.c_str();
    IniInit();
    std::wstring path = IniPath();
    const std::wstring tail = L"\\Velmora\\velmora.ini";
    ASSERT_GT(path.size(), tail.size());
    EXPECT_EQ(path.substr(path.size() - tail.size()), tail);
}

TEST_F(Settings, ResetKeepsListedSectionsWhateverTheirCase) {
    Start(L"reset");
    IniSetInt(L"recent", L"n", 1);
    IniSetInt(L"View", L"Grid", 1);
    IniSetInt(L"Window", L"x", 5);
    const wchar_t *keep[] = {L"Recent", L"Paths", L"Window"};
    IniResetExcept(keep, 3);
    EXPECT_EQ(IniGetInt(L"Recent", L"n", 0), 1);
    EXPECT_EQ(IniGetInt(L"Window", L"x", 0), 5);
    EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 0);
    IniResetExcept(nullptr, 0);
    EXPECT_EQ(IniGetInt(L"Recent", L"n", 0), 0);
}

// A legacy file as the profile functions wrote it: in the ANSI code page (UTF-8 natively).
// After migration its text reads as before, and text outside that code page, written to the
// migrated file, survives too.
TEST_F(Settings, MigratedFileKeepsItsTextAndTakesUnicode) {
    std::wstring f = MakeTempFolder(L"ansi");
    const char *legacy = "[Recent]\r\nr0=C:\\caf\xE9.png\r\n";
    std::wstring expected = L"C:\\caf";
#ifdef _WIN32
    wchar_t accented = 0;
    MultiByteToWideChar(CP_ACP, 0, "\xE9", 1, &accented, 1);
    expected += accented;
#else
    legacy = "[Recent]\r\nr0=C:\\caf\xC3\xA9.png\r\n";
    expected += L'\x00E9';
#endif
    expected += L".png";
    WriteText(f + L"\\vellith.ini", legacy);
    folder = f;
    gEngineLinks.exeFolder = folder.c_str();
    IniInit();
    wchar_t buf[260];
    IniGetString(L"Recent", L"r0", buf, 260, L"");
    EXPECT_EQ(std::wstring(buf), expected);
    const wchar_t *photo = L"C:\\\x0424\x043E\x0442\x043E\\\x65E5\x672C.png";
    IniSetString(L"Recent", L"r1", photo);
    IniGetString(L"Recent", L"r1", buf, 260, L"");
    EXPECT_STREQ(buf, photo);
    IniGetString(L"Recent", L"r0", buf, 260, L"");
    EXPECT_EQ(std::wstring(buf), expected);
}

// A capacity of 0 leaves no room even for the terminator: nothing is written.
TEST_F(Settings, StringReadWithoutCapacityWritesNothing) {
    wchar_t guard[3] = {L'x', L'y', L'z'};
    EXPECT_EQ(IniGetString(L"View", L"Theme", guard + 1, 0, L"abc"), 0u);
    Start(L"capacity");
    IniSetString(L"View", L"Theme", L"dark");
    EXPECT_EQ(IniGetString(L"View", L"Theme", guard + 1, 0, L"abc"), 0u);
    EXPECT_EQ(guard[0], L'x');
    EXPECT_EQ(guard[1], L'y');
    EXPECT_EQ(guard[2], L'z');
}

TEST_F(Settings, PathsOutsideTheCodePageSurviveARoundTrip) {
    Start(L"unicode");
    const wchar_t *path = L"C:\\\x0424\x043E\x0442\x043E\\\x65E5\x672C.png";  // C:\Фото\日本.png
    IniSetString(L"Recent", L"r0", path);
    wchar_t buf[260];
    IniGetString(L"Recent", L"r0", buf, 260, L"");
    EXPECT_STREQ(buf, path);
}

}  // namespace
