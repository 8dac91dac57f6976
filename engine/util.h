// Foundations: never-failing allocation, the worker pool (parallel.h), strings, paths and
// colours.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cwchar>

typedef uint32_t u32;
typedef int32_t i32;
typedef int64_t i64;
typedef uint64_t u64;
typedef uint8_t u8;

inline i32 MinI(i32 a, i32 b) { return a < b ? a : b; }
inline i32 MaxI(i32 a, i32 b) { return a > b ? a : b; }
// v limited to lo..hi, compared in 64 bits so that sums and products of 32-bit values fit.
inline i32 ClampI(i64 v, i32 lo, i32 hi) { return (i32)(v < lo ? lo : v > hi ? hi : v); }
// A channel value limited to 0..255.
inline u32 ClampByte(i64 v) { return (u32)(v < 0 ? 0 : v > 255 ? 255 : v); }
inline float ClampF(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

// A rectangle of pixels; x1 and y1 are exclusive.
struct Rect {
    i32 x0, y0, x1, y1;
};
inline bool RectIsEmpty(const Rect &r) { return r.x1 <= r.x0 || r.y1 <= r.y0; }
inline bool RectEqual(const Rect &a, const Rect &b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}
// The rectangle limited to (0, 0, width, height); it may come out empty.
inline Rect RectClip(Rect r, i32 width, i32 height) {
    return Rect{MaxI(r.x0, 0), MaxI(r.y0, 0), MinI(r.x1, width), MinI(r.y1, height)};
}
// The rectangle grown by m on every side (in 64 bits), then limited to (0, 0, width, height).
inline Rect RectGrow(Rect r, i32 m, i32 width, i32 height) {
    return Rect{ClampI((i64)r.x0 - m, 0, width), ClampI((i64)r.y0 - m, 0, height),
                ClampI((i64)r.x1 + m, 0, width), ClampI((i64)r.y1 + m, 0, height)};
}
// The smallest rectangle holding both; an empty a gives b.
inline Rect RectUnion(Rect a, Rect b) {
    if (RectIsEmpty(a)) return b;
    return Rect{MinI(a.x0, b.x0), MinI(a.y0, b.y0), MaxI(a.x1, b.x1), MaxI(a.y1, b.y1)};
}

// Division by 255 rounded to nearest: ((x + 128) * 257) >> 16, exact for 0..65025.
inline u32 Div255(u32 x) { return ((x + 128) * 257) >> 16; }

void *XMalloc(size_t size);
void *XCalloc(size_t count, size_t size);
void *XRealloc(void *block, size_t size);
// Frees a block of the C heap; large ones may be kept for a later XMalloc (see util.cpp).
void XFree(void *block);
// Scratch memory of worker bands, kept between operations: fresh pages cost more to touch
// than the work done in them. ScratchTake returns at least `bytes` bytes (contents undefined,
// aligned like XMalloc), reusing a block given back earlier when one is large enough; ScratchGive
// hands a block back (null does nothing). Safe from any thread.
void *ScratchTake(size_t bytes);
void ScratchGive(void *block);

// The worker pool (CpuCount, ParallelFor and the band policy) has a header of its own; every
// component reaches it through this one.
#include "parallel.h"

// Level of an operation's vector kernels: 0 plain code, 1 SSE2, 2 also AVX2. A component keeps
// one KernelLevel (zeroed: the best this processor runs), reads it once per operation, and may
// pin it for tests between `lowest` and 2 (AVX2 only where the processor has it).
struct KernelLevel {
    i32 stored; // pinned level + 1, 0 when not pinned; read and written atomically
};
i32 KernelLevelGet(KernelLevel *k);
void KernelLevelSet(KernelLevel *k, i32 level, i32 lowest);

void CopyWide(wchar_t *dst, size_t capacity, const wchar_t *src);
bool PathCopy(wchar_t *dst, size_t capacity, const wchar_t *src);
bool PathJoin(wchar_t *dst, size_t capacity, const wchar_t *folder, const wchar_t *name);
const wchar_t *PathFileName(const wchar_t *path);
const wchar_t *PathExtension(const wchar_t *path);
bool PathExtensionIs(const wchar_t *path, const wchar_t *lowerExtension);
bool IsExistingFile(const wchar_t *path);
void FormatByteSize(wchar_t *dst, size_t capacity, i64 bytes);
void FormatCount(wchar_t *dst, size_t capacity, i32 count);

u32 BlendOver(u32 d, u32 s);
u32 LerpArgb(u32 c0, u32 c1, i32 t);
void RgbToHsv(i32 r, i32 g, i32 b, float *h, float *s, float *v);
void HsvToRgb(float h, float s, float v, i32 *r, i32 *g, i32 *b);

// Test seam: a replacement for the out-of-memory message box so a headless run is not blocked
// (the process still ends with code 3).
typedef void (*OutOfMemoryBoxFn)();
void UtilSetOutOfMemoryBox(OutOfMemoryBoxFn fn);
// How many bytes of freed large blocks XFree may keep for reuse (0 keeps none); releases the
// blocks kept so far.
void UtilSetLargeBlockKeep(size_t bytes);
// Whether large fresh blocks ask for large pages where the system has them (on by default;
// benchmarks turn it off to show what the first touch costs without them).
void UtilSetHugePages(bool on);
// The mode UtilSetHugePages set.
bool UtilHugePages();
