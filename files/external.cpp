// The external programs. Upscayl's command-line engine enlarges the active image's saved file
// on a worker thread; the result, a PNG next to the input, opens in a new tab when the engine
// ends. Photoshop is started on the file and left to itself. Of both programs only their
// paths, command lines, the engine's exit code and output text and its result file are known.
#include "files/external.h"

#include <shlwapi.h>

#include <cwchar>

#include "dialogs/prompts.h"
#include "engine/document.h"
#include "engine/settings.h"
#include "files/fileops.h"
#include "shell/app.h"
#include "shell/jobs.h"
#include "shell/mainwnd.h"
#include "shell/open_queue.h"
#include "shell/posted_filter.h"

static const wchar_t kCaption[] = L"Velmora";
static const wchar_t kFileGone[] = L"This image's file no longer exists on disk. Save it first.";
static const size_t kPath = 260;

static wchar_t gUpscaylPath[kPath];
static wchar_t gPhotoshopPath[kPath];
// 1 while an Upscayl job runs; changed only by atomic exchange (the worker clears it).
static volatile LONG gUpscaylRunning;

// The context of the Upscayl job; freed by UpscaylFreeJob once the work has returned.
struct UpscaylJob {
    HWND mainWnd;
    wchar_t commandLine[2200];
    wchar_t workDir[260];      // the engine's folder
    wchar_t outputPath[260];
    // The job object the engine runs in (owned; null until the work has made it). It ends
    // the engine when cancelled and, closed with the program's handles, when the program
    // ends in any way.
    HANDLE volatile engineJob;
};

static void *ExtUpscaylThread(const ReadCancel *cancel, void *param);
static void UpscaylWake(void *param);
static void UpscaylFreeJob(void *param);

void ExtLoadPaths() {
    IniGetString(L"External", L"Upscayl", gUpscaylPath, kPath, L"");
    IniGetString(L"External", L"Photoshop", gPhotoshopPath, kPath, L"");
}

bool ExtIsUpscaylRunning() { return InterlockedCompareExchange(&gUpscaylRunning, 0, 0) != 0; }

bool ExtCanUpscayl(Document *doc) {
    if (!doc || !doc->path[0] || !gUpscaylPath[0]) return false;
    return PathExtensionIs(doc->path, L".jpg") || PathExtensionIs(doc->path, L".jpeg") ||
           PathExtensionIs(doc->path, L".png");
}

bool ExtCanEditInPhotoshop(Document *doc) {
    return doc && doc->path[0] && !FileIsLayeredPath(doc->path) && gPhotoshopPath[0];
}

