// The Print dialog and its page preview. The dialog works on a copy of the caller's print
// settings, which owns its own device mode; "Print" hands the copy back, Cancel drops it, so
// every device mode has exactly one owner.
#include "dialogs/print_dlg.h"

#include <winspool.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "dialogs/dialog.h"
#include "engine/composite.h"
#include "engine/document.h"
#include "engine/resample.h"
#include "files/print.h"
#include "shell/app.h"
#include "shell/panels.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

// Item ids handed to the dialog framework. DlgPrintOnChange compares its item argument with them,
// and DlgListSelection, DlgIsChecked and DlgItem look controls up by them.
static const i32 kItemPrinter = 1;
static const i32 kItemPaper = 2;
static const i32 kItemOrientation = 3;
static const i32 kItemScale = 4;
static const i32 kItemMargin = 5;
static const i32 kItemCopies = 6;
static const i32 kItemCentre = 7;
static const i32 kItemProperties = 8;
// Raw window ids given straight to DlgAddControl. UpdateSizeText finds the size line again through
// GetDlgItem with kSizeTextId.
static const i32 kPreviewId = 13;
static const i32 kSizeTextId = 14;
// Bounds both names and list. ListPrinters stops copying at this count, so every index below count
// stays inside the arrays.
static const i32 kMaxPrinters = 48;
// Length in pixels of the thumbnail's longer side; MakeThumbnail scales the other side to match.
static const i32 kThumbSide = 360;
static const wchar_t kPreviewClass[] = L"VLPrintPrev";

// Allocated zeroed by DlgPrint and freed at its end. gPrintDlg points at it in between, which is
// how the preview's window procedure reaches it.
struct PrintDlgState {
    Document *doc;
    PrintSettings working;        // its device mode is owned by this copy
    // names holds the copied strings. list points into names and is filled only once the list is
    // final, because DlgAddList takes an array of pointers.
    wchar_t names[kMaxPrinters][128];
    const wchar_t *list[kMaxPrinters];
    i32 count;
    bool noPrinter;               // the list holds only "(no printer installed)"
    HWND preview;
    // Set once in DlgPrint. FitSizeLine splits this rectangle's height between the preview and the
    // size line below it.
    RECT column;                  // dialog client pixels the preview and the size line share
    u32 *thumb;                   // owned, thumbWidth x thumbHeight
    i32 thumbWidth, thumbHeight;
};

// Set while the dialog exists, so the preview window can find what to draw.
static PrintDlgState *gPrintDlg;

// ---- Preview ----

