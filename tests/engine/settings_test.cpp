#include "engine/links.h"
#include "engine/settings.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "engine/platform.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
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

// The native form of a path of the store (separators as the store writes them).
std::string Native(const std::wstring &path) {
    std::wstring p = path;
#ifndef _WIN32
    for (auto &c : p)
        if (c == L'\\') c = L'/';
#endif
    return std::filesystem::path(p).string();
}

// Whether the file could be written.
bool WriteBytes(const std::wstring &path, const std::string &bytes) {
    std::ofstream out(std::filesystem::path(Native(path)), std::ios::binary);
    out << bytes;
    return out.good();
}

void WriteText(const std::wstring &path, const char *text) { ASSERT_TRUE(WriteBytes(path, text)); }

std::string ReadBytes(const std::wstring &path) {
    std::ifstream in(std::filesystem::path(Native(path)), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Text as the profile functions keep Unicode: UTF-16LE behind a byte-order mark.
std::string Utf16(const std::wstring &text) {
    std::string bytes = "\xFF\xFE";
    for (wchar_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)((c >> 8) & 0xFF);
    }
    return bytes;
}

// Names of the files in the folder that start with the prefix.
std::vector<std::string> FilesStartingWith(const std::wstring &folder, const std::string &prefix) {
    std::vector<std::string> names;
    for (auto &e : std::filesystem::directory_iterator(Native(folder))) {
        std::string name = e.path().filename().string();
        if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name);
    }
    return names;
}

bool Exists(const std::wstring &path) { return std::filesystem::exists(Native(path)); }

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
    EXPECT_TRUE(IniFlush());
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

// ---- The file as the profile functions read it ----

// A file in the shapes a settings file takes once people and other programs have written it:
// text before any section, comments, spacing, quotes, duplicate sections and keys, both line
// ends, a header with text after it, a line of 1 MB. Each value reads back as the profile
// functions give it.
const std::wstring kShapes = std::wstring(L"; before any section\r\norphan=1\r\n[View]\r\nGrid = 7\r\n") +
                             L"grid=8\r\nTheme=  \"dark\"\nQuoted='x'\nHalf=\"abc\r\nEmpty=\r\nNoEquals\r\n" +
                             L"  Spaced Key  =  spaced value  \r\nNeg=-12\r\nBig=99999999999\r\nLead=  42abc\r\n" +
                             L"[view]\r\nGrid=9\r\nOnlyInSecond=1\r\n[Paths] trailing text\r\nLastDir=C:\\pics\r\n" +
                             L"[Long]\r\nline=" + std::wstring((size_t)1 << 20, L'x') + L"\r\nafter=5";

struct StringCase {
    const wchar_t *section, *key, *expected;
};
const StringCase kShapeStrings[] = {
    {L"View", L"Grid", L"7"},         {L"VIEW", L"grid", L"7"},          {L"View", L"Theme", L"dark"},
    {L"View", L"Quoted", L"x"},       {L"View", L"Half", L"\"abc"},      {L"View", L"Empty", L""},
    {L"View", L"NoEquals", L"-"},     {L"View", L"Spaced Key", L"spaced value"},
    {L"View", L"OnlyInSecond", L"-"}, {L"Paths", L"LastDir", L"C:\\pics"}, {L"Long", L"after", L"5"},
    {L"Long", L"line", L"xxxxxxxxxxxxxxx"},  // cut to the buffer of 16
    {L"Missing", L"Grid", L"-"},
};
struct IntCase {
    const wchar_t *section, *key;
    i32 expected;
};
const IntCase kShapeInts[] = {
    {L"View", L"Grid", 7},  {L"View", L"Neg", -12},       {L"View", L"Big", (i32)1215752191},
    {L"View", L"Lead", 42}, {L"View", L"Empty", -1},       {L"View", L"NoEquals", -1},
    {L"view", L"OnlyInSecond", -1}, {L"Long", L"after", 5}, {L"View", L"Theme", 0},
};

std::string Narrow(const wchar_t *s) { return std::string(s, s + wcslen(s)); }

