// The Browse tab's host window with its toolbar row, the item list of the current folder,
// navigation with its history, and the folder tree.
#include "files/browse_p.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <cstdlib>
#include <cwchar>

#include "dialogs/dialog.h"
#include "engine/platform.h"
#include "engine/settings.h"
#include "files/codec/thumb_budget.h"
#include "files/fileops.h"
#include "shell/app.h"
#include "shell/icons.h"
#include "shell/panels.h"
#include "shell/posted_filter.h"
#include "shell/statusbar.h"
#include "shell/theme.h"

// From shell32; its header also declares a FileOpenDialog class, which clashes with ours.
extern "C" HRESULT WINAPI SHGetFolderPathW(HWND owner, int folder, HANDLE token, DWORD flags, LPWSTR path);
enum { FolderDesktop = 0x10, FolderDocuments = 0x05, FolderPictures = 0x27, FolderProfile = 0x28 };

BrowseState gBrowse;

static const wchar_t *const kSortNames[5] = {L"Name", L"Newest", L"Oldest", L"Largest", L"Smallest"};

// Owned copy of a tree item's folder, freed when the tree deletes the item.
struct TreeFolder {
    wchar_t path[260];
    u8 expanded;  // children listed once
};

// ---- Geometry and text -------------------------------------------------------------------------

BrowseHostLayout BrowseHostLayoutFor(i32 width, i32 height, u32 dpi) {
    BrowseHostLayout l = {};
    auto s = [dpi](i32 v) { return PanelScale(v, dpi); };
    i32 row = s(46), ch = s(28), y = (row - ch) / 2;
    auto at = [&](i32 x, i32 w) { return Rect{x, y, x + w, y + ch}; };
    l.back = at(s(8), s(66));
    l.forward = at(s(78), s(84));
    l.up = at(s(170), s(34));
    l.refresh = at(s(208), s(66));
    i32 right = width - s(8);
    l.open = at(right - s(76), s(76));
    l.slider = at(l.open.x0 - s(10) - s(120), s(120));
    l.sort = at(l.slider.x0 - s(10) - s(110), s(110));
    i32 pathLeft = s(282);
    l.path = Rect{pathLeft, y, MaxI(l.sort.x0 - s(10), pathLeft + s(80)), y + ch};
    i32 treeRight = s(240);
    l.tree = Rect{0, row, treeRight, height};
    if (width > s(980)) {
        l.grid = Rect{treeRight, row, l.path.x1, height};
        l.preview = Rect{l.path.x1, row, width, height};
        l.previewShown = 1;
    } else {
        l.grid = Rect{treeRight, row, MaxI(width, treeRight), height};
    }
    return l;
}

// "Ready (%ls image%ls)" with the count as FormatCount writes it.
void BrowseFormatStatus(wchar_t *out, size_t capacity, i32 images) {
    wchar_t number[32];
    FormatCount(number, 32, images);
    swprintf(out, capacity, L"Ready (%ls image%ls)", number, images == 1 ? L"" : L"s");
}

static i32 BrowseCompareItems(const BrowseItem *a, const BrowseItem *b, i32 order) {
    if (a->folder != b->folder) return a->folder ? -1 : 1;
    i32 c = 0;
    switch (order) {
    case BrowseSortNewest: c = -CompareFileTime(&a->written, &b->written); break;
    case BrowseSortOldest: c = CompareFileTime(&a->written, &b->written); break;
    case BrowseSortLargest: c = a->size > b->size ? -1 : a->size < b->size ? 1 : 0; break;
    case BrowseSortSmallest: c = a->size < b->size ? -1 : a->size > b->size ? 1 : 0; break;
    default: break;
    }
    if (c) return c;
    return _wcsicmp(PathFileName(a->path), PathFileName(b->path));
}

// ---- Settings and small helpers ----------------------------------------------------------------

static bool ShowHidden() {
    if (gBrowse.showHidden < 0) gBrowse.showHidden = IniGetInt(L"Browse", L"ShowHidden", 1) != 0;
    return gBrowse.showHidden != 0;
}

// Entries that are both hidden and system never show; either alone only with ShowHidden.
static bool AttributesListed(DWORD attributes) {
    bool hidden = attributes & FILE_ATTRIBUTE_HIDDEN, system = attributes & FILE_ATTRIBUTE_SYSTEM;
    if (hidden && system) return false;
    return !(hidden || system) || ShowHidden();
}

static bool IsDots(const wchar_t *name) { return !wcscmp(name, L".") || !wcscmp(name, L".."); }

// The folder that holds path, cut at the last backslash; a drive root keeps its backslash.
// False when path has no parent (it is a root or has no backslash).
static bool ParentFolder(const wchar_t *path, wchar_t *out) {
    CopyWide(out, 260, path);
    wchar_t *slash = wcsrchr(out, L'\\');
    if (!slash) return false;
    if (slash - out == 2) {
        if (slash[1] == 0) return false;
        slash[1] = 0;
    } else {
        *slash = 0;
    }
    return true;
}

static void ReadTileAndSort() {
    gBrowse.tile = ClampI(IniGetInt(L"Browse", L"Tile", BrowseTileDefault), BrowseTileMin, BrowseTileMax);
    i32 sort2 = IniGetInt(L"Browse", L"Sort2", -1);
    if (sort2 >= 0) {
        gBrowse.sort = MinI(sort2, BrowseSortSmallest);
    } else {
        i32 sort = IniGetInt(L"Browse", L"Sort", 0);
        gBrowse.sort = sort == 2 ? BrowseSortLargest : ClampI(sort, 0, BrowseSortSmallest);
    }
}

