// The dialog framework: one popup window class, "VLDlg", filled at run time by builders that
// lay controls out top to bottom in a two-column grid, slider value curves, values remembered
// per dialog in the settings store, and the modal loop. UI thread only.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct Document;

// How a slider's positions map to its values.
enum SliderCurve : i32 {
    SliderLinear = 0,
    SliderCurved = 1,     // finer steps near the minimum
    SliderSymmetric = 2,  // finer steps near the centre of the range
};

enum : i32 {
    DlgIdCount = 96,        // per-control arrays cover control ids 0..95 (items 0..91)
    DlgMaxPaged = 300,
    DlgMaxLabels = 300,
    DlgMaxRemembered = 96,
    DlgItemIdOffset = 4,    // item n is the control with id n + 4; ids 1 and 2 are OK and Cancel
    DlgValueBoxOffset = 100,  // a slider's value box has the slider's id + 100
    DlgTimerId = 77,        // the one dialog timer; one-shot
};

struct Dialog;
typedef void (*DlgChangeFn)(Dialog *dlg, i32 item);
typedef bool (*DlgOkFn)(Dialog *dlg);
typedef void (*DlgTimerFn)(Dialog *dlg);
typedef bool (*DlgCancelFn)(Dialog *dlg);

struct DlgRememberedControl {
    u32 id;    // control id
    u8 kind;   // 'n' number, 'c' check box, 's' list selection, 'k' colour swatch
};

struct Dialog {
    HWND window;
    HWND owner;                 // may be null
    u8 done;
    u8 accepted;
    u8 updating;                // the framework is writing a value box: changes are muted
    i32 contentWidth;           // px: client width minus two margins
    i32 cursorY;                // px: top of the next row
    i32 labelWidth;             // px
    i32 margin;                 // px (16 at 96 DPI)
    i32 rowHeight;              // px (26 at 96 DPI)
    i32 gap;                    // px (8 at 96 DPI)
    DlgChangeFn onChange;
    DlgOkFn onOk;               // false keeps the dialog open
    DlgTimerFn onTimer;
    DlgChangeFn onDoubleClick;
    DlgCancelFn onCancel;       // Cancel, Escape or the close box; false keeps the dialog open
    void *context;              // the building function's state, not owned
    i32 decimals[DlgIdCount];   // slider position = value x 10^decimals
    u8 curved[DlgIdCount];
    u8 symmetric[DlgIdCount];
    double curveMin[DlgIdCount], curveMax[DlgIdCount];
    i32 curveSteps[DlgIdCount];
    i32 lastCurvedPos[DlgIdCount];
    u8 isSlider[DlgIdCount];
    u8 isSwatch[DlgIdCount];
    HWND firstTabStop;
    u32 style;
    u32 exStyle;
    i32 currentPage;            // page being built, 0 = none
    i32 pageTop;
    i32 pagesBottom;
    i32 pagedCount;
    HWND pagedWindows[DlgMaxPaged];
    u8 pagedPage[DlgMaxPaged];
    wchar_t title[80];          // also names the settings section "Dlg %ls"
    u8 remember;                // while set, builders register controls for remembering
    i32 rememberedCount;
    DlgRememberedControl remembered[DlgMaxRemembered];
    // The last number each edit held that read as a number; text that does not read as one
    // (empty, "abc", "1e999", "nan") leaves it, so the dialog keeps its previous value.
    double lastValid[DlgIdCount];
    HWND previousFocus;         // focus when the modal loop started, given back on destroy
    // The labels of the label column, which it is made wide enough to show whole before the
    // dialog shows (labelWidth is the least it gets), and the widest text in px (with the gap
    // to the control beside it) that one of them may be given later.
    i32 labelCount;
    HWND labels[DlgMaxLabels];
    i32 labelNeed;
    u8 columnFitted;
    // Set once the modal loop has shown the dialog, painted it, controls included, and had the
    // system put it on the screen. Until then timer 77 stays armed and its callback waits: a
    // preview or poll it starts cannot hold the screen at what lay under the dialog.
    u8 onScreen;
};

