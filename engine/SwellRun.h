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

    if (wraps)
    {
        // Some tap's stretch wraps around the ring's end: masked reads, same sums as below.
        for (int i = 0; i < n; ++i)
        {
            float sum = 0.0f;
            for (int m = 0; m < 8; ++m)
            {
                const int k = first[m] + i;
                sum += gains[m] * ((1.0f - fracs[m]) * ring[k & mask] + fracs[m] * ring[(k - 1) & mask]);
            }
            out[i] = blend.rawGain * in[i] + blend.tapGain * sum;
        }
        return;
    }

    // The taps' factors in lanes once, not once per group: the stores to out could alias
    // the tables as far as the compiler knows. Eight samples a step, in as many lane groups
    // as that takes; every lane sums the taps in the same order.
    constexpr int W = L::width, G = 8 / W;
    L gain[8], keep[8], frac[8];
    const float* runs[8];
    for (int m = 0; m < 8; ++m)
    {
        gain[m] = L(gains[m]);
        keep[m] = L(1.0f - fracs[m]);
        frac[m] = L(fracs[m]);
        runs[m] = ring + first[m];
    }
    const L raw(blend.rawGain);
    const L tap(blend.tapGain);
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        L sum[G];
        for (int h = 0; h < G; ++h)
            sum[h] = L::zero();
        for (int m = 0; m < 8; ++m)
            for (int h = 0; h < G; ++h)
            {
                const float* x = runs[m] + i + h * W;
                sum[h] += gain[m] * (keep[m] * L::load(x) + frac[m] * L::load(x - 1));
            }
        for (int h = 0; h < G; ++h)
            (raw * L::load(in + i + h * W) + tap * sum[h]).store(out + i + h * W);
    }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int m = 0; m < 8; ++m)
        {
            const float* x = ring + first[m] + i;
            sum += gains[m] * ((1.0f - fracs[m]) * x[0] + fracs[m] * x[-1]);
        }
        out[i] = blend.rawGain * in[i] + blend.tapGain * sum;
    }
}

} // namespace sorvan
