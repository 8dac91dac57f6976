// Effect-filter internals shared by the baseline and AVX2 source files.
#pragma once
#include "effect_filters.h"

// Sharpen's combine of one row: strength k, faded in between half the threshold t and t.
struct SharpenRows {
    float k, t, halfT;
    i32 level; // 0 plain, 1 SSE2, 2 AVX2; read once per operation
};

// Eight pixels at a time, the same single-precision operations in each lane as the plain
// combine; the last few pixels go through SharpenRowTail.
void SharpenRowAvx2(const u32 *original, const u32 *blurred, u32 *dst, i32 width, const SharpenRows &s);
void SharpenRowTail(const u32 *original, const u32 *blurred, u32 *dst, i32 width, const SharpenRows &s);
// Test seam: Sharpen combines its pixels with the plain code (0), four at a time with SSE2 (1)
// or eight at a time with AVX2 where the processor has it (2, the default).
void FilterSharpenSetKernelLevel(i32 level);

// The five per-pixel quantities whose disc sums Lens Blur needs, interleaved.
enum { LensR, LensG, LensB, LensA, LensW, LensValues };

// One disc row of Lens Blur's sums: acc[i] += hi[i] - lo[i] for i from `from` to count - 1;
// the AVX2 form does the same in four lanes and the last few through the plain one.
void LensAddDiscRow(double *acc, const double *hi, const double *lo, size_t from, size_t count);
void LensAddDiscRowAvx2(double *acc, const double *hi, const double *lo, size_t count);
// Test seam: Lens Blur sums its discs with the plain code (0 or 1) or with AVX2 where the
// processor has it (2, the default).
void FilterLensBlurSetKernelLevel(i32 level);
// Test seam: HDR Tone Map takes its output bytes from the power for every value (0), from
// thresholds found once per call wherever they hold (1), or from the thresholds on buffers
// large enough to pay for them (-1, the default).
void FilterHdrToneMapSetByteTable(i32 mode);