Dialog *DlgCreate(HWND owner, const wchar_t *title, i32 width, i32 labelWidth);
void DlgDestroy(Dialog *dlg);
HWND DlgAddControl(Dialog *dlg, const wchar_t *cls, const wchar_t *text, u32 style, i32 x, i32 y,
                   i32 width, i32 height, i32 id, u32 exStyle);
void DlgFitLabelColumn(Dialog *dlg, const wchar_t *label);
HWND DlgAddLabel(Dialog *dlg, const wchar_t *text);
void DlgAddHeading(Dialog *dlg, const wchar_t *text);
void DlgAddParagraph(Dialog *dlg, const wchar_t *text);
void DlgAddButton(Dialog *dlg, i32 item, const wchar_t *text, i32 width);
void DlgAddCheck(Dialog *dlg, i32 item, const wchar_t *text, i32 checked);
void DlgAddEdit(Dialog *dlg, i32 item, const wchar_t *label, const wchar_t *text, i32 width);
void DlgAddNumber(Dialog *dlg, i32 item, const wchar_t *label, double value, i32 decimals, i32 width);
void DlgAddNumberIn(Dialog *dlg, i32 item, const wchar_t *label, double value, i32 decimals, i32 width,
                    double min, double max);
void DlgAddColor(Dialog *dlg, i32 item, const wchar_t *label, u32 colour);
void DlgAddList(Dialog *dlg, i32 item, const wchar_t *label, const wchar_t *const *texts, i32 count,
                i32 selected, i32 width);
void DlgAddSlider(Dialog *dlg, i32 item, const wchar_t *label, double min, double max, double value,
                  i32 decimals);
void DlgAddCurvedSlider(Dialog *dlg, i32 item, const wchar_t *label, double min, double max,
                        double value, i32 decimals, bool symmetric);
void DlgBeginPage(Dialog *dlg, i32 page);
void DlgEndPages(Dialog *dlg);
void DlgShowPage(Dialog *dlg, i32 page);

i32 DlgRememberedInt(Dialog *dlg, i32 id, u8 kind, i32 def, i32 maximum);
double DlgRememberedDouble(Dialog *dlg, i32 id, double def, double min, double max);

HWND DlgItem(Dialog *dlg, i32 item);
double DlgGetValue(Dialog *dlg, i32 item);
bool DlgReadNumber(Dialog *dlg, i32 item, double *value);
bool DlgParseNumber(const wchar_t *text, double *value);
bool DlgIsChecked(Dialog *dlg, i32 item);
i32 DlgListSelection(Dialog *dlg, i32 item);
u32 DlgSwatchColor(Dialog *dlg, i32 item);
void DlgSetSwatchColor(Dialog *dlg, i32 item, u32 colour);
void DlgSetTimer(Dialog *dlg, u32 ms);
void DlgSyncValueBox(Dialog *dlg, i32 id);
void DlgSliderStep(Dialog *dlg, i32 id, i32 direction);
double DlgCurveToValue(Dialog *dlg, i32 id, i32 position);
i32 DlgCurveToPos(Dialog *dlg, i32 id, double value);

bool DlgRunModal(Dialog *dlg, const wchar_t *okText, bool withCancel);
bool DlgModalLoop(Dialog *dlg);
// Where a window of the given size goes: centred on the reference rectangle, then kept inside
// the work area (left and top edges win when it is larger).
POINT DlgPlaceCentred(RECT ref, RECT work, i32 width, i32 height);
// The work area of a monitor; the primary one's when the monitor is null or unknown.
RECT DlgWorkAreaOf(HMONITOR monitor);

bool DlgChooseColor(HWND owner, u32 *colour, const wchar_t *title);
void DlgBrowseFolder(Dialog *dlg, i32 item, const wchar_t *title);
void DlgBrowseProgram(Dialog *dlg, i32 item, const wchar_t *title);
HBRUSH DlgCtlColor(HDC dc, bool isEditOrList);
i32 DlgScale(i32 px);
LRESULT CALLBACK DlgWndProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

void DlgCancelToolDrag(Document *doc);
