// Stages that pass their signal on unchanged until their own processing lands.

#include "engine/ChunkFrame.h"

#include <algorithm>

namespace sorvan
{
void Reverb::deEssStage(ChunkFrame&) {}

void Reverb::duckKeyStage(ChunkFrame&, const float*, const float*, const float*, const float*) {}

void Reverb::duckGainStage(ChunkFrame& f, float* duckGainOut)
{
    std::fill(f.duckGain, f.duckGain + f.n, currentDuckGain);
    if (duckGainOut != nullptr)
        std::copy(f.duckGain, f.duckGain + f.n, duckGainOut);
}

void Reverb::innerTapStage(ChunkFrame&) {}

void Reverb::softStartStages(ChunkFrame&) {}

void Reverb::cutFilterStage(ChunkFrame& f)
{
    for (int i = 0; i < f.n; ++i)
    {
        f.wetL[i] = f.wetPairs[i][0];
        f.wetR[i] = f.wetPairs[i][1];
    }
}

void Reverb::wetEqStage(ChunkFrame&) {}

void Reverb::wallWidthStage(ChunkFrame&) {}
} // namespace sorvan
