#pragma once

// The de-esser's detectors over a lane type: the eight band filters (lanes 0-3 the left
// channel's bands, 4-7 the right's; two resonator sections each) run as one 8-wide vector or
// two 4-wide ones, the four bands' followers side by side. Each lane computes what the scalar
// step gives. The states stay in registers across a run of samples; decide() reads only the
// followers, which are handed to it at every eighth sample. Internal linkage (the lane types
// are in an anonymous namespace), so each unit that includes it keeps its own copy.

#include "engine/Tame.h"
#include "engine/simd/Lanes.h"

namespace sorvan
{
namespace
{
template <typename L> struct TameDetector
{
    static constexpr int groups = 8 / L::width;
    L b0[groups], a1[groups], a2[groups];
    L s1[groups], s2[groups], t1[groups], t2[groups];
    F4 fast, slow, mean;
    float wide = 0.0f;

    explicit TameDetector(const Tame& t)
    {
        for (int g = 0; g < groups; ++g)
        {
            b0[g] = L::load(t.detectB0 + g * L::width);
            a1[g] = L::load(t.detectA1 + g * L::width);
            a2[g] = L::load(t.detectA2 + g * L::width);
        }
        load(t);
    }
    void load(const Tame& t)
    {
        for (int g = 0; g < groups; ++g)
        {
            const float* s = t.detectState + g * L::width;
            s1[g] = L::load(s);
            s2[g] = L::load(s + 8);
            t1[g] = L::load(s + 16);
            t2[g] = L::load(s + 24);
        }
        loadFollowers(t);
    }
    void loadFollowers(const Tame& t)
    {
        fast = F4::load(t.fast);
        slow = F4::load(t.slow);
        mean = F4::load(t.mean);
        wide = t.wide;
    }
    void store(Tame& t) const
    {
        for (int g = 0; g < groups; ++g)
        {
            float* s = t.detectState + g * L::width;
            s1[g].store(s);
            s2[g].store(s + 8);
            t1[g].store(s + 16);
            t2[g].store(s + 24);
        }
        storeFollowers(t);
    }
    void storeFollowers(Tame& t) const
    {
        fast.store(t.fast);
        slow.store(t.slow);
        mean.store(t.mean);
        t.wide = wide;
    }

    /** Tame::detect: one input sample (x, y) to the band detectors and the broadband
        follower, and decide() at every eighth sample (phase counted in t). */
    [[gnu::always_inline]] void step(Tame& t, float x, float y)
    {
        alignas(32) float z[8];
        for (int g = 0; g < groups; ++g)
        {
            L in;
            if constexpr (L::width == 8)
                in = L::halves(x, y);
            else
                in = L(g == 0 ? x : y);
            const L u = b0[g] * in + s1[g];
            s1[g] = s2[g] - a1[g] * u;
            s2[g] = -b0[g] * in - a2[g] * u;
            const L out = b0[g] * u + t1[g];
            t1[g] = t2[g] - a1[g] * out;
            t2[g] = -b0[g] * u - a2[g] * out;
            out.store(z + g * L::width);
        }
        const F4 left = F4::load(z), right = F4::load(z + 4);
        const F4 e = F4(0.5f) * (left * left + right * right);
        fast = fast + (e - fast) * select(e > fast, F4(t.fastAttackCoef), F4(t.fastReleaseCoef));
        slow = slow + (fast - slow) * F4(t.slowCoef);
        mean = mean + (e - mean) * F4(t.meanCoef);
        wide += (0.5f * (x * x + y * y) - wide) * t.wideCoef;
        if (++t.phase == 8)
        {
            t.phase = 0;
            storeFollowers(t);
            t.decide();
            loadFollowers(t);
        }
    }
};
} // namespace
} // namespace sorvan
