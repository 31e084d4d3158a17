// The line geometry of the chunk with the inner lines' write. The Attack swell lanes, the
// two 16-lane frame sets and the inner taps are in ReverbLaneStages.h.

#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"
#include "engine/LineBankWrites.h"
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

    writeFrames<F4>(feedBank, f.innerInputFrames, f.n);
}

} // namespace sorvan