static void UpdateHistoryButtons() {
    if (gBrowse.back) EnableWindow(gBrowse.back, gBrowse.historyPos > 0);
    if (gBrowse.forward)
        EnableWindow(gBrowse.forward, gBrowse.historyPos >= 0 && gBrowse.historyPos < gBrowse.historyCount - 1);
}

void BrowseUpdateOpenButton() {
    if (gBrowse.open) EnableWindow(gBrowse.open, gBrowse.focus >= 0 && gBrowse.focus < gBrowse.count);
}

// ---- Listing -----------------------------------------------------------------------------------

static void FreeItemImages(BrowseItem *it) {
    free(it->thumb);
    it->thumb = nullptr;
    if (it->cellBitmap) DeleteObject(it->cellBitmap);
    it->cellBitmap = nullptr;
}

static BrowseItem *AppendItem() {
    if (gBrowse.count == gBrowse.capacity) {
        gBrowse.capacity = gBrowse.capacity ? gBrowse.capacity * 2 : 256;
        gBrowse.items = (BrowseItem *)XRealloc(gBrowse.items, (size_t)gBrowse.capacity * sizeof(BrowseItem));
    }
    BrowseItem *it = &gBrowse.items[gBrowse.count++];
    memset(it, 0, sizeof *it);
    return it;
}

static i32 gSortOrder;
static int CompareForSort(const void *a, const void *b) {
    return BrowseCompareItems((const BrowseItem *)a, (const BrowseItem *)b, gSortOrder);
}

// Empties the item array under the lock; the generation rises so that every result of the old
// listing is dropped and every load for it is given up (a load waiting for decode memory is
// woken to see that).
static void ClearItems() {
    EnterCriticalSection(&gBrowse.lock);
    for (i32 i = 0; i < gBrowse.count; i++) FreeItemImages(&gBrowse.items[i]);
    InterlockedIncrement(&gBrowse.generation);
    gBrowse.count = 0;
    LeaveCriticalSection(&gBrowse.lock);
    ThumbBudgetWake();
}

static void BrowseListFolder() {
    ClearItems();
    gBrowse.hover = gBrowse.anchor = gBrowse.focus = -1;
    gBrowse.scroll = 0;
    i32 images = 0;
    if (gBrowse.folder[0]) {
        wchar_t pattern[270];
        swprintf(pattern, 270, L"%ls\\*", gBrowse.folder);
        WIN32_FIND_DATAW fd;
        HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
        EnterCriticalSection(&gBrowse.lock);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                bool folder = fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
                if (!AttributesListed(fd.dwFileAttributes)) continue;
                if (folder ? IsDots(fd.cFileName) : !FileIsSupportedImagePath(fd.cFileName)) continue;
                wchar_t full[262];
                // A drive root comes with its backslash already.
                size_t n = wcslen(gBrowse.folder);
                bool slash = n && gBrowse.folder[n - 1] == L'\\';
                if (swprintf(full, 262, slash ? L"%ls%ls" : L"%ls\\%ls", gBrowse.folder, fd.cFileName) >= 260) continue;
                BrowseItem *it = AppendItem();
                CopyWide(it->path, 260, full);
                it->folder = folder;
                it->size = folder ? 0 : ((u64)fd.nFileSizeHigh << 32) | fd.nFileSizeLow;
                it->written = fd.ftLastWriteTime;
                it->created = fd.ftCreationTime;
                if (!folder) images++;
            } while (FindNextFileW(find, &fd));
            FindClose(find);
        }
        gSortOrder = gBrowse.sort;
        if (gBrowse.count > 1) qsort(gBrowse.items, (size_t)gBrowse.count, sizeof(BrowseItem), CompareForSort);
        LeaveCriticalSection(&gBrowse.lock);
    }
    wchar_t status[64];
    BrowseFormatStatus(status, 64, images);
    StatusBarSetText(status);
    InterlockedExchange(&gBrowse.paused, 0);
    if (gBrowse.grid) KillTimer(gBrowse.grid, BrowseGridTimer);
    gBrowse.lastWakeOffset = 0;
    BrowseUpdateScroll(0);
    if (gBrowse.grid) InvalidateRect(gBrowse.grid, nullptr, FALSE);
    BrowseSelectionChanged();
}

// ---- Folder tree -------------------------------------------------------------------------------

static TreeFolder *TreeData(HTREEITEM item) {
    TVITEMW tv = {};
    tv.mask = TVIF_PARAM;
    tv.hItem = item;
    if (!item || !TreeView_GetItem(gBrowse.tree, &tv)) return nullptr;
    return (TreeFolder *)tv.lParam;
}

static HTREEITEM BrowseTreeInsertFolder(HTREEITEM parent, const wchar_t *text, const wchar_t *path) {
    TreeFolder *data = (TreeFolder *)XCalloc(1, sizeof(TreeFolder));
    CopyWide(data->path, 260, path);
    TVINSERTSTRUCTW ins = {};
    ins.hParent = parent ? parent : TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT | TVIF_CHILDREN | TVIF_PARAM;
    ins.item.pszText = (LPWSTR)text;
    ins.item.cChildren = 1;
    ins.item.lParam = (LPARAM)data;
    HTREEITEM item = TreeView_InsertItem(gBrowse.tree, &ins);
    if (!item) XFree(data);
    return item;
}

static void AddRootIfFolder(const wchar_t *text, const wchar_t *path) {
    if (path[0] && PlatPathKind(path) == 2) BrowseTreeInsertFolder(nullptr, text, path);
}

