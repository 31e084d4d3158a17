#pragma once

// Four state-variable sections side by side in the lanes, for the wet cuts and the tank's
// output split. In an anonymous namespace like the lane types: each renderer unit keeps its
// own copy, built for its own instruction set.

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
struct SectionLanes
{
    engine::Svf* sections[4];
    F4 a1, a2, a3, k, s1, s2;

    explicit SectionLanes(engine::Svf* s0, engine::Svf* s1_, engine::Svf* s2_, engine::Svf* s3)
        : sections{s0, s1_, s2_, s3}
    {
        alignas(16) float v[6][4] = {};
        for (int lane = 0; lane < 4; ++lane)
            if (const engine::Svf* s = sections[lane])
            {
                v[0][lane] = s->a1;
                v[1][lane] = s->a2;
                v[2][lane] = s->a3;
                v[3][lane] = s->k;
                v[4][lane] = s->s1;
                v[5][lane] = s->s2;
            }
        a1 = F4(2.0f) * F4::load(v[0]);
        a2 = F4(2.0f) * F4::load(v[1]);
        a3 = F4(2.0f) * F4::load(v[2]);
        k = F4(0.5f) * F4::load(v[3]);
        s1 = F4::load(v[4]);
        s2 = F4::load(v[5]);
    }

    // One sample; returns the low-pass taps, or the high-pass taps when high is set.
    F4 step(F4 x, bool high)
    {
        F4 low;
        const F4 band2 = advance(x, low);
        return high ? x - k * band2 - low : low;
    }

    // One sample; the low-pass taps in the lanes set in lowLanes, the high-pass taps in the
    // others.
    F4 split(F4 x, F4 lowLanes)
    {
        F4 low;
        const F4 band2 = advance(x, low);
        return select(lowLanes, low, x - k * band2 - low);
    }

    void storeStates()
    {
        alignas(16) float v1[4], v2[4];
        s1.store(v1);
        s2.store(v2);
        for (int lane = 0; lane < 4; ++lane)
            if (engine::Svf* s = sections[lane])
            {
                s->s1 = v1[lane];
                s->s2 = v2[lane];
            }
    }

private:
    // Steps the states; returns twice the band-pass taps and the low-pass taps in low.
    F4 advance(F4 x, F4& low)
    {
        const F4 d = x - s2;
        const F4 band2 = a1 * s1 + a2 * d;
        const F4 low2 = F4(2.0f) * s2 + a2 * s1 + a3 * d;
        s1 = band2 - s1;
        s2 = low2 - s2;
        low = F4(0.5f) * low2;
        return band2;
    }
};

#ifdef __AVX__
// Eight sections side by side on the 8-wide path, as two sets of four laid out like
// SectionLanes (lanes 0..3 and 4..7). Two chains of sections in series (one feeding the
// other) share the vectors with the later chain some samples behind, so each step runs both
// and neither waits on the other's result; every lane computes the scalar section step.
struct SectionLanes8
{
    engine::Svf* sections[8];
    F8 a1, a2, a3, k, s1, s2;

    explicit SectionLanes8(engine::Svf* const (&s)[8])
    {
        alignas(32) float v[6][8] = {};
        for (int lane = 0; lane < 8; ++lane)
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
        a1 = F8(2.0f) * F8::load(v[0]);
        a2 = F8(2.0f) * F8::load(v[1]);
        a3 = F8(2.0f) * F8::load(v[2]);
        k = F8(0.5f) * F8::load(v[3]);
        s1 = F8::load(v[4]);
        s2 = F8::load(v[5]);
    }

    // One sample; the low-pass taps in the lanes whose bit is set in LowLanes, the high-pass
    // taps in the others (as SectionLanes::split). A constant lane pattern is one blend.
    template <int LowLanes> [[gnu::always_inline]] F8 split(F8 x)
    {
        const F8 d = x - s2;
        const F8 band2 = a1 * s1 + a2 * d;
        const F8 low2 = F8(2.0f) * s2 + a2 * s1 + a3 * d;
        s1 = band2 - s1;
        s2 = low2 - s2;
        const F8 low = F8(0.5f) * low2;
        return _mm256_blend_ps((x - k * band2 - low).v, low.v, LowLanes);
    }

    // The states of the lanes whose bit is clear in Moved go back to what they were before a
    // step: a set of four that had no sample in that step.
    template <int Moved> [[gnu::always_inline]] void keep(F8 oldS1, F8 oldS2)
    {
        s1 = _mm256_blend_ps(oldS1.v, s1.v, Moved);
        s2 = _mm256_blend_ps(oldS2.v, s2.v, Moved);
    }

    void storeStates()
    {
        alignas(32) float v1[8], v2[8];
        s1.store(v1);
        s2.store(v2);
        for (int lane = 0; lane < 8; ++lane)
            if (engine::Svf* s = sections[lane])
            {
                s->s1 = v1[lane];
                s->s2 = v2[lane];
            }
    }
};
#endif
} // namespace
} // namespace sorvan
