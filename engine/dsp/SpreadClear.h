#pragma once

#include <cstddef>

namespace sorvan::engine
{
/** Zeroes a fixed set of float regions a bounded amount at a time, so that silencing
    megabytes of delay memory never lands in one audio block. The regions are listed once
    per prepare; restart() marks all of them dirty again and run() clears from a cursor.
    Never allocates. */
class SpreadClear
{
public:
    static constexpr int maxRegions = 64;

    /** Drops every region (before listing them again at prepare). */
    void forget();
    /** Lists count floats from start; returns false when the list is full. */
    bool add(float* start, std::size_t count);
    /** Every region needs clearing again, from the first. */
    void restart();
    /** The regions are known to be zero already (freshly allocated). */
    void finish();
    /** True while some region is not yet cleared. */
    bool pending() const { return region < regions; }
    /** Floats still to clear. */
    std::size_t remaining() const;
    /** Clears up to maxFloats floats at the cursor and returns how many it cleared. */
    std::size_t run(std::size_t maxFloats);

private:
    float* starts[maxRegions] = {};
    std::size_t counts[maxRegions] = {};
    int regions = 0;
    int region = 0;       // first region not yet fully cleared
    std::size_t done = 0; // floats of that region already cleared
};
} // namespace sorvan::engine
