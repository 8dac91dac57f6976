// The AVX2 row kernels, eight pixels per vector, chosen at run time on processors that have
// AVX2. Only the code between the target pragmas below is compiled for AVX2: the shared
// headers are included first so that their inline functions keep the baseline instruction set
// (the linker may keep any one copy of those).
#include "composite_p.h"

#include <immintrin.h>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx2")
#endif
#include "composite_kernels.h"

namespace {

// The AVX2 counterpart of Sse2, with 256-bit registers and eight pixels per vector. The unpacks,
// the packs and the float shuffle of AVX2 work within each 128-bit half, so each vector is handled
// as two groups of four pixels. An unpack followed by the matching pack puts each lane back in its
// own half. As in Sse2, Min16, Max16 and Cmpgt16 compare as signed 16-bit lanes.
struct Avx2 {
    typedef __m256i I;
    typedef __m256 F;
    static constexpr i32 kPixels = 8;
    // Unaligned loads and stores, so rows need no 32-byte alignment.
    static VL_INLINE I Load(const u32 *p) { return _mm256_loadu_si256((const __m256i *)p); }
    static VL_INLINE void Store(u32 *p, I v) { _mm256_storeu_si256((__m256i *)p, v); }
    static VL_INLINE I Zero() { return _mm256_setzero_si256(); }
    static VL_INLINE I Set16(short v) { return _mm256_set1_epi16(v); }
    static VL_INLINE I Set32(int v) { return _mm256_set1_epi32(v); }
    static VL_INLINE F SetF(float v) { return _mm256_set1_ps(v); }
    static VL_INLINE I Add16(I a, I b) { return _mm256_add_epi16(a, b); }
    static VL_INLINE I Sub16(I a, I b) { return _mm256_sub_epi16(a, b); }
    static VL_INLINE I SubsU16(I a, I b) { return _mm256_subs_epu16(a, b); }
    static VL_INLINE I Mullo16(I a, I b) { return _mm256_mullo_epi16(a, b); }
    static VL_INLINE I Mulhi16(I a, I b) { return _mm256_mulhi_epu16(a, b); }
    static VL_INLINE I Min16(I a, I b) { return _mm256_min_epi16(a, b); }
    static VL_INLINE I Max16(I a, I b) { return _mm256_max_epi16(a, b); }
    static VL_INLINE I Cmpeq16(I a, I b) { return _mm256_cmpeq_epi16(a, b); }
    static VL_INLINE I Cmpgt16(I a, I b) { return _mm256_cmpgt_epi16(a, b); }
    static VL_INLINE I Add32(I a, I b) { return _mm256_add_epi32(a, b); }
    static VL_INLINE I Sub32(I a, I b) { return _mm256_sub_epi32(a, b); }
    static VL_INLINE I Cmpeq32(I a, I b) { return _mm256_cmpeq_epi32(a, b); }
    template <int k> static VL_INLINE I Slli16(I a) { return _mm256_slli_epi16(a, k); }
    template <int k> static VL_INLINE I Slli32(I a) { return _mm256_slli_epi32(a, k); }
    template <int k> static VL_INLINE I Srli32(I a) { return _mm256_srli_epi32(a, k); }
    static VL_INLINE I And(I a, I b) { return _mm256_and_si256(a, b); }
    static VL_INLINE I Or(I a, I b) { return _mm256_or_si256(a, b); }
    static VL_INLINE I AndNot(I a, I b) { return _mm256_andnot_si256(a, b); }
    static VL_INLINE I Unpacklo8(I a, I b) { return _mm256_unpacklo_epi8(a, b); }
    static VL_INLINE I Unpackhi8(I a, I b) { return _mm256_unpackhi_epi8(a, b); }
    static VL_INLINE I Unpacklo16(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
    static VL_INLINE I Unpackhi16(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
    static VL_INLINE I Unpacklo32(I a, I b) { return _mm256_unpacklo_epi32(a, b); }
    static VL_INLINE I Unpackhi32(I a, I b) { return _mm256_unpackhi_epi32(a, b); }
    static VL_INLINE I Packs32(I a, I b) { return _mm256_packs_epi32(a, b); }
    static VL_INLINE I Packus16(I a, I b) { return _mm256_packus_epi16(a, b); }
    static VL_INLINE F CvtF(I a) { return _mm256_cvtepi32_ps(a); }
    static VL_INLINE I Cvtt(F a) { return _mm256_cvttps_epi32(a); }
    static VL_INLINE F AddF(F a, F b) { return _mm256_add_ps(a, b); }
    static VL_INLINE F MulF(F a, F b) { return _mm256_mul_ps(a, b); }
    static VL_INLINE F DivF(F a, F b) { return _mm256_div_ps(a, b); }
    template <int imm> static VL_INLINE F ShufF(F a) { return _mm256_shuffle_ps(a, a, imm); }
    // _mm256_movemask_epi8 returns its 32 sign bits as an int, so all of them set reads as -1
    // rather than 0xFFFFFFFF.
    static VL_INLINE bool All(I mask) { return _mm256_movemask_epi8(mask) == -1; }
};

// composite_kernels.h is included inside the target region, so the functions of this instantiation
// are compiled with AVX2 enabled.
typedef KernelSet<Avx2> Avx2Kernels;

}  // namespace

// There is no range check here: mode must already lie in 0..BlendModeCount - 1, as
// CompositeRowKernel leaves it. These choosers may be reached only on processors with AVX2, since
// the kernels they return use instructions that older processors cannot execute.
CompositeRowFn CompositeRowKernelAvx2(i32 mode, u32 op) { return Avx2Kernels::kMix[mode][op != 255]; }
// Same choice as the SSE2 path: column 0 for op 255, column 1 for any other op.
CompositeRowFn CompositeFirstKernelAvx2(u32 op) { return Avx2Kernels::kFirst[op != 255]; }

#if defined(__clang__)
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif
