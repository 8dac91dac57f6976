// The queue of files waiting to open. Requests wait in the order they came and are worked on
// only on the main loop's own turns (a thread timer that the main loop dispatches itself, or the
// main loop's own handling of a path handed over): a dialog or message box that is up, or a
// menu, leaves them waiting, so that files open one at a time, after what came before them, and
// never inside another box.
#include "shell/open_queue.h"

#include <cwchar>

#include "engine/platform.h"
#include "engine/settings.h"
#include "files/browse.h"
#include "files/fileops.h"
#include "shell/app.h"
#include "shell/mainwnd.h"
#include "shell/nested_loop.h"
#include "shell/posted_filter.h"
#include "shell/tabs.h"

// Every file opened becomes a tab holding its whole image: more files than this at once (a
// folder selected whole, a long command line) are opened only after the user says so.
static const i32 kOpenWithoutAsking = 20;
// Paths handed over come one message each. Another program handing over many files (a second
// start for each of many files chosen in Explorer) sends them moments apart: paths that come
// less than this many milliseconds apart are one request, a burst, so that it is asked about
// once, as a drop of the same files is. Its first file opens at once all the same.
static const DWORD kBurstQuietMs = 250;
// While a request of several files runs, the recent list its files change reaches the settings
// file at its turns once this many milliseconds have passed since it last did.
static const DWORD kWriteBackMs = 1000;
// One turn opens files for at most this many milliseconds, and stops sooner when anything else
// waits for the window (input, a message): the window answers within one file's time.
static const DWORD kTurnMs = 50;

struct OpenRequest {
    wchar_t **paths;  // owned, each an XMalloc'd copy
    i32 count, capacity;
    i32 next;  // the path opened next
    OpenRequestKind kind;
    FileOpenFailure *failures;  // owned; failureCount entries, in the order the files came
    i32 failureCount, failureCapacity;
    bool holdsSettings;  // a settings batch is open for its files (see HoldSettings)
    DWORD writtenMs;     // GetTickCount when its files last reached the settings file
    void (*finished)();
    OpenRequest *following;  // the request after this one in the queue; owned by the queue
};

// The requests, oldest first; the burst of handed-over paths still gathering, not in the queue
// yet (its first file may have opened); the thread timer that gives the turns (0 when none is
// set).
static OpenRequest *gFirst, *gLast;
static OpenRequest *gBurst;
static DWORD gBurstLastMs;  // GetTickCount when the burst's last path came, or its first opened
static UINT_PTR gTimer;

static void RequestAddPath(OpenRequest *r, const wchar_t *path) {
    if (r->count == r->capacity) {
        r->capacity = r->capacity ? r->capacity * 2 : 16;
        r->paths = (wchar_t **)XRealloc(r->paths, (size_t)r->capacity * sizeof(wchar_t *));
    }
    size_t n = wcslen(path) + 1;
    r->paths[r->count] = (wchar_t *)XMalloc(n * sizeof(wchar_t));
    wmemcpy(r->paths[r->count++], path, n);
}

static OpenRequest *RequestCreate(OpenRequestKind kind, void (*finished)()) {
    OpenRequest *r = (OpenRequest *)XCalloc(1, sizeof(OpenRequest));
    r->kind = kind;
    r->finished = finished;
    return r;
}

static void RequestDestroy(OpenRequest *r) {
    for (i32 i = 0; i < r->count; i++) XFree(r->paths[i]);
    XFree(r->paths);
    XFree(r->failures);
    XFree(r);
}

// Each file opened puts itself at the front of the recent list in the settings file. Written
// back each time the loop goes idle between two turns, the list would cost a write of the whole
// file (and a read of it for each of its eight entries) for every file or two: the files of a
// request of several reach the file together, at the request's turns once a second has passed
// (WriteBackIfDue) and when it ends, and other changes made meanwhile wait with them. A request
// of one file writes once anyway, after its tab has been painted.
static void HoldSettings(OpenRequest *r) {
    if (r->holdsSettings || r->count < 2) return;
    IniBatchBegin();
    r->holdsSettings = true;
    r->writtenMs = GetTickCount();
}

