// Small saves through the temporary-file path into folders that already hold many files: each
// save first looks for temporary files that ended processes left there, so its cost grows with
// the folder. Reports the median milliseconds of one 4 KB save into a folder of 0, 1000 and
// 10000 other files. Windows only; named only (filling the folders takes a while).
#ifdef _WIN32
#include "bench.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "files/atomic_file.h"
#include "tests/support/delete_tree.h"

namespace {

void AtomicFileBench() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + L"velmora-atomic-bench";
    DeleteTree(root);
    CreateDirectoryW(root.c_str(), nullptr);
    std::vector<char> bytes(4096, 'x');
    i32 filled = 0;
    for (i32 others : {0, 1000, 10000}) {
        for (; filled < others; filled++) {
            wchar_t name[64];
            swprintf(name, 64, L"\\photo%05d.jpg", filled);
            HANDLE h = CreateFileW((root + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        }
        std::wstring target = root + L"\\saved.png";
        double seconds = BenchMedianSeconds(41, [&] {
            AtomicFileWriteBuffer(target.c_str(), bytes.data(), bytes.size());
        });
        printf("%-44s %8.3f ms\n", (std::string("4 KB save into a folder of ") + std::to_string(others) + " files").c_str(),
               seconds * 1000);
    }
    DeleteTree(root);
}

}  // namespace

VELMORA_BENCH_NAMED_ONLY("tempsweep", AtomicFileBench);
#endif
