// Opens or decodes one file as the program does, in a process of its own so that the caller can
// watch its time and memory and end it when it passes its bound. The decode bounds' flood check
// starts it once per file and decode.
//
//   decode_probe MODE PATH [unchecked]
//
// MODE is "open" (opening a file into a tab), "paste" (the decode of a pasted "PNG" block, from
// the file's bytes in memory) or "thumb" (the load of a Browse thumbnail of 256 pixels).
//
// "open" runs the program itself: its main window is started as the program starts it (the
// settings of a fresh folder, no Browse tab, a window of 1100 x 760), and once it stands idle the
// file goes through the reader its extension chooses (the layered reader, PSD, Radiance HDR at
// exposure 0, WebP, the codecs, each through its structure walk and gate), and the document
// becomes a tab as every open makes it one: the tab is shown, the canvas paints the composite
// at fit, the Layers panel its thumbnails, the other panels and the menus their new state. The
// file's time runs until the window has nothing left to do: what a user waits for before the
// window answers again. "paste" and "thumb" go through the codecs' own path: the structure
// walk, the decode gate and the decoders it chooses.
//
// "unchecked" leaves the gates out and hands the readers whatever the file declares, which
// shows what a refusal saved: the codecs' decode gate, and the layered reader's check of what
// the document will hold against the memory the machine can give.
//
// The probe starts the platform's codecs (for "open", the whole program) first, then writes
// "decoding" and a line end to its standard output, opens or decodes, and writes "decoded" with
// the time that took in seconds and the peak working set the system kept for the process, in
// bytes, where it keeps one: the caller times the file from the first line, leaving out the
// start of the process, and ends the probe there when it runs past its bound. The exit status
// says what became of the file: a DecodeProbeStatus.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "engine/document.h"
#include "files/codec/codecs_p.h"
#include "files/formats/file_reader.h"
#include "files/fileops.h"
#include "files/walk/image_limits.h"
#include "files/formats/layered.h"
#include "shell/splash.h"
#include "shell/startup.h"
#include "shell/tabs.h"
#include "tests/support/decode_flood.h"
#include "tests/support/delete_tree.h"

static bool ReadWholeFile(const wchar_t *path, std::vector<u8> *bytes) {
    HANDLE h = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) && size.QuadPart < (1ll << 31);
    if (ok) {
        bytes->resize((size_t)size.QuadPart);
        DWORD got = 0;
        ok = bytes->empty() || (ReadFile(h, bytes->data(), (DWORD)bytes->size(), &got, nullptr) && got == bytes->size());
    }
    CloseHandle(h);
    return ok;
}

static LARGE_INTEGER Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t;
}

// ---- Opening into the program ----

// How long the window must stand idle (nothing posted, nothing to paint, no timer due) to count
// as done: longer than the 40 ms after which the main window refreshes its panels and menus
// following a change.
const DWORD kIdleMs = 60;

// Handles the program's messages as its loop does until it has stood idle for kIdleMs; the time
// the last of them was handled (`since` when there was none).
static LARGE_INTEGER Settle(LARGE_INTEGER since) {
    LARGE_INTEGER last = since;
    for (;;) {
        MSG m;
        bool handled = false;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message != WM_QUIT) MainRouteMessage(&m);
            handled = true;
        }
        if (handled) last = Now();
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, kIdleMs, QS_ALLINPUT) == WAIT_TIMEOUT) return last;
    }
}