// A request of many files runs for minutes: what its files changed is written back while it
// runs, so that a program killed in the middle (or ended by exhausted memory) keeps the files it
// had opened in its recent list, all but those of the last second. The check comes after every
// file and, while a file's own dialog or a message box holds the request, at every tick of the
// turns' timer. What cannot be written now stays held for the next try.
static void WriteBackIfDue(OpenRequest *r) {
    if (!r || !r->holdsSettings) return;
    DWORD now = GetTickCount();
    if (now - r->writtenMs < kWriteBackMs) return;
    IniFlush();
    r->writtenMs = now;
}

static void ReleaseSettings(OpenRequest *r) {
    if (!r->holdsSettings) return;
    r->holdsSettings = false;
    IniBatchEnd();
}

static bool IsFolder(DWORD attributes) { return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY); }

// How many of the request's paths would open as files.
static i32 FilesIn(const OpenRequest *r) {
    if (r->kind == OpenQueueFiles) return r->count;
    i32 files = 0;
    for (i32 i = 0; i < r->count; i++) {
        DWORD attributes = GetFileAttributesW(r->paths[i]);
        files += attributes != INVALID_FILE_ATTRIBUTES && !IsFolder(attributes);
    }
    return files;
}

// The question the Browse tab has always asked, for every way many files come.
static bool AskToOpen(i32 files) {
    wchar_t count[32], question[64];
    FormatCount(count, 32, files);
    swprintf(question, 64, L"Open %ls images?", count);
    int answer = PostedFilterMessageBox(gApp.mainWnd, question, L"Velmora", MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    return answer == IDYES;
}

// The timer at its shortest while files wait: its message comes only when the window has
// nothing else to do (painting included), which makes each turn one of the main loop's.
static void CALLBACK Turn(HWND hwnd, UINT msg, UINT_PTR id, DWORD);

static void Rearm() {
    DWORD ms = 0;
    if (gFirst) {
        ms = USER_TIMER_MINIMUM;
    } else if (gBurst) {
        DWORD since = GetTickCount() - gBurstLastMs;
        ms = since < kBurstQuietMs ? kBurstQuietMs - since : USER_TIMER_MINIMUM;
    }
    if (!ms) {
        if (gTimer) PlatKillThreadTimer(gTimer);
        gTimer = 0;
        return;
    }
    // Setting the thread's timer again replaces it; should the system make another, the old one
    // goes.
    gTimer = PlatSetThreadTimer(gTimer, ms, (const void *)Turn);
}

// A request that has no path left, or that the user declined, ends: its failures are told and
// its caller hears of its end.
static void End(OpenRequest *r) {
    ReleaseSettings(r);
    FileShowOpenFailures(gApp.mainWnd, r->failures, r->failureCount);
    if (r->finished) r->finished();
    RequestDestroy(r);
}

// Asks about a request of many files, then queues it. The question names the files still to
// open: a burst's first file may have opened before the rest came. A declined request keeps
// only what it opened, and ends here.
static void Enqueue(OpenRequest *r) {
    i32 files = FilesIn(r);
    if (files > kOpenWithoutAsking && !AskToOpen(files - r->next)) {
        while (r->count > r->next) XFree(r->paths[--r->count]);
        End(r);
        return;
    }
    if (gLast)
        gLast->following = r;
    else
        gFirst = r;
    gLast = r;
    Rearm();
}

// The burst of handed-over paths becomes a request, behind the requests before it.
static void CloseBurst() {
    OpenRequest *burst = gBurst;
    gBurst = nullptr;
    if (burst) Enqueue(burst);
}

static void OpenNext(OpenRequest *r);

void OpenQueueAdd(const wchar_t *const *paths, i32 count, OpenRequestKind kind, void (*finished)()) {
    OpenRequest *r = RequestCreate(kind, finished);
    for (i32 i = 0; i < count; i++) RequestAddPath(r, paths[i]);
    CloseBurst();  // it came first
    Enqueue(r);
}

// Whether more paths handed over wait to be handled. Looking delivers the hand-overs that other
// programs are sending now, which post theirs.
static bool MoreHandedOver() {
    MSG m;
    return PeekMessageW(&m, gApp.mainWnd, MsgOpenPath, MsgOpenPath, PM_NOREMOVE) != 0;
}

// A path that starts a burst opens at once when nothing waits before it and no other path came
// with it: a double-click on one picture opens it as fast as the program's own menu does. What
// follows it within the quiet time joins it, and is asked about when the burst is many. Paths
// that came together (held while a message box was up, or sent faster than the window took
// them) are gathered from the first.
void OpenQueueHandOver(const wchar_t *path) {
    OpenRequest *burst = gBurst;
    if (!burst) burst = gBurst = RequestCreate(OpenQueueFiles, nullptr);
    RequestAddPath(burst, path);
    if (burst->count == 1 && !gFirst && !MoreHandedOver()) OpenNext(burst);
    // After the open: paths that other programs sent meanwhile waited for the window, and come
    // now.
    gBurstLastMs = GetTickCount();
    Rearm();
}

void OpenQueueClear() {
    if (gBurst) {
        ReleaseSettings(gBurst);
        RequestDestroy(gBurst);
    }
    gBurst = nullptr;
    while (OpenRequest *r = gFirst) {
        gFirst = r->following;
        ReleaseSettings(r);
        RequestDestroy(r);
    }
    gLast = nullptr;
    if (gTimer) PlatKillThreadTimer(gTimer);
    gTimer = 0;
}

// Opens the request's next path; a file that fails is noted for the message at its end.
static void OpenNext(OpenRequest *r) {
    HoldSettings(r);
    const wchar_t *path = r->paths[r->next++];
    if (r->kind == OpenQueueArguments) {
        DWORD attributes = GetFileAttributesW(path);
        if (attributes == INVALID_FILE_ATTRIBUTES) return;
        if (IsFolder(attributes)) {
            TabShowBrowse();
            BrowseNavigate(path);
            return;
        }
    }
    FileOpenFailure failure = {};
    if (FileOpenPath(gApp.mainWnd, path, &failure) || !failure.message) return;
    // A burst grows after its first file has opened.
    if (r->failureCount == r->failureCapacity) {
        r->failureCapacity = r->count;
        r->failures = (FileOpenFailure *)XRealloc(r->failures, (size_t)r->failureCapacity * sizeof(FileOpenFailure));
    }
    r->failures[r->failureCount++] = failure;
}

// The first request has no path left: it leaves the queue and ends.
static void Finish(OpenRequest *r) {
    gFirst = r->following;
    if (!gFirst) gLast = nullptr;
    End(r);
}

static bool OtherWorkWaits() { return HIWORD(GetQueueStatus(QS_INPUT | QS_POSTMESSAGE | QS_SENDMESSAGE)) != 0; }

static void CALLBACK Turn(HWND hwnd, UINT msg, UINT_PTR id, DWORD) {
    // A dialog, message box or menu that dispatches the timer runs inside a handler: the files
    // wait until the main loop's next turn, and the settings of the request it holds are
    // written back meanwhile.
    if (!NestedLoopFromMain(hwnd, msg, id)) {
        WriteBackIfDue(gFirst);
        return;
    }
    if (!gApp.mainWnd || !IsWindow(gApp.mainWnd)) {
        OpenQueueClear();
        return;
    }
    if (gBurst && GetTickCount() - gBurstLastMs >= kBurstQuietMs) CloseBurst();
    DWORD start = GetTickCount();
    while (OpenRequest *r = gFirst) {
        if (r->next < r->count) OpenNext(r);
        if (r->next == r->count) {
            Finish(r);
            break;  // its message or caller may have taken time: the window answers first
        }
        WriteBackIfDue(r);
        if (GetTickCount() - start >= kTurnMs || OtherWorkWaits()) break;
    }
    Rearm();
}
