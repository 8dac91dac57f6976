// Decodes one file as the program does, in a process of its own so that the caller can watch
// its time and memory and end it when it passes its bound. The decode bounds' flood check starts
// it once per file and decode.
//
//   decode_probe MODE PATH [unchecked]
//
// MODE is "open" (the decode of opening a file), "paste" (the decode of a pasted "PNG" block,
// from the file's bytes in memory) or "thumb" (the load of a Browse thumbnail of 256 pixels).
// Each goes through the program's own path: the structure walk, the decode gate and the
// decoders it chooses, so that a file the walk refuses costs what the walk costs. "unchecked"
// leaves the gate out and hands the decoders whatever the file declares, which shows what a
// refusal saved.
//
// The probe starts the platform's codecs first, then writes "decoding" and a line end to its
// standard output, decodes, and writes "decoded" with the decode's own time in seconds and the
// peak working set the system kept for the process, in bytes, where it keeps one: the
// caller times the file from the first line, leaving out the start of the process, and ends the
// probe there when it runs past its bound. The exit status says what became of the file: a
// DecodeProbeStatus.
#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

#include "files/codecs_p.h"
#include "tests/support/decode_flood.h"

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

static DecodeProbeStatus Decode(const wchar_t *mode, const wchar_t *path, bool unchecked) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    CodecFailure why = CodecUnreadable;
    bool ok;
    if (wcscmp(mode, L"open") == 0) {
        i32 dpi = 0;
        bool alpha = false;
        ok = unchecked ? CodecLoadFileUnchecked(path, &pixels, &w, &h, &dpi, &alpha)
                       : CodecLoadFile(path, &pixels, &w, &h, &dpi, &alpha, &why);
    } else if (wcscmp(mode, L"paste") == 0) {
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
    // A decoder that crashes ends the probe with its exception code, never with a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CodecStartup();
    if (!gGdiplusReady) return DecodeProbeUsage;
    LARGE_INTEGER frequency, t0, t1;
    QueryPerformanceFrequency(&frequency);
    Say("decoding\n");
    QueryPerformanceCounter(&t0);
    DecodeProbeStatus status = Decode(argv[1], argv[2], unchecked);
    QueryPerformanceCounter(&t1);
    PROCESS_MEMORY_COUNTERS memory = {sizeof memory};
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    char line[96];
    snprintf(line, sizeof line, "decoded %.6f %llu\n", (double)(t1.QuadPart - t0.QuadPart) / (double)frequency.QuadPart,
             (unsigned long long)memory.PeakWorkingSetSize);
    Say(line);
    CodecShutdown();
    CoUninitialize();
    return status;
}
