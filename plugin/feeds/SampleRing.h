#pragma once

#include "plugin/feeds/FeedSlot.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace sorvan
{
/** A feed of one value per processed sample: the render thread appends each chunk, the
    editor copies the newest stretch. Publication as described in FeedSlot.h. */
template <std::size_t Capacity> struct SampleRing
{
    static constexpr std::uint32_t capacity = Capacity;
    static constexpr std::uint32_t mask = Capacity - 1;

    /** One value per sample; relaxed atomic floats. */
    std::array<std::atomic<float>, Capacity> data{};
    /** Next slot to write (0..Capacity-1); release store after each chunk. */
    std::atomic<std::uint32_t> writeIndex{0};
    /** +1 per chunk, release; wraps. */
    std::atomic<std::int32_t> blockCount{0};
    /** Samples written since construction, release; never reset. */
    std::atomic<std::uint64_t> sampleCount{0};
    /** Hz; written only by the processor's preparation. */
    std::atomic<double> sampleRate{48000.0};

    /** Render thread: appends m values and publishes them. */
    void write(const float* values, int m) noexcept
    {
        std::uint32_t w = writeIndex.load(std::memory_order_relaxed);
        for (int i = 0; i < m; ++i)
        {
            data[w].store(values[i], std::memory_order_relaxed);
            w = (w + 1) & mask;
        }
        writeIndex.store(w, std::memory_order_release);
        sampleCount.fetch_add(static_cast<std::uint64_t>(m), std::memory_order_release);
        blockCount.fetch_add(1, std::memory_order_release);
    }

    /** Message thread: the `count` newest values, oldest first; returns the write index used. */
    std::uint32_t copyNewest(float* dest, int count) const
    {
        return forNewestSlots<Capacity>(writeIndex, count,
                                        [&](std::uint32_t i, std::uint32_t slot) { dest[i] = at(slot); });
    }

    /** Any thread: the value in a slot (masked). */
    float at(std::uint32_t slot) const noexcept { return data[slot & mask].load(std::memory_order_relaxed); }
};
} // namespace sorvan
