// The renderer's set-up stages: what a chunk must settle or rebuild before any audio is
// touched (cut-switch fades, ducking settings, the start of a room-scale or distance
// change, the distance glide, the tap geometry, the Attack swell sets), and the rules that
// end a chunk.

#include "engine/ChunkFrame.h"
#include "engine/EngineTables.h"

#include <algorithm>
#include <cmath>

namespace sorvan
{
namespace
{
float clamp01(float x)
{
    return detail::clampNaNLow(x, 0.0f, 1.0f);
}
} // namespace

void Reverb::chunkPrologue(ChunkFrame& f)
{
    f.cutSlope24[0] = clamp01(current.lowCut24);
    f.cutSlope24[1] = clamp01(current.highCut24);
    f.cutOnNew[0] = clamp01(current.lowCutOn);
    f.cutOnNew[1] = clamp01(current.highCutOn);
    f.cutOnOld[0] = cutOnFade[0];
    f.cutOnOld[1] = cutOnFade[1];
    f.lowCutActive = f.cutOnNew[0] > 0.0f || f.cutOnOld[0] > 0.0f;
    f.lowCutFading = f.cutOnNew[0] < 1.0f || f.cutOnOld[0] < 1.0f;
    f.highCutActive = f.cutOnNew[1] > 0.0f || f.cutOnOld[1] > 0.0f;
    f.highCutFading = f.cutOnNew[1] < 1.0f || f.cutOnOld[1] < 1.0f;
    cutOnFade[0] = f.cutOnNew[0];
    cutOnFade[1] = f.cutOnNew[1];
    f.cutFadeStep = f.n >= 2 ? 1.0f / float(f.n) : 1.0f;
    f.duck = duckSettings();
    buildTapTables();
}

void Reverb::startGeometryChange(ChunkFrame& f)
{
    float p0 = scaleFade;
    const float targetDistance = target.distance;
    if (p0 >= 1.0f && (builtScale != scaleTarget || earlyDistance != targetDistance))
    {
        previousEarlyDistance = earlyDistance;
        previousEarlyShape = earlyShape;
        previousDistanceLevel = distanceLevel;
        if (earlyDistance != targetDistance)
        {
            setDistance(targetDistance);
            tapScaleKey[0] = tapScaleKey[1] = -1.0f;
        }
        oldScale = builtScale;
        std::copy(&diffuserLengths[0][0], &diffuserLengths[0][0] + 8, &oldDiffuserLengths[0][0]);
        builtScale = scaleTarget;
        std::array<float, 4> left{}, right{};
        diffuserLengthsFor(builtScale, left, right);
        std::copy(left.begin(), left.end(), diffuserLengths[0]);
        std::copy(right.begin(), right.end(), diffuserLengths[1]);
        scaleFade = 0.0f;
        p0 = 0.0f;
        lcgState = detail::lcgNext(lcgState);
        randomSign = static_cast<std::int32_t>(lcgState) < 0 ? -1.0f : 1.0f;
    }
    f.chunkStartFade = p0;
}

void Reverb::glideDistanceStage(ChunkFrame& f)
{
    if (!distanceGliding)
        return;
    glideDistance(f.chunkStartFade >= 1.0f ? 1.0f : detail::geometryWeightAt(f.chunkStartFade));
}

void Reverb::calmCopyState(ChunkFrame& f)
{
    // The copy would compute exactly what the tank computes while neither carries slow or
    // fast modulation, so an in-sync copy is dropped then and seeded again when it matters.
    bool motionFree = true;
    for (int l = 0; l < 16; ++l)
        motionFree = motionFree && allpassDepthTarget[l] == 0.0f && allpassDepth[l] == 0.0f &&
                     slowDepthTarget[l] == 0.0f && slowDepth[l] == 0.0f && fastDepthTarget[l] == 0.0f &&
                     fastDepth[l] == 0.0f;

    if (!calmHighs)
    {
        f.skipCalmCopy = !calmLive;
        if (calmLive && !motionFree)
            calmIdle = false;
        return;
    }
    if (calmIdle && motionFree)
    {
        calmLive = false;
        f.skipCalmCopy = true;
        return;
    }
    if (!calmLive)
    {
        // The copy borrows the tank's rows until it has rewritten its own, instead of copying
        // megabytes in one chunk.
        calmTankLines.seedFrom(tankLines);
        calmAllpassLines.seedFrom(loopAllpassLines);
        std::copy(&lowShelves[0][0], &lowShelves[0][0] + 8 * 16, &calmLowShelves[0][0]);
        std::copy(&highBands[0][0], &highBands[0][0] + 8 * 16, &calmHighBands[0][0]);
        std::copy(&lowMixState[0][0], &lowMixState[0][0] + 2 * 8, &calmLowMixState[0][0]);
        calmLive = true;
        calmIdle = true;
    }
    f.skipCalmCopy = false;
    if (!motionFree)
        calmIdle = false;
}

void Reverb::rebuildTapGeometry(ChunkFrame& f)
{
    if (builtScale != tapScaleKey[0])
    {
        setInnerTaps(builtScale, innerTaps);
        earlyTapsFor(builtScale, earlyDistance, earlyShape, earlyTaps, earlyFrac, 1.0f);
        tapScaleKey[0] = builtScale;
    }
    if (f.chunkStartFade < 1.0f && oldScale != tapScaleKey[1])
    {
        setInnerTaps(oldScale, oldInnerTaps);
        earlyTapsFor(oldScale, previousEarlyDistance, previousEarlyShape, oldEarlyTaps, oldEarlyFrac, 1.0f);
        tapScaleKey[1] = oldScale;
    }
}

void Reverb::prepareChunkInput(ChunkFrame& f, const float* L, const float* R)
{
    if (swellFade >= 1.0f && swellTaps.attackSamples != attackSamples)
    {
        prevSwellTaps = swellTaps;
        setSwellTaps(swellTaps, attackSamples);
        swellFade = 0.0f;
    }
    f.swellActive =
        swellTaps.attackSamples > 0.5f || (swellFade < 1.0f && prevSwellTaps.attackSamples > 0.5f);

    // Put the bass-mono crossover into its exact off state once its fade has run out.
    if (bassMonoOn == 0.0f && bassMonoFade < 1e-6f && (bassMonoFade != 0.0f || current.bassMonoHz != 0.0f))
    {
        bassMonoFade = 0.0f;
        current.bassMonoHz = 0.0f;
        bassMonoAllpass.s1 = bassMonoAllpass.s2 = 0.0f;
        for (auto& section : bassMonoHighpass)
            section.s1 = section.s2 = 0.0f;
    }
    f.bassMonoActive = bassMonoOn != 0.0f || bassMonoFade != 0.0f;

    std::copy(L, L + f.n, f.reverbInL);
    std::copy(R, R + f.n, f.reverbInR);
}

void Reverb::chunkEndRules(ChunkFrame& f)
{
    if (f.chunkStartFade < 1.0f)
        dirty = true;
    if (!calmHighs && calmFade <= 0.0f)
        calmLive = false;
}
} // namespace sorvan