void PrintPrevComputeGeometry(i32 cw, i32 ch, i32 inset, const PrintSettings *s, i32 imageWidth, i32 imageHeight,
                              i32 dpi, i32 thumbWidth, i32 thumbHeight, PrintPrevGeometry *out) {
    // An out-of-range paper index falls back to the first paper, so paper is never null below.
    const PrintPaper *paper = PrintPaperAt(s->paper);
    if (!paper) paper = PrintPaperAt(0);
    // Landscape swaps the paper's sides. k then converts paper units to pixels, so the units
    // cancel out.
    double pw = s->landscape ? paper->height : paper->width;
    double ph = s->landscape ? paper->width : paper->height;
    // k is pixels per paper unit, taken from the tighter of the two fits so the whole page fits
    // the client less the inset. Example: client 300 x 400, inset 28, a 8.5 x 11 paper gives sx =
    // 32 and sy ≈ 33.8, so k = 32. The page is then 272 x 352, placed at x0 = 14, y0 = 24.
    double sx = (cw - inset) / pw, sy = (ch - inset) / ph;
    double k = sx < sy ? sx : sy;
    // A client narrower than the inset makes k negative. Clamping it to 0 gives an empty page
    // rather than an inverted one.
    if (k < 0) k = 0;
    i32 pageW = (i32)(pw * k), pageH = (i32)(ph * k);
    i32 x0 = (cw - pageW) / 2, y0 = (ch - pageH) / 2;
    out->page = RECT{x0, y0, x0 + pageW, y0 + pageH};

    PrintLayout l;
    PrintComputeLayout(s, imageWidth, imageHeight, dpi, &l);
    out->printable = RECT{x0 + (i32)(l.marginX * k), y0 + (i32)(l.marginY * k),
                          x0 + (i32)((l.marginX + l.printableWidth) * k) + 1,
                          y0 + (i32)((l.marginY + l.printableHeight) * k) + 1};
    // Adding 0.5 rounds the image position and size to the nearest pixel. The size is kept at 1 or
    // more so StretchDIBits always gets a non-empty target.
    i32 ix = x0 + (i32)(l.x * k + 0.5), iy = y0 + (i32)(l.y * k + 0.5);
    i32 iw = (i32)(l.width * k + 0.5), ih = (i32)(l.height * k + 0.5);
    out->image = RECT{ix, iy, ix + (iw < 1 ? 1 : iw), iy + (ih < 1 ? 1 : ih)};

    // By default the whole thumbnail is the source.
    out->srcWidth = thumbWidth;
    out->srcHeight = thumbHeight;
    // When tiled, l.width and l.height are the first page's share in the same units as imageWidth
    // / d, so the source shrinks by the same fraction. Example: 3000 px at 300 dpi is 10 wide;
    // with l.width 7.5 and a 360-wide thumbnail, ceil(360 * 7.5 / 10) = 270 columns. The result is
    // clamped to 1..thumbWidth.
    if (l.pagesAcross > 1 || l.pagesDown > 1) {
        // The part of the thumbnail that falls on the first page.
        double d = dpi > 0 ? dpi : 72;
        i32 w = (i32)std::ceil(thumbWidth * l.width / (imageWidth / d));
        i32 h = (i32)std::ceil(thumbHeight * l.height / (imageHeight / d));
        out->srcWidth = w < thumbWidth ? (w < 1 ? 1 : w) : thumbWidth;
        out->srcHeight = h < thumbHeight ? (h < 1 ? 1 : h) : thumbHeight;
    }
}

// Selecting the null stock brush makes Rectangle draw only the border. The previous pen and brush
// go back so the DC leaves as it came. The caller keeps ownership of pen.
static void OutlineRect(HDC dc, const RECT &r, HPEN pen) {
    HGDIOBJ oldPen = SelectObject(dc, pen);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, r.left, r.top, r.right, r.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
}

// Drawing order matters: background, shifted shadow, page, dotted printable area, thumbnail, then
// the solid outlines last so the stretched image cannot cover them.
static void PaintPreview(HDC dc, i32 cw, i32 ch) {
    RECT all = {0, 0, cw, ch};
    UiFillRect(dc, &all, gApp.clrPanel);
    // gPrintDlg is null outside DlgPrint's lifetime; the preview then shows only its background.
    PrintDlgState *st = gPrintDlg;
    if (!st) return;
    PrintPrevGeometry g;
    // The scaled inset of 28 leaves background around the page, with room for the 3-pixel shadow.
    PrintPrevComputeGeometry(cw, ch, DlgScale(28), &st->working, st->doc->width, st->doc->height, st->doc->dpi,
                             st->thumbWidth, st->thumbHeight, &g);
    i32 shadow = DlgScale(3);
    RECT r = {g.page.left + shadow, g.page.top + shadow, g.page.right + shadow, g.page.bottom + shadow};
    UiFillRect(dc, &r, gApp.clrBorder);
    UiFillRect(dc, &g.page, 0xFFFFFFFFu);

    HPEN dotted = CreatePen(PS_DOT, 1, RGB(0xBE, 0xBE, 0xBE));
    // TRANSPARENT keeps the gaps of the dotted pen from being filled with the DC's background
    // colour.
    SetBkMode(dc, TRANSPARENT);
    OutlineRect(dc, g.printable, dotted);
    DeleteObject(dotted);

    if (st->thumb) {
        BITMAPINFO bi = UiTopDownDib(st->thumbWidth, st->thumbHeight);
        // After choosing HALFTONE the brush origin has to be reset, which the next call does.
        SetStretchBltMode(dc, HALFTONE);
        SetBrushOrgEx(dc, 0, 0, nullptr);
        // Only the top-left srcWidth x srcHeight of the thumbnail is stretched, so a tiled print
        // previews just the first page's part.
        StretchDIBits(dc, g.image.left, g.image.top, g.image.right - g.image.left, g.image.bottom - g.image.top, 0, 0,
                      g.srcWidth, g.srcHeight, st->thumb, &bi, DIB_RGB_COLORS, SRCCOPY);
    }
    HPEN outline = CreatePen(PS_SOLID, 1, RGB(0x78, 0x78, 0x78));
    OutlineRect(dc, g.image, outline);
    // The page frame sits one pixel outside the page rectangle, so it surrounds the paper without
    // drawing over it.
    OutlineRect(dc, RECT{g.page.left - 1, g.page.top - 1, g.page.right + 1, g.page.bottom + 1}, outline);
    DeleteObject(outline);
}

