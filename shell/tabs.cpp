// Tabs and menu state. The tab state itself lives in gApp: docs, docCount, activeTab and
// browseOpen; the Browse tab is listed before the documents with the index -1.
#include "shell/tabs.h"

#include <cstdio>

#include "engine/settings.h"
#include "engine/undo.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/mainwnd.h"
#include "shell/peers.h"
#include "shell/startup.h"
#include "shell/statusbar.h"
#include "shell/theme.h"

// Menu items greyed by IsCommandEnabled, in this order.
static const u32 kEnableList[][2] = {
    {1003, 1006}, {1100, 1104}, {1106, 1109}, {1150, 1156}, {1200, 1204}, {1300, 1314},
    {1400, 1408}, {1410, 1410}, {1409, 1409}, {1411, 1412}, {1450, 1461}, {1211, 1212},
    {1500, 1508}, {1510, 1516},
};

// Copies text with every "&" doubled so that a menu shows it once; always terminated.
static void DoubleAmpersands(wchar_t *out, size_t capacity, const wchar_t *text) {
    size_t n = 0;
    for (const wchar_t *p = text; *p && n + 1 < capacity; p++) {
        if (*p == L'&') {
            if (n + 2 >= capacity) break;
            out[n++] = L'&';
        }
        out[n++] = *p;
    }
    out[n] = 0;
}

