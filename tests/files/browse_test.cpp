// The Browse tab's host: the item list with its filters and sort orders, navigation with the
// history, Up, the path box, the folder tree following the path, and the pure geometry and
// text helpers.
#include "tests/files/browse_fixture.h"

#include <commctrl.h>

#include <algorithm>

#include "shell/theme.h"
#include "tests/shell/test_dib.h"

using namespace browse_test;

namespace {

class BrowseTest : public GuiTest {
  protected:
    std::wstring root;

    // Six listed images of known sizes and dates, a text file, a hidden image, a hidden
    // system image, three folders (one hidden) and a nested chain sub1\nested\deep.
    void MakeTree() {
        root = GuiScratchPath(L"pictures", true);
        struct {
            const char *source;
            const wchar_t *name;
            WORD year;
        } files[] = {{"codecs/rgba.png", L"a.png", 2020},           {"codecs/small-100x50.jpg", L"B.jpg", 2021},
                     {"codecs/rgb24.bmp", L"c.bmp", 2019},          {"codecs/transparent.gif", L"d.gif", 2022},
                     {"codecs/rgba.png", L"hidden.png", 2018},      {"codecs/no-exif.jpg", L"\u0424\u043e\u0442\u043e.jpg", 2023},
                     {"codecs/rgba.png", L"hidsys.png", 2017}};
        for (const auto &f : files) {
            std::wstring path = Join(root, f.name);
            CopyData(f.source, path);
            SYSTEMTIME st = {f.year, 3, 0, 7, 12, 0, 0, 0};
            FILETIME ft;
            SystemTimeToFileTime(&st, &ft);
            HANDLE h = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
            ASSERT_NE(h, INVALID_HANDLE_VALUE);
            SetFileTime(h, nullptr, nullptr, &ft);
            CloseHandle(h);
        }
        WriteText(Join(root, L"notes.txt"), "not an image");
        SetFileAttributesW(Join(root, L"hidden.png").c_str(), FILE_ATTRIBUTE_HIDDEN);
        SetFileAttributesW(Join(root, L"hidsys.png").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
        MakeFolder(Join(root, L"sub1"));
        MakeFolder(Join(root, L"Sub2"));
        MakeFolder(Join(root, L"zhidden"));
        SetFileAttributesW(Join(root, L"zhidden").c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_DIRECTORY);
        MakeFolder(Join(root, L"sub1\\nested"));
        MakeFolder(Join(root, L"sub1\\nested\\deep"));
        CopyData("codecs/rgba.png", Join(root, L"sub1\\nested\\deep\\x.png"));
    }

    bool AttributesTook() {
        DWORD a = GetFileAttributesW(Join(root, L"hidsys.png").c_str());
        return (a & FILE_ATTRIBUTE_HIDDEN) && (a & FILE_ATTRIBUTE_SYSTEM) &&
               (GetFileAttributesW(Join(root, L"hidden.png").c_str()) & FILE_ATTRIBUTE_HIDDEN);
    }

    void ChooseSort(i32 order) {
        SendMessageW(gBrowse.sortBox, CB_SETCURSEL, order, 0);
        SendMessageW(gBrowse.host, WM_COMMAND, MAKEWPARAM(BrowseIdSort, CBN_SELCHANGE), (LPARAM)gBrowse.sortBox);
    }

    void Click(HWND button) { SendMessageW(button, BM_CLICK, 0, 0); }

    void TypePath(const std::wstring &text) {
        SetWindowTextW(gBrowse.pathBox, text.c_str());
        GuiKey(VK_RETURN, 0, gBrowse.pathBox);
    }
};

const std::vector<std::wstring> kFolders = {L"sub1", L"Sub2", L"zhidden"};

TEST_F(BrowseTest, ListsFoldersThenImagesInEachSortOrderAndWritesSort2) {
    MakeTree();
    if (!AttributesTook()) GTEST_SKIP() << "the file system keeps no hidden or system attributes";
    StartOn(root);
    const std::wstring photo = L"\u0424\u043e\u0442\u043e.jpg";
    struct {
        i32 order;
        std::vector<std::wstring> files;
    } cases[] = {
        {BrowseSortName, {L"a.png", L"B.jpg", L"c.bmp", L"d.gif", L"hidden.png", photo}},
        {BrowseSortNewest, {photo, L"d.gif", L"B.jpg", L"a.png", L"c.bmp", L"hidden.png"}},
        {BrowseSortOldest, {L"hidden.png", L"c.bmp", L"a.png", L"B.jpg", L"d.gif", photo}},
        // a.png and hidden.png have the same size: by name.
        {BrowseSortLargest, {L"B.jpg", photo, L"a.png", L"hidden.png", L"c.bmp", L"d.gif"}},
        {BrowseSortSmallest, {L"d.gif", L"c.bmp", L"a.png", L"hidden.png", photo, L"B.jpg"}},
    };
    for (const auto &c : cases) {
        ChooseSort(c.order);
        std::vector<std::wstring> names = ItemNames();
        ASSERT_EQ(names.size(), 9u);
        // Folders come first, by date too in the date orders; by name where they all weigh 0.
        std::vector<std::wstring> head(names.begin(), names.begin() + 3), tail(names.begin() + 3, names.end());
        EXPECT_EQ(tail, c.files) << "order " << c.order;
        if (c.order != BrowseSortNewest && c.order != BrowseSortOldest) {
            EXPECT_EQ(head, kFolders) << c.order;
        }
        EXPECT_EQ(GuiIniInt(L"Browse", L"Sort2", -1), c.order);
    }
    // Not-images and the hidden system file never show; images are counted without folders.
    EXPECT_STREQ(StatusBarText(), L"Ready (6 images)");
    EXPECT_EQ(gBrowse.items[0].size, 0u);
    EXPECT_TRUE(gBrowse.items[0].folder);
    EXPECT_EQ(gBrowse.items[ItemIndex(L"B.jpg")].size, 602u);

    // With ShowHidden off the hidden file and folder go as well.
    WritePrivateProfileStringW(L"Browse", L"ShowHidden", L"0", GuiIniPath().c_str());
    BrowseShowHiddenChanged();
    ChooseSort(BrowseSortName);
    EXPECT_EQ(ItemNames(), (std::vector<std::wstring>{L"sub1", L"Sub2", L"a.png", L"B.jpg", L"c.bmp", L"d.gif", photo}));
    EXPECT_STREQ(StatusBarText(), L"Ready (5 images)");
}

TEST_F(BrowseTest, SortAndTileAreReadFromTheSettingsWithTheirOldFormAndLimits) {
    root = GuiScratchPath(L"empty", true);
    struct {
        const wchar_t *ini;
        i32 sort, tile;
    } cases[] = {
        {L"", 0, 150},
        {L"Sort=2\r\nTile=10\r\n", BrowseSortLargest, 80},
        {L"Sort=9\r\nTile=999\r\n", BrowseSortSmallest, 320},
        {L"Sort=1\r\nSort2=7\r\n", BrowseSortSmallest, 150},
        {L"Sort=2\r\nSort2=2\r\nTile=200\r\n", BrowseSortOldest, 200},
    };
    for (const auto &c : cases) {
        StartOn(root, c.ini);
        EXPECT_EQ(gBrowse.sort, c.sort) << c.ini;
        EXPECT_EQ(gBrowse.tile, c.tile) << c.ini;
        EXPECT_EQ(SendMessageW(gBrowse.sortBox, CB_GETCURSEL, 0, 0), c.sort);
        EXPECT_EQ(SendMessageW(gBrowse.slider, TBM_GETPOS, 0, 0), c.tile);
        GuiStopApp();
    }
}

TEST_F(BrowseTest, NavigationRecordsHistoryAndBackAndForwardStepThroughIt) {
    MakeTree();
    StartOn(root + L"\\\\");
    EXPECT_EQ(std::wstring(gBrowse.folder), root) << "trailing backslashes are removed";
    EXPECT_EQ(GuiWindowText(gBrowse.pathBox), root);
    EXPECT_EQ(GuiIniString(L"Paths", L"LastDir"), root);
    EXPECT_TRUE(BrowseNavigate(root.c_str()));
    EXPECT_EQ(gBrowse.historyCount, 1) << "the same folder again adds no entry";
    EXPECT_FALSE(IsWindowEnabled(gBrowse.back));

    std::wstring sub1 = Join(root, L"sub1"), nested = Join(sub1, L"nested"), deep = Join(nested, L"deep");
    ASSERT_TRUE(BrowseNavigate(sub1.c_str()));
    ASSERT_TRUE(BrowseNavigate(nested.c_str()));
    ASSERT_TRUE(BrowseNavigate(deep.c_str()));
    EXPECT_EQ(gBrowse.historyCount, 4);
    EXPECT_TRUE(IsWindowEnabled(gBrowse.back));
    EXPECT_FALSE(IsWindowEnabled(gBrowse.forward));
    Click(gBrowse.back);
    EXPECT_EQ(std::wstring(gBrowse.folder), nested);
    EXPECT_TRUE(IsWindowEnabled(gBrowse.forward));
    EXPECT_EQ(GetFocus(), gBrowse.grid);
    Click(gBrowse.forward);
    EXPECT_EQ(std::wstring(gBrowse.folder), deep);
    // Up, then a new folder from the middle of the history drops what lay ahead.
    Click(gBrowse.up);
    EXPECT_EQ(std::wstring(gBrowse.folder), nested);
    EXPECT_EQ(gBrowse.historyCount, 5);
    for (i32 i = 0; i < 3; i++) Click(gBrowse.back);
    EXPECT_EQ(std::wstring(gBrowse.folder), sub1);
    ASSERT_TRUE(BrowseNavigate(Join(root, L"Sub2").c_str()));
    EXPECT_EQ(gBrowse.historyCount, 3);
    EXPECT_FALSE(IsWindowEnabled(gBrowse.forward));
    // The mouse's back button does the same.
    SendMessageW(gBrowse.grid, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON1), 0);
    EXPECT_EQ(std::wstring(gBrowse.folder), sub1);

