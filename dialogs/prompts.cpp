// Prompts and small dialogs, each built on the dialog framework. Values go back to the caller
// only on OK; remembering dialogs keep theirs in "Dlg <title>" and treat the values passed in
// as defaults.
#include "dialogs/prompts.h"

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include <uxtheme.h>

#include "canvas/textshape.h"
#include "dialogs/dialog.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"

// Display names at the same indices as the id array below. The upscale dialog's model value
// indexes both arrays.
const wchar_t *const gUpscaylModelNames[7] = {
    L"Upscayl Standard",          L"Upscayl Lite",
    L"High Fidelity",             L"Remacri (Non-Commercial)",
    L"Ultramix (Non-Commercial)", L"Ultrasharp (Non-Commercial)",
    L"Digital Art",
};
const wchar_t *const gUpscaylModelIds[7] = {
    L"upscayl-standard", L"upscayl-lite", L"high-fidelity", L"remacri",
    L"ultramix-balanced", L"ultrasharp",  L"digital-art",
};

// Shown in the About dialog's title and in its version line.
static const wchar_t kVersion[] = L"2.9.7";

static i32 ClampInt(double v, i32 lo, i32 hi) {
    // !(v >= lo) sends NaN to lo, as well as values below lo. Values in range are truncated toward
    // zero.
    if (!(v >= lo)) return lo;
    if (v > hi) return hi;
    return (i32)v;
}

// floor(v + 0.5) as an integer within lo..hi.
static i32 RoundClamp(double v, i32 lo, i32 hi) { return ClampInt(std::floor(v + 0.5), lo, hi); }

