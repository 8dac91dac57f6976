// Tabs and menu state: adding, showing and closing document tabs and the Browse tab, the
// list of tabs as the menus show it, the theme switch, and the refresh of the menu bar.
#pragma once
#include <windows.h>

#include "engine/document.h"

// One entry of the tabs list: -1 for the Browse tab, else an index into gApp.docs.
struct TabListEntry {
    i32 index;
    wchar_t name[96];
};

void MainRefreshMenus();
i32 TabGetList(TabListEntry *entries, i32 maximum);
void TabActivate(i32 index);
void TabShowBrowse();
void TabSelect(i32 index);
void TabCloseBrowse();
void TabCloseDocumentAt(i32 index);
void TabCloseDocument(i32 index);
void TabClose(i32 index);
void TabCloseAll();
void TabAddDocument(Document *doc);
void MainSetTheme(i32 mode);
BOOL CALLBACK MainThemeChildProc(HWND hwnd, LPARAM lp);
