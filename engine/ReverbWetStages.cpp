// The stages that finish the wet signal after the cut filters: the wet EQ with its band
// runner, and the vintage wall, width and bass mono.

#include "engine/ChunkFrame.h"

namespace sorvan
{
void Reverb::wetEqStage(ChunkFrame&) {}

void Reverb::wallWidthStage(ChunkFrame&) {}
} // namespace sorvan
