#pragma once

#include "plugin/feeds/FeedSlot.h"

#include <array>
#include <atomic>
#include <cstdint>

/** The wet mid and side signals, sample by sample, for the stereo scope. */
class StereoRing
{
public:
    static constexpr std::uint32_t capacity = 16384;
    static constexpr std::uint32_t mask = capacity - 1;

    /** Wet mid times the duck gain; relaxed atomic floats. */
    std::array<std::atomic<float>, capacity> mid{};
    /** Wet side (wetL - wetR) / 2 times the duck gain. */
    std::array<std::atomic<float>, capacity> side{};
    /** Next slot to write (0..16383). */
    std::atomic<std::uint32_t> writeIndex{0};
    /** Samples written since construction; never reset. */
    std::atomic<std::uint64_t> sampleCount{0};
    /** Hz; written only by the processor's preparation. */
    std::atomic<double> sampleRate{48000.0};

    /** Render thread: appends m samples of both traces and publishes them. */
    void write(const float* midTrace, const float* sideTrace, int m) noexcept;
    /** Message thread: the `count` newest samples of both traces, oldest first; returns
        the write index used. */
    std::uint32_t copyNewest(float* midOut, float* sideOut, int count) const;
};
