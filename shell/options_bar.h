// The tool options bar (window class VLOpts): the current tool's settings as sliders, check
// boxes, drop-down boxes and buttons, and a hint; each control edits one field of the working
// copy of the tool's settings in place.
#pragma once
#include <windows.h>

#include "engine/util.h"

enum : u32 {
    OptionsHint = 0,
    OptionsSlider = 1,
    OptionsCheck = 2,
    OptionsDropDown = 3,
    OptionsButton = 4,
};

struct OptionsBarControl {
    u32 kind;
    const wchar_t *label;
    i32 *value;
    i32 minimum, maximum;
    const wchar_t *const *items;
    const i32 *valueMap;
    i32 itemCount;
    u32 command;
    Rect control;
    Rect active;
};

enum : i32 { OptionsBarCapacity = 20 };

void OptionsBarRebuild();
// Append one control; at the capacity they change the last one instead.
void OptionsBarAddButton(const wchar_t *label, u32 command);
void OptionsBarAddDropDown(const wchar_t *label, i32 *value, const wchar_t *const *items, i32 count, const i32 *map);
// The controls of the current tool, laid out for the bar's last paint.
const OptionsBarControl *OptionsBarControls(i32 *count);
// Lays the controls out for a bar height (text widths measured with fontUi).
void OptionsBarLayout(HDC dc, i32 height);
i32 OptionsBarHitTest(i32 x, i32 y);
// Sets a slider's value from a pointer x; fine is true while Shift or Ctrl is held.
void OptionsBarSliderDrag(i32 control, i32 x, bool fine);
// The slider's filled length for its value.
i32 OptionsBarSliderFill(const OptionsBarControl &c);
// The drop-down entry shown for the field's value.
i32 OptionsBarDropDownIndex(const OptionsBarControl &c);
// The control being dragged, -1 for none.
i32 OptionsBarDragged();
LRESULT CALLBACK OptionsBarWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void OptionsBarPaint(HWND hwnd, HDC dc, Rect client);