void ExpectShapes(const char *what) {
    SCOPED_TRACE(what);
    for (const StringCase &c : kShapeStrings) {
        wchar_t buf[16];
        u32 n = IniGetString(c.section, c.key, buf, 16, L"-");
        EXPECT_EQ(Narrow(buf), Narrow(c.expected)) << Narrow(c.section) << " " << Narrow(c.key);
        EXPECT_EQ(n, wcslen(c.expected)) << Narrow(c.key);
    }
    for (const IntCase &c : kShapeInts)
        EXPECT_EQ(IniGetInt(c.section, c.key, -1), c.expected) << Narrow(c.section) << " " << Narrow(c.key);
}

TEST_F(Settings, EveryShapeOfTheFileReadsAsTheProfileFunctionsReadIt) {
    Start(L"shapes");
    WriteBytes(IniPath(), Utf16(kShapes));
    ExpectShapes("UTF-16");
    // The same text without a byte-order mark is read in the ANSI code page (all ASCII here).
    std::string ansi(kShapes.begin(), kShapes.end());
    WriteBytes(IniPath(), ansi);
    ExpectShapes("ANSI");
}

// A write changes its one line and keeps every other line of the file, whatever its shape; a
// missing key goes to the end of its section, a missing section to the end of the file, and a
// null value removes the key.
TEST_F(Settings, AWriteKeepsEveryOtherLineOfTheFile) {
    Start(L"keep");
    WriteBytes(IniPath(), Utf16(kShapes));
    IniSetInt(L"view", L"GRID", 5);
    IniSetString(L"Long", L"after", L"6");
    IniSetString(L"Paths", L"Recent", L"D:\\new");
    IniSetString(L"New Section", L"k", L"v");
    IniSetString(L"View", L"Quoted", nullptr);
    wchar_t buf[64];
    IniGetString(L"View", L"Grid", buf, 64, L"");
    EXPECT_STREQ(buf, L"5");
    std::wstring expected = kShapes;
    auto replace = [&](const std::wstring &from, const std::wstring &to) {
        size_t at = expected.find(from);
        ASSERT_NE(at, std::wstring::npos);
        expected.replace(at, from.size(), to);
    };
    replace(L"Grid = 7\r\n", L"Grid=5\r\n");
    replace(L"Quoted='x'\n", L"");
    replace(L"LastDir=C:\\pics\r\n", L"LastDir=C:\\pics\r\nRecent=D:\\new\r\n");
    replace(L"after=5", L"after=6\r\n[New Section]\r\nk=v\r\n");
    EXPECT_TRUE(IniFlush());
    EXPECT_TRUE(ReadBytes(IniPath()) == Utf16(expected));
    IniDisable();  // a new start reads what the file holds
    IniInit();
    IniGetString(L"Paths", L"Recent", buf, 64, L"");
    EXPECT_STREQ(buf, L"D:\\new");
    EXPECT_EQ(IniGetInt(L"View", L"Quoted", -1), -1);
    EXPECT_EQ(IniGetInt(L"View", L"Neg", 0), -12);
}

// A write keeps the file's encoding as the profile functions keep it: UTF-16 either way round
// and UTF-8 behind their byte-order marks, the ANSI code page without one.
TEST_F(Settings, AWriteKeepsTheFilesEncoding) {
    auto bigEndian = [](const std::wstring &t) {
        std::string b = "\xFE\xFF";
        for (wchar_t c : t) {
            b += (char)((c >> 8) & 0xFF);
            b += (char)(c & 0xFF);
        }
        return b;
    };
    auto plain = [](const std::wstring &t) { return std::string(t.begin(), t.end()); };
    struct Case {
        const char *what;
        std::function<std::string(const std::wstring &)> encode;
    } cases[] = {
        {"UTF-16LE", Utf16},
        {"UTF-16BE", bigEndian},
        {"UTF-8", [&](const std::wstring &t) { return "\xEF\xBB\xBF" + plain(t); }},
        {"ANSI", plain},
    };
    Start(L"encodings");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(IniPath(), c.encode(L"; kept\r\n[View]\r\nGrid=1\r\n"));
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 1);
        IniSetInt(L"View", L"Grid", 2);
        IniSetString(L"Paths", L"LastDir", L"C:\\pics");
        EXPECT_TRUE(IniFlush());
        EXPECT_TRUE(ReadBytes(IniPath()) == c.encode(L"; kept\r\n[View]\r\nGrid=2\r\n[Paths]\r\nLastDir=C:\\pics\r\n"));
    }
}

