/*
 * Turns the movement of each lane's delay into a detune in cents and writes it as 5 ms frames.
 * Calls accumulate samples and the wet peak until at least one frame is due, then all whole frames
 * go out together and the remainder waits.
 */
#include "plugin/feeds/PitchFrameRing.h"

#include <algorithm>
#include <cmath>

void PitchFrameRing::prepare(double fs)
{
    samplesPerFrame = sorvan::fiveMsOfSamples(fs);
    sampleRate.store(static_cast<float>(fs));
    std::fill(std::begin(lastCents), std::end(lastCents), 0.0f);
    lastLevel = 0.0f;
    pending = 0;
    sinceValue = 0;
    levelPeak = 0.0f;
    primed = false;
}

void PitchFrameRing::write(const float* laneValues, const float* laneLoopLength, const float* wetPeak,
                           int m) noexcept
{
    // The first call after prepare has no earlier delays to compare with, so the current ones
    // serve as the start and no false jump is drawn.
    if (!primed)
    {
        std::copy_n(laneValues, lanes, lastValue);
        primed = true;
    }
    for (int i = 0; i < m; ++i)
        levelPeak = std::max(levelPeak, wetPeak[i]);
    pending += m;
    // Kept apart from pending, which may still hold a remainder from before lastValue was taken;
    // the slope needs the exact distance.
    sinceValue += m;
    if (pending < samplesPerFrame)
        return;

    for (int k = 0; k < lanes; ++k)
        loopLength[static_cast<std::size_t>(k)].store(laneLoopLength[k], std::memory_order_relaxed);

    // A delay that grows by d samples per sample plays at pitch factor 1 - d; never below
    // an octave down.
    float cents[lanes];
    for (int k = 0; k < lanes; ++k)
    {
        // Growth of 2.4 samples over 240 gives 0.99, about -17 cents. The 0.5 floor also keeps the
        // logarithm's argument positive.
        const float ratio =
            std::max(1.0f - (laneValues[k] - lastValue[k]) / static_cast<float>(sinceValue), 0.5f);
        cents[k] = 1200.0f * std::log2(ratio);
    }

    // With 240 samples per frame, 512 pending samples make 2 frames and leave 32 for the next
    // burst.
    const int f = std::max(1, pending / samplesPerFrame);
    std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
    Frame frame;
    frame.level = levelPeak;
    for (int j = 1; j <= f; ++j)
    {
        // The last frame of the burst carries exactly the new detune.
        const float t = static_cast<float>(j) / static_cast<float>(f);
        for (int k = 0; k < lanes; ++k)
            frame.detune[k] = j == f ? cents[k] : lastCents[k] + (cents[k] - lastCents[k]) * t;
        frames[w].store(frame);
        w = (w + 1) & mask;
    }

    std::copy_n(cents, lanes, lastCents);
    lastLevel = levelPeak;
    writeIndex.store(w, std::memory_order_release);
    frameCount.fetch_add(static_cast<std::uint32_t>(f), std::memory_order_release);

    std::copy_n(laneValues, lanes, lastValue);
    sinceValue = 0;
    levelPeak = 0.0f;
    pending -= f * samplesPerFrame;
}

std::uint32_t PitchFrameRing::copyNewest(Frame* dest, int n) const
{
    return sorvan::forNewestSlots<capacity>(
        writeIndex, n, [&](std::uint32_t i, std::uint32_t slot) { dest[i] = frames[slot].load(); });
}
