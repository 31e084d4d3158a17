#pragma once

// The editor's feeds are rings with one writer (the render thread) and readers on the
// message thread that copy entries while the writer may be replacing them. Every float of an
// entry is therefore a relaxed atomic: a reader racing the writer gets a mixture of old and
// new values within an entry, which the graphs tolerate, and never undefined behaviour. On
// the platforms we build for these are plain loads and stores.
//
// Publication, the same for every feed: the writer fills the entries, stores the write index
// with release order, then raises the feed's counter with release order. A reader loads the
// counter with acquire order, then the write index with acquire order, and copies what lies
// before the index; the index it sees is never behind the count it saw.

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace sorvan
{
/** Samples in 5 ms at a sample rate (Hz), halves rounded away from zero, at least 1: the
    length of a level bin and of a pitch frame. */
inline int fiveMsOfSamples(double sampleRate)
{
    return std::max(1, static_cast<int>(std::lround(sampleRate / 200.0)));
}

/** One ring entry of a plain record of floats, stored as relaxed atomics. */
template <typename Record> class FeedSlot
{
public:
    static_assert(sizeof(Record) % sizeof(float) == 0, "a feed record holds only floats");
    static_assert(std::atomic<float>::is_always_lock_free);
    static constexpr std::size_t floats = sizeof(Record) / sizeof(float);

    FeedSlot() { store(Record{}); }
    explicit FeedSlot(const Record& initial) { store(initial); }

    /** Writer thread. */
    void store(const Record& record) noexcept
    {
        const auto values = std::bit_cast<std::array<float, floats>>(record);
        for (std::size_t k = 0; k < floats; ++k)
            cells[k].store(values[k], std::memory_order_relaxed);
    }

    /** Any thread; may mix values of two writes. */
    Record load() const noexcept
    {
        std::array<float, floats> values;
        for (std::size_t k = 0; k < floats; ++k)
            values[k] = cells[k].load(std::memory_order_relaxed);
        return std::bit_cast<Record>(values);
    }

private:
    std::array<std::atomic<float>, floats> cells;
};

/** Reader side of every feed: loads the write index with acquire order and visits the
    `count` newest slots (at most Capacity), oldest first, as visit(i, slot) with i counting
    from 0. Returns the write index it used. Message thread. */
template <std::size_t Capacity, typename Visit>
std::uint32_t forNewestSlots(const std::atomic<std::uint32_t>& writeIndex, int count, Visit&& visit)
{
    static_assert((Capacity & (Capacity - 1)) == 0, "feed capacities are powers of two");
    const std::uint32_t end = writeIndex.load(std::memory_order_acquire);
    const auto n = static_cast<std::uint32_t>(std::clamp(count, 0, static_cast<int>(Capacity)));
    for (std::uint32_t i = 0; i < n; ++i)
        visit(i, (end - n + i) & static_cast<std::uint32_t>(Capacity - 1));
    return end;
}
} // namespace sorvan