// The reset deletes every section not kept, however many names the file holds (here 1,200
// names of 60 characters, more than a list of 65,536 characters holds), and keeps what stands
// before the first section.
TEST_F(Settings, ResetDeletesEverySectionHoweverManyTheFileHolds) {
    Start(L"resetall");
    std::wstring text = L"orphan=1\r\n[Recent]\r\nr0=a.png\r\n";
    for (int i = 0; i < 1200; i++) {
        wchar_t line[96];
        swprintf(line, 96, L"[A section with a long name to fill the list of names, %04d]\r\nk=%d\r\n", i, i);
        text += line;
    }
    text += L"[Window]\r\nX=4\r\n";
    WriteBytes(IniPath(), Utf16(text));
    const wchar_t *keep[] = {L"Recent", L"Paths", L"Window"};
    IniResetExcept(keep, 3);
    EXPECT_TRUE(IniFlush());
    EXPECT_TRUE(ReadBytes(IniPath()) == Utf16(L"orphan=1\r\n[Recent]\r\nr0=a.png\r\n[Window]\r\nX=4\r\n"));
    EXPECT_EQ(IniGetInt(L"A section with a long name to fill the list of names, 1199", L"k", -1), -1);
}

// A write-back puts a complete new file in the old one's place: at the moment the new file is
// flushed, the old one still stands whole beside it, so a kill at any moment leaves one of the
// two whole.
std::wstring gIniFile;
std::string gAtFlush, gTempAtFlush;
void RecordFlush(const char *step, const wchar_t *path) {
    if (std::string(step) != "flush") return;
    gAtFlush = ReadBytes(gIniFile);
    gTempAtFlush = ReadBytes(path);
}

TEST_F(Settings, TheFileIsReplacedWholeByAFlushedNewFile) {
    Start(L"atomic");
    const std::wstring old = L"[View]\r\nGrid=1\r\n[Long]\r\nline=" + std::wstring(1 << 20, L'y') + L"\r\n";
    WriteBytes(IniPath(), Utf16(old));
    gIniFile = IniPath();
    gAtFlush.clear();
    PlatReplaceSetStepHook(RecordFlush);
    IniSetInt(L"View", L"Grid", 2);
    EXPECT_TRUE(IniFlush());
    PlatReplaceSetStepHook(nullptr);
    const std::string now = Utf16(L"[View]\r\nGrid=2\r\n[Long]\r\nline=" + std::wstring(1 << 20, L'y') + L"\r\n");
    EXPECT_TRUE(gAtFlush == Utf16(old)) << "the old file whole while the new one is flushed";
    EXPECT_TRUE(gTempAtFlush == now) << "the new file complete before it takes the old one's place";
    EXPECT_TRUE(ReadBytes(IniPath()) == now);
    EXPECT_TRUE(FilesStartingWith(folder, "~vel").empty());
}

