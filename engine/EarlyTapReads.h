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

/** Joins four group rows into one signal: group 3 passes all four one-poles (c[3] first),
    group 0 only the last; s holds the four states. */
static inline void groupCascade(const float (*groups)[40], const float* c, float* s, int n, float* out)
{
    float s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
    for (int i = 0; i < n; ++i)
    {
        s3 += c[3] * (groups[3][i] - s3);
        s2 += c[2] * (s3 + groups[2][i] - s2);
        s1 += c[1] * (s2 + groups[1][i] - s1);
        s0 += c[0] * (s1 + groups[0][i] - s0);
        out[i] = s0;
    }
    s[0] = s0;
    s[1] = s1;
    s[2] = s2;
    s[3] = s3;
}
} // namespace sorvan::detail
