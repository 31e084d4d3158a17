// Stages from the reverb input to the tank's input side: the pre-delay with its crossfade,
// the early lines and their tap groups, the distance low-pass and the input diffusers.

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
// The sample max(delay, 1) - 1 behind the slot after the newest one (position end).
float readBehind(const engine::DelayLine& line, int end, float delay)
{
    const float pos = float(end) - std::max(delay, 1.0f);
    const float fl = detail::floorPosition(pos);
    const int i0 = int(fl);
    const float fr = pos - fl;
    const float a = line.data[i0 & line.mask];
    return a + fr * (line.data[(i0 + 1) & line.mask] - a);
}

// The diffusers' allpass (z^-L - g) / (1 - g z^-L) on a ring, its output d - g w.
constexpr auto diffuserOut = [](auto d, auto w, auto g) { return d - g * w; };
} // namespace

void Reverb::predelayStage(ChunkFrame& f)
{
    const int n = f.n;
    engine::DelayLine& lineL = predelayLineL;
    engine::DelayLine& lineR = predelayLineR;
    if (predelayFade >= 1.0f && predelayTarget == predelayNow)
    {
        const int start = lineL.writePos;
        engine::appendTo(lineL, f.reverbInL, n);
        engine::appendTo(lineR, f.reverbInR, n);
        for (int i = 0; i < n; ++i)
        {
            const int end = (start + i + 1) & lineL.mask;
            f.preDelayedL[i] = readBehind(lineL, end, predelayNow);
            f.preDelayedR[i] = readBehind(lineR, end, predelayNow);
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            lineL.data[lineL.writePos] = f.reverbInL[i];
            lineR.data[lineR.writePos] = f.reverbInR[i];
            if (predelayFade >= 1.0f && predelayNow != predelayTarget)
            {
                predelayOld = predelayNow;
                predelayNow = predelayTarget;
                predelayFade = 0.0f;
            }
            lineL.writePos = (lineL.writePos + 1) & lineL.mask;
            lineR.writePos = (lineR.writePos + 1) & lineR.mask;
            float yL = readBehind(lineL, lineL.writePos, predelayNow);
            float yR = readBehind(lineR, lineR.writePos, predelayNow);
            if (predelayFade < 1.0f)
            {
                predelayFade = std::min(predelayFade + fadeStep, 1.0f);
                const float w = detail::smoothstep(predelayFade);
                const float oL = readBehind(lineL, lineL.writePos, predelayOld);
                const float oR = readBehind(lineR, lineR.writePos, predelayOld);
                yL = w * yL + (1.0f - w) * oL;
                yR = w * yR + (1.0f - w) * oR;
            }
            f.preDelayedL[i] = yL;
            f.preDelayedR[i] = yR;
        }
    }
    engine::appendTo(earlyLineL, f.preDelayedL, n);
    engine::appendTo(earlyLineR, f.preDelayedR, n);
}

void Reverb::earlyTapStage(ChunkFrame& f)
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
            detail::sumEarlyGroup(line, n, c, p, earlyTaps, earlyFrac, earlyShape, groups[p], capacity);
            if (f.chunkStartFade < 1.0f)
            {
                detail::sumEarlyGroup(line, n, c, p, oldEarlyTaps, oldEarlyFrac, previousEarlyShape, old,
                                      capacity);
                detail::crossfadeRow(groups[p], old, f.geometryWeight, n);
            }
        }
    }
}

void Reverb::distanceLowpassStage(ChunkFrame& f)
{
    detail::groupCascade(f.earlyGroupL, distanceCoef, distanceLpL, f.n, f.earlyL);
    detail::groupCascade(f.earlyGroupR, distanceCoef, distanceLpR, f.n, f.earlyR);
}

void Reverb::diffuserStage(ChunkFrame& f)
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
                detail::allpassRun(diffusers[c][k], g, diffuserLengths[c][k], x, n, diffuserOut);
            }
        }
        return;
    }

    float shift[2][4];
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 4; ++k)
        {
            const float change = std::fabs(diffuserLengths[c][k] - oldDiffuserLengths[c][k]);
            shift[c][k] = sideOffset[k] + (change <= sideOffsetLimit ? change : 0.0f);
        }
    for (int i = 0; i < n; ++i)
    {
        const float w = f.geometryWeight[i];
        const float side = randomSign * std::sqrt(w * (1.0f - w));
        for (int c = 0; c < 2; ++c)
        {
            float x = c == 0 ? f.preDelayedL[i] : f.preDelayedR[i];
            for (int k = 0; k < 4; ++k)
            {
                engine::DelayLine& line = diffusers[c][k];
                const float now = diffuserLengths[c][k], old = oldDiffuserLengths[c][k];
                const float rNow = detail::readBeforeWrite(line, now),
                            rOld = detail::readBeforeWrite(line, old);
                const float sNow = detail::readBeforeWrite(line, now + shift[c][k]);
                const float sOld = detail::readBeforeWrite(line, old + shift[c][k]);
                const float d = rOld + w * (rNow - rOld) + side * (sNow - sOld);
                x = detail::allpassStep(line, g, d, x, diffuserOut);
            }
            (c == 0 ? f.diffusedL : f.diffusedR)[i] = x;
        }
    }
}
} // namespace sorvan
