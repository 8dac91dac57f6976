// The EXIF orientation tag of a JPEG file, read from its bytes.
#pragma once
#include <cstddef>
#include "engine/util.h"

i32 ExifJpegOrientation(const u8 *data, size_t size);
