// Stages that pass their signal on unchanged until their own processing lands.

#include "engine/ChunkFrame.h"

namespace sorvan
{
void Reverb::softStartStages(ChunkFrame&) {}

} // namespace sorvan
