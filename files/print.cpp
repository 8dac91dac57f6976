// Printing the active document's flattened image through the spooler and GDI: on one page
// fitted or centred, or at its actual size in inches across as many pages as it needs.
#include "files/print.h"

#include <winspool.h>

#include <cmath>
#include <cstring>
#include <cwchar>

#include "dialogs/print_dlg.h"
#include "engine/composite.h"
#include "engine/document.h"
#include "engine/resample.h"
#include "engine/settings.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

PrintSettings gPrintSettings;
static bool gPrintSettingsLoaded;

static const wchar_t kSection[] = L"Print";
static const wchar_t kCaption[] = L"Velmora";

static const PrintPaper kPapers[PrintPaperCount] = {
    {L"Letter 8.5 x 11 in", 8.5, 11, DMPAPER_LETTER},
    {L"Legal 8.5 x 14 in", 8.5, 14, DMPAPER_LEGAL},
    {L"Tabloid 11 x 17 in", 11, 17, DMPAPER_TABLOID},
    {L"Executive 7.25 x 10.5 in", 7.25, 10.5, DMPAPER_EXECUTIVE},
    {L"A3 297 x 420 mm", 297 / 25.4, 420 / 25.4, DMPAPER_A3},
    {L"A4 210 x 297 mm", 210 / 25.4, 297 / 25.4, DMPAPER_A4},
    {L"A5 148 x 210 mm", 148 / 25.4, 210 / 25.4, DMPAPER_A5},
    {L"Photo 4 x 6 in", 4, 6, 0},
    {L"Photo 5 x 7 in", 5, 7, 0},
    {L"Photo 8 x 10 in", 8, 10, 0},
};

// The table entry, or null outside 0..9.
const PrintPaper *PrintPaperAt(i32 index) {
    return index >= 0 && index < PrintPaperCount ? &kPapers[index] : nullptr;
}

// ---- Layout ----

void PrintComputeLayout(const PrintSettings *s, i32 width, i32 height, i32 dpi, PrintLayout *out) {
    const PrintPaper *paper = PrintPaperAt(s->paper);
    double pw = paper ? paper->width : 8.5, ph = paper ? paper->height : 11;
    if (s->landscape) {
        double t = pw;
        pw = ph;
        ph = t;
    }
    double m = s->margin > 0 ? s->margin : 0;  // NaN reads as 0 too
    double limit = (pw < ph ? pw : ph) / 2 - 0.1;
    if (limit < 0) m = 0;
    else if (m > limit) m = limit;
    double printW = pw - 2 * m, printH = ph - 2 * m;
    double d = dpi > 0 ? dpi : 72;
    double iw = width / d, ih = height / d;

    out->marginX = m;
    out->marginY = m;
    out->printableWidth = printW;
    out->printableHeight = printH;
    out->pagesAcross = 1;
    out->pagesDown = 1;
    if (s->scaleMode == 1) {
        i32 across = (i32)std::ceil(iw / printW - 0.000001);
        i32 down = (i32)std::ceil(ih / printH - 0.000001);
        if (across < 1) across = 1;
        if (down < 1) down = 1;
        if (across > 1 || down > 1) {
            out->x = m;
            out->y = m;
            out->width = iw < printW ? iw : printW;
            out->height = ih < printH ? ih : printH;
            out->pagesAcross = across;
            out->pagesDown = down;
            return;
        }
    } else {
        double k = printH / ih < printW / iw ? printH / ih : printW / iw;
        iw *= k;
        ih *= k;
    }
    out->width = iw;
    out->height = ih;
    out->x = s->centre ? m + (printW - iw) / 2 : m;
    out->y = s->centre ? m + (printH - ih) / 2 : m;
}

// ---- Device mode ----

// A copy (XMalloc) of a device mode with its driver's private part; null for null.
DEVMODEW *PrintCopyDevMode(const DEVMODEW *dm) {
    if (!dm) return nullptr;
    size_t size = (size_t)dm->dmSize + dm->dmDriverExtra;
    DEVMODEW *copy = (DEVMODEW *)XMalloc(size);
    memcpy(copy, dm, size);
    return copy;
}

