// The test data shipped with the sources (tests/data), as the program under test sees it.
#pragma once
#include <string>

#include "tests/support/other_process.h"

#ifdef VELMORA_TEST_DATA
// The path of a file or folder below tests/data, given with forward slashes.
inline std::wstring DataPath(const char *sub) { return HostPath((std::string(VELMORA_TEST_DATA) + "/" + sub).c_str()); }
#endif
