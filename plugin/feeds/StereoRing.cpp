/*
 * Keeps two wet traces in parallel rings under one write index, so a slot number names the same
 * sample in both.
 */
#include "plugin/feeds/StereoRing.h"

void StereoRing::write(const float* midTrace, const float* sideTrace, int m) noexcept
{
    std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
    for (int i = 0; i < m; ++i)
    {
        mid[w].store(midTrace[i], std::memory_order_relaxed);
        side[w].store(sideTrace[i], std::memory_order_relaxed);
        w = (w + 1) & mask;
    }
    // Stored after both rings are filled, so the index never covers unwritten samples.
    writeIndex.store(w, std::memory_order_release);
    sampleCount.fetch_add(static_cast<std::uint64_t>(m), std::memory_order_release);
}

std::uint32_t StereoRing::copyNewest(float* midOut, float* sideOut, int count) const
{
    // A count above 16384 is clamped, leaving the rest of both outputs untouched.
    return sorvan::forNewestSlots<capacity>(writeIndex, count, [&](std::uint32_t i, std::uint32_t slot) {
        midOut[i] = mid[slot].load(std::memory_order_relaxed);
        sideOut[i] = side[slot].load(std::memory_order_relaxed);
    });
}
