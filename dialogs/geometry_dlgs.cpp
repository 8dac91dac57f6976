// The dialogs that ask for sizes, angles and colour depths before the image and layer commands
// run. Sizes are whole pixels: every width, height and resolution is read from its edit as
// floor(value + 0.5), and text that does not read as a number counts as 0 in the OK checks.
#include "dialogs/geometry_dlgs.h"

#include <commctrl.h>

#include <cmath>
#include <cstdio>

#include "canvas/tools.h"
#include "dialogs/dialog.h"
#include "engine/layer_cmds.h"
#include "engine/resample.h"
#include "engine/settings.h"
#include "files/walk/image_limits.h"
#include "shell/posted_filter.h"

// ---------------------------------------------------------------------------------------------
// Shared helpers

static i32 ClampI(i32 v, i32 lo, i32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

// floor(v + 0.5), kept inside the i32 range (a typed 1e15 must not overflow the conversion).
static i32 RoundPx(double v) {
    // Halves round upward: 2.5 gives 3 and -2.5 gives -2. Both limits sit well inside the i32
    // range, so the cast at the end cannot overflow.
    double r = std::floor(v + 0.5);
    // Written as !(r > -2e9) so that a NaN reading, which fails every comparison, also lands here
    // instead of reaching the cast.
    if (!(r > -2e9)) return -2000000000;
    if (r > 2e9) return 2000000000;
    return (i32)r;
}

// The edit's number rounded to whole pixels; 0 when its text is not a number.
static i32 ReadPx(Dialog *dlg, i32 item) {
    double v;
    // A text that is not a number gives 0, and every check that reads it refuses 0: the size rule
    // needs 1..ImageMaxSide and the resolution needs 1..4800.
    return DlgReadNumber(dlg, item, &v) ? RoundPx(v) : 0;
}

// Every refusal in these dialogs goes through here as an OK-only information box owned by the
// dialog's window, with a fixed caption.
static void Inform(Dialog *dlg, const wchar_t *text) {
    PostedFilterMessageBox(dlg->window, text, L"Velmora", MB_OK | MB_ICONINFORMATION);
}

// The OK check of a size: the program's one size rule, with at most maxPixels pixels. A refusal
// shows its dialog's text for the rule that refused (an information box): sideText for a side
// outside 1..ImageMaxSide, pixelsText for too many pixels.
static bool SizeAccepted(Dialog *dlg, i32 w, i32 h, u64 maxPixels, const wchar_t *sideText,
                         const wchar_t *pixelsText) {
    // Going through i64 sign-extends, so a negative side such as -5 becomes a u64 far above any
    // side limit rather than a small positive value.
    switch (ImageSizeCheck((u64)(i64)w, (u64)(i64)h, maxPixels)) {
    case ImageSizeFits: return true;
    case ImageSizeSideOutOfRange: Inform(dlg, sideText); break;
    case ImageSizeTooManyPixels: Inform(dlg, pixelsText); break;
    }
    // Only ImageSizeFits accepts. Both refusal cases, and any result this switch does not name,
    // end here with false.
    return false;
}

// A pixel count in whole megapixels, as the limit texts name it.
static unsigned long long Megapixels(double pixels) { return (unsigned long long)(pixels / 1e6); }

// The size check of the dialogs that set the canvas size: any image the program takes, with
// one text naming both limits.
static bool CanvasSizeAccepted(Dialog *dlg, i32 w, i32 h) {
    // One text is passed as both refusal texts, so the user sees both limits whichever rule
    // refused.
    wchar_t text[128];
    swprintf(text, 128, L"Size must be between 1 and %d pixels per side (max %llu megapixels).", ImageMaxSide,
             Megapixels((double)ImageMaxPixels));
    return SizeAccepted(dlg, w, h, ImageMaxPixels, text, text);
}

// Writes a control's text without reporting it as the user's change.
static void WriteText(Dialog *dlg, i32 item, const wchar_t *text) {
    // Restoring the earlier value rather than writing 0 keeps the flag set when this runs inside a
    // stretch that has already set it. Without the flag, a height written from the width would be
    // reported as the user's height change and would recompute the width from it a second time.
    u8 was = dlg->updating;
    dlg->updating = 1;
    SetWindowTextW(DlgItem(dlg, item), text);
    dlg->updating = was;
}

static void WriteInt(Dialog *dlg, i32 item, i32 v) {
    wchar_t text[32];
    swprintf(text, 32, L"%d", v);
    WriteText(dlg, item, text);
}

// One decimal place: a width of 640 from 1920 shows as 33.3.
static void WritePercent(Dialog *dlg, i32 item, double v) {
    wchar_t text[64];
    swprintf(text, 64, L"%.1f", v);
    WriteText(dlg, item, text);
}

// The value box of a slider item.
static HWND ValueBox(Dialog *dlg, i32 item) {
    // An item's own control ID is item + DlgItemIdOffset, which is how the quick-size buttons are
    // created. The value box sits DlgValueBoxOffset past that, so this goes to the window directly
    // instead of through DlgItem.
    return GetDlgItem(dlg->window, item + DlgItemIdOffset + DlgValueBoxOffset);
}

// ---------------------------------------------------------------------------------------------
// New Image

static const i32 kNewImageCounts[] = {2, 16, 256, 32768, 65536, 16777216};
// Entry i of this list names kNewImageCounts[i], so both arrays must keep the same order and
// length of six.
static const wchar_t *const kNewImageDepths[] = {
    L"2 colors (1-bit)", L"16 colors (4-bit)", L"256 colors (8-bit)",
    L"32,768 colors (15-bit)", L"65,536 colors (16-bit)", L"16.7 million colors (24-bit)",
};

// Rules are checked in order and only the first failure is reported: the size first, then the
// resolution. The text is rebuilt on each press from the current limit constants.
static bool DlgNewImageCheck(Dialog *dlg) {
    wchar_t text[128];
    swprintf(text, 128, L"Width and height must be between 1 and %d pixels (max %llu megapixels).", ImageMaxSide,
             Megapixels((double)ImageMaxPixels));
    if (!SizeAccepted(dlg, ReadPx(dlg, 1), ReadPx(dlg, 2), ImageMaxPixels, text, text)) return false;
    // The DPI is rounded the same way as the sides: 72.4 reads as 72, and 0.4 reads as 0, which is
    // refused.
    i32 dpi = ReadPx(dlg, 3);
    if (dpi < 1 || dpi > 4800) {
        Inform(dlg, L"Resolution must be between 1 and 4800 DPI.");
        return false;
    }
    return true;
}

// Items 6..9 are the four quick-size buttons. Every other item needs nothing here. Item 7 writes
// 1920 and 1080 into width and height.
static void DlgNewImageOnChange(Dialog *dlg, i32 item) {
    // The rows follow the order of kQuickNames below, so row item - 6 belongs to the button that
    // was pressed.
    static const i32 kQuick[4][2] = {{1280, 720}, {1920, 1080}, {2560, 1440}, {3840, 2160}};
    if (item < 6 || item > 9) return;
    WriteInt(dlg, 1, kQuick[item - 6][0]);
    WriteInt(dlg, 2, kQuick[item - 6][1]);
}

// Returns true only when Create is pressed. The options are written only then, and on Cancel they
// keep what the caller passed in.
bool DlgNewImage(HWND owner, NewImageOptions *options) {
    Dialog *dlg = DlgCreate(owner, L"New Image", 430, 150);
    dlg->onChange = DlgNewImageOnChange;
    dlg->onOk = DlgNewImageCheck;
    // The flag stays on while every control of this dialog is added.
    dlg->remember = 1;
    DlgAddNumberIn(dlg, 1, L"Width (px):", options->width, 0, 100, 1, ImageMaxSide);
    DlgAddNumberIn(dlg, 2, L"Height (px):", options->height, 0, 100, 1, ImageMaxSide);

    static const wchar_t *const kQuickNames[] = {L"720p", L"1080p", L"1440p", L"4K"};
    DlgAddLabel(dlg, L"Quick size:");
    // The four buttons are placed by hand in one row to the right of the label column. Each is 56
    // scaled units wide with 6 between, so button i starts at i * 62. Their IDs 6..9 plus the
    // offset arrive in onChange as items 6..9.
    for (i32 i = 0; i < 4; i++)
        DlgAddControl(dlg, L"BUTTON", kQuickNames[i], BS_PUSHBUTTON | WS_TABSTOP,
                      dlg->margin + dlg->labelWidth + DlgScale(i * (56 + 6)), dlg->cursorY, DlgScale(56),
                      dlg->rowHeight - DlgScale(2), 6 + i + DlgItemIdOffset, 0);
    // The row was placed by hand, so the layout cursor is moved by hand too: one row height plus
    // half a gap.
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2;

    DlgAddNumberIn(dlg, 3, L"Resolution (DPI):", options->dpi, 0, 100, 1, 4800);
    // When colorCount matches none of the first five counts, the list opens on entry 5 (24-bit).
    // For example, a colorCount of 256 selects entry 2. The loop stops at 5 because entry 5 is
    // already the default.
    i32 depth = 5;
    for (i32 i = 0; i < 5; i++)
        if (options->colorCount == kNewImageCounts[i]) depth = i;
    DlgAddList(dlg, 4, L"Color depth:", kNewImageDepths, 6, depth, 0);
    DlgAddColor(dlg, 5, L"Background:", options->background);

    bool ok = DlgRunModal(dlg, L"Create", true);
    if (ok) {
        // The sides are read with the same rounding the OK check used, so the values written back
        // are the ones that passed the check.
        options->width = RoundPx(DlgGetValue(dlg, 1));
        options->height = RoundPx(DlgGetValue(dlg, 2));
        options->dpi = RoundPx(DlgGetValue(dlg, 3));
        // The reported list index is clamped to 0..5 before it indexes the counts.
        options->colorCount = kNewImageCounts[ClampI(DlgListSelection(dlg, 4), 0, 5)];
        // The swatch colour is forced opaque, so background always carries alpha FF in its
        // 0xAARRGGBB form.
        options->background = DlgSwatchColor(dlg, 5) | 0xFF000000u;
        options->accepted = 1;
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Resize / Resample / Upscale

static const wchar_t kResizeSection[] = L"Dlg Resize Image";

// The dialog's choices, loaded from the settings every time it opens and kept on Apply. The
// method and the shared slider's value are kept per mode (resize, resample, upscale).
struct ResizeChoices {
    // 0 resize, 1 resample, 2 upscale: the order of kResizeModes.
    i32 mode;
    // Indexed by mode. Mode 0 has only one entry, so method[0] stays 0.
    i32 method[3];
    i32 value[3];   // 0, "Sharpen after:", "Detail strength:"
    // 0..40, shared by every mode. denoise is 0 or 1 and edge is 0..100.
    i32 grain;
    i32 denoise;
    i32 edge;
};
// These are only the values before the first load. ResizeLoadChoices rewrites every field each
// time the dialog opens.
static ResizeChoices gResize = {1, {0, 0, 0}, {0, 0, 50}, 0, 0, 50};

static void ResizeLoadChoices() {
    // Stored values are clamped to what the lists hold: mode to 0..2, algo1 to the seven resample
    // entries (0..6), algo2 to the three upscale entries (0..2). A stored mode of 7 opens as
    // upscale.
    gResize.mode = ClampI(IniGetInt(kResizeSection, L"mode", 1), 0, 2);
    gResize.method[0] = 0;
    gResize.method[1] = ClampI(IniGetInt(kResizeSection, L"algo1", 0), 0, 6);
    gResize.method[2] = ClampI(IniGetInt(kResizeSection, L"algo2", 0), 0, 2);
    gResize.value[0] = 0;
    gResize.value[1] = ClampI(IniGetInt(kResizeSection, L"sharpen", 0), 0, 100);
    gResize.value[2] = ClampI(IniGetInt(kResizeSection, L"detail", 50), 0, 100);
    gResize.grain = ClampI(IniGetInt(kResizeSection, L"grain", 0), 0, 40);
    // Any stored value other than 0 reads as 1.
    gResize.denoise = IniGetInt(kResizeSection, L"denoise", 0) != 0 ? 1 : 0;
    gResize.edge = ClampI(IniGetInt(kResizeSection, L"edge", 50), 0, 100);
}

// Called only on Apply, so Cancel leaves the settings as they were. method[0] and value[0] are
// always 0 and are not stored.
static void ResizeStoreChoices() {
    IniSetInt(kResizeSection, L"mode", gResize.mode);
    IniSetInt(kResizeSection, L"algo1", gResize.method[1]);
    IniSetInt(kResizeSection, L"algo2", gResize.method[2]);
    IniSetInt(kResizeSection, L"sharpen", gResize.value[1]);
    IniSetInt(kResizeSection, L"detail", gResize.value[2]);
    IniSetInt(kResizeSection, L"grain", gResize.grain);
    IniSetInt(kResizeSection, L"denoise", gResize.denoise);
    IniSetInt(kResizeSection, L"edge", gResize.edge);
}

static const wchar_t *const kResizeModes[] = {
    L"Resize \u2013 exact pixels, hard edges",
    L"Resample \u2013 smooth interpolation",
    L"Upscale \u2013 enlarge and restore detail",
};
static const wchar_t *const kResizeMethods0[] = {L"Nearest neighbor (hard pixels)"};
static const wchar_t *const kResizeMethods1[] = {
    L"Automatic (smooth to enlarge, sharp to reduce)", L"Bilinear", L"Bicubic",
    L"Bicubic smoother (best for enlarging)", L"Bicubic sharper (best for reducing)",
    L"Lanczos (high quality)", L"Area average (cleanest big reductions)",
};
static const wchar_t *const kResizeMethods2[] = {
    L"Detail recovery (edge-aware)", L"Lanczos + edge sharpening (crisper)",
    L"Pixel art (Scale2x edge smoothing)",
};
// kResampleCodes maps an entry of kResizeMethods1 to the engine's resample code, so both must keep
// the same order and length of seven.
static const i32 kResampleCodes[7] = {
    ResampleAutomatic, ResampleBilinear, ResampleBicubic, ResampleBicubicSmoother,
    ResampleBicubicSharper, ResampleLanczos, ResampleAreaAverage,
};
// The method list and its entry count for each mode. DlgResizeFillMethods bounds its loop and its
// clamp with the count.
static const wchar_t *const *const kResizeMethodLists[3] = {kResizeMethods0, kResizeMethods1, kResizeMethods2};
static const i32 kResizeMethodCounts[3] = {1, 7, 3};

// The rows for modes 0 and 2 fill only one and three cells and the rest are null. The entry used
// to index a row is always clamped to that mode's count first, so only filled cells are read.
static const wchar_t *const kResizeDescriptions[3][7] = {
    {L"Scales to the exact size with no smoothing. Edges stay hard and no new colors appear, which "
     L"suits pixel art and screenshots. Enlarging looks blocky."},
    {L"Picks bicubic smoother when enlarging and bicubic sharper when reducing.",
     L"Fast and soft. Fine for small changes, but can look blurry.",
     L"A good all-round choice that keeps edges reasonably crisp.",
     L"Softens the pixel stair-stepping when enlarging. Gentle, with no halos.",
     L"Reduces with a light sharpening pass so the smaller picture keeps its detail.",
     L"Highest quality interpolation. Very sharp; can show slight ringing at hard edges.",
     L"Averages the covered pixels. Best for large reductions: smooth, no aliasing."},
    {L"Enlarges, shrinks it back, compares with your original and corrects the difference. Recovers "
     L"edges and fine detail without halos. Best for photos.",
     L"Lanczos enlargement followed by halo-limited sharpening. Faster, a bit less detail than recovery.",
     L"Doubles pixels along clean diagonals without blurring (repeated for larger factors). For "
     L"sprites and icons, not photos."},
};

// Entry 0 (Custom) has no factor, and the scale handler ignores it.
static const i32 kScaleFactors[9] = {0, 25, 50, 75, 125, 150, 200, 300, 400};
static const wchar_t *const kScaleNames[9] = {L"Custom", L"25%", L"50%", L"75%", L"125%",
                                              L"150%", L"200%", L"300%", L"400%"};

struct ResizeState {
    // For example, 1920 × 1080 gives 0.5625.
    double aspect;        // current height / current width
    i32 width, height;    // the current size
    i32 mode;             // the mode the lists show
    HWND description;
    HWND sharedLabel;     // "Sharpen after:" or "Detail strength:"
    HWND sizeText;
};

// Rebuilds the algorithm list for a mode and sets which controls are live. It runs once at build,
// on every mode change, and on every algorithm change, where it also refreshes the description and
// the enabling.
static void DlgResizeFillMethods(Dialog *dlg, i32 mode, bool setSlider) {
    ResizeState *st = (ResizeState *)dlg->context;
    mode = ClampI(mode, 0, 2);
    HWND list = DlgItem(dlg, 2);
    // Resetting, filling and selecting the list would otherwise be reported as user changes, which
    // would re-enter the change handler.
    u8 was = dlg->updating;
    dlg->updating = 1;
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    for (i32 i = 0; i < kResizeMethodCounts[mode]; i++)
        SendMessageW(list, CB_ADDSTRING, 0, (LPARAM)kResizeMethodLists[mode][i]);
    // The remembered entry is clamped to this mode's list, so a stale index cannot reach past its
    // description row.
    i32 entry = ClampI(gResize.method[mode], 0, kResizeMethodCounts[mode] - 1);
    SendMessageW(list, CB_SETCURSEL, (WPARAM)entry, 0);
    st->mode = mode;
    SetWindowTextW(st->description, kResizeDescriptions[mode][entry]);
    SetWindowTextW(st->sharedLabel, mode == 2 ? L"Detail strength:" : L"Sharpen after:");

    // Shared slider (8): live for resample and for upscale except pixel art. Edge slider (11):
    // live only for upscale except pixel art. Denoise (9) and grain (10): live for every upscale
    // method. With Upscale + Pixel art, only 9 and 10 stay live.
    bool pixelArt = mode == 2 && entry == 2;
    bool shared = mode == 1 || (mode == 2 && !pixelArt);
    bool edge = mode == 2 && !pixelArt;
    // Mode 0 has a single method, so its list is shown but disabled.
    EnableWindow(list, mode != 0);
    EnableWindow(DlgItem(dlg, 8), shared);
    EnableWindow(ValueBox(dlg, 8), shared);
    EnableWindow(st->sharedLabel, shared);
    EnableWindow(DlgItem(dlg, 11), edge);
    EnableWindow(ValueBox(dlg, 11), edge);
    EnableWindow(DlgItem(dlg, 9), mode == 2);
    EnableWindow(DlgItem(dlg, 10), mode == 2);
    EnableWindow(ValueBox(dlg, 10), mode == 2);

    // Only a mode change reloads the slider, because the slider means something different in each
    // mode. An algorithm change keeps the value the user set.
    if (setSlider) {
        // The position and the value box are both written here while updating is set, so neither
        // write reports back.
        SendMessageW(DlgItem(dlg, 8), TBM_SETPOS, TRUE, gResize.value[mode]);
        wchar_t text[16];
        swprintf(text, 16, L"%d", gResize.value[mode]);
        SetWindowTextW(ValueBox(dlg, 8), text);
    }
    dlg->updating = was;
}

static void DlgResizeUpdateSizeText(Dialog *dlg) {
    ResizeState *st = (ResizeState *)dlg->context;
    i32 w = RoundPx(DlgGetValue(dlg, 4)), h = RoundPx(DlgGetValue(dlg, 5));
    wchar_t text[160];
    swprintf(text, 160, L"New size: %d \u00D7 %d px  (%.2f megapixels), from %d \u00D7 %d", w, h,
             (double)w * h / 1000000.0, st->width, st->height);
    SetWindowTextW(st->sizeText, text);
}

// Entry 0 is Custom. Any width, height or percent typed by hand drops the preset shown in the
// scale list.
static void ResizeSetScaleCustom(Dialog *dlg) {
    SendMessageW(DlgItem(dlg, 3), CB_SETCURSEL, 0, 0);
}

static void DlgResizeOnChange(Dialog *dlg, i32 item) {
    ResizeState *st = (ResizeState *)dlg->context;
    switch (item) {
    case 1:
        // The slider value is filed under the old mode (st->mode) before FillMethods switches
        // st->mode and loads the new mode's value into the slider. Reversing these two steps would
        // file the value under the wrong mode.
        gResize.value[st->mode] = RoundPx(DlgGetValue(dlg, 8));
        DlgResizeFillMethods(dlg, DlgListSelection(dlg, 1), true);
        break;
    case 2:
        // Filed under the current mode. The refill passes false so the slider keeps its value.
        gResize.method[st->mode] = DlgListSelection(dlg, 2);
        DlgResizeFillMethods(dlg, st->mode, false);
        break;
    case 3: {
        i32 entry = DlgListSelection(dlg, 3);
        // Custom, or no selection, leaves the sizes alone.
        if (entry < 1 || entry > 8) break;
        double f = kScaleFactors[entry];
        // At 75%, 1920 × 1080 becomes 1440 × 810.
        WriteInt(dlg, 4, RoundPx(st->width * f / 100.0));
        WriteInt(dlg, 5, RoundPx(st->height * f / 100.0));
        WritePercent(dlg, 6, f);
        break;
    }
    case 4: {
        double w = DlgGetValue(dlg, 4);
        // With the box ticked the height follows the width: a width of 1000 at aspect 0.5625 gives
        // 562.5, which rounds to 563.
        if (DlgIsChecked(dlg, 7)) WriteInt(dlg, 5, RoundPx(st->aspect * w));
        // The percent follows whichever side was typed last, measured against that side's current
        // size.
        WritePercent(dlg, 6, w * 100.0 / st->width);
        ResizeSetScaleCustom(dlg);
        break;
    }
    case 5: {
        double h = DlgGetValue(dlg, 5);
        // The width follows the height by dividing by the aspect: a height of 720 at 0.5625 gives
        // 1280.
        if (DlgIsChecked(dlg, 7)) WriteInt(dlg, 4, RoundPx(h / st->aspect));
        WritePercent(dlg, 6, h * 100.0 / st->height);
        ResizeSetScaleCustom(dlg);
        break;
    }
    case 6: {
        double p = DlgGetValue(dlg, 6);
        // The percent scales both sides of the current size at once, whatever the check box holds:
        // 50 gives 960 × 540 from 1920 × 1080.
        WriteInt(dlg, 4, RoundPx(st->width * p / 100.0));
        WriteInt(dlg, 5, RoundPx(st->height * p / 100.0));
        ResizeSetScaleCustom(dlg);
        break;
    }
    case 7:
        // Ticking the box derives the height from the width. Unticking leaves both sides as they
        // are.
        if (DlgIsChecked(dlg, 7)) WriteInt(dlg, 5, RoundPx(DlgGetValue(dlg, 4) * st->aspect));
        break;
    }
    // The size line is refreshed after every change, including mode and algorithm changes, where
    // it does not move.
    DlgResizeUpdateSizeText(dlg);
}

static bool DlgResizeCheck(Dialog *dlg) { return CanvasSizeAccepted(dlg, ReadPx(dlg, 4), ReadPx(dlg, 5)); }

// A static text across the full width, for a text the dialog changes.
static HWND AddWideText(Dialog *dlg, i32 height) {
    // ID -1 means the text never reports changes. The returned handle is kept so its text can be
    // rewritten.
    return DlgAddControl(dlg, L"STATIC", L"", SS_NOPREFIX, dlg->margin, dlg->cursorY, dlg->contentWidth, height,
                         -1, 0);
}

bool DlgResizeImage(HWND owner, i32 width, i32 height, i32 modeRequest, i32 *newWidth, i32 *newHeight,
                    ResizeOptions *options) {
    // A zero side would divide by zero in the aspect and in the percent fields, so it is refused
    // before anything is built.
    if (width < 1 || height < 1) return false;
    ResizeLoadChoices();
    // A request of 0..2 opens in that mode; anything else (3 and above, or -1 when nothing is
    // asked for) opens in the remembered one.
    if (modeRequest >= 0 && modeRequest <= 2) gResize.mode = modeRequest;
    // The state lives on this stack frame. dlg->context points at it, and the dialog is destroyed
    // before return, so the pointer never outlives it.
    ResizeState st = {};
    st.aspect = (double)height / width;
    st.width = width;
    st.height = height;
    st.mode = gResize.mode;

    Dialog *dlg = DlgCreate(owner, L"Resize Image", 540, 150);
    dlg->context = &st;
    dlg->onChange = DlgResizeOnChange;
    dlg->onOk = DlgResizeCheck;
    wchar_t text[128];
    swprintf(text, 128, L"Current size: %d \u00D7 %d px", width, height);
    DlgAddParagraph(dlg, text);
    DlgAddList(dlg, 1, L"Method:", kResizeModes, 3, gResize.mode, 0);
    DlgAddList(dlg, 2, L"Algorithm:", nullptr, 0, 0, 0);
    st.description = AddWideText(dlg, DlgScale(34));
    dlg->cursorY += DlgScale(38);
    DlgAddList(dlg, 3, L"Scale:", kScaleNames, 9, 0, 140);
    DlgAddNumber(dlg, 4, L"Width (px):", *newWidth, 0, 100);
    DlgAddNumber(dlg, 5, L"Height (px):", *newHeight, 0, 100);
    // The percent starts from the proposed width: 960 out of 1920 shows as 50.0.
    swprintf(text, 128, L"%.1f", *newWidth * 100.0 / width);
    DlgAddEdit(dlg, 6, L"Percent:", text, 100);
    // The remember flag is on only while the aspect check box is added, then switched off again.
    dlg->remember = 1;
    DlgAddCheck(dlg, 7, L"Keep aspect ratio", 1);
    dlg->remember = 0;
    // The label of the next slider names what the chosen method does with it.
    st.sharedLabel = DlgAddLabel(dlg, L"Sharpen after:");
    // The label later switches to "Detail strength:", so that text is passed here for the label
    // column.
    DlgFitLabelColumn(dlg, L"Detail strength:");
    // No label of its own: the shared label added just above names the slider and is rewritten per
    // mode.
    DlgAddSlider(dlg, 8, nullptr, 0, 100, gResize.value[gResize.mode], 0);
    DlgAddSlider(dlg, 11, L"Smooth hard edges:", 0, 100, gResize.edge, 0);
    DlgAddCheck(dlg, 9, L"Clean up noise and JPEG artifacts before enlarging", gResize.denoise);
    DlgAddSlider(dlg, 10, L"Restore grain:", 0, 40, gResize.grain, 0);
    st.sizeText = AddWideText(dlg, dlg->rowHeight);
    dlg->cursorY += dlg->rowHeight;
    // This must run after every control exists, because it writes the description and enables
    // items 8..11.
    DlgResizeFillMethods(dlg, gResize.mode, true);
    DlgResizeUpdateSizeText(dlg);

    bool ok = DlgRunModal(dlg, L"Apply", true);
    if (ok) {
        // Each choice is read again from the controls and clamped, so a value stored on Apply is
        // always in range for the next load.
        i32 mode = ClampI(DlgListSelection(dlg, 1), 0, 2);
        gResize.mode = mode;
        gResize.method[mode] = ClampI(DlgListSelection(dlg, 2), 0, kResizeMethodCounts[mode] - 1);
        gResize.value[mode] = ClampI(RoundPx(DlgGetValue(dlg, 8)), 0, 100);
        gResize.grain = ClampI(RoundPx(DlgGetValue(dlg, 10)), 0, 40);
        gResize.denoise = DlgIsChecked(dlg, 9) ? 1 : 0;
        gResize.edge = ClampI(RoundPx(DlgGetValue(dlg, 11)), 0, 100);
        ResizeStoreChoices();
        ResizeOptions o = {};
        o.mode = mode;
        // Only the settings the chosen mode uses are passed on, and the rest are 0. upscaleMethod
        // and edge are passed in every mode.
        o.resampleMethod = mode == 1 ? kResampleCodes[gResize.method[1]] : 0;
        o.upscaleMethod = gResize.method[2];
        o.detail = mode == 2 ? gResize.value[2] : 0;
        o.sharpenAfter = mode == 1 ? gResize.value[1] : 0;
        o.grain = mode == 2 ? gResize.grain : 0;
        o.edge = gResize.edge;
        o.cleanUp = mode == 2 ? (u8)gResize.denoise : 0;
        *options = o;
        *newWidth = ReadPx(dlg, 4);
        *newHeight = ReadPx(dlg, 5);
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Canvas Size

static bool DlgCanvasSizeCheck(Dialog *dlg) { return CanvasSizeAccepted(dlg, ReadPx(dlg, 1), ReadPx(dlg, 2)); }

bool DlgCanvasSize(HWND owner, i32 width, i32 height, i32 *newWidth, i32 *newHeight, i32 *anchorColumn,
                   i32 *anchorRow, u32 *color) {
    static const wchar_t *const kAnchors[] = {L"Top left", L"Top", L"Top right", L"Left", L"Center",
                                              L"Right", L"Bottom left", L"Bottom", L"Bottom right"};
    Dialog *dlg = DlgCreate(owner, L"Canvas Size", 430, 150);
    dlg->onOk = DlgCanvasSizeCheck;
    wchar_t text[160];
    swprintf(text, 160, L"Current size: %d \u00D7 %d px. The image is not scaled; the canvas grows or shrinks.",
             width, height);
    DlgAddParagraph(dlg, text);
    DlgAddNumber(dlg, 1, L"Width (px):", *newWidth, 0, 100);
    DlgAddNumber(dlg, 2, L"Height (px):", *newHeight, 0, 100);
    dlg->remember = 1;
    // Anchors are stored row-major as row * 3 + column, with both inputs clamped to 0..2. Row 2,
    // column 1 selects entry 7, "Bottom".
    DlgAddList(dlg, 3, L"Anchor:", kAnchors, 9, ClampI(*anchorRow, 0, 2) * 3 + ClampI(*anchorColumn, 0, 2), 0);
    DlgAddColor(dlg, 4, L"New area color:", *color);
    bool ok = DlgRunModal(dlg, L"Apply", true);
    if (ok) {
        *newWidth = ReadPx(dlg, 1);
        *newHeight = ReadPx(dlg, 2);
        // This splits the entry back into column and row: entry 5 gives column 2, row 1, "Right".
        i32 entry = ClampI(DlgListSelection(dlg, 3), 0, 8);
        *anchorColumn = entry % 3;
        *anchorRow = entry / 3;
        *color = DlgSwatchColor(dlg, 4) | 0xFF000000u;
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Resize Layer

struct ResizeLayerState {
    // For example, 400 × 300 content gives 0.75.
    double aspect;   // content height / content width
    i32 width, height;
};

static void DlgResizeLayerOnChange(Dialog *dlg, i32 item) {
    ResizeLayerState *st = (ResizeLayerState *)dlg->context;
    // Read once so every case below sees the same state of the aspect box.
    bool keep = DlgIsChecked(dlg, 4);
    switch (item) {
    case 1: {
        double w = DlgGetValue(dlg, 1);
        if (keep) WriteInt(dlg, 2, RoundPx(st->aspect * w));
        // As in the image dialog, the percent follows the side typed last: a width of 200 from 400
        // shows 50.0.
        WritePercent(dlg, 3, w * 100.0 / st->width);
        break;
    }
    case 2: {
        double h = DlgGetValue(dlg, 2);
        if (keep) WriteInt(dlg, 1, RoundPx(h / st->aspect));
        WritePercent(dlg, 3, h * 100.0 / st->height);
        break;
    }
    case 3: {
        double p = DlgGetValue(dlg, 3);
        // The percent scales both sides whatever the aspect box holds.
        WriteInt(dlg, 1, RoundPx(st->width * p / 100.0));
        WriteInt(dlg, 2, RoundPx(st->height * p / 100.0));
        break;
    }
    case 4:
        // Ticking the box derives the height from the current width.
        if (keep) WriteInt(dlg, 2, RoundPx(DlgGetValue(dlg, 1) * st->aspect));
        break;
    }
}

// The sides of the size rule, and no more pixels than the layer resize itself allows.
static bool DlgResizeLayerCheck(Dialog *dlg) {
    // The side limit is the image rule, but the pixel limit is LayerTransformMaxPixels, so each
    // refusal gets its own text.
    wchar_t sides[96], pixels[96];
    swprintf(sides, 96, L"Size must be between 1 and %d pixels per side.", ImageMaxSide);
    swprintf(pixels, 96, L"Size must be at most %llu megapixels (width \u00d7 height).",
             Megapixels(LayerTransformMaxPixels));
    return SizeAccepted(dlg, ReadPx(dlg, 1), ReadPx(dlg, 2), (u64)LayerTransformMaxPixels, sides, pixels);
}

bool DlgResizeLayer(HWND owner, i32 contentWidth, i32 contentHeight, i32 *newWidth, i32 *newHeight,
                    i32 *method) {
    static const wchar_t *const kMethods[] = {L"Automatic (smooth)", L"Bilinear", L"Bicubic",
                                              L"Lanczos (high quality)", L"Nearest neighbor (hard pixels)"};
    static const i32 kCodes[] = {ResampleAutomatic, ResampleBilinear, ResampleBicubic, ResampleLanczos,
                                 ResampleNearest};
    // Guards the aspect and percent divisions against a zero side.
    if (contentWidth < 1 || contentHeight < 1) return false;
    ResizeLayerState st = {(double)contentHeight / contentWidth, contentWidth, contentHeight};
    Dialog *dlg = DlgCreate(owner, L"Resize Layer", 430, 150);
    dlg->context = &st;
    dlg->onChange = DlgResizeLayerOnChange;
    dlg->onOk = DlgResizeLayerCheck;
    wchar_t text[160];
    swprintf(text, 160, L"Current content size: %d \u00D7 %d px. The layer is scaled about its centre.",
             contentWidth, contentHeight);
    DlgAddParagraph(dlg, text);
    DlgAddNumber(dlg, 1, L"Width (px):", *newWidth, 0, 100);
    DlgAddNumber(dlg, 2, L"Height (px):", *newHeight, 0, 100);
    DlgAddEdit(dlg, 3, L"Percent:", L"100.0", 100);
    dlg->remember = 1;
    DlgAddCheck(dlg, 4, L"Keep aspect ratio", 1);
    // The list index maps through kCodes, so both arrays must keep the same order and length of
    // five. Selecting entry 4 yields ResampleNearest.
    DlgAddList(dlg, 5, L"Method:", kMethods, 5, 0, 0);
    bool ok = DlgRunModal(dlg, L"Resize", true);
    if (ok) {
        *newWidth = ReadPx(dlg, 1);
        *newHeight = ReadPx(dlg, 2);
        *method = kCodes[ClampI(DlgListSelection(dlg, 5), 0, 4)];
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Free Rotate

static void FreeRotateEnableSwatch(Dialog *dlg) { EnableWindow(DlgItem(dlg, 4), !DlgIsChecked(dlg, 3)); }

// Only the transparency box matters here: the corner swatch is disabled while it is ticked.
static void DlgFreeRotateOnChange(Dialog *dlg, i32 item) {
    if (item == 3) FreeRotateEnableSwatch(dlg);
}

bool DlgFreeRotate(HWND owner, double *angle, u8 *expand, u32 *cornerColor) {
    // A colour with a zero alpha byte counts as transparent. A cornerColor of 0 opens with the box
    // ticked.
    bool transparent = *cornerColor < 0x1000000u;
    Dialog *dlg = DlgCreate(owner, L"Free Rotate", 400, 140);
    dlg->onChange = DlgFreeRotateOnChange;
    dlg->remember = 1;
    DlgAddSlider(dlg, 1, L"Angle (\u00B0):", -180, 180, *angle, 1);
    DlgAddCheck(dlg, 2, L"Expand canvas to fit", *expand);
    DlgAddCheck(dlg, 3, L"Transparent corners", transparent);
    // A transparent corner has no colour worth showing, so the swatch starts from the tool's other
    // colour instead.
    DlgAddColor(dlg, 4, L"Corner color:", transparent ? ToolOtherColour() : *cornerColor);
    // onChange fires only on user changes, so the enabling is applied once here for the starting
    // state.
    FreeRotateEnableSwatch(dlg);
    bool ok = DlgRunModal(dlg, L"Rotate", true);
    if (ok) {
        *angle = DlgGetValue(dlg, 1);
        *expand = DlgIsChecked(dlg, 2) ? 1 : 0;
        *cornerColor = DlgIsChecked(dlg, 3) ? 0 : (DlgSwatchColor(dlg, 4) | 0xFF000000u);
    }
    DlgDestroy(dlg);
    return ok;
}

// ---------------------------------------------------------------------------------------------
// Color Depth

bool DlgColorDepth(HWND owner, Document *, ColorDepthParams *params) {
    struct Entry {
        const wchar_t *text;
        i32 count, mode;
    };
    // An entry is identified by its count and mode together. The two high-colour entries use modes
    // 2 and 1, and every other entry uses mode 0.
    static const Entry kEntries[11] = {
        {L"True color \u2013 16.7 million (24-bit)", 16777216, 0},
        {L"High color \u2013 65,536 (RGB 5-6-5)", 65536, 2},
        {L"High color \u2013 32,768 (RGB 5-5-5)", 32768, 1},
        {L"256 colors (8-bit palette)", 256, 0},
        {L"128 colors", 128, 0},
        {L"64 colors", 64, 0},
        {L"32 colors", 32, 0},
        {L"16 colors (4-bit palette)", 16, 0},
        {L"8 colors", 8, 0},
        {L"4 colors", 4, 0},
        {L"2 colors (1-bit)", 2, 0},
    };
    const wchar_t *texts[11];
    // When no entry matches the caller's count and mode pair, the list opens on 256 colours.
    i32 selected = 3;
    for (i32 i = 0; i < 11; i++) {
        texts[i] = kEntries[i].text;
        if (kEntries[i].count == params->colorCount && kEntries[i].mode == params->mode) selected = i;
    }
    Dialog *dlg = DlgCreate(owner, L"Color Depth", 440, 120);
    dlg->remember = 1;
    DlgAddParagraph(dlg, L"Reduces the flattened image to the chosen number of colors. Palettes are optimized "
                         L"(median cut).");
    DlgAddList(dlg, 1, L"Colors:", texts, 11, selected, 0);
    DlgAddCheck(dlg, 2, L"Dither (Floyd\u2013Steinberg)", params->dither);
    bool ok = DlgRunModal(dlg, L"Apply", true);
    if (ok) {
        // The list index is clamped to the eleven entries before it picks the count and mode pair
        // written back.
        const Entry &e = kEntries[ClampI(DlgListSelection(dlg, 1), 0, 10)];
        params->colorCount = e.count;
        params->mode = e.mode;
        params->dither = DlgIsChecked(dlg, 2) ? 1 : 0;
    }
    DlgDestroy(dlg);
    return ok;
}
