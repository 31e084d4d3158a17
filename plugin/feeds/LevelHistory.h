#pragma once

#include "plugin/feeds/FeedSlot.h"

#include <array>
#include <atomic>
#include <cstdint>

/** 5 ms bins of the ducking levels for the ducking graphs: the render thread completes one
    bin every samplesPerBin samples (a bin may span chunks and blocks); the editor copies the
    newest bins. Each completed bin is stored, then the write index (release), then binCount
    is raised (release), so a reader never sees a count ahead of the bins it covers. */
class LevelHistory
{
public:
    static constexpr std::uint32_t capacity = 2048;
    static constexpr std::uint32_t mask = capacity - 1;

    /** Peaks over one bin's samples. */
    struct Bin
    {
        float key = 0.0f;     // absolute filtered ducking key
        float input = 0.0f;   // input peak max(|L|, |R|)
        float wet = 0.0f;     // wet peak max(|wetL|, |wetR|) times the duck gain
        float duckMin = 1.0f; // smallest duck gain
        float duckMax = 1.0f; // largest duck gain
    };

    std::array<sorvan::FeedSlot<Bin>, capacity> bins;
    /** Next bin to write (0..2047). */
    std::atomic<std::uint32_t> writeIndex{0};
    /** Completed bins since construction; wraps at 2^32. */
    std::atomic<std::uint32_t> binCount{0};
    /** Render thread's bin length, set by prepare. */
    int samplesPerBin = 240;

    /** Preparation thread: bins of 5 ms at sampleRate (Hz); restarts the open bin. The ring
        and its counters run on. */
    void prepare(double sampleRate);
    /** Render thread: adds m samples of the filtered key, the input peak, the wet peak and
        the duck gain, completing and publishing bins as they fill. */
    void write(const float* key, const float* inputPeak, const float* wetPeak, const float* duckGain,
               int m) noexcept;
    /** Message thread: the `count` newest complete bins, oldest first; returns the write
        index used. */
    std::uint32_t copyNewest(Bin* dest, int count) const;

private:
    int count = 0;
    Bin open;
};
