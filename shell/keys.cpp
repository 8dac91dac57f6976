// Keyboard shortcuts outside the accelerator table (tool letters, brush size, zoom, colours,
// Delete and Backspace, Tab between tabs, Enter and Esc, arrow nudges) and the settings reset.
#include "shell/keys.h"

#include "engine/settings.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/startup.h"
#include "shell/tabs.h"


// Tool letters: the tool, and the tool with Shift (-1: Shift is ignored).
struct ToolLetter {
    char key;
    i32 tool, shifted;
};
static const ToolLetter kToolKeys[] = {
    {'M', 0, 1},   {'L', 2, 18},  {'W', 19, -1}, {'V', 3, -1},  {'C', 4, -1},
    {'I', 5, -1},  {'G', 6, -1},  {'B', 7, -1},  {'E', 8, -1},  {'R', 9, -1},
    {'S', 10, -1}, {'P', 20, -1}, {'O', 24, 25}, {'K', 21, -1}, {'J', 22, 23},
    {'T', 15, -1}, {'N', 11, 14}, {'U', 12, 13}, {'Z', 16, -1}, {'H', 17, -1},
};

u32 MainModifierKeys() {
    u32 mods = 0;
    if (GetKeyState(VK_SHIFT) & 0x8000) mods |= KeyShift;
    if (GetKeyState(VK_CONTROL) & 0x8000) mods |= KeyCtrl;
    if (GetKeyState(VK_MENU) & 0x8000) mods |= KeyAlt;
    return mods;
}

// ] and [: the step depends on the size before the change.
static void StepBrushSize(bool up) {
    i32 size = gTool.current.size;
    i32 step = size <= 9 ? 1 : size <= 49 ? 5 : 10;
    size += up ? step : -step;
    gTool.current.size = ClampI(size, 1, 500);
    OptionsBarRebuild();
    if (gApp.canvasWnd) InvalidateRect(gApp.canvasWnd, nullptr, FALSE);
}

// Tab and Shift+Tab: the Browse tab, when open, comes after the last document in the cycle.
static void CycleTabs(bool back) {
    i32 n = gApp.docCount + (gApp.browseOpen ? 1 : 0);
    if (n < 2) return;
    i32 position = gApp.activeTab >= 0 ? gApp.activeTab : gApp.docCount;
    i32 next = back ? (position + n - 1) % n : (position + 1) % n;
    if (next == gApp.docCount) {
        if (gApp.browseOpen) TabShowBrowse();
    } else if (next < gApp.docCount) {
        TabActivate(next);
    }
}

bool MainHandleKey(u32 key, u32 mods) {
    if (mods & KeyCtrl) return false;
    Document *doc = MainActiveDocument();
    for (const ToolLetter &t : kToolKeys) {
        if ((u32)t.key != key) continue;
        if (mods & KeyAlt) return false;
        ToolboxSelectTool((mods & KeyShift) && t.shifted >= 0 ? t.shifted : t.tool);
        return true;
    }
    switch (key) {
    case VK_OEM_6:
    case VK_OEM_4:
        StepBrushSize(key == VK_OEM_6);
        return true;
    case VK_OEM_PLUS:
    case VK_ADD:
        ViewZoomIn();
        return true;
    case VK_OEM_MINUS:
    case VK_SUBTRACT:
        ViewZoomOut();
        return true;
    case 'X':
        RunCommand(CmdSwapColors);
        return true;
    case 'D':
        RunCommand(CmdResetColors);
        return true;
    case VK_BACK:
    case VK_DELETE:
        if (!doc) return true;
        if (ToolPolygonActive())
            ToolPolygonUndoPoint(doc);
        else
            RunCommand((mods & KeyAlt) ? CmdFillForeground : CmdClear);
        return true;
    case VK_TAB:
        CycleTabs(mods & KeyShift);
        return true;
    case VK_RETURN:
        if (doc) {
            ToolKey(doc, VK_RETURN);
            PanelRefresh(RefreshButtons);
        }
        return true;
    case VK_ESCAPE:
        if (doc) {
            if (ToolGetOverlay()->cropShown)
                ToolCropCancel(doc);
            else
                ToolCancel(doc);
            ToolKey(doc, VK_ESCAPE);
            PanelRefresh(RefreshButtons);
        }
        return true;
    case VK_LEFT:
    case VK_RIGHT:
    case VK_UP:
    case VK_DOWN: {
        if (!doc || gTool.tool != ToolIdMove || (mods & KeyAlt)) return false;
        i32 step = (mods & KeyShift) ? 10 : 1;
        i32 dx = key == VK_LEFT ? -step : key == VK_RIGHT ? step : 0;
        i32 dy = key == VK_UP ? -step : key == VK_DOWN ? step : 0;
        if (ToolMoveNudge(doc, dx, dy)) {
            PanelRefresh(RefreshLayers | RefreshButtons | RefreshTabs);
            MainRefreshMenus();
        }
        return true;
    }
    }
    return false;
}