static bool IsFolder(const wchar_t *path) {
    DWORD a = GetFileAttributesW(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

static bool Exists(const wchar_t *path) { return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES; }

// The folder part of a path, without the trailing backslash.
static void FolderOf(const wchar_t *path, wchar_t *out) {
    CopyWide(out, kPath, path);
    PathRemoveFileSpecW(out);
}

// The document is still one of the open tabs (a modal question or dialog ran in between).
static bool StillOpen(const Document *doc) {
    for (i32 i = 0; i < gApp.docCount; i++)
        if (gApp.docs[i] == doc) return true;
    return false;
}

// engine and models have room for 260 characters each.
bool ExtFindUpscaylEngine(const wchar_t *configured, wchar_t *engine, wchar_t *models) {
    if (!configured[0] || !IsExistingFile(configured)) return false;
    wchar_t folder[kPath];
    if (_wcsicmp(PathFileName(configured), L"upscayl-bin.exe") == 0) {
        CopyWide(engine, kPath, configured);
    } else {
        FolderOf(configured, folder);
        if (!PathJoin(engine, kPath, folder, L"resources\\bin\\upscayl-bin.exe") || !IsExistingFile(engine))
            if (!PathJoin(engine, kPath, folder, L"upscayl-bin.exe")) return false;
        if (!IsExistingFile(engine)) return false;
    }
    FolderOf(engine, folder);
    wchar_t candidate[kPath];
    if (!PathJoin(candidate, kPath, folder, L"..\\models") || !IsFolder(candidate))
        if (!PathJoin(candidate, kPath, folder, L"models") || !IsFolder(candidate)) return false;
    if (!PathCanonicalizeW(models, candidate)) return false;
    size_t n = wcslen(models);
    while (n > 3 && models[n - 1] == L'\\') models[--n] = 0;
    return true;
}

bool ExtUpscaylCommandLine(wchar_t *out, size_t capacity, const wchar_t *engine, const wchar_t *input,
                           const wchar_t *output, i32 scale, const wchar_t *models, const wchar_t *model, bool tta) {
    int n = swprintf(out, capacity, L"\"%ls\" -i \"%ls\" -o \"%ls\" -s %d%ls -m \"%ls\" -n \"%ls-4x\" -f png%ls", engine,
                     input, output, scale, scale != 4 ? L" -z 4" : L"", models, model, tta ? L" -x" : L"");
    return n > 0 && (size_t)n < capacity;
}

// "<input without extension>_<model>-<scale>x.png", else the same with "_2" .. "_99" before the
// extension: the first name that nothing on disk has yet, so no earlier result is overwritten.
UpscaylOutputName ExtUpscaylOutputName(const wchar_t *input, const wchar_t *model, i32 scale, wchar_t *out,
                                       size_t capacity) {
    wchar_t base[kPath];
    CopyWide(base, kPath, input);
    PathRemoveExtensionW(base);
    for (i32 k = 1; k <= 99; k++) {
        int n = k == 1 ? swprintf(out, capacity, L"%ls_%ls-%dx.png", base, model, scale)
                       : swprintf(out, capacity, L"%ls_%ls-%dx_%d.png", base, model, scale, k);
        if (n <= 0 || (size_t)n >= capacity) {
            out[0] = 0;
            return UpscaylNameTooLong;
        }
        if (!Exists(out)) return UpscaylNameFree;
    }
    out[0] = 0;
    return UpscaylNamesTaken;
}

// The question before a program works on the file of a modified document; true for Yes.
static bool AskPendingChanges(HWND owner, const Document *doc, const wchar_t *program) {
    wchar_t text[512];
    swprintf(text, 512,
             L"\u201c%ls\u201d has pending changes that are not saved. %ls works on the saved file on disk, so your "
             L"latest edits will not be included.\n\nContinue anyway?",
             doc->title, program);
    return PostedFilterMessageBox(owner, text, kCaption, MB_YESNO | MB_DEFBUTTON2 | MB_ICONWARNING) == IDYES;
}

static void Warn(HWND owner, const wchar_t *text) {
    PostedFilterMessageBox(owner, text, kCaption, MB_OK | MB_ICONWARNING);
}

void ExtRunUpscayl(HWND owner, Document *doc) {
    if (!ExtCanUpscayl(doc)) return;
    if (ExtIsUpscaylRunning()) {
        PostedFilterMessageBox(owner, L"An Upscayl job is already running. Wait for it to finish.", kCaption,
                               MB_OK | MB_ICONINFORMATION);
        return;
    }
    wchar_t engine[kPath], models[kPath];
    if (!ExtFindUpscaylEngine(gUpscaylPath, engine, models)) {
        Warn(owner, L"The Upscayl engine (resources\\bin\\upscayl-bin.exe and the models folder) was not found next "
                    L"to the program set in Edit > Settings.");
        return;
    }
    if (doc->modified && (!AskPendingChanges(owner, doc, L"Upscayl") || !StillOpen(doc))) return;

    i32 scale = IniGetInt(L"External", L"UpscaylScale", 4);
    if (scale < 2 || scale > 4) scale = 4;
    wchar_t id[64];
    IniGetString(L"External", L"UpscaylModel", id, 64, gUpscaylModelIds[0]);
    i32 model = 0;
    for (i32 i = 0; i < 7; i++)
        if (wcscmp(id, gUpscaylModelIds[i]) == 0) model = i;
    u8 tta = IniGetInt(L"External", L"UpscaylTTA", 0) != 0;
    if (!DlgUpscayl(owner, doc->title, &scale, &model, &tta)) return;
    IniSetInt(L"External", L"UpscaylScale", scale);
    IniSetString(L"External", L"UpscaylModel", gUpscaylModelIds[model]);
    IniSetInt(L"External", L"UpscaylTTA", tta);

    if (!StillOpen(doc) || !ExtCanUpscayl(doc)) return;
    if (!IsExistingFile(doc->path)) {
        Warn(owner, kFileGone);
        return;
    }
    UpscaylJob *job = (UpscaylJob *)XCalloc(1, sizeof *job);
    job->mainWnd = gApp.mainWnd;
    UpscaylOutputName name = ExtUpscaylOutputName(doc->path, gUpscaylModelIds[model], scale, job->outputPath, kPath);
    if (name != UpscaylNameFree) {
        XFree(job);
        Warn(owner, name == UpscaylNamesTaken
                        ? L"Every name for the enlarged image is taken by an earlier result. Move or delete some of "
                          L"them first."
                        : L"The name of the enlarged image would be too long for this folder. Move or rename the "
                          L"image first.");
        return;
    }
    FolderOf(engine, job->workDir);
    if (!ExtUpscaylCommandLine(job->commandLine, 2200, engine, doc->path, job->outputPath, scale, models,
                               gUpscaylModelIds[model], tta)) {
        XFree(job);
        return;
    }
    InterlockedExchange(&gUpscaylRunning, 1);
    JobSetup setup = {};
    setup.work = ExtUpscaylThread;
    setup.context = job;
    setup.wake = UpscaylWake;
    setup.freeContext = UpscaylFreeJob;
    setup.notify = job->mainWnd;
    setup.message = MsgUpscaylDone;
    if (!JobStart(setup)) {
        InterlockedExchange(&gUpscaylRunning, 0);
        XFree(job);
        return;
    }
    MainUpdateTitle();
}

// Collects the engine's output: lines end at CR or LF, each is cut to 390 bytes, and the last
// non-empty one is kept, converted from the system code page.
struct LastLine {
    char line[390];
    i32 length;
    wchar_t text[400];
};

static void LastLineEnd(LastLine *l) {
    if (l->length == 0) return;
    int n = MultiByteToWideChar(CP_ACP, 0, l->line, l->length, l->text, 399);
    l->text[n > 0 ? n : 0] = 0;
    l->length = 0;
}

static void LastLineAdd(LastLine *l, const char *bytes, DWORD count) {
    for (DWORD i = 0; i < count; i++) {
        char c = bytes[i];
        if (c == '\r' || c == '\n')
            LastLineEnd(l);
        else if (l->length < (i32)sizeof l->line)
            l->line[l->length++] = c;
    }
}

// Cancelling ends the engine with everything it started; the work then sees its output end.
static void UpscaylWake(void *param) {
    HANDLE engineJob = ((UpscaylJob *)param)->engineJob;
    if (engineJob) TerminateJobObject(engineJob, 1);
}

static void UpscaylFreeJob(void *param) {
    UpscaylJob *job = (UpscaylJob *)param;
    // The engine has ended by now: closing the job object ends nothing more.
    if (job->engineJob) CloseHandle(job->engineJob);
    XFree(job);
}

// A job object whose last handle closing ends every process in it.
static HANDLE CreateEngineJobObject() {
    HANDLE engineJob = CreateJobObjectW(nullptr, nullptr);
    if (!engineJob) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(engineJob, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(engineJob);
        return nullptr;
    }
    return engineJob;
}

// Starts the engine suspended with its standard output and error on output, which is the
// only handle it inherits (every other inheritable handle of the program stays here), puts
// it into the job's job object and lets it run unless the job was cancelled meanwhile. False
// with the system's error code when it could not be started.
static bool StartEngine(const ReadCancel *cancel, UpscaylJob *job, HANDLE output, PROCESS_INFORMATION *pi, DWORD *error) {
    *error = 0;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)XCalloc(1, size ? size : 1);
    bool listReady = InitializeProcThreadAttributeList(attributes, 1, 0, &size) != 0;
    bool started = false;
    if (listReady && UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &output,
                                               sizeof output, nullptr, nullptr)) {
        STARTUPINFOEXW si = {};
        si.StartupInfo.cb = sizeof si;
        si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        si.StartupInfo.hStdOutput = output;
        si.StartupInfo.hStdError = output;
        si.lpAttributeList = attributes;
        started = CreateProcessW(nullptr, job->commandLine, nullptr, nullptr, TRUE,
                                 CREATE_NO_WINDOW | CREATE_SUSPENDED | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                 job->workDir, &si.StartupInfo, pi) != 0;
    }
    if (!started) *error = GetLastError();
    if (listReady) DeleteProcThreadAttributeList(attributes);
    XFree(attributes);
    if (!started) return false;
    if (!AssignProcessToJobObject(job->engineJob, pi->hProcess)) {
        // Left outside the job the engine could outlive the program: it does not run at all.
        *error = GetLastError();
        TerminateProcess(pi->hProcess, 1);
        WaitForSingleObject(pi->hProcess, INFINITE);
        CloseHandle(pi->hThread);
        CloseHandle(pi->hProcess);
        return false;
    }
    // A cancel that came before the engine was in the job found nothing to end.
    if (ReadCancelRequested(cancel)) TerminateJobObject(job->engineJob, 1);
    ResumeThread(pi->hThread);
    return true;
}

