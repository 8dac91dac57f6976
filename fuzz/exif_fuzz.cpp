// The EXIF orientation parser on arbitrary bytes.
#include "files/formats/exif.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    i32 orientation = ExifJpegOrientation(data, size);
    if (orientation < 1 || orientation > 8) abort();
    return 0;
}
