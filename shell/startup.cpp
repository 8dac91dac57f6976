// Start-up in its fixed order, the UI thread's message loop with its routing of key-downs,
// and what runs after the loop.
#include "shell/startup.h"

#include <objbase.h>
#include <shellapi.h>

#include <cwchar>

#include "engine/document.h"
#include "engine/links.h"
#include "engine/settings.h"
#include "files/codec/codecs.h"
#include "shell/app.h"
#include "shell/commands.h"
#include "shell/jobs.h"
#include "shell/keys.h"
#include "shell/mainwnd.h"
#include "shell/nested_loop.h"
#include "shell/open_queue.h"
#include "shell/peers.h"
#include "shell/posted_filter.h"
#include "shell/splash.h"
#include "shell/tabs.h"
#include "shell/theme.h"

HACCEL gAccelerators;

// [View] "StartBrowse" as last read or written: -1 not read yet, else 0 or 1.
static i32 gStartBrowse = -1;

bool MainGetStartBrowse() {
    if (gStartBrowse < 0) gStartBrowse = IniGetInt(L"View", L"StartBrowse", 1) != 0;
    return gStartBrowse != 0;
}

void MainSetStartBrowse(bool on) {
    gStartBrowse = on ? 1 : 0;
    IniSetInt(L"View", L"StartBrowse", gStartBrowse);
}

// The strip along the top of the rectangle that holds the title bar has to lie, at least in
// part, on some work area: a window that merely touches a screen below or beside its title bar
// cannot be grabbed and moved. The size limits keep a damaged record from giving a tiny window.
bool MainPlacementFits(RECT r, const RECT *workAreas, i32 count, i32 captionHeight) {
    if (r.right - r.left <= 400 || r.bottom - r.top <= 300) return false;
    const RECT strip = {r.left, r.top, r.right, r.top + MaxI(captionHeight, 1)};
    for (i32 i = 0; i < count; i++) {
        RECT common;
        if (IntersectRect(&common, &strip, &workAreas[i])) return true;
    }
    return false;
}

// Collects the work areas of the monitors, at most 16.
struct WorkAreaList {
    RECT areas[16];
    i32 count;
};

static BOOL CALLBACK AddWorkArea(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
    WorkAreaList *list = (WorkAreaList *)data;
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (GetMonitorInfoW(monitor, &mi)) list->areas[list->count++] = mi.rcWork;
    return list->count < 16;
}

bool MainPlacementUsable(RECT r) {
    WorkAreaList list = {};
    EnumDisplayMonitors(nullptr, nullptr, AddWorkArea, (LPARAM)&list);
    // The sizing frame above the caption belongs to the strip: it is where the title bar starts.
    const i32 caption = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME) +
                        GetSystemMetrics(SM_CXPADDEDBORDER);
    return MainPlacementFits(r, list.areas, list.count, caption);
}

// [View] settings; a "Theme" outside 0..2 is clamped and the clamped value written back.
static void ReadViewSettings() {
    gApp.smooth = IniGetInt(L"View", L"Smooth", 1) != 0;
    gApp.grid = IniGetInt(L"View", L"Grid", 0) != 0;
    i32 theme = IniGetInt(L"View", L"Theme", 2);
    theme = theme < 0 ? 0 : theme > 2 ? 2 : theme;
    gApp.themeMode = theme;
    if (IniGetInt(L"View", L"Theme", -1) != theme) IniSetInt(L"View", L"Theme", theme);
}

static void ReadPathsAndRecent() {
    IniGetString(L"Paths", L"LastDir", gApp.lastDir, 260, L"");
    FileReadRecent();
}

static void RegisterMainClass(HINSTANCE instance) {
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                 GetSystemMetrics(SM_CYICON), 0);
    wc.hIconSm = (HICON)LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                   GetSystemMetrics(SM_CYSMICON), 0);
    wc.hCursor = LoadCursorW(nullptr, (LPCWSTR)IDC_ARROW);
    wc.lpszClassName = L"VelmoraMain";
    RegisterClassExW(&wc);
}