static void BrowseAddTreeRoots() {
    wchar_t path[260];
    static const struct {
        const wchar_t *text;
        int folder;
    } kKnown[] = {{L"Pictures", FolderPictures}, {L"Desktop", FolderDesktop}, {L"Documents", FolderDocuments}};
    for (const auto &k : kKnown)
        if (SUCCEEDED(SHGetFolderPathW(nullptr, k.folder, nullptr, 0, path))) AddRootIfFolder(k.text, path);
    if (SUCCEEDED(SHGetFolderPathW(nullptr, FolderProfile, nullptr, 0, path))) {
        wchar_t downloads[260];
        if (PathJoin(downloads, 260, path, L"Downloads")) AddRootIfFolder(L"Downloads", downloads);
    }
    wchar_t drives[512];
    DWORD n = GetLogicalDriveStringsW(511, drives);
    if (n == 0 || n > 511) return;
    for (const wchar_t *d = drives; *d; d += wcslen(d) + 1) {
        wchar_t text[8];
        CopyWide(text, 8, d);
        BrowseTreeInsertFolder(nullptr, text, d);
    }
}

static int CompareFolderNames(const void *a, const void *b) {
    return _wcsicmp((const wchar_t *)a, (const wchar_t *)b);
}

// Lists an item's subfolders once: the children inserted before (none normally) are replaced.
static void BrowseExpandTreeItem(HTREEITEM item) {
    TreeFolder *data = TreeData(item);
    if (!data || data->expanded) return;
    data->expanded = 1;
    u8 syncing = gBrowse.syncing;
    gBrowse.syncing = 1;
    while (HTREEITEM child = TreeView_GetChild(gBrowse.tree, item)) TreeView_DeleteItem(gBrowse.tree, child);
    gBrowse.syncing = syncing;
    size_t n = wcslen(data->path);
    const wchar_t *sep = n && data->path[n - 1] == L'\\' ? L"" : L"\\";
    wchar_t pattern[270];
    swprintf(pattern, 270, L"%ls%ls*", data->path, sep);
    typedef wchar_t Name[260];
    Name *names = nullptr;
    i32 count = 0, capacity = 0;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileExW(pattern, FindExInfoBasic, &fd, FindExSearchNameMatch, nullptr,
                                   FIND_FIRST_EX_LARGE_FETCH);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || IsDots(fd.cFileName) ||
                !AttributesListed(fd.dwFileAttributes))
                continue;
            if (count == capacity) {
                capacity = capacity ? capacity * 2 : 32;
                names = (Name *)XRealloc(names, (size_t)capacity * sizeof(Name));
            }
            CopyWide(names[count++], 260, fd.cFileName);
        } while (FindNextFileW(find, &fd));
        FindClose(find);
    }
    if (count > 1) qsort(names, (size_t)count, sizeof(Name), CompareFolderNames);
    for (i32 i = 0; i < count; i++) {
        wchar_t full[262];
        if (swprintf(full, 262, L"%ls%ls%ls", data->path, sep, names[i]) >= 260) continue;
        BrowseTreeInsertFolder(item, names[i], full);
    }
    XFree(names);
    if (!TreeView_GetChild(gBrowse.tree, item)) {
        TVITEMW tv = {};
        tv.mask = TVIF_CHILDREN;
        tv.hItem = item;
        tv.cChildren = 0;
        TreeView_SetItem(gBrowse.tree, &tv);
    }
}

static size_t WithoutTrailingSlashes(const wchar_t *path) {
    size_t n = wcslen(path);
    while (n && path[n - 1] == L'\\') n--;
    return n;
}

static HTREEITEM FindChild(HTREEITEM parent, const wchar_t *name) {
    wchar_t text[260];
    for (HTREEITEM c = TreeView_GetChild(gBrowse.tree, parent); c; c = TreeView_GetNextSibling(gBrowse.tree, c)) {
        TVITEMW tv = {};
        tv.mask = TVIF_TEXT;
        tv.hItem = c;
        tv.pszText = text;
        tv.cchTextMax = 260;
        if (TreeView_GetItem(gBrowse.tree, &tv) && _wcsicmp(text, name) == 0) return c;
    }
    return nullptr;
}

// The tree shows its names from their start: making an item visible, or the system's own
// scrolling on expanding, would otherwise leave it scrolled sideways with every name cut off
// on the left.
static void TreeScrollToStart() {
    if (gBrowse.tree && GetScrollPos(gBrowse.tree, SB_HORZ) != 0)
        SendMessageW(gBrowse.tree, WM_HSCROLL, MAKEWPARAM(SB_THUMBPOSITION, 0), 0);
}

// The child of an expanded item named name; an item listed before the folder was made is
// listed again once, so that a folder made since is found.
static HTREEITEM FindOrRelistChild(HTREEITEM parent, const wchar_t *name) {
    if (HTREEITEM child = FindChild(parent, name)) return child;
    TreeFolder *data = TreeData(parent);
    if (!data || !data->expanded) return nullptr;
    data->expanded = 0;
    BrowseExpandTreeItem(parent);
    return FindChild(parent, name);
}