// Adapter for PanelPaintBuffered's callback. It passes r.x1 and r.y1 as the client width and
// height.
static void PaintPreviewBuffer(HWND, HDC dc, Rect r) { PaintPreview(dc, r.x1, r.y1); }

static LRESULT CALLBACK PrintPrevWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // WM_PAINT goes through buffered painting. WM_PRINTCLIENT paints straight into the DC it is
    // given, at the current client size.
    case WM_PAINT: return PanelPaintBuffered(hwnd, PaintPreviewBuffer);
    case WM_PRINTCLIENT: {
        RECT rc;
        GetClientRect(hwnd, &rc);
        PaintPreview((HDC)wParam, rc.right, rc.bottom);
        return 0;
    }
    // Erasing is skipped because PaintPreview fills the whole client itself.
    case WM_ERASEBKGND: return 1;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

static void RegisterPreviewClass() {
    // registered becomes true only when registration succeeds, so a failed attempt is tried again
    // on the next dialog.
    static bool registered;
    if (!registered) registered = PanelRegisterClass(kPreviewClass, PrintPrevWndProc, 0);
}

// ---- Printers ----

// Local printers and connections, in the system's order; names too long for an entry are left
// out (cut short they would name no printer).
static void ListPrinters(PrintDlgState *st) {
    st->count = 0;
    DWORD flags = PRINTER_ENUM_LOCAL | PRINTER_ENUM_CONNECTIONS, needed = 0, returned = 0;
    // The first call has no buffer and only reports the size needed. Level 4 returns
    // PRINTER_INFO_4W entries.
    EnumPrintersW(flags, nullptr, 4, nullptr, 0, &needed, &returned);
    if (needed > 0) {
        BYTE *buf = (BYTE *)XMalloc(needed);
        // If the second call fails, no names are taken from it and the placeholder entry is used
        // instead.
        if (EnumPrintersW(flags, nullptr, 4, buf, needed, &needed, &returned)) {
            const PRINTER_INFO_4W *info = (const PRINTER_INFO_4W *)buf;
            for (DWORD i = 0; i < returned && st->count < kMaxPrinters; i++)
                if (info[i].pPrinterName && wcslen(info[i].pPrinterName) < 128)
                    CopyWide(st->names[st->count++], 128, info[i].pPrinterName);
        }
        XFree(buf);
    }
    st->noPrinter = st->count == 0;
    // The placeholder keeps the list non-empty. noPrinter tells the other functions that entry 0
    // names no printer.
    if (st->noPrinter) CopyWide(st->names[st->count++], 128, L"(no printer installed)");
    for (i32 i = 0; i < st->count; i++) st->list[i] = st->names[i];
}

// The settings' printer, else the system's default printer, else the first.
static i32 ChoosePrinter(const PrintDlgState *st, const wchar_t *wanted) {
    // With only the placeholder, entry 0 is the only choice.
    if (st->noPrinter) return 0;
    for (i32 i = 0; i < st->count; i++)
        if (_wcsicmp(st->names[i], wanted) == 0) return i;
    wchar_t def[256];
    DWORD size = 256;
    // GetDefaultPrinterW fails when there is no default or the name does not fit 256 characters;
    // the first entry is used then.
    if (GetDefaultPrinterW(def, &size))
        for (i32 i = 0; i < st->count; i++)
            if (_wcsicmp(st->names[i], def) == 0) return i;
    return 0;
}

// ---- Dialog ----

static double ParseOrZero(const wchar_t *text) {
    // Text that does not parse reads as 0; every caller clamps the result afterwards.
    double v;
    return DlgParseNumber(text, &v) ? v : 0;
}

