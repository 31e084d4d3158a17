#pragma once

// The chunk renderer: one body for both lane widths, included only by the two translation
// units that instantiate it. Every stage computes the same values at every width; those that
// run the same code at every width are plain member functions of their own units, the tank
// and the stages whose sums gain from wider lanes (ReverbLaneStages.h) are written over the
// lane type.

#include "engine/ChunkFrame.h"
#include "engine/ReverbLaneStages.h"
#include "engine/ReverbTank.h"
#include "engine/simd/Lanes.h"

namespace sorvan
{
template <typename F>
void Reverb::processChunk(float* L, float* R, int n, float* traceA, float* duckGainOut, const float* keyL,
                          const float* keyR, float* traceB, float* traceC)
{
    ChunkFrame f;
    f.n = n;
    chunkPrologue(f);
    startGeometryChange(f);
    glideDistanceStage(f);
    calmCopyState(f);
    rebuildTapGeometry(f);
    prepareChunkInput(f, L, R);
    deEssStage<F>(f);
    duckKeyStage(f, L, R, keyL, keyR); // the raw input keys the ducking, before de-essing
    duckGainStage(f, duckGainOut);
    dryPathStage(f, L, R);
    predelayStage(f);
    earlyTapStage<F>(f);
    distanceLowpassStage(f);
    diffuserStage<F>(f);
    swellInputStage<F>(f);
    lineGeometryStage(f);
    innerTapStage<F>(f);
    softStartStages<F>(f);
    feedFilterStage(f, F::width);
    runTank<F>(*this, f);
    cutStage<F>(f);
    wetEqStage(f);
    wallWidthStage(f);
    chunkEndRules(f);
    outputStage(f, L, R, traceA, traceB, traceC);
}
} // namespace sorvan