// The program started as a user starts it, its settings in a fresh folder (returned, for the
// caller to remove): no Browse tab, and a window of one size, so that every file's view at fit
// is painted at the same size. Returns once the window stands idle.
static std::wstring StartProgram() {
    std::wstring folder = DecodeProbeSettingsFolder(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring ini = L"\xFEFF[View]\r\nStartBrowse=0\r\n[Window]\r\nX=0\r\nY=0\r\nW=1100\r\nH=760\r\n";
    HANDLE h = CreateFileW((folder + L"\\velmora.ini").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    if (h != INVALID_HANDLE_VALUE) {
        WriteFile(h, ini.data(), (DWORD)(ini.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(h);
    }
    MainStartOptions options = {L"\"velmora.exe\"", SW_SHOWNOACTIVATE, folder.c_str()};
    MainStartup(GetModuleHandleW(nullptr), options);
    SplashClose(0);
    Settle(Now());
    return folder;
}

// Opens the file as every way of opening one does (FileOpenPath, without the Radiance exposure
// prompt: exposure 0): the reader its extension chooses, then the document as a new tab, shown
// and painted. `end` is when the window had done all of it.
static DecodeProbeStatus Open(const wchar_t *path, bool unchecked, LARGE_INTEGER *end) {
    FileReader reader = FileReaderFor(path);
    CodecFailure why = CodecUnreadable;
    Document *doc = nullptr;
    bool codecs = reader != FILE_READER_LAYERED && reader != FILE_READER_PSD && reader != FILE_READER_HDR;
    if (unchecked && codecs) {
        u32 *pixels = nullptr;
        i32 w = 0, h = 0, dpi = 72;
        bool alpha = false;
        if (CodecLoadFileUnchecked(path, &pixels, &w, &h, &dpi, &alpha)) doc = DocFromPixels(w, h, pixels, dpi);
    } else {
        if (unchecked) {
            // The format's own limits, and all the memory a document may ask for.
            LayeredLimits limits = {ImageMaxSide, (double)ImageMaxPixels, 1000, ~0ull >> 2, 1};
            LayeredSetLimits(&limits);
        }
        doc = FileReadDocumentAs(path, reader, 0.0f, nullptr, &why);
    }
    if (!doc) {
        *end = Now();
        return why == CodecTooCostly ? DecodeProbeTooCostly : DecodeProbeRefused;
    }
    DocSetPath(doc, path);
    doc->modified = 0;
    TabAddDocument(doc);
    *end = Settle(Now());
    return DecodeProbeDecoded;
}

// ---- Decoding alone ----

// A Browse worker's load of a thumbnail, without the memory budget the workers share: the
// file's estimate first (a file a thumbnail cannot afford is refused for its cost), then the
// decode within it, and once more within what the decode named when it turned out dearer.
static DecodeProbeStatus Thumbnail(const wchar_t *path, u32 **pixels) {
    CodecFile file;
    if (!CodecFileOpen(&file, path)) return DecodeProbeRefused;
    i32 w = 0, h = 0, fw = 0, fh = 0;
    u64 cost = 0, whole = 0;
    DecodeProbeStatus status = DecodeProbeRefused;
    if (!CodecThumbnailCost(&file, 256, &cost)) status = DecodeProbeTooCostly;
    else if (CodecLoadThumbnailWithin(&file, 256, cost, &whole, pixels, &w, &h, &fw, &fh) ||
             (whole > cost && CodecLoadThumbnailWithin(&file, 256, whole, nullptr, pixels, &w, &h, &fw, &fh)))
        status = DecodeProbeDecoded;
    CodecFileClose(&file);
    return status;
}

static DecodeProbeStatus Decode(bool paste, const wchar_t *path, bool unchecked) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    CodecFailure why = CodecUnreadable;
    bool ok;
    if (paste) {
        std::vector<u8> bytes;
        ok = ReadWholeFile(path, &bytes) &&
             (unchecked ? CodecDecodeMemoryUnchecked(bytes.data(), bytes.size(), &pixels, &w, &h)
                        : CodecDecodeMemory(bytes.data(), bytes.size(), &pixels, &w, &h, &why));
    } else if (unchecked) {
        i32 fw = 0, fh = 0;
        ok = CodecLoadThumbnailUnchecked(path, 256, &pixels, &w, &h, &fw, &fh);
    } else {
        DecodeProbeStatus status = Thumbnail(path, &pixels);
        free(pixels);
        return status;
    }
    free(pixels);
    return ok ? DecodeProbeDecoded : why == CodecTooCostly ? DecodeProbeTooCostly : DecodeProbeRefused;
}

static void Say(const char *line) {
    DWORD put = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, (DWORD)strlen(line), &put, nullptr);
}

int wmain(int argc, wchar_t **argv) {
    bool unchecked = argc == 4 && wcscmp(argv[3], L"unchecked") == 0;
    if ((argc != 3 && !unchecked) ||
        (wcscmp(argv[1], L"open") != 0 && wcscmp(argv[1], L"paste") != 0 && wcscmp(argv[1], L"thumb") != 0))
        return DecodeProbeUsage;
    bool open = wcscmp(argv[1], L"open") == 0;
    // A decoder that crashes ends the probe with its exception code, never with a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    std::wstring folder;
    if (open) {
        folder = StartProgram();
    } else {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        CodecStartup();
    }
    if (!gGdiplusReady) return DecodeProbeUsage;
    LARGE_INTEGER frequency, end;
    QueryPerformanceFrequency(&frequency);
    Say("decoding\n");
    LARGE_INTEGER t0 = Now();
    DecodeProbeStatus status;
    if (open) {
        status = Open(argv[2], unchecked, &end);
    } else {
        status = Decode(wcscmp(argv[1], L"paste") == 0, argv[2], unchecked);
        end = Now();
    }
    PROCESS_MEMORY_COUNTERS memory = {sizeof memory};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char line[96];
    snprintf(line, sizeof line, "decoded %.6f %llu\n", (double)(end.QuadPart - t0.QuadPart) / (double)frequency.QuadPart,
             (unsigned long long)memory.PeakWorkingSetSize);
    Say(line);
    if (open) {
        // The program is left as the process ends: its shut-down would only add to the wait
        // for the next file, and what it would save is this run's own settings.
        DeleteTree(folder);
        ExitProcess((UINT)status);
    }
    CodecShutdown();
    CoUninitialize();
    return status;
}
