// Tank line and loop-allpass lengths of the chunk for the room scale in use and the one
// being faded out.

#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"

namespace sorvan
{
void Reverb::lineGeometryStage(ChunkFrame& f)
{
    const float spms = samplesPerMs;
    const float apNow = loopApScale(builtScale) * spms;
    const float apOld = f.chunkStartFade < 1.0f ? loopApScale(oldScale) * spms : apNow;
    for (int k = 0; k < 16; ++k)
    {
        f.tankLenNow[k] = (builtScale * detail::lineBaseMs[k]) * spms + 2.0f;
        f.tankLenPrev[k] = (oldScale * detail::lineBaseMs[k]) * spms + 2.0f;
        f.loopApLenNow[k] = apNow * detail::loopApBaseMs[k] + 1.0f;
        f.loopApLenPrev[k] = apOld * detail::loopApBaseMs[k] + 1.0f;
    }
}
} // namespace sorvan
