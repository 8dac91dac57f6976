// The test data shipped with the sources (tests/data) and the files the build writes for the
// tests (the hostile data of scripts/make-hostile-test-data.sh), as the program under test sees
// them.
#pragma once
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/util.h"
#include "tests/support/other_process.h"

// Writes `bytes` to a file of the given name in the temporary folder and gives its path; the
// path is empty when the file could not be written whole.
inline std::wstring WriteTempFile(const wchar_t *name, const std::vector<u8> &bytes) {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    std::wstring path = std::wstring(dir) + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD put = 0;
    bool ok = h != INVALID_HANDLE_VALUE && WriteFile(h, bytes.data(), (DWORD)bytes.size(), &put, nullptr) &&
              put == bytes.size();
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return ok ? path : std::wstring();
}

#ifdef VELMORA_TEST_DATA
// The path of a file or folder below tests/data, given with forward slashes.
inline std::wstring DataPath(const char *sub) { return HostPath((std::string(VELMORA_TEST_DATA) + "/" + sub).c_str()); }
#endif

#ifdef VELMORA_HOSTILE_DATA
// A file of the hostile data, by its name.
inline std::wstring HostilePath(const char *name) {
    return HostPath((std::string(VELMORA_HOSTILE_DATA) + "/" + name).c_str());
}

// Its bytes; empty when it cannot be read.
inline std::vector<u8> HostileBytes(const char *name) {
    std::ifstream in(std::string(VELMORA_HOSTILE_DATA) + "/" + name, std::ios::binary);
    return std::vector<u8>(std::istreambuf_iterator<char>(in), {});
}
#endif
