// What the shell calls in the other subsystems: the canvas and tools, the panels, files and
// the Browse tab, the dialogs, printing, capture, the external programs, the full-screen view
// and the manual.
//
// Functions that have not landed yet are declared in the blocks below and stand in with
// peers_pending.cpp, which also lists the commands that stay disabled until they land
// (CommandPending). A component that lands a function declares it in its own header and
// includes that header here, deletes the declaration from its block, deletes the stand-in
// and takes its commands off the pending list.
#pragma once
#include <windows.h>

#include "engine/document.h"
#include "engine/colordepth.h"
#include "engine/resize.h"
#include "canvas/tool_select.h"
#include "canvas/tools.h"
#include "dialogs/effect_dlg.h"
#include "dialogs/geometry_dlgs.h"
#include "dialogs/layer_props.h"
#include "dialogs/lensflare_dlg.h"
#include "dialogs/settings_dlg.h"
#include "dialogs/prompts.h"
#include "files/codecs.h"
#include "shell/manual.h"
#include "shell/panels.h"
#include "shell/statusbar.h"

// True while a command's action belongs to a function that is still a stand-in.
bool CommandPending(u32 id);

// ---- Canvas window, view, scroll bars and rulers ------------------------------------------
void CanvasRegisterClasses();
HWND CanvasCreate(HWND parent);
void CanvasLayout(Rect area);
void CanvasHide();
void CanvasInvalidateAll();
void CanvasInvalidateImageRect(Document *doc, Rect r);
void CanvasRepaint();
void CanvasRefit();
void CanvasSyncScrollBars();
void ViewFit(Document *doc, u8 noEnlarge);
void ViewZoomIn();
void ViewZoomOut();
void ViewFitToWindow();
void ViewZoom100();
void ViewActualPixels();
void RulerCreate();
void RulerToggle();
bool RulerIsVisible();
void RulerRefreshFonts();
void RulerResetUnit();
// The composite pixel under the pointer, kept by the canvas for the status bar.
struct PointerReadout {
    u32 colour;   // 0xAARRGGBB, 0 outside the image
    u8 inside;
    i32 y;        // image pixel row
    i32 x;        // image pixel column
};
extern PointerReadout gPointerReadout;
void ViewSetZoomAt(Document *doc, double zoom, i32 anchorX, i32 anchorY);

// ---- Crop and the interactive layer transforms ---------------------------------------------
void ToolCropApply(Document *doc);
void ToolCropCancel(Document *doc);
bool XformIsActive();
void XformApply();
void XformCancel();

// ---- Docked panels -------------------------------------------------------------------------
void OptionsBarRebuild();
void ToolboxSelectTool(i32 tool);
void ColorPanelColorsChanged();
void ColorPanelSync();
void HistoryPanelCreate();
void HistoryPanelToggle();
bool HistoryPanelIsShown();
void HistoryPanelSync();
void HistoryPanelInvalidate();

// ---- Open, save, close prompt, clipboard ---------------------------------------------------
bool FileOpenPath(HWND owner, const wchar_t *path);
void FileOpenDialog(HWND owner);
bool FileSave(HWND owner, Document *doc, bool saveAs);
bool FileConfirmClose(HWND owner, Document *doc);
void ClipCopy(HWND owner, bool cut);
void ClipPaste(HWND owner, bool asNewImage);

// ---- Browse tab ------------------------------------------------------------------------------
void BrowseRegisterClasses();
HWND BrowseCreate(HWND parent);
bool BrowseNavigate(const wchar_t *folder);
void BrowseLayout();
void BrowseRefresh();
void BrowseResetHistory();
void BrowseThemeChanged();
void BrowseResetSettings();
void BrowseShowHiddenChanged();

// ---- Dialogs ---------------------------------------------------------------------------------
i32 DlgBatchConversion(HWND owner);

// ---- Printing, capture, external programs, full-screen view -----------------------------------
struct UpscaylResult;
void PrintDocument(HWND owner, Document *doc);
void CaptureScreen(i32 mode, u32 delayMs, bool includeCursor);
void ExtLoadPaths();
bool ExtIsUpscaylRunning();
bool ExtCanUpscayl(Document *doc);
bool ExtCanEditInPhotoshop(Document *doc);
void ExtRunUpscayl(HWND owner, Document *doc);
void ExtEditInPhotoshop(HWND owner, Document *doc);
void ExtOnUpscaylDone(HWND mainWnd, UpscaylResult *result);
void FullViewShow();
void SlideshowStart();
