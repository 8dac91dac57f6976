// Native (non-Windows) forms of the engine's platform services, for sanitizer builds,
// fuzzing and benchmarks.
#include "platform_p.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwctype>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <malloc.h>
#include <pthread.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

i32 PlatProcessorCount() { return (i32)sysconf(_SC_NPROCESSORS_ONLN); }

struct HostThread {
    pthread_t tid;
    unsigned (*fn)(void *);
    void *ctx;
};

static void *HostThreadEntry(void *p) {
    HostThread *t = (HostThread *)p;
    t->fn(t->ctx);
    return nullptr;
}

void *PlatThreadStart(unsigned (*fn)(void *), void *ctx) {
    HostThread *t = (HostThread *)malloc(sizeof(HostThread));
    if (!t) return nullptr;
    t->fn = fn;
    t->ctx = ctx;
    if (pthread_create(&t->tid, nullptr, HostThreadEntry, t) != 0) {
        free(t);
        return nullptr;
    }
    return t;
}

void PlatThreadJoinAll(void **threads, i32 count) {
    for (i32 i = 0; i < count; i++) {
        HostThread *t = (HostThread *)threads[i];
        pthread_join(t->tid, nullptr);
        free(t);
    }
}

size_t PlatBlockSize(void *block) { return malloc_usable_size(block); }

// Transparent huge pages are often granted only to ranges that ask for them (madvise mode):
// the block starts on a 2 MB boundary and its whole 2 MB pages are advised. A refused advice
// leaves ordinary pages, which work the same. Only blocks the C library always maps afresh
// (32 MB and up) ask: smaller ones often come from its heap, already mapped, which is cheaper
// still. A zeroed block comes from calloc, which leaves a fresh mapping as the system cleared
// it; the whole 2 MB pages inside it are advised.
void *PlatLargeAlloc(size_t size, bool hugePages, bool zeroed) {
    const size_t huge = (size_t)2 << 20;
    const bool advise = hugePages && size >= ((size_t)32 << 20);
    if (zeroed) {
        void *p = calloc(size, 1);
        if (p && advise) {
            uintptr_t from = ((uintptr_t)p + huge - 1) & ~(uintptr_t)(huge - 1);
            uintptr_t to = ((uintptr_t)p + size) & ~(uintptr_t)(huge - 1);
            if (to > from) madvise((void *)from, to - from, MADV_HUGEPAGE);
        }
        return p;
    }
    if (!advise) return malloc(size);
    void *p = nullptr;
    if (posix_memalign(&p, huge, size) != 0) return nullptr;
    madvise(p, size & ~(huge - 1), MADV_HUGEPAGE);
    return p;
}

void PlatShowOutOfMemoryBox() { fputs("Velmora: Out of memory.\n", stderr); }

void PlatExitProcess(u32 code) { _exit((int)code); }

static std::string Utf8(const wchar_t *w) {
    std::string s;
    for (; w && *w; w++) {
        u32 c = (u32)*w;
        if (c < 0x80) s += (char)c;
        else if (c < 0x800) s += (char)(0xC0 | c >> 6), s += (char)(0x80 | (c & 63));
        else if (c < 0x10000) s += (char)(0xE0 | c >> 12), s += (char)(0x80 | ((c >> 6) & 63)), s += (char)(0x80 | (c & 63));
        else s += (char)(0xF0 | c >> 18), s += (char)(0x80 | ((c >> 12) & 63)), s += (char)(0x80 | ((c >> 6) & 63)), s += (char)(0x80 | (c & 63));
    }
    return s;
}