// Keys whose values survive the reset, read before and written back after it.
static const wchar_t *const kKeptKeys[7][2] = {
    {L"Browse", L"DefaultDir"}, {L"Browse", L"ShowHidden"}, {L"View", L"StartBrowse"}, {L"View", L"Ruler"},
    {L"View", L"Grid"},         {L"External", L"Upscayl"},  {L"External", L"Photoshop"},
};

// A stored value whole, however long, in a buffer the caller frees with XFree; null when the
// key is absent. U+0001 is no character a stored value holds: reading it back as the whole
// value means the key is not there.
static wchar_t *ReadWholeValue(const wchar_t *section, const wchar_t *key) {
    static const wchar_t kAbsent[] = L"\x0001";
    // The profile functions cut the value at the buffer's size less one character: a value
    // that fills the buffer is read again into one twice as large.
    const u32 limit = 1u << 20;
    for (u32 capacity = 260;; capacity *= 2) {
        wchar_t *buf = (wchar_t *)XMalloc(capacity * sizeof(wchar_t));
        u32 n = IniGetString(section, key, buf, capacity, kAbsent);
        if (n + 1 < capacity || capacity >= limit) {
            if (wcscmp(buf, kAbsent) == 0) {
                XFree(buf);
                return nullptr;
            }
            return buf;
        }
        XFree(buf);
    }
}

void MainResetAllSettings(HWND owner) {
    static const wchar_t kCaption[] = L"Reset all settings";
    int answer =
        PostedFilterMessageBox(owner,
                               L"Reset every remembered value to its first-launch default?\n\n"
                               L"This covers all tool options (brush sizes, hardness, and so on), the values "
                               L"remembered by every effect, layer effect and dialog, colors, theme, slideshow, print, "
                               L"batch, Browse view and the History panel.\n\n"
                               L"The settings in this Settings window and your recent files are kept. This cannot be "
                               L"undone.",
                               kCaption, MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2);
    if (answer != IDYES) return;
    IniBatchBegin();
    // Each kept value, or null when its key is absent.
    wchar_t *values[7];
    for (i32 i = 0; i < 7; i++) values[i] = ReadWholeValue(kKeptKeys[i][0], kKeptKeys[i][1]);
    static const wchar_t *const kKeptSections[] = {L"Recent", L"Paths", L"Window"};
    IniResetExcept(kKeptSections, 3);
    for (i32 i = 0; i < 7; i++) {
        if (values[i]) IniSetString(kKeptKeys[i][0], kKeptKeys[i][1], values[i]);
        XFree(values[i]);
    }
    ToolResetSettings();
    ToolSaveSettings();
    gApp.smooth = 1;
    IniSetInt(L"View", L"Smooth", 1);
    CanvasInvalidateAll();
    if (HistoryPanelIsShown())
        IniSetInt(L"History", L"Panel", 1);
    else
        HistoryPanelToggle();
    RulerResetUnit();
    BrowseResetSettings();
    PrintForgetSettings();
    MainSetTheme(2);
    OptionsBarRebuild();
    ColorPanelSync();
    MainRefreshMenus();
    MainLayout();
    if (gApp.mainWnd) RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    IniBatchEnd();
    PostedFilterMessageBox(owner, L"All settings are back to their first-launch values.", kCaption,
                           MB_OK | MB_ICONINFORMATION);
}