// The Upscayl job's work: runs the engine, collects its last output line and tells whether
// it produced the image. A cancelled job (the program is closing) reports nothing and leaves
// no half-written result.
static void *ExtUpscaylThread(const ReadCancel *cancel, void *param) {
    UpscaylJob *job = (UpscaylJob *)param;
    UpscaylResult *result = (UpscaylResult *)XCalloc(1, sizeof *result);
    CopyWide(result->outputPath, kPath, job->outputPath);

    HANDLE engineJob = CreateEngineJobObject();
    InterlockedExchangePointer((PVOID volatile *)&job->engineJob, engineJob);
    SECURITY_ATTRIBUTES sa = {sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    bool started = false;
    DWORD error = 0;
    PROCESS_INFORMATION pi = {};
    if (!engineJob)
        error = GetLastError();
    else if (CreatePipe(&readEnd, &writeEnd, &sa, 0) && SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0))
        started = StartEngine(cancel, job, writeEnd, &pi, &error);
    else
        error = GetLastError();

    if (started) {
        // Our copy of the write end must go, or the pipe never reports its end.
        CloseHandle(writeEnd);
        writeEnd = nullptr;
        LastLine *last = (LastLine *)XCalloc(1, sizeof *last);
        char chunk[512];
        DWORD got = 0;
        while (ReadFile(readEnd, chunk, sizeof chunk, &got, nullptr) && got > 0) LastLineAdd(last, chunk, got);
        LastLineEnd(last);
        WaitForSingleObject(pi.hProcess, INFINITE);
        DWORD code = 1;
        if (!GetExitCodeProcess(pi.hProcess, &code)) code = 1;
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
        result->ok = code == 0 && result->outputPath[0] && IsExistingFile(result->outputPath);
        if (!result->ok)
            swprintf(result->message, 800, L"Upscayl did not produce an image (exit code %lu).\n\n%ls",
                     (unsigned long)code, last->text[0] ? last->text : L"(no output)");
        XFree(last);
    } else {
        swprintf(result->message, 800, L"The Upscayl engine could not be started (error %lu).", (unsigned long)error);
    }
    if (readEnd) CloseHandle(readEnd);
    if (writeEnd) CloseHandle(writeEnd);
    InterlockedExchange(&gUpscaylRunning, 0);
    if (ReadCancelRequested(cancel)) {
        // The engine was stopped part of the way: what it wrote under the output name (free
        // when the job began) is no result.
        if (started && !result->ok) DeleteFileW(job->outputPath);
        XFree(result);
        return nullptr;
    }
    return result;
}

