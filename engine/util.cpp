#include "util.h"
#include "platform.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <mutex>

static OutOfMemoryBoxFn gOutOfMemoryBox;

void UtilSetOutOfMemoryBox(OutOfMemoryBoxFn fn) { gOutOfMemoryBox = fn; }

[[noreturn]] static void OutOfMemory() {
    if (gOutOfMemoryBox)
        gOutOfMemoryBox();
    else
        PlatShowOutOfMemoryBox();
    PlatExitProcess(3);
}

// Large blocks are kept for reuse. The system maps every large request afresh, and the first
// write to each of its pages (a fault and a cleared 4 KB page) costs more than most pixel
// operations spend on the page; operations that free a canvas-sized buffer and soon ask for
// another (outputs, intermediate copies, previews) get back one that is already mapped. XFree
// keeps a block of at least kLargeBlock usable bytes in one of kLargeSlots slots while the kept
// blocks stay within gLargeKeep bytes together, dropping the oldest first; XMalloc hands a kept
// block to a request of at least 3/4 of its size (the best fit), so little of it lies idle. A
// failed allocation releases every kept block and tries once more. Kept blocks are poisoned
// for the address sanitizer, so a use after XFree is still reported.
#if defined(__SANITIZE_ADDRESS__)
#define VL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VL_ASAN 1
#endif
#endif
#if VL_ASAN
#include <sanitizer/asan_interface.h>
#define VL_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define VL_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define VL_POISON(p, n) ((void)(p), (void)(n))
#define VL_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

static const size_t kLargeBlock = (size_t)4 << 20;
static const int kLargeSlots = 8;
// Off unless a caller turns it on: the allocators keep no state of their own by default, so
// freed memory goes back to the system at once.
static size_t gLargeKeep = 0;
struct LargeSlot {
    void *block;  // null when free
    size_t size;  // usable bytes
    u64 stamp;    // order of keeping; the smallest is the oldest
};
static LargeSlot gLarge[kLargeSlots];
static size_t gLargeBytes;
static u64 gLargeStamp;
static char gLargeLock;  // taken by atomic test-and-set; held only for a scan of the slots

static void LargeLock() {
    while (__atomic_test_and_set(&gLargeLock, __ATOMIC_ACQUIRE))
        while (__atomic_load_n(&gLargeLock, __ATOMIC_RELAXED)) __builtin_ia32_pause();
}

static void LargeUnlock() { __atomic_clear(&gLargeLock, __ATOMIC_RELEASE); }

// A kept block for a request of `size` bytes, or null.
static void *LargeReuse(size_t size) {
    void *block = nullptr;
    LargeLock();
    int best = -1;
    for (int i = 0; i < kLargeSlots; i++)
        if (gLarge[i].block && gLarge[i].size >= size && gLarge[i].size - size <= gLarge[i].size / 4 &&
            (best < 0 || gLarge[i].size < gLarge[best].size))
            best = i;
    if (best >= 0) {
        block = gLarge[best].block;
        gLargeBytes -= gLarge[best].size;
        gLarge[best].block = nullptr;
    }
    LargeUnlock();
    if (block) VL_UNPOISON(block, size);
    return block;
}

// Keeps a block of `size` usable bytes, or frees it when it is too large to keep; blocks
// dropped to make room are freed after the lock is let go.
static void LargeKeep(void *block, size_t size) {
    void *drop[kLargeSlots + 1];
    int dropped = 0;
    LargeLock();
    if (size > gLargeKeep) {
        drop[dropped++] = block;
    } else {
        for (;;) {
            int freeSlot = -1, oldest = -1;
            for (int i = 0; i < kLargeSlots; i++) {
                if (!gLarge[i].block) {
                    if (freeSlot < 0) freeSlot = i;
                } else if (oldest < 0 || gLarge[i].stamp < gLarge[oldest].stamp) {
                    oldest = i;
                }
            }
            if (freeSlot >= 0 && gLargeBytes + size <= gLargeKeep) {
                VL_POISON(block, size);
                gLarge[freeSlot] = LargeSlot{block, size, ++gLargeStamp};
                gLargeBytes += size;
                break;
            }
            drop[dropped++] = gLarge[oldest].block;
            gLargeBytes -= gLarge[oldest].size;
            gLarge[oldest].block = nullptr;
        }
    }
    LargeUnlock();
    for (int i = 0; i < dropped; i++) {
        VL_UNPOISON(drop[i], PlatBlockSize(drop[i]));
        free(drop[i]);
    }
}