    // A missing folder fails and leaves everything as it was.
    EXPECT_FALSE(BrowseNavigate(Join(root, L"missing").c_str()));
    EXPECT_EQ(std::wstring(gBrowse.folder), sub1);
    EXPECT_EQ(GuiWindowText(gBrowse.pathBox), sub1);
    // Up from a drive's root stays there.
    ASSERT_TRUE(BrowseNavigate(L"C:\\"));
    EXPECT_EQ(std::wstring(gBrowse.folder), L"C:\\");
    Click(gBrowse.up);
    EXPECT_EQ(std::wstring(gBrowse.folder), L"C:\\");
}

TEST_F(BrowseTest, HistoryKeepsTheLast64AndSkipsDeletedFolders) {
    root = GuiScratchPath(L"many", true);
    std::vector<std::wstring> folders;
    for (i32 i = 0; i < 65; i++) {
        wchar_t name[16];
        swprintf(name, 16, L"f%02d", i);
        folders.push_back(MakeFolder(Join(root, name)));
    }
    StartOn(folders[0]);
    for (i32 i = 1; i < 65; i++) ASSERT_TRUE(BrowseNavigate(folders[i].c_str()));
    EXPECT_EQ(gBrowse.historyCount, 64);
    EXPECT_EQ(std::wstring(gBrowse.history[0]), folders[1]);
    // f63 and f62 are deleted: one Back lands on f61 and drops both entries.
    RemoveDirectoryW(folders[63].c_str());
    RemoveDirectoryW(folders[62].c_str());
    BrowseBack();
    EXPECT_EQ(std::wstring(gBrowse.folder), folders[61]);
    EXPECT_EQ(gBrowse.historyCount, 62);
    EXPECT_EQ(gBrowse.historyPos, 60);
    BrowseForward();
    EXPECT_EQ(std::wstring(gBrowse.folder), folders[64]);
    for (i32 i = 0; i < 70; i++) BrowseBack();
    EXPECT_EQ(std::wstring(gBrowse.folder), folders[1]);
    EXPECT_EQ(gBrowse.historyPos, 0);
    EXPECT_FALSE(IsWindowEnabled(gBrowse.back));
    BrowseResetHistory();
    EXPECT_EQ(gBrowse.historyCount, 0);
    EXPECT_FALSE(IsWindowEnabled(gBrowse.forward));
}

TEST_F(BrowseTest, PathBoxOpensFoldersAndTheFolderOfAFileAndTellsAMissingFolder) {
    MakeTree();
    StartOn(root);
    std::wstring sub1 = Join(root, L"sub1");
    SetEnvironmentVariableW(L"VELMORA_BROWSE_TEST", root.c_str());
    TypePath(L"  \"%VELMORA_BROWSE_TEST%\\sub1\"  ");
    EXPECT_EQ(std::wstring(gBrowse.folder), sub1);
    EXPECT_EQ(GetFocus(), gBrowse.grid);
    TypePath(Join(root, L"B.jpg"));
    EXPECT_EQ(std::wstring(gBrowse.folder), root);
    // A folder that is not there is told, and its text stays, selected, for correction.
    const std::wstring missing = L" \"%VELMORA_BROWSE_TEST%\\nothing here\"";
    std::wstring told;
    GuiExpectDialog(L"#32770", L"This folder could not be found.", [&told](HWND box) {
        told = GuiDialogText(box);
        GuiPressButton(box, IDOK);
    });
    TypePath(missing);
    EXPECT_EQ(GuiPendingExpectations(), 0);
    EXPECT_EQ(told, L"Velmora\nThis folder could not be found.\n\n" + Join(root, L"nothing here"));
    EXPECT_EQ(std::wstring(gBrowse.folder), root);
    EXPECT_EQ(GuiWindowText(gBrowse.pathBox), missing);
    DWORD start = 0, end = 0;
    SendMessageW(gBrowse.pathBox, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(end - start, missing.size()) << "the kept text is selected";
    EXPECT_EQ(GetFocus(), gBrowse.pathBox);
    // Nothing typed: the current folder comes back, selected.
    TypePath(L"  ");
    EXPECT_EQ(GuiWindowText(gBrowse.pathBox), root);
    SendMessageW(gBrowse.pathBox, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(end - start, root.size()) << "the restored text is selected";
    // Esc puts the folder back and leaves for the grid.
    SetWindowTextW(gBrowse.pathBox, L"C:\\half typed");
    GuiKey(VK_ESCAPE, 0, gBrowse.pathBox);
    EXPECT_EQ(GuiWindowText(gBrowse.pathBox), root);
    EXPECT_EQ(GetFocus(), gBrowse.grid);
}

std::wstring TreeText(HTREEITEM item) {
    wchar_t text[260] = {};
    TVITEMW tv = {};
    tv.mask = TVIF_TEXT;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = 260;
    TreeView_GetItem(gBrowse.tree, &tv);
    return text;
}

// The selected tree item's texts from its root down, joined with backslashes.
std::wstring TreeSelectionPath() {
    std::vector<std::wstring> parts;
    for (HTREEITEM i = TreeView_GetSelection(gBrowse.tree); i; i = TreeView_GetParent(gBrowse.tree, i))
        parts.insert(parts.begin(), TreeText(i));
    std::wstring path;
    for (const std::wstring &p : parts) {
        if (!path.empty() && path.back() != L'\\') path += L'\\';
        path += p;
    }
    return path;
}

TEST_F(BrowseTest, TheTreeFollowsThePathAndSelectingInItNavigates) {
    MakeTree();
    std::wstring deep = Join(root, L"sub1\\nested\\deep");
    StartOn(deep);
    EXPECT_EQ(_wcsicmp(TreeSelectionPath().c_str(), deep.c_str()), 0) << TreeSelectionPath();
    HTREEITEM nested = TreeView_GetParent(gBrowse.tree, TreeView_GetSelection(gBrowse.tree));
    // The expanded folder lists its subfolders sorted, and nothing else.
    HTREEITEM sub1 = TreeView_GetParent(gBrowse.tree, nested);
    HTREEITEM top = TreeView_GetParent(gBrowse.tree, sub1);
    std::vector<std::wstring> children;
    for (HTREEITEM c = TreeView_GetChild(gBrowse.tree, top); c; c = TreeView_GetNextSibling(gBrowse.tree, c))
        children.push_back(TreeText(c));
    EXPECT_EQ(children, (std::vector<std::wstring>{L"sub1", L"Sub2", L"zhidden"}));
    i32 history = gBrowse.historyCount;
    TreeView_SelectItem(gBrowse.tree, nested);
    EXPECT_EQ(std::wstring(gBrowse.folder), Join(root, L"sub1\\nested"));
    EXPECT_EQ(gBrowse.historyCount, history + 1);
    // Going back moves the tree without recording anything.
    BrowseBack();
    EXPECT_EQ(_wcsicmp(TreeSelectionPath().c_str(), deep.c_str()), 0);
    EXPECT_EQ(gBrowse.historyCount, history + 1);
}

// Whether the tree draws the item with its selection colours: the accent behind its text.
bool TreeShowsSelected(HTREEITEM item) {
    RECT client, r;
    GetClientRect(gBrowse.tree, &client);
    if (!item || !TreeView_GetItemRect(gBrowse.tree, item, &r, TRUE)) return false;
    TestDib dib(client.right, client.bottom, 0xFFFF00FF);
    SendMessageW(gBrowse.tree, WM_PRINTCLIENT, (WPARAM)dib.dc, PRF_CLIENT | PRF_ERASEBKGND);
    i32 accent = 0;
    for (i32 y = MaxI(r.top, 0); y < MinI(r.bottom, client.bottom); y++)
        for (i32 x = MaxI(r.left, 0); x < MinI(r.right, client.right); x++)
            accent += dib.Rgb(x, y) == (gApp.clrAccent & 0xFFFFFF);
    return accent > 0;
}

// Whether every pixel of a rectangle of a picture lies between two colours in each channel
// (their blend, as smoothed edges give), and how many are not the first colour.
bool BetweenColours(const std::vector<u32> &px, i32 width, Rect r, u32 a, u32 b, i32 *ink) {
    bool between = true;
    *ink = 0;
    for (i32 y = r.y0; y < r.y1; y++)
        for (i32 x = r.x0; x < r.x1; x++) {
            const u32 p = px[(size_t)y * width + x] & 0xFFFFFF;
            *ink += p != (a & 0xFFFFFF);
            for (i32 shift = 0; shift < 24; shift += 8) {
                const i32 c = (p >> shift) & 255, ca = (a >> shift) & 255, cb = (b >> shift) & 255;
                between &= c >= std::min(ca, cb) - 8 && c <= std::max(ca, cb) + 8;
            }
        }
    return between;
}

// In the dark theme the tree's expand buttons are drawn in the palette: a collapsed and an
// expanded folder show their buttons in the field and dimmed text colours only, and
// differently from each other. (On Windows the tree has the system's dark visual style,
// which draws them.)
TEST_F(BrowseTest, TheTreeButtonsFollowTheDarkTheme) {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (!ntdll || !GetProcAddress(ntdll, "wine_get_version"))
        GTEST_SKIP() << "the system's dark visual style draws the tree's buttons on Windows";
    MakeTree();
    std::wstring nested = Join(root, L"sub1\\nested");
    StartOn(nested);
    ASSERT_TRUE(gApp.dark) << "the program starts in the dark theme";
    GuiPumpPending();
    HTREEITEM selected = TreeView_GetSelection(gBrowse.tree);
    HTREEITEM sub1 = TreeView_GetParent(gBrowse.tree, selected);
    HTREEITEM sub2 = TreeView_GetNextSibling(gBrowse.tree, sub1);
    ASSERT_TRUE(sub2);
    ASSERT_EQ(TreeText(sub2), L"Sub2");
    RECT client;
    GetClientRect(gBrowse.tree, &client);
    TestDib dib(client.right, client.bottom, 0xFFFF00FF);
    SendMessageW(gBrowse.tree, WM_PRINTCLIENT, (WPARAM)dib.dc, PRF_CLIENT | PRF_ERASEBKGND);
    const std::vector<u32> px = dib.Pixels();
    std::vector<u32> looks[2];
    HTREEITEM items[2] = {sub1, sub2};  // expanded, collapsed
    for (i32 k = 0; k < 2; k++) {
        SCOPED_TRACE(TreeText(items[k]));
        RECT text;
        ASSERT_TRUE(TreeView_GetItemRect(gBrowse.tree, items[k], &text, TRUE));
        const i32 indent = TreeView_GetIndent(gBrowse.tree);
        // The button's place: the indent step left of the item's text.
        const Rect button = {MaxI(0, text.left - indent), text.top, text.left, text.bottom};
        TVHITTESTINFO hit = {};
        hit.pt = POINT{(button.x0 + button.x1) / 2, (button.y0 + button.y1) / 2};
        TreeView_HitTest(gBrowse.tree, &hit);
        ASSERT_TRUE(hit.flags & TVHT_ONITEMBUTTON) << "the button is not where the test looks";
        i32 ink = 0;
        EXPECT_TRUE(BetweenColours(px, client.right, button, gApp.clrField, gApp.clrTextDim, &ink))
            << "colours outside the palette in the expand button";
        EXPECT_GT(ink, 0);
        for (i32 y = button.y0; y < button.y1; y++)
            for (i32 x = button.x0; x < button.x1; x++) looks[k].push_back(px[(size_t)y * client.right + x]);
    }
    EXPECT_NE(looks[0], looks[1]) << "an expanded folder's button looks like a collapsed one's";
}

// In the dark theme the sort box shows no light frame or arrow button: closed, with the
// keyboard focus, with its list open, after a choice made with a key, after the focus left,
// after the program set the choice and after a switch to the light theme and back. Light pixels
// (every channel at least B0) may only be its text, which keeps clear of the box's edges and of
// the arrow at its right end; and what the box shows after each step is what a whole paint of
// it shows. (Where the system has dark control styles, its dark style draws the box.)
TEST_F(BrowseTest, TheSortBoxFollowsTheDarkTheme) {
    if (ThemeHasDarkControlStyles()) GTEST_SKIP() << "the system's dark visual style draws the sort box";
    MakeTree();
    StartOn(root);
    ASSERT_TRUE(gApp.dark) << "the program starts in the dark theme";
    HWND box = gBrowse.sortBox;
    auto check = [&](const char *state) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(GuiPumpUntil([&] { return !GetUpdateRect(gBrowse.host, nullptr, FALSE) &&
                                              !GetUpdateRect(box, nullptr, FALSE); },
                                 "the sort box painted"));
        i32 w, h, light = 0;
        const std::vector<u32> shown = WindowShownPixels(box, &w, &h);
        for (i32 y = 0; y < h; y++)
            for (i32 x = 0; x < w; x++) {
                const u32 p = shown[(size_t)y * w + x];
                const bool edge = x < 2 || y < 2 || x >= w - 2 || y >= h - 2, arrow = x >= w - h;
                light += (p & 255) >= 0xB0 && (p >> 8 & 255) >= 0xB0 && (p >> 16 & 255) >= 0xB0 && (edge || arrow);
            }
        EXPECT_EQ(light, 0) << "light pixels on the edges or the arrow";
        EXPECT_TRUE(shown == WindowPixels(box, &w, &h)) << "the box shows what a whole paint does not";
    };
    check("closed");
    SetFocus(box);
    check("with the focus");
    SendMessageW(box, CB_SHOWDROPDOWN, TRUE, 0);
    check("with the list open");
    SendMessageW(box, CB_SHOWDROPDOWN, FALSE, 0);
    GuiKey(VK_DOWN, 0, box);
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 1);
    check("after a choice made with a key");
    SetFocus(gBrowse.grid);
    check("after the focus left");
    BrowseResetSettings();
    EXPECT_EQ(SendMessageW(box, CB_GETCURSEL, 0, 0), 0);
    check("after the program set the choice");
    MainSetTheme(THEME_LIGHT);
    MainSetTheme(THEME_DARK);
    check("after a switch to the light theme and back");
}

// A folder typed into the path box becomes the tree's selection, shown as selected, and the
// tree shows every name from its start: it is never left scrolled sideways by the walk down
// to a deep folder.
TEST_F(BrowseTest, TheTreeSelectsATypedFolderAndShowsNamesFromTheirStart) {
    MakeTree();
    // Deeper and wider than the tree: its name ends far right of the tree's edge.
    std::wstring deep = MakeFolder(Join(root, L"sub1\\nested\\deep\\Holidays by the sea in the summer of 2023"));
    StartOn(deep);
    const std::wstring typed[] = {Join(root, L"Sub2"), deep, root, Join(root, L"sub1\\nested"), Join(root, L"sub1")};
    auto rootStart = [] {
        RECT r = {};
        TreeView_GetItemRect(gBrowse.tree, TreeView_GetRoot(gBrowse.tree), &r, TRUE);
        return r.left;
    };
    i32 start = rootStart();
    EXPECT_GE(start, 0) << "the roots' names are cut off on the left";
    EXPECT_EQ(GetScrollPos(gBrowse.tree, SB_HORZ), 0);
    // A folder made after its parent was listed in the tree.
    std::wstring later = MakeFolder(Join(root, L"sub1\\made later"));
    std::vector<std::wstring> all(std::begin(typed), std::end(typed));
    all.push_back(later);
    for (const std::wstring &folder : all) {
        TypePath(folder);
        ASSERT_EQ(std::wstring(gBrowse.folder), folder);
        EXPECT_EQ(_wcsicmp(TreeSelectionPath().c_str(), folder.c_str()), 0) << TreeSelectionPath();
        EXPECT_TRUE(TreeShowsSelected(TreeView_GetSelection(gBrowse.tree))) << PathFileName(folder.c_str());
        EXPECT_EQ(GetScrollPos(gBrowse.tree, SB_HORZ), 0) << PathFileName(folder.c_str());
        EXPECT_EQ(rootStart(), start) << PathFileName(folder.c_str());
    }
}

TEST_F(BrowseTest, ThePreviewPaneShowsOnlyWhenTheHostIsWiderThan980) {
    root = GuiScratchPath(L"empty", true);
    StartOn(root);
    ShowWindow(gApp.mainWnd, SW_RESTORE);
    for (i32 width : {1300, 900}) {
        SetWindowPos(gApp.mainWnd, nullptr, 0, 0, width, 700, SWP_NOZORDER | SWP_NOMOVE);
        GuiPumpPending();
        RECT host;
        GetClientRect(gBrowse.host, &host);
        EXPECT_EQ(IsWindowVisible(gBrowse.preview) != 0, host.right > MulDiv(980, gApp.dpi, 96)) << width;
        RECT grid;
        GetWindowRect(gBrowse.grid, &grid);
        MapWindowPoints(nullptr, gBrowse.host, (POINT *)&grid, 2);
        BrowseHostLayout l = BrowseHostLayoutFor(host.right, host.bottom, gApp.dpi);
        EXPECT_EQ(grid.left, l.grid.x0);
        EXPECT_EQ(grid.right, l.grid.x1);
    }
}

TEST(BrowseGeometry, HostLayoutPlacesTheToolbarRowAndHidesThePreviewUpTo980) {
    struct {
        i32 width;
        u32 dpi;
        bool preview;
    } cases[] = {{980, 96, false}, {981, 96, true}, {1470, 144, false}, {1471, 144, true}};
    for (const auto &c : cases) {
        BrowseHostLayout l = BrowseHostLayoutFor(c.width, 700, c.dpi);
        EXPECT_EQ(l.previewShown != 0, c.preview) << c.width;
        i32 s8 = MulDiv(8, c.dpi, 96);
        EXPECT_EQ(l.open.x1, c.width - s8);
        EXPECT_EQ(l.back.x0, s8);
        EXPECT_EQ(l.back.y1 - l.back.y0, MulDiv(28, c.dpi, 96));
        EXPECT_EQ(l.tree.y0, MulDiv(46, c.dpi, 96));
        EXPECT_EQ(l.tree.x1, MulDiv(240, c.dpi, 96));
        EXPECT_EQ(l.grid.x0, l.tree.x1);
        EXPECT_EQ(l.grid.x1, c.preview ? l.path.x1 : c.width);
        if (c.preview) {
            EXPECT_EQ(l.preview.x1, c.width);
        }
    }
    // The path box keeps 80 pixels however narrow the host is.
    BrowseHostLayout narrow = BrowseHostLayoutFor(300, 500, 96);
    EXPECT_EQ(narrow.path.x1 - narrow.path.x0, 80);
}

TEST(BrowseText, StatusCountsWithThousandsSeparatorAndPlural) {
    struct {
        i32 n;
        const wchar_t *text;
    } cases[] = {{0, L"Ready (0 images)"},     {1, L"Ready (1 image)"},        {2, L"Ready (2 images)"},
                 {999, L"Ready (999 images)"}, {1000, L"Ready (1,000 images)"}, {1500, L"Ready (1,500 images)"},
                 {12045, L"Ready (12,045 images)"}, {999999, L"Ready (999,999 images)"},
                 {1000000, L"Ready (1,000,000 images)"}, {1234567, L"Ready (1,234,567 images)"},
                 {2147483647, L"Ready (2,147,483,647 images)"}};
    for (const auto &c : cases) {
        wchar_t out[64];
        BrowseFormatStatus(out, 64, c.n);
        EXPECT_STREQ(out, c.text);
    }
}

TEST(BrowseText, TimesInLocalTimeOnTheTwelveHourClock) {
    struct {
        WORD hour, minute;
        const wchar_t *text;
    } cases[] = {{16, 5, L"Modified 03/07/2024 4:05 PM"},
                 {0, 30, L"Modified 03/07/2024 12:30 AM"},
                 {12, 0, L"Modified 03/07/2024 12:00 PM"},
                 {11, 59, L"Modified 03/07/2024 11:59 AM"}};
    for (const auto &c : cases) {
        SYSTEMTIME st = {2024, 3, 0, 7, c.hour, c.minute, 0, 0};
        FILETIME local, utc;
        SystemTimeToFileTime(&st, &local);
        LocalFileTimeToFileTime(&local, &utc);
        wchar_t out[96];
        BrowseFormatTime(out, 96, L"Modified", utc);
        EXPECT_STREQ(out, c.text);
    }
    wchar_t out[96] = L"x";
    BrowseFormatTime(out, 96, L"Created", FILETIME{0, 0});
    EXPECT_STREQ(out, L"");
}

}  // namespace