// A path for the native file functions: both separators are taken as '/'.
static std::string PathUtf8(const wchar_t *w) {
    std::string s = Utf8(w);
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

static std::wstring Wide(const std::string &s) {
    std::wstring w(PlatTextToWide(s.data(), s.size(), true, nullptr, 0), L'\0');
    PlatTextToWide(s.data(), s.size(), true, w.data(), w.size());
    return w;
}

int PlatPathKind(const wchar_t *path) {
    struct stat st;
    if (stat(PathUtf8(path).c_str(), &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 2 : 1;
}

u32 PlatProcessId() { return (u32)getpid(); }

u64 PlatAvailableMemory() {
    long pages = sysconf(_SC_AVPHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    return pages > 0 && size > 0 ? (u64)pages * (u64)size : 0;
}

u64 PlatThreadId() { return (u64)pthread_self() | 1; }

PlatFileFault PlatLastFault() {
    switch (errno) {
    case EBUSY:
    case ETXTBSY:
        return PlatFaultHeld;
    case EACCES:
    case EPERM:
    case EROFS:
        return PlatFaultReadOnly;
    case ENOSPC:
    case EDQUOT:
        return PlatFaultDiskFull;
    default:
        return PlatFaultOther;
    }
}

void PlatSleep(u32 ms) {
    timespec t = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool PlatCreateTempTestFile(const wchar_t *path) {
    std::string p = PathUtf8(path);
    int fd = open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return false;
    close(fd);
    unlink(p.c_str());
    return true;
}

bool PlatAppDataFolder(wchar_t *out, size_t capacity) {
    const char *home = getenv("HOME");
    if (!home) return false;
    CopyWide(out, capacity, Wide(std::string(home) + "/.config").c_str());
    return true;
}

void PlatCreateFolder(const wchar_t *path) { mkdir(PathUtf8(path).c_str(), 0755); }

static bool ReadAll(const std::string &path, std::string &out) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    out.clear();
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    fclose(f);
    return true;
}

bool PlatCopyFileNoOverwrite(const wchar_t *from, const wchar_t *to) {
    std::string data;
    if (!ReadAll(PathUtf8(from), data)) return false;
    int fd = open(PathUtf8(to).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0) return false;
    bool ok = write(fd, data.data(), data.size()) == (ssize_t)data.size();
    close(fd);
    return ok;
}

// Times in nanoseconds of the real-time clock, which the file systems also use for their times.
void PlatGetFileStamp(const wchar_t *path, PlatFileStamp *stamp) {
    *stamp = PlatFileStamp();
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    stamp->taken = (i64)now.tv_sec * 1000000000 + now.tv_nsec;
    struct stat st;
    if (stat(PathUtf8(path).c_str(), &st) != 0) return;
    stamp->exists = true;
    stamp->size = (u64)st.st_size;
    stamp->modified = (i64)st.st_mtim.tv_sec * 1000000000 + st.st_mtim.tv_nsec;
}

// The kernel stamps a write with a clock that moves in steps of a few milliseconds; FAT and
// exFAT keep coarser times, a share's come from its own clock, and a file system in user space
// may keep either.
bool PlatCoarseFileTimes(const wchar_t *path) {
    std::string p = PathUtf8(path);
    size_t slash = p.rfind('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : p.substr(0, slash);
    struct statfs st;
    if (statfs(folder.c_str(), &st) != 0) return true;
    switch ((unsigned long)st.f_type) {
    case 0x4d44:      // FAT
    case 0x2011BAB0:  // exFAT
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE
        return true;
    default:
        return false;
    }
}

static const i64 kFineSettleNs = (i64)100 * 1000000, kCoarseSettleNs = (i64)2100 * 1000000;

bool PlatStampSettled(const PlatFileStamp &stamp, i64 until, bool coarseTimes) {
    const i64 step = coarseTimes ? kCoarseSettleNs : kFineSettleNs;
    return !stamp.exists || stamp.taken - stamp.modified > step || stamp.modified - until > step;
}

// No message loop runs here: the caller's own later call does the work.
void PlatCallWhenIdle(void (*)()) {}

// Nor any timer.
uintptr_t PlatSetThreadTimer(uintptr_t, u32, const void *) { return 0; }
void PlatKillThreadTimer(uintptr_t) {}
const void *PlatThreadTimerProc(uintptr_t) { return nullptr; }

u8 *PlatReadFile(const wchar_t *path, size_t maxBytes, size_t *size, PlatFileFault *fault) {
    *size = 0;
    if (fault) *fault = PlatFaultNone;
    FILE *f = fopen(PathUtf8(path).c_str(), "rb");
    if (!f) {
        if (fault) *fault = PlatLastFault();
        return nullptr;
    }
    struct stat st;
    u8 *bytes = nullptr;
    if (fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && (u64)st.st_size <= maxBytes)
        bytes = (u8 *)malloc((size_t)st.st_size + 1);
    if (bytes && fread(bytes, 1, (size_t)st.st_size, f) != (size_t)st.st_size) {
        free(bytes);
        bytes = nullptr;
    }
    fclose(f);
    if (bytes) *size = (size_t)st.st_size;
    else if (fault) *fault = PlatFaultOther;
    return bytes;
}

// The native system's code page is UTF-8.
size_t PlatTextToWide(const char *text, size_t bytes, bool, wchar_t *out, size_t capacity) {
    size_t done = 0;
    for (size_t i = 0; i < bytes && (!out || done < capacity);) {
        unsigned char c = (unsigned char)text[i];
        u32 cp;
        int n;
        if (c < 0x80) cp = c, n = 1;
        else if ((c & 0xE0) == 0xC0) cp = c & 31, n = 2;
        else if ((c & 0xF0) == 0xE0) cp = c & 15, n = 3;
        else if ((c & 0xF8) == 0xF0) cp = c & 7, n = 4;
        else cp = 0xFFFD, n = 1;
        for (int k = 1; k < n; k++) {
            if (i + k >= bytes || ((unsigned char)text[i + k] & 0xC0) != 0x80) {
                cp = 0xFFFD;
                n = k;
                break;
            }
            cp = cp << 6 | ((unsigned char)text[i + k] & 63);
        }
        if (out) out[done] = (wchar_t)cp;
        done++;
        i += (size_t)n;
    }
    return done;
}

size_t PlatWideToText(const wchar_t *text, size_t count, bool, char *out, size_t capacity) {
    size_t done = 0;
    for (size_t i = 0; i < count; i++) {
        u32 c = (u32)text[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
        char b[4];
        size_t n;
        if (c < 0x80) b[0] = (char)c, n = 1;
        else if (c < 0x800) b[0] = (char)(0xC0 | c >> 6), b[1] = (char)(0x80 | (c & 63)), n = 2;
        else if (c < 0x10000)
            b[0] = (char)(0xE0 | c >> 12), b[1] = (char)(0x80 | (c >> 6 & 63)), b[2] = (char)(0x80 | (c & 63)), n = 3;
        else
            b[0] = (char)(0xF0 | c >> 18), b[1] = (char)(0x80 | (c >> 12 & 63)), b[2] = (char)(0x80 | (c >> 6 & 63)),
            b[3] = (char)(0x80 | (c & 63)), n = 4;
        if (done + n > capacity) break;
        memcpy(out + done, b, n);
        done += n;
    }
    return done;
}

// ---- Replacing files whole ----

bool PlatCreateNewFile(const wchar_t *path) {
    int fd = open(PathUtf8(path).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    if (fd < 0) return false;
    close(fd);
    return true;
}

void PlatDeleteFile(const wchar_t *path) { unlink(PathUtf8(path).c_str()); }

FILE *PlatOpenFileForWrite(const wchar_t *path) { return fopen(PathUtf8(path).c_str(), "wb"); }

bool PlatReadOnlyFile(const wchar_t *path) {
    struct stat st;
    return stat(PathUtf8(path).c_str(), &st) == 0 && !(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH));
}

static bool SyncPath(const char *path) {
    int fd = open(path, O_RDONLY);
    if (fd < 0) return false;
    bool ok = fsync(fd) == 0;
    close(fd);
    return ok;
}

bool PlatFlushFile(const wchar_t *path) { return SyncPath(PathUtf8(path).c_str()); }

// The rename is made durable by syncing the folder that holds both names.
bool PlatMoveOver(const wchar_t *from, const wchar_t *to, bool *busy) {
    *busy = false;
    std::string t = PathUtf8(to);
    if (rename(PathUtf8(from).c_str(), t.c_str()) != 0) return false;
    size_t slash = t.rfind('/');
    SyncPath(slash == std::string::npos ? "." : slash == 0 ? "/" : t.substr(0, slash).c_str());
    return true;
}

void PlatSleepMs(u32 ms) {
    struct timespec wait = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
    }
}

// Here a running process keeps its id's files whatever their age: whether the id was handed
// on cannot be told cheaply.
static bool WriterGone(u32 pid) { return kill((pid_t)pid, 0) != 0 && errno == ESRCH; }

void PlatSweepTemporaries(const wchar_t *path, size_t folderLen) {
    const time_t staleBefore = time(nullptr) - (time_t)PlatStaleTempSeconds;
    std::string dir = folderLen ? PathUtf8(std::wstring(path, folderLen).c_str()) : std::string(".");
    DIR *d = opendir(dir.c_str());
    if (!d) return;
    while (struct dirent *e = readdir(d)) {
        wchar_t name[64];
        size_t n = strlen(e->d_name);
        if (n >= 64) continue;
        for (size_t i = 0; i <= n; i++) name[i] = (wchar_t)(unsigned char)e->d_name[i];
        u32 pid;
        if (!PlatTempNameWriter(name, &pid) || pid == PlatProcessId() || !WriterGone(pid)) continue;
        std::string stale = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(stale.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_mtime <= staleBefore) unlink(stale.c_str());
    }
    closedir(d);
}