// A new device mode (XMalloc) for the chosen printer with the choices applied: the one from the
// printer's properties dialog when the settings hold one, else the printer's current one.
DEVMODEW *PrintBuildDevMode(const PrintSettings *s) {
    if (!s->printer[0]) return nullptr;
    wchar_t name[128];
    CopyWide(name, 128, s->printer);
    HANDLE printer = nullptr;
    if (!OpenPrinterW(name, &printer, nullptr)) return nullptr;
    LONG size = DocumentPropertiesW(nullptr, printer, name, nullptr, nullptr, 0);
    if (size <= 0) {
        ClosePrinter(printer);
        return nullptr;
    }
    DEVMODEW *dm = (DEVMODEW *)XCalloc(1, (size_t)size + 64);
    // A setup kept from an earlier properties dialog is the driver's only while it still has
    // the size the driver asks for: a driver whose private part changed since (updated, or
    // another driver under the same name) would read the old bytes as its own.
    const DEVMODEW *kept = s->devMode;
    if (kept && (size_t)kept->dmSize + kept->dmDriverExtra != (size_t)size) kept = nullptr;
    if (kept) {
        memcpy(dm, kept, (size_t)size);
    } else if (DocumentPropertiesW(nullptr, printer, name, dm, nullptr, DM_OUT_BUFFER) != IDOK) {
        XFree(dm);
        ClosePrinter(printer);
        return nullptr;
    }
    dm->dmOrientation = s->landscape ? DMORIENT_LANDSCAPE : DMORIENT_PORTRAIT;
    dm->dmCopies = (short)(s->copies > 1 ? (s->copies > 32767 ? 32767 : s->copies) : 1);
    const PrintPaper *paper = PrintPaperAt(s->paper);
    if (paper && paper->code == 0) {
        // Tenths of a millimetre from the table's portrait size, truncated.
        dm->dmPaperSize = DMPAPER_USER;
        dm->dmPaperLength = (short)(paper->height * 254 + 0.5);
        dm->dmPaperWidth = (short)(paper->width * 254 + 0.5);
        dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_PAPERLENGTH | DM_PAPERWIDTH | DM_COPIES;
    } else {
        dm->dmPaperSize = (short)(paper ? paper->code : DMPAPER_LETTER);
        dm->dmFields &= ~(DWORD)(DM_PAPERLENGTH | DM_PAPERWIDTH);
        dm->dmFields |= DM_ORIENTATION | DM_PAPERSIZE | DM_COPIES;
    }
    DocumentPropertiesW(nullptr, printer, name, dm, dm, DM_IN_BUFFER | DM_OUT_BUFFER);
    ClosePrinter(printer);
    return dm;
}

// ---- Settings ----

static void LoadSettings() {
    PrintSettings *s = &gPrintSettings;
    IniGetString(kSection, L"Printer", s->printer, 128, L"");
    s->paper = IniGetInt(kSection, L"Paper", 0);
    if (s->paper < 0 || s->paper >= PrintPaperCount) s->paper = 0;
    s->landscape = IniGetInt(kSection, L"Landscape", 0) != 0;
    s->scaleMode = IniGetInt(kSection, L"Scale", 0) != 0;
    s->centre = IniGetInt(kSection, L"Center", 1) != 0;
    s->margin = ClampI(IniGetInt(kSection, L"MarginHundredths", 25), 0, 300) / 100.0;  // 0..3 inches, as the dialog
    s->copies = 1;
}

// Forgets the choices held in memory, the kept printer setup included: the next print reads
// them from the settings file again (after a reset of all settings, its defaults).
void PrintForgetSettings() {
    XFree(gPrintSettings.devMode);
    gPrintSettings = PrintSettings{};
    gPrintSettingsLoaded = false;
}