// Selects the deepest tree item on the way to folder, expanding the items on the way, without
// navigating.
static void BrowseSyncTree(const wchar_t *folder) {
    if (!gBrowse.tree) return;
    HTREEITEM best = nullptr;
    size_t bestLength = 0;
    for (HTREEITEM r = TreeView_GetRoot(gBrowse.tree); r; r = TreeView_GetNextSibling(gBrowse.tree, r)) {
        TreeFolder *data = TreeData(r);
        if (!data) continue;
        size_t n = WithoutTrailingSlashes(data->path);
        if (n && n >= bestLength && _wcsnicmp(folder, data->path, n) == 0 && (folder[n] == 0 || folder[n] == L'\\')) {
            best = r;
            bestLength = n;
        }
    }
    gBrowse.syncing = 1;
    HTREEITEM current = best;
    if (best) {
        const wchar_t *rest = folder + bestLength;
        while (*rest) {
            while (*rest == L'\\') rest++;
            if (!*rest) break;
            wchar_t component[260];
            size_t k = 0;
            while (rest[k] && rest[k] != L'\\' && k < 259) {
                component[k] = rest[k];
                k++;
            }
            component[k] = 0;
            rest += k;
            BrowseExpandTreeItem(current);
            HTREEITEM child = FindOrRelistChild(current, component);
            // Expanding an open item again still costs the tree a relayout.
            if (!(TreeView_GetItemState(gBrowse.tree, current, TVIS_EXPANDED) & TVIS_EXPANDED))
                TreeView_Expand(gBrowse.tree, current, TVE_EXPAND);
            if (!child) break;
            current = child;
        }
    }
    TreeView_SelectItem(gBrowse.tree, current);
    if (current) TreeView_EnsureVisible(gBrowse.tree, current);
    TreeScrollToStart();
    gBrowse.syncing = 0;
}

static void RebuildTreeRoots() {
    gBrowse.syncing = 1;
    TreeView_DeleteAllItems(gBrowse.tree);
    BrowseAddTreeRoots();
    TreeScrollToStart();
    gBrowse.syncing = 0;
}

// ---- Navigation --------------------------------------------------------------------------------

static void RecordHistory(const wchar_t *path) {
    if (gBrowse.historyCount == 0) {
        CopyWide(gBrowse.history[0], 260, path);
        gBrowse.historyCount = 1;
        gBrowse.historyPos = 0;
    } else if (_wcsicmp(gBrowse.history[gBrowse.historyPos], path) != 0) {
        gBrowse.historyCount = gBrowse.historyPos + 1;
        if (gBrowse.historyCount == BrowseHistoryMax) {
            memmove(gBrowse.history[0], gBrowse.history[1], sizeof gBrowse.history[0] * (BrowseHistoryMax - 1));
            gBrowse.historyCount--;
        }
        CopyWide(gBrowse.history[gBrowse.historyCount], 260, path);
        gBrowse.historyPos = gBrowse.historyCount++;
    }
    UpdateHistoryButtons();
}

bool BrowseGoTo(const wchar_t *folder, bool record) {
    if (!gBrowse.grid || !folder) return false;
    wchar_t full[260];
    DWORD n = GetFullPathNameW(folder, 260, full, nullptr);
    if (n == 0 || n >= 260) CopyWide(full, 260, folder);
    size_t length = wcslen(full);
    while (length > 3 && full[length - 1] == L'\\') full[--length] = 0;
    if (PlatPathKind(full) != 2) {
        SetWindowTextW(gBrowse.pathBox, gBrowse.folder);
        return false;
    }
    CopyWide(gBrowse.folder, 260, full);
    CopyWide(gApp.lastDir, 260, full);
    SetWindowTextW(gBrowse.pathBox, full);
    if (record) RecordHistory(full);
    BrowseSyncTree(full);
    BrowseListFolder();
    IniSetString(L"Paths", L"LastDir", full);
    return true;
}

void BrowseHistoryStep(i32 step) {
    i32 target = gBrowse.historyPos + step;
    while (target >= 0 && target < gBrowse.historyCount) {
        if (BrowseGoTo(gBrowse.history[target], false)) {
            gBrowse.historyPos = target;
            break;
        }
        // The folder is gone: drop its entry and look one further.
        memmove(gBrowse.history[target], gBrowse.history[target + 1],
                sizeof gBrowse.history[0] * (size_t)(gBrowse.historyCount - target - 1));
        gBrowse.historyCount--;
        if (step < 0) gBrowse.historyPos--;
        target = gBrowse.historyPos + step;
    }
    UpdateHistoryButtons();
}

void BrowseGoUp() {
    wchar_t parent[260];
    if (gBrowse.folder[0] && ParentFolder(gBrowse.folder, parent)) BrowseGoTo(parent, true);
}

bool BrowseNavigate(const wchar_t *folder) { return BrowseGoTo(folder, true); }
void BrowseBack() { BrowseHistoryStep(-1); }
void BrowseForward() { BrowseHistoryStep(1); }

void BrowseResetHistory() {
    gBrowse.historyCount = 0;
    gBrowse.historyPos = -1;
    UpdateHistoryButtons();
}

bool BrowseXButton(UINT msg, WPARAM wp) {
    if (msg != WM_XBUTTONUP) return false;
    BrowseHistoryStep(GET_XBUTTON_WPARAM(wp) == XBUTTON1 ? -1 : 1);
    return true;
}

// Enter in the path box: a folder, or the folder of a file, is navigated to. A path that names
// neither is told and stays in the box, selected, for correction; an empty box beeps and gets
// the current folder back.
static void PathBoxEnter() {
    wchar_t text[262] = {};
    GetWindowTextW(gBrowse.pathBox, text, 261);
    text[260] = 0;
    wchar_t *start = text;
    while (*start == L' ' || *start == L'\t' || *start == L'"') start++;
    size_t n = wcslen(start);
    while (n && (start[n - 1] == L' ' || start[n - 1] == L'\t' || start[n - 1] == L'"')) start[--n] = 0;
    wchar_t expanded[260];
    DWORD e = ExpandEnvironmentStringsW(start, expanded, 260);
    if (e == 0 || e > 260) CopyWide(expanded, 260, start);
    DWORD a = *expanded ? GetFileAttributesW(expanded) : INVALID_FILE_ATTRIBUTES;
    wchar_t parent[260];
    bool ok = false;
    if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY))
        ok = BrowseGoTo(expanded, true);
    else if (a != INVALID_FILE_ATTRIBUTES && ParentFolder(expanded, parent) && PlatPathKind(parent) == 2)
        ok = BrowseGoTo(parent, true);
    if (ok) {
        SetFocus(gBrowse.grid);
        return;
    }
    if (*expanded) {
        wchar_t message[320];
        swprintf(message, 320, L"This folder could not be found.\n\n%ls", expanded);
        PostedFilterMessageBox(gApp.mainWnd, message, L"Velmora", MB_OK | MB_ICONWARNING);
        SetFocus(gBrowse.pathBox);
    } else {
        MessageBeep(MB_ICONEXCLAMATION);
        SetWindowTextW(gBrowse.pathBox, gBrowse.folder);
    }
    SendMessageW(gBrowse.pathBox, EM_SETSEL, 0, -1);
}

