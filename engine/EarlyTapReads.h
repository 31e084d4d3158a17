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
    channel. The channels step side by side in the lanes of one vector (left in lane 0, right
    in lane 1), each lane computing the scalar steps. */
static inline void groupCascade(const float (*groupsL)[40], const float (*groupsR)[40], const float* c,
                                float* sL, float* sR, int n, float* outL, float* outR)
{
    F4 s[4];
    for (int j = 0; j < 4; ++j)
        s[j] = F4::pair(sL + j, sR + j);
    const F4 c0(c[0]), c1(c[1]), c2(c[2]), c3(c[3]);
    for (int i = 0; i < n; ++i)
    {
        s[3] = s[3] + c3 * (F4::pair(groupsL[3] + i, groupsR[3] + i) - s[3]);
        s[2] = s[2] + c2 * (s[3] + F4::pair(groupsL[2] + i, groupsR[2] + i) - s[2]);
        s[1] = s[1] + c1 * (s[2] + F4::pair(groupsL[1] + i, groupsR[1] + i) - s[1]);
        s[0] = s[0] + c0 * (s[1] + F4::pair(groupsL[0] + i, groupsR[0] + i) - s[0]);
        alignas(16) float out[4];
        s[0].store(out);
        outL[i] = out[0];
        outR[i] = out[1];
    }
    for (int j = 0; j < 4; ++j)
    {
        alignas(16) float out[4];
        s[j].store(out);
        sL[j] = out[0];
        sR[j] = out[1];
    }
}
} // namespace sorvan::detail
