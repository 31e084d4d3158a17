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
/** Adds gain times one tap (delay d >= 1, fraction fr) over the chunk's n samples to row:
    the sample d - 1 before chunk sample i blended toward the one d before it. The chunk is
    already in the line, just behind its write position. */
static inline void addEarlyTap(const engine::DelayLine& line, int n, int d, float fr, float gain,
                               float* __restrict row)
{
    const int mask = line.mask;
    const float* __restrict x = line.data;
    const int s0 = line.writePos - n + 1 - d;
    const int first = (s0 - 1) & mask;
    if (first + n <= mask)
    {
        const float* a = x + first + 1;
        int i = 0;
        const F4 g(gain), f(fr);
        for (; i + 4 <= n; i += 4)
        {
            const F4 now = F4::load(a + i), before = F4::load(a + i - 1);
            (F4::load(row + i) + g * (now + f * (before - now))).store(row + i);
        }
        for (; i < n; ++i)
            row[i] += gain * (a[i] + fr * (a[i - 1] - a[i]));
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            const float a = x[(s0 + i) & mask];
            const float b = x[(s0 + i - 1) & mask];
            row[i] += gain * (a + fr * (b - a));
        }
    }
}

/** Zeroes row (capacity floats) and sums the five taps of group p of one channel into it,
    L::width samples at a time where no tap's run wraps. */
template <typename L = F4>
static inline void sumEarlyGroup(const engine::DelayLine& line, int n, int channel, int p,
                                 const Reverb::EarlyDelays& delays, const Reverb::EarlyFracs& fracs,
                                 const Reverb::EarlyShape& shape, float* row, int capacity)
{
    const auto& d = delays[std::size_t(channel)];
    const auto& fr = fracs[std::size_t(channel)];
    const float* g = shape.gain[channel];
    // Where none of the five runs wraps, the sums build in registers, in the same order as
    // the tap-by-tap additions below.
    const float* runs[5];
    bool wraps = false;
    for (int j = 0; j < 5; ++j)
    {
        const int first = (line.writePos - n - d[std::size_t(5 * p + j)]) & line.mask;
        wraps |= first + n > line.mask;
        runs[j] = line.data + first + 1;
    }
    if (!wraps)
    {
        constexpr int W = L::width;
        int i = 0;
        for (; i + W <= n; i += W)
        {
            L sum = L::zero();
            for (int j = 0; j < 5; ++j)
            {
                const L now = L::load(runs[j] + i), before = L::load(runs[j] + i - 1);
                sum = sum + L(g[5 * p + j]) * (now + L(fr[std::size_t(5 * p + j)]) * (before - now));
            }
            sum.store(row + i);
        }
        for (; i < n; ++i)
        {
            float sum = 0.0f;
            for (int j = 0; j < 5; ++j)
            {
                const float* a = runs[j];
                sum += g[5 * p + j] * (a[i] + fr[std::size_t(5 * p + j)] * (a[i - 1] - a[i]));
            }
            row[i] = sum;
        }
        std::fill(row + n, row + capacity, 0.0f);
        return;
    }
    std::fill(row, row + capacity, 0.0f);
    for (int k = 5 * p; k < 5 * p + 5; ++k)
        addEarlyTap(line, n, d[std::size_t(k)], fr[std::size_t(k)], g[k], row);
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
