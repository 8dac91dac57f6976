// Free-rotation internals shared by the baseline and AVX2 source files.
#pragma once
#include "transform.h"

struct FreeRotateJob {
    const u32 *src;          // srcWidth x srcHeight; not owned
    i32 srcWidth, srcHeight;
    u32 *dst;                // dstWidth x dstHeight; not owned
    i32 dstWidth, dstHeight;
    double c, s;             // cosine and sine of the angle
    u32 background;          // 0xAARRGGBB, used as given
    double halfW, halfH;     // dstWidth / 2, dstHeight / 2
    double halfw, halfh;     // srcWidth / 2, srcHeight / 2
    i32 tileCount;           // tiles of rows the target is cut into for the bands
    i32 nextTile;            // the next tile of rows a worker takes (atomic)
    bool dstZeroed;          // dst starts as zeros, which is the background: spans may skip
                             // storing vectors that are wholly background
};

// One target pixel (x, y), the reference every vector span matches byte for byte.
u32 FreeRotatePixel(const FreeRotateJob *job, i32 x, i32 y);
// Target pixels x0 .. x1 - 1 of row y with AVX2; only on processors that have it.
void FreeRotateSpanAvx2(const FreeRotateJob *job, i32 y, i32 x0, i32 x1);
// Test seam: 0 computes every pixel with FreeRotatePixel, 1 allows SSE2 spans, 2 also AVX2
// where the processor has it (the default).
void TransformSetKernelLevel(i32 level);
