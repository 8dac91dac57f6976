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

inline const char *kNoUndrawableFamily =
    "every installed font family draws: no PostScript-outline OpenType font (such as C059) is listed";
