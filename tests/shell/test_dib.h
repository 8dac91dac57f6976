// A 32-bit top-down DIB section selected into a memory DC, for tests that draw through GDI or
// GDI+ and then read pixels back; and reading back what a window shows through one.
#pragma once
#include <windows.h>

#include <vector>

#include "engine/util.h"

struct TestDib {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    u32 *bits = nullptr;
    i32 width = 0, height = 0;

    TestDib(i32 w, i32 h, u32 fill) : width(w), height(h) {
        BITMAPINFO bi = {};
        bi.bmiHeader.biSize = sizeof bi.bmiHeader;
        bi.bmiHeader.biWidth = w;
        bi.bmiHeader.biHeight = -h;
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void *p = nullptr;
        dc = CreateCompatibleDC(nullptr);
        bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = (u32 *)p;
        old = SelectObject(dc, bitmap);
        Fill(fill);
    }
    ~TestDib() {
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
    TestDib(const TestDib &) = delete;
    TestDib &operator=(const TestDib &) = delete;

    void Fill(u32 value) {
        GdiFlush();
        for (i32 i = 0; i < width * height; i++) bits[i] = value;
    }
    // The pixel after all pending drawing, 0xAARRGGBB as stored.
    u32 At(i32 x, i32 y) const {
        GdiFlush();
        return bits[y * width + x];
    }
    u32 Rgb(i32 x, i32 y) const { return At(x, y) & 0xFFFFFF; }
    std::vector<u32> Pixels() const {
        GdiFlush();
        return std::vector<u32>(bits, bits + width * height);
    }
};

// What a window shows on the screen, as it stands, read back from its client area, 0x00RRGGBB.
inline std::vector<u32> WindowShownPixels(HWND hwnd, i32 *width, i32 *height) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    TestDib dib(rc.right, rc.bottom, 0);
    HDC dc = GetDC(hwnd);
    BitBlt(dib.dc, 0, 0, rc.right, rc.bottom, dc, 0, 0, SRCCOPY);
    ReleaseDC(hwnd, dc);
    *width = rc.right;
    *height = rc.bottom;
    std::vector<u32> px = dib.Pixels();
    for (u32 &p : px) p &= 0xFFFFFF;
    return px;
}

// What a window shows once it has painted itself afresh.
inline std::vector<u32> WindowPixels(HWND hwnd, i32 *width, i32 *height) {
    RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    return WindowShownPixels(hwnd, width, height);
}
