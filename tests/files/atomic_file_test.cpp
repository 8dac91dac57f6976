#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include "files/atomic_file.h"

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
