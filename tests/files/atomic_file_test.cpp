#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include "files/atomic_file.h"

#ifdef _WIN32
#include <windows.h>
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