static LRESULT CALLBACK BrowsePathEditProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR) {
    switch (msg) {
    case WM_KEYDOWN:
        if (wp == VK_RETURN) {
            PathBoxEnter();
            return 0;
        }
        if (wp == VK_ESCAPE) {
            SetWindowTextW(hwnd, gBrowse.folder);
            SetFocus(gBrowse.grid);
            return 0;
        }
        break;
    case WM_CHAR:
        if (wp == L'\r' || wp == 27) return 0;
        break;
    case WM_NCDESTROY: RemoveWindowSubclass(hwnd, BrowsePathEditProc, id); break;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

static LRESULT CALLBACK BrowseChildSubclassProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR) {
    if (BrowseXButton(msg, wp)) return TRUE;
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, BrowseChildSubclassProc, id);
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// Where the system has no dark control styles, it draws the sort box's frame and arrow button
// light whatever colours the host answers: in the dark theme the box then draws its closed
// field itself, the way the program's own drop-down lists look, lit while it has the focus or
// its list is open.
static bool SortBoxDrawsItself() { return gApp.dark && !ThemeHasDarkControlStyles(); }

static void PaintSortBox(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    UiFillRect(dc, &rc, gApp.clrPanel);
    const i32 sel = (i32)SendMessageW(hwnd, CB_GETCURSEL, 0, 0);
    const wchar_t *text = sel >= 0 && sel <= BrowseSortSmallest ? kSortNames[sel] : L"";
    const bool lit = GetFocus() == hwnd || SendMessageW(hwnd, CB_GETDROPPEDSTATE, 0, 0);
    PanelDrawDropDown(dc, Rect{0, 0, rc.right, rc.bottom}, text, lit, true, IsWindowEnabled(hwnd) != FALSE);
}

static LRESULT CALLBACK BrowseSortBoxProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, UINT_PTR id, DWORD_PTR) {
    if (msg == WM_NCDESTROY) RemoveWindowSubclass(hwnd, BrowseSortBoxProc, id);
    if (!SortBoxDrawsItself()) return DefSubclassProc(hwnd, msg, wp, lp);
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        // When the focus comes or goes the box asks for a paint of its text's part only, but
        // the frame drawn here changes with it: the whole box is painted every time.
        InvalidateRect(hwnd, nullptr, FALSE);
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        PaintSortBox(hwnd, dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_PRINTCLIENT: PaintSortBox(hwnd, (HDC)wp); return 0;
    }
    return DefSubclassProc(hwnd, msg, wp, lp);
}

// ---- Host window -------------------------------------------------------------------------------

static void BrowseApplyTheme() {
    HWND controls[] = {gBrowse.tree,    gBrowse.pathBox, gBrowse.back,   gBrowse.forward,
                       gBrowse.up,      gBrowse.refresh, gBrowse.sortBox, gBrowse.slider,
                       gBrowse.open,    gBrowse.grid};
    for (HWND h : controls) {
        if (!h) continue;
        SendMessageW(h, WM_SETFONT, (WPARAM)gApp.fontUi, TRUE);
        ThemeApplyToControl(h);
    }
    if (gBrowse.sortBox)
        SetWindowTheme(gBrowse.sortBox, gApp.dark ? L"DarkMode_CFD" : L"Explorer", gApp.dark ? L"ComboBox" : nullptr);
    if (gBrowse.tree) {
        // Wine's themed tree draws its own light colours over ours: it gets no style and
        // paints its items through custom draw. Wine takes empty names for its default style,
        // a name no theme has for none.
        if (gBrowse.wine) SetWindowTheme(gBrowse.tree, L" ", L" ");
        TreeView_SetBkColor(gBrowse.tree, ThemeGdiColor(gApp.clrField));
        TreeView_SetTextColor(gBrowse.tree, ThemeGdiColor(gApp.clrText));
        TreeView_SetLineColor(gBrowse.tree, ThemeGdiColor(gApp.clrBorder));
        TreeView_SetItemHeight(gBrowse.tree, PanelScale(24));
        TreeView_SetIndent(gBrowse.tree, PanelScale(16));
    }
}

static void MoveTo(HWND h, Rect r) {
    if (h) MoveWindow(h, r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0, TRUE);
}