// A write-back that fails, part-way as a full disk ends it, because another program holds the
// file, or because the file is read-only, says why and leaves the old file whole and no
// temporary file. The change stays: reads see it, and it reaches the file with the next
// write-back.
TEST_F(Settings, AChangeWhoseWriteBackFailsIsKeptForTheNextOne) {
#ifdef _WIN32
    HANDLE held = INVALID_HANDLE_VALUE;
#endif
    struct Way {
        const char *what;
        std::function<void()> fail, release;
        PlatFileFault why;
    } ways[] = {
        {"cut short part-way", [] { IniFailWritesAfter(1 << 17); }, [] { IniFailWritesAfter(-1); }, PlatFaultDiskFull},
#ifdef _WIN32
        // Open without leave to delete it, which a replace needs, as many programs open a file.
        {"held by another program",
         [&] {
             held = CreateFileW(IniPath(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
             ASSERT_NE(held, INVALID_HANDLE_VALUE);
         },
         [&] { CloseHandle(held); }, PlatFaultHeld},
        {"read-only", [] { SetFileAttributesW(IniPath(), FILE_ATTRIBUTE_READONLY); },
         [] { SetFileAttributesW(IniPath(), FILE_ATTRIBUTE_NORMAL); }, PlatFaultReadOnly},
#endif
    };
    Start(L"failing");
    for (const Way &w : ways) {
        SCOPED_TRACE(w.what);
        const std::string old = Utf16(L"[View]\r\nGrid=1\r\n[Long]\r\nline=" + std::wstring(1 << 18, L'y') + L"\r\n");
        WriteBytes(IniPath(), old);
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 1);
        w.fail();
        IniSetInt(L"View", L"Grid", 2);
        PlatFileFault why = PlatFaultNone;
        EXPECT_FALSE(IniFlush(&why));
        EXPECT_EQ(why, w.why);
        EXPECT_TRUE(ReadBytes(IniPath()) == old);
        EXPECT_TRUE(FilesStartingWith(folder, "~vel").empty());
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 2);
        w.release();
        IniSetInt(L"View", L"Theme", 1);
        EXPECT_TRUE(IniFlush(&why));
        EXPECT_EQ(why, PlatFaultNone);
        IniDisable();  // a new start reads what the file holds
        IniInit();
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 2);
        EXPECT_EQ(IniGetInt(L"View", L"Theme", 0), 1);
    }
}

#ifdef _WIN32
// Another program holds the settings file, opened without sharing, as the store starts. Let go
// within the start's short wait, the file is read as usual. Held longer, the store starts from
// the defaults its callers give and tells why; it leaves the file untouched while it cannot be
// read, and then writes back only what changed from what the session started with: neither
// the defaults it gave, nor what the program held as it started, nor a change gone back on.
HANDLE gHeld = INVALID_HANDLE_VALUE;
int gRetries;
void LetGoOnFirstRetry() {
    if (gRetries++ == 0) CloseHandle(gHeld);
}
void CountRetries() { gRetries++; }

TEST_F(Settings, AFileHeldAtStartIsWaitedForBrieflyThenKeptButForWhatChanges) {
    const std::wstring user = L"[View]\r\nGrid=1\r\n[Paths]\r\nLastDir=C:\\pics\r\n[Tool Brush]\r\nsize=40\r\n"
                              L"[Tool Text]\r\nfontname=Georgia\r\n";
    struct Case {
        const char *what;
        bool letGo;
    } cases[] = {{"let go while the store waits", true}, {"held through the start", false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        folder = MakeTempFolder(L"held");
        gEngineLinks.exeFolder = folder.c_str();
        const std::wstring path = folder + L"\\velmora.ini";
        WriteBytes(path, Utf16(user));
        gHeld = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(gHeld, INVALID_HANDLE_VALUE);
        gRetries = 0;
        IniSetStartRetryHook(c.letGo ? LetGoOnFirstRetry : CountRetries);
        IniInit();
        IniSetStartRetryHook(nullptr);
        wchar_t buf[64];
        if (c.letGo) {
            EXPECT_EQ(gRetries, 1);
            EXPECT_EQ(IniStartFault(), PlatFaultNone);
            EXPECT_EQ(IniGetInt(L"Tool Brush", L"size", 14), 40);
            IniGetString(L"Paths", L"LastDir", buf, 64, L"");
            EXPECT_STREQ(buf, L"C:\\pics");
            continue;
        }
        EXPECT_GT(gRetries, 1);
        EXPECT_EQ(IniStartFault(), PlatFaultHeld);
        // The program's start: its reads give their defaults, and what it writes as it starts is
        // noted.
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 0);
        EXPECT_EQ(IniGetInt(L"Tool Brush", L"size", 14), 14);
        EXPECT_EQ(IniGetInt(L"Tool Brush", L"hardness", 85), 85);
        IniGetString(L"Tool Text", L"fontname", buf, 64, L"Segoe UI");
        EXPECT_STREQ(buf, L"Segoe UI");
        IniGetString(L"Paths", L"LastDir", buf, 64, L"");
        EXPECT_STREQ(buf, L"");
        IniRecordStartBegin();
        IniSetInt(L"Window", L"X", 120);
        IniSetString(L"Colors", L"Primary", L"000000");
        IniRecordStartEnd();
        // The user's changes: the hardness, a key never read, and the size there and back.
        IniSetInt(L"Tool Brush", L"hardness", 60);
        IniSetInt(L"View", L"Theme", 1);
        IniSetInt(L"Tool Brush", L"size", 25);
        IniSetInt(L"Tool Brush", L"size", 14);
        EXPECT_EQ(IniGetInt(L"Tool Brush", L"size", 0), 14);
        // Closing writes all it holds.
        IniSetInt(L"View", L"Grid", 0);
        IniSetString(L"Tool Text", L"fontname", L"Segoe UI");
        IniSetString(L"Paths", L"LastDir", L"");
        IniSetInt(L"Window", L"X", 120);
        IniSetString(L"Colors", L"Primary", L"000000");
        PlatFileFault why = PlatFaultNone;
        EXPECT_FALSE(IniFlush(&why));
        EXPECT_EQ(why, PlatFaultHeld);
        CloseHandle(gHeld);
        EXPECT_TRUE(ReadBytes(path) == Utf16(user)) << "untouched while it could not be read";
        EXPECT_TRUE(IniFlush(&why));
        EXPECT_TRUE(ReadBytes(path) == Utf16(L"[View]\r\nGrid=1\r\nTheme=1\r\n[Paths]\r\nLastDir=C:\\pics\r\n"
                                            L"[Tool Brush]\r\nsize=40\r\nhardness=60\r\n[Tool Text]\r\n"
                                            L"fontname=Georgia\r\n"));
    }
}
#endif

