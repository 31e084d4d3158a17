#pragma once

// Chunk stages that compute the same values at every lane width but gain from the wider
// lanes: the de-esser, the early reflections' tap groups, the input diffusers, the Attack
// swell lanes with the tank's two input frame sets, the inner taps and the soft-start chain. Like the tank
// they are written over the lane type and built into each renderer unit; the 8-wide path runs their sums
// eight samples at a time.

#include "engine/AllpassRun.h"
#include "engine/ChunkFrame.h"
#include "engine/EarlyTapReads.h"
#include "engine/EngineTables.h"
#include "engine/LineBankWrites.h"
#include "engine/SectionLanes.h"
#include "engine/SwellRun.h"
#include "engine/TameDetect.h"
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

// The soft-start chain's allpasses: their coefficient, the stretch of the inner-tap signals'
// delays, and their output v (-c) + r.
constexpr float softAllpassCoef = 0.44f;
constexpr float softInnerStretch = 1.13f;
constexpr auto softOut = [](auto r, auto v, auto coef) { return v * -coef + r; };

// Up to four of the soft-start chain's allpasses stepped side by side, one sample at a time.
inline void softAllpassSteps(engine::DelayLine* const* lines, const float* delays, float* const* x, int count,
                             int n)
{
    switch (count)
    {
    case 1:
        detail::allpassStepsSideBySide<1>(lines, delays, x, softAllpassCoef, n, softOut);
        break;
    case 2:
        detail::allpassStepsSideBySide<2>(lines, delays, x, softAllpassCoef, n, softOut);
        break;
    case 3:
        detail::allpassStepsSideBySide<3>(lines, delays, x, softAllpassCoef, n, softOut);
        break;
    case 4:
        detail::allpassStepsSideBySide<4>(lines, delays, x, softAllpassCoef, n, softOut);
        break;
    default:
        break;
    }
}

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
// The steady inner taps of all sixteen lines summed straight into the even and the odd
// lines' sums: each group of W samples gathers both sums in registers, the lines added in
// order, so no sum waits on its own store. Each lane computes what innerTapRun's steps into
// zeroed sums give. Returns false, having written nothing, when a run wraps the ring.
template <typename L>
bool innerTapSums(const engine::LineBank& bank, const Reverb::TapBank (&taps)[3], const float* signs,
                  float gain, int n, float* evenSums, float* oddSums)
{
    constexpr int W = L::width;
    const int mask = bank.mask;
    const int w0 = (bank.writePos - n) & mask;
    const float* at[16][3];
    for (int k = 0; k < 16; ++k)
        for (int j = 0; j < 3; ++j)
        {
            const int first = (w0 + 1 - taps[j].delay[k]) & mask;
            if (first + n - 1 > mask)
                return false;
            at[k][j] = bank.line[k] + first;
        }
    // Line by line over up to four groups, so each line's taps and signs are fetched once.
    const L g(gain);
    auto groups = [&](int i, auto count) {
        constexpr int G = decltype(count)::value;
        L even[G], odd[G];
        for (int h = 0; h < G; ++h)
            even[h] = odd[h] = L::zero();
        auto addLine = [&](int k, L(&sums)[G]) {
            const float* sign = signs + 3 * k;
            const L s0(sign[0]), s1(sign[1]), s2(sign[2]);
            const float *x0 = at[k][0] + i, *x1 = at[k][1] + i, *x2 = at[k][2] + i;
            for (int h = 0; h < G; ++h)
                sums[h] = sums[h] + g * (((L::zero() + s0 * L::load(x0 + h * W)) + s1 * L::load(x1 + h * W)) +
                                         s2 * L::load(x2 + h * W));
        };
        for (int k = 0; k < 16; k += 2)
        {
            addLine(k, even);
            addLine(k + 1, odd);
        }
        for (int h = 0; h < G; ++h)
        {
            even[h].store(evenSums + i + h * W);
            odd[h].store(oddSums + i + h * W);
        }
    };
    int i = 0;
    for (; i + 4 * W <= n; i += 4 * W)
        groups(i, std::integral_constant<int, 4>());
    for (; i + W <= n; i += W)
        groups(i, std::integral_constant<int, 1>());
    for (; i < n; ++i)
    {
        float sums[2] = {0.0f, 0.0f};
        for (int k = 0; k < 16; ++k)
        {
            const float* sign = signs + 3 * k;
            sums[k & 1] +=
                gain * (((0.0f + sign[0] * at[k][0][i]) + sign[1] * at[k][1][i]) + sign[2] * at[k][2][i]);
        }
        evenSums[i] = sums[0];
        oddSums[i] = sums[1];
    }
    return true;
}

