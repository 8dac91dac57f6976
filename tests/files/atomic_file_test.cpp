#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "files/atomic_file.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("velmora-atomic-" + std::to_string((unsigned long long)(uintptr_t)this) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    std::string Read(const fs::path &p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void Write(const fs::path &p, const std::string &s) {
        std::ofstream out(p, std::ios::binary);
        out << s;
    }
    size_t EntryCount() {
        size_t n = 0;
        for (auto &e : fs::directory_iterator(dir)) (void)e, n++;
        return n;
    }
};

TEST_F(AtomicFileTest, WritesNewFileAndReplacesExistingOneLeavingNoTemporary) {
    fs::path target = dir / "picture.png";
    std::string first(100000, 'a');
    ASSERT_TRUE(AtomicFileWriteBuffer(target.wstring().c_str(), first.data(), first.size()));
    EXPECT_EQ(first, Read(target));
    ASSERT_TRUE(AtomicFileWriteBuffer(target.wstring().c_str(), "xyz", 3));
    EXPECT_EQ("xyz", Read(target));
    ASSERT_TRUE(AtomicFileWriteBuffer(target.wstring().c_str(), "", 0));
    EXPECT_EQ("", Read(target));
    EXPECT_EQ(1u, EntryCount());
}

static bool WriteHalfThenFail(FILE *out, void *) {
    fputs("partial", out);
    return false;
}

TEST_F(AtomicFileTest, FailedWriteKeepsTheOldFile) {
    fs::path target = dir / "keep.dat";
    Write(target, "original contents");
    EXPECT_FALSE(AtomicFileWriteWith(target.wstring().c_str(), WriteHalfThenFail, nullptr));
    EXPECT_EQ("original contents", Read(target));
    EXPECT_EQ(1u, EntryCount());

    AtomicFile file;
    ASSERT_TRUE(AtomicFileBegin(&file, target.wstring().c_str()));
    EXPECT_TRUE(fs::exists(file.temp));
    EXPECT_EQ(dir, fs::path(file.temp).parent_path());
    FILE *f = AtomicFileOpen(&file);
    ASSERT_NE(nullptr, f);
    fputs("abandoned", f);
    fclose(f);
    AtomicFileAbort(&file);
    EXPECT_EQ(nullptr, file.temp);
    EXPECT_EQ("original contents", Read(target));
    EXPECT_EQ(1u, EntryCount());
}

TEST_F(AtomicFileTest, ConcurrentSavesUseDistinctTemporaries) {
    AtomicFile a, b;
    fs::path target = dir / "same.txt";
    ASSERT_TRUE(AtomicFileBegin(&a, target.wstring().c_str()));
    ASSERT_TRUE(AtomicFileBegin(&b, target.wstring().c_str()));
    EXPECT_NE(std::wstring(a.temp), std::wstring(b.temp));
    FILE *f = AtomicFileOpen(&b);
    ASSERT_NE(nullptr, f);
    fputs("second", f);
    fclose(f);
    EXPECT_TRUE(AtomicFileCommit(&b));
    AtomicFileAbort(&a);
    EXPECT_EQ("second", Read(target));
    EXPECT_EQ(1u, EntryCount());
}

TEST_F(AtomicFileTest, MissingFolderFails) {
    fs::path target = dir / "no-such-folder" / "x.png";
    EXPECT_FALSE(AtomicFileWriteBuffer(target.wstring().c_str(), "x", 1));
    EXPECT_FALSE(fs::exists(target));
}

static std::vector<std::pair<std::string, std::wstring>> gSteps;
static void RecordStep(const char *step, const wchar_t *path) { gSteps.push_back({step, path}); }

