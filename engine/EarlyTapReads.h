#pragma once

// Reading an early pattern off the early lines, shared by the regular early reflections and
// the soft-start pattern: twenty taps per channel summed in four groups of five, and the
// cascade of one-pole low-passes that darkens the later groups more than the earlier ones.

#include "engine/Reverb.h"
#include "engine/dsp/DelayLine.h"
#include "engine/simd/Lanes.h"

#include <algorithm>

namespace sorvan::detail
{
/** Zeroes row (capacity floats) and sums the five taps of group p of one channel into it:
    for chunk sample i each tap blends the sample d - 1 before it toward the one d before it
    (the chunk is already in the line, just behind its write position), and the sums add the
    taps in order. L::width samples at a time where no tap's run wraps the ring, the rest
    one by one. */
template <typename L = F4>
static inline void sumEarlyGroup(const engine::DelayLine& line, int n, int channel, int p,
                                 const Reverb::EarlyDelays& delays, const Reverb::EarlyFracs& fracs,
                                 const Reverb::EarlyShape& shape, float* row, int capacity)
{
    constexpr int W = L::width;
    const int mask = line.mask;
    const float* x = line.data;
    const float* g = shape.gain[channel] + 5 * p;
    const float* fr = fracs[std::size_t(channel)].data() + 5 * p;
    int first[5]; // each tap's sample before chunk sample 0
    bool wraps = false;
    for (int j = 0; j < 5; ++j)
    {
        first[j] = (line.writePos - n - delays[std::size_t(channel)][std::size_t(5 * p + j)]) & mask;
        wraps |= first[j] + n > mask;
    }
    int i = 0;
    if (!wraps)
        for (; i + W <= n; i += W)
        {
            L sum = L::zero();
            for (int j = 0; j < 5; ++j)
            {
                const L now = L::load(x + first[j] + 1 + i), before = L::load(x + first[j] + i);
                sum = sum + L(g[j]) * (now + L(fr[j]) * (before - now));
            }
            sum.store(row + i);
        }
    for (; i < n; ++i)
    {
        float sum = 0.0f;
        for (int j = 0; j < 5; ++j)
        {
            const float now = x[(first[j] + 1 + i) & mask], before = x[(first[j] + i) & mask];
            sum += g[j] * (now + fr[j] * (before - now));
        }
        row[i] = sum;
    }
    std::fill(row + n, row + capacity, 0.0f);
}

/** row = old + w * (row - old), sample by sample. */
static inline void crossfadeRow(float* row, const float* old, const float* w, int n)
{
    for (int i = 0; i < n; ++i)
        row[i] = old[i] + w[i] * (row[i] - old[i]);
}

/** Joins four group rows into one signal, for both channels: group 3 passes all four
    one-poles (c[3] first), group 0 only the last; sL and sR hold the four states of each
    channel. The channels step together so their chains of one-poles overlap. */
static inline void groupCascade(const float (*groupsL)[40], const float (*groupsR)[40], const float* c,
                                float* sL, float* sR, int n, float* outL, float* outR)
{
    float l0 = sL[0], l1 = sL[1], l2 = sL[2], l3 = sL[3];
    float r0 = sR[0], r1 = sR[1], r2 = sR[2], r3 = sR[3];
    for (int i = 0; i < n; ++i)
    {
        l3 += c[3] * (groupsL[3][i] - l3);
        r3 += c[3] * (groupsR[3][i] - r3);
        l2 += c[2] * (l3 + groupsL[2][i] - l2);
        r2 += c[2] * (r3 + groupsR[2][i] - r2);
        l1 += c[1] * (l2 + groupsL[1][i] - l1);
        r1 += c[1] * (r2 + groupsR[1][i] - r1);
        l0 += c[0] * (l1 + groupsL[0][i] - l0);
        r0 += c[0] * (r1 + groupsR[0][i] - r0);
        outL[i] = l0;
        outR[i] = r0;
    }
    sL[0] = l0;
    sL[1] = l1;
    sL[2] = l2;
    sL[3] = l3;
    sR[0] = r0;
    sR[1] = r1;
    sR[2] = r2;
    sR[3] = r3;
}
} // namespace sorvan::detail
