#pragma once

// The chunk renderer: one body for both lane widths. Included only by the two
// translation units that instantiate it (4-wide and 8-wide).

#include "engine/Reverb.h"
#include "engine/simd/Lanes.h"

namespace sorvan
{
template <typename F>
void Reverb::processChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, const float* keyL,
                          const float* keyR, float* traceB, float* traceC)
{
    float gains[32];
    runDuckDetection(L, R, n, keyL, keyR, gains);
    for (int i = 0; i < n; ++i)
    {
        dryGain += rampCoef * (dryGainTarget - dryGain);
        L[i] *= dryGain;
        R[i] *= dryGain;
        if (duckGainOut != nullptr)
            duckGainOut[i] = gains[i];
        if (traceA != nullptr)
            traceA[i] = 0.0f;
        if (traceB != nullptr)
            traceB[i] = 0.0f;
        if (traceC != nullptr)
            traceC[i] = 0.0f;
    }
    tailLevel = 0.0f;
}
} // namespace sorvan
