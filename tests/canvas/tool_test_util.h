// Shared by the tool tests: a settings file in a fresh folder, and small documents.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/tools.h"
#include "engine/document.h"
#include "engine/links.h"
#include "engine/settings.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

// A fresh folder standing in for the executable's folder; the settings file goes there.
inline std::wstring ToolTestFolder(const wchar_t *tag) {
    static int serial;
    wchar_t path[260];
#ifdef _WIN32
    wchar_t tmp[260];
    GetTempPathW(260, tmp);
    swprintf(path, 260, L"%lsvl_tools_%ls_%lu_%d", tmp, tag, GetCurrentProcessId(), ++serial);
    CreateDirectoryW(path, nullptr);
#else
    swprintf(path, 260, L"/tmp/vl_tools_%ls_%d_%d", tag, (int)getpid(), ++serial);
    char narrow[260];
    wcstombs(narrow, path, 260);
    mkdir(narrow, 0755);
#endif
    return path;
}

inline FILE *ToolTestOpen(const std::wstring &path, const char *mode) {
#ifdef _WIN32
    wchar_t wmode[8];
    swprintf(wmode, 8, L"%hs", mode);
    return _wfopen(path.c_str(), wmode);
#else
    std::wstring p = path;
    for (auto &c : p)
        if (c == L'\\') c = L'/';
    char narrow[520];
    wcstombs(narrow, p.c_str(), sizeof narrow);
    return fopen(narrow, mode);
#endif
}

inline void ToolTestWriteFile(const std::wstring &path, const char *text) {
    FILE *f = ToolTestOpen(path, "wb");
    if (!f) return;
    fputs(text, f);
    fclose(f);
}

// The text of a settings file, whether the profile functions wrote it in UTF-16 (with its byte
// order mark) or in single bytes; only ASCII is kept.
inline std::string ToolTestReadFile(const std::wstring &path) {
    std::string raw, s;
    FILE *f = ToolTestOpen(path, "rb");
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) raw.append(buf, n);
    fclose(f);
    bool wide = raw.size() >= 2 && (unsigned char)raw[0] == 0xFF && (unsigned char)raw[1] == 0xFE;
    for (size_t i = wide ? 2 : 0; i < raw.size(); i += wide ? 2 : 1) s += raw[i];
    return s;
}

// A document of one layer filled with a colour.
inline Document *ToolTestDoc(i32 w, i32 h, u32 fill) { return DocNew(w, h, 72, fill, 0); }

inline std::vector<u32> ToolTestPixels(const Layer *l) {
    return std::vector<u32>(l->pixels, l->pixels + (size_t)l->width * l->height);
}

// Makes a tool current the way the toolbox does: its options become the working copy.
inline void ToolTestUse(i32 tool) {
    ToolSwitchSettings(gTool.tool, tool);
    gTool.tool = tool;
}

inline ::testing::AssertionResult SameRect(Rect a, Rect b) {
    if (RectEqual(a, b)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x0 << ", " << a.y0 << ", " << a.x1 << ", " << a.y1 << ") is not ("
                                         << b.x0 << ", " << b.y0 << ", " << b.x1 << ", " << b.y1 << ")";
}
