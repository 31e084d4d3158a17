#pragma once

#include "plugin/feeds/FeedSlot.h"

#include <array>
#include <atomic>
#include <cstdint>

/** 5 ms frames of the tail's detune per tank lane, for the tail-pitch scope: 200 frames a
    second whatever the block size. A chunk writes every whole frame that has accumulated
    at once, stepping linearly from the previous frame's detune to the new one. */
class PitchFrameRing
{
public:
    static constexpr std::uint32_t capacity = 4096;
    static constexpr std::uint32_t mask = capacity - 1;
    static constexpr int lanes = 16;

    struct Frame
    {
        float detune[lanes] = {}; // cents per tank lane
        float level = 0.0f;       // peak wet level over the frame, linear
    };

    std::array<sorvan::FeedSlot<Frame>, capacity> frames;
    /** Next frame to write (0..4095). */
    std::atomic<std::uint32_t> writeIndex{0};
    /** Frames written since construction; wraps at 2^32. */
    std::atomic<std::uint32_t> frameCount{0};
    /** Each lane's loop length in samples as of the last frames written; relaxed floats,
        published with the frames. */
    std::array<std::atomic<float>, lanes> loopLength{};
    /** Hz; written only by the processor's preparation. */
    std::atomic<float> sampleRate{48000.0f};

    /** Preparation thread: frames of 5 ms at fs (Hz); restarts the writer. Frames and
        counters run on. */
    void prepare(double fs);
    /** Render thread: after a chunk of m samples, with each lane's calibrated delay value
        (samples), the engine's loop lengths (samples) and the chunk's wet peak trace. */
    void write(const float* laneValues, const float* laneLoopLength, const float* wetPeak, int m) noexcept;
    /** Message thread: the `count` newest frames, oldest first; returns the write index used. */
    std::uint32_t copyNewest(Frame* dest, int count) const;

private:
    float lastValue[lanes] = {};
    float lastCents[lanes] = {};
    float lastLevel = 0.0f;
    int samplesPerFrame = 240;
    int pending = 0;
    int sinceValue = 0;
    float levelPeak = 0.0f;
    bool primed = false;
};
