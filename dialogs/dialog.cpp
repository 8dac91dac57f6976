// The dialog framework. Every dialog is a "VLDlg" popup built control by control: labels in
// the left column, controls in the right one, rows moving cursorY down. Sizes are designed at
// 96 DPI and scaled with the application's DPI.
#include "dialogs/dialog.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>
#include <uxtheme.h>

#include <cmath>
#include <cstdio>
#include <cwchar>
#include <cwctype>

#include "canvas/textshape.h"
#include "canvas/tools.h"
#include "engine/settings.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/nested_loop.h"
#include "shell/posted_filter.h"
#include "shell/theme.h"

static const wchar_t kDlgClass[] = L"VLDlg";
static const u32 kDlgStyle = 0x82C80000;    // popup, caption, system menu, clip children
static const u32 kDlgExStyle = 0x00010001;  // control parent, modal frame
// A message number no window of a dialog is ever sent or posted.
static const UINT kDlgNeverPosted = WM_APP + 0x3F77;
// Numbers a dialog accepts: anything larger in magnitude reads as no number at all.
static const double kDlgNumberLimit = 1e15;

// ---------------------------------------------------------------------------------------------
// Small helpers

static u32 DlgDpi() { return gApp.dpi ? gApp.dpi : 96; }

// A length designed at 96 DPI at the application's DPI (MulDiv rounds halves away from zero).
i32 DlgScale(i32 px) { return MulDiv(px, (int)DlgDpi(), 96); }

static bool ValidId(i32 id) { return id >= 0 && id < DlgIdCount; }

