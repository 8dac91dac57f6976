// The fourteen blend-mode formulas on one 8-bit channel.
#include "composite_p.h"

#include <cmath>
#include <mutex>

// Soft light in floats: a source at or below half darkens the base by (1 - 2S)·B·(1 - B), so s = 0
// gives B², e.g. b = 128 → about 64; a brighter source moves toward D, which is a cubic below B =
// 0.25 and sqrt(B) above.
u32 BlendSoftLightChannel(u32 b, u32 s) {
    float B = (float)b / 255.0f, S = (float)s / 255.0f, R;
    if (S <= 0.5f) {
        R = B - (1.0f - 2.0f * S) * B * (1.0f - B);
    } else {
        float D = B <= 0.25f ? ((16.0f * B - 12.0f) * B + 4.0f) * B : sqrtf(B);
        R = B + (2.0f * S - 1.0f) * (D - B);
    }
    i32 v = (i32)(R * 255.0f + 0.5f);
    return (u32)(v < 0 ? 0 : v > 255 ? 255 : v);
}

u32 BlendChannel(u32 mode, u32 b, u32 s) { return BlendChannelOf(mode, b, s); }

// One 65536-byte table per mode, indexed (b << 8) | s, built on first use.
static u8 *gBlendTables[BlendModeCount];
static std::once_flag gBlendTableOnce[BlendModeCount];

static void BuildBlendTable(i32 mode) {
    u8 *t = (u8 *)XMalloc(65536);
    for (u32 b = 0; b < 256; b++)
        for (u32 s = 0; s < 256; s++) t[(b << 8) | s] = (u8)BlendChannel((u32)mode, b, s);
    gBlendTables[mode] = t;  // kept for the life of the process
}

const u8 *BlendTable(i32 mode) {
    // An out-of-range mode falls back to the Normal table.
    if (mode < 0 || mode >= BlendModeCount) mode = BlendNormal;
    // call_once builds each mode's table once, even when threads ask at the same time.
    std::call_once(gBlendTableOnce[mode], BuildBlendTable, mode);
    return gBlendTables[mode];
}
