// The line geometry of the chunk. The Attack swell lanes, the two 16-lane frame sets and the
// inner lines' write with their taps are in ReverbLaneStages.h.

#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"
#include "engine/TapTables.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
void Reverb::lineGeometryStage(ChunkFrame& f)
{
    const float spms = samplesPerMs;
    const float apNow = loopApScale(builtScale) * spms;
    const float apOld = f.chunkStartFade < 1.0f ? loopApScale(oldScale) * spms : apNow;
    for (int k = 0; k < 16; ++k)
    {
        f.tankLenNow[k] = detail::lineBaseMs[k] * builtScale * spms + 2.0f;
        f.tankLenPrev[k] = detail::lineBaseMs[k] * oldScale * spms + 2.0f;
        f.loopApLenNow[k] = detail::loopApBaseMs[k] * apNow + 1.0f;
        f.loopApLenPrev[k] = detail::loopApBaseMs[k] * apOld + 1.0f;
    }
}

} // namespace sorvan
