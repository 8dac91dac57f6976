// A PSD file written by a test: an RGB merged image of one colour, stored raw, behind a layer
// and mask section of layerBytes whose records the file system keeps as a hole, so that the
// file is large on paper and small on disk.
#pragma once
#include <windows.h>

#include <string>
#include <vector>

#include "engine/util.h"

inline bool WriteSparsePsd(const std::wstring &path, u32 width, u32 height, u32 layerBytes, u32 rgb) {
    std::vector<u8> b;
    auto u16 = [&b](u32 v) { b.push_back((u8)(v >> 8)), b.push_back((u8)v); };
    auto u32be = [&](u32 v) { u16(v >> 16), u16(v & 0xFFFF); };
    for (char c : {'8', 'B', 'P', 'S'}) b.push_back((u8)c);
    u16(1);
    b.resize(b.size() + 6, 0);
    u16(3), u32be(height), u32be(width), u16(8), u16(3);  // RGB, 8 bits a channel
    u32be(0), u32be(0);                                   // no colour mode data, no resources
    u32be(layerBytes);
    u64 mergedAt = b.size() + (u64)layerBytes;
    u32be(layerBytes - 4), u16(1);  // the layer info: one layer, its record in the hole
    std::vector<u8> merged = {0, 0};  // raw
    for (u32 shift : {16u, 8u, 0u}) merged.resize(merged.size() + (size_t)width * height, (u8)(rgb >> shift));
    HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return false;
    DWORD wrote = 0;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)mergedAt;
    bool ok = WriteFile(f, b.data(), (DWORD)b.size(), &wrote, nullptr) && wrote == b.size() &&
              SetFilePointerEx(f, at, nullptr, FILE_BEGIN) &&
              WriteFile(f, merged.data(), (DWORD)merged.size(), &wrote, nullptr) && wrote == merged.size();
    CloseHandle(f);
    return ok;
}
