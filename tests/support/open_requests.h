// The two ways a document reaches the program from outside its own windows: another copy of
// the program hands over a path (WM_COPYDATA, as a second start with a file on its command
// line does) and the Upscayl worker posts its result.
#pragma once
#include <windows.h>

#include <string>

#include "files/external.h"
#include "shell/app.h"
#include "tests/support/test_data.h"

// A copy of a PNG made by an independent tool, at path.
inline void CopyTestPicture(const std::wstring &path) {
    CopyFileW(DataPath("codecs/rgba.png").c_str(), path.c_str(), FALSE);
}

// Sends the path as another program does; the data is valid only during the send. Returns what
// the main window answered.
inline LRESULT HandOverPath(const std::wstring &path) {
    COPYDATASTRUCT cds = {1, (DWORD)((path.size() + 1) * sizeof(wchar_t)), (void *)path.c_str()};
    return SendMessageW(gApp.mainWnd, WM_COPYDATA, 0, (LPARAM)&cds);
}

// Posts a successful Upscayl result for an image at path, as the worker thread does.
inline void PostUpscaylResult(const std::wstring &path) {
    UpscaylResult *r = (UpscaylResult *)XCalloc(1, sizeof *r);
    r->ok = 1;
    CopyWide(r->outputPath, 260, path.c_str());
    PostMessageW(gApp.mainWnd, MsgUpscaylDone, 0, (LPARAM)r);
}
