#pragma once

// Chunk stages that compute the same values at every lane width but gain from the wider
// lanes: the early reflections' tap groups, the input diffusers, the Attack swell lanes with
// the tank's two input frame sets, and the inner taps. Like the tank they are written over
// the lane type and built into each renderer unit; the 8-wide path runs their sums eight
// samples at a time.

#include "engine/AllpassRun.h"
#include "engine/ChunkFrame.h"
#include "engine/EarlyTapReads.h"
#include "engine/EngineTables.h"
#include "engine/LineBankWrites.h"
#include "engine/SwellRun.h"
#include "engine/TapTables.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace lanestages
{
namespace
{
// The sign of each tank input lane; lanes alternate left (even) and right (odd).
alignas(32) constexpr float laneSign[16] = {1, 1, -1, 1, 1, -1, -1, -1, 1, -1, 1, 1, -1, 1, -1, -1};

// The diffusers' allpass (z^-L - g) / (1 - g z^-L) on a ring, its output d - g w.
constexpr auto diffuserOut = [](auto d, auto w, auto g) { return d - g * w; };

// Sum of one line's three signed inner taps over the chunk (the bank already holds it),
// added in tap order: L::width samples at a time where no run wraps the ring, the rest one
// by one. Each group goes to emit(i, sum) and each single sample to emitOne(i, sum).
template <typename L, typename Emit, typename EmitOne>
void innerTapRun(const engine::LineBank& bank, int line, const Reverb::TapBank (&taps)[3], const float* signs,
                 int n, Emit emit, EmitOne emitOne)
{
    constexpr int W = L::width;
    const float* __restrict x = bank.line[line];
    const int mask = bank.mask;
    const int w0 = (bank.writePos - n) & mask;
    int first[3];
    bool wraps = false;
    for (int j = 0; j < 3; ++j)
    {
        first[j] = (w0 + 1 - taps[j].delay[line]) & mask;
        wraps |= first[j] + n - 1 > mask;
    }
    int i = 0;
    if (!wraps)
    {
        const L g0(signs[0]), g1(signs[1]), g2(signs[2]);
        for (; i + W <= n; i += W)
            emit(i, ((L::zero() + g0 * L::load(x + first[0] + i)) + g1 * L::load(x + first[1] + i)) +
                        g2 * L::load(x + first[2] + i));
    }
    for (; i < n; ++i)
        emitOne(i, ((0.0f + signs[0] * x[(first[0] + i) & mask]) + signs[1] * x[(first[1] + i) & mask]) +
                       signs[2] * x[(first[2] + i) & mask]);
    // The next chunk reads on from where this one stopped; asking for those cache lines now
    // lets them arrive while the rest of this chunk renders.
    for (int j = 0; j < 3; ++j)
        fetchChunk<0>(x + ((first[j] + n) & mask));
}
} // namespace
} // namespace lanestages

template <typename F> void Reverb::earlyTapStage(ChunkFrame& f)
{
    const int n = f.n;
    constexpr int capacity = ChunkFrame::capacity;
    float old[capacity];
    for (int c = 0; c < 2; ++c)
    {
        const engine::DelayLine& line = c == 0 ? earlyLineL : earlyLineR;
        float(*groups)[capacity] = c == 0 ? f.earlyGroupL : f.earlyGroupR;
        for (int p = 0; p < 4; ++p)
        {
            detail::sumEarlyGroup<F>(line, n, c, p, earlyTaps, earlyFrac, earlyShape, groups[p], capacity);
            if (f.chunkStartFade < 1.0f)
            {
                detail::sumEarlyGroup<F>(line, n, c, p, oldEarlyTaps, oldEarlyFrac, previousEarlyShape, old,
                                         capacity);
                detail::crossfadeRow(groups[p], old, f.geometryWeight, n);
            }
        }
    }
}