// Frees every kept block; true when there was one.
static bool LargeReleaseAll() {
    void *drop[kLargeSlots];
    int dropped = 0;
    LargeLock();
    for (int i = 0; i < kLargeSlots; i++)
        if (gLarge[i].block) {
            drop[dropped++] = gLarge[i].block;
            gLarge[i].block = nullptr;
        }
    gLargeBytes = 0;
    LargeUnlock();
    for (int i = 0; i < dropped; i++) {
        VL_UNPOISON(drop[i], PlatBlockSize(drop[i]));
        free(drop[i]);
    }
    return dropped > 0;
}

// Large fresh blocks ask the system for large pages where it has them (see PlatLargeAlloc).
static bool gHugePages = true;

void UtilSetHugePages(bool on) { gHugePages = on; }

bool UtilHugePages() { return gHugePages; }

// A block from the C heap, zeroed or not; large ones through PlatLargeAlloc.
static void *HeapBlock(size_t size, bool zeroed) {
    if (size >= kLargeBlock) return PlatLargeAlloc(size, gHugePages, zeroed);
    return zeroed ? calloc(size, 1) : malloc(size);
}

void UtilSetLargeBlockKeep(size_t bytes) {
    LargeReleaseAll();
    LargeLock();
    gLargeKeep = bytes;
    LargeUnlock();
}

void *XMalloc(size_t size) {
    if (!size) size = 1;
    void *p = size >= kLargeBlock ? LargeReuse(size) : nullptr;
    if (!p) p = HeapBlock(size, false);
    if (!p && LargeReleaseAll()) p = HeapBlock(size, false);
    if (!p) OutOfMemory();
    return p;
}

void *XCalloc(size_t count, size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count ? count : 1, size ? size : 1, &bytes)) OutOfMemory();
    void *p = HeapBlock(bytes, true);
    if (!p && LargeReleaseAll()) p = HeapBlock(bytes, true);
    if (!p) OutOfMemory();
    return p;
}

void *XRealloc(void *block, size_t size) {
    void *p = realloc(block, size ? size : 1);
    if (!p && LargeReleaseAll()) p = realloc(block, size ? size : 1);
    if (!p) OutOfMemory();
    return p;
}

void XFree(void *block) {
    if (!block) return;
    size_t size = PlatBlockSize(block);
    if (size >= kLargeBlock)
        LargeKeep(block, size);
    else
        free(block);
}

// Blocks handed back are kept in these slots (taken and filled by atomic exchange); a block
// starts with its usable size, its data 64 bytes further on. Blocks above kScratchKeep bytes
// are not kept.
static const int kScratchSlots = 16;
static const size_t kScratchKeep = (size_t)4 << 20;
static void *gScratch[kScratchSlots];

// Puts a block into a free slot; false when every slot is taken.
static bool ScratchKeep(void *block) {
    for (int i = 0; i < kScratchSlots; i++) {
        void *expected = nullptr;
        if (__atomic_compare_exchange_n(&gScratch[i], &expected, block, false, __ATOMIC_ACQ_REL, __ATOMIC_RELAXED))
            return true;
    }
    return false;
}

void *ScratchTake(size_t bytes) {
    for (int i = 0; i < kScratchSlots; i++) {
        if (!__atomic_load_n(&gScratch[i], __ATOMIC_RELAXED)) continue;
        void *block = __atomic_exchange_n(&gScratch[i], (void *)nullptr, __ATOMIC_ACQ_REL);
        if (!block) continue;
        if (*(size_t *)block >= bytes) return (u8 *)block + 64;
        if (!ScratchKeep(block)) XFree(block);
    }
    void *block = XMalloc(bytes + 64);
    *(size_t *)block = bytes;
    return (u8 *)block + 64;
}

