// Radiance RGBE reader over the whole file held in memory: a text header, a resolution line,
// then flat or run-length scanlines of (red, green, blue, shared exponent) bytes.
#include "files/formats/hdr.h"

#include "engine/document.h"
#include "files/walk/image_limits.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

static const size_t kMaxLineChars = 255;
static const float kGamma = 1.0f / 2.2f;  // 0.454545438 in single precision

// The pattern "%cY %d %cX %d" as sscanf reads it: any character, a literal 'Y', white space,
// a decimal number (after optional white space and a sign), and so on. Returns the number of
// fields read before the first mismatch. Numbers that overflow saturate.
i32 HdrScanResolution(const char *line, char *ySign, i32 *height, char *xSign, i32 *width) {
    const char *p = line;
    auto space = [&p] {
        while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    };
    auto number = [&p, &space](i32 *out) {
        space();
        const char *q = p;
        bool negative = *q == '-';
        if (*q == '+' || *q == '-') q++;
        if (*q < '0' || *q > '9') return false;
        i64 v = 0;
        for (; *q >= '0' && *q <= '9'; q++)
            if (v < 0x80000000ll) v = v * 10 + (*q - '0');
        if (negative) v = -v;
        *out = v > 0x7FFFFFFF ? 0x7FFFFFFF : v < -0x7FFFFFFFll - 1 ? (i32)0x80000000 : (i32)v;
        p = q;
        return true;
    };
    if (!*p) return 0;
    *ySign = *p++;
    if (*p != 'Y') return 1;
    p++;
    space();
    if (!number(height)) return 1;
    space();
    if (!*p) return 2;
    *xSign = *p++;
    if (*p != 'X') return 3;
    p++;
    space();
    return number(width) ? 4 : 3;
}

// Byte values of a channel for every mantissa under one exponent, filled on first use:
// v = 255 x (1 - e^(-mantissa x f))^(1 / 2.2) with f = 2^(E - 136) x 2^exposure, single
// precision except the exponential and the power.
struct ToneTable {
    float scale;  // 2^exposure
    bool ready[256];
    u8 value[256][256];  // [exponent][mantissa]
};

static const u8 *ToneRow(ToneTable *t, u32 e) {
    if (!t->ready[e]) {
        float f = ldexpf(1.0f, (int)e - 136) * t->scale;
        for (u32 m = 0; m < 256; m++) {
            float x = (float)m * f;
            float v = 255.0f * (float)pow(1.0 - exp(-(double)x), (double)kGamma);
            // NaN (an infinite scale times a zero mantissa) gives 0 like a negative value.
            t->value[e][m] = e == 0 ? 0 : v > 255.0f ? 255 : v >= 0.0f ? (u8)(v + 0.5f) : 0;
        }
        t->ready[e] = true;
    }
    return t->value[e];
}

// One run-length plane of `width` bytes into every 4th byte of dst.
static bool ReadRlePlane(const u8 **pos, const u8 *end, i32 width, u8 *dst) {
    const u8 *p = *pos;
    i32 x = 0;
    while (x < width) {
        if (p >= end) return false;
        u32 count = *p++;
        if (count > 128) {
            count -= 128;
            if ((i32)count > width - x || p >= end) return false;
            u8 v = *p++;
            for (u32 k = 0; k < count; k++) dst[4 * (x + k)] = v;
        } else {
            if (count == 0 || (i32)count > width - x || (size_t)(end - p) < count) return false;
            for (u32 k = 0; k < count; k++) dst[4 * (x + k)] = p[k];
            p += count;
        }
        x += count;
    }
    *pos = p;
    return true;
}

