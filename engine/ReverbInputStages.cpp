// The input-side stages that act on the reverb's input and the duck gain: the de-esser
// pass, the ducking key with its onsets, and the per-sample duck gain.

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
} // namespace sorvan