i32 DlgAskYesNoCancel(HWND owner, const wchar_t *text, const wchar_t *caption) {
    // A null caption falls back to the application's name.
    int answer = PostedFilterMessageBox(owner, text, caption ? caption : L"Velmora", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDYES) return 1;
    // Cancel, and any other answer such as closing the box, gives -1.
    if (answer == IDNO) return 0;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// Number prompts

struct NumberPromptRange {
    // Handed to DlgNumberPromptCheck through dlg->context. It is a local of DlgNumberPrompt, valid
    // while the modal loop runs.
    double min, max;
};

// OK only with a number inside the range; anything else (also text that is no number) is
// explained and the prompt stays open.
static bool DlgNumberPromptCheck(Dialog *dlg) {
    const NumberPromptRange *range = (const NumberPromptRange *)dlg->context;
    double v;
    // The bounds are inclusive: with 1..100, 100 passes and 100.5 is refused.
    if (DlgReadNumber(dlg, 1, &v) && v >= range->min && v <= range->max) return true;
    wchar_t text[160];
    // %g prints the bounds compactly, for example 0.5 and 100 rather than 0.500000.
    swprintf(text, 160, L"Please enter a value between %g and %g.", range->min, range->max);
    PostedFilterMessageBox(dlg->window, text, L"Velmora", MB_OK | MB_ICONINFORMATION);
    return false;
}

bool DlgNumberPrompt(HWND owner, const wchar_t *title, const wchar_t *label, double *value, double min,
                     double max, i32 decimals, u8 remember) {
    NumberPromptRange range = {min, max};
    Dialog *dlg = DlgCreate(owner, title, 340, 150);
    // Pointing at a stack local is sound here, because DlgRunModal returns before range goes out
    // of scope.
    dlg->context = &range;
    dlg->onOk = DlgNumberPromptCheck;
    dlg->remember = remember;
    DlgAddNumberIn(dlg, 1, label, *value, decimals, 100, min, max);
    wchar_t text[128];
    swprintf(text, 128, L"Range: %g \x2013 %g", min, max);
    DlgAddParagraph(dlg, text);
    bool ok = DlgRunModal(dlg, L"OK", true);
    // The caller's value changes only on OK, by which time the check has already passed.
    if (ok) *value = DlgGetValue(dlg, 1);
    DlgDestroy(dlg);
    return ok;
}

bool DlgAskNumberRemembered(HWND owner, const wchar_t *title, const wchar_t *label, double *value,
                            double min, double max, i32 decimals) {
    // Identical to DlgAskNumber except that the framework remembers the value.
    return DlgNumberPrompt(owner, title, label, value, min, max, decimals, 1);
}

bool DlgAskNumber(HWND owner, const wchar_t *title, const wchar_t *label, double *value, double min,
                  double max, i32 decimals) {
    return DlgNumberPrompt(owner, title, label, value, min, max, decimals, 0);
}

bool DlgFeather(HWND owner, double *radius, const wchar_t *title) {
    Dialog *dlg = DlgCreate(owner, title ? title : L"Feather", 400, 110);
    dlg->remember = 1;
    // The radius is kept within 0..200 by the slider and written back only on OK.
    DlgAddSlider(dlg, 1, L"Radius (px):", 0, 200, *radius, 1);
    bool ok = DlgRunModal(dlg, L"OK", true);
    if (ok) *radius = DlgGetValue(dlg, 1);
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Slideshow

bool DlgSlideshow(HWND owner, i32 *seconds, i32 *startOnFirst, i32 *transition) {
    static const wchar_t *const kStart[] = {L"The current image", L"The first image"};
    static const wchar_t *const kTransitions[] = {L"None", L"Slide", L"Fade"};
    Dialog *dlg = DlgCreate(owner, L"Slideshow", 420, 150);
    // Whatever is typed is rounded and clamped to 1..3600 on OK, so 0 or a negative number becomes
    // 1.
    DlgAddNumber(dlg, 1, L"Seconds per image:", *seconds, 0, 70);
    DlgAddList(dlg, 2, L"Start on:", kStart, 2, *startOnFirst ? 1 : 0, 0);
    // The incoming transition is used as the list index. On OK it is clamped to 0..2, so no
    // selection (-1) becomes 0.
    DlgAddList(dlg, 3, L"Transition:", kTransitions, 3, *transition, 0);
    DlgAddParagraph(dlg, L"Esc or a click ends the slideshow. Left / Right step through the images.");
    bool ok = DlgRunModal(dlg, L"Start", true);
    if (ok) {
        *seconds = RoundClamp(DlgGetValue(dlg, 1), 1, 3600);
        *startOnFirst = DlgListSelection(dlg, 2) == 1 ? 1 : 0;
        *transition = ClampInt(DlgListSelection(dlg, 3), 0, 2);
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Text

enum { kMaxFontFamilies = 600 };

// The entry to preselect: the incoming face, else the first "Segoe UI" or "Arial", else the
// first face with letters that the system classes sans-serif, else serif, else any other;
// 0 when every face draws symbols. The list holds only faces the renderer draws, so each of
// these does.
static i32 PreselectedFamily(wchar_t (*names)[64], i32 count, const wchar_t *face) {
    // An exact match of the incoming face, ignoring case, wins first.
    for (i32 i = 0; i < count; i++)
        if (_wcsicmp(names[i], face) == 0) return i;
    for (i32 i = 0; i < count; i++)
        if (_wcsicmp(names[i], L"Segoe UI") == 0 || _wcsicmp(names[i], L"Arial") == 0) return i;
    // Lower FaceKind values rank better. best stays 0 when no face ranks above FACE_NO_LETTERS.
    i32 best = 0;
    FaceKind bestKind = FACE_NO_LETTERS;
    // The loop stops at the first sans-serif face, and the strict < keeps the earliest face of
    // each kind. Example: faces with no letters, serif, then sans-serif end at index 2.
    for (i32 i = 0; i < count && bestKind != FACE_SANS_SERIF; i++) {
        const FaceKind kind = GpFaceKind(names[i]);
        if (kind < bestKind) {
            best = i;
            bestKind = kind;
        }
    }
    return best;
}

// Context for DlgTextCheck, living on DlgText's stack for the length of the modal loop.
struct TextDlgState {
    wchar_t (*names)[64];  // the font list's entries, not owned
    i32 count;
    const wchar_t *face;   // the incoming face, kept when there is no list
    // The count includes the terminator, as GetWindowTextW expects.
    i32 capacity;          // of the caller's text buffer, in characters
};

// The style the dialog's controls set: face, size (clamped 4..2000), bold, italic, underline
// and colour (opaque).
static void ReadTextStyle(Dialog *dlg, const TextDlgState *st, TextStyle *style) {
    // With no font list the selection is -1. Then, as for any out-of-range row, the incoming face
    // is kept.
    const i32 chosen = st->count > 0 ? DlgListSelection(dlg, 2) : -1;
    CopyWide(style->face, 64, chosen >= 0 && chosen < st->count ? st->names[chosen] : st->face);
    // The size is rounded, then clamped: 3.4 gives 4, 12.5 gives 13 and 5000 gives 2000.
    style->size = RoundClamp(DlgGetValue(dlg, 3), 4, 2000);
    style->bold = DlgIsChecked(dlg, 4) ? 1 : 0;
    style->italic = DlgIsChecked(dlg, 5) ? 1 : 0;
    style->underline = DlgIsChecked(dlg, 6) ? 1 : 0;
    // The top byte is forced on, whatever the swatch returns.
    style->colour = DlgSwatchColor(dlg, 7) | 0xFF000000u;
}

// OK with a text that cannot be drawn as set says why and keeps the dialog open. An empty text
// closes it: that counts as not accepted.
static bool DlgTextCheck(Dialog *dlg) {
    const TextDlgState *st = (const TextDlgState *)dlg->context;
    HWND edit = DlgItem(dlg, 1);
    // Empty text, or room for no more than the terminator, passes here. DlgText then reports it as
    // not accepted, because it requires length > 0 and capacity > 1.
    if (GetWindowTextLengthW(edit) == 0 || st->capacity < 2) return true;
    wchar_t *text = (wchar_t *)XCalloc((size_t)st->capacity, sizeof(wchar_t));
    // This reads at most capacity - 1 characters, the same text DlgText will later copy out, so
    // the check judges exactly what is returned.
    GetWindowTextW(edit, text, st->capacity);
    TextStyle style = {};
    ReadTextStyle(dlg, st, &style);
    const TextDrawCheck check = GpCheckText(text, &style);
    XFree(text);
    // Any result other than TEXT_DRAWS keeps the dialog open, with a message matched to the cause.
    if (check == TEXT_DRAWS) return true;
    wchar_t message[200];
    if (check == TEXT_NO_FONT)
        swprintf(message, 200, L"The font \"%ls\" cannot draw this text. Choose another font.", style.face);
    else if (check == TEXT_TOO_LARGE)
        swprintf(message, 200, L"This text is too large to draw at %d px. Choose a smaller size or a shorter text.",
                 style.size);
    else
        CopyWide(message, 200, L"This text could not be drawn.");
    PostedFilterMessageBox(dlg->window, message, L"Velmora", MB_OK | MB_ICONWARNING);
    return false;
}

bool DlgText(HWND owner, wchar_t *text, i32 capacity, wchar_t *face, i32 *size, i32 *bold, i32 *italic,
             i32 *underline, u32 *colour) {
    // The font list holds 600 names of 64 characters on the heap. It is freed after the dialog is
    // destroyed, since the state points into it until then.
    wchar_t(*names)[64] = (wchar_t(*)[64])XCalloc(kMaxFontFamilies, sizeof *names);
    i32 count = GpListFonts(names, kMaxFontFamilies);
    TextDlgState st = {names, count, face, capacity};

    Dialog *dlg = DlgCreate(owner, L"Text", 480, 100);
    dlg->context = &st;
    dlg->onOk = DlgTextCheck;
    DlgAddParagraph(dlg, L"Enter text (Enter adds a new line):");
    // The edit is created directly with id 1 + DlgItemIdOffset so DlgItem(dlg, 1) finds it. It
    // starts from the caller's text.
    DlgAddControl(dlg, L"EDIT", text,
                  ES_MULTILINE | ES_WANTRETURN | WS_VSCROLL | ES_AUTOVSCROLL | WS_TABSTOP, dlg->margin,
                  dlg->cursorY, dlg->contentWidth, DlgScale(120), 1 + DlgItemIdOffset, WS_EX_CLIENTEDGE);
    // The layout cursor is advanced by hand past the edit, as after each control added through
    // DlgAddControl here.
    dlg->cursorY += DlgScale(120) + dlg->gap;
    // The font row appears only when fonts were listed; otherwise ReadTextStyle keeps the incoming
    // face.
    if (count > 0) {
        DlgAddLabel(dlg, L"Font:");
        // The 320-pixel height includes the dropped-down list. CBS_HASSTRINGS keeps the names
        // readable from an owner-drawn combo.
        HWND list = DlgAddControl(
            dlg, L"COMBOBOX", L"",
            CBS_DROPDOWNLIST | CBS_OWNERDRAWFIXED | CBS_HASSTRINGS | WS_VSCROLL | WS_TABSTOP,
            dlg->margin + dlg->labelWidth, dlg->cursorY, dlg->contentWidth - dlg->labelWidth,
            DlgScale(320), 2 + DlgItemIdOffset, 0);
        if (gApp.dark) SetWindowTheme(list, L"DarkMode_CFD", nullptr);
        for (i32 i = 0; i < count; i++) SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)names[i]);
        SendMessageW(list, CB_SETCURSEL, (WPARAM)PreselectedFamily(names, count, face), 0);
        dlg->cursorY += dlg->rowHeight + dlg->gap / 2;
    }
    DlgAddNumber(dlg, 3, L"Size (px):", *size, 0, 80);
    DlgAddCheck(dlg, 4, L"Bold", *bold);
    DlgAddCheck(dlg, 5, L"Italic", *italic);
    DlgAddCheck(dlg, 6, L"Underline", *underline);
    DlgAddColor(dlg, 7, L"Color:", *colour);

    bool ok = DlgRunModal(dlg, L"OK", true);
    if (ok) {
        HWND edit = DlgItem(dlg, 1);
        i32 length = GetWindowTextLengthW(edit);
        // OK with empty text still returns false, and the caller's buffers are left untouched.
        ok = length > 0 && capacity > 1;
        if (ok) {
            // GetWindowTextW stops at capacity - 1 characters and terminates the buffer.
            GetWindowTextW(edit, text, capacity);
            TextStyle style = {};
            ReadTextStyle(dlg, &st, &style);
            // The style goes back to the caller only when the text was accepted.
            CopyWide(face, 64, style.face);
            *size = style.size;
            *bold = style.bold;
            *italic = style.italic;
            *underline = style.underline;
            *colour = style.colour;
        }
    }
    DlgDestroy(dlg);
    XFree(names);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// About

static bool ReadRegistryString(const wchar_t *key, const wchar_t *name, wchar_t *out, DWORD capacity) {
    // RegGetValueW counts in bytes, while capacity counts characters.
    DWORD bytes = capacity * sizeof(wchar_t);
    out[0] = 0;
    // Any failure, a value too long for the buffer included, leaves an empty string.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, out, &bytes) != ERROR_SUCCESS) {
        out[0] = 0;
        return false;
    }
    // The last character is forced to a terminator, so out always ends within capacity.
    out[capacity - 1] = 0;
    // True only for a non-empty value.
    return out[0] != 0;
}

// "Windows 11 Pro 23H2 (build 22631)" from the product name, display version and build; the
// registry keeps calling Windows 11 "Windows 10", so the build number decides.
void DlgAboutSystemName(const wchar_t *product, const wchar_t *displayVersion, const wchar_t *build,
                     wchar_t *out, size_t capacity) {
    wchar_t name[256];
    // An empty product gives "Windows". A build that does not parse reads as 0, so the name is not
    // changed to 11.
    if (!product[0])
        CopyWide(name, 256, L"Windows");
    else if (wcstol(build, nullptr, 10) >= 22000 && wcsncmp(product, L"Windows 10", 10) == 0)
        swprintf(name, 256, L"Windows 11%ls", product + 10);
    else
        CopyWide(name, 256, product);
    wchar_t version[80] = L"";
    // The display version adds a leading space only when present, so a missing one leaves no
    // double space.
    if (displayVersion[0]) swprintf(version, 80, L" %ls", displayVersion);
    swprintf(out, capacity, L"%ls%ls (build %ls)", name, version, build);
}

static void AboutComputerText(wchar_t *out, size_t capacity) {
    wchar_t cpu[256];
    // When the read fails cpu is empty, and the name becomes "unknown" after leading blanks are
    // skipped.
    ReadRegistryString(L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString", cpu, 256);
    const wchar_t *cpuName = cpu;
    while (*cpuName == L' ' || *cpuName == L'\t') cpuName++;
    if (!*cpuName) cpuName = L"unknown";
    // ALL_PROCESSOR_GROUPS counts logical processors across every processor group.
    DWORD processors = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
    wchar_t count[64];
    swprintf(count, 64, L"%d logical processor%ls", (int)processors, processors == 1 ? L"" : L"s");

    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof memory;
    GlobalMemoryStatusEx(&memory);
    // Adding half a GiB (1 << 29) before shifting by 30 rounds to the nearest whole GiB: 15.6 GiB
    // shows as 16, and 16.4 GiB also as 16.
    int gigabytes = (int)((memory.ullTotalPhys + (1ull << 29)) >> 30);

    const wchar_t *key = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion";
    wchar_t product[128], display[64], build[32];
    ReadRegistryString(key, L"ProductName", product, 128);
    ReadRegistryString(key, L"DisplayVersion", display, 64);
    ReadRegistryString(key, L"CurrentBuildNumber", build, 32);
    wchar_t system[320];
    DlgAboutSystemName(product, display, build, system, 320);
    swprintf(out, capacity,
             L"This computer:\nProcessor: %ls (%ls)\nMemory: %d GB RAM\nOperating system: %ls, 64-bit",
             cpuName, count, gigabytes, system);
}

i32 DlgAbout(HWND owner) {
    Dialog *dlg = DlgCreate(owner, L"About Velmora", 460, 100);
    i32 iconSize = DlgScale(64);
    // The icon is loaded from resource 1 of the executable at the scaled size; if that fails, the
    // picture is left out.
    HICON icon = (HICON)LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON, iconSize,
                                   iconSize, LR_DEFAULTCOLOR);
    if (icon) {
        HWND picture = DlgAddControl(dlg, L"STATIC", L"", SS_ICON | SS_REALSIZECONTROL, dlg->margin,
                                     dlg->cursorY, iconSize, iconSize, -1, 0);
        SendMessageW(picture, STM_SETICON, (WPARAM)icon, 0);
    }
    // The title line is centred on the icon's height.
    HDC dc = GetDC(nullptr);
    // A screen DC is enough to measure the title font's height.
    HGDIOBJ old = SelectObject(dc, gApp.fontTitle);
    TEXTMETRICW tm = {};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    i32 titleX = dlg->margin + iconSize + DlgScale(14);
    wchar_t title[64];
    swprintf(title, 64, L"Velmora %ls", kVersion);
    // The top is centred against the icon. Example: a 64-pixel icon and a 24-pixel font give an
    // offset of 20. The width runs to the content's right edge.
    HWND heading = DlgAddControl(dlg, L"STATIC", title, SS_NOPREFIX, titleX,
                                 dlg->cursorY + (iconSize - tm.tmHeight) / 2,
                                 dlg->margin + dlg->contentWidth - titleX, tm.tmHeight, -1, 0);
    SendMessageW(heading, WM_SETFONT, (WPARAM)gApp.fontTitle, FALSE);
    // The layout moves past the icon row, which is taller than the title.
    dlg->cursorY += iconSize + DlgScale(12);

    DlgAddParagraph(dlg,
                    L"A compact raster image editor in the manner of the classic desktop paint and "
                    L"photo programs: one executable that keeps its settings next to itself.");
    wchar_t text[512];
    wchar_t exe[MAX_PATH];
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    wchar_t size[64] = L"";
    // When either call fails, size stays empty and the paragraph simply ends after the line count.
    if (GetModuleFileNameW(nullptr, exe, MAX_PATH) &&
        GetFileAttributesExW(exe, GetFileExInfoStandard, &attributes)) {
        // The high and low 32-bit halves are joined; dividing by 1048576 gives MB.
        u64 bytes = ((u64)attributes.nFileSizeHigh << 32) | attributes.nFileSizeLow;
        swprintf(size, 64, L"Executable size: %.1f MB.", bytes / 1048576.0);
    }
    swprintf(text, 512, L"Written in C++ on the Windows API, GDI, GDI+ and the Windows Imaging "
                        L"Component.\nAbout %d,%03d lines of code. %ls", 17, 364, size);
    DlgAddParagraph(dlg, text);
    AboutComputerText(text, 512);
    DlgAddParagraph(dlg, text);
    swprintf(text, 512, L"Made by the Velmora developers.\nVersion %ls", kVersion);
    DlgAddParagraph(dlg, text);
    // The return value is not needed; this dialog returns 1 whichever way it is closed.
    DlgRunModal(dlg, L"Close", false);
    DlgDestroy(dlg);
    // The icon is destroyed only after the static control that shows it is gone.
    if (icon) DestroyIcon(icon);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Save options, capture, HDR, Upscayl

bool DlgSaveOptions(HWND owner, SaveOptions *options) {
    bool webp = options->format == IMAGE_FORMAT_WEBP;
    // Only JPEG and WebP have options. Other formats succeed at once, with no dialog.
    if (options->format != IMAGE_FORMAT_JPEG && !webp) return true;
    Dialog *dlg = DlgCreate(owner, webp ? L"WebP Options" : L"JPEG Options", 400, webp ? 140 : 110);
    dlg->remember = 1;
    // An unset quality (below 1) is shown as 90.
    DlgAddSlider(dlg, 1, L"Quality:", 1, 100, options->quality < 1 ? 90 : options->quality, 0);
    // The lossless box exists only for WebP, and it is read back only then.
    if (webp) DlgAddCheck(dlg, 2, L"Lossless (ignores quality, larger file)", options->lossless ? 1 : 0);
    DlgAddParagraph(dlg, L"Higher quality gives larger files. 85\x2013" L"92 is a good balance.");
    bool ok = DlgRunModal(dlg, L"Save", true);
    if (ok) {
        // Quality is rounded and clamped to 1..100.
        options->quality = RoundClamp(DlgGetValue(dlg, 1), 1, 100);
        if (webp) options->lossless = DlgIsChecked(dlg, 2) ? 1 : 0;
    }
    DlgDestroy(dlg);
    return ok;
}

bool DlgScreenCapture(HWND owner, i32 *mode, i32 *delay, u8 *includeCursor) {
    static const wchar_t *const kModes[] = {L"Full screen (all monitors)", L"Region (drag to select)"};
    Dialog *dlg = DlgCreate(owner, L"Screen Capture", 420, 110);
    dlg->remember = 1;
    // The incoming mode is used directly as the selected row. On OK anything but row 1 becomes 0.
    DlgAddList(dlg, 1, L"Capture:", kModes, 2, *mode, 0);
    DlgAddSlider(dlg, 2, L"Delay (s):", 0, 30, *delay, 0);
    DlgAddCheck(dlg, 3, L"Include mouse cursor", *includeCursor ? 1 : 0);
    DlgAddParagraph(dlg, L"Velmora minimizes itself before capturing, then opens the shot in a new tab.");
    bool ok = DlgRunModal(dlg, L"Capture", true);
    if (ok) {
        *mode = DlgListSelection(dlg, 1) == 1 ? 1 : 0;
        *delay = RoundClamp(DlgGetValue(dlg, 2), 0, 30);
        *includeCursor = DlgIsChecked(dlg, 3) ? 1 : 0;
    }
    DlgDestroy(dlg);
    return ok;
}

bool DlgOpenHdr(HWND owner, float *exposure) {
    Dialog *dlg = DlgCreate(owner, L"Open HDR Image", 420, 110);
    dlg->remember = 1;
    DlgAddParagraph(dlg, L"This file stores high dynamic range data. Choose an exposure to tone-map it "
                         L"to an editable 8-bit image.");
    DlgAddSlider(dlg, 1, L"Exposure (EV):", -6, 6, *exposure, 1);
    bool ok = DlgRunModal(dlg, L"Open", true);
    // The slider covers -6..6 EV; the value is narrowed to float.
    if (ok) *exposure = (float)DlgGetValue(dlg, 1);
    DlgDestroy(dlg);
    return ok;
}

bool DlgUpscayl(HWND owner, const wchar_t *paragraph, i32 *scale, i32 *model, u8 *tta) {
    static const wchar_t *const kScales[] = {L"2x", L"3x", L"4x"};
    Dialog *dlg = DlgCreate(owner, L"Upscayl", 440, 110);
    // The explanatory paragraph is optional; null or empty text adds nothing.
    if (paragraph && *paragraph) DlgAddParagraph(dlg, paragraph);
    // Scales 2..4 map to rows 0..2 by subtracting 2. On OK, 2 is added back after clamping, so no
    // selection gives 2x.
    DlgAddList(dlg, 1, L"Upscale size:", kScales, 3, *scale - 2, 0);
    // The model index selects from the names above and is clamped to 0..6 on OK.
    DlgAddList(dlg, 2, L"Model:", gUpscaylModelNames, 7, *model, 0);
    DlgAddCheck(dlg, 3, L"TTA mode (Test Time Augmentation)", *tta ? 1 : 0);
    DlgAddParagraph(dlg, L"TTA gives slightly better quality but is much slower (about 8x). The result "
                         L"is saved next to the original as a PNG and opened when Upscayl finishes.");
    bool ok = DlgRunModal(dlg, L"Upscale", true);
    if (ok) {
        *scale = ClampInt(DlgListSelection(dlg, 1), 0, 2) + 2;
        *model = ClampInt(DlgListSelection(dlg, 2), 0, 6);
        *tta = DlgIsChecked(dlg, 3) ? 1 : 0;
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Tabs

bool DlgConfirmCloseAll(HWND owner) {
    // The Browse tab counts as a tab when it is open.
    i32 n = gApp.docCount + (gApp.browseOpen ? 1 : 0);
    wchar_t text[64];
    if (n == 1)
        CopyWide(text, 64, L"Close the open tab?");
    else
        swprintf(text, 64, L"Close all %d open tabs?", n);
    // MB_DEFBUTTON2 makes No the default, so Enter alone closes nothing.
    return PostedFilterMessageBox(owner, text, L"Close All Tabs", MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION) == IDYES;
}

// The Open Tabs list: every tab with buttons to switch to it or close it.
struct OpenTabsState {
    // Room for docCount + 1 entries: every document plus the Browse tab.
    TabListEntry *entries;  // room for the documents and the Browse tab, owned
    i32 capacity;
    i32 count;
    // This is the tab's own index from its entry, not the list row, because rows and tab indices
    // can differ.
    i32 chosen;             // tab index to switch to
    u8 hasChoice;
};

// Switching and closing need a selected row; Close All needs at least one entry.
static void DlgOpenTabsEnableButtons(Dialog *dlg) {
    const OpenTabsState *st = (const OpenTabsState *)dlg->context;
    bool selected = SendMessageW(DlgItem(dlg, 1), LB_GETCURSEL, 0, 0) >= 0;
    EnableWindow(DlgItem(dlg, 2), selected);
    EnableWindow(DlgItem(dlg, 3), selected);
    EnableWindow(DlgItem(dlg, 4), st->count > 0);
}

static void DlgOpenTabsFill(Dialog *dlg) {
    OpenTabsState *st = (OpenTabsState *)dlg->context;
    // Rows are added in entry order, so row i always matches entries[i] after a refill.
    st->count = TabGetList(st->entries, st->capacity);
    HWND list = DlgItem(dlg, 1);
    // Redraw is off while the list is rebuilt, then one invalidation repaints it.
    SendMessageW(list, WM_SETREDRAW, FALSE, 0);
    SendMessageW(list, LB_RESETCONTENT, 0, 0);
    for (i32 i = 0; i < st->count; i++)
        SendMessageW(list, LB_ADDSTRING, 0, (LPARAM)st->entries[i].name);
    SendMessageW(list, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(list, nullptr, TRUE);
    DlgOpenTabsEnableButtons(dlg);
}

// The list entry of the selected row, or null.
static const TabListEntry *SelectedTab(Dialog *dlg) {
    const OpenTabsState *st = (const OpenTabsState *)dlg->context;
    LRESULT row = SendMessageW(DlgItem(dlg, 1), LB_GETCURSEL, 0, 0);
    // Checking the row against count keeps a stale selection from reading past the entries.
    return row >= 0 && row < st->count ? &st->entries[row] : nullptr;
}

static void SwitchToSelected(Dialog *dlg) {
    OpenTabsState *st = (OpenTabsState *)dlg->context;
    const TabListEntry *entry = SelectedTab(dlg);
    if (!entry) return;
    st->chosen = entry->index;
    st->hasChoice = 1;
    // Setting done ends the modal loop. The switch itself waits until DlgOpenTabs has destroyed
    // the dialog.
    dlg->done = 1;
}

static void DlgOpenTabsOnChange(Dialog *dlg, i32 item) {
    OpenTabsState *st = (OpenTabsState *)dlg->context;
    switch (item) {
    case 1:
        DlgOpenTabsEnableButtons(dlg);
        break;
    case 2:
        SwitchToSelected(dlg);
        break;
    // After closing a tab the list is refilled from TabGetList, because the remaining tabs'
    // indices and rows can change.
    case 3: {
        const TabListEntry *entry = SelectedTab(dlg);
        if (!entry) break;
        TabClose(entry->index);
        DlgOpenTabsFill(dlg);
        // Closing the last document shows the Browse tab in its place: the list ends then too.
        if (st->count == 0 || gApp.docCount == 0) dlg->done = 1;
        break;
    }
    case 4:
        // The confirmation box is parented on this dialog. Declining leaves the list open.
        if (DlgConfirmCloseAll(dlg->window)) {
            TabCloseAll();
            dlg->done = 1;
        }
        break;
    }
}

static void DlgOpenTabsOnDblClk(Dialog *dlg, i32 item) {
    if (item == 1) SwitchToSelected(dlg);
}

void DlgOpenTabs(HWND owner) {
    OpenTabsState st = {};
    // Sized once from the current tab count. TabGetList is given this capacity on every refill.
    st.capacity = gApp.docCount + 1;
    st.entries = (TabListEntry *)XCalloc((size_t)st.capacity, sizeof(TabListEntry));
    Dialog *dlg = DlgCreate(owner, L"Open Tabs", 520, 0);
    dlg->context = &st;
    dlg->onChange = DlgOpenTabsOnChange;
    dlg->onDoubleClick = DlgOpenTabsOnDblClk;
    i32 buttonW = DlgScale(112), listH = DlgScale(268), top = dlg->cursorY;
    i32 buttonX = dlg->margin + dlg->contentWidth - buttonW;
    DlgAddControl(dlg, L"LISTBOX", L"", LBS_NOTIFY | LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
                  dlg->margin, top, dlg->contentWidth - buttonW - DlgScale(12), listH, 1 + DlgItemIdOffset,
                  WS_EX_CLIENTEDGE);
    // Items 2..4, then Cancel, 38 px apart down the right side.
    static const wchar_t *const kButtons[] = {L"Switch To Tab", L"Close Tab", L"Close All Tabs", L"Cancel"};
    // The first three buttons get ids 2..4 plus the offset, which DlgOpenTabsOnChange handles. The
    // fourth gets IDCANCEL.
    for (i32 i = 0; i < 4; i++)
        DlgAddControl(dlg, L"BUTTON", kButtons[i], BS_PUSHBUTTON | WS_TABSTOP, buttonX,
                      top + i * DlgScale(38), buttonW, DlgScale(30), i < 3 ? i + 2 + DlgItemIdOffset : IDCANCEL,
                      0);
    // cursorY moves below the list so the dialog's height takes it in.
    dlg->cursorY = top + listH + dlg->margin;
    DlgOpenTabsFill(dlg);
    DlgModalLoop(dlg);
    DlgDestroy(dlg);
    // The chosen tab is selected only after the dialog is gone.
    if (st.hasChoice) TabSelect(st.chosen);
    XFree(st.entries);
}
