// Prompts and small dialogs: each takes in/out values, writes them back only on OK and returns
// true on OK.
#pragma once
#include <windows.h>

#include "engine/util.h"

struct SaveOptions;

// Upscayl models in the order of the dialog's list: the names shown and the ids passed on.
extern const wchar_t *const gUpscaylModelNames[7];
extern const wchar_t *const gUpscaylModelIds[7];

i32 DlgAskYesNoCancel(HWND owner, const wchar_t *text, const wchar_t *caption);
bool DlgNumberPrompt(HWND owner, const wchar_t *title, const wchar_t *label, double *value, double min,
                     double max, i32 decimals, u8 remember);
bool DlgAskNumberRemembered(HWND owner, const wchar_t *title, const wchar_t *label, double *value,
                            double min, double max, i32 decimals);
bool DlgAskNumber(HWND owner, const wchar_t *title, const wchar_t *label, double *value, double min,
                  double max, i32 decimals);
bool DlgFeather(HWND owner, double *radius, const wchar_t *title);
bool DlgSlideshow(HWND owner, i32 *seconds, i32 *startOnFirst, i32 *transition);
bool DlgText(HWND owner, wchar_t *text, i32 capacity, wchar_t *face, i32 *size, i32 *bold, i32 *italic,
             i32 *underline, u32 *colour);
i32 DlgAbout(HWND owner);
bool DlgSaveOptions(HWND owner, SaveOptions *options);
bool DlgScreenCapture(HWND owner, i32 *mode, i32 *delay, u8 *includeCursor);
bool DlgOpenHdr(HWND owner, float *exposure);
bool DlgUpscayl(HWND owner, const wchar_t *paragraph, i32 *scale, i32 *model, u8 *tta);
bool DlgConfirmCloseAll(HWND owner);
void DlgOpenTabs(HWND owner);
void DlgAboutSystemName(const wchar_t *product, const wchar_t *displayVersion, const wchar_t *build,
                        wchar_t *out, size_t capacity);