static void DlgPrintReadSettings(Dialog *dlg) {
    PrintDlgState *st = gPrintDlg;
    PrintSettings *w = &st->working;
    i32 printer = DlgListSelection(dlg, kItemPrinter);
    // The name is copied only for a real entry. The placeholder leaves w->printer as DlgPrint set
    // it, which is empty.
    if (!st->noPrinter && printer >= 0 && printer < st->count) CopyWide(w->printer, 128, st->names[printer]);
    i32 paper = DlgListSelection(dlg, kItemPaper);
    // No selection (-1) maps to the first paper.
    w->paper = paper < 0 ? 0 : paper;
    w->landscape = DlgListSelection(dlg, kItemOrientation) == 1;
    // Any selection other than entry 1 means scale mode 0.
    w->scaleMode = DlgListSelection(dlg, kItemScale) == 1 ? 1 : 0;
    w->centre = DlgIsChecked(dlg, kItemCentre);
    wchar_t text[32];
    GetWindowTextW(DlgItem(dlg, kItemMargin), text, 32);
    double margin = ParseOrZero(text);
    // The margin is clamped to 0..3: "5" becomes 3, and "abc" becomes 0.
    w->margin = margin < 0 ? 0 : margin > 3 ? 3 : margin;
    GetWindowTextW(DlgItem(dlg, kItemCopies), text, 32);
    // Copies are truncated, then clamped to 1..99: "2.7" gives 2, "0" gives 1 and "150" gives 99.
    double copies = std::trunc(ParseOrZero(text));
    w->copies = copies < 1 ? 1 : copies > 99 ? 99 : (i32)copies;
}

// The printer's own properties dialog, started from the setup the choices give; OK keeps
// the result as the working setup.
static void ShowPrinterProperties(Dialog *dlg) {
    PrintSettings *w = &gPrintDlg->working;
    // The controls are read first, so the driver's dialog starts from the current choices rather
    // than from those at opening.
    DlgPrintReadSettings(dlg);
    // An empty printer name, as in the no-printer case, opens nothing.
    if (!w->printer[0]) return;
    HANDLE printer = nullptr;
    if (!OpenPrinterW(w->printer, &printer, nullptr)) return;
    // On IDOK the new device mode replaces the old one; otherwise it is freed. The working copy
    // therefore never holds two device modes, and none leaks.
    DEVMODEW *dm = PrintBuildDevMode(w);
    if (dm) {
        PostedFilterSystemLoop loop;  // the driver's dialog
        // dm serves as both input and output: DM_IN_BUFFER seeds the dialog from it, DM_IN_PROMPT
        // shows the dialog, and DM_OUT_BUFFER writes the result back into it.
        LONG r = DocumentPropertiesW(dlg->window, printer, w->printer, dm, dm,
                                     DM_IN_BUFFER | DM_OUT_BUFFER | DM_IN_PROMPT);
        if (r == IDOK) {
            XFree(w->devMode);
            w->devMode = dm;
        } else {
            XFree(dm);
        }
    }
    // Reached on every path once OpenPrinterW has succeeded.
    ClosePrinter(printer);
}

