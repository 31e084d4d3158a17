#pragma once

// The attack swell's taps on one tank lane, written over the lane type: the 4-wide form
// serves the 4-wide renderer and direct callers, the 8-wide one the 8-wide renderer.

#include "engine/Reverb.h"
#include "engine/TapTables.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <cstdint>

namespace sorvan
{
template <typename L>
void Reverb::swellRun(const SwellTapSet& set, SwellBlend blend, int lane, const float* in, int n,
                      float* out) const
{
    if (!(set.attackSamples > 0.5f))
    {
        std::copy_n(in, std::max(n, 0), out);
        return;
    }

    const engine::DelayLine& line = (lane & 1) != 0 ? swellLineR : swellLineL;
    const float* ring = line.data;
    const int mask = line.mask;
    const float* gains = detail::swellTapTable().gain + 8 * lane;
    const std::int32_t* delays = set.delay[lane];
    const float* fracs = set.frac[lane];

    // Tap m reads x(first[m] + i) and x(first[m] + i - 1) for output sample i; the chunk's
    // own n samples are already in the line, just behind writePos.
    int first[8];
    bool wraps = false;
    for (int m = 0; m < 8; ++m)
    {
        first[m] = (line.writePos - delays[m] - (n - 1)) & mask;
        wraps |= first[m] < 1 || first[m] + n - 1 > mask;
    }

    // Eight samples a step, in as many lane groups as that takes, where no tap's run wraps
    // the ring; the rest one by one with masked reads. Every lane sums the taps in order.
    // The factors go in lanes once, not once per group: the stores to out could alias the
    // tables as far as the compiler knows.
    int i = 0;
    if (!wraps)
    {
        constexpr int W = L::width, G = 8 / W;
        L gain[8], keep[8], frac[8];
        for (int m = 0; m < 8; ++m)
        {
            gain[m] = L(gains[m]);
            keep[m] = L(1.0f - fracs[m]);
            frac[m] = L(fracs[m]);
        }
        const L raw(blend.rawGain);
        const L tap(blend.tapGain);
        for (; i + 8 <= n; i += 8)
        {
            L sum[G];
            for (int h = 0; h < G; ++h)
                sum[h] = L::zero();
            for (int m = 0; m < 8; ++m)
                for (int h = 0; h < G; ++h)
                {
                    const float* x = ring + first[m] + i + h * W;
                    sum[h] += gain[m] * (keep[m] * L::load(x) + frac[m] * L::load(x - 1));
                }
            for (int h = 0; h < G; ++h)
                (raw * L::load(in + i + h * W) + tap * sum[h]).store(out + i + h * W);
        }
    }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int m = 0; m < 8; ++m)
        {
            const int k = first[m] + i;
            sum += gains[m] * ((1.0f - fracs[m]) * ring[k & mask] + fracs[m] * ring[(k - 1) & mask]);
        }
        out[i] = blend.rawGain * in[i] + blend.tapGain * sum;
    }
}

} // namespace sorvan
