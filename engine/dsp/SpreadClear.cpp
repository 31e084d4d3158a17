/*
 * Keeps a cursor, made of region and done, over the listed float regions, so that successive run()
 * calls zero them piece by piece. add() leaves the cursor alone; restart() rewinds it and finish()
 * puts it past the end.
 */
#include "engine/dsp/SpreadClear.h"

#include <algorithm>
#include <cstring>

namespace sorvan::engine
{
void SpreadClear::forget()
{
    regions = region = 0;
    done = 0;
}

bool SpreadClear::add(float* start, std::size_t count)
{
    if (regions == maxRegions)
        return false;
    starts[regions] = start;
    // A null start counts zero floats, so run() steps over it.
    counts[regions] = start != nullptr ? count : 0;
    ++regions;
    return true;
}

void SpreadClear::restart()
{
    region = 0;
    done = 0;
}

void SpreadClear::finish()
{
    region = regions;
    done = 0;
}

std::size_t SpreadClear::remaining() const
{
    std::size_t left = 0;
    for (int k = region; k < regions; ++k)
        left += counts[k];
    return left - (region < regions ? done : 0);
}

std::size_t SpreadClear::run(std::size_t maxFloats)
{
    std::size_t cleared = 0;
    while (region < regions && cleared < maxFloats)
    {
        // With counts 10 and 5, run(8) clears 8; the next run(8) clears 2, then 5, and returns 7.
        const std::size_t take = std::min(counts[region] - done, maxFloats - cleared);
        if (take > 0)
            std::memset(starts[region] + done, 0, sizeof(float) * take);
        cleared += take;
        done += take;
        if (done == counts[region])
        {
            ++region;
            done = 0;
        }
    }
    return cleared;
}
} // namespace sorvan::engine
