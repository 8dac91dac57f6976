// The header walk on arbitrary bytes: every promise of image_header_check.h holds.
#include "fuzz/image_header_check.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (const char *broken = image_header_check::Check(data, size)) {
        fprintf(stderr, "%s\n", broken);
        abort();
    }
    return 0;
}