// A list kept under numbered keys (the recent files) is the file's, with what this session put
// in front of it: a put that has not reached the file yet is made again on what the file holds
// when the store reads it anew, here after another copy of the program put its own entry in
// front. An entry equal to the one put (without regard to case) leaves its place.
TEST_F(Settings, AValuePutInFrontOfAListGoesInFrontOfTheListTheFileHoldsByThen) {
    Start(L"list");
    WriteBytes(IniPath(), Utf16(L"[Recent]\r\nr0=C:\\a.png\r\nr2=C:\\b.png\r\n"));
    wchar_t rows[8][32];
    EXPECT_EQ(IniListGet(L"Recent", L"r", 8, rows[0], 32), 2);
    EXPECT_STREQ(rows[1], L"C:\\b.png");
    IniBatchBegin();  // the put waits for the batch's end
    EXPECT_EQ(IniListPutFront(L"Recent", L"r", 8, L"C:\\new.png", rows[0], 32), 3);
    EXPECT_STREQ(rows[0], L"C:\\new.png");
    WriteBytes(IniPath(), Utf16(L"[Recent]\r\nr0=C:\\other.png\r\nr1=C:\\a.png\r\nr2=C:\\B.PNG\r\n"));
    IniBatchEnd();
    EXPECT_EQ(IniListPutFront(L"Recent", L"r", 8, L"C:\\b.png", rows[0], 32), 4);
    EXPECT_TRUE(IniFlush());
    IniDisable();  // a new start reads what the file holds
    IniInit();
    std::vector<std::wstring> list;
    for (i32 i = 0, n = IniListGet(L"Recent", L"r", 8, rows[0], 32); i < n; i++) list.push_back(rows[i]);
    EXPECT_EQ(list, (std::vector<std::wstring>{L"C:\\b.png", L"C:\\new.png", L"C:\\other.png", L"C:\\a.png"}));
}

// Writes between IniBatchBegin and IniBatchEnd are read back at once and reach the file
// together, in one write-back, when the outermost batch ends.
int gReplaces;
void CountReplaces(const char *step, const wchar_t *) { gReplaces += std::string(step) == "replace"; }