static double Pow10(i32 decimals) {
    static const double table[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    if (decimals >= 0 && decimals <= 6) return table[decimals];
    return std::pow(10.0, decimals);
}

// A double as a 32-bit integer, clamped: slider positions come from user and settings values.
static i32 ClampToI32(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return (i32)-2147483647 - 1;
    return (i32)v;
}

// floor(v x 10^decimals + 0.5) / 10^decimals: the value a slider of that many decimals shows.
static double RoundToDecimals(double v, i32 decimals) {
    double p = Pow10(decimals);
    return std::floor(v * p + 0.5) / p;
}

// Formats a value for a value box or numeric edit: "%.*f", which for 0 decimals is the text
// "%d" gives for floor(value + 0.5), without overflowing for values past the int range.
static void FormatNumber(wchar_t *out, size_t capacity, double value, i32 decimals) {
    if (decimals <= 0) value = std::floor(value + 0.5);
    value += 0.0;  // -0 prints as 0
    swprintf(out, capacity, L"%.*f", decimals > 0 ? decimals : 0, value);
}

static void SetTextUpdating(Dialog *dlg, HWND hwnd, const wchar_t *text) {
    u8 was = dlg->updating;
    dlg->updating = 1;
    SetWindowTextW(hwnd, text);
    dlg->updating = was;
}

// Reads a number the way a person typed it: optional blanks, one floating-point number, optional
// blanks, nothing else. Non-finite results and magnitudes beyond 1e15 do not count as numbers.
bool DlgParseNumber(const wchar_t *text, double *value) {
    if (!text) return false;
    const wchar_t *p = text;
    while (iswspace(*p)) p++;
    if (!*p) return false;
    // wcstod also reads "inf", "nan" and hexadecimal forms; a person types none of them.
    const wchar_t *q = p;
    if (*q == L'+' || *q == L'-') q++;
    if (!(iswdigit(*q) || (*q == L'.' && iswdigit(q[1])))) return false;
    if (q[0] == L'0' && (q[1] == L'x' || q[1] == L'X')) return false;
    wchar_t *end = nullptr;
    double v = wcstod(p, &end);
    if (end == p) return false;
    while (iswspace(*end)) end++;
    if (*end) return false;
    if (!std::isfinite(v) || std::fabs(v) > kDlgNumberLimit) return false;
    *value = v;
    return true;
}

HWND DlgItem(Dialog *dlg, i32 item) {
    return dlg && dlg->window ? GetDlgItem(dlg->window, item + DlgItemIdOffset) : nullptr;
}

bool DlgIsChecked(Dialog *dlg, i32 item) {
    return SendMessageW(DlgItem(dlg, item), BM_GETCHECK, 0, 0) == BST_CHECKED;
}

i32 DlgListSelection(Dialog *dlg, i32 item) {
    return (i32)SendMessageW(DlgItem(dlg, item), CB_GETCURSEL, 0, 0);
}

// A swatch keeps 0xFFRRGGBB in its window's user data.
u32 DlgSwatchColor(Dialog *dlg, i32 item) {
    return (u32)GetWindowLongPtrW(DlgItem(dlg, item), GWLP_USERDATA);
}

void DlgSetSwatchColor(Dialog *dlg, i32 item, u32 colour) {
    HWND swatch = DlgItem(dlg, item);
    SetWindowLongPtrW(swatch, GWLP_USERDATA, (LONG_PTR)(colour | 0xFF000000u));
    InvalidateRect(swatch, nullptr, TRUE);
}

// Every dialog timer is one-shot: the window procedure kills it when it fires.
void DlgSetTimer(Dialog *dlg, u32 ms) { SetTimer(dlg->window, DlgTimerId, ms, nullptr); }

static void SectionName(const Dialog *dlg, wchar_t *out, size_t capacity) {
    swprintf(out, capacity, L"Dlg %ls", dlg->title);
}

// ---------------------------------------------------------------------------------------------
// Creation and builders

static bool RegisterDlgClass() {
    static bool registered;
    if (registered) return true;
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = DlgWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = kDlgClass;
    registered = RegisterClassExW(&wc) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
    return registered;
}

// Allocates the record and creates the hidden popup; DlgDestroy ends both.
Dialog *DlgCreate(HWND owner, const wchar_t *title, i32 width, i32 labelWidth) {
    RegisterDlgClass();
    Dialog *dlg = (Dialog *)XCalloc(1, sizeof(Dialog));
    dlg->owner = owner;
    CopyWide(dlg->title, 80, title ? title : L"");
    dlg->margin = DlgScale(16);
    dlg->rowHeight = DlgScale(26);
    dlg->gap = DlgScale(8);
    dlg->contentWidth = DlgScale(width) - 2 * dlg->margin;
    dlg->cursorY = dlg->margin;
    dlg->labelWidth = DlgScale(labelWidth);
    dlg->style = kDlgStyle;
    dlg->exStyle = kDlgExStyle;
    CreateWindowExW(dlg->exStyle, kDlgClass, dlg->title, dlg->style & ~WS_VISIBLE, 0, 0,
                    DlgScale(width), DlgScale(200), owner, nullptr, GetModuleHandleW(nullptr), dlg);
    if (dlg->window) {
        // The system fills a window that shows for the first time with its class brush before
        // the window paints; without one the body shows what lies beneath until then. The
        // theme's panel brush is made again at every switch, so each dialog takes the current one.
        SetClassLongPtrW(dlg->window, GCLP_HBRBACKGROUND, (LONG_PTR)gApp.brPanel);
        ThemeApplyToWindow(dlg->window);
    }
    return dlg;
}

// Destroys the window, gives the owner back the foreground and the focus it had, and frees
// the record.
void DlgDestroy(Dialog *dlg) {
    if (!dlg) return;
    HWND focus = dlg->previousFocus;
    if (dlg->window) {
        SetWindowLongPtrW(dlg->window, GWLP_USERDATA, 0);
        DestroyWindow(dlg->window);
    }
    if (dlg->owner && IsWindow(dlg->owner)) {
        SetForegroundWindow(dlg->owner);
        if (focus && IsWindow(focus) && (focus == dlg->owner || IsChild(dlg->owner, focus)))
            SetFocus(focus);
    }
    XFree(dlg);
}

HWND DlgAddControl(Dialog *dlg, const wchar_t *cls, const wchar_t *text, u32 style, i32 x, i32 y,
                   i32 width, i32 height, i32 id, u32 exStyle) {
    HWND hwnd = CreateWindowExW(exStyle, cls, text ? text : L"", style | WS_CHILD | WS_VISIBLE, x,
                                y, width, height, dlg->window, (HMENU)(INT_PTR)(WORD)id,
                                GetModuleHandleW(nullptr), nullptr);
    if (!hwnd) return nullptr;
    SendMessageW(hwnd, WM_SETFONT, (WPARAM)gApp.fontUi, FALSE);
    ThemeApplyToControl(hwnd);
    if (!dlg->firstTabStop && (style & WS_TABSTOP)) dlg->firstTabStop = hwnd;
    if (dlg->currentPage >= 1 && dlg->pagedCount < DlgMaxPaged) {
        dlg->pagedWindows[dlg->pagedCount] = hwnd;
        dlg->pagedPage[dlg->pagedCount] = (u8)dlg->currentPage;
        dlg->pagedCount++;
    }
    return hwnd;
}

static i32 ControlX(const Dialog *dlg) { return dlg->margin + dlg->labelWidth; }
static i32 RestOfRow(const Dialog *dlg) { return dlg->contentWidth - dlg->labelWidth; }

// Height of text word-wrapped in width pixels with the font.
static i32 MeasureWrapped(const wchar_t *text, i32 width, HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    RECT rc = {0, 0, width, 0};
    DrawTextW(dc, text, -1, &rc, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return rc.bottom - rc.top;
}

// Width of one line of text in the interface font.
static i32 MeasureLine(const wchar_t *text) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, gApp.fontUi);
    SIZE size = {};
    GetTextExtentPoint32W(dc, text, (int)wcslen(text), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    return size.cx;
}

// The column a label needs for its text: a label control is 6 px narrower than its column.
static i32 LabelColumnFor(const wchar_t *text) { return MeasureLine(text) + DlgScale(6); }

// A label in the left column, for the control its row adds to the right. The column is made
// wide enough for every label before the dialog shows (FitLabelColumn): the ellipsis is only for
// a text given to a label afterwards that its dialog did not announce (DlgFitLabelColumn).
HWND DlgAddLabel(Dialog *dlg, const wchar_t *text) {
    HWND h = DlgAddControl(dlg, L"STATIC", text, SS_NOPREFIX | SS_ENDELLIPSIS, dlg->margin,
                           dlg->cursorY + DlgScale(4), dlg->labelWidth - DlgScale(6),
                           dlg->rowHeight - DlgScale(4), -1, 0);
    if (h && dlg->labelCount < DlgMaxLabels) dlg->labels[dlg->labelCount++] = h;
    return h;
}

// A text that one of the dialog's labels may be given after the dialog shows: the label column
// fits it as well.
void DlgFitLabelColumn(Dialog *dlg, const wchar_t *label) {
    i32 needed = LabelColumnFor(label ? label : L"");
    if (needed > dlg->labelNeed) dlg->labelNeed = needed;
}

// The label column becomes as wide as its widest label, once, before the OK and Cancel buttons
// are placed: the width the dialog was created with is the least it gets, and no label is cut.
// When it grows, everything right of it moves right by as much, the controls that span the
// dialog (texts, check boxes, boxes) widen with its right edge, and the dialog grows by what its
// rightmost control then lacks; controls in the left column stay where they are.
static void FitLabelColumn(Dialog *dlg) {
    if (dlg->columnFitted || !dlg->window) return;
    dlg->columnFitted = 1;
    i32 needed = dlg->labelNeed;
    for (i32 i = 0; i < dlg->labelCount; i++) {
        wchar_t text[256];
        GetWindowTextW(dlg->labels[i], text, 256);
        i32 n = LabelColumnFor(text);
        if (n > needed) needed = n;
    }
    const i32 grow = needed - dlg->labelWidth;
    if (grow <= 0) return;
    const i32 column = dlg->margin + dlg->labelWidth, right = dlg->margin + dlg->contentWidth;
    auto rectOf = [dlg](HWND h) {
        RECT r;
        GetWindowRect(h, &r);
        MapWindowPoints(nullptr, dlg->window, (POINT *)&r, 2);
        return r;
    };
    auto isLabel = [dlg](HWND h) {
        for (i32 i = 0; i < dlg->labelCount; i++)
            if (dlg->labels[i] == h) return true;
        return false;
    };
    i32 newRight = right;
    for (HWND h = GetWindow(dlg->window, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        RECT r = rectOf(h);
        if (!isLabel(h) && r.left >= column && r.right + grow > newRight) newRight = r.right + grow;
    }
    const UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    for (HWND h = GetWindow(dlg->window, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT)) {
        RECT r = rectOf(h);
        wchar_t cls[32];
        GetClassNameW(h, cls, 32);
        // The system's own controls, whose width is their text's room; a combo box's height is
        // that of its list, and a picture keeps its shape.
        bool widens = _wcsicmp(cls, L"Static") == 0 || _wcsicmp(cls, L"Button") == 0 ||
                      _wcsicmp(cls, L"Edit") == 0 || _wcsicmp(cls, L"ListBox") == 0 ||
                      _wcsicmp(cls, PROGRESS_CLASSW) == 0;
        if (isLabel(h))
            SetWindowPos(h, nullptr, 0, 0, needed - DlgScale(6), r.bottom - r.top, flags | SWP_NOMOVE);
        else if (r.left >= column)
            SetWindowPos(h, nullptr, r.left + grow, r.top, 0, 0, flags | SWP_NOSIZE);
        else if (widens && r.right >= right && newRight > right)
            SetWindowPos(h, nullptr, 0, 0, r.right - r.left + newRight - right, r.bottom - r.top, flags | SWP_NOMOVE);
    }
    dlg->labelWidth = needed;
    dlg->contentWidth = newRight - dlg->margin;
}

// A heading longer than the dialog is wide wraps onto a second line rather than being cut.
void DlgAddHeading(Dialog *dlg, const wchar_t *text) {
    dlg->cursorY += DlgScale(4);
    i32 height = MeasureWrapped(text ? text : L"", dlg->contentWidth, gApp.fontUiBold);
    if (height < DlgScale(20)) height = DlgScale(20);
    HWND h = DlgAddControl(dlg, L"STATIC", text, SS_NOPREFIX, dlg->margin, dlg->cursorY,
                           dlg->contentWidth, height, -1, 0);
    if (h) SendMessageW(h, WM_SETFONT, (WPARAM)gApp.fontUiBold, FALSE);
    dlg->cursorY += height + DlgScale(2);
}

void DlgAddParagraph(Dialog *dlg, const wchar_t *text) {
    i32 height = MeasureWrapped(text ? text : L"", dlg->contentWidth, gApp.fontUi);
    if (height < dlg->rowHeight) height = dlg->rowHeight;
    i32 y = dlg->cursorY;
    // A single line sits where a label of the same row would.
    if (height <= dlg->rowHeight) y += DlgScale(4);
    DlgAddControl(dlg, L"STATIC", text, SS_NOPREFIX, dlg->margin, y, dlg->contentWidth, height, -1, 0);
    dlg->cursorY += height;
    if (height != dlg->rowHeight) dlg->cursorY += dlg->gap / 2;
}

void DlgAddButton(Dialog *dlg, i32 item, const wchar_t *text, i32 width) {
    DlgAddControl(dlg, L"BUTTON", text, BS_PUSHBUTTON | WS_TABSTOP, ControlX(dlg), dlg->cursorY,
                  DlgScale(width), dlg->rowHeight, item + DlgItemIdOffset, 0);
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2;
}

void DlgAddCheck(Dialog *dlg, i32 item, const wchar_t *text, i32 checked) {
    i32 id = item + DlgItemIdOffset;
    checked = DlgRememberedInt(dlg, id, 'c', checked ? 1 : 0, 1);
    HWND h = DlgAddControl(dlg, L"BUTTON", text, BS_AUTOCHECKBOX | WS_TABSTOP, dlg->margin,
                           dlg->cursorY, dlg->contentWidth, dlg->rowHeight - DlgScale(2), id, 0);
    SendMessageW(h, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2 - DlgScale(2);
}

void DlgAddEdit(Dialog *dlg, i32 item, const wchar_t *label, const wchar_t *text, i32 width) {
    i32 id = item + DlgItemIdOffset;
    if (label && *label) DlgAddLabel(dlg, label);
    double v;
    if (ValidId(id) && DlgParseNumber(text, &v)) dlg->lastValid[id] = v;
    u8 was = dlg->updating;
    dlg->updating = 1;
    DlgAddControl(dlg, L"EDIT", text, ES_AUTOHSCROLL | WS_TABSTOP, ControlX(dlg), dlg->cursorY,
                  DlgScale(width), dlg->rowHeight - DlgScale(2), id, WS_EX_CLIENTEDGE);
    dlg->updating = was;
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2;
}

void DlgAddNumber(Dialog *dlg, i32 item, const wchar_t *label, double value, i32 decimals, i32 width) {
    DlgAddNumberIn(dlg, item, label, value, decimals, width, -kDlgNumberLimit, kDlgNumberLimit);
}

// A numeric edit whose remembered value counts only within min..max (the range its OK check
// accepts); one outside it gives way to the caller's value.
void DlgAddNumberIn(Dialog *dlg, i32 item, const wchar_t *label, double value, i32 decimals, i32 width,
                    double min, double max) {
    i32 id = item + DlgItemIdOffset;
    value = DlgRememberedDouble(dlg, id, value, min, max);
    if (!(value >= -kDlgNumberLimit)) value = -kDlgNumberLimit;
    if (value > kDlgNumberLimit) value = kDlgNumberLimit;
    wchar_t text[64];
    FormatNumber(text, 64, value, decimals);
    DlgAddEdit(dlg, item, label, text, width);
    if (ValidId(id)) dlg->lastValid[id] = value;
}

void DlgAddColor(Dialog *dlg, i32 item, const wchar_t *label, u32 colour) {
    i32 id = item + DlgItemIdOffset;
    colour = (u32)DlgRememberedInt(dlg, id, 'k', (i32)(colour & 0xFFFFFF), 0xFFFFFF);
    if (label && *label) DlgAddLabel(dlg, label);
    HWND h = DlgAddControl(dlg, L"BUTTON", L"", BS_OWNERDRAW | WS_TABSTOP, ControlX(dlg), dlg->cursorY,
                           DlgScale(70), dlg->rowHeight - DlgScale(2), id, 0);
    SetWindowLongPtrW(h, GWLP_USERDATA, (LONG_PTR)((colour & 0xFFFFFF) | 0xFF000000u));
    if (ValidId(id)) dlg->isSwatch[id] = 1;
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2;
}

void DlgAddList(Dialog *dlg, i32 item, const wchar_t *label, const wchar_t *const *texts, i32 count,
                i32 selected, i32 width) {
    i32 id = item + DlgItemIdOffset;
    if (count < 0) count = 0;
    // A caller's default outside the list would select nothing: keep it on an entry.
    if (selected >= count) selected = count - 1;
    if (selected < 0) selected = 0;
    selected = DlgRememberedInt(dlg, id, 's', selected, count - 1);
    if (label && *label) DlgAddLabel(dlg, label);
    i32 w = width > 0 ? DlgScale(width) : RestOfRow(dlg);
    HWND h = DlgAddControl(dlg, L"COMBOBOX", L"", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP,
                           ControlX(dlg), dlg->cursorY, w, DlgScale(260), id, 0);
    if (h) {
        if (gApp.dark) SetWindowTheme(h, L"DarkMode_CFD", nullptr);
        for (i32 i = 0; i < count; i++) SendMessageW(h, CB_ADDSTRING, 0, (LPARAM)texts[i]);
        if (count > 0) SendMessageW(h, CB_SETCURSEL, (WPARAM)selected, 0);
    }
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2;
}

// The linear track bar and its value box, for a value already taken from the remembered ones.
static HWND AddSliderControls(Dialog *dlg, i32 id, const wchar_t *label, double min, double max,
                              double value, i32 decimals) {
    if (value < min) value = min;
    if (value > max) value = max;
    if (label && *label) DlgAddLabel(dlg, label);
    i32 boxWidth = DlgScale(58);
    i32 sliderWidth = dlg->contentWidth - dlg->labelWidth - boxWidth - DlgScale(6);
    HWND slider = DlgAddControl(dlg, TRACKBAR_CLASSW, L"", TBS_HORZ | TBS_NOTICKS | WS_TABSTOP,
                                ControlX(dlg), dlg->cursorY, sliderWidth, dlg->rowHeight, id, 0);
    double p = Pow10(decimals);
    i32 lo = ClampToI32(std::floor(min * p + 0.5));
    i32 hi = ClampToI32(std::floor(max * p + 0.5));
    i32 pos = ClampToI32(std::floor(value * p + 0.5));
    double page = std::floor((max - min) * p / 10.0 + 0.5);
    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, lo);
    SendMessageW(slider, TBM_SETRANGEMAX, FALSE, hi);
    SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    SendMessageW(slider, TBM_SETPAGESIZE, 0, page < 1 ? 1 : ClampToI32(page));
    if (ValidId(id)) {
        dlg->decimals[id] = decimals;
        dlg->isSlider[id] = 1;
    }
    wchar_t text[64];
    FormatNumber(text, 64, value, decimals);
    u8 was = dlg->updating;
    dlg->updating = 1;
    DlgAddControl(dlg, L"EDIT", text, ES_AUTOHSCROLL | WS_TABSTOP,
                  ControlX(dlg) + sliderWidth + DlgScale(6), dlg->cursorY + DlgScale(1), boxWidth,
                  dlg->rowHeight - DlgScale(4), id + DlgValueBoxOffset, WS_EX_CLIENTEDGE);
    dlg->updating = was;
    dlg->cursorY += dlg->rowHeight + dlg->gap / 2;
    return slider;
}

void DlgAddSlider(Dialog *dlg, i32 item, const wchar_t *label, double min, double max, double value,
                  i32 decimals) {
    i32 id = item + DlgItemIdOffset;
    value = DlgRememberedDouble(dlg, id, value, min, max);
    AddSliderControls(dlg, id, label, min, max, value, decimals);
}

void DlgAddCurvedSlider(Dialog *dlg, i32 item, const wchar_t *label, double min, double max,
                        double value, i32 decimals, bool symmetric) {
    i32 id = item + DlgItemIdOffset;
    value = DlgRememberedDouble(dlg, id, value, min, max);
    HWND slider = AddSliderControls(dlg, id, label, min, max, value, decimals);
    if (!ValidId(id)) return;
    double n = std::ceil(Pow10(decimals) * 2.0 * (max - min) * 1.6);
    if (!(n >= 1000)) n = 1000;
    if (n > 200000) n = 200000;
    i32 steps = (i32)n;
    dlg->curved[id] = 1;
    dlg->symmetric[id] = symmetric ? 1 : 0;
    dlg->curveMin[id] = min;
    dlg->curveMax[id] = max;
    dlg->curveSteps[id] = steps;
    i32 pos = DlgCurveToPos(dlg, id, value);
    dlg->lastCurvedPos[id] = pos;
    SendMessageW(slider, TBM_SETRANGEMIN, FALSE, 0);
    SendMessageW(slider, TBM_SETRANGEMAX, FALSE, steps);
    SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    SendMessageW(slider, TBM_SETPAGESIZE, 0, steps / 20);
    SendMessageW(slider, TBM_SETLINESIZE, 0, 1);
}

// Pages: controls created between DlgBeginPage(k) and DlgEndPages belong to page k; the pages
// share the rows from pageTop down to the tallest page's bottom.
void DlgBeginPage(Dialog *dlg, i32 page) {
    if (dlg->currentPage >= 1) {
        if (dlg->cursorY > dlg->pagesBottom) dlg->pagesBottom = dlg->cursorY;
        dlg->cursorY = dlg->pageTop;
    } else {
        dlg->pageTop = dlg->cursorY;
    }
    dlg->currentPage = page;
}

void DlgEndPages(Dialog *dlg) {
    if (dlg->cursorY > dlg->pagesBottom) dlg->pagesBottom = dlg->cursorY;
    dlg->cursorY = dlg->pagesBottom;
    dlg->currentPage = 0;
}

void DlgShowPage(Dialog *dlg, i32 page) {
    for (i32 i = 0; i < dlg->pagedCount; i++)
        ShowWindow(dlg->pagedWindows[i], dlg->pagedPage[i] == page ? SW_SHOW : SW_HIDE);
}

// ---------------------------------------------------------------------------------------------
// Remembered values

static void RegisterRemembered(Dialog *dlg, i32 id, u8 kind) {
    for (i32 i = 0; i < dlg->rememberedCount; i++)
        if ((i32)dlg->remembered[i].id == id) return;
    if (dlg->rememberedCount >= DlgMaxRemembered) return;
    dlg->remembered[dlg->rememberedCount].id = (u32)id;
    dlg->remembered[dlg->rememberedCount].kind = kind;
    dlg->rememberedCount++;
}

// The stored text of a control, empty when there is none.
static void ReadRemembered(Dialog *dlg, i32 id, wchar_t *buf, u32 capacity) {
    wchar_t section[96], key[16];
    SectionName(dlg, section, 96);
    swprintf(key, 16, L"c%d", id - DlgItemIdOffset);
    IniGetString(section, key, buf, capacity, L"");
}

// A remembered integer ('c' 0/1, 's' list index, 'k' colour in base 16), or def when nothing
// usable is stored or the dialog does not remember.
i32 DlgRememberedInt(Dialog *dlg, i32 id, u8 kind, i32 def, i32 maximum) {
    if (!dlg->remember) return def;
    RegisterRemembered(dlg, id, kind);
    wchar_t buf[48];
    ReadRemembered(dlg, id, buf, 48);
    if (!buf[0]) return def;
    wchar_t *end = nullptr;
    long long v = wcstoll(buf, &end, kind == 'k' ? 16 : 10);
    if (end == buf || v < 0 || v > maximum) return def;
    return (i32)v;
}

double DlgRememberedDouble(Dialog *dlg, i32 id, double def, double min, double max) {
    if (!dlg->remember) return def;
    RegisterRemembered(dlg, id, 'n');
    wchar_t buf[48];
    ReadRemembered(dlg, id, buf, 48);
    if (!buf[0]) return def;
    wchar_t *end = nullptr;
    double v = wcstod(buf, &end);
    if (end == buf || !(v >= min && v <= max)) return def;
    return v;
}

static void WriteRemembered(Dialog *dlg) {
    wchar_t section[96];
    SectionName(dlg, section, 96);
    for (i32 i = 0; i < dlg->rememberedCount; i++) {
        i32 id = (i32)dlg->remembered[i].id;
        i32 item = id - DlgItemIdOffset;
        wchar_t key[16], value[32];
        swprintf(key, 16, L"c%d", item);
        switch (dlg->remembered[i].kind) {
        case 'n': swprintf(value, 32, L"%.6g", DlgGetValue(dlg, item)); break;
        case 'c': CopyWide(value, 32, DlgIsChecked(dlg, item) ? L"1" : L"0"); break;
        case 's': swprintf(value, 32, L"%d", DlgListSelection(dlg, item)); break;
        case 'k': swprintf(value, 32, L"%06X", DlgSwatchColor(dlg, item) & 0xFFFFFF); break;
        default: continue;
        }
        IniSetString(section, key, value);
    }
}

// ---------------------------------------------------------------------------------------------
// Values and curves

double DlgCurveToValue(Dialog *dlg, i32 id, i32 position) {
    if (!ValidId(id)) return 0;
    double min = dlg->curveMin[id], max = dlg->curveMax[id];
    double n = dlg->curveSteps[id] > 0 ? dlg->curveSteps[id] : 1;
    if (!dlg->symmetric[id]) {
        double t = position / n;
        return min + (max - min) * t * t;
    }
    double mid = (min + max) / 2, half = (max - min) / 2;
    double t = (position - n / 2) / (n / 2);
    double a = std::fabs(t);
    double shaped = half * (0.6 * t * t + 0.4 * a);
    return t < 0 ? mid - shaped : (t > 0 ? mid + shaped : mid);
}

i32 DlgCurveToPos(Dialog *dlg, i32 id, double value) {
    if (!ValidId(id)) return 0;
    double min = dlg->curveMin[id], max = dlg->curveMax[id];
    double n = dlg->curveSteps[id];
    if (!dlg->symmetric[id]) {
        if (!(max > min)) return 0;
        double t = (value - min) / (max - min);
        if (!(t > 0)) return 0;
        if (t > 1) return (i32)n;
        return (i32)std::floor(n * std::sqrt(t) + 0.5);
    }
    double mid = (min + max) / 2, half = (max - min) / 2;
    if (!(half != 0)) return (i32)std::floor(n / 2 + 0.5);
    double u = (value - mid) / half;
    if (!(u >= -1)) u = -1;
    if (u > 1) u = 1;
    double s = (std::sqrt(2.4 * std::fabs(u) + 0.16) - 0.4) / 1.2;
    if (u < 0) s = -s;
    return (i32)std::floor(s * n / 2 + n / 2 + 0.5);
}

// A slider's value, or the number in any other control's text. Text that is no number gives
// the last number the control held (its initial value when it never held another).
double DlgGetValue(Dialog *dlg, i32 item) {
    i32 id = item + DlgItemIdOffset;
    if (!ValidId(id)) return 0;
    HWND hwnd = DlgItem(dlg, item);
    if (dlg->isSlider[id]) {
        i32 pos = (i32)SendMessageW(hwnd, TBM_GETPOS, 0, 0);
        if (dlg->curved[id]) return RoundToDecimals(DlgCurveToValue(dlg, id, pos), dlg->decimals[id]);
        return pos / Pow10(dlg->decimals[id]);
    }
    double v;
    if (DlgReadNumber(dlg, item, &v)) return v;
    return dlg->lastValid[id];
}

// Whether a control's text (at most 63 characters) is a number, and which.
bool DlgReadNumber(Dialog *dlg, i32 item, double *value) {
    i32 id = item + DlgItemIdOffset;
    HWND hwnd = DlgItem(dlg, item);
    if (!hwnd || !ValidId(id)) return false;
    wchar_t text[64];
    GetWindowTextW(hwnd, text, 64);
    double v;
    if (!DlgParseNumber(text, &v)) return false;
    dlg->lastValid[id] = v;
    *value = v;
    return true;
}

void DlgSyncValueBox(Dialog *dlg, i32 id) {
    if (!ValidId(id) || !dlg->isSlider[id]) return;
    HWND slider = GetDlgItem(dlg->window, id);
    HWND box = GetDlgItem(dlg->window, id + DlgValueBoxOffset);
    i32 pos = (i32)SendMessageW(slider, TBM_GETPOS, 0, 0);
    i32 d = dlg->decimals[id];
    wchar_t text[64];
    if (dlg->curved[id]) {
        FormatNumber(text, 64, RoundToDecimals(DlgCurveToValue(dlg, id, pos), d), d);
        dlg->lastCurvedPos[id] = pos;
    } else if (d > 0) {
        FormatNumber(text, 64, pos / Pow10(d), d);
    } else {
        swprintf(text, 64, L"%d", pos);
    }
    SetTextUpdating(dlg, box, text);
}

// One step of a slider. A curved slider steps its shown value by one unit of its last decimal,
// not by one position, so the arrows move "2.3" to "2.4" wherever on the curve it is.
void DlgSliderStep(Dialog *dlg, i32 id, i32 direction) {
    if (!ValidId(id) || !dlg->isSlider[id]) return;
    HWND slider = GetDlgItem(dlg->window, id);
    i32 pos;
    if (dlg->curved[id]) {
        i32 d = dlg->decimals[id];
        double v = RoundToDecimals(DlgCurveToValue(dlg, id, dlg->lastCurvedPos[id]), d);
        v = RoundToDecimals(v + direction / Pow10(d), d);
        if (v < dlg->curveMin[id]) v = dlg->curveMin[id];
        if (v > dlg->curveMax[id]) v = dlg->curveMax[id];
        pos = DlgCurveToPos(dlg, id, v);
    } else {
        i32 lo = (i32)SendMessageW(slider, TBM_GETRANGEMIN, 0, 0);
        i32 hi = (i32)SendMessageW(slider, TBM_GETRANGEMAX, 0, 0);
        pos = (i32)SendMessageW(slider, TBM_GETPOS, 0, 0) + direction;
        if (pos < lo) pos = lo;
        if (pos > hi) pos = hi;
    }
    SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    if (dlg->curved[id]) dlg->lastCurvedPos[id] = pos;
}

// ---------------------------------------------------------------------------------------------
// Modal loop

bool DlgRunModal(Dialog *dlg, const wchar_t *okText, bool withCancel) {
    FitLabelColumn(dlg);
    dlg->cursorY += DlgScale(6);
    i32 w = DlgScale(92), h = DlgScale(30);
    i32 right = dlg->margin + dlg->contentWidth;
    i32 x = right - w;
    if (withCancel) {
        DlgAddControl(dlg, L"BUTTON", L"Cancel", BS_PUSHBUTTON | WS_TABSTOP, x, dlg->cursorY, w, h,
                      IDCANCEL, 0);
        x -= DlgScale(8) + w;
    }
    DlgAddControl(dlg, L"BUTTON", okText, BS_DEFPUSHBUTTON | WS_TABSTOP, x, dlg->cursorY, w, h, IDOK, 0);
    dlg->cursorY += h + dlg->margin;
    return DlgModalLoop(dlg);
}

POINT DlgPlaceCentred(RECT ref, RECT work, i32 width, i32 height) {
    i32 x = ref.left + (ref.right - ref.left - width) / 2;
    i32 y = ref.top + (ref.bottom - ref.top - height) / 2;
    if (x > work.right - width) x = work.right - width;
    if (x < work.left) x = work.left;
    if (y > work.bottom - height) y = work.bottom - height;
    if (y < work.top) y = work.top;
    return POINT{x, y};
}

RECT DlgWorkAreaOf(HMONITOR monitor) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (monitor && GetMonitorInfoW(monitor, &mi)) return mi.rcWork;
    RECT rc;
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &rc, 0);
    return rc;
}

