// The row kernels of the compositor, written once over a vector type V (SSE2 with four pixels
// per vector, AVX2 with eight) and instantiated by one source file per instruction set. Every
// kernel gives exactly the bytes of the per-pixel rule: the part's alpha scaled by the
// opacity, then BlendOver of the accumulator and the part (Normal, or a transparent
// accumulator), or of the accumulator and the blended colour
// ((s * (255 - da) + B(b, s) * da) / 255 rounded per channel) in the other modes.
//
// Everything here has internal linkage, so that each instruction set's file keeps its own
// copy and no function compiled for AVX2 can stand in for the SSE2 one at link time.
#pragma once
#include "composite_p.h"

#define VL_INLINE inline __attribute__((always_inline))

namespace {

constexpr bool IsTableMode(int m) {
    return m == BlendSoftLight || m == BlendColorDodge || m == BlendColorBurn || m == BlendExclusion;
}

template <bool kScaled> VL_INLINE u32 ScaleAlpha(u32 a, u32 op) { return kScaled ? Div255(a * op) : a; }

// BlendOver(d, c | sa << 24) for a 24-bit colour c and 0 < sa <= 255.
VL_INLINE u32 Over(u32 d, u32 c, u32 sa) {
    if (sa == 255) return c | 0xFF000000u;
    u32 da = d >> 24;
    if (da == 0) return c | sa << 24;
    u32 inv = 255 - sa;
    if (da == 255) {
        return 0xFF000000u | Div255(((c >> 16) & 255) * sa + ((d >> 16) & 255) * inv) << 16 |
               Div255(((c >> 8) & 255) * sa + ((d >> 8) & 255) * inv) << 8 |
               Div255((c & 255) * sa + (d & 255) * inv);
    }
    u32 dd = Div255(inv * da), a = sa + dd;
    float r = 1.0f / (float)a;
    return a << 24 | DivByAlpha(((c >> 16) & 255) * sa + ((d >> 16) & 255) * dd, r) << 16 |
           DivByAlpha(((c >> 8) & 255) * sa + ((d >> 8) & 255) * dd, r) << 8 |
           DivByAlpha((c & 255) * sa + (d & 255) * dd, r);
}

template <int M> VL_INLINE u32 Channel(u32 b, u32 s, const u8 *table) {
    if constexpr (IsTableMode(M)) return table[(b << 8) | s];
    else return BlendChannelOf(M, b, s);
}

// One pixel of a part with scaled alpha sa > 0 onto accumulator d.
template <int M> VL_INLINE u32 MixPixel(u32 d, u32 s, u32 sa, const u8 *table) {
    u32 da = d >> 24;
    if (M == BlendNormal || da == 0) return Over(d, s & 0xFFFFFF, sa);
    u32 c = 0;
    for (int sh = 0; sh < 24; sh += 8) {
        u32 b = (d >> sh) & 255, sc = (s >> sh) & 255;
        u32 B = Channel<M>(b, sc, table);
        c |= (da == 255 ? B : Div255(sc * (255 - da) + B * da)) << sh;
    }
    return Over(d, c, sa);
}

template <int M, bool kScaled> void MixScalar(u32 *acc, const u32 *src, i32 n, u32 op, const u8 *table) {
    for (i32 i = 0; i < n; i++) {
        u32 s = src[i], sa = ScaleAlpha<kScaled>(s >> 24, op);
        if (sa) acc[i] = MixPixel<M>(acc[i], s, sa, table);
    }
}

// ---- Vector forms. 16-bit lanes hold one channel each (two pixels per 128 bits); 32-bit
// lanes hold one pixel's alpha. Shuffles and packs work within 128-bit lanes, so the AVX2
// form keeps every pixel in the 128-bit half it was loaded into.

// Div255 on 16-bit lanes: ((x + 128) * 257) >> 16, the same rounding, for x <= 65407.
template <class V> VL_INLINE typename V::I Div255V(typename V::I x) {
    return V::Mulhi16(V::Add16(x, V::Set16(128)), V::Set16(257));
}

template <class V> VL_INLINE typename V::I SelectV(typename V::I mask, typename V::I a, typename V::I b) {
    return V::Or(V::And(mask, a), V::AndNot(mask, b));
}

// Overlay's halves: 2bs/255 and 255 - 2(255-b)(255-s)/255, rounded. Each is exact where it is
// selected (there the doubled product stays below 65408); lanes that wrap are discarded.
template <class V> VL_INLINE typename V::I MultiplyHalfV(typename V::I b, typename V::I s) {
    return Div255V<V>(V::template Slli16<1>(V::Mullo16(b, s)));
}
template <class V> VL_INLINE typename V::I ScreenHalfV(typename V::I b, typename V::I s) {
    typename V::I k = V::Set16(255);
    return V::Sub16(k, MultiplyHalfV<V>(V::Sub16(k, b), V::Sub16(k, s)));
}

// BlendChannel on 16-bit lanes holding 0..255, for the modes computed rather than looked up.
template <class V, int M> VL_INLINE typename V::I BlendV(typename V::I b, typename V::I s) {
    if constexpr (M == BlendMultiply) return Div255V<V>(V::Mullo16(b, s));
    else if constexpr (M == BlendScreen) return V::Sub16(V::Add16(b, s), Div255V<V>(V::Mullo16(b, s)));
    else if constexpr (M == BlendOverlay)
        return SelectV<V>(V::Cmpgt16(b, V::Set16(127)), ScreenHalfV<V>(b, s), MultiplyHalfV<V>(b, s));
    else if constexpr (M == BlendHardLight)
        return SelectV<V>(V::Cmpgt16(s, V::Set16(127)), ScreenHalfV<V>(b, s), MultiplyHalfV<V>(b, s));
    else if constexpr (M == BlendDarken) return V::Min16(b, s);
    else if constexpr (M == BlendLighten) return V::Max16(b, s);
    else if constexpr (M == BlendDifference) return V::Sub16(V::Max16(b, s), V::Min16(b, s));
    else if constexpr (M == BlendLinearDodge) return V::Min16(V::Add16(b, s), V::Set16(255));
    else if constexpr (M == BlendLinearBurn) return V::SubsU16(V::Add16(b, s), V::Set16(255));
    else return s;
}

// Part s with per-lane alpha sa over an opaque accumulator d: Div255(B * sa + b * (255 - sa)),
// which is also exact for sa = 0 (b) and sa = 255 (B).
template <class V, int M> VL_INLINE typename V::I OntoOpaqueV(typename V::I d, typename V::I s, typename V::I sa) {
    typename V::I B = BlendV<V, M>(d, s);
    typename V::I inv = V::Sub16(V::Set16(255), sa);
    return Div255V<V>(V::Add16(V::Mullo16(B, sa), V::Mullo16(d, inv)));
}

// Per-pixel 32-bit values spread over the four 16-bit channel lanes of each pixel, for the
// low and the high pixel pair of every 128 bits.
template <class V> VL_INLINE void SpreadV(typename V::I v, typename V::I *lo, typename V::I *hi) {
    v = V::Or(v, V::template Slli32<16>(v));
    *lo = V::Unpacklo32(v, v);
    *hi = V::Unpackhi32(v, v);
}

// DivByAlpha on the four channels of each pixel in 32-bit lanes.
template <class V> VL_INLINE typename V::I DivideV(typename V::I n, typename V::F reciprocal) {
    return V::Cvtt(V::MulF(V::AddF(V::CvtF(n), V::SetF(0.5f)), reciprocal));
}

// Two pixels per 128 bits of the general case: the blended colour faded by the backdrop
// alpha, then BlendOver. Over an opaque backdrop BlendOver rounds, Div255(n) being
// floor((n + 127) / 255); elsewhere it truncates; both are one DivByAlpha with a bias.
template <class V, int M>
VL_INLINE typename V::I MixHalfV(typename V::I d, typename V::I s, typename V::I sa, typename V::I da,
                                 typename V::I dd, typename V::F r0, typename V::F r1) {
    typedef typename V::I I;
    const I k255 = V::Set16(255), zero = V::Zero();
    I c = s;
    if constexpr (M != BlendNormal)
        c = Div255V<V>(V::Add16(V::Mullo16(s, V::Sub16(k255, da)), V::Mullo16(BlendV<V, M>(d, s), da)));
    I bias = V::And(V::Cmpeq16(da, k255), V::Set16(127));
    I n = V::Add16(V::Add16(V::Mullo16(c, sa), V::Mullo16(d, dd)), bias);
    return V::Packs32(DivideV<V>(V::Unpacklo16(n, zero), r0), DivideV<V>(V::Unpackhi16(n, zero), r1));
}

// One vector of part s (scaled alpha sa) onto accumulator d, any mix of backdrop alphas.
template <class V, int M>
VL_INLINE typename V::I MixGeneralV(typename V::I d, typename V::I s, typename V::I sa, typename V::I da) {
    typedef typename V::I I;
    typedef typename V::F F;
    const I zero = V::Zero();
    // Alpha terms per pixel in 32-bit lanes; the 16-bit products fit the low halves.
    I dd = Div255V<V>(V::Mullo16(V::Sub32(V::Set32(255), sa), da));
    I a = V::Add32(sa, dd);
    F r = V::DivF(V::SetF(1.0f), V::CvtF(V::Max16(a, V::Set32(1))));
    I saL, saH, daL, daH, ddL, ddH;
    SpreadV<V>(sa, &saL, &saH);
    SpreadV<V>(da, &daL, &daH);
    SpreadV<V>(dd, &ddL, &ddH);
    I lo = MixHalfV<V, M>(V::Unpacklo8(d, zero), V::Unpacklo8(s, zero), saL, daL, ddL, V::template ShufF<0x00>(r),
                          V::template ShufF<0x55>(r));
    I hi = MixHalfV<V, M>(V::Unpackhi8(d, zero), V::Unpackhi8(s, zero), saH, daH, ddH, V::template ShufF<0xAA>(r),
                          V::template ShufF<0xFF>(r));
    I out = V::Or(V::And(V::Packus16(lo, hi), V::Set32(0x00FFFFFF)), V::template Slli32<24>(a));
    return SelectV<V>(V::Cmpeq32(sa, zero), d, out);
}

template <class V, bool kScaled> VL_INLINE typename V::I ScaleAlphaV(typename V::I s, typename V::I op) {
    typename V::I sa = V::template Srli32<24>(s);
    // The products fit the low 16 bits of each 32-bit lane; the high halves stay 0.
    return kScaled ? Div255V<V>(V::Mullo16(sa, op)) : sa;
}

template <class V, int M, bool kScaled> void MixRow(u32 *acc, const u32 *src, i32 n, u32 op) {
    typedef typename V::I I;
    const u8 *table = IsTableMode(M) ? BlendTable(M) : nullptr;
    i32 i = 0;
    if constexpr (!IsTableMode(M)) {
        const I zero = V::Zero(), opv = V::Set32((int)op), full = V::Set32(255);
        const I alpha = V::Set32((int)0xFF000000u), rgb = V::Set32(0x00FFFFFF);
        for (; i + V::kPixels <= n; i += V::kPixels) {
            // The layers stream past one accumulator row in turn; the hardware prefetcher
            // restarts at every switch, so the next 2 KB of this layer are requested early.
            __builtin_prefetch(src + i + 512);
            I s = V::Load(src + i);
            I sa = ScaleAlphaV<V, kScaled>(s, opv);
            I none = V::Cmpeq32(sa, zero);
            if (V::All(none)) continue;
            if (M == BlendNormal && V::All(V::Cmpeq32(sa, full))) {
                V::Store(acc + i, s);
                continue;
            }
            I d = V::Load(acc + i);
            I da = V::template Srli32<24>(d);
            if (V::All(V::Cmpeq32(da, full))) {
                I saL, saH;
                SpreadV<V>(sa, &saL, &saH);
                I lo = OntoOpaqueV<V, M>(V::Unpacklo8(d, zero), V::Unpacklo8(s, zero), saL);
                I hi = OntoOpaqueV<V, M>(V::Unpackhi8(d, zero), V::Unpackhi8(s, zero), saH);
                V::Store(acc + i, V::Or(V::Packus16(lo, hi), alpha));
                continue;
            }
            if (V::All(V::Cmpeq32(da, zero))) {
                I v = V::Or(V::And(s, rgb), V::template Slli32<24>(sa));
                V::Store(acc + i, SelectV<V>(none, d, v));
                continue;
            }
            V::Store(acc + i, MixGeneralV<V, M>(d, s, sa, da));
        }
    }
    MixScalar<M, kScaled>(acc + i, src + i, n - i, op, table);
}

template <class V, bool kScaled> void FirstRow(u32 *acc, const u32 *src, i32 n, u32 op) {
    typedef typename V::I I;
    i32 i = 0;
    const I zero = V::Zero(), opv = V::Set32((int)op), rgb = V::Set32(0x00FFFFFF);
    for (; i + V::kPixels <= n; i += V::kPixels) {
        __builtin_prefetch(src + i + 512);
        I s = V::Load(src + i);
        I sa = ScaleAlphaV<V, kScaled>(s, opv);
        I v = V::Or(V::And(s, rgb), V::template Slli32<24>(sa));
        V::Store(acc + i, V::AndNot(V::Cmpeq32(sa, zero), v));
    }
    for (; i < n; i++) {
        u32 s = src[i], sa = ScaleAlpha<kScaled>(s >> 24, op);
        acc[i] = sa ? (s & 0xFFFFFF) | sa << 24 : 0;
    }
}

// The kernels of one instruction set: [mode][opacity below 255], and the first-part pair.
template <class V> struct KernelSet {
    template <int M> static constexpr CompositeRowFn kPair[2] = {MixRow<V, M, false>, MixRow<V, M, true>};
    static constexpr const CompositeRowFn *kMix[BlendModeCount] = {
        kPair<0>, kPair<1>, kPair<2>,  kPair<3>,  kPair<4>,  kPair<5>,  kPair<6>,
        kPair<7>, kPair<8>, kPair<9>, kPair<10>, kPair<11>, kPair<12>, kPair<13>,
    };
    static constexpr CompositeRowFn kFirst[2] = {FirstRow<V, false>, FirstRow<V, true>};
};

}  // namespace
