/*
 * Instantiates the chunk renderer for F4 lanes, the path process takes when avxPath is false.
 */
#include "engine/ReverbChunk.h"

namespace sorvan
{
void Reverb::SsePath::chunk(Reverb& r, float* L, float* R, int n, float* traceA, float* duckGainOut,
                            const float* keyL, const float* keyR, float* traceB, float* traceC)
{
    r.processChunk<F4>(L, R, n, traceA, duckGainOut, keyL, keyR, traceB, traceC);
}
} // namespace sorvan