TEST_F(Settings, ABatchOfWritesReachesTheFileOnceWhenItEnds) {
    Start(L"batch");
    IniSetInt(L"Window", L"X", 1);
    const std::string before = ReadBytes(IniPath());
    gReplaces = 0;
    PlatReplaceSetStepHook(CountReplaces);
    IniBatchBegin();
    IniBatchBegin();
    IniSetInt(L"Window", L"X", 2);
    IniSetInt(L"Window", L"Y", 3);
    IniSetString(L"Tool Brush", L"size", L"40");
    IniBatchEnd();
    EXPECT_EQ(IniGetInt(L"Window", L"Y", 0), 3);
    EXPECT_TRUE(ReadBytes(IniPath()) == before);
    IniBatchEnd();
    PlatReplaceSetStepHook(nullptr);
    EXPECT_EQ(gReplaces, 1);
    EXPECT_TRUE(ReadBytes(IniPath()) == Utf16(L"[Window]\r\nX=2\r\nY=3\r\n[Tool Brush]\r\nsize=40\r\n"));
}

#ifdef _WIN32
// Dispatches the thread's messages until cond holds or timeoutMs pass.
bool PumpUntil(const std::function<bool()> &cond, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (!cond()) {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        if (cond()) break;
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, timeoutMs - elapsed, QS_ALLINPUT);
    }
    return true;
}
#endif

// Writes made one after another outside a batch are read back at once and reach the file
// together: on Windows when the thread's message loop finds no more messages, elsewhere at the
// write-back asked for.
TEST_F(Settings, WritesOneAfterAnotherReachTheFileInOneWriteBack) {
    Start(L"gather");
    const std::string before = Utf16(L"[Window]\r\nX=1\r\n");
    WriteBytes(IniPath(), before);
    gReplaces = 0;
    PlatReplaceSetStepHook(CountReplaces);
    IniSetInt(L"External", L"UpscaylScale", 4);
    IniSetString(L"External", L"UpscaylModel", L"digital-art");
    IniSetInt(L"External", L"UpscaylTTA", 1);
    EXPECT_EQ(IniGetInt(L"External", L"UpscaylTTA", 0), 1);
    EXPECT_TRUE(ReadBytes(IniPath()) == before);
#ifdef _WIN32
    EXPECT_TRUE(PumpUntil([] { return gReplaces > 0; }, 5000)) << "no write-back when the thread went idle";
#else
    EXPECT_TRUE(IniFlush());
#endif
    PlatReplaceSetStepHook(nullptr);
    EXPECT_EQ(gReplaces, 1);
    EXPECT_TRUE(ReadBytes(IniPath()) ==
                Utf16(L"[Window]\r\nX=1\r\n[External]\r\nUpscaylScale=4\r\nUpscaylModel=digital-art\r\nUpscaylTTA=1\r\n"));
}

// A change of the file behind the store's back, by another copy of the program or another
// program, is read at the next call, even one that keeps the file's size.
TEST_F(Settings, ChangesOfTheFileBehindTheStoresBackAreRead) {
    Start(L"behind");
    IniSetInt(L"View", L"Grid", 1);
    EXPECT_TRUE(IniFlush());
    EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 1);
    for (int v = 2; v <= 9; v++) {
        WriteBytes(IniPath(), Utf16(L"[View]\r\nGrid=" + std::to_wstring(v) + L"\r\n"));
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), v);
    }
}