void BrowseLayout() {
    if (!gBrowse.host) return;
    RECT rc;
    GetClientRect(gBrowse.host, &rc);
    BrowseHostLayout l = BrowseHostLayoutFor(rc.right, rc.bottom, gApp.dpi ? gApp.dpi : 96);
    MoveTo(gBrowse.back, l.back);
    MoveTo(gBrowse.forward, l.forward);
    MoveTo(gBrowse.up, l.up);
    MoveTo(gBrowse.refresh, l.refresh);
    MoveTo(gBrowse.pathBox, l.path);
    Rect sort = l.sort;
    sort.y1 = sort.y0 + PanelScale(200);
    MoveTo(gBrowse.sortBox, sort);
    MoveTo(gBrowse.slider, l.slider);
    MoveTo(gBrowse.open, l.open);
    MoveTo(gBrowse.tree, l.tree);
    MoveTo(gBrowse.grid, l.grid);
    if (l.previewShown) MoveTo(gBrowse.preview, l.preview);
    if (gBrowse.preview) ShowWindow(gBrowse.preview, l.previewShown ? SW_SHOWNA : SW_HIDE);
    InvalidateRect(gBrowse.host, nullptr, FALSE);
    BrowseUpdateScroll(gBrowse.scroll);
}

// The host's own background: the toolbar row with its line, and the panel colour below.
static void PaintHostBackground(HWND hwnd, HDC dc) {
    RECT rc;
    GetClientRect(hwnd, &rc);
    i32 row = PanelScale(46);
    RECT bar = {0, 0, rc.right, row - 1}, line = {0, row - 1, rc.right, row};
    UiFillRect(dc, &bar, gApp.clrPanel);
    UiFillRect(dc, &line, gApp.clrBorder);
    if (rc.bottom > row) {
        RECT rest = {0, row, rc.right, rc.bottom};
        UiFillRect(dc, &rest, gApp.clrPanel);
    }
}

static void OnHostPaint(HWND hwnd) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    PaintHostBackground(hwnd, dc);
    EndPaint(hwnd, &ps);
}

// Right after a switch has brought the Browse tab, when all of it waits for its paint. Its
// background goes over the whole of it at once, where its controls stand too (the tree's place
// in the tree's field colour), so that nothing of what stood there before (an image with its
// canvas and panels) is left on the screen from the moment the tab begins to draw, however long
// its controls then take; the grid and the preview, the largest parts, paint next, ahead of the
// rest of the window.
void BrowsePaintSwitched() {
    HWND host = gBrowse.host;
    if (!host || !IsWindowVisible(host)) return;
    // Without DCX_CLIPCHILDREN: the controls' places are covered as well.
    if (HDC dc = GetDCEx(host, nullptr, DCX_CACHE | DCX_CLIPSIBLINGS)) {
        PaintHostBackground(host, dc);
        if (gBrowse.tree && IsWindowVisible(gBrowse.tree)) {
            RECT tree;
            GetWindowRect(gBrowse.tree, &tree);
            MapWindowPoints(nullptr, host, (POINT *)&tree, 2);
            UiFillRect(dc, &tree, gApp.clrField);
        }
        ReleaseDC(host, dc);
    }
    if (gBrowse.grid) UpdateWindow(gBrowse.grid);
    if (gBrowse.preview && IsWindowVisible(gBrowse.preview)) UpdateWindow(gBrowse.preview);
}

static void OnHostCommand(i32 id, i32 code) {
    switch (id) {
    case IDOK: PathBoxEnter(); break;
    case BrowseIdUp: BrowseGoUp(); break;
    case BrowseIdRefresh: BrowseRefresh(); break;
    case BrowseIdSort:
        if (code == CBN_SELCHANGE) {
            i32 sel = (i32)SendMessageW(gBrowse.sortBox, CB_GETCURSEL, 0, 0);
            if (sel < 0) break;
            gBrowse.sort = ClampI(sel, 0, BrowseSortSmallest);
            IniSetInt(L"Browse", L"Sort2", gBrowse.sort);
            BrowseRefresh();
        }
        break;
    case BrowseIdOpen: BrowseOpenSelected(); break;
    case BrowseIdBack:
    case BrowseIdForward:
        BrowseHistoryStep(id == BrowseIdBack ? -1 : 1);
        SetFocus(gBrowse.grid);
        break;
    }
}

// The expand button of a folder that has subfolders, drawn over the one the unthemed tree
// draws (a small boxed plus that reads as a circle): a chevron in the dimmed text colour,
// pointing right while the folder is collapsed and down while it is open, on the row's own
// background. It sits in the indent step left of the item's text, where the tree takes clicks
// on its button.
static void DrawTreeButton(const NMTVCUSTOMDRAW *cd) {
    HTREEITEM item = (HTREEITEM)cd->nmcd.dwItemSpec;
    TVITEMW tv = {};
    tv.mask = TVIF_CHILDREN | TVIF_STATE;
    tv.hItem = item;
    tv.stateMask = TVIS_EXPANDED;
    RECT text;
    if (!TreeView_GetItem(gBrowse.tree, &tv) || tv.cChildren == 0 ||
        !TreeView_GetItemRect(gBrowse.tree, item, &text, TRUE))
        return;
    const i32 indent = TreeView_GetIndent(gBrowse.tree);
    RECT slot = {text.left - indent, cd->nmcd.rc.top, text.left, cd->nmcd.rc.bottom};
    if (slot.left < 0) return;
    const bool selected = cd->nmcd.uItemState & CDIS_SELECTED;
    UiFillRect(cd->nmcd.hdc, &slot, selected ? gApp.clrAccent : gApp.clrField);
    const i32 cx = (slot.left + slot.right) / 2, cy = (slot.top + slot.bottom) / 2, a = PanelScale(4);
    POINT chevron[3];
    if (tv.state & TVIS_EXPANDED) {
        chevron[0] = POINT{cx - a, cy - a / 2};
        chevron[1] = POINT{cx + a, cy - a / 2};
        chevron[2] = POINT{cx, cy + a / 2 + 1};
    } else {
        chevron[0] = POINT{cx - a / 2, cy - a};
        chevron[1] = POINT{cx + a / 2 + 1, cy};
        chevron[2] = POINT{cx - a / 2, cy + a};
    }
    UiFillPolygon(cd->nmcd.hdc, chevron, 3, selected ? gApp.clrOnAccent : gApp.clrTextDim);
}

