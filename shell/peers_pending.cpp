// Stand-ins for the functions of shell/peers.h that have not landed yet, and the commands that
// stay disabled until they do. A stand-in does nothing a user could mistake for the feature:
// the commands that need one are refused by IsCommandEnabled and greyed in the menus.
// Blocks are grouped by the component that will replace them; delete yours when it lands.
#include "shell/peers.h"

#include <cstdio>

// Commands whose actions are stand-ins, as ranges of ids (inclusive), by owner.
static const u32 kPendingCommands[][2] = {
    // Open, save, recent files, clipboard.
    {1001, 1001}, {1003, 1004}, {1050, 1057}, {1102, 1105},
    // Canvas: zoom and ruler.
    {1200, 1204}, {1210, 1210},
    // Crop and layer transform Apply/Cancel.
    {1800, 1803},
    // History panel.
    {1214, 1214},
    // Dialogs: the open-tabs list.
    {1910, 1910},
    // Printing and batch conversion.
    {1006, 1007},
    // Capture, external programs, full-screen view and slideshow.
    {1008, 1011}, {1211, 1212}, {1313, 1314},
};

bool CommandPending(u32 id) {
    for (const auto &r : kPendingCommands)
        if (id >= r[0] && id <= r[1]) return true;
    return false;
}

// ---- Canvas window, view, scroll bars and rulers ------------------------------------------
void CanvasRegisterClasses() {}
HWND CanvasCreate(HWND) { return nullptr; }
void CanvasLayout(Rect) {}
void CanvasHide() {}
void CanvasInvalidateAll() {}
void CanvasInvalidateImageRect(Document *, Rect) {}
void CanvasRepaint() {}
void CanvasRefit() {}
void CanvasSyncScrollBars() {}
void ViewFit(Document *, u8) {}
void ViewZoomIn() {}
void ViewZoomOut() {}
void ViewFitToWindow() {}
void ViewZoom100() {}
void ViewActualPixels() {}
void RulerCreate() {}
void RulerToggle() {}
bool RulerIsVisible() { return false; }
void RulerRefreshFonts() {}
void RulerResetUnit() {}
PointerReadout gPointerReadout;
void ViewSetZoomAt(Document *, double, i32, i32) {}

// ---- Crop and the interactive layer transforms ---------------------------------------------
void ToolCropApply(Document *) {}
void ToolCropCancel(Document *) {}
bool XformIsActive() { return false; }
void XformApply() {}
void XformCancel() {}

// ---- Docked panels -------------------------------------------------------------------------
void OptionsBarRebuild() {}
// Until the toolbox lands: the tool and its settings change, nothing is repainted.
void ToolboxSelectTool(i32 tool) {
    if (tool < 0 || tool >= ToolIdCount) return;
    ToolSwitchSettings(gTool.tool, tool);
    gTool.tool = tool;
}
void ColorPanelColorsChanged() {}
void ColorPanelSync() {}
void HistoryPanelCreate() {}
void HistoryPanelToggle() {}
bool HistoryPanelIsShown() { return false; }
void HistoryPanelSync() {}
void HistoryPanelInvalidate() {}

// ---- Open, save, close prompt, clipboard ---------------------------------------------------
bool FileOpenPath(HWND, const wchar_t *) { return false; }
void FileOpenDialog(HWND) {}
bool FileSave(HWND, Document *, bool) { return false; }
// The close prompt as the user will see it; Yes needs saving, which has not landed, so it
// keeps the document open.
bool FileConfirmClose(HWND owner, Document *doc) {
    if (!doc->modified) return true;
    wchar_t text[256];
    swprintf(text, 256, L"Save changes to \"%ls\" before closing?", doc->title);
    int answer = MessageBoxW(owner, text, L"Velmora", MB_YESNOCANCEL | MB_ICONQUESTION);
    if (answer == IDNO) return true;
    if (answer == IDYES) return FileSave(owner, doc, false);
    return false;
}
void ClipCopy(HWND, bool) {}
void ClipPaste(HWND, bool) {}

// ---- Browse tab ------------------------------------------------------------------------------
void BrowseRegisterClasses() {}
HWND BrowseCreate(HWND) { return nullptr; }
bool BrowseNavigate(const wchar_t *) { return false; }
void BrowseLayout() {}
void BrowseRefresh() {}
void BrowseResetHistory() {}
void BrowseThemeChanged() {}
void BrowseResetSettings() {}
void BrowseShowHiddenChanged() {}

// ---- Dialogs ---------------------------------------------------------------------------------
void DlgOpenTabs(HWND) {}
i32 DlgBatchConversion(HWND) { return 1; }

// ---- Printing, capture, external programs, full-screen view -----------------------------------
void PrintDocument(HWND, Document *) {}
void CaptureScreen(i32, u32, bool) {}
void ExtLoadPaths() {}
bool ExtIsUpscaylRunning() { return false; }
bool ExtCanUpscayl(Document *) { return false; }
bool ExtCanEditInPhotoshop(Document *) { return false; }
void ExtRunUpscayl(HWND, Document *) {}
void ExtEditInPhotoshop(HWND, Document *) {}
void ExtOnUpscaylDone(HWND, UpscaylResult *) {}
void FullViewShow() {}
void SlideshowStart() {}