constexpr int deEssRingMask = 127; // the de-esser's look-ahead rings hold 128 samples

// The de-esser's three correction sections (transposed direct form II) for both channels
// side by side: lane 0 the left channel, lane 1 the right (lanes 2 and 3 run on zeros). Each
// lane computes the scalar section's step.
struct CorrectionPair
{
    F4 b0[3], b1[3], b2[3], a1[3], a2[3], c1[3], c2[3];

    explicit CorrectionPair(const Tame& t)
    {
        for (int j = 0; j < 3; ++j)
        {
            b0[j] = F4(t.corrB0[j]);
            b1[j] = F4(t.corrB1[j]);
            b2[j] = F4(t.corrB2[j]);
            a1[j] = F4(t.corrA1[j]);
            a2[j] = F4(t.corrA2[j]);
        }
        load(t);
    }
    void load(const Tame& t)
    {
        const float* s = t.corrState;
        for (int j = 0; j < 3; ++j)
        {
            c1[j] = F4::pair(s + 2 * j, s + 2 * j + 1);
            c2[j] = F4::pair(s + 6 + 2 * j, s + 7 + 2 * j);
        }
    }
    void store(Tame& t) const
    {
        for (int j = 0; j < 3; ++j)
        {
            alignas(16) float v1[4], v2[4];
            c1[j].store(v1);
            c2[j].store(v2);
            t.corrState[2 * j] = v1[0];
            t.corrState[2 * j + 1] = v1[1];
            t.corrState[6 + 2 * j] = v2[0];
            t.corrState[7 + 2 * j] = v2[1];
        }
    }
    F4 section(int j, F4 in)
    {
        const F4 o = b0[j] * in + c1[j];
        c1[j] = c2[j] + b1[j] * in - a1[j] * o;
        c2[j] = b2[j] * in - a2[j] * o;
        return o;
    }
    // The delayed pair u through the three corrections: two band cuts and a cut of everything
    // above the low-pass corner, each by its gain less one (g1, g2, g3).
    F4 run(F4 u, F4 g1, F4 g2, F4 g3)
    {
        const F4 u1 = u + g1 * section(0, u);
        const F4 u2 = u1 + g2 * section(1, u1);
        return u2 + g3 * (u2 - section(2, u2));
    }
};
} // namespace
} // namespace lanestages

template <typename F> void Reverb::deEssStage(ChunkFrame& f)
{
    if (!deEsser.awake && !(deEsser.amountTarget > 0.0f))
        return;
    // Work on a copy so the per-sample loop keeps the state clear of the frame's buffers.
    Tame t = deEsser;
    TameDetector<F> detector(t);
    lanestages::CorrectionPair corrections(t);
    for (int i = 0; i < f.n; ++i)
    {
        const float x = f.reverbInL[i];
        const float y = f.reverbInR[i];
        if (!t.awake)
        {
            // A decision that put the de-esser to sleep earlier in this chunk leaves the rest
            // of the chunk untouched; only a positive amount starts it again.
            if (!(t.amountTarget > 0.0f))
                continue;
            t.wake(x, y);
            detector.load(t);
            corrections.load(t);
        }
        detector.step(t, x, y);

        const int w = t.writeIndex;
        t.ringL[w] = x;
        t.ringR[w] = y;
        const int r = (w - t.lookahead) & lanestages::deEssRingMask;
        t.writeIndex = (w + 1) & lanestages::deEssRingMask;

        for (int j = 0; j < 3; ++j)
            t.gain[j] += t.gainStep[j];
        alignas(16) float out[4];
        corrections
            .run(F4::pair(t.ringL + r, t.ringR + r), F4(t.gain[0] - 1.0f), F4(t.gain[1] - 1.0f),
                 F4(t.gain[2] - 1.0f))
            .store(out);
        float outL = out[0], outR = out[1];

        t.mix += t.mixStep;
        if (t.mix > 0.0f)
        {
            outL = t.mix * x + (1.0f - t.mix) * outL;
            outR = t.mix * y + (1.0f - t.mix) * outR;
        }
        f.reverbInL[i] = outL;
        f.reverbInR[i] = outR;
    }
    detector.store(t);
    corrections.store(t);
    deEsser = t;
}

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
    if (f.chunkStartFade >= 1.0f &&
        lanestages::innerTapSums<F>(feedBank, innerTaps, table.sign, gain, n, f.innerSumEven, f.innerSumOdd))
        return;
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

    // The samples that fade are a leading run: once the fade reaches 1 it stays there.
    float fadeWeights[ChunkFrame::capacity];
    int fading = 0;
    float position = swellFade;
    for (; fading < n && position < 1.0f; ++fading)
    {
        position = std::min(position + fadeStep, 1.0f);
        fadeWeights[fading] = detail::smoothstep(position);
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
            if (fading > 0)
            {
                swellRun<F>(prevSwellTaps, prev, k, in, n, old);
                for (int i = 0; i < fading; ++i)
                    lanes[k][i] = fadeWeights[i] * lanes[k][i] + (1.0f - fadeWeights[i]) * old[i];
            }
        }
    }

    // 0.5 times each lane's sign, as the tank input's half * sign forms it first.
    alignas(32) float halfSign[16];
    for (int k = 0; k < 16; k += F::width)
        (F(0.5f) * F::load(lanestages::laneSign + k)).store(halfSign + k);
    const float share = rawShareFor(swellTaps.attackSamples);
    float v = directShare;
    // Once the glide's step no longer moves it, every later step of the chunk gives the same
    // value, and the samples need not wait on each other.
    const bool settled = v + (share - v) * rampCoef == v;
    float directL[ChunkFrame::capacity], directR[ChunkFrame::capacity];
    for (int i = 0; i < n; ++i)
    {
        if (!settled)
            v += (share - v) * rampCoef;
        directL[i] = v * (f.preDelayedL[i] - f.diffusedL[i]);
        directR[i] = v * (f.preDelayedR[i] - f.diffusedR[i]);
    }
    // With the swell, the lanes turn from lane-major to sample-major F::width x F::width at
    // a time (the rest sample by sample); each lane's value is formed as the 4-wide groups
    // form it.
    int swellDone = 0;
    if (f.swellActive)
    {
        constexpr int W = F::width;
        for (; swellDone + W <= n; swellDone += W)
            for (int k = 0; k < 16; k += W)
            {
                F e[W];
                for (int j = 0; j < W; ++j)
                    e[j] = F::load(lanes[k + j] + swellDone);
                transpose(e);
                const F sign = F::load(lanestages::laneSign + k);
                const F halfSign = F(0.5f) * sign;
                for (int j = 0; j < W; ++j)
                {
                    const int i = swellDone + j;
                    const F direct = repeatFour<F>(F4::set(directL[i], directR[i], directL[i], directR[i]));
                    (sign * (e[j] + direct)).store(f.innerInputFrames[i] + k);
                    (halfSign * e[j]).store(f.tankInputFrames[i] + k);
                }
            }
    }
    for (int i = swellDone; i < n; ++i)
    {
        const F4 direct = F4::set(directL[i], directR[i], directL[i], directR[i]);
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
            const F inner = repeatFour<F>(e + direct), pairs = repeatFour<F>(e);
            for (int k = 0; k < 16; k += F::width)
            {
                const F sign = F::load(lanestages::laneSign + k);
                (sign * inner).store(f.innerInputFrames[i] + k);
                (F::load(halfSign + k) * pairs).store(f.tankInputFrames[i] + k);
            }
        }
    }
    directShare = v;
}

// The soft-start chain: while the soft start is on, a time-compressed, brighter copy of the
// early pattern, diffused by short allpasses and blended in over the regular early
// reflections, with the inner-tap sums diffused the same way and the feed low-pass opened.
template <typename F> void Reverb::softStartStages(ChunkFrame& f)
{
    const int n = f.n;
    f.softRan = false;

    // Gate: the chain runs while the soft start is on and until it has faded out.
    if (current.softStart > 0.0f)
    {
        if (!softStartActive)
        {
            softStartActive = true;
            softRamp = 0.0f;
            softMix = 0.0f;
            softActiveSamples = 0;
        }
    }
    else if (!softStartActive)
        return;
    f.softRan = true;

    f.softTarget = detail::clampNaNLow(current.softStart, 0.0f, 1.0f);
    f.softRampStart = softRamp;
    const float limit = softRampStep * float(n);
    softRamp = f.softRampStart + std::clamp(f.softTarget - f.softRampStart, -limit, limit);
    const bool rampMoved = softRamp != f.softRampStart;

    // Tap sets: A for the current geometry and ramp (kept across chunks), B at the chunk's
    // starting ramp, C and D the same for the geometry being faded out.
    if (!(softRamp == earlyTapsSoftKey) || !(builtScale == earlyTapsScaleKey))
    {
        earlyTapsFor(builtScale, earlyDistance, earlyShape, softEarlyTaps, softEarlyFrac,
                     1.0f - 0.6f * softRamp);
        earlyTapsSoftKey = softRamp;
        earlyTapsScaleKey = builtScale;
    }
    const bool crossfade = f.chunkStartFade < 1.0f;
    EarlyDelays delaysB{}, delaysC{}, delaysD{};
    EarlyFracs fracsB{}, fracsC{}, fracsD{};
    if (rampMoved)
        earlyTapsFor(builtScale, earlyDistance, earlyShape, delaysB, fracsB, 1.0f - 0.6f * f.softRampStart);
    if (crossfade)
    {
        earlyTapsFor(oldScale, previousEarlyDistance, previousEarlyShape, delaysC, fracsC,
                     1.0f - 0.6f * softRamp);
        if (rampMoved)
            earlyTapsFor(oldScale, previousEarlyDistance, previousEarlyShape, delaysD, fracsD,
                         1.0f - 0.6f * f.softRampStart);
    }

    float slide[ChunkFrame::capacity];
    for (int j = 0; j < n; ++j)
        slide[j] = float(j + 1) / float(n);
    float rowB[ChunkFrame::capacity], rowC[ChunkFrame::capacity], rowD[ChunkFrame::capacity];
    for (int c = 0; c < 2; ++c)
    {
        const engine::DelayLine& line = c == 0 ? earlyLineL : earlyLineR;
        float(*groups)[ChunkFrame::capacity] = c == 0 ? f.softEarlyGroupL : f.softEarlyGroupR;
        for (int p = 0; p < 4; ++p)
        {
            detail::sumEarlyGroup<F>(line, n, c, p, softEarlyTaps, softEarlyFrac, earlyShape, groups[p],
                                     ChunkFrame::capacity);
            if (rampMoved)
            {
                detail::sumEarlyGroup<F>(line, n, c, p, delaysB, fracsB, earlyShape, rowB,
                                         ChunkFrame::capacity);
                detail::crossfadeRow(groups[p], rowB, slide, n);
            }
            if (crossfade)
            {
                detail::sumEarlyGroup<F>(line, n, c, p, delaysC, fracsC, previousEarlyShape, rowC,
                                         ChunkFrame::capacity);
                if (rampMoved)
                {
                    detail::sumEarlyGroup<F>(line, n, c, p, delaysD, fracsD, previousEarlyShape, rowD,
                                             ChunkFrame::capacity);
                    detail::crossfadeRow(rowC, rowD, slide, n);
                }
                detail::crossfadeRow(groups[p], rowC, f.geometryWeight, n);
            }
        }
    }

    // Soft early low-pass: the distance corners raised by the soft amount; a corner at or
    // above 0.45 fs passes its input unchanged.
    if (!(softRamp == earlyLowpassSoftKey))
    {
        const float factor = softRamp + softRamp + 1.0f;
        const float fs = float(sampleRate);
        for (int k = 0; k < 4; ++k)
        {
            const float hz = distanceCornerHz[k] * factor;
            softEarlyLpCoef[k] = hz < 0.45f * fs ? 1.0f - std::exp(hz * -6.2831855f / fs) : 1.0f;
        }
        earlyLowpassSoftKey = softRamp;
    }
    detail::groupCascade(f.softEarlyGroupL, f.softEarlyGroupR, softEarlyLpCoef, softEarlyLpState[0],
                         softEarlyLpState[1], n, f.softEarlyL, f.softEarlyR);

    // Running time and the mix target: nothing is blended in during the first 40 ms.
    softActiveSamples = int(std::min<long long>((long long)softActiveSamples + n, 1 << 30));
    if (float(softActiveSamples) < 40.0f * samplesPerMs)
        f.softMixTarget = 0.0f;
    else
    {
        const float x = std::min(1.0f, std::max(f.softTarget, softRamp) / 0.03f);
        f.softMixTarget = x * x * (3.0f - 2.0f * x);
    }
    f.softBlendActive = softMix < 1.0f || f.softMixTarget < 1.0f;
    if (f.softBlendActive)
    {
        std::copy_n(f.innerSumEven, n, f.softInnerEven);
        std::copy_n(f.innerSumOdd, n, f.softInnerOdd);
    }

    // Three allpasses in series on each of the four signals, their delays growing with the
    // soft amount (and gliding with it through the chunk).
    float* signals[4] = {f.softEarlyL, f.softEarlyR, f.softBlendActive ? f.softInnerEven : f.innerSumEven,
                         f.softBlendActive ? f.softInnerOdd : f.innerSumOdd};
    const float s = samplesPerMs;
    for (int j = 0; j < 3; ++j)
    {
        const float a = detail::softApMs[j] * 2.4f;
        const float dNew = std::max(s * (softRamp * a), 1.0f);
        const float dOld = std::max(s * (f.softRampStart * a), 1.0f);
        if (!rampMoved)
        {
            // Delays too short for groups of F::width samples step one sample at a time; those
            // signals step side by side, so their chains overlap.
            engine::DelayLine* single[4];
            float singleDelay[4];
            float* singleSignal[4];
            int singles = 0;
            for (int g = 0; g < 4; ++g)
            {
                const float d = g < 2 ? dNew : std::max(dNew * lanestages::softInnerStretch, 1.0f);
                if (d >= float(F::width + 1))
                    detail::allpassRun<F>(softAllpass[g][j], lanestages::softAllpassCoef, d, signals[g], n,
                                          lanestages::softOut);
                else
                {
                    single[singles] = &softAllpass[g][j];
                    singleDelay[singles] = d;
                    singleSignal[singles++] = signals[g];
                }
            }
            lanestages::softAllpassSteps(single, singleDelay, singleSignal, singles, n);
        }
        else
        {
            detail::RingCursor ring[4];
            for (int g = 0; g < 4; ++g)
                ring[g] = detail::RingCursor(softAllpass[g][j]);
            for (int i = 0; i < n; ++i)
            {
                const float d = dOld + (float(i + 1) / float(n)) * (dNew - dOld);
                for (int g = 0; g < 4; ++g)
                {
                    const float delay = g < 2 ? d : std::max(d * lanestages::softInnerStretch, 1.0f);
                    signals[g][i] =
                        ring[g].step(lanestages::softAllpassCoef, delay, signals[g][i], lanestages::softOut);
                }
            }
            for (int g = 0; g < 4; ++g)
                ring[g].store(softAllpass[g][j]);
        }
    }

    // Blend into the regular early signal and the undiffused inner sums.
    if (f.softBlendActive)
    {
        const float step = fadeStep;
        float g = softMix;
        for (int i = 0; i < n; ++i)
        {
            g += std::clamp(f.softMixTarget - g, -step, step);
            f.softEarlyL[i] = f.earlyL[i] + g * (f.softEarlyL[i] - f.earlyL[i]);
            f.softEarlyR[i] = f.earlyR[i] + g * (f.softEarlyR[i] - f.earlyR[i]);
            f.innerSumEven[i] += g * (f.softInnerEven[i] - f.innerSumEven[i]);
            f.innerSumOdd[i] += g * (f.softInnerOdd[i] - f.innerSumOdd[i]);
        }
        softMix = g;
    }

    // The feed low-pass opens toward 20 kHz with the soft amount actually heard.
    const float heard = softRamp * softMix;
    if (softMix > 0.0f)
    {
        if (!(heard == softLowpassSoftKey))
        {
            const float fs = float(sampleRate);
            const float hz = std::min(softCornerHz * std::pow(20000.0f / softCornerHz, heard), 0.45f * fs);
            softLowpassCoef = 1.0f - std::exp(hz * -6.2831855f / fs);
            softLowpassSoftKey = heard;
        }
    }
    else
    {
        softLowpassCoef = softCornerCoef;
        softLowpassSoftKey = heard;
    }

    // Shutdown once the soft start is off and faded out: the chain restarts from silence.
    if (f.softTarget <= 0.0f && softMix <= 0.0f)
    {
        softStartActive = false;
        for (auto& group : softAllpass)
            for (auto& line : group)
                line.clear();
        for (auto& channel : softEarlyLpState)
            std::fill(std::begin(channel), std::end(channel), 0.0f);
        softLowpassCoef = softCornerCoef;
    }
}

// The wet cuts. While both run steadily, the 8-wide path runs them in one vector: the low
// cut's sections in lanes 0..3 and the high cut's in lanes 4..7 (each cut's four first
// sections in one vector, its two second sections in the other), the high cut `lag` samples
// behind the low cut whose output it takes, so neither waits on the other. Every lane
// computes what the 4-wide stage gives.
template <typename F> void Reverb::cutStage(ChunkFrame& f)
{
#ifdef __AVX__
    const int n = f.n;
    if constexpr (F::width == 8)
    {
        constexpr int lag = 4;
        if (n >= 2 * lag && f.lowCutActive && f.highCutActive && !f.lowCutFading && !f.highCutFading)
        {
            engine::Svf* const firsts[8] = {&lowCut24Svf[0][0], &lowCut24Svf[1][0],  &lowCut12Svf[0],
                                            &lowCut12Svf[1],    &highCut24Svf[0][0], &highCut24Svf[1][0],
                                            &highCut12Svf[0],   &highCut12Svf[1]};
            engine::Svf* const seconds[8] = {&lowCut24Svf[0][1],  &lowCut24Svf[1][1],  nullptr, nullptr,
                                             &highCut24Svf[0][1], &highCut24Svf[1][1], nullptr, nullptr};
            SectionLanes8 first(firsts), second(seconds);
            // The low cut keeps the high-pass taps, the high cut (lanes 4..7) the low-pass ones.
            constexpr int lowCutLanes = 0x0f, highCutLanes = 0xf0;
            const F8 slope = F8::halves(f.cutSlope24[0], f.cutSlope24[1]);
            alignas(16) float lowOut[ChunkFrame::capacity][4];
            alignas(16) float out[ChunkFrame::capacity][4];
            // Each cut's two slopes, y12 + slope (y24 - y12), in lanes 0 and 1 of its half.
            auto step = [&](F4 lowIn, F4 highIn) {
                const F8 y = first.split<highCutLanes>(F8::halves(lowIn, highIn));
                const F8 y12 = swapPairs(y);
                return y12 + slope * (second.split<highCutLanes>(y) - y12);
            };
            // In the first and last `lag` steps only one cut has a sample: the other's states
            // stay as they were.
            int i = 0;
            for (; i < lag; ++i)
            {
                const F8 f1 = first.s1, f2 = first.s2, g1 = second.s1, g2 = second.s2;
                lowHalf(step(F4::load(f.wetPairs[i]), F4::zero())).store(lowOut[i]);
                first.keep<lowCutLanes>(f1, f2);
                second.keep<lowCutLanes>(g1, g2);
            }
            for (; i < n; ++i)
            {
                const F8 y = step(F4::load(f.wetPairs[i]), lowPairTwice(F4::load(lowOut[i - lag])));
                lowHalf(y).store(lowOut[i]);
                highHalf(y).store(out[i - lag]);
            }
            for (; i < n + lag; ++i)
            {
                const F8 f1 = first.s1, f2 = first.s2, g1 = second.s1, g2 = second.s2;
                highHalf(step(F4::zero(), lowPairTwice(F4::load(lowOut[i - lag])))).store(out[i - lag]);
                first.keep<highCutLanes>(f1, f2);
                second.keep<highCutLanes>(g1, g2);
            }
            first.storeStates();
            second.storeStates();
            for (int j = 0; j < n; ++j)
            {
                f.wetL[j] = out[j][0];
                f.wetR[j] = out[j][1];
            }
            return;
        }
    }
#endif
    cutFilterStage(f);
}
} // namespace sorvan
