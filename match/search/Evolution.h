#pragma once

// The machinery the search's stages share: the one seeded random source, a population
// with its stratified start and its current-to-best/1/bin trials with a dithered scale,
// and the evaluation of a batch of candidates on several threads at once. Every random
// draw happens on the calling thread, so the thread count never changes a result.

#include <cstdint>
#include <functional>
#include <random>
#include <thread>
#include <vector>

namespace sorvan::match
{
/** The search's random source: a 32-bit Mersenne Twister seeded with the options' seed;
    every number is drawn through uniform() of Random.h. Calling thread only. */
struct Random
{
    explicit Random(std::uint32_t seed) : engine(seed) {}
    double next();
    int index(int n);

    std::mt19937 engine;
};

struct Population
{
    std::vector<std::vector<double>> members; // each with all coordinates of its stage, in 0..1
    std::vector<double> costs;                // lower is better

    /** Spreads members 1.. over distinct strata of width 1/n of each listed coordinate d:
        ((d shift + i) mod n + u) / n. Member 0 and unlisted coordinates keep their values. */
    void spreadOut(const std::vector<int>& dims, int shift, Random& rng);

    /** One trial per member (at least three members): x + F (best - x) + F (r1 - r2) on the
        listed coordinates, binomial crossover when CR < 1, a coordinate leaving 0..1 put back
        at a random point between its old value and the bound it crossed. */
    std::vector<std::vector<double>> trials(const std::vector<int>& dims, double crossover,
                                            Random& rng) const;

    /** The first member with the smallest cost. */
    int best() const;
};

/** How a batch starts one worker thread; replaceable so that a failure can be tested. */
using ThreadStarter = std::function<std::thread(std::function<void()>)>;

/** Runs body(i) for every i below n on `participants` threads at once: the calling thread
    and up to participants - 1 workers started for this batch and joined before returning.
    They share one index counter, so a worker that cannot be started (the system refuses a
    thread) leaves its share to the others and the outcome is the same. */
void parallelFor(int n, int participants, const std::function<void(int)>& body,
                 const ThreadStarter& start = {});
} // namespace sorvan::match
