// Stages from the reverb input to the tank's input side that run the same code at every
// lane width: the pre-delay with its crossfade and the distance low-pass. The early lines'
// tap groups and the input diffusers are in ReverbLaneStages.h.

#include "engine/AllpassRun.h"
#include "engine/ChunkFrame.h"
#include "engine/EarlyTapReads.h"
#include "engine/EngineTables.h"
#include "engine/simd/Lanes.h"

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

// readBehind for ends end0 + 1 .. end0 + n (masked), four at a time where the four reads lie
// side by side in the ring: each lane computes what readBehind gives.
void readRunBehind(const engine::DelayLine& line, int end0, float delay, float* out, int n)
{
    const int mask = line.mask;
    alignas(16) static constexpr float offsets[4] = {0.0f, 1.0f, 2.0f, 3.0f};
    const F4 ramp = F4::load(offsets), behind(std::max(delay, 1.0f));
    int i = 0;
    while (i < n)
    {
        const int end = (end0 + i) & mask; // one before sample i's end
        F4 group;
        if (i + 4 <= n && end + 4 <= mask &&
            detail::readRingGroup(line.data, mask, (F4(float(end + 1)) + ramp) - behind, ramp, group))
        {
            group.store(out + i);
            i += 4;
            continue;
        }
        out[i] = readBehind(line, (end + 1) & mask, delay);
        ++i;
    }
}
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
        readRunBehind(lineL, start, predelayNow, f.preDelayedL, n);
        readRunBehind(lineR, start, predelayNow, f.preDelayedR, n);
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

void Reverb::distanceLowpassStage(ChunkFrame& f)
{
    detail::groupCascade(f.earlyGroupL, f.earlyGroupR, distanceCoef, distanceLpL, distanceLpR, f.n, f.earlyL,
                         f.earlyR);
}

} // namespace sorvan
