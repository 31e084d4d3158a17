// Stages from the reverb input to the tank's input side: the pre-delay with its crossfade,
// the early lines and their tap groups, the distance low-pass and the input diffusers.

#include "engine/ChunkFrame.h"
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
    const float fl = std::floor(pos);
    const int i0 = int(fl);
    const float fr = pos - fl;
    const float a = line.data[i0 & line.mask];
    return a + fr * (line.data[(i0 + 1) & line.mask] - a);
}

void append(engine::DelayLine& line, const float* x, int n)
{
    const int p = line.writePos;
    if (p + n - 1 <= line.mask)
        std::copy(x, x + n, line.data + p);
    else
        for (int i = 0; i < n; ++i)
            line.data[(p + i) & line.mask] = x[i];
    line.writePos = (p + n) & line.mask;
}

// Adds gain times one early tap (delay d, fraction fr) over the chunk to row: the sample
// d - 1 before chunk sample i blended toward the one d before it.
void addTap(const engine::DelayLine& line, int n, int d, float fr, float gain, float* row)
{
    const int mask = line.mask;
    const float* x = line.data;
    const int s0 = line.writePos - n + 1 - d;
    const int first = (s0 - 1) & mask;
    if (first + n <= mask)
    {
        const float* a = x + first + 1;
        for (int i = 0; i < n; ++i)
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

// The allpass (z^-L - g) / (1 - g z^-L) on a ring; reads are taken before the sample's write.
struct Allpass
{
    engine::DelayLine& line;
    float g;

    float read(float length) const
    {
        const float pos = float(line.writePos) - length;
        const float fl = std::floor(pos);
        const int i0 = int(fl);
        const float fr = pos - fl;
        const float a = line.data[i0 & line.mask];
        return a + fr * (line.data[(i0 + 1) & line.mask] - a);
    }

    float step(float u, float d)
    {
        const float w = u + g * d;
        line.data[line.writePos] = w;
        line.writePos = (line.writePos + 1) & line.mask;
        return d - g * w;
    }
};
} // namespace

void Reverb::predelayStage(ChunkFrame& f)
{
    const int n = f.n;
    engine::DelayLine& lineL = predelayLineL;
    engine::DelayLine& lineR = predelayLineR;
    if (predelayFade >= 1.0f && predelayTarget == predelayNow)
    {
        const int start = lineL.writePos;
        append(lineL, f.reverbInL, n);
        append(lineR, f.reverbInR, n);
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
    append(earlyLineL, f.preDelayedL, n);
    append(earlyLineR, f.preDelayedR, n);
}

void Reverb::earlyTapStage(ChunkFrame& f)
{
    const int n = f.n;
    float scratch[ChunkFrame::capacity];
    for (int c = 0; c < 2; ++c)
    {
        const engine::DelayLine& line = c == 0 ? earlyLineL : earlyLineR;
        float (*groups)[ChunkFrame::capacity] = c == 0 ? f.earlyGroupL : f.earlyGroupR;
        for (int p = 0; p < 4; ++p)
        {
            float* row = groups[p];
            std::fill(row, row + ChunkFrame::capacity, 0.0f);
            for (int k = 5 * p; k < 5 * p + 5; ++k)
                addTap(line, n, earlyTaps[c][k], earlyFrac[c][k], earlyShape.gain[c][k], row);
            if (f.chunkStartFade < 1.0f)
            {
                std::fill(scratch, scratch + ChunkFrame::capacity, 0.0f);
                for (int k = 5 * p; k < 5 * p + 5; ++k)
                    addTap(line, n, oldEarlyTaps[c][k], oldEarlyFrac[c][k], previousEarlyShape.gain[c][k], scratch);
                for (int i = 0; i < n; ++i)
                    row[i] = scratch[i] + f.geometryWeight[i] * (row[i] - scratch[i]);
            }
        }
    }
}

void Reverb::distanceLowpassStage(ChunkFrame& f)
{
    const float c0 = distanceCoef[0], c1 = distanceCoef[1], c2 = distanceCoef[2], c3 = distanceCoef[3];
    for (int c = 0; c < 2; ++c)
    {
        float* s = c == 0 ? distanceLpL : distanceLpR;
        const float (*g)[ChunkFrame::capacity] = c == 0 ? f.earlyGroupL : f.earlyGroupR;
        float* out = c == 0 ? f.earlyL : f.earlyR;
        float s0 = s[0], s1 = s[1], s2 = s[2], s3 = s[3];
        for (int i = 0; i < f.n; ++i)
        {
            s3 += c3 * (g[3][i] - s3);
            s2 += c2 * (s3 + g[2][i] - s2);
            s1 += c1 * (s2 + g[1][i] - s1);
            s0 += c0 * (s1 + g[0][i] - s0);
            out[i] = s0;
        }
        s[0] = s0;
        s[1] = s1;
        s[2] = s2;
        s[3] = s3;
    }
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
            std::copy(c == 0 ? f.preDelayedL : f.preDelayedR, (c == 0 ? f.preDelayedL : f.preDelayedR) + n, x);
            for (int k = 0; k < 4; ++k)
            {
                Allpass ap{diffusers[c][k], g};
                const float length = diffuserLengths[c][k];
                for (int i = 0; i < n; ++i)
                    x[i] = ap.step(x[i], ap.read(length));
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
                Allpass ap{diffusers[c][k], g};
                const float now = diffuserLengths[c][k], old = oldDiffuserLengths[c][k];
                const float rNow = ap.read(now), rOld = ap.read(old);
                const float sNow = ap.read(now + shift[c][k]), sOld = ap.read(old + shift[c][k]);
                const float d = rOld + w * (rNow - rOld) + side * (sNow - sOld);
                x = ap.step(x, d);
            }
            (c == 0 ? f.diffusedL : f.diffusedR)[i] = x;
        }
    }
}
} // namespace sorvan
