// Stages that pass their signal on unchanged until their own processing lands.

#include "engine/ChunkFrame.h"

namespace sorvan
{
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
} // namespace sorvan
