// Decodes one file as the program would, but without the structure walk in front of the
// platform's decoders, in a process of its own so that the caller can watch its time and memory
// and end it when it passes its bound. The decode bounds' flood check starts it once per file.
//
//   decode_probe MODE PATH
//
// MODE is "open" (the decode of opening a file), "paste" (the decode of a pasted "PNG" block,
// from the file's bytes in memory) or "thumb" (the decode of a Browse thumbnail of 256 pixels).
// The exit status says what became of it: DecodeProbeDecoded, DecodeProbeRefused, or
// DecodeProbeUsage for arguments it cannot use.
#include <windows.h>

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

static bool Decode(const wchar_t *mode, const wchar_t *path) {
    u32 *pixels = nullptr;
    i32 w = 0, h = 0;
    bool ok;
    if (wcscmp(mode, L"open") == 0) {
        i32 dpi = 0;
        bool alpha = false;
        ok = CodecLoadFileUnchecked(path, &pixels, &w, &h, &dpi, &alpha);
    } else if (wcscmp(mode, L"paste") == 0) {
        std::vector<u8> bytes;
        ok = ReadWholeFile(path, &bytes) && CodecDecodeMemoryUnchecked(bytes.data(), bytes.size(), &pixels, &w, &h);
    } else {
        i32 fw = 0, fh = 0;
        ok = CodecLoadThumbnailUnchecked(path, 256, &pixels, &w, &h, &fw, &fh);
    }
    free(pixels);
    return ok;
}

int wmain(int argc, wchar_t **argv) {
    if (argc != 3 || (wcscmp(argv[1], L"open") != 0 && wcscmp(argv[1], L"paste") != 0 &&
                      wcscmp(argv[1], L"thumb") != 0))
        return DecodeProbeUsage;
    // A decoder that crashes ends the probe with its exception code, never with a dialog.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CodecStartup();
    if (!gGdiplusReady) return DecodeProbeUsage;
    int status = Decode(argv[1], argv[2]) ? DecodeProbeDecoded : DecodeProbeRefused;
    CodecShutdown();
    CoUninitialize();
    return status;
}
