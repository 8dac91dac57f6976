// The settings store with a file of the program's own sections, as a user's is at a start: last
// written when the program closed, an hour before. The median milliseconds of IniInit with a
// start's reads, of the tools' settings read at start-up, of one read, of one write as its
// caller waits for it, and of one and of three writes with the write-back that brings them to
// the file. Then against a hostile settings file: 100,000 sections of one key, twenty-five lines
// of 1 MB, and the program's own sections after them (about 56 MB in UTF-16): a start's reads
// (IniInit and reads of view, tool and recent keys), the same with the file dated in 2030 (a
// clock set ahead, a file copied from another machine), one read and one write with its
// write-back afterwards, and a reset of all settings in a smaller file of the same kind; on
// Windows also the program's own start (to its main window) and exit (from the close to the
// end of its shut-down), medians of three, with that file, a file of 5 MB of many small
// sections and a small one, each dated an hour back and in 2030. Runs when named:
// velmora-bench settings.
#include "bench.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "canvas/tools.h"
#include "engine/links.h"
#include "engine/platform.h"
#include "engine/settings.h"

#ifdef _WIN32
#include <windows.h>

#include "bench_program.h"
#include "shell/app.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;

const wchar_t *const kToolSections[] = {
    L"Rectangle Select", L"Ellipse Select", L"Lasso", L"Polygon Select", L"Magic Wand", L"Eyedropper", L"Fill",
    L"Brush", L"Eraser", L"Spot Heal", L"Heal", L"Clone", L"Blur", L"Smudge", L"Sharpen", L"Sponge", L"Burn",
    L"Line", L"Rectangle", L"Ellipse", L"Rounded Rectangle", L"Text", L"Zoom", L"Hand", L"Move", L"Crop"};
const wchar_t *const kToolKeys[] = {L"size", L"hardness", L"opacity", L"spacing", L"feather", L"tolerance"};
// The view keys a start reads, with their defaults.
struct ViewKey {
    const wchar_t *key;
    i32 fallback;
} const kViewKeys[] = {{L"Smooth", 1}, {L"Grid", 0}, {L"Theme", 2}};
const int kRecentFiles = 8;
// StartReads's reads: each view key, each tool key in the old shared section and in the tool's
// own, each recent file.
const size_t kStartReads = std::size(kViewKeys) + std::size(kToolSections) * std::size(kToolKeys) * 2 + kRecentFiles;

// The program's own sections, as a file it wrote would hold them.
std::wstring OwnSections() {
    std::wstring text = L"[View]\r\nStartBrowse=0\r\nSmooth=1\r\nGrid=0\r\nTheme=2\r\n";
    text += L"[Window]\r\nMax=0\r\nX=40\r\nY=30\r\nW=1100\r\nH=760\r\n";
    for (const wchar_t *section : kToolSections) {
        text += L"[Tool " + std::wstring(section) + L"]\r\n";
        for (const wchar_t *key : kToolKeys) text += std::wstring(key) + L"=12\r\n";
    }
    return text;
}

// `sections` sections of one key, with a line of 1 MB in every 5000th, then the old shared tool
// section that a start reads once for every tool key, with five lines of 1 MB, then the
// program's own sections.
std::wstring HostileText(int sections) {
    std::wstring text;
    text.reserve((size_t)sections * 40 + ((size_t)sections / 5000 + 1) * ((size_t)1 << 20));
    wchar_t line[64];
    for (int i = 0; i < sections; i++) {
        swprintf(line, 64, L"[Junk %06d]\r\nkey=value %d\r\n", i, i);
        text += line;
        if (i % 5000 == 0) text += L"long=" + std::wstring((size_t)1 << 20, L'x') + L"\r\n";
    }
    text += L"[Tools]\r\n";
    for (int i = 0; i < 5; i++) text += L"junk" + std::to_wstring(i) + L"=" + std::wstring((size_t)1 << 20, L'y') + L"\r\n";
    return text + OwnSections();
}

// `sections` sections of one key, then the program's own sections: about 64 bytes a section.
std::wstring ManySectionsText(int sections) {
    std::wstring text;
    text.reserve((size_t)sections * 32);
    wchar_t line[64];
    for (int i = 0; i < sections; i++) {
        swprintf(line, 64, L"[Junk %06d]\r\nkey=value %d\r\n", i, i);
        text += line;
    }
    return text + OwnSections();
}