void ExtOnUpscaylDone(HWND mainWnd, UpscaylResult *result) {
    if (!result) return;
    MainUpdateTitle();
    if (!result->ok) {
        PostedFilterMessageBox(mainWnd, result->message, L"Upscayl", MB_OK | MB_ICONWARNING);
    } else {
        // Behind the files that came before it, as they open.
        const wchar_t *path = result->outputPath;
        OpenQueueAdd(&path, 1, OpenQueueFiles);
    }
    XFree(result);
}

void ExtEditInPhotoshop(HWND owner, Document *doc) {
    if (!ExtCanEditInPhotoshop(doc)) return;
    if (!IsExistingFile(gPhotoshopPath)) {
        Warn(owner, L"The Photoshop program set in Edit > Settings was not found.");
        return;
    }
    if (doc->modified) {
        if (!AskPendingChanges(owner, doc, L"Photoshop")) return;
        if (!StillOpen(doc) || !ExtCanEditInPhotoshop(doc)) return;
    }
    if (!IsExistingFile(doc->path)) {
        Warn(owner, kFileGone);
        return;
    }
    wchar_t commandLine[600], folder[kPath];
    swprintf(commandLine, 600, L"\"%ls\" \"%ls\"", gPhotoshopPath, doc->path);
    FolderOf(gPhotoshopPath, folder);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(gPhotoshopPath, commandLine, nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi)) {
        Warn(owner, L"Photoshop could not be started.");
        return;
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
}
