/*
 * Reduces four per-sample traces to the extremes of each 5 ms bin and publishes every full bin to
 * the ring. The unfinished bin and its sample count carry over between calls, so bin length does
 * not depend on chunk size.
 */
#include "plugin/feeds/LevelHistory.h"

#include <algorithm>
#include <cmath>

void LevelHistory::prepare(double sampleRate)
{
    samplesPerBin = sorvan::fiveMsOfSamples(sampleRate);
    count = 0;
    // duckMin starts at 1 and duckMax at 0 so that gains within 0..1 replace both; with the Bin
    // defaults duckMax would stay at 1.
    open = Bin{0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
}

void LevelHistory::write(const float* key, const float* inputPeak, const float* wetPeak,
                         const float* duckGain, int m) noexcept
{
    std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < m; ++i)
    {
        open.key = std::max(open.key, std::abs(key[i]));
        open.input = std::max(open.input, std::abs(inputPeak[i]));
        open.wet = std::max(open.wet, std::abs(wetPeak[i]));
        open.duckMin = std::min(open.duckMin, duckGain[i]);
        open.duckMax = std::max(open.duckMax, duckGain[i]);
        if (++count < samplesPerBin)
            continue;

        bins[w].store(open);
        open = Bin{0.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        count = 0;
        w = (w + 1) & mask;
        writeIndex.store(w, std::memory_order_release);
        binCount.fetch_add(1, std::memory_order_release);
    }
}

std::uint32_t LevelHistory::copyNewest(Bin* dest, int n) const
{
    return sorvan::forNewestSlots<capacity>(
        writeIndex, n, [&](std::uint32_t i, std::uint32_t slot) { dest[i] = bins[slot].load(); });
}
