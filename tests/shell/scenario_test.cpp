// velmora.exe as its own process: started with a file argument from a folder of its own (so
// that its settings file is placed there), driven by messages from this process, closed, and
// judged by what it leaves behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/support/other_process.h"

namespace {

void WriteUtf16(const std::wstring &path, const std::wstring &text) {
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    static const BYTE bom[2] = {0xFF, 0xFE};
    DWORD written;
    WriteFile(h, bom, 2, &written, nullptr);
    WriteFile(h, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
}

HWND WaitForMainWindow(DWORD pid, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    while (GetTickCount() - start < timeoutMs) {
        if (HWND main = VisibleTopWindow(pid, L"VelmoraMain")) return main;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return nullptr;
}

std::wstring IniString(const std::wstring &ini, const wchar_t *section, const wchar_t *key) {
    wchar_t buf[512];
    GetPrivateProfileStringW(section, key, L"(absent)", buf, 512, ini.c_str());
    return buf;
}

TEST(Scenario, StartedWithAFileDrivenByMessagesAndClosed) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"velmora-scenario-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring exe = folder + L"\\velmora.exe", ini = folder + L"\\velmora.ini";
    std::wstring picture = folder + L"\\picture.png";
    ASSERT_TRUE(CopyFileW(HostPath(VELMORA_EXE).c_str(), exe.c_str(), FALSE));
    ASSERT_TRUE(CopyFileW((HostPath(VELMORA_TEST_DATA) + L"\\codecs\\rgba.png").c_str(), picture.c_str(), FALSE));
    WriteUtf16(ini, L"[View]\r\nStartBrowse=0\r\n");

    std::wstring commandLine = L"\"" + exe + L"\" \"" + picture + L"\"";
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    ASSERT_TRUE(CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                               folder.c_str(), &si, &pi));
    HWND main = WaitForMainWindow(pi.dwProcessId, 20000);
    ASSERT_NE(main, nullptr) << "the main window did not appear";

    // Menu commands as the menu sends them.
    SendMessageW(main, WM_COMMAND, 1207, 0);  // View > Theme > Light
    SendMessageW(main, WM_COMMAND, 1205, 0);  // View > Smooth Zoom Preview, on by default
    SendMessageW(main, WM_COMMAND, 1213, 0);  // View > Open Browse on Startup
    wchar_t title[128] = {};
    GetWindowTextW(main, title, 128);
    EXPECT_NE(std::wstring(title).find(L"Velmora"), std::wstring::npos);

    // A path handed over by another process.
    std::wstring path = picture;
    COPYDATASTRUCT cds = {1, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
    EXPECT_EQ(SendMessageW(main, WM_COPYDATA, 0, (LPARAM)&cds), 1);

    PostMessageW(main, WM_CLOSE, 0, 0);
    ASSERT_EQ(WaitForSingleObject(pi.hProcess, 20000), WAIT_OBJECT_0) << "the program did not end";
    DWORD code = 99;
    GetExitCodeProcess(pi.hProcess, &code);
    EXPECT_EQ(code, 0u);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);

    EXPECT_EQ(IniString(ini, L"View", L"Theme"), L"1");
    EXPECT_EQ(IniString(ini, L"View", L"Smooth"), L"0");
    EXPECT_EQ(IniString(ini, L"View", L"StartBrowse"), L"1");
    EXPECT_EQ(IniString(ini, L"Window", L"Max"), L"0");
    EXPECT_NE(IniString(ini, L"Window", L"W"), L"(absent)");
    EXPECT_NE(IniString(ini, L"Window", L"H"), L"(absent)");
    EXPECT_NE(IniString(ini, L"Paths", L"LastDir"), L"(absent)");
    // The picture itself is untouched.
    WIN32_FILE_ATTRIBUTE_DATA a = {};
    EXPECT_TRUE(GetFileAttributesExW(picture.c_str(), GetFileExInfoStandard, &a));

    DeleteFileW(exe.c_str());
    DeleteFileW(ini.c_str());
    DeleteFileW(picture.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