static LRESULT OnHostNotify(NMHDR *nm) {
    if (nm->hwndFrom != gBrowse.tree) return 0;
    switch (nm->code) {
    case TVN_ITEMEXPANDINGW: {
        NMTREEVIEWW *tv = (NMTREEVIEWW *)nm;
        if (tv->action & TVE_EXPAND) BrowseExpandTreeItem(tv->itemNew.hItem);
        return 0;
    }
    case TVN_ITEMEXPANDEDW: TreeScrollToStart(); return 0;
    case TVN_SELCHANGEDW: {
        NMTREEVIEWW *tv = (NMTREEVIEWW *)nm;
        if (gBrowse.syncing) return 0;
        if (TreeFolder *data = (TreeFolder *)tv->itemNew.lParam) BrowseGoTo(data->path, true);
        return 0;
    }
    case TVN_DELETEITEMW: XFree((void *)((NMTREEVIEWW *)nm)->itemOld.lParam); return 0;
    case NM_CUSTOMDRAW: {
        if (!gBrowse.wine) return CDRF_DODEFAULT;
        NMTVCUSTOMDRAW *cd = (NMTVCUSTOMDRAW *)nm;
        if (cd->nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
            bool selected = cd->nmcd.uItemState & CDIS_SELECTED;
            cd->clrText = ThemeGdiColor(selected ? gApp.clrOnAccent : gApp.clrText);
            cd->clrTextBk = ThemeGdiColor(selected ? gApp.clrAccent : gApp.clrField);
            return CDRF_NOTIFYPOSTPAINT;
        }
        if (cd->nmcd.dwDrawStage == CDDS_ITEMPOSTPAINT) DrawTreeButton(cd);
        return CDRF_DODEFAULT;
    }
    }
    return 0;
}

static LRESULT CALLBACK BrowseHostWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: OnHostPaint(hwnd); return 0;
    case WM_SIZE: BrowseLayout(); return 0;
    case WM_SETFOCUS:
        if (gBrowse.grid) SetFocus(gBrowse.grid);
        return 0;
    case WM_COMMAND: OnHostCommand(LOWORD(wp), HIWORD(wp)); return 0;
    case WM_NOTIFY: return OnHostNotify((NMHDR *)lp);
    case WM_HSCROLL:
        if ((HWND)lp == gBrowse.slider && gBrowse.slider)
            BrowseSetTile((i32)SendMessageW(gBrowse.slider, TBM_GETPOS, 0, 0), true);
        return 0;
    case WM_APPCOMMAND:
        switch (GET_APPCOMMAND_LPARAM(lp)) {
        case APPCOMMAND_BROWSER_BACKWARD: BrowseHistoryStep(-1); return TRUE;
        case APPCOMMAND_BROWSER_FORWARD: BrowseHistoryStep(1); return TRUE;
        }
        break;
    case WM_XBUTTONUP: BrowseXButton(msg, wp); return TRUE;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX: return (LRESULT)DlgCtlColor((HDC)wp, true);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN: return (LRESULT)DlgCtlColor((HDC)wp, false);
    case WM_DESTROY:
        gBrowse.host = nullptr;
        gBrowse.tree = gBrowse.pathBox = gBrowse.back = gBrowse.forward = gBrowse.up = gBrowse.refresh = nullptr;
        gBrowse.sortBox = gBrowse.slider = gBrowse.open = nullptr;
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

void BrowseSetTile(i32 tile, bool fromSlider) {
    gBrowse.tile = ClampI(tile, BrowseTileMin, BrowseTileMax);
    IniSetInt(L"Browse", L"Tile", gBrowse.tile);
    if (!fromSlider && gBrowse.slider) SendMessageW(gBrowse.slider, TBM_SETPOS, TRUE, gBrowse.tile);
    BrowseUpdateScroll(gBrowse.scroll);
    if (gBrowse.grid) InvalidateRect(gBrowse.grid, nullptr, FALSE);
}

void BrowseRegisterClasses() {
    PanelRegisterClass(L"VLBrowse", BrowseHostWndProc, 0);
    PanelRegisterClass(L"VLGrid", BrowseGridWndProc, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS);
    PanelRegisterClass(L"VLPreview", BrowsePreviewWndProc, CS_HREDRAW | CS_VREDRAW);
}

static HWND Child(const wchar_t *cls, const wchar_t *text, DWORD style, i32 id, DWORD exStyle = 0) {
    return CreateWindowExW(exStyle, cls, text, WS_CHILD | WS_VISIBLE | style, 0, 0, 10, 10, gBrowse.host,
                           (HMENU)(INT_PTR)id, gApp.instance, nullptr);
}