// The size line wraps at words; it gets the height its text needs (at least two lines' room)
// and the preview above it gives that room up, so no text is ever cut off.
static void FitSizeLine(HWND note, const wchar_t *text) {
    PrintDlgState *st = gPrintDlg;
    const RECT c = st->column;
    // The gap matches the 6-pixel gap DlgPrint leaves between the preview and the size line.
    const i32 width = c.right - c.left, gap = DlgScale(6);
    HDC dc = GetDC(note);
    // The static control's own font is selected so the measured height matches what it draws.
    HGDIOBJ old = SelectObject(dc, (HFONT)SendMessageW(note, WM_GETFONT, 0, 0));
    RECT need = {0, 0, width, 0};
    // DT_CALCRECT only measures. With the width fixed, it sets need.bottom to the height of the
    // wrapped text.
    DrawTextW(dc, text, -1, &need, DT_CALCRECT | DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(note, dc);
    // The note needs at least the scaled 34 pixels DlgPrint gave it. Example: a column 340 high,
    // gap 6 and text needing 50 give a preview 284 high.
    const i32 noteHeight = need.bottom > DlgScale(34) ? need.bottom : DlgScale(34);
    const i32 previewHeight = c.bottom - c.top - gap - noteHeight;
    MoveWindow(st->preview, c.left, c.top, width, previewHeight, TRUE);
    MoveWindow(note, c.left, c.top + previewHeight + gap, width, noteHeight, TRUE);
}

static void UpdateSizeText(Dialog *dlg) {
    PrintDlgState *st = gPrintDlg;
    const Document *doc = st->doc;
    PrintLayout l;
    PrintComputeLayout(&st->working, doc->width, doc->height, doc->dpi, &l);
    wchar_t text[200];
    if (l.pagesAcross == 1 && l.pagesDown == 1) {
        // For a single page the shown dpi is pixels per printed unit. Example: 3000 px printed 10
        // wide gives 300.
        double dpi = l.width > 0 ? doc->width / l.width : 0;
        // The !(dpi > 0) test also catches NaN. The document dpi is used then, or 72 when that is
        // zero or less.
        if (!(dpi > 0)) dpi = doc->dpi > 0 ? doc->dpi : 72;
        swprintf(text, 200, L"Printed size: %.2f x %.2f in  (%.0f dpi)", l.width, l.height, dpi);
    } else {
        swprintf(text, 200,
                 L"Actual size is larger than one page: it prints on %d pages (%d x %d). The preview shows the first.",
                 l.pagesAcross * l.pagesDown, l.pagesAcross, l.pagesDown);
    }
    HWND note = GetDlgItem(dlg->window, kSizeTextId);
    SetWindowTextW(note, text);
    // The size line is resized every time its text changes, because tiled text usually wraps onto
    // more lines.
    FitSizeLine(note, text);
}

static void DlgPrintOnChange(Dialog *dlg, i32 item) {
    PrintDlgState *st = gPrintDlg;
    if (!st) return;
    // The properties button returns here without repainting the preview or updating the size line.
    if (item == kItemProperties) {
        ShowPrinterProperties(dlg);
        return;
    }
    // The device mode is dropped before the controls are re-read, so a setup made for the old
    // printer never goes to the new one.
    if (item == kItemPrinter) {
        // The setup belonged to the printer chosen before.
        XFree(st->working.devMode);
        st->working.devMode = nullptr;
    }
    DlgPrintReadSettings(dlg);
    // FALSE skips erasing, since PaintPreview covers the whole client.
    if (st->preview) InvalidateRect(st->preview, nullptr, FALSE);
    UpdateSizeText(dlg);
}

// The document's flattened image fitted into 360 x 360 pixels.
static void MakeThumbnail(PrintDlgState *st) {
    Document *doc = st->doc;
    i32 w = doc->width, h = doc->height;
    i32 longer = w > h ? w : h;
    // The longer side becomes 360 and the shorter is scaled in 64 bits so w * 360 cannot overflow.
    // Examples: 4000 x 3000 gives 360 x 270, and 100 x 5000 gives 7 x 360, which is then kept at 1
    // or more.
    i32 tw = w >= h ? kThumbSide : (i32)((i64)w * kThumbSide / longer);
    i32 th = h >= w ? kThumbSide : (i32)((i64)h * kThumbSide / longer);
    st->thumbWidth = tw < 1 ? 1 : tw;
    st->thumbHeight = th < 1 ? 1 : th;
    u32 *flat = CompositeFlattenedCopy(doc, 0xFFFFFFFFu, true);
    st->thumb = ImgResample(flat, w, h, st->thumbWidth, st->thumbHeight, ResampleAutomatic);
    // The full-size flattened copy is needed only for resampling. The thumbnail stays owned by the
    // state until DlgPrint frees it.
    XFree(flat);
}

bool DlgPrint(HWND owner, Document *doc, PrintSettings *settings) {
    RegisterPreviewClass();
    // Zeroed allocation leaves thumb and preview null until they are set.
    PrintDlgState *st = (PrintDlgState *)XCalloc(1, sizeof(PrintDlgState));
    st->doc = doc;
    st->working = *settings;
    // The working copy gets its own device mode, so freeing it on Cancel never touches the
    // caller's.
    st->working.devMode = PrintCopyDevMode(settings->devMode);
    ListPrinters(st);
    i32 chosen = ChoosePrinter(st, settings->printer);
    if (st->noPrinter) {
        st->working.printer[0] = 0;
    } else {
        // A setup made for another printer does not carry over.
        if (_wcsicmp(st->names[chosen], settings->printer) != 0) {
            XFree(st->working.devMode);
            st->working.devMode = nullptr;
        }
        CopyWide(st->working.printer, 128, st->names[chosen]);
    }
    // Set before any control exists, because DlgPrintOnChange and the preview's painting both read
    // it.
    gPrintDlg = st;

    static const wchar_t *const kOrientations[] = {L"Portrait", L"Landscape"};
    static const wchar_t *const kScales[] = {L"Fit to page", L"Actual size (document DPI)"};
    const wchar_t *papers[PrintPaperCount];
    for (i32 i = 0; i < PrintPaperCount; i++) papers[i] = PrintPaperAt(i)->name;

    Dialog *dlg = DlgCreate(owner, L"Print", 420, 100);
    dlg->onChange = DlgPrintOnChange;
    DlgAddList(dlg, kItemPrinter, L"Printer:", st->list, st->count, chosen, 0);
    DlgAddButton(dlg, kItemProperties, L"Printer properties\u2026", 150);
    DlgAddList(dlg, kItemPaper, L"Paper size:", papers, PrintPaperCount, settings->paper, 0);
    DlgAddList(dlg, kItemOrientation, L"Orientation:", kOrientations, 2, settings->landscape ? 1 : 0, 0);
    DlgAddList(dlg, kItemScale, L"Scale:", kScales, 2, settings->scaleMode == 1 ? 1 : 0, 0);
    wchar_t margin[32];
    swprintf(margin, 32, L"%.2f", settings->margin);
    DlgAddEdit(dlg, kItemMargin, L"Margins (in):", margin, 70);
    DlgAddEdit(dlg, kItemCopies, L"Copies:", L"1", 70);
    DlgAddCheck(dlg, kItemCentre, L"Center on page", settings->centre);
    DlgAddParagraph(dlg, L"");

    // The preview column sits to the right of the controls. Its height follows the control column
    // less the size line, but is never under a scaled 300.
    i32 px = dlg->contentWidth + 2 * dlg->margin, py = dlg->margin;
    i32 pw = DlgScale(300), ph = dlg->cursorY - dlg->margin - DlgScale(34);
    if (ph < DlgScale(300)) ph = DlgScale(300);
    st->preview = DlgAddControl(dlg, kPreviewClass, L"", 0, px, py, pw, ph, kPreviewId, WS_EX_CLIENTEDGE);
    DlgAddControl(dlg, L"STATIC", L"", SS_NOPREFIX, px, py + ph + DlgScale(6), pw, DlgScale(34), kSizeTextId, 0);
    // The column covers the preview, the gap and the size line; FitSizeLine later redistributes
    // this height.
    st->column = RECT{px, py, px + pw, py + ph + DlgScale(6) + DlgScale(34)};
    // The dialog's content is widened by the column, and cursorY is raised so the dialog is tall
    // enough for it.
    dlg->contentWidth += dlg->margin + pw;
    if (dlg->cursorY < dlg->margin + ph + DlgScale(40)) dlg->cursorY = dlg->margin + ph + DlgScale(40);

    // The thumbnail is built before the first refresh below paints it.
    MakeThumbnail(st);
    // Passing kItemPaper runs a full read, repaint and size-line update without the device-mode
    // reset that kItemPrinter would cause.
    DlgPrintOnChange(dlg, kItemPaper);
    bool ok = DlgRunModal(dlg, L"Print", true);
    // The controls are read back only when OK was chosen and the dialog window still exists.
    if (ok && dlg->window) {
        DlgPrintReadSettings(dlg);
        // The caller's old device mode is freed before the copy overwrites its pointer. The
        // working pointer is then nulled, so the XFree below cannot free what the caller now owns.
        XFree(settings->devMode);
        *settings = st->working;  // the device mode passes to the caller
        st->working.devMode = nullptr;
    } else {
        ok = false;
    }
    // After Cancel this frees the working device mode; after OK the pointer is null.
    XFree(st->working.devMode);
    XFree(st->thumb);
    // Cleared before the dialog is destroyed, so any late paint of the preview draws only its
    // background.
    gPrintDlg = nullptr;
    DlgDestroy(dlg);
    XFree(st);
    return ok;
}