// One scanline into line (width x 4 bytes R, G, B, E).
static bool ReadScanline(const u8 **pos, const u8 *end, i32 width, u8 *line) {
    const u8 *p = *pos;
    if (end - p < 4) return false;
    u8 b0 = p[0], b1 = p[1], b2 = p[2], b3 = p[3];
    p += 4;
    if (width >= 8 && width <= 32767 && b0 == 2 && b1 == 2 && b2 < 128) {
        if (b2 * 256 + b3 != width) return false;
        for (i32 plane = 0; plane < 4; plane++)
            if (!ReadRlePlane(&p, end, width, line + plane)) return false;
    } else {
        size_t rest = ((size_t)width - 1) * 4;
        if ((size_t)(end - p) < rest) return false;
        line[0] = b0;
        line[1] = b1;
        line[2] = b2;
        line[3] = b3;
        memcpy(line + 4, p, rest);
        p += rest;
    }
    *pos = p;
    return true;
}

// The position after the line that starts at p, or null at the end of the data.
static const u8 *NextLine(const u8 *p, const u8 *end) {
    const u8 *nl = (const u8 *)memchr(p, '\n', (size_t)(end - p));
    return nl ? nl + 1 : nullptr;
}

// Reads a whole file held in memory; exposure in stops. No partial image is ever returned; a
// cancel is polled before every scanline.
Document *HdrReadMemory(const u8 *bytes, size_t size, float exposure, const ReadCancel *cancel) {
    if (!bytes || size < 2 || bytes[0] != '#' || bytes[1] != '?') return nullptr;
    const u8 *end = bytes + size;
    // The header ends with the first empty line (one that starts with a line feed or a
    // carriage return); its variables are not interpreted.
    const u8 *p = NextLine(bytes, end);
    while (p && p < end && *p != '\n' && *p != '\r') p = NextLine(p, end);
    if (!p || p >= end) return nullptr;
    p = NextLine(p, end);
    if (!p) return nullptr;

    // The resolution line, at most 255 characters as a line reader with a 256-byte buffer
    // takes it.
    char line[kMaxLineChars + 1];
    size_t n = 0;
    while (n < kMaxLineChars && p < end) {
        char ch = (char)*p++;
        line[n++] = ch;
        if (ch == '\n') break;
    }
    line[n] = 0;
    char ySign = 0, xSign = 0;
    i32 width = 0, height = 0;
    if (HdrScanResolution(line, &ySign, &height, &xSign, &width) != 4) return nullptr;
    if (!ImageSizeAllowed((u64)(i64)width, (u64)(i64)height)) return nullptr;

    // Each scanline needs at least its smallest coding: two bytes per 127 values of each
    // plane after the 4-byte start when run-length coding is possible, else 4 bytes a pixel.
    // A file too short for its declared size is refused before the image is allocated.
    u64 minLine = width >= 8 && width <= 32767 ? 4 + 8 * (u64)((width + 126) / 127) : 4 * (u64)width;
    if (minLine * (u64)height > (u64)(end - p)) return nullptr;

    u32 *pixels = (u32 *)malloc((size_t)width * (size_t)height * 4);
    u8 *scan = (u8 *)malloc((size_t)width * 4);
    ToneTable *tone = (ToneTable *)calloc(1, sizeof(ToneTable));
    bool ok = pixels && scan && tone;
    if (ok) tone->scale = powf(2.0f, exposure);
    for (i32 i = 0; i < height && ok; i++) {
        ok = !ReadCancelPoll(cancel) && ReadScanline(&p, end, width, scan);
        if (!ok) break;
        // "+Y" files are stored bottom-up; "-X" rows run right to left.
        i32 row = ySign == '+' ? height - 1 - i : i;
        u32 *dst = pixels + (size_t)row * width;
        i32 x = xSign == '-' ? width - 1 : 0, dx = xSign == '-' ? -1 : 1;
        for (i32 k = 0; k < width; k++, x += dx) {
            const u8 *s = scan + 4 * (size_t)k;
            const u8 *t = ToneRow(tone, s[3]);
            dst[x] = 0xFF000000u | (u32)t[s[0]] << 16 | (u32)t[s[1]] << 8 | t[s[2]];
        }
    }
    free(scan);
    free(tone);
    if (!ok) {
        free(pixels);
        return nullptr;
    }
    return DocFromPixels(width, height, pixels, 72);
}