// The new file reaches the disk before it takes the target's place, so a crash or a power cut
// right after the replace cannot leave an empty target. (The loss itself needs a power cut to
// show; what the save controls is that the flush comes first.) A failed write does neither.
TEST_F(AtomicFileTest, TemporaryFileIsFlushedBeforeItReplacesTheTarget) {
    fs::path target = dir / "durable.dat";
    Write(target, "old");
    gSteps.clear();
    AtomicFileSetStepHook(RecordStep);
    bool failed = AtomicFileWriteWith(target.wstring().c_str(), WriteHalfThenFail, nullptr);
    bool written = AtomicFileWriteBuffer(target.wstring().c_str(), "new", 3);
    AtomicFileSetStepHook(nullptr);
    EXPECT_FALSE(failed);
    ASSERT_TRUE(written);
    ASSERT_EQ(2u, gSteps.size());
    EXPECT_EQ("flush", gSteps[0].first);
    EXPECT_EQ(dir, fs::path(gSteps[0].second).parent_path());
    EXPECT_NE(target.wstring(), gSteps[0].second);
    EXPECT_EQ("replace", gSteps[1].first);
    EXPECT_EQ(target.wstring(), gSteps[1].second);
    EXPECT_EQ("new", Read(target));
    EXPECT_EQ(1u, EntryCount());
}

#ifdef _WIN32
static bool RunningOnWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

// What belongs to the file rather than to its content stays with the target: here a hidden
// file stays hidden after a save.
TEST_F(AtomicFileTest, ReplacingKeepsTheTargetsAttributes) {
    if (RunningOnWine()) GTEST_SKIP() << "Wine's ReplaceFileW does not carry the replaced file's attributes over";
    fs::path target = dir / "hidden.png";
    Write(target, "old");
    const std::wstring path = target.wstring();
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_HIDDEN));
    ASSERT_TRUE(AtomicFileWriteBuffer(path.c_str(), "new", 3));
    EXPECT_EQ("new", Read(target));
    DWORD attributes = GetFileAttributesW(path.c_str());
    EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_EQ(1u, EntryCount());
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

// ---- Temporary files left by saves that never finished ----

// A process of the test's own: running (until the record goes) or already gone.
struct OtherProcess {
    unsigned long pid = 0;
#ifdef _WIN32
    HANDLE handle = nullptr;
    // A suspended command interpreter: it runs no code, and its id stays its own while it lives.
    explicit OtherProcess(bool running) {
        wchar_t command[] = L"cmd.exe /c exit 0";
        STARTUPINFOW si = {sizeof si};
        PROCESS_INFORMATION pi;
        if (!CreateProcessW(nullptr, command, nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                            nullptr, nullptr, &si, &pi))
            return;
        CloseHandle(pi.hThread);
        pid = pi.dwProcessId;
        handle = pi.hProcess;
        if (!running) {
            TerminateProcess(handle, 0);
            WaitForSingleObject(handle, 10000);
            CloseHandle(handle);  // the last handle: the id is free from now on
            handle = nullptr;
        }
    }
    ~OtherProcess() {
        if (!handle) return;
        TerminateProcess(handle, 0);
        WaitForSingleObject(handle, 10000);
        CloseHandle(handle);
    }
#else
    explicit OtherProcess(bool running) {
        pid_t child = fork();
        if (child == 0) {
            if (running) pause();
            _exit(0);
        }
        if (child < 0) return;
        pid = (unsigned long)child;
        if (!running) {
            waitpid(child, nullptr, 0);  // reaped: the id is free from now on
            reaped = true;
        }
    }
    ~OtherProcess() {
        if (!pid || reaped) return;
        kill((pid_t)pid, SIGKILL);
        waitpid((pid_t)pid, nullptr, 0);
    }
    bool reaped = false;
#endif
};

static std::string TempName(unsigned long pid, unsigned counter) {
    char name[64];
    snprintf(name, sizeof name, "~vel%lx-%x.tmp", pid, counter);
    return name;
}

#ifdef _WIN32
// The file time that many seconds before now.
static FILETIME SecondsBefore(const FILETIME &now, long long seconds) {
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime;
    t.HighPart = now.dwHighDateTime;
    t.QuadPart -= (unsigned long long)seconds * 10000000ull;
    return FILETIME{t.LowPart, t.HighPart};
}
#endif