template <typename F> void Reverb::diffuserStage(ChunkFrame& f)
{
    const int n = f.n;
    const float g = diffusion;
    if (f.chunkStartFade >= 1.0f)
    {
        for (int c = 0; c < 2; ++c)
        {
            float* x = c == 0 ? f.diffusedL : f.diffusedR;
            std::copy(c == 0 ? f.preDelayedL : f.preDelayedR, (c == 0 ? f.preDelayedL : f.preDelayedR) + n,
                      x);
            for (int k = 0; k < 4; ++k)
            {
                detail::allpassRun<F>(diffusers[c][k], g, diffuserLengths[c][k], x, n,
                                      lanestages::diffuserOut);
            }
        }
        return;
    }

    // A room-size change: every allpass glides between its old and new length, allpass by
    // allpass over the chunk (each reads only its own ring, so the order changes no value).
    alignas(32) float side[ChunkFrame::capacity];
    for (int i = 0; i < n; ++i)
    {
        const float w = f.geometryWeight[i];
        side[i] = randomSign * std::sqrt(w * (1.0f - w));
    }
    for (int c = 0; c < 2; ++c)
    {
        float* x = c == 0 ? f.diffusedL : f.diffusedR;
        std::copy(c == 0 ? f.preDelayedL : f.preDelayedR, (c == 0 ? f.preDelayedL : f.preDelayedR) + n, x);
        for (int k = 0; k < 4; ++k)
        {
            const float now = diffuserLengths[c][k], old = oldDiffuserLengths[c][k];
            const float change = std::fabs(now - old);
            const float shift = sideOffset[k] + (change <= sideOffsetLimit ? change : 0.0f);
            detail::allpassCrossfadeRun<F>(diffusers[c][k], g, now, old, shift, f.geometryWeight, side, x, n,
                                           lanestages::diffuserOut);
        }
    }
}
template <typename F> void Reverb::innerTapStage(ChunkFrame& f)
{
    const int n = f.n;
    // The chunk goes into the inner lines first: the taps read it from there.
    writeFrames<F>(feedBank, f.innerInputFrames, n);
    std::fill(f.innerSumEven, f.innerSumEven + ChunkFrame::capacity, 0.0f);
    std::fill(f.innerSumOdd, f.innerSumOdd + ChunkFrame::capacity, 0.0f);
    const float gain = distanceLevel * 0.088388346f;
    const float ratio = previousDistanceLevel / distanceLevel;
    const auto& table = detail::innerTapTable();
    float a[ChunkFrame::capacity], b[ChunkFrame::capacity];
    for (int k = 0; k < 16; ++k)
    {
        const float* signs = table.sign + 3 * k;
        float* sum = (k & 1) != 0 ? f.innerSumOdd : f.innerSumEven;
        if (f.chunkStartFade >= 1.0f)
        {
            // Steady geometry: each group goes straight into the sum.
            const F g(gain);
            lanestages::innerTapRun<F>(
                feedBank, k, innerTaps, signs, n,
                [&](int i, F v) { (F::load(sum + i) + g * v).store(sum + i); },
                [&](int i, float v) { sum[i] += gain * v; });
            continue;
        }
        // A geometry change: the old and new taps' sums, crossfaded, then into the sum.
        auto tapsInto = [&](const TapBank(&taps)[3], float* out) {
            lanestages::innerTapRun<F>(
                feedBank, k, taps, signs, n, [out](int i, F v) { v.store(out + i); },
                [out](int i, float v) { out[i] = v; });
        };
        tapsInto(innerTaps, a);
        tapsInto(oldInnerTaps, b);
        for (int i = 0; i < n; ++i)
        {
            const float old = ratio == 1.0f ? b[i] : b[i] * ratio;
            a[i] = old + f.geometryWeight[i] * (a[i] - old);
        }
        for (int i = 0; i < n; ++i)
            sum[i] += gain * a[i];
    }
}
template <typename F> void Reverb::swellInputStage(ChunkFrame& f)
{
    const int n = f.n;
    engine::appendTo(swellLineL, f.diffusedL, n);
    engine::appendTo(swellLineR, f.diffusedR, n);

    bool fadeFlags[ChunkFrame::capacity];
    float fadeWeights[ChunkFrame::capacity];
    bool anyFade = false;
    float position = swellFade;
    for (int i = 0; i < n; ++i)
    {
        fadeFlags[i] = position < 1.0f;
        fadeWeights[i] = 1.0f;
        if (fadeFlags[i])
        {
            anyFade = true;
            position = std::min(position + fadeStep, 1.0f);
            fadeWeights[i] = detail::smoothstep(position);
        }
    }
    swellFade = position;

    // The 16 lane signals of the chunk, lane-major.
    float lanes[16][ChunkFrame::capacity];
    if (f.swellActive)
    {
        const SwellBlend now = swellBlendFor(swellTaps);
        const SwellBlend prev = swellBlendFor(prevSwellTaps);
        float old[ChunkFrame::capacity];
        for (int k = 0; k < 16; ++k)
        {
            const float* in = (k & 1) != 0 ? f.diffusedR : f.diffusedL;
            swellRun<F>(swellTaps, now, k, in, n, lanes[k]);
            if (anyFade)
            {
                swellRun<F>(prevSwellTaps, prev, k, in, n, old);
                for (int i = 0; i < n; ++i)
                    if (fadeFlags[i])
                        lanes[k][i] = fadeWeights[i] * lanes[k][i] + (1.0f - fadeWeights[i]) * old[i];
            }
        }
    }

    const float share = rawShareFor(swellTaps.attackSamples);
    float v = directShare;
    // Once the glide's step no longer moves it, every later step of the chunk gives the same
    // value, and the samples need not wait on each other.
    const bool settled = v + (share - v) * rampCoef == v;
    for (int i = 0; i < n; ++i)
    {
        if (!settled)
            v += (share - v) * rampCoef;
        const float directL = v * (f.preDelayedL[i] - f.diffusedL[i]);
        const float directR = v * (f.preDelayedR[i] - f.diffusedR[i]);
        const F4 direct = F4::set(directL, directR, directL, directR);
        if (f.swellActive)
            for (int k = 0; k < 16; k += 4)
            {
                const F4 e = F4::set(lanes[k][i], lanes[k + 1][i], lanes[k + 2][i], lanes[k + 3][i]);
                const F4 sign = F4::load(lanestages::laneSign + k);
                (sign * (e + direct)).store(f.innerInputFrames[i] + k);
                (F4(0.5f) * sign * e).store(f.tankInputFrames[i] + k);
            }
        else
        {
            // Lanes alternate left and right, so without the swell every group of four is L, R, L, R.
            const F4 e = F4::set(f.diffusedL[i], f.diffusedR[i], f.diffusedL[i], f.diffusedR[i]);
            const F inner = repeatFour<F>(e + direct), pairs = repeatFour<F>(e), half(0.5f);
            for (int k = 0; k < 16; k += F::width)
            {
                const F sign = F::load(lanestages::laneSign + k);
                (sign * inner).store(f.innerInputFrames[i] + k);
                (half * sign * pairs).store(f.tankInputFrames[i] + k);
            }
        }
    }
    directShare = v;
}

} // namespace sorvan