// The file's last write time moved back by that many milliseconds (forward for a negative
// count), and setting it.
#ifdef _WIN32
FILETIME TimeBack(const std::wstring &path, i64 ms) {
    FILETIME t = {};
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                           nullptr);
    GetFileTime(h, nullptr, nullptr, &t);
    CloseHandle(h);
    u64 ticks = (u64)((i64)((u64)t.dwHighDateTime << 32 | t.dwLowDateTime) - ms * 10000);  // 100 ns ticks
    return FILETIME{(DWORD)ticks, (DWORD)(ticks >> 32)};
}
void SetWriteTime(const std::wstring &path, FILETIME t) {
    HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &t));
    CloseHandle(h);
}
#else
timespec TimeBack(const std::wstring &path, i64 ms) {
    struct stat st = {};
    stat(Native(path).c_str(), &st);
    i64 ns = (i64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec - ms * 1000000;
    return timespec{(time_t)(ns / 1000000000), (long)(ns % 1000000000)};
}
void SetWriteTime(const std::wstring &path, timespec t) {
    timespec times[2] = {{0, UTIME_OMIT}, t};
    EXPECT_EQ(utimensat(AT_FDCWD, Native(path).c_str(), times, 0), 0);
}
#endif

// Why a file call failed, from the error the system (or, where it set none, the C library)
// reported: the reasons the settings' messages give.
TEST(SettingsFault, TheSystemsErrorTellsWhyAFileCallFailed) {
    struct Case {
        unsigned long error;  // the system's last error; 0 for none
        int errnoValue;
        PlatFileFault fault;
    } cases[] = {
#ifdef _WIN32
        {ERROR_SHARING_VIOLATION, 0, PlatFaultHeld},   {ERROR_LOCK_VIOLATION, 0, PlatFaultHeld},
        {ERROR_ACCESS_DENIED, 0, PlatFaultReadOnly},   {ERROR_WRITE_PROTECT, 0, PlatFaultReadOnly},
        {ERROR_DISK_FULL, 0, PlatFaultDiskFull},       {ERROR_HANDLE_DISK_FULL, 0, PlatFaultDiskFull},
        {ERROR_FILE_NOT_FOUND, ENOSPC, PlatFaultOther},
#else
        {0, EBUSY, PlatFaultHeld},      {0, EROFS, PlatFaultReadOnly},
#endif
        {0, ENOSPC, PlatFaultDiskFull}, {0, EACCES, PlatFaultReadOnly}, {0, ENOENT, PlatFaultOther},
    };
    for (const Case &c : cases) {
#ifdef _WIN32
        SetLastError(c.error);
#endif
        errno = c.errnoValue;
        EXPECT_EQ(PlatLastFault(), c.fault) << c.error << " " << c.errnoValue;
    }
}

// A stamp settles once it is taken longer after the file's last write time than the volume's
// time steps: a few milliseconds of the clock, or two seconds where times are coarse (FAT, a
// share). A time ahead of the clock is as settled while the clock stays more than a step short
// of it, and no longer once the clock has come near it or passed it; a missing file has nothing
// to change.
TEST(SettingsStamp, SettlesOnceTheVolumesTimeStepsHavePassed) {
#ifdef _WIN32
    const i64 ms = 10000;  // 100 ns ticks
#else
    const i64 ms = 1000000;  // nanoseconds
#endif
    const i64 year = (i64)365 * 86400 * 1000;
    struct Case {
        i64 ageMs;    // from the last write to the stamp; negative for a time ahead of the clock
        i64 laterMs;  // from the stamp to the look that compares a stamp with it
        bool coarse, settled;
    } cases[] = {
        {20, 0, false, false},      {150, 0, false, true},        {1500, 0, true, false},
        {2500, 0, true, true},      {3600000, 0, true, true},     {20, 5000, false, false},
        {-1000, 0, false, true},    {-1000, 0, true, false},      {-3000, 0, true, true},
        {-1000, 800, false, true},  {-1000, 950, false, false},   {-3000, 1500, true, false},
        {-1000, 2000, false, false}, {-year, 3600000, true, true}, {-year, year, false, false},
    };
    for (const Case &c : cases) {
        PlatFileStamp stamp = {};
        stamp.exists = true;
        stamp.modified = (i64)1 << 56;
        stamp.taken = stamp.modified + c.ageMs * ms;
        EXPECT_EQ(PlatStampSettled(stamp, stamp.taken + c.laterMs * ms, c.coarse), c.settled)
            << c.ageMs << " ms, compared " << c.laterMs << " ms later, coarse " << c.coarse;
    }
    PlatFileStamp missing = {};
    EXPECT_TRUE(PlatStampSettled(missing, 0, true));
}

// Reads are answered from memory while the file keeps the stamp (size and last write time) it
// had when its bytes were last read, and no write since can have kept that stamp: its time lay
// well behind the clock then, or lies well ahead of it now (a clock set ahead, a file copied
// from another machine). A change that keeps the stamp is then not read (no ordinary write can
// make one), and the file is not read again for each read, but any change of its stamp is read
// at the next call, in a large file as in a small one.
TEST_F(Settings, AFileWhoseTimeLiesWellBehindOrAheadOfTheClockIsTrustedWhileItsStampStays) {
    const i64 year = (i64)365 * 86400 * 1000;
    struct Case {
        const char *what;
        size_t padding;  // characters of a long line, which makes the file large
        i64 msBack;
    } cases[] = {
        {"a time an hour back", 0, 3600000},
        {"a time a year ahead, small file", 0, -year},
        {"a time a year ahead, large file", (size_t)1 << 20, -year},
    };
    Start(L"stamps");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::wstring pad = L"[Long]\r\nline=" + std::wstring(c.padding, L'y') + L"\r\n";
        WriteBytes(IniPath(), Utf16(pad + L"[View]\r\nGrid=1\r\n"));
        const auto time = TimeBack(IniPath(), c.msBack);
        SetWriteTime(IniPath(), time);
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 1);
        for (int v = 2; v <= 3; v++) {
            WriteBytes(IniPath(), Utf16(pad + L"[View]\r\nGrid=" + std::to_wstring(v) + L"\r\n"));
            SetWriteTime(IniPath(), time);
            EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 1);
        }
        WriteBytes(IniPath(), Utf16(pad + L"[View]\r\nGrid=4\r\n"));
        EXPECT_EQ(IniGetInt(L"View", L"Grid", 0), 4);
    }
}