static void SaveSettings() {
    const PrintSettings *s = &gPrintSettings;
    IniSetString(kSection, L"Printer", s->printer);
    IniSetInt(kSection, L"Paper", s->paper);
    IniSetInt(kSection, L"Landscape", s->landscape ? 1 : 0);
    IniSetInt(kSection, L"Scale", s->scaleMode);
    IniSetInt(kSection, L"Center", s->centre ? 1 : 0);
    IniSetInt(kSection, L"MarginHundredths", (i32)(s->margin * 100 + 0.5));
}

// ---- The print job ----

static bool (*gSpoolerHook)(const char *call);

void PrintSetSpoolerHook(bool (*hook)(const char *call)) { gSpoolerHook = hook; }

static bool SpoolerAllows(const char *call) { return !gSpoolerHook || gSpoolerHook(call); }

struct PrintDevice {
    i32 width, height;    // printable area in device pixels
    double ppiX, ppiY;
    i32 offsetX, offsetY;  // physical offset of the printable area
};

static void DrawPixels(HDC dc, const u32 *pixels, i32 width, i32 height, i32 dx, i32 dy, i32 dw, i32 dh, i32 sx,
                       i32 sy, i32 sw, i32 sh) {
    BITMAPINFO bi = UiTopDownDib(width, height);
    StretchDIBits(dc, dx, dy, dw, dh, sx, sy, sw, sh, pixels, &bi, DIB_RGB_COLORS, SRCCOPY);
}

static i32 AtLeastOne(double v) {
    i32 n = (i32)(v + 0.5);
    return n < 1 ? 1 : n;
}

static i32 WholePixelsUp(double v) {
    i32 n = (i32)std::ceil(v - 0.000001);
    return n < 1 ? 1 : n;
}