// The text as the profile functions keep Unicode: UTF-16LE behind a byte-order mark.
bool WriteUtf16(const fs::path &path, const std::wstring &text) {
    std::string bytes = "\xFF\xFE";
    bytes.reserve(text.size() * 2 + 2);
    for (wchar_t c : text) {
        bytes += (char)(c & 0xFF);
        bytes += (char)((c >> 8) & 0xFF);
    }
#ifdef _WIN32
    FILE *f = _wfopen(path.wstring().c_str(), L"wb");
#else
    FILE *f = fopen(path.string().c_str(), "wb");
#endif
    if (!f) return false;
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return fclose(f) == 0 && ok;
}

// When the settings file was last written: an hour back, as the close of an earlier run left
// it, or in 2030.
enum FileDate { DatedHourAgo, Dated2030 };

void SetFileDate(const fs::path &path, FileDate date) {
#ifdef _WIN32
    HANDLE h = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // 1 January 2030 in 100 ns ticks since 1601.
    u64 t = date == Dated2030 ? 135379296000000000ull
                              : ((u64)now.dwHighDateTime << 32 | now.dwLowDateTime) - (u64)3600 * 10000000;
    FILETIME when = {(DWORD)t, (DWORD)(t >> 32)};
    SetFileTime(h, nullptr, nullptr, &when);
    CloseHandle(h);
#else
    timespec times[2] = {{0, UTIME_OMIT}, {date == Dated2030 ? 1893456000 : time(nullptr) - 3600, 0}};
    utimensat(AT_FDCWD, path.string().c_str(), times, 0);
#endif
}

double Seconds(const std::function<void()> &fn) {
    auto a = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count();
}

void Line(const char *what, double seconds) {
    printf("%-52s %10.2f ms\n", what, seconds * 1e3);
    fflush(stdout);
}

i32 StartReads() {
    i32 sum = 0;
    for (const ViewKey &v : kViewKeys) sum += IniGetInt(L"View", v.key, v.fallback);
    for (const wchar_t *section : kToolSections) {
        std::wstring own = L"Tool " + std::wstring(section);
        for (const wchar_t *key : kToolKeys) sum += IniGetInt(L"Tools", key, 0) + IniGetInt(own.c_str(), key, 0);
    }
    wchar_t buf[260];
    for (int i = 0; i < kRecentFiles; i++) {
        wchar_t key[8];
        swprintf(key, 8, L"r%d", i);
        IniGetString(L"Recent", key, buf, 260, L"");
    }
    return sum;
}

void SmallFileBench(const fs::path &folder) {
    std::wstring exeFolder = folder.wstring();
    gEngineLinks.exeFolder = exeFolder.c_str();
    if (!WriteUtf16(folder / "velmora.ini", OwnSections())) {
        printf("settings: the file could not be written\n");
        return;
    }
    SetFileDate(folder / "velmora.ini", DatedHourAgo);
    volatile i32 sink = 0;
    char label[64];
    snprintf(label, sizeof label, "small file: IniInit and a start's %d reads", (int)kStartReads);
    Line(label, BenchMedianSeconds(21, [&] {
             IniDisable();
             IniInit();
             sink = sink + StartReads();
         }));
    Line("small file: the tools' settings at start-up", BenchMedianSeconds(21, [&] { ToolInit(); }));
    i32 value = 0;
    Line("small file: one read", BenchMedianSeconds(21, [&] { sink = sink + IniGetInt(L"Tool Brush", L"size", 0); }));
    Line("small file: one write", BenchMedianSeconds(21, [&] { IniSetInt(L"Window", L"X", ++value); }));
    IniFlush();
    Line("small file: one write, written back", BenchMedianSeconds(21, [&] {
             IniSetInt(L"Window", L"X", ++value);
             IniFlush();
         }));
    Line("small file: three writes, written back", BenchMedianSeconds(21, [&] {
             IniSetInt(L"External", L"UpscaylScale", ++value);
             IniSetInt(L"External", L"UpscaylTTA", value & 1);
             IniSetString(L"External", L"UpscaylModel", value & 1 ? L"a" : L"b");
             IniFlush();
         }));
    IniDisable();
    gEngineLinks.exeFolder = nullptr;
}

