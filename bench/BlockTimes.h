#pragma once

// Per-block timings for the interleaved benchmarks. The median of many short blocks is
// what the machine gives when nothing interrupts it, so other processes on the same cores
// move it far less than a total would; a low quantile moves even less.

#include <algorithm>
#include <chrono>
#include <vector>

namespace sorvan::bench
{
class BlockTimes
{
public:
    BlockTimes() { seconds.reserve(1 << 20); }

    /** Runs work once and keeps its duration. */
    template <typename Work> void time(Work&& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        const auto end = std::chrono::steady_clock::now();
        if (seconds.size() < seconds.capacity())
            seconds.push_back(std::chrono::duration<double>(end - start).count());
    }

    /** Median duration in seconds (0 before anything was timed). */
    double median() { return quantile(0.5); }

    /** The duration that a share q (0..1) of the blocks took at most; a low quantile is what
        the machine gives when nothing else competes for the core and its caches. */
    double quantile(double q)
    {
        if (seconds.empty())
            return 0.0;
        const auto at = seconds.begin() + std::ptrdiff_t(double(seconds.size() - 1) * q);
        std::nth_element(seconds.begin(), at, seconds.end());
        return *at;
    }

private:
    std::vector<double> seconds;
};
} // namespace sorvan::bench
