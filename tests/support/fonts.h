// The installed font families as GDI+ itself reports them, asked directly (not through the
// program): a family it lists but cannot make by name is one the renderer cannot draw. Wine
// lists PostScript-outline OpenType families that way (C059 and the other URW base fonts);
// Windows leaves them out of the collection.
#pragma once
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <string>
#include <vector>

// GDI+ must be running (the program's start-up or CodecStartup).
inline std::vector<std::wstring> UndrawableFontFamilies() {
    using namespace Gdiplus::DllExports;
    std::vector<std::wstring> out;
    Gdiplus::GpFontCollection *collection = nullptr;
    INT count = 0;
    if (GdipNewInstalledFontCollection(&collection) != Gdiplus::Ok ||
        GdipGetFontCollectionFamilyCount(collection, &count) != Gdiplus::Ok || count < 1)
        return out;
    std::vector<Gdiplus::GpFontFamily *> families((size_t)count);
    INT found = 0;
    if (GdipGetFontCollectionFamilyList(collection, count, families.data(), &found) != Gdiplus::Ok) return out;
    for (INT i = 0; i < found; i++) {
        WCHAR name[LF_FACESIZE] = {};
        if (GdipGetFamilyName(families[i], name, LANG_NEUTRAL) != Gdiplus::Ok || !name[0]) continue;
        Gdiplus::GpFontFamily *byName = nullptr;
        Gdiplus::GpFont *font = nullptr;
        if (GdipCreateFontFamilyFromName(name, nullptr, &byName) == Gdiplus::Ok)
            GdipCreateFont(byName, 12, Gdiplus::FontStyleRegular, Gdiplus::UnitPixel, &font);
        if (!font) out.push_back(name);
        if (font) GdipDeleteFont(font);
        if (byName) GdipDeleteFontFamily(byName);
    }
    return out;
}

// The family class the system reports for a face (FF_SWISS, FF_ROMAN, ... from the pitch-and-
// family byte of its enumeration), and whether any of its character sets is the symbol set.
struct SystemFaceClass {
    BYTE family = FF_DONTCARE;
    bool symbolCharset = false;
    bool found = false;
};

inline SystemFaceClass SystemClassOfFace(const wchar_t *face) {
    SystemFaceClass out;
    LOGFONTW lf = {};
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HDC dc = GetDC(nullptr);
    EnumFontFamiliesExW(
        dc, &lf,
        [](const LOGFONTW *font, const TEXTMETRICW *, DWORD, LPARAM param) -> int {
            SystemFaceClass *c = (SystemFaceClass *)param;
            c->found = true;
            c->family = font->lfPitchAndFamily & 0xF0;
            if (font->lfCharSet == SYMBOL_CHARSET) c->symbolCharset = true;
            return 1;
        },
        (LPARAM)&out, 0);
    ReleaseDC(nullptr, dc);
    return out;
}

// Whether a face has symbols or pictures where letters would be, read from its own tables:
// the symbol character set, the OpenType class "symbolic" (12 in the first byte of
// sFamilyClass, 30 bytes into the OS/2 table) or the PANOSE kind "pictorial" (5, at byte 32).
inline bool FaceIsSymbolic(const wchar_t *face) {
    if (SystemClassOfFace(face).symbolCharset) return true;
    LOGFONTW lf = {};
    lf.lfHeight = -16;
    lf.lfCharSet = DEFAULT_CHARSET;
    wcsncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    HFONT font = CreateFontIndirectW(&lf);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    BYTE os2[33] = {};
    const bool read = GetFontData(dc, 0x322F534F, 0, os2, sizeof os2) == sizeof os2;
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return read && (os2[30] == 12 || os2[32] == 5);
}

inline const char *kNoUndrawableFamily =
    "every installed font family draws: no PostScript-outline OpenType font (such as C059) is listed";
