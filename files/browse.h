// The Browse tab: a folder's images as a grid of thumbnails beside a folder tree and a preview
// pane, with navigation, sorting, tile sizes and opening into document tabs.
#pragma once
#include <windows.h>

#include "engine/util.h"

// One grid cell: a file or a folder of the current folder. The thumbnail and the cell bitmap
// are owned by the item; the workers fill thumb, the sizes and state under the Browse lock.
struct BrowseItem {
    wchar_t path[260];
    u8 folder;
    u64 size;            // bytes, 0 for folders
    FILETIME written;
    FILETIME created;
    u32 *thumb;          // opaque thumbnail pixels (malloc), null when none
    i32 thumbWidth, thumbHeight;
    i32 fullWidth, fullHeight;  // the image's own size, 0 until a loader reported it
    HBITMAP cellBitmap;  // the thumbnail as last drawn (top-down 32-bit DIB), null when none
    i32 cellBitmapWidth, cellBitmapHeight;
    i32 state;           // 0 none, 1 loading, 2 ready, 3 failed
    u8 selected;
};

void BrowseRegisterClasses();
HWND BrowseCreate(HWND parent);
bool BrowseNavigate(const wchar_t *folder);
void BrowseResetHistory();
void BrowseRefresh();
void BrowseShowHiddenChanged();
void BrowseLayout();
void BrowsePaintSwitched();
void BrowseThemeChanged();
void BrowseResetSettings();
void BrowseBack();
void BrowseForward();
bool BrowseGridTakesKey(HWND focus, u32 vk, bool ctrl);
void BrowseStartWork();
void BrowseStopWork();
void BrowseShutdown();
