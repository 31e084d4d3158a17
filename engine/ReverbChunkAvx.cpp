// Built with -mavx. Only this unit may contain AVX instructions; everything it defines
// that is not the entry point below has internal linkage (see simd/Lanes.h).
#include "engine/ReverbChunk.h"

namespace sorvan
{
void Reverb::AvxPath::chunk(Reverb& r, float* L, float* R, int n, float* traceA, float* duckGainOut,
                            const float* keyL, const float* keyR, float* traceB, float* traceC)
{
#ifdef __AVX__
    r.processChunk<F8>(L, R, n, traceA, duckGainOut, keyL, keyR, traceB, traceC);
#else
    SsePath::chunk(r, L, R, n, traceA, duckGainOut, keyL, keyR, traceB, traceC);
#endif
}
} // namespace sorvan