void ScratchGive(void *data) {
    if (!data) return;
    void *block = (u8 *)data - 64;
    if (*(size_t *)block > kScratchKeep || !ScratchKeep(block)) XFree(block);
}

// The best level this processor runs, found once per process.
static std::once_flag gMachineKernelLevelOnce;
static i32 gMachineKernelLevel;

static void FindMachineKernelLevel() {
    __builtin_cpu_init();
    gMachineKernelLevel = __builtin_cpu_supports("avx2") ? 2 : 1;
}

static i32 MachineKernelLevel() {
    std::call_once(gMachineKernelLevelOnce, FindMachineKernelLevel);
    return gMachineKernelLevel;
}

i32 KernelLevelGet(KernelLevel *k) {
    i32 pinned = __atomic_load_n(&k->stored, __ATOMIC_RELAXED);
    return pinned ? pinned - 1 : MachineKernelLevel();
}

void KernelLevelSet(KernelLevel *k, i32 level, i32 lowest) {
    i32 machine = MachineKernelLevel();
    if (level > machine) level = machine;
    level = level < lowest ? lowest : level > 2 ? 2 : level;
    __atomic_store_n(&k->stored, level + 1, __ATOMIC_RELAXED);
}

void CopyWide(wchar_t *dst, size_t capacity, const wchar_t *src) {
    if (!capacity) return;
    size_t i = 0;
    if (src)
        for (; i + 1 < capacity && src[i]; i++) dst[i] = src[i];
    dst[i] = 0;
}

// Copies a path whole or not at all: a path cut to fit names another file. On refusal (a
// source that does not fit, or none) the destination is left empty.
bool PathCopy(wchar_t *dst, size_t capacity, const wchar_t *src) {
    if (!capacity) return false;
    size_t n = src ? wcslen(src) : 0;
    if (!src || n >= capacity) {
        dst[0] = 0;
        return false;
    }
    wmemcpy(dst, src, n + 1);
    return true;
}

// folder, a backslash and name, whole or not at all (as PathCopy).
bool PathJoin(wchar_t *dst, size_t capacity, const wchar_t *folder, const wchar_t *name) {
    if (!capacity) return false;
    size_t a = folder ? wcslen(folder) : 0, b = name ? wcslen(name) : 0;
    if (!folder || !name || a + 1 + b >= capacity) {
        dst[0] = 0;
        return false;
    }
    wmemcpy(dst, folder, a);
    dst[a] = L'\\';
    wmemcpy(dst + a + 1, name, b + 1);
    return true;
}

const wchar_t *PathFileName(const wchar_t *path) {
    const wchar_t *name = path;
    for (const wchar_t *p = path; *p; p++)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return name;
}

const wchar_t *PathExtension(const wchar_t *path) {
    const wchar_t *name = PathFileName(path);
    const wchar_t *dot = nullptr;
    const wchar_t *p = name;
    for (; *p; p++)
        if (*p == L'.') dot = p;
    return dot ? dot : p;
}

// Whether the path's extension (as PathExtension finds it) is the given one, in any letter
// case; the given extension is written in lower case with its dot.
bool PathExtensionIs(const wchar_t *path, const wchar_t *lowerExtension) {
    const wchar_t *ext = PathExtension(path);
    for (; *lowerExtension; ext++, lowerExtension++)
        if ((wchar_t)towlower((wint_t)*ext) != *lowerExtension) return false;
    return *ext == 0;
}

bool IsExistingFile(const wchar_t *path) { return PlatPathKind(path) == 1; }

void FormatByteSize(wchar_t *dst, size_t capacity, i64 bytes) {
    if (!capacity) return;
    if (bytes < 1024)
        swprintf(dst, capacity, L"%d B", (int)bytes);
    else if (bytes < 1048576)
        swprintf(dst, capacity, L"%.1f KB", (double)bytes * (1.0 / 1024));
    else if (bytes < 1073741824)
        swprintf(dst, capacity, L"%.1f MB", (double)bytes * (1.0 / 1048576));
    else
        swprintf(dst, capacity, L"%.2f GB", (double)bytes * (1.0 / 1073741824));
    dst[capacity - 1] = 0;
}

