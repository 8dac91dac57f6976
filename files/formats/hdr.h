// Radiance RGBE files (".hdr", ".pic"), tone-mapped once at load time into an ordinary
// single-layer document at 72 dpi.
#pragma once
#include <cstddef>
#include "engine/util.h"
#include "files/codec/read_cancel.h"

struct Document;

Document *HdrReadFile(const wchar_t *path, float exposure, const ReadCancel *cancel = nullptr);
Document *HdrReadMemory(const u8 *bytes, size_t size, float exposure, const ReadCancel *cancel = nullptr);
i32 HdrScanResolution(const char *line, char *ySign, i32 *height, char *xSign, i32 *width);