// The remembered window rectangle when it can be used, else the default size at the system's
// default place; remembered tells which.
static RECT ChoosePlacement(bool *remembered) {
    i32 w = MulDiv(1360, (int)gApp.dpi, 96), h = MulDiv(860, (int)gApp.dpi, 96);
    RECT r = {CW_USEDEFAULT, CW_USEDEFAULT, w, h};  // right and bottom hold the size here
    *remembered = false;
    i32 x = IniGetInt(L"Window", L"X", 0x7FFFFFFF);
    if (x == 0x7FFFFFFF) return r;
    // Window coordinates fit in 16 bits; a window is never larger than all monitors together.
    x = ClampI(x, -32768, 32767);
    i32 y = ClampI(IniGetInt(L"Window", L"Y", 0), -32768, 32767);
    i32 rw = ClampI(IniGetInt(L"Window", L"W", w), 0, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    i32 rh = ClampI(IniGetInt(L"Window", L"H", h), 0, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    RECT stored = {x, y, x + rw, y + rh};
    if (!MainPlacementUsable(stored)) return r;
    *remembered = true;
    return RECT{x, y, rw, rh};
}

static void CentreOnWorkArea(HWND hwnd) {
    RECT wr;
    GetWindowRect(hwnd, &wr);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &mi)) return;
    const RECT &work = mi.rcWork;
    i32 ww = work.right - work.left, wh = work.bottom - work.top;
    i32 w = wr.right - wr.left, h = wr.bottom - wr.top;
    if (w > ww) w = ww;
    if (h > wh) h = wh;
    SetWindowPos(hwnd, nullptr, work.left + (ww - w) / 2, work.top + (wh - h) / 2, w, h, SWP_NOZORDER);
}

// The sentence that tells why a settings file could not be written, or read (where only a
// program holding it is worth naming).
static const wchar_t *SettingsFaultSentence(PlatFileFault fault, bool reading) {
    switch (fault) {
    case PlatFaultHeld:
        return L" Another program is using the file.";
    case PlatFaultReadOnly:
        return reading ? L"" : L" The file is read-only.";
    case PlatFaultDiskFull:
        return reading ? L"" : L" The disk is full.";
    default:
        return L"";
    }
}

// The settings file exists but could not be read: the program runs on its defaults, and says
// so once.
static void TellSettingsUnread(PlatFileFault fault) {
    wchar_t text[640];
    swprintf(text, 640,
             L"The settings could not be read.%ls\n\n%ls\n\nVelmora starts with its default settings. The settings "
             L"file is kept as it is: only the settings you change are saved to it.",
             SettingsFaultSentence(fault, true), IniPath());
    PostedFilterMessageBox(gApp.mainWnd, text, L"Velmora", MB_OK | MB_ICONWARNING);
}

// The program's last words when memory runs out, before it ends: the box's loop takes messages
// like any of the system's.
static void ShowOutOfMemory() { PostedFilterMessageBox(nullptr, L"Out of memory.", L"Velmora", MB_OK | MB_ICONERROR); }

// With nothing open once the command line has been opened, "StartBrowse" opens the Browse tab.
static void ShowBrowseIfEmpty() {
    if (gApp.docCount == 0 && !gApp.browseOpen && MainGetStartBrowse()) TabShowBrowse();
}

// The arguments after the program's own are one request to the queue of files to open, which
// asks first when they are many and opens them on the loop's turns, so that the window answers.
static void OpenCommandLine(const wchar_t *commandLine) {
    int count = 0;
    wchar_t **args = commandLine ? CommandLineToArgvW(commandLine, &count) : nullptr;
    if (args && count > 1)
        OpenQueueAdd(args + 1, count - 1, OpenQueueArguments, ShowBrowseIfEmpty);
    else
        ShowBrowseIfEmpty();
    if (args) LocalFree(args);
}

