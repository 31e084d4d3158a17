// The wet signal's low cut and high cut: 12 and 24 dB per octave side by side, blended by
// the glided slope, and faded against the unfiltered signal while a cut switches.

#include "engine/ChunkFrame.h"

#include <algorithm>

namespace sorvan
{
namespace
{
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
    float copy[ChunkFrame::capacity][2];

    if (f.lowCutActive)
    {
        const float slope = f.cutSlope24[0];
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < 2; ++c)
            {
                const float v = f.wetPairs[i][c];
                copy[i][c] = v;
                const float y12 = engine::svfHighpass(lowCut12Svf[c], v);
                const float h = engine::svfHighpass(lowCut24Svf[c][0], v);
                const float y24 = engine::svfHighpass(lowCut24Svf[c][1], h);
                f.wetPairs[i][c] = f.wetPairs[i][c + 2] = y12 + slope * (y24 - y12);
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
        const float slope = f.cutSlope24[1];
        for (int i = 0; i < n; ++i)
        {
            float y[2];
            for (int c = 0; c < 2; ++c)
            {
                const float v = f.wetPairs[i][c];
                const float y12 = engine::svfStep(highCut12Svf[c], v).low;
                const float h = engine::svfStep(highCut24Svf[c][0], v).low;
                const float y24 = engine::svfStep(highCut24Svf[c][1], h).low;
                y[c] = y12 + slope * (y24 - y12);
            }
            f.wetL[i] = y[0];
            f.wetR[i] = y[1];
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