// Prints the pages of one job on an open printer context. Every spooler call is checked: when
// one fails the job is aborted and the user told, never reported as printed.
static void PrintPages(HWND owner, HDC dc, Document *doc, const u32 *pixels, i32 width, i32 height) {
    PrintDevice dev;
    dev.width = GetDeviceCaps(dc, HORZRES);
    dev.height = GetDeviceCaps(dc, VERTRES);
    dev.ppiX = GetDeviceCaps(dc, LOGPIXELSX);
    dev.ppiY = GetDeviceCaps(dc, LOGPIXELSY);
    dev.offsetX = GetDeviceCaps(dc, PHYSICALOFFSETX);
    dev.offsetY = GetDeviceCaps(dc, PHYSICALOFFSETY);
    if (dev.ppiX < 1) dev.ppiX = 72;
    if (dev.ppiY < 1) dev.ppiY = 72;
    PrintLayout layout;
    PrintComputeLayout(&gPrintSettings, width, height, doc->dpi, &layout);
    bool tiled = layout.pagesAcross > 1 || layout.pagesDown > 1;
    double dpi = doc->dpi >= 1 ? doc->dpi : 72;
    double exactW = tiled ? width / dpi * dev.ppiX : layout.width * dev.ppiX;
    double exactH = tiled ? height / dpi * dev.ppiY : layout.height * dev.ppiY;
    i32 drawnW = AtLeastOne(exactW), drawnH = AtLeastOne(exactH);

    // The printable rectangle in device pixels, inside what the device can print.
    i32 left = (i32)(layout.marginX * dev.ppiX) - dev.offsetX;
    i32 top = (i32)(layout.marginY * dev.ppiY) - dev.offsetY;
    i32 areaW = (i32)(layout.printableWidth * dev.ppiX), areaH = (i32)(layout.printableHeight * dev.ppiY);
    if (left < 0) {
        areaW += left;
        left = 0;
    }
    if (top < 0) {
        areaH += top;
        top = 0;
    }
    if (left + areaW > dev.width) areaW = dev.width - left;
    if (top + areaH > dev.height) areaH = dev.height - top;

    // A large photo printed small goes to the driver reduced; a small one the driver enlarges.
    const u32 *source = pixels;
    u32 *reduced = nullptr;
    i32 srcW = width, srcH = height;
    // The reduced copy has the drawn size with each side raised to the next whole pixel.
    if (exactW < 0.6 * width && exactH < 0.6 * height) {
        i32 reducedW = WholePixelsUp(exactW), reducedH = WholePixelsUp(exactH);
        reduced = ImgResample(pixels, width, height, reducedW, reducedH, ResampleLanczos);
        if (reduced) {
            source = reduced;
            srcW = reducedW;
            srcH = reducedH;
        }
    }

    DOCINFOW di = {};
    di.cbSize = sizeof di;
    di.lpszDocName = doc->title;
    // A driver or a port may ask for a file name or show its own window here.
    int started;
    {
        PostedFilterSystemLoop loop;
        started = StartDocW(dc, &di);
    }
    if (started <= 0) {
        PostedFilterMessageBox(owner, L"The print job could not be started.", kCaption, MB_OK | MB_ICONWARNING);
        XFree(reduced);
        return;
    }
    double perSourceX = (double)drawnW / srcW, perSourceY = (double)drawnH / srcH;
    bool ok = true;
    for (i32 row = 0; ok && row < layout.pagesDown; row++) {
        for (i32 col = 0; ok && col < layout.pagesAcross; col++) {
            if (!SpoolerAllows("StartPage") || StartPage(dc) <= 0) {
                ok = false;
                break;
            }
            SetStretchBltMode(dc, HALFTONE);
            SetBrushOrgEx(dc, 0, 0, nullptr);
            if (!tiled) {
                i32 x = (i32)(layout.x * dev.ppiX) - dev.offsetX;
                i32 y = (i32)(layout.y * dev.ppiY) - dev.offsetY;
                DrawPixels(dc, source, srcW, srcH, x, y, drawnW, drawnH, 0, 0, srcW, srcH);
            } else {
                i32 offX = col * areaW, offY = row * areaH;
                i32 dw = drawnW - offX < areaW ? drawnW - offX : areaW;
                i32 dh = drawnH - offY < areaH ? drawnH - offY : areaH;
                i32 sx = (i32)std::floor(offX / perSourceX), sy = (i32)std::floor(offY / perSourceY);
                i32 sw = (i32)std::ceil(dw / perSourceX), sh = (i32)std::ceil(dh / perSourceY);
                if (sw > srcW - sx) sw = srcW - sx;
                if (sh > srcH - sy) sh = srcH - sy;
                if (dw > 0 && dh > 0 && sw > 0 && sh > 0)
                    DrawPixels(dc, source, srcW, srcH, left, top, dw, dh, sx, sy, sw, sh);
            }
            ok = SpoolerAllows("EndPage") && EndPage(dc) > 0;
        }
    }
    ok = ok && SpoolerAllows("EndDoc") && EndDoc(dc) > 0;
    XFree(reduced);
    if (ok) return;
    // A job that failed part-way is withdrawn whole rather than left half printed.
    if (SpoolerAllows("AbortDoc")) AbortDoc(dc);
    PostedFilterMessageBox(owner, L"The print job failed and was cancelled.", kCaption, MB_OK | MB_ICONWARNING);
}

void PrintDocument(HWND owner, Document *doc) {
    if (!doc) return;
    if (!gPrintSettingsLoaded) {
        LoadSettings();
        gPrintSettingsLoaded = true;
    }
    if (!DlgPrint(owner, doc, &gPrintSettings)) return;
    SaveSettings();

    DEVMODEW *dm = PrintBuildDevMode(&gPrintSettings);
    HDC dc = gPrintSettings.printer[0] ? CreateDCW(L"WINSPOOL", gPrintSettings.printer, nullptr, dm) : nullptr;
    if (!dc) {
        PostedFilterMessageBox(owner,
                               L"The printer could not be opened. Check that a printer is installed and available.",
                               kCaption, MB_OK | MB_ICONWARNING);
        XFree(dm);
        return;
    }
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, (LPCWSTR)IDC_WAIT));
    u32 *pixels = CompositeFlattenedCopy(doc, 0xFFFFFFFFu, true);
    PrintPages(owner, dc, doc, pixels, doc->width, doc->height);
    XFree(pixels);
    SetCursor(previous);
    DeleteDC(dc);
    XFree(dm);
}
