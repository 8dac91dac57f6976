// Plays the outside programs of the external-program tests. Named upscayl-bin.exe it plays the
// Upscayl engine: it records its arguments and working folder in args.txt beside itself,
// writes some progress lines (none with STANDIN_QUIET=1) and the text of STANDIN_SAY (in the system code page) to standard
// output and error, copies the -i file to the -o file unless STANDIN_WRITE is 0, waits for the
// file STANDIN_WAITFOR to appear when that is set (having begun the -o file with
// STANDIN_PARTIAL=1), and exits with STANDIN_EXIT (default 0).
// It writes its process id to pid.txt beside itself as soon as it runs. With STANDIN_PROBE
// set to a handle value (decimal) it writes "leaked" into that handle when it names a pipe
// here, and records in probe.txt beside itself whether it did ("pipe") or not ("none").
// Under any other name it plays Photoshop: it records its command line and working folder in
// <its own path>.log and exits.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

static std::wstring Env(const wchar_t *name) {
    wchar_t buf[1024];
    DWORD n = GetEnvironmentVariableW(name, buf, 1024);
    return n && n < 1024 ? std::wstring(buf, n) : std::wstring();
}

static void WriteUtf8(const std::wstring &path, const std::wstring &text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes((size_t)n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.c_str(), (int)text.size(), bytes.data(), n, nullptr, nullptr);
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(h, bytes.data(), (DWORD)bytes.size(), &written, nullptr);
    CloseHandle(h);
}

static void Say(DWORD which, const char *text) {
    DWORD written;
    WriteFile(GetStdHandle(which), text, (DWORD)strlen(text), &written, nullptr);
}

int wmain(int argc, wchar_t **argv) {
    wchar_t self[MAX_PATH], cwd[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    GetCurrentDirectoryW(MAX_PATH, cwd);
    const wchar_t *name = wcsrchr(self, L'\\') ? wcsrchr(self, L'\\') + 1 : self;
    if (_wcsicmp(name, L"upscayl-bin.exe") != 0) {
        WriteUtf8(std::wstring(self) + L".log", std::wstring(GetCommandLineW()) + L"\n" + cwd + L"\n");
        return 0;
    }
    std::wstring log = std::wstring(cwd) + L"\n";
    const wchar_t *input = nullptr, *output = nullptr;
    for (int i = 1; i < argc; i++) {
        log += std::wstring(argv[i]) + L"\n";
        if (i + 1 < argc && wcscmp(argv[i], L"-i") == 0) input = argv[i + 1];
        if (i + 1 < argc && wcscmp(argv[i], L"-o") == 0) output = argv[i + 1];
    }
    std::wstring folder(self, (size_t)(name - self));
    WriteUtf8(folder + L"pid.txt", std::to_wstring(GetCurrentProcessId()));
    WriteUtf8(folder + L"args.txt", log);
    std::wstring probe = Env(L"STANDIN_PROBE");
    if (!probe.empty()) {
        HANDLE h = (HANDLE)(ULONG_PTR)_wtoi64(probe.c_str());
        bool pipe = GetFileType(h) == FILE_TYPE_PIPE;
        DWORD written;
        if (pipe) WriteFile(h, "leaked", 6, &written, nullptr);
        WriteUtf8(folder + L"probe.txt", pipe ? L"pipe" : L"none");
    }
    if (Env(L"STANDIN_QUIET") != L"1") {
        Say(STD_OUTPUT_HANDLE, "upscayl stand-in\r\n0.00%\r\n");
        Say(STD_ERROR_HANDLE, "50.00%\n\n");
    }
    std::wstring say = Env(L"STANDIN_SAY");
    if (!say.empty()) {
        char bytes[1024];
        int n = WideCharToMultiByte(CP_ACP, 0, say.c_str(), (int)say.size(), bytes, 1023, nullptr, nullptr);
        bytes[n > 0 ? n : 0] = 0;
        Say(STD_ERROR_HANDLE, bytes);
        Say(STD_ERROR_HANDLE, "\r\n\r\n");
    }
    // The start of a result, as an engine has written it part of the way through.
    if (Env(L"STANDIN_PARTIAL") == L"1" && output) WriteUtf8(output, L"\x89PNG");
    std::wstring waitFor = Env(L"STANDIN_WAITFOR");
    for (int i = 0; !waitFor.empty() && i < 6000 && GetFileAttributesW(waitFor.c_str()) == INVALID_FILE_ATTRIBUTES; i++)
        Sleep(10);
    if (Env(L"STANDIN_WRITE") != L"0" && input && output) CopyFileW(input, output, TRUE);
    std::wstring code = Env(L"STANDIN_EXIT");
    return code.empty() ? 0 : _wtoi(code.c_str());
}