static void Check(u32 id, bool on) {
    CheckMenuItem(gMenus.bar, id, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
}

static void RefreshTabsMenu() {
    while (GetMenuItemCount(gMenus.tabs) > 0) DeleteMenu(gMenus.tabs, 0, MF_BYPOSITION);
    TabListEntry entries[9];
    i32 count = TabGetList(entries, 9);
    for (i32 k = 1; k <= count; k++) {
        wchar_t name[192], text[200];
        DoubleAmpersands(name, 190, entries[k - 1].name);
        swprintf(text, 200, L"&%d  %ls", k, name);
        UINT flags = MF_STRING | (entries[k - 1].index == gApp.activeTab ? MF_CHECKED : 0);
        AppendMenuW(gMenus.tabs, flags, 1899 + k, text);
    }
    if (gApp.docCount + (gApp.browseOpen ? 1 : 0) > 9) {
        AppendMenuW(gMenus.tabs, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(gMenus.tabs, MF_STRING, 1910, L"&More\u2026");
    }
    i32 state = (gApp.docCount + (gApp.browseOpen ? 1 : 0) > 0 && !XformIsActive()) ? 1 : 0;
    if (state != gMenus.tabsState) {
        EnableMenuItem(gMenus.bar, gMenus.tabsPosition, MF_BYPOSITION | (state ? MF_ENABLED : MF_GRAYED));
        gMenus.tabsState = state;
        if (gApp.mainWnd) DrawMenuBar(gApp.mainWnd);
    }
}

static void RefreshRecentMenu() {
    while (GetMenuItemCount(gMenus.recent) > 0) DeleteMenu(gMenus.recent, 0, MF_BYPOSITION);
    if (gApp.recentCount == 0) {
        AppendMenuW(gMenus.recent, MF_STRING | MF_GRAYED, 0, L"(empty)");
        return;
    }
    for (i32 k = 1; k <= gApp.recentCount && k <= 8; k++) {
        wchar_t path[530], text[540];
        DoubleAmpersands(path, 530, gApp.recent[k - 1]);
        swprintf(text, 540, L"&%d  %ls", k, path);
        AppendMenuW(gMenus.recent, MF_STRING, 1049 + k, text);
    }
}

void MainRefreshMenus() {
    if (!gMenus.bar) return;
    Document *doc = MainActiveDocument();
    MainSetMenuItemText(gMenus.bar, 1100, L"&Undo", doc && UndoCanUndo(doc) ? UndoLabelForUndo(doc) : nullptr,
                        L"Ctrl+Z");
    MainSetMenuItemText(gMenus.bar, 1101, L"&Redo", doc && UndoCanRedo(doc) ? UndoLabelForRedo(doc) : nullptr,
                        L"Ctrl+Y");
    for (const auto &r : kEnableList)
        for (u32 id = r[0]; id <= r[1]; id++)
            EnableMenuItem(gMenus.bar, id, MF_BYCOMMAND | (IsCommandEnabled(id) ? MF_ENABLED : MF_GRAYED));
    RefreshTabsMenu();
    bool blur = doc && !XformIsActive();
    EnableMenuItem(gMenus.effects, 0, MF_BYPOSITION | (blur ? MF_ENABLED : MF_GRAYED));
    Check(1205, gApp.smooth);
    Check(1214, HistoryPanelIsShown());
    HistoryPanelSync();
    Check(1213, MainGetStartBrowse());
    Check(1210, RulerIsVisible());
    Check(1209, gApp.grid);
    CheckMenuRadioItem(gMenus.bar, 1206, 1208, 1206 + (u32)gApp.themeMode, MF_BYCOMMAND);
    RefreshRecentMenu();
    PanelRefresh(RefreshButtons);
}

i32 TabGetList(TabListEntry *entries, i32 maximum) {
    i32 n = 0;
    if (gApp.browseOpen && maximum >= 1) {
        entries[n].index = -1;
        CopyWide(entries[n].name, 96, L"Browse");
        n++;
    }
    for (i32 i = 0; i < gApp.docCount && n < maximum; i++, n++) {
        entries[n].index = i;
        swprintf(entries[n].name, 96, L"%.88ls%ls", gApp.docs[i]->title, gApp.docs[i]->modified ? L" *" : L"");
    }
    return n;
}

// The common tail of every tab change. When the Browse tab comes or goes, the windows of the tab
// that goes are hidden, and those of the tab that comes placed and shown, while the main window
// draws nothing: hiding and showing a window erases and paints what it uncovers at once, and the
// Browse tab's controls draw themselves as they are placed, each put on the screen by itself
// while the rest of the switch (a long one on a busy machine) goes on beside the old picture.
// Once everything stands, the whole window waits for its paint, which follows at once, the view
// of the new tab first. A change between documents (or from or to the empty window) keeps the
// same windows in their places: only what shows the document is repainted (the canvas, the
// panels the refresh names), not the toolbox, the colour panel and the frame around them.
static void ShowCurrentTab() {
    StatusBarActiveDocumentChanged();
    const bool browseWasShown = gApp.browseWnd && IsWindowVisible(gApp.browseWnd);
    const bool browseShown = gApp.activeTab < 0 && gApp.browseOpen;
    const bool quiet = gApp.mainWnd && IsWindowVisible(gApp.mainWnd) && browseWasShown != browseShown;
    if (quiet) SendMessageW(gApp.mainWnd, WM_SETREDRAW, FALSE, 0);
    MainLayout();
    CanvasInvalidateAll();
    PanelRefresh(RefreshLayers | RefreshButtons | RefreshStatusPointer | RefreshStatusView | RefreshTabs);
    OptionsBarRebuild();
    MainUpdateTitle();
    MainRefreshMenus();
    if (quiet) {
        SendMessageW(gApp.mainWnd, WM_SETREDRAW, TRUE, 0);
        RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
        if (gApp.activeTab < 0 && gApp.browseOpen) BrowsePaintSwitched();
    }
    if (MainActiveDocument() && gApp.canvasWnd) SetFocus(gApp.canvasWnd);
    MainPaintNow();
}

void TabActivate(i32 index) {
    if (Document *doc = MainActiveDocument()) {
        if (XformIsActive()) XformCancel();
        if (ToolIsDragging()) ToolCancel(doc);
        if (ToolGetOverlay()->cropShown) ToolCropCancel(doc);
    }
    gApp.activeTab = index;
    ShowCurrentTab();
}

// From shell32; its header also declares a FileOpenDialog class, which clashes with ours.
extern "C" HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
enum { FolderMyPictures = 0x27 };

static bool IsFolder(const wchar_t *path) {
    DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The folder the Browse tab shows when it opens: the default folder of the settings, the last
// folder, My Pictures, or the root of drive C.
static void BrowseFirstFolder(wchar_t *out) {
    wchar_t folder[260];
    IniGetString(L"Browse", L"DefaultDir", folder, 260, L"");
    if (folder[0] && IsFolder(folder)) {
        CopyWide(out, 260, folder);
        return;
    }
    if (gApp.lastDir[0] && GetFileAttributesW(gApp.lastDir) != INVALID_FILE_ATTRIBUTES) {
        CopyWide(out, 260, gApp.lastDir);
        return;
    }
    if (SUCCEEDED(SHGetFolderPathW(nullptr, FolderMyPictures, nullptr, 0, folder))) {
        CopyWide(out, 260, folder);
        return;
    }
    CopyWide(out, 260, L"C:\\");
}

void TabShowBrowse() {
    if (Document *doc = MainActiveDocument())
        if (ToolIsDragging()) ToolCancel(doc);
    bool wasOpen = gApp.browseOpen;
    gApp.activeTab = -1;
    gApp.browseOpen = 1;
    if (!wasOpen) {
        BrowseStartWork();
        wchar_t folder[260];
        BrowseFirstFolder(folder);
        BrowseNavigate(folder);
    }
    ShowCurrentTab();
}

void TabSelect(i32 index) {
    if (index < 0)
        TabShowBrowse();
    else if (index < gApp.docCount)
        TabActivate(index);
}

// Every way the Browse tab closes: its history is forgotten and its thumbnail and preview
// loads stop at once.
static void EndBrowseTab() {
    gApp.browseOpen = 0;
    BrowseResetHistory();
    BrowseStopWork();
}

void TabCloseBrowse() {
    if (!gApp.browseOpen) return;
    EndBrowseTab();
    StatusBarSetText(nullptr);
    if (gApp.docCount > 0) {
        TabActivate(0);
        return;
    }
    gApp.activeTab = -1;
    ShowCurrentTab();
}

void TabCloseDocumentAt(i32 index) {
    Document *doc = gApp.docs[index];
    // A Layer Rotate or Layer Resize belongs to one document: closing another tab leaves it
    // running.
    if (XformIsActive() && gXform.document == doc) XformCancel();
    if (!FileConfirmClose(gApp.mainWnd, doc)) return;
    // The prompt ran a modal loop: find the document again.
    index = -1;
    for (i32 i = 0; i < gApp.docCount; i++)
        if (gApp.docs[i] == doc) index = i;
    if (index < 0) return;
    // Still running here means it belongs to another document, and the tool cancel would end it.
    if (ToolIsDragging() && !XformIsActive()) ToolCancel(doc);
    if (ToolGetOverlay()->cropShown) ToolCropCancel(doc);
    bool wasActive = index == gApp.activeTab;
    for (i32 i = index; i + 1 < gApp.docCount; i++) gApp.docs[i] = gApp.docs[i + 1];
    gApp.docCount--;
    if (index < gApp.activeTab) gApp.activeTab--;
    DocDestroy(doc);
    if (wasActive) {
        if (gApp.docCount == 0) {
            gApp.activeTab = -1;
            TabShowBrowse();
            return;
        }
        gApp.activeTab = index < gApp.docCount - 1 ? index : gApp.docCount - 1;
    }
    ShowCurrentTab();
}

void TabCloseDocument(i32 index) {
    if (index >= 0 && index < gApp.docCount) TabCloseDocumentAt(index);
}

void TabClose(i32 index) {
    if (index >= 0 && index < gApp.docCount) {
        TabCloseDocumentAt(index);
    } else if (index == -1 && gApp.browseOpen) {
        if (gApp.activeTab >= 0) {
            EndBrowseTab();
            MainLayout();
        } else {
            TabCloseBrowse();
        }
    }
}

void TabCloseAll() {
    while (gApp.docCount > 0) {
        i32 before = gApp.docCount;
        TabCloseDocumentAt(gApp.docCount - 1);
        if (gApp.docCount == before) return;
    }
    if (gApp.browseOpen) TabCloseBrowse();
}

void TabAddDocument(Document *doc) {
    if (!doc) return;
    if (gApp.docCount == gApp.docCapacity) {
        gApp.docCapacity = gApp.docCapacity ? gApp.docCapacity * 2 : 8;
        gApp.docs = (Document **)XRealloc(gApp.docs, (size_t)gApp.docCapacity * sizeof(Document *));
    }
    if (!doc->path[0] && doc->untitledNumber == 0) {
        doc->untitledNumber = ++gApp.untitledCounter;
        DocUpdateTitle(doc);
    }
    gApp.docs[gApp.docCount++] = doc;
    doc->shown = 1;  // from now on its changes notify the shell
    doc->fitMode = 1;
    TabActivate(gApp.docCount - 1);
    if (gApp.mainWnd && IsIconic(gApp.mainWnd)) ShowWindow(gApp.mainWnd, SW_RESTORE);
}

BOOL CALLBACK MainThemeChildProc(HWND hwnd, LPARAM) {
    ThemeApplyToControl(hwnd);
    return TRUE;
}

void MainSetTheme(i32 mode) {
    gApp.themeMode = mode;
    IniSetInt(L"View", L"Theme", mode);
    ThemeLoadPalette();
    ThemeCreateBrushes();
    if (gApp.mainWnd) {
        ThemeApplyToWindow(gApp.mainWnd);
        EnumChildWindows(gApp.mainWnd, MainThemeChildProc, 0);
        CanvasInvalidateAll();
        PanelFontsChanged();
        BrowseThemeChanged();
        HistoryPanelInvalidate();
        RulerRefreshFonts();
        ManualApplyTheme();
        DrawMenuBar(gApp.mainWnd);
        RedrawWindow(gApp.mainWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN);
    }
    MainRefreshMenus();
    MainPaintNow();
}
