// The soft-start chain: while the soft start is on, a time-compressed, brighter copy of the
// early pattern, diffused by short allpasses and blended in over the regular early
// reflections, with the inner-tap sums diffused the same way and the feed low-pass opened.

#include "engine/AllpassRun.h"
#include "engine/ChunkFrame.h"
#include "engine/EarlyTapReads.h"
#include "engine/EngineTables.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
constexpr int capacity = Reverb::ChunkFrame::capacity;
constexpr float allpassCoef = 0.44f;
constexpr float innerStretch = 1.13f;

// The chain's allpass output, v (-c) + r.
constexpr auto softOut = [](auto r, auto v, auto coef) { return v * -coef + r; };
} // namespace

void Reverb::softStartStages(ChunkFrame& f)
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

    float slide[capacity];
    for (int j = 0; j < n; ++j)
        slide[j] = float(j + 1) / float(n);
    float rowB[capacity], rowC[capacity], rowD[capacity];
    for (int c = 0; c < 2; ++c)
    {
        const engine::DelayLine& line = c == 0 ? earlyLineL : earlyLineR;
        float(*groups)[capacity] = c == 0 ? f.softEarlyGroupL : f.softEarlyGroupR;
        for (int p = 0; p < 4; ++p)
        {
            detail::sumEarlyGroup(line, n, c, p, softEarlyTaps, softEarlyFrac, earlyShape, groups[p],
                                  capacity);
            if (rampMoved)
            {
                detail::sumEarlyGroup(line, n, c, p, delaysB, fracsB, earlyShape, rowB, capacity);
                detail::crossfadeRow(groups[p], rowB, slide, n);
            }
            if (crossfade)
            {
                detail::sumEarlyGroup(line, n, c, p, delaysC, fracsC, previousEarlyShape, rowC, capacity);
                if (rampMoved)
                {
                    detail::sumEarlyGroup(line, n, c, p, delaysD, fracsD, previousEarlyShape, rowD, capacity);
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
            for (int g = 0; g < 4; ++g)
            {
                const float d = g < 2 ? dNew : std::max(dNew * innerStretch, 1.0f);
                detail::allpassRun<F4>(softAllpass[g][j], allpassCoef, d, signals[g], n, softOut);
            }
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                const float d = dOld + (float(i + 1) / float(n)) * (dNew - dOld);
                for (int g = 0; g < 4; ++g)
                {
                    engine::DelayLine& line = softAllpass[g][j];
                    const float delay = g < 2 ? d : std::max(d * innerStretch, 1.0f);
                    signals[g][i] = detail::allpassStep(
                        line, allpassCoef, detail::readBeforeWrite(line, delay), signals[g][i], softOut);
                }
            }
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
} // namespace sorvan
