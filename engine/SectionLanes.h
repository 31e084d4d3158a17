#pragma once

// State-variable sections side by side in the lanes, for the wet cuts and the tank's output
// split: four in a four-lane vector, eight in an eight-lane one. In an anonymous namespace
// like the lane types: each renderer unit keeps its own copy, built for its own instruction
// set.

#include "engine/dsp/Filters.h"
#include "engine/simd/Lanes.h"

namespace sorvan
{
namespace
{
// One section per lane (a null section is a spare lane whose results are not kept). Each
// lane computes exactly the scalar section step. The lanes hold a1, a2, a3 doubled and k
// halved, so a step forms twice the band and low taps directly: scaling by two is exact, the
// values are the plain step's (short of the flushed denormal range), and each state's chain
// is one operation shorter.
//
// On the 8-wide path two chains of sections in series (one feeding the other) share the
// vectors, lanes 0..3 and 4..7, with the later chain some samples behind, so each step runs
// both and neither waits on the other's result.
template <typename L> struct SectionsInLanes
{
    static constexpr int width = L::width;
    engine::Svf* sections[width];
    L a1, a2, a3, k, s1, s2;

    explicit SectionsInLanes(engine::Svf* const (&s)[width])
    {
        alignas(32) float v[6][width] = {};
        for (int lane = 0; lane < width; ++lane)
        {
            sections[lane] = s[lane];
            if (const engine::Svf* section = s[lane])
            {
                v[0][lane] = section->a1;
                v[1][lane] = section->a2;
                v[2][lane] = section->a3;
                v[3][lane] = section->k;
                v[4][lane] = section->s1;
                v[5][lane] = section->s2;
            }
        }
        a1 = L(2.0f) * L::load(v[0]);
        a2 = L(2.0f) * L::load(v[1]);
        a3 = L(2.0f) * L::load(v[2]);
        k = L(0.5f) * L::load(v[3]);
        s1 = L::load(v[4]);
        s2 = L::load(v[5]);
    }

    // One sample; returns the low-pass taps, or the high-pass taps when high is set.
    L step(L x, bool high)
    {
        L low;
        const L band2 = advance(x, low);
        return high ? x - k * band2 - low : low;
    }

    // One sample; the low-pass taps in the lanes set in lowLanes, the high-pass taps in the
    // others.
    L split(L x, L lowLanes)
    {
        L low;
        const L band2 = advance(x, low);
        return select(lowLanes, low, x - k * band2 - low);
    }

#ifdef __AVX__
    // One sample of eight lanes; the low-pass taps in the lanes whose bit is set in LowLanes,
    // the high-pass taps in the others. A constant lane pattern is one blend.
    template <int LowLanes> [[gnu::always_inline]] L split(L x)
    {
        L low;
        const L band2 = advance(x, low);
        return _mm256_blend_ps((x - k * band2 - low).v, low.v, LowLanes);
    }

    // The states of the lanes whose bit is clear in Moved go back to what they were before a
    // step: a set of four that had no sample in that step.
    template <int Moved> [[gnu::always_inline]] void keep(L oldS1, L oldS2)
    {
        s1 = _mm256_blend_ps(oldS1.v, s1.v, Moved);
        s2 = _mm256_blend_ps(oldS2.v, s2.v, Moved);
    }
#endif

    void storeStates()
    {
        alignas(32) float v1[width], v2[width];
        s1.store(v1);
        s2.store(v2);
        for (int lane = 0; lane < width; ++lane)
            if (engine::Svf* s = sections[lane])
            {
                s->s1 = v1[lane];
                s->s2 = v2[lane];
            }
    }

private:
    // Steps the states; returns twice the band-pass taps and the low-pass taps in low.
    [[gnu::always_inline]] L advance(L x, L& low)
    {
        const L d = x - s2;
        const L band2 = a1 * s1 + a2 * d;
        const L low2 = L(2.0f) * s2 + a2 * s1 + a3 * d;
        s1 = band2 - s1;
        s2 = low2 - s2;
        low = L(0.5f) * low2;
        return band2;
    }
};

using SectionLanes = SectionsInLanes<F4>;
#ifdef __AVX__
using SectionLanes8 = SectionsInLanes<F8>;
#endif
} // namespace
} // namespace sorvan
