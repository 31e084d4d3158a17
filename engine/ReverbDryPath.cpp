// The two stages that frame the reverb: the dry path (dry gain, input gate, geometry
// crossfade weights) and the output mix (traces, wet gain, tail level).

#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"
#include "engine/simd/Lanes.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
// A running gain is steady when one more ramp step would leave it unchanged bit for bit.
bool steady(float gain, float target, float k)
{
    return gain + k * (target - gain) == gain;
}
} // namespace

void Reverb::dryPathStage(ChunkFrame& f, float* L, float* R)
{
    const int n = f.n;
    const float k = rampCoef;
    if (f.chunkStartFade >= 1.0f && steady(inputGain, inputGainTarget, k) &&
        steady(dryGain, dryGainTarget, k))
    {
        for (int i = 0; i < n; ++i)
        {
            f.geometryWeight[i] = 1.0f;
            f.reverbInL[i] *= inputGain;
            f.reverbInR[i] *= inputGain;
            L[i] *= dryGain;
            R[i] *= dryGain;
        }
        return;
    }

    float p = scaleFade;
    float gate = inputGain;
    float dry = dryGain;
    for (int i = 0; i < n; ++i)
    {
        if (f.chunkStartFade < 1.0f)
        {
            p = std::min(p + scaleFadeStep, 1.0f);
            f.geometryWeight[i] = detail::geometryWeightAt(p);
        }
        else
            f.geometryWeight[i] = 1.0f;
        gate += k * (inputGainTarget - gate);
        dry += k * (dryGainTarget - dry);
        f.reverbInL[i] *= gate;
        f.reverbInR[i] *= gate;
        L[i] *= dry;
        R[i] *= dry;
    }
    scaleFade = p;
    inputGain = gate;
    dryGain = dry;
}

void Reverb::outputStage(ChunkFrame& f, float* L, float* R, float* traceA, float* traceB, float* traceC)
{
    const int n = f.n;
    float peak = 0.0f;
    for (float v : f.mainReadLast)
        peak = std::max(peak, std::fabs(v));

    // A steady wet gain is held for the chunk; a moving one takes its ramp step per sample.
    const float k = rampCoef;
    const bool ramping = !steady(wetGain, wetGainTarget, k);
    float wet = wetGain;
    int i = 0;
    if (!ramping)
    {
        // Four samples at a time, the peak kept per lane: the largest of magnitudes is the
        // same whatever order they are compared in (none is a NaN: a NaN never wins a
        // comparison, here or in the sample-by-sample form).
        const F4 half(0.5f), gain(wet);
        F4 peaks = F4::zero();
        for (; i + 4 <= n; i += 4)
        {
            const F4 wL = F4::load(f.wetL + i), wR = F4::load(f.wetR + i), d = F4::load(f.duckGain + i);
            const F4 m = max(abs(wR), abs(wL)); // as std::max(|wL|, |wR|) picks
            peaks = max(m, peaks);
            if (traceA != nullptr)
                (d * ((wL + wR) * half)).store(traceA + i);
            if (traceB != nullptr)
                (d * m).store(traceB + i);
            if (traceC != nullptr)
                (d * ((wL - wR) * half)).store(traceC + i);
            const F4 g = d * gain;
            (F4::load(L + i) + wL * g).store(L + i);
            (F4::load(R + i) + wR * g).store(R + i);
        }
        alignas(16) float lanes[4];
        peaks.store(lanes);
        for (float v : lanes)
            peak = std::max(peak, v);
    }
    for (; i < n; ++i)
    {
        const float wL = f.wetL[i], wR = f.wetR[i], d = f.duckGain[i];
        const float m = std::max(std::fabs(wL), std::fabs(wR));
        peak = std::max(peak, m);
        if (traceA != nullptr)
            traceA[i] = d * ((wL + wR) * 0.5f);
        if (traceB != nullptr)
            traceB[i] = d * m;
        if (traceC != nullptr)
            traceC[i] = d * ((wL - wR) * 0.5f);
        if (ramping)
            wet += k * (wetGainTarget - wet);
        const float g = d * wet;
        L[i] += wL * g;
        R[i] += wR * g;
    }
    wetGain = wet;
    tailLevel = peak;
}
} // namespace sorvan
