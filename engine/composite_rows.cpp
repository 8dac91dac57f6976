// The SSE2 row kernels (every x86-64 processor has SSE2) and the choice of kernel set.
#include "composite_kernels.h"


#include <emmintrin.h>

namespace {

// The vector operations that KernelSet is built on, for 128-bit SSE2 registers. A vector holds
// four 32-bit pixels, or eight 16-bit lanes once a pixel's bytes are widened. Min16, Max16 and
// Cmpgt16 compare lanes as signed 16-bit values, so they order lanes correctly only while both
// values stay below 0x8000. Mulhi16 keeps the unsigned high half of each product.
struct Sse2 {
    typedef __m128i I;
    typedef __m128 F;
    static constexpr i32 kPixels = 4;
    // Loads and stores are unaligned, so rows need no 16-byte alignment.
    static VL_INLINE I Load(const u32 *p) { return _mm_loadu_si128((const __m128i *)p); }
    static VL_INLINE void Store(u32 *p, I v) { _mm_storeu_si128((__m128i *)p, v); }
    static VL_INLINE I Zero() { return _mm_setzero_si128(); }
    static VL_INLINE I Set16(short v) { return _mm_set1_epi16(v); }
    static VL_INLINE I Set32(int v) { return _mm_set1_epi32(v); }
    static VL_INLINE F SetF(float v) { return _mm_set1_ps(v); }
    static VL_INLINE I Add16(I a, I b) { return _mm_add_epi16(a, b); }
    static VL_INLINE I Sub16(I a, I b) { return _mm_sub_epi16(a, b); }
    static VL_INLINE I SubsU16(I a, I b) { return _mm_subs_epu16(a, b); }
    static VL_INLINE I Mullo16(I a, I b) { return _mm_mullo_epi16(a, b); }
    static VL_INLINE I Mulhi16(I a, I b) { return _mm_mulhi_epu16(a, b); }
    static VL_INLINE I Min16(I a, I b) { return _mm_min_epi16(a, b); }
    static VL_INLINE I Max16(I a, I b) { return _mm_max_epi16(a, b); }
    static VL_INLINE I Cmpeq16(I a, I b) { return _mm_cmpeq_epi16(a, b); }
    static VL_INLINE I Cmpgt16(I a, I b) { return _mm_cmpgt_epi16(a, b); }
    static VL_INLINE I Add32(I a, I b) { return _mm_add_epi32(a, b); }
    static VL_INLINE I Sub32(I a, I b) { return _mm_sub_epi32(a, b); }
    static VL_INLINE I Cmpeq32(I a, I b) { return _mm_cmpeq_epi32(a, b); }
    template <int k> static VL_INLINE I Slli16(I a) { return _mm_slli_epi16(a, k); }
    template <int k> static VL_INLINE I Slli32(I a) { return _mm_slli_epi32(a, k); }
    template <int k> static VL_INLINE I Srli32(I a) { return _mm_srli_epi32(a, k); }
    static VL_INLINE I And(I a, I b) { return _mm_and_si128(a, b); }
    static VL_INLINE I Or(I a, I b) { return _mm_or_si128(a, b); }
    static VL_INLINE I AndNot(I a, I b) { return _mm_andnot_si128(a, b); }
    static VL_INLINE I Unpacklo8(I a, I b) { return _mm_unpacklo_epi8(a, b); }
    static VL_INLINE I Unpackhi8(I a, I b) { return _mm_unpackhi_epi8(a, b); }
    static VL_INLINE I Unpacklo16(I a, I b) { return _mm_unpacklo_epi16(a, b); }
    static VL_INLINE I Unpackhi16(I a, I b) { return _mm_unpackhi_epi16(a, b); }
    static VL_INLINE I Unpacklo32(I a, I b) { return _mm_unpacklo_epi32(a, b); }
    static VL_INLINE I Unpackhi32(I a, I b) { return _mm_unpackhi_epi32(a, b); }
    static VL_INLINE I Packs32(I a, I b) { return _mm_packs_epi32(a, b); }
    static VL_INLINE I Packus16(I a, I b) { return _mm_packus_epi16(a, b); }
    static VL_INLINE F CvtF(I a) { return _mm_cvtepi32_ps(a); }
    static VL_INLINE I Cvtt(F a) { return _mm_cvttps_epi32(a); }
    static VL_INLINE F AddF(F a, F b) { return _mm_add_ps(a, b); }
    static VL_INLINE F MulF(F a, F b) { return _mm_mul_ps(a, b); }
    static VL_INLINE F DivF(F a, F b) { return _mm_div_ps(a, b); }
    template <int imm> static VL_INLINE F ShufF(F a) { return _mm_shuffle_ps(a, a, imm); }
    // True when every byte of a compare result is all ones: all 16 byte sign bits are set, so
    // movemask returns 0xFFFF.
    static VL_INLINE bool All(I mask) { return _mm_movemask_epi8(mask) == 0xFFFF; }
};

// The SSE2 instantiation whose kMix and kFirst tables the two choosers below index.
typedef KernelSet<Sse2> Sse2Kernels;

// SSE2 or AVX2 (levels 1 and 2).
KernelLevel gKernelLevel;

}  // namespace

// Modes outside 0..BlendModeCount - 1, such as -1 or 14, are mapped to Normal here, before either
// kernel set is indexed. The AVX2 chooser makes no check of its own and relies on this. The second
// index is 0 when op is 255 and 1 for any other op.
CompositeRowFn CompositeRowKernel(i32 mode, u32 op) {
    if (mode < 0 || mode >= BlendModeCount) mode = BlendNormal;
    // Level 2 is the AVX2 set; any other level falls through to the SSE2 tables.
    if (KernelLevelGet(&gKernelLevel) == 2) return CompositeRowKernelAvx2(mode, op);
    return Sse2Kernels::kMix[mode][op != 255];
}

CompositeRowFn CompositeFirstKernel(u32 op) {
    if (KernelLevelGet(&gKernelLevel) == 2) return CompositeFirstKernelAvx2(op);
    return Sse2Kernels::kFirst[op != 255];
}

// The choosers read this level on every call, while kernels already returned stay the functions
// they were chosen from.
void CompositeAllowAvx2(bool allow) { KernelLevelSet(&gKernelLevel, allow ? 2 : 1, 1); }