void MainStartup(HINSTANCE instance, const MainStartOptions &options) {
    gApp.instance = instance;
    EngineSetUiThread();
    PostedFilterReset();
    UtilSetOutOfMemoryBox(ShowOutOfMemory);
    SplashShow(instance);

    if (options.exeDir) {
        CopyWide(gApp.exeDir, 260, options.exeDir);
    } else {
        GetModuleFileNameW(nullptr, gApp.exeDir, 260);
        gApp.exeDir[259] = 0;
        if (wchar_t *slash = wcsrchr(gApp.exeDir, L'\\')) *slash = 0;
    }
    gEngineLinks.exeFolder = gApp.exeDir;
    gEngineLinks.untitledCounter = &gApp.untitledCounter;
    gEngineLinks.notifyChange = MainNotifyChange;
    gEngineLinks.toolCancel = ToolCancel;
    gEngineLinks.textLayerCopy = ToolTextLayerCopy;
    gEngineLinks.textLayerFree = ToolTextLayerFree;

    IniInit();
    // A settings file that could not be read leaves the program on its defaults: what start-up
    // writes from them (the Browse tab's first folder among it), and what closing would write
    // right after, are no changes of the user's, which alone closing may write over the file.
    const PlatFileFault unread = IniStartFault();
    if (unread) IniRecordStartBegin();
    ExtLoadPaths();
    MainInitProcess();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    ReadViewSettings();
    ReadPathsAndRecent();
    CodecStartup();
    ToolInit();

    gApp.dpi = MainGetWindowDpi(nullptr);
    gApp.scale = gApp.dpi / 96.0;
    ThemeLoadPalette();
    ThemeCreateBrushes();
    ThemeCreateFonts();

    RegisterMainClass(instance);
    CanvasRegisterClasses();
    PanelRegisterClasses();
    BrowseRegisterClasses();

    bool remembered;
    RECT place = ChoosePlacement(&remembered);
    gApp.menuBar = MainCreateMenuBar();
    gApp.mainWnd = CreateWindowExW(WS_EX_ACCEPTFILES, L"VelmoraMain", L"Velmora", WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                   place.left, place.top, place.right, place.bottom, nullptr, gApp.menuBar, instance,
                                   nullptr);
    u32 windowDpi = MainGetWindowDpi(gApp.mainWnd);
    if (windowDpi != gApp.dpi) {
        gApp.dpi = windowDpi;
        gApp.scale = gApp.dpi / 96.0;
        ThemeCreateFonts();
        PanelFontsChanged();
        CanvasInvalidateAll();
    }
    ThemeApplyToWindow(gApp.mainWnd);
    DragAcceptFiles(gApp.mainWnd, TRUE);

    PanelCreateAll(gApp.mainWnd);
    HistoryPanelCreate();
    RulerCreate();
    gApp.canvasWnd = CanvasCreate(gApp.mainWnd);
    gApp.browseWnd = BrowseCreate(gApp.mainWnd);

    gApp.activeTab = -1;
    gApp.browseOpen = 0;
    bool maximised = IniGetInt(L"Window", L"Max", 0) != 0;
    if (!remembered) CentreOnWorkArea(gApp.mainWnd);
    gAccelerators = MainCreateAccelerators();
    MainLayout();
    ShowWindow(gApp.mainWnd, maximised ? SW_SHOWMAXIMIZED : options.show ? SW_SHOWNORMAL : SW_SHOW);
    UpdateWindow(gApp.mainWnd);

    // Opening the command line may show a message box, which must not sit behind the splash.
    SplashDropTopmost();
    OpenCommandLine(options.commandLine);
    if (unread) {
        MainStoreSessionState(gApp.mainWnd);
        IniRecordStartEnd();
        TellSettingsUnread(unread);
    }
    MainRefreshMenus();
    SplashClose(2000);
}

static bool ClassIs(const wchar_t *cls, const wchar_t *name) { return _wcsicmp(cls, name) == 0; }

static bool IsArrowKey(WPARAM key) { return key == VK_LEFT || key == VK_UP || key == VK_RIGHT || key == VK_DOWN; }

static bool BelongsToMainWindow(HWND hwnd) { return hwnd && gApp.mainWnd && GetAncestor(hwnd, GA_ROOT) == gApp.mainWnd; }

static void Deliver(MSG *m) {
    TranslateMessage(m);
    DispatchMessageW(m);
}

// "+" is typed with Shift on most keyboards, so Ctrl++ as the View menu shows it arrives as
// Ctrl+Shift+= (the OEM plus key). The table's entry is Ctrl+= alone, and an accelerator
// matches only its exact modifiers: the key is taken here as Zoom In, the same WM_COMMAND the
// table would send, and the table keeps its entries.
static bool ZoomInTypedWithShift(const MSG *m) {
    if (m->message != WM_KEYDOWN || m->wParam != VK_OEM_PLUS || MainModifierKeys() != (KeyCtrl | KeyShift) ||
        !BelongsToMainWindow(m->hwnd))
        return false;
    SendMessageW(gApp.mainWnd, WM_COMMAND, MAKEWPARAM(CmdZoomIn, 1), 0);
    return true;
}

// The accelerator step, and the Alt+Delete / Alt+Backspace that arrive as system key-downs
// and no accelerator takes.
static void AcceleratorStep(MSG *m) {
    if (BelongsToMainWindow(m->hwnd) && TranslateAcceleratorW(gApp.mainWnd, gAccelerators, m)) return;
    if (ZoomInTypedWithShift(m)) return;
    if (m->message == WM_SYSKEYDOWN && (m->wParam == VK_DELETE || m->wParam == VK_BACK) &&
        BelongsToMainWindow(GetFocus()) && MainHandleKey((u32)m->wParam, MainModifierKeys() | KeyAlt))
        return;
    Deliver(m);
}

static void Route(MSG *m) {
    if (m->message != WM_KEYDOWN && m->message != WM_SYSKEYDOWN) {
        Deliver(m);
        return;
    }
    HWND focus = GetFocus();
    wchar_t cls[17] = {};
    if (focus) GetClassNameW(focus, cls, 17);
    bool edit = ClassIs(cls, L"Edit");
    if (BrowseGridTakesKey(focus, (u32)m->wParam, GetKeyState(VK_CONTROL) < 0)) {
        Deliver(m);
        return;
    }
    if (m->message == WM_KEYDOWN && IsArrowKey(m->wParam) && focus && focus != gApp.canvasWnd && gTool.tool == ToolIdMove) {
        if (edit) {
            Deliver(m);
            return;
        }
        bool list = ClassIs(cls, L"ComboBox") || ClassIs(cls, L"ListBox") || ClassIs(cls, L"SysTreeView32") ||
                    ClassIs(cls, L"SysListView32");
        if (!list && MainActiveDocument() && BelongsToMainWindow(focus) &&
            MainHandleKey((u32)m->wParam, MainModifierKeys()))
            return;
        AcceleratorStep(m);
        return;
    }
    if (edit) {
        Deliver(m);
        return;
    }
    AcceleratorStep(m);
}

// What another program posted that no window may act on is dropped first (posted_filter.h). The
// receivers of document-opening work ask whether the main loop itself handles their message
// (NestedLoopFromMain), not a loop that runs inside a handler.
void MainRouteMessage(MSG *m) {
    if (!PostedFilterPass(m)) return;
    NestedLoopMainBegin(m);
    bool system = PostedFilterMayRunSystemLoop(m);
    if (system) PostedFilterSystemLoopBegin();
    Route(m);
    if (system) PostedFilterSystemLoopEnd();
    NestedLoopMainEnd();
}

// Ends with the program's own quit request; another program's is dropped.
i32 MainMessageLoop() {
    MSG m;
    for (;;) {
        BOOL r = GetMessageW(&m, nullptr, 0, 0);
        if (r == -1) return 0;
        if (r == 0) {
            if (PostedFilterPass(&m)) return (i32)m.wParam;
            continue;
        }
        MainRouteMessage(&m);
    }
}

// Writes what the settings store still holds for the file, as the program ends. What cannot be
// written even now is told, with why, and may be tried again.
void MainWriteSettings() {
    PlatFileFault why;
    while (!IniFlush(&why)) {
        wchar_t text[640];
        swprintf(text, 640,
                 L"The settings could not be saved.%ls\n\n%ls\n\nChoose Retry to try again, or Cancel to close without "
                 L"saving the changed settings.",
                 SettingsFaultSentence(why, false), IniPath());
        if (PostedFilterMessageBox(IsWindow(gApp.mainWnd) ? gApp.mainWnd : nullptr, text, L"Velmora",
                                   MB_RETRYCANCEL | MB_ICONWARNING) != IDRETRY)
            return;
    }
}

// After the loop. The state of this run is cleared too, so that a test program can start the
// program again in the same process.
i32 MainShutdown(i32 code) {
    OpenQueueClear();
    IniSetString(L"Paths", L"LastDir", gApp.lastDir);
    MainWriteSettings();
    for (i32 i = 0; i < gApp.docCount; i++) DocDestroy(gApp.docs[i]);
    XFree(gApp.docs);
    gApp.docs = nullptr;
    gApp.docCount = gApp.docCapacity = 0;
    gApp.activeTab = -1;
    gApp.browseOpen = 0;
    gApp.mainWnd = gApp.canvasWnd = gApp.browseWnd = nullptr;
    gApp.tabsWnd = gApp.optsWnd = gApp.toolsWnd = gApp.statusWnd = gApp.colorWnd = gApp.layersWnd = nullptr;
    gApp.menuBar = nullptr;
    gMenus = MenuBarHandles{};
    gPendingRefresh = 0;
    gStartBrowse = -1;
    gApp.untitledCounter = 0;
    gEngineLinks.notifyChange = nullptr;
    // Background jobs are cancelled and joined before what they use goes. One still busy past
    // the bound (a decode cannot be interrupted) is left to the end of the process, and GDI+
    // stays up under it rather than being shut down beneath a decode.
    bool joined = JobsShutdown(JobShutdownWaitMs);
    BrowseShutdown();
    if (joined) CodecShutdown();
    CoUninitialize();
    return code;
}