// Sets how long ago a file or folder was last written to.
static void WrittenAgo(const fs::path &path, std::chrono::seconds ago) {
#ifdef _WIN32
    // The library's own call cannot open a folder for this.
    HANDLE h = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << path;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    FILETIME written = SecondsBefore(now, ago.count());
    EXPECT_TRUE(SetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
#else
    fs::last_write_time(path, fs::file_time_type::clock::now() - ago);
#endif
}

// The next save into a folder removes the temporary files that saves of processes no longer
// running left there, once nothing has written to them for a day: a save still running in
// another Wine prefix or on another machine that shares the folder has an id that means
// nothing here, and its file is being written. A running writer's file and anything not named
// as the program names its temporary files stay, however old.
TEST_F(AtomicFileTest, ASaveRemovesTheTemporaryFilesOfWritersThatNoLongerRun) {
    using std::chrono::hours;
    OtherProcess dead(false), live(true);
    ASSERT_NE(dead.pid, 0u);
    ASSERT_NE(live.pid, 0u);
    AtomicFile inFlight;  // a save of this very process, on another thread as it were
    ASSERT_TRUE(AtomicFileBegin(&inFlight, (dir / "other.png").wstring().c_str()));
    std::string own = fs::path(inFlight.temp).filename().string();
    struct Case {
        std::string name;
        hours writtenAgo;
        bool removed;
    } cases[] = {
        {TempName(dead.pid, 0), hours(48), true},
        {TempName(dead.pid, 0x1f), hours(25), true},
        {TempName(dead.pid, 0x20), hours(23), false},  // written to within the day
        {TempName(dead.pid, 0x21), hours(0), false},
        {TempName(0x7ffffff0, 3), hours(48), true},  // an id no process has
        {TempName(0x7ffffff0, 4), hours(0), false},  // ... as a save elsewhere writes
        {TempName(live.pid, 0), hours(1), false},
        {own, hours(0), false},
        {"~vel" + std::to_string(dead.pid) + ".tmp", hours(48), false},
        {"~velzz-1.tmp", hours(48), false},
        {"~vel-1.tmp", hours(48), false},
        {TempName(dead.pid, 2) + ".bak", hours(48), false},
        {"x" + TempName(dead.pid, 4), hours(48), false},
        {"~vel7ffffff0-5.txt", hours(48), false},
        {"~vel17ffffff0-6.tmp", hours(48), false},  // more digits than an id has
    };
    for (const Case &c : cases) {
        if (c.name == own) continue;
        Write(dir / c.name, "partial save");
        WrittenAgo(dir / c.name, c.writtenAgo);
    }
    fs::create_directories(dir / TempName(dead.pid, 7));  // a folder is no temporary file
    WrittenAgo(dir / TempName(dead.pid, 7), hours(48));
    ASSERT_TRUE(AtomicFileWriteBuffer((dir / "picture.png").wstring().c_str(), "png", 3));
    for (const Case &c : cases) EXPECT_EQ(!fs::exists(dir / c.name), c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(dir / TempName(dead.pid, 7)));
    EXPECT_EQ("png", Read(dir / "picture.png"));
    AtomicFileAbort(&inFlight);
}

#ifdef _WIN32
// An id given to a newer process does not keep a file made before that process started, once
// nothing has written to it for a day.
TEST_F(AtomicFileTest, ATemporaryFileOlderThanTheProcessNowHoldingItsIdIsRemoved) {
    OtherProcess live(true);
    ASSERT_NE(live.pid, 0u);
    struct Case {
        const char *what;
        long long madeAgo, writtenAgo;  // seconds before now
        bool removed;
    } cases[] = {{"made and written two days before the process started", 172800, 172800, true},
                 {"made two days before, written to since", 172800, 0, false},
                 {"made after the process started", 0, 0, false}};
    unsigned counter = 0;
    for (const Case &c : cases) {
        fs::path path = dir / TempName(live.pid, counter++);
        Write(path, "partial save");
        HANDLE h = CreateFileW(path.wstring().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(h, INVALID_HANDLE_VALUE);
        FILETIME now;
        GetSystemTimeAsFileTime(&now);
        FILETIME made = SecondsBefore(now, c.madeAgo), written = SecondsBefore(now, c.writtenAgo);
        ASSERT_TRUE(SetFileTime(h, &made, nullptr, &written));
        CloseHandle(h);
        ASSERT_TRUE(AtomicFileWriteBuffer((dir / "picture.png").wstring().c_str(), "png", 3));
        EXPECT_EQ(!fs::exists(path), c.removed) << c.what;
    }
}
#endif
