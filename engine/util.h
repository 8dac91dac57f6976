// Foundations: never-failing allocation, the worker pool, strings, paths and colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cwchar>

typedef uint32_t u32;
typedef int32_t i32;
typedef int64_t i64;
typedef uint64_t u64;
typedef uint8_t u8;

// A rectangle of pixels; x1 and y1 are exclusive.
struct Rect {
    i32 x0, y0, x1, y1;
};
inline bool RectIsEmpty(const Rect &r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }

// Division by 255 rounded to nearest: ((x + 128) * 257) >> 16, exact for 0..65025.
inline u32 Div255(u32 x) { return ((x + 128) * 257) >> 16; }

void *XMalloc(size_t size);
void *XCalloc(size_t count, size_t size);
void *XRealloc(void *block, size_t size);
void XFree(void *block);

typedef void (*BandFn)(i32 start, i32 end, void *ctx);
i32 CpuCount();
void ParallelFor(i32 count, BandFn fn, void *ctx);

void CopyWide(wchar_t *dst, size_t capacity, const wchar_t *src);
const wchar_t *PathFileName(const wchar_t *path);
const wchar_t *PathExtension(const wchar_t *path);
bool IsExistingFile(const wchar_t *path);
void FormatByteSize(wchar_t *dst, size_t capacity, i64 bytes);

u32 BlendOver(u32 d, u32 s);
u32 LerpArgb(u32 c0, u32 c1, i32 t);
void RgbToHsv(i32 r, i32 g, i32 b, float *h, float *s, float *v);
void HsvToRgb(float h, float s, float v, i32 *r, i32 *g, i32 *b);

// Test seams: a processor count the system is taken to report (UtilResetCpuCount goes back
// to the real one), and a replacement for the out-of-memory message box so a headless run is
// not blocked (the process still ends with code 3).
void UtilForceCpuCount(i32 reported);
void UtilResetCpuCount();
typedef void (*OutOfMemoryBoxFn)();
void UtilSetOutOfMemoryBox(OutOfMemoryBoxFn fn);