HWND BrowseCreate(HWND parent) {
    if (!gBrowse.lockReady) {
        InitializeCriticalSection(&gBrowse.lock);
        gBrowse.lockReady = 1;
        gBrowse.workEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    gBrowse.focus = gBrowse.anchor = gBrowse.hover = -1;
    gBrowse.historyPos = -1;
    gBrowse.showHidden = -1;
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    gBrowse.wine = ntdll && GetProcAddress(ntdll, "wine_get_version");
    ReadTileAndSort();

    gBrowse.host = CreateWindowExW(0, L"VLBrowse", L"", WS_CHILD | WS_CLIPCHILDREN | WS_CLIPSIBLINGS, 0, 0, 100, 100,
                                   parent, nullptr, gApp.instance, nullptr);
    if (!gBrowse.host) return nullptr;
    gBrowse.tree = Child(WC_TREEVIEWW, L"",
                         WS_TABSTOP | TVS_HASBUTTONS | TVS_SHOWSELALWAYS | TVS_FULLROWSELECT, BrowseIdTree);
    gBrowse.pathBox = Child(L"EDIT", L"", WS_TABSTOP | ES_AUTOHSCROLL, BrowseIdPath, WS_EX_CLIENTEDGE);
    gBrowse.up = Child(L"BUTTON", L"Up", WS_TABSTOP | BS_PUSHBUTTON, BrowseIdUp);
    gBrowse.refresh = Child(L"BUTTON", L"Refresh", WS_TABSTOP | BS_PUSHBUTTON, BrowseIdRefresh);
    gBrowse.sortBox = Child(L"COMBOBOX", L"", WS_TABSTOP | CBS_DROPDOWNLIST | WS_VSCROLL, BrowseIdSort);
    gBrowse.slider = Child(TRACKBAR_CLASSW, L"", WS_TABSTOP | TBS_NOTICKS, BrowseIdTile);
    gBrowse.open = Child(L"BUTTON", L"Open", WS_TABSTOP | BS_PUSHBUTTON, BrowseIdOpen);
    gBrowse.back = Child(L"BUTTON", L"\u2190 Back", WS_TABSTOP | BS_PUSHBUTTON, BrowseIdBack);
    gBrowse.forward = Child(L"BUTTON", L"Forward \u2192", WS_TABSTOP | BS_PUSHBUTTON, BrowseIdForward);
    gBrowse.grid = Child(L"VLGrid", L"", WS_VSCROLL | WS_TABSTOP, BrowseIdGrid);
    gBrowse.preview = Child(L"VLPreview", L"", 0, 0);
    SendMessageW(gBrowse.pathBox, EM_LIMITTEXT, 260, 0);

    SetWindowSubclass(gBrowse.pathBox, BrowsePathEditProc, 1, 0);
    SetWindowSubclass(gBrowse.sortBox, BrowseSortBoxProc, 3, 0);
    HWND subclassed[] = {gBrowse.tree, gBrowse.pathBox, gBrowse.back, gBrowse.forward, gBrowse.up,
                         gBrowse.refresh, gBrowse.open, gBrowse.sortBox, gBrowse.slider};
    for (HWND h : subclassed)
        if (h) SetWindowSubclass(h, BrowseChildSubclassProc, 2, 0);

    for (const wchar_t *name : kSortNames) SendMessageW(gBrowse.sortBox, CB_ADDSTRING, 0, (LPARAM)name);
    SendMessageW(gBrowse.sortBox, CB_SETCURSEL, gBrowse.sort, 0);
    SendMessageW(gBrowse.slider, TBM_SETRANGE, TRUE, MAKELPARAM(BrowseTileMin, BrowseTileMax));
    SendMessageW(gBrowse.slider, TBM_SETPOS, TRUE, gBrowse.tile);

    BrowseApplyTheme();
    BrowseAddTreeRoots();
    EnableWindow(gBrowse.open, FALSE);
    UpdateHistoryButtons();
    if (!gBrowse.workerCount) BrowseStartWorkers();
    return gBrowse.host;
}

void BrowseRefresh() {
    if (!gBrowse.grid) return;
    // The interface font may have been made again for a new DPI.
    BrowseApplyTheme();
    BrowseListFolder();
    if (gBrowse.tree) InvalidateRect(gBrowse.tree, nullptr, TRUE);
    if (gBrowse.preview) InvalidateRect(gBrowse.preview, nullptr, FALSE);
}

void BrowseShowHiddenChanged() {
    gBrowse.showHidden = -1;
    if (gBrowse.tree) {
        RebuildTreeRoots();
        if (gBrowse.folder[0]) BrowseSyncTree(gBrowse.folder);
    }
    BrowseRefresh();
}

void BrowseThemeChanged() {
    BrowseApplyTheme();
    HWND windows[] = {gBrowse.host, gBrowse.tree, gBrowse.grid, gBrowse.preview};
    for (HWND h : windows)
        if (h) InvalidateRect(h, nullptr, TRUE);
}

void BrowseResetSettings() {
    gBrowse.tile = BrowseTileDefault;
    gBrowse.sort = BrowseSortName;
    if (gBrowse.slider) SendMessageW(gBrowse.slider, TBM_SETPOS, TRUE, gBrowse.tile);
    if (gBrowse.sortBox) SendMessageW(gBrowse.sortBox, CB_SETCURSEL, gBrowse.sort, 0);
    BrowseRefresh();
}

// Ctrl+A belongs to the grid while it has the focus (the accelerator would take it for Select
// All, which has no document to work on here).
bool BrowseGridTakesKey(HWND focus, u32 vk, bool ctrl) {
    return focus && focus == gBrowse.grid && ctrl && vk == 'A';
}

// After the main window is gone, once shut-down has cancelled the background jobs and given
// them their bounded time, and before the codecs shut down: the workers and the preview load
// decode through GDI+ and WIC. One that still runs keeps the lock, the items and the events
// it uses, and the process ends around it.
void BrowseShutdown() {
    if (!BrowseStopWorkers()) return;
    if (gBrowse.lockReady) {
        ClearItems();
        DeleteCriticalSection(&gBrowse.lock);
    }
    XFree(gBrowse.items);
    BrowseFreePreview();
    BrowseGridFreeBackBuffer();
    if (gBrowse.workEvent) CloseHandle(gBrowse.workEvent);
    if (gBrowse.holdEvent) CloseHandle(gBrowse.holdEvent);
    if (gBrowse.loadGate) CloseHandle(gBrowse.loadGate);
    memset(&gBrowse, 0, sizeof gBrowse);
}