// `hostile` is HostileText(100000), made once for this and the program's start.
void StoreBench(const fs::path &folder, const std::wstring &hostile) {
    std::wstring exeFolder = folder.wstring();
    gEngineLinks.exeFolder = exeFolder.c_str();
    fs::path ini = folder / "velmora.ini";
    if (!WriteUtf16(ini, hostile)) {
        printf("settings: the file could not be written\n");
        return;
    }
    SetFileDate(ini, DatedHourAgo);
    printf("settings file of %.1f MB, 100000 sections\n", (double)fs::file_size(ini) / (1 << 20));
    volatile i32 sink = 0;
    char label[64];
    snprintf(label, sizeof label, "IniInit and a start's %d reads", (int)kStartReads);
    Line(label, BenchMedianSeconds(5, [&] {
             IniDisable();
             IniInit();
             sink = sink + StartReads();
         }));
    SetFileDate(ini, Dated2030);
    snprintf(label, sizeof label, "IniInit and a start's %d reads, dated 2030", (int)kStartReads);
    Line(label, BenchMedianSeconds(3, [&] {
             IniDisable();
             IniInit();
             sink = sink + StartReads();
         }));
    SetFileDate(ini, DatedHourAgo);
    IniDisable();
    IniInit();
    Line("one read after them", BenchMedianSeconds(21, [&] { sink = sink + IniGetInt(L"Tool Brush", L"size", 0); }));
    i32 value = 0;
    Line("one write, written back", BenchMedianSeconds(5, [&] {
             IniSetInt(L"Window", L"X", ++value);
             IniFlush();
         }));
    // Where the store rewrites the file for every section it deletes, a reset of the whole
    // file would take hours: this one deletes 2,000 sections of a file of 1 MB.
    const wchar_t *keep[] = {L"Recent", L"Paths", L"Window"};
    const std::wstring small = HostileText(2000);
    Line("reset of a file of 2,000 sections", BenchMedianSeconds(3, [&] {
             WriteUtf16(ini, small);
             IniResetExcept(keep, 3);
             IniFlush();
         }));
    IniDisable();
    gEngineLinks.exeFolder = nullptr;
}

#ifdef _WIN32
// The program started in the bench's own process over the folder (one of the temp folder),
// then closed; the medians of three runs, the file written and dated afresh for each (closing
// writes it).
void ProgramBench(const fs::path &folder, const std::wstring &text, const char *what, FileDate date) {
    std::vector<double> starts, exits;
    std::wstring name = folder.filename().wstring();
    for (int run = 0; run < 3; run++) {
        WriteUtf16(folder / "velmora.ini", text);
        SetFileDate(folder / "velmora.ini", date);
        starts.push_back(Seconds([&] { BenchStartInFolder(name.c_str()); }));
        if (!gApp.mainWnd) {
            printf("settings: the main window did not start\n");
            return;
        }
        exits.push_back(Seconds(BenchClose));
    }
    std::sort(starts.begin(), starts.end());
    std::sort(exits.begin(), exits.end());
    std::string dated = date == Dated2030 ? ", dated 2030" : ", dated an hour back";
    Line(("program start, " + std::string(what) + dated).c_str(), starts[1]);
    Line(("program exit, " + std::string(what) + dated).c_str(), exits[1]);
}
#endif

void SettingsBench() {
    fs::path folder = fs::temp_directory_path() / ("velmora-bench-settings-" + std::to_string(PlatProcessId()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    SmallFileBench(folder);
    const std::wstring hostile = HostileText(100000);
    StoreBench(folder, hostile);
#ifdef _WIN32
    const std::wstring many = ManySectionsText(80000);
    for (FileDate date : {DatedHourAgo, Dated2030}) {
        ProgramBench(folder, OwnSections(), "small settings file", date);
        ProgramBench(folder, many, "5 MB settings file", date);
        ProgramBench(folder, hostile, "hostile settings file", date);
    }
#endif
    fs::remove_all(folder);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("settings", SettingsBench);