bool DlgModalLoop(Dialog *dlg) {
    HWND hwnd = dlg->window;
    if (!hwnd) return false;
    FitLabelColumn(dlg);
    RECT frame = {0, 0, dlg->contentWidth + 2 * dlg->margin, dlg->cursorY};
    AdjustWindowRectEx(&frame, dlg->style, FALSE, dlg->exStyle);
    i32 width = frame.right - frame.left, height = frame.bottom - frame.top;

    RECT ref;
    if (dlg->owner && IsWindowVisible(dlg->owner) && !IsIconic(dlg->owner)) {
        GetWindowRect(dlg->owner, &ref);
    } else {
        POINT origin = {0, 0};
        ref = DlgWorkAreaOf(MonitorFromPoint(origin, MONITOR_DEFAULTTOPRIMARY));
    }
    RECT work = DlgWorkAreaOf(MonitorFromRect(&ref, MONITOR_DEFAULTTONEAREST));
    POINT at = DlgPlaceCentred(ref, work, width, height);
    SetWindowPos(hwnd, nullptr, at.x, at.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    dlg->previousFocus = GetFocus();
    bool ownerWasEnabled = dlg->owner && IsWindowEnabled(dlg->owner);
    if (ownerWasEnabled) EnableWindow(dlg->owner, FALSE);
    ShowWindow(hwnd, SW_SHOW);
    if (dlg->firstTabStop) SetFocus(dlg->firstTabStop);
    // The dialog and every control paint now, ahead of whatever else waits (a canvas's paint,
    // posted results, the timer of a first preview). Then one look at the queue for a message
    // that never comes: a look that finds nothing is where the system puts what windows have
    // drawn on the screen (and takes in what the display reports), so the dialog is there
    // before the loop dispatches anything, however long the first thing it dispatches runs.
    UpdateWindow(hwnd);
    MSG none;
    PeekMessageW(&none, hwnd, kDlgNeverPosted, kDlgNeverPosted, PM_NOREMOVE);
    dlg->onScreen = 1;

    // Everything but posted commands and document-opening messages goes through: a file handed
    // over by another program or an Upscayl result would change the active tab under the dialog,
    // whose callbacks work on the document that was active when it opened.
    NestedLoop loop = {};
    loop.hold = NestedHoldCommands | NestedHoldOpening;
    loop.own = hwnd;
    loop.dialog = hwnd;
    loop.done = &dlg->done;
    NestedLoopBegin(&loop);
    NestedLoopRun(&loop);
    NestedLoopEnd(&loop);
    // A dialog destroyed from outside (its owner went away) ends as cancelled.
    if (!IsWindow(hwnd)) {
        dlg->window = nullptr;
        dlg->accepted = 0;
    }
    if (ownerWasEnabled) EnableWindow(dlg->owner, TRUE);
    if (dlg->accepted && dlg->rememberedCount > 0 && dlg->window) WriteRemembered(dlg);
    return dlg->accepted != 0;
}

// ---------------------------------------------------------------------------------------------
// System pickers

static COLORREF gCustomColours[16];  // the colour chooser's custom colours while the program runs

bool DlgChooseColor(HWND owner, u32 *colour, const wchar_t *title) {
    (void)title;  // the system chooser shows its own title
    CHOOSECOLORW cc = {};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = owner;
    cc.rgbResult = ThemeGdiColor(*colour);
    cc.lpCustColors = gCustomColours;
    cc.Flags = CC_FULLOPEN | CC_RGBINIT;
    PostedFilterSystemLoop loop;
    if (!ChooseColorW(&cc)) return false;
    COLORREF c = cc.rgbResult;
    *colour = 0xFF000000u | ((u32)GetRValue(c) << 16) | ((u32)GetGValue(c) << 8) | GetBValue(c);
    return true;
}

static int CALLBACK DlgBrowseFolderCallback(HWND hwnd, UINT msg, LPARAM, LPARAM data) {
    if (msg == BFFM_INITIALIZED && data) SendMessageW(hwnd, BFFM_SETSELECTIONW, TRUE, data);
    return 0;
}

void DlgBrowseFolder(Dialog *dlg, i32 item, const wchar_t *title) {
    HWND edit = DlgItem(dlg, item);
    wchar_t start[MAX_PATH] = {};
    GetWindowTextW(edit, start, MAX_PATH);
    BROWSEINFOW bi = {};
    bi.hwndOwner = dlg->window;
    bi.lpszTitle = title;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = DlgBrowseFolderCallback;
    bi.lParam = (LPARAM)start;
    PostedFilterSystemLoop loop;
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
    if (!pidl) return;
    wchar_t path[MAX_PATH];
    if (SHGetPathFromIDListW(pidl, path)) SetWindowTextW(edit, path);
    CoTaskMemFree(pidl);
}

void DlgBrowseProgram(Dialog *dlg, i32 item, const wchar_t *title) {
    HWND edit = DlgItem(dlg, item);
    wchar_t file[260] = {};
    GetWindowTextW(edit, file, 260);
    OPENFILENAMEW ofn = {};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = dlg->window;
    ofn.lpstrFilter = L"Programs (*.exe)\0*.exe\0All files\0*.*\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 260;
    ofn.lpstrTitle = title;
    ofn.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST;
    PostedFilterSystemLoop loop;
    if (GetOpenFileNameW(&ofn)) SetWindowTextW(edit, file);
}

// ---------------------------------------------------------------------------------------------
// Window procedure

HBRUSH DlgCtlColor(HDC dc, bool isEditOrList) {
    SetTextColor(dc, ThemeGdiColor(gApp.clrText));
    SetBkColor(dc, ThemeGdiColor(isEditOrList ? gApp.clrEdit : gApp.clrPanel));
    return isEditOrList ? gApp.brEdit : gApp.brPanel;
}

static Dialog *DlgFromWindow(HWND hwnd) { return (Dialog *)GetWindowLongPtrW(hwnd, GWLP_USERDATA); }

static void NotifyChange(Dialog *dlg, i32 id) {
    if (dlg->onChange) dlg->onChange(dlg, id - DlgItemIdOffset);
}

// A typed value box moves its slider when the text is a number; either way the dialog hears
// of the change.
static void OnValueBoxChange(Dialog *dlg, i32 id) {
    HWND box = GetDlgItem(dlg->window, id + DlgValueBoxOffset);
    wchar_t text[64];
    GetWindowTextW(box, text, 64);
    double v;
    if (DlgParseNumber(text, &v)) {
        HWND slider = GetDlgItem(dlg->window, id);
        i32 pos;
        if (dlg->curved[id]) {
            pos = DlgCurveToPos(dlg, id, v);
            dlg->lastCurvedPos[id] = pos;
        } else {
            i32 lo = (i32)SendMessageW(slider, TBM_GETRANGEMIN, 0, 0);
            i32 hi = (i32)SendMessageW(slider, TBM_GETRANGEMAX, 0, 0);
            double p = std::floor(v * Pow10(dlg->decimals[id]) + 0.5);
            pos = p < lo ? lo : (p > hi ? hi : (i32)p);
        }
        SendMessageW(slider, TBM_SETPOS, TRUE, pos);
    }
    NotifyChange(dlg, id);
}

static void OnSwatchClick(Dialog *dlg, i32 id) {
    HWND swatch = GetDlgItem(dlg->window, id);
    u32 colour = (u32)GetWindowLongPtrW(swatch, GWLP_USERDATA);
    if (!DlgChooseColor(dlg->window, &colour, L"Choose Color")) return;
    DlgSetSwatchColor(dlg, id - DlgItemIdOffset, colour);
    NotifyChange(dlg, id);
}

static void OnCommand(Dialog *dlg, i32 id, i32 code) {
    if (id == IDOK) {
        if (!dlg->onOk || dlg->onOk(dlg)) {
            dlg->done = 1;
            dlg->accepted = 1;
        }
        return;
    }
    if (id == IDCANCEL) {
        if (!dlg->onCancel || dlg->onCancel(dlg)) dlg->done = 1;
        return;
    }
    if (id >= DlgValueBoxOffset + 1 && id <= DlgValueBoxOffset + 95) {
        i32 slider = id - DlgValueBoxOffset;
        if (code == EN_CHANGE && !dlg->updating && dlg->isSlider[slider]) OnValueBoxChange(dlg, slider);
        return;
    }
    if (id < 1 || id > 95) return;
    if (code == 2) {  // LBN_DBLCLK and CBN_DBLCLK
        if (dlg->onDoubleClick) dlg->onDoubleClick(dlg, id - DlgItemIdOffset);
        return;
    }
    if (dlg->isSwatch[id] && code == BN_CLICKED) {
        OnSwatchClick(dlg, id);
        return;
    }
    if (dlg->updating || (code != 0 && code != 1 && code != EN_CHANGE)) return;
    NotifyChange(dlg, id);
}

static void OnHScroll(Dialog *dlg, HWND slider, i32 code) {
    i32 id = slider ? GetDlgCtrlID(slider) : 0;
    if (id < 1 || id > 95 || !dlg->isSlider[id]) return;
    if (dlg->curved[id] && (code == TB_LINEUP || code == TB_LINEDOWN))
        DlgSliderStep(dlg, id, code == TB_LINEUP ? -1 : 1);
    DlgSyncValueBox(dlg, id);
    NotifyChange(dlg, id);
}

static bool OnMouseWheel(Dialog *dlg, i32 delta, POINT screen) {
    HWND under = WindowFromPoint(screen);
    if (!under || GetParent(under) != dlg->window) return false;
    i32 id = GetDlgCtrlID(under);
    if (id < 1 || id > 95 || !dlg->isSlider[id]) return false;
    DlgSliderStep(dlg, id, delta > 0 ? 1 : -1);
    DlgSyncValueBox(dlg, id);
    NotifyChange(dlg, id);
    return true;
}

static void OnEraseBackground(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    UiFillRect(dc, &rc, gApp.clrPanel);
}

// A font-list entry drawn in its own face, or in the interface font when the face has symbols
// where the letters of its name would be.
static void DrawFontItem(const DRAWITEMSTRUCT *di) {
    bool selected = (di->itemState & ODS_SELECTED) && !(di->itemState & ODS_COMBOBOXEDIT);
    RECT rc = di->rcItem;
    UiFillRect(di->hDC, &rc, selected ? gApp.clrAccent : gApp.clrEdit);
    if (di->itemID == (UINT)-1) return;
    wchar_t face[64] = {};
    LRESULT len = SendMessageW(di->hwndItem, CB_GETLBTEXTLEN, di->itemID, 0);
    if (len <= 0 || len >= 64) return;
    SendMessageW(di->hwndItem, CB_GETLBTEXT, di->itemID, (LPARAM)face);
    LOGFONTW lf = {};
    lf.lfHeight = -DlgScale(18);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = CLEARTYPE_QUALITY;
    CopyWide(lf.lfFaceName, LF_FACESIZE, face);
    HFONT font = CreateFontIndirectW(&lf);
    RECT text = {rc.left + DlgScale(6), rc.top, rc.right - DlgScale(4), rc.bottom};
    UiDrawText(di->hDC, face, &text, selected ? gApp.clrOnAccent : gApp.clrText,
               DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
               GpFaceKind(face) == FACE_NO_LETTERS ? gApp.fontUi : font);
    DeleteObject(font);
}

static void DrawSwatch(const DRAWITEMSTRUCT *di) {
    RECT rc = di->rcItem;
    UiFillRect(di->hDC, &rc, gApp.clrPanel);
    u32 colour = (u32)GetWindowLongPtrW(di->hwndItem, GWLP_USERDATA);
    i32 x = rc.left + 1, y = rc.top + 1;
    i32 w = rc.right - rc.left - 2, h = rc.bottom - rc.top - 2;
    i32 radius = DlgScale(4);
    UiFillRoundRect(di->hDC, x, y, w, h, radius, colour | 0xFF000000u);
    if (di->itemState & ODS_FOCUS)
        UiStrokeRoundRect(di->hDC, x, y, w, h, radius, 2, gApp.clrAccent);
    else
        UiStrokeRoundRect(di->hDC, x, y, w, h, radius, 1, gApp.clrBorder);
}

static void OnDrawItem(Dialog *dlg, const DRAWITEMSTRUCT *di) {
    if (di->CtlType == ODT_COMBOBOX) DrawFontItem(di);
    else if (di->CtlType == ODT_BUTTON && ValidId((i32)di->CtlID) && dlg->isSwatch[di->CtlID]) DrawSwatch(di);
}

LRESULT CALLBACK DlgWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        Dialog *dlg = (Dialog *)((CREATESTRUCTW *)lParam)->lpCreateParams;
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, (LONG_PTR)dlg);
        if (dlg) dlg->window = hwnd;
        return DefWindowProcW(hwnd, msg, wParam, lParam);
    }
    Dialog *dlg = DlgFromWindow(hwnd);
    if (!dlg) return DefWindowProcW(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_COMMAND:
        OnCommand(dlg, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case WM_CLOSE:
        if (!dlg->onCancel || dlg->onCancel(dlg)) dlg->done = 1;
        return 0;
    case WM_HSCROLL:
        OnHScroll(dlg, (HWND)lParam, LOWORD(wParam));
        return 0;
    case WM_MOUSEWHEEL: {
        POINT pt = {(short)LOWORD(lParam), (short)HIWORD(lParam)};
        if (OnMouseWheel(dlg, GET_WHEEL_DELTA_WPARAM(wParam), pt)) return 0;
        break;
    }
    case WM_TIMER:
        if (wParam == DlgTimerId) {
            // Due before the dialog is on the screen (a loop that ran while it was being built):
            // the timer stays armed and fires again once the dialog's own loop runs.
            if (!dlg->onScreen) return 0;
            KillTimer(hwnd, DlgTimerId);
            if (dlg->onTimer) dlg->onTimer(dlg);
            return 0;
        }
        break;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
        return (LRESULT)DlgCtlColor((HDC)wParam, true);
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORSTATIC:
        return (LRESULT)DlgCtlColor((HDC)wParam, false);
    case WM_ERASEBKGND:
        OnEraseBackground(hwnd, (HDC)wParam);
        return 1;
    case WM_MEASUREITEM: {
        MEASUREITEMSTRUCT *mi = (MEASUREITEMSTRUCT *)lParam;
        if (mi->CtlType == ODT_COMBOBOX) {
            mi->itemHeight = DlgScale(mi->itemID == (UINT)-1 ? 24 : 26);
            return TRUE;
        }
        break;
    }
    case WM_DRAWITEM:
        OnDrawItem(dlg, (const DRAWITEMSTRUCT *)lParam);
        return TRUE;
    }
    return DefWindowProcW(hwnd, msg, wParam, lParam);
}

// ---------------------------------------------------------------------------------------------
// Tool state

// A dialog that changes the document ends a tool drag in progress first.
void DlgCancelToolDrag(Document *doc) {
    if (ToolIsDragging()) ToolCancel(doc);
}
