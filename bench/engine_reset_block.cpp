#include "engine/Reverb.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// Median, 99th percentile and worst of a set of block times, as shares of the block period
// (on a loaded machine the worst alone mostly measures the other processes).
void reportShares(benchmark::State& state, const char* name, std::vector<double> times, double period)
{
    if (times.empty())
        return;
    std::sort(times.begin(), times.end());
    state.counters[std::string(name) + "Median"] = times[times.size() / 2] / period;
    state.counters[std::string(name) + "P99"] = times[times.size() * 99 / 100] / period;
    state.counters[std::string(name) + "Worst"] = times.back() / period;
}

struct Rig
{
    explicit Rig(double rate)
        : reverb(std::make_unique<sorvan::Reverb>()), input(sorvan::test::noise(64, 3, 0.5f))
    {
        reverb->prepare(rate, 64);
    }

    /** Thread CPU time of one 64-sample block of noise, with `before` run inside the timing. */
    template <typename Before> double block(Before&& before)
    {
        l = r = input;
        const double start = threadSeconds();
        before();
        reverb->process(l.data(), r.data(), 64);
        const double spent = threadSeconds() - start;
        benchmark::DoNotOptimize(l.data());
        return spent;
    }
    double block()
    {
        return block([] {});
    }

    std::unique_ptr<sorvan::Reverb> reverb;
    std::vector<float> input, l = std::vector<float>(64), r = std::vector<float>(64);
};

// CPU time of the 64-sample blocks that follow a reset (what the audio callback does when
// the tail is cut at a transport stop, or when bypass ends after a sleep without the
// engine's memories having been cleared ahead), as shares of the block's period, which
// must stay below 0.5: "reset" is the block that starts with the reset, "after" every block
// of the clearing that follows plus one more (median and worst over all iterations);
// "clearingBlocks" is how many blocks the clearing took. The argument is the rate in kHz.
void engineResetBlock(benchmark::State& state)
{
    const double rate = double(state.range(0)) * 1000.0;
    Rig rig(rate);
    std::vector<double> first, clearing;
    int clearingBlocks = 0;
    for (auto _ : state)
    {
        for (int i = 0; i < 200; ++i)
            rig.block();
        double iterationWorst = rig.block([&] { rig.reverb->reset(); });
        first.push_back(iterationWorst);
        clearingBlocks = 1;
        while (rig.reverb->clearing())
        {
            clearing.push_back(rig.block());
            iterationWorst = std::max(iterationWorst, clearing.back());
            ++clearingBlocks;
        }
        clearing.push_back(rig.block());
        state.SetIterationTime(std::max(iterationWorst, clearing.back()));
    }
    const double period = 64.0 / rate;
    reportShares(state, "reset", first, period);
    reportShares(state, "after", clearing, period);
    state.counters["clearingBlocks"] = clearingBlocks;
}
BENCHMARK(engineResetBlock)
    ->Arg(48)
    ->Arg(96)
    ->Arg(192)
    ->Arg(384)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// CPU time of the 64-sample blocks from the one that seeds the calm-highs copy (modulation
// comes back while the copy was dropped) until the copy has rewritten its own rings
// ("seeding"), and of as many blocks once it stands on its own ("steady"), as shares of the
// block period (median and worst); the seeding blocks must stay below 0.5. The argument is
// the rate in kHz.
void engineCalmSeedBlock(benchmark::State& state)
{
    const double rate = double(state.range(0)) * 1000.0;
    Rig rig(rate);
    sorvan::Reverb& reverb = *rig.reverb;
    reverb.calmHighs = true;
    const float mod = reverb.target.mod;
    std::vector<double> seeding, steady;
    int seeds = 0;
    for (auto _ : state)
    {
        // After a reset and without modulation the copy is dropped.
        reverb.reset();
        reverb.target.mod = 0.0f;
        reverb.dirty = true;
        for (int k = 0; k < int(rate / 64.0) && (reverb.calmLive || reverb.clearing()); ++k)
            rig.block();
        reverb.target.mod = mod;
        reverb.dirty = true;
        double iterationWorst = 0.0;
        const int seedBlocks = (reverb.calmTankLines.mask + 1) / 64 + 2;
        for (int b = 0; b < seedBlocks; ++b)
        {
            seeding.push_back(rig.block());
            iterationWorst = std::max(iterationWorst, seeding.back());
            if (b == 0 && reverb.calmTankLines.history != nullptr)
                ++seeds;
        }
        for (int b = 0; b < seedBlocks; ++b)
            steady.push_back(rig.block());
        state.SetIterationTime(iterationWorst);
    }
    const double period = 64.0 / rate;
    reportShares(state, "seeding", seeding, period);
    reportShares(state, "steady", steady, period);
    state.counters["seeds"] = seeds; // must equal the iterations
}
BENCHMARK(engineCalmSeedBlock)
    ->Arg(48)
    ->Arg(96)
    ->Arg(192)
    ->Arg(384)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace
