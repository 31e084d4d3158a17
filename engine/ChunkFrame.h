#pragma once

// The renderer's scratch frame: one per call, on the stack, never allocated. Each buffer is
// written by one stage and read by later ones, so the buffers start uninitialised (clearing
// 15 kB per chunk would cost more than some stages). Per-sample buffers hold the chunk's n
// samples (n <= 32) and room for a padded tank sub-block that runs past the chunk's end.

#include "engine/Reverb.h"

namespace sorvan
{
struct Reverb::ChunkFrame
{
    static constexpr int capacity = 40; // 32 samples + one padded group of 8

    int n = 0;

    // Prologue
    float cutFadeStep = 1.0f;
    float cutSlope24[2] = {};
    float cutOnOld[2] = {};
    float cutOnNew[2] = {};
    bool lowCutActive = false;
    bool highCutActive = false;
    bool lowCutFading = false;
    bool highCutFading = false;
    DuckSettings duck;

    // Geometry, calm copy, swell and bass mono switches
    float chunkStartFade = 1.0f;
    bool skipCalmCopy = true;
    bool swellActive = false;
    bool bassMonoActive = false;

    // Input side
    alignas(32) float reverbInL[capacity];
    alignas(32) float reverbInR[capacity];
    alignas(32) float keyPeak[capacity];
    alignas(32) float keyMid[capacity];
    bool onsetFlags[capacity];
    alignas(32) float duckGain[capacity];
    alignas(32) float geometryWeight[capacity];
    // (ducking and de-esser buffers)
    bool tempoKeyed = false;   // the tempo grid keys the ducking this chunk
    bool onsetRunning = false; // the bright-onset detector runs this chunk (note-start mode)
    bool duckResting = false;  // the ducking idles: the duck gain holds for the whole chunk

    // Pre-delay, early reflections and diffusers
    alignas(32) float preDelayedL[capacity];
    alignas(32) float preDelayedR[capacity];
    alignas(32) float earlyGroupL[4][capacity];
    alignas(32) float earlyGroupR[4][capacity];
    alignas(32) float earlyL[capacity];
    alignas(32) float earlyR[capacity];
    alignas(32) float diffusedL[capacity];
    alignas(32) float diffusedR[capacity];

    // Tank input and inner taps (frames: one value per tank line for each sample)
    alignas(32) float innerInputFrames[capacity][16];
    alignas(32) float tankInputFrames[capacity][16];
    alignas(32) float innerSumEven[capacity];
    alignas(32) float innerSumOdd[capacity];
    alignas(32) float tankLenNow[16];
    alignas(32) float tankLenPrev[16];
    alignas(32) float loopApLenNow[16];
    alignas(32) float loopApLenPrev[16];

    // Soft-start chain (the early signal of the chunk while it runs)
    bool softRan = false;
    bool softBlendActive = false;
    float softTarget = 0.0f;
    float softRampStart = 0.0f;
    float softMixTarget = 0.0f;
    alignas(32) float softEarlyGroupL[4][capacity];
    alignas(32) float softEarlyGroupR[4][capacity];
    alignas(32) float softEarlyL[capacity];
    alignas(32) float softEarlyR[capacity];
    alignas(32) float softInnerEven[capacity];
    alignas(32) float softInnerOdd[capacity];

    // Feed filters
    alignas(32) float earlyRows[capacity][4];
    alignas(32) float innerOutEven[capacity];
    alignas(32) float innerOutOdd[capacity];
    alignas(32) float calmWeights[capacity];
    int subBlockLimit = 1;

    // Tank output and wet path
    alignas(32) float mainReadLast[16]; // the tank's 16 line reads of the chunk's last sample
    alignas(32) float wetPairs[capacity][4];
    alignas(32) float wetL[capacity];
    alignas(32) float wetR[capacity];
    // (wet EQ, wall, width and bass-mono buffers)
};
} // namespace sorvan