// A count in decimal with a comma between every group of three digits from 1000 on
// ("1,234,567").
void FormatCount(wchar_t *dst, size_t capacity, i32 count) {
    wchar_t number[32];
    swprintf(number, 32, L"%d", count);
    if (count >= 1000) {
        wchar_t digits[32];
        CopyWide(digits, 32, number);
        size_t n = wcslen(digits), o = 0;
        for (size_t i = 0; i < n; i++) {
            if (i > 0 && (n - i) % 3 == 0) number[o++] = L',';
            number[o++] = digits[i];
        }
        number[o] = 0;
    }
    CopyWide(dst, capacity, number);
}

u32 BlendOver(u32 d, u32 s) {
    u32 sa = s >> 24, da = d >> 24;
    if (sa == 255) return s;
    if (sa == 0) return d;
    if (da == 255) {
        u32 out = 0xFF000000u;
        for (int sh = 0; sh < 24; sh += 8) {
            u32 sc = (s >> sh) & 255, dc = (d >> sh) & 255;
            out |= Div255(sc * sa + dc * (255 - sa)) << sh;
        }
        return out;
    }
    if (da == 0) return s;
    u32 dd = Div255((255 - sa) * da);
    u32 a = sa + dd;
    u32 out = a << 24;
    for (int sh = 0; sh < 24; sh += 8) {
        u32 sc = (s >> sh) & 255, dc = (d >> sh) & 255;
        out |= ((sc * sa + dc * dd) / a) << sh;
    }
    return out;
}

u32 LerpArgb(u32 c0, u32 c1, i32 t) {
    u32 out = 0;
    u32 ut = (u32)t;
    for (int sh = 0; sh < 32; sh += 8) {
        u32 a = (c0 >> sh) & 255, b = (c1 >> sh) & 255;
        out |= Div255(a * (255 - ut) + b * ut) << sh;
    }
    return out;
}

void RgbToHsv(i32 r, i32 g, i32 b, float *h, float *s, float *v) {
    float rf = r / 255.0f, gf = g / 255.0f, bf = b / 255.0f;
    float mx = rf > gf ? (rf > bf ? rf : bf) : (gf > bf ? gf : bf);
    float mn = rf < gf ? (rf < bf ? rf : bf) : (gf < bf ? gf : bf);
    float delta = mx - mn;
    *v = mx;
    *s = mx > 0 ? delta / mx : 0.0f;
    if (delta <= 1e-6f) {
        *h = 0;
        return;
    }
    float hh;
    if (rf == mx)
        hh = fmodf((gf - bf) / delta, 6.0f);
    else if (gf == mx)
        hh = (bf - rf) / delta + 2.0f;
    else
        hh = (rf - gf) / delta + 4.0f;
    hh *= 60.0f;
    if (hh < 0) hh += 360.0f;
    *h = hh;
}

static i32 ChannelToByte(float c, float m) {
    float f = (c + m) * 255.0f + 0.5f;
    i32 x = (i32)f;
    return x < 0 ? 0 : x > 255 ? 255 : x;
}

void HsvToRgb(float h, float s, float v, i32 *r, i32 *g, i32 *b) {
    float hh = fmodf(h, 360.0f);
    if (hh < 0) hh += 360.0f;
    float ch = s * v, m = v - ch, p = hh / 60.0f;
    int k = (int)p;
    float x = (1.0f - fabsf(fmodf(p, 2.0f) - 1.0f)) * ch;
    float rr, gg, bb;
    switch (k) {
    case 0: rr = ch, gg = x, bb = 0; break;
    case 1: rr = x, gg = ch, bb = 0; break;
    case 2: rr = 0, gg = ch, bb = x; break;
    case 3: rr = 0, gg = x, bb = ch; break;
    case 4: rr = x, gg = 0, bb = ch; break;
    default: rr = ch, gg = 0, bb = x; break;
    }
    *r = ChannelToByte(rr, m);
    *g = ChannelToByte(gg, m);
    *b = ChannelToByte(bb, m);
}
