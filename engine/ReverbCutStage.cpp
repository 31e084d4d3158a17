// The wet signal's low cut and high cut: 12 and 24 dB per octave side by side, blended by
// the glided slope, and faded against the unfiltered signal while a cut switches.

#include "engine/ChunkFrame.h"
#include "engine/SectionLanes.h"

#include <algorithm>

namespace sorvan
{
namespace
{
// Both slopes of one cut: lanes (24 dB first section L, R; 12 dB L, R), then the 24 dB
// second sections; y = y12 + slope (y24 - y12) per channel, in lanes 0 (L) and 1 (R).
struct CutLanes
{
    SectionLanes first, second;
    F4 slope;
    bool high;

    CutLanes(engine::Svf (&single)[2], engine::Svf (&cascade)[2][2], bool highPass, float slope24)
        : first({&cascade[0][0], &cascade[1][0], &single[0], &single[1]}),
          second({&cascade[0][1], &cascade[1][1], nullptr, nullptr}), slope(slope24), high(highPass)
    {
    }
    F4 step(F4 x)
    {
        const F4 y = first.step(x, high);
        const F4 y12 = swapPairs(y);
        return y12 + slope * (second.step(y, high) - y12);
    }
    void storeStates()
    {
        first.storeStates();
        second.storeStates();
    }
};

// One cut over the chunk; out's lanes 0 and 1 hold the result.
void runCut(engine::Svf (&single)[2], engine::Svf (&cascade)[2][2], bool high, float slope,
            const float (*in)[4], float (*out)[4], int n)
{
    CutLanes cut(single, cascade, high, slope);
    for (int i = 0; i < n; ++i)
        cut.step(F4::load(in[i])).store(out[i]);
    cut.storeStates();
}

void clearSections(engine::Svf (&single)[2], engine::Svf (&cascade)[2][2])
{
    for (int c = 0; c < 2; ++c)
    {
        single[c].s1 = single[c].s2 = 0.0f;
        for (auto& section : cascade[c])
            section.s1 = section.s2 = 0.0f;
    }
}
} // namespace

void Reverb::cutFilterStage(ChunkFrame& f)
{
    const int n = f.n;
    if (f.lowCutActive && f.highCutActive && !f.lowCutFading && !f.highCutFading)
    {
        // Both cuts steady: one pass, the high cut taking each sample from the low cut as it
        // comes, so the two filters' chains overlap. The values are those of two passes.
        CutLanes low(lowCut12Svf, lowCut24Svf, true, f.cutSlope24[0]);
        CutLanes high(highCut12Svf, highCut24Svf, false, f.cutSlope24[1]);
        float out[ChunkFrame::capacity][4];
        for (int i = 0; i < n; ++i)
            high.step(lowPairTwice(low.step(F4::load(f.wetPairs[i])))).store(out[i]);
        low.storeStates();
        high.storeStates();
        for (int i = 0; i < n; ++i)
        {
            f.wetL[i] = out[i][0];
            f.wetR[i] = out[i][1];
        }
        return;
    }

    float copy[ChunkFrame::capacity][2];

    if (f.lowCutActive)
    {
        float filtered[ChunkFrame::capacity][4];
        runCut(lowCut12Svf, lowCut24Svf, true, f.cutSlope24[0], f.wetPairs, filtered, n);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
            {
                copy[i][c] = f.wetPairs[i][c];
                f.wetPairs[i][c] = f.wetPairs[i][c + 2] = filtered[i][c];
            }
        if (f.lowCutFading)
        {
            const float on = f.cutOnNew[0], prev = f.cutOnOld[0];
            for (int i = 0; i < n; ++i)
            {
                const float w = prev + (on - prev) * f.cutFadeStep * float(i + 1);
                for (int c = 0; c < 2; ++c)
                {
                    const float u = copy[i][c];
                    f.wetPairs[i][c] = f.wetPairs[i][c + 2] = u + (f.wetPairs[i][c] - u) * w;
                }
            }
        }
    }

    if (f.highCutActive)
    {
        float filtered[ChunkFrame::capacity][4];
        runCut(highCut12Svf, highCut24Svf, false, f.cutSlope24[1], f.wetPairs, filtered, n);
        for (int i = 0; i < n; ++i)
        {
            f.wetL[i] = filtered[i][0];
            f.wetR[i] = filtered[i][1];
        }
        if (f.highCutFading)
        {
            const float on = f.cutOnNew[1], prev = f.cutOnOld[1];
            for (int i = 0; i < n; ++i)
            {
                const float w = prev + (on - prev) * f.cutFadeStep * float(i + 1);
                const float uL = f.wetPairs[i][0], uR = f.wetPairs[i][1];
                f.wetL[i] = uL + (f.wetL[i] - uL) * w;
                f.wetR[i] = uR + (f.wetR[i] - uR) * w;
            }
        }
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            f.wetL[i] = f.wetPairs[i][0];
            f.wetR[i] = f.wetPairs[i][1];
        }
    }

    if (!f.lowCutActive)
        clearSections(lowCut12Svf, lowCut24Svf);
    if (!f.highCutActive)
        clearSections(highCut12Svf, highCut24Svf);
}
} // namespace sorvan