// A stamp taken within the volume's time steps of the file's last write time has not settled:
// a later write may give the file the same size and time, so each read compares the file's
// bytes and sees such a change. Here the time is a moment ahead of the clock, as FAT gives a
// fresh write (rounded up to its next two-second step). That holds only while the clock is that
// near the time: a run that the machine held up for longer is tried again.
TEST_F(Settings, AStampWithinTheVolumesTimeStepsHasTheFileComparedAtEachRead) {
    Start(L"unsettled");
    for (int attempt = 0; attempt < 50; attempt++) {
        const auto began = std::chrono::steady_clock::now();
        WriteBytes(IniPath(), Utf16(L"[View]\r\nGrid=1\r\n"));
        const auto time = TimeBack(IniPath(), -30);
        SetWriteTime(IniPath(), time);
        std::vector<i32> read = {IniGetInt(L"View", L"Grid", 0)};
        for (int v = 2; v <= 3; v++) {
            WriteBytes(IniPath(), Utf16(L"[View]\r\nGrid=" + std::to_wstring(v) + L"\r\n"));
            SetWriteTime(IniPath(), time);
            read.push_back(IniGetInt(L"View", L"Grid", 0));
        }
        if (std::chrono::steady_clock::now() - began < std::chrono::milliseconds(60)) {
            EXPECT_EQ(read, (std::vector<i32>{1, 2, 3}));
            return;
        }
    }
    FAIL() << "no run kept within the volume's time steps";
}

#ifdef _WIN32
// What the store writes the system's profile functions read, and what they write the store
// reads, in the same process and at once.
TEST_F(Settings, TheSystemsProfileFunctionsAndTheStoreReadEachOthersWrites) {
    Start(L"system");
    const std::wstring path = IniPath();
    WriteBytes(path, Utf16(kShapes));
    IniSetString(L"Paths", L"LastDir", L"D:\\\x0424\x043E\x0442\x043E");
    IniSetInt(L"New", L"n", -7);
    EXPECT_TRUE(IniFlush());
    wchar_t buf[64];
    GetPrivateProfileStringW(L"Paths", L"LastDir", L"", buf, 64, path.c_str());
    EXPECT_STREQ(buf, L"D:\\\x0424\x043E\x0442\x043E");
    EXPECT_EQ((i32)GetPrivateProfileIntW(L"New", L"n", 0, path.c_str()), -7);
    GetPrivateProfileStringW(L"Long", L"after", L"", buf, 64, path.c_str());
    EXPECT_STREQ(buf, L"5");
    for (int v = 0; v < 4; v++) {
        std::wstring text = std::to_wstring(v);
        ASSERT_TRUE(WritePrivateProfileStringW(L"View", L"Grid", text.c_str(), path.c_str()));
        EXPECT_EQ(IniGetInt(L"View", L"Grid", -1), v);
        IniSetInt(L"View", L"Grid", v + 10);
        EXPECT_TRUE(IniFlush());
        EXPECT_EQ((i32)GetPrivateProfileIntW(L"View", L"Grid", -1, path.c_str()), v + 10);
    }
}
#endif

}  // namespace
