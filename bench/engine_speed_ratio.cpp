#include "bench/Automation.h"
#include "bench/BlockTimes.h"
#include "bench/Yardstick.h"
#include "engine/Reverb.h"
#include "engine/simd/CpuFeatures.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
// Engine and yardstick timed on the same audio, interleaved block by block on one core, so
// the machine's noise falls on both alike. Each block is timed on its own and the ratio is
// taken between the medians (and between the 10th percentiles, the quiet figure), so a
// block the scheduler interrupted does not count.
// Reports the engine's cost in yardsticks and the real-time factor of each (seconds of
// 48 kHz stereo audio per second of one core, from the medians).
// Arguments: lane width (4 or 8), settings (0 default, 1 every feature, 2 calm highs off),
// automation (bench/Automation.h: 0 none, 1 four settings every 512 samples, 2 size, 3 decay,
// 4 mix, 5 the EQ's mid gain every 32 samples), block size in samples.
void engineAgainstYardstick(benchmark::State& state)
{
    const bool eight = state.range(0) == 8;
    if (eight && !sorvan::engine::cpuSupportsAvx())
    {
        state.SkipWithError("no AVX on this machine");
        return;
    }
    const bool allFeatures = state.range(1) == 1;
    const int blockSize = int(state.range(3));
    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(48000.0, blockSize);
    reverb->avxPath = eight;
    reverb->calmHighs = state.range(1) != 2;
    const sorvan::Params base = allFeatures ? sorvan::test::everyFeature() : sorvan::Params{};
    reverb->target = base;
    reverb->dirty = true;
    const sorvan::bench::Automation automation(sorvan::bench::Automation::Kind(state.range(2)), base);
    auto yardstick = std::make_unique<sorvan::bench::Yardstick>();
    const auto left = sorvan::test::noise(blockSize, 1, 0.5f),
               right = sorvan::test::noise(blockSize, 2, 0.5f);
    std::vector<float> l(left.size()), r(right.size());
    sorvan::bench::BlockTimes engineTimes, yardstickTimes;
    long blocks = 0;
    for (auto _ : state)
    {
        automation.apply(*reverb, blocks * blockSize, blockSize);
        l = left;
        r = right;
        engineTimes.time([&] { reverb->process(l.data(), r.data(), blockSize); });
        yardstickTimes.time([&] { yardstick->process(l.data(), r.data(), blockSize); });
        ++blocks;
        benchmark::DoNotOptimize(l.data());
    }
    const double blockSeconds = double(blockSize) / 48000.0;
    state.counters["yardsticks"] = engineTimes.median() / yardstickTimes.median();
    state.counters["yardsticksQuiet"] = engineTimes.quantile(0.1) / yardstickTimes.quantile(0.1);
    state.counters["engineRealtime"] = blockSeconds / engineTimes.median();
    state.counters["yardstickRealtime"] = blockSeconds / yardstickTimes.median();
}
BENCHMARK(engineAgainstYardstick)
    ->ArgsProduct({{4, 8}, {0, 1, 2}, {0, 1}, {512}})
    ->ArgsProduct({{4, 8}, {0, 1}, {0, 2, 3, 4, 5}, {32}})
    ->ArgsProduct({{4, 8}, {0}, {0}, {128}})
    ->ArgNames({"lanes", "features", "automation", "block"})
    ->MinTime(1.0);

// The two lane widths interleaved block by block: how many times faster the 8-wide
// renderer is than the 4-wide one (ratio of median block times). Argument: settings as above.
void laneRatio(benchmark::State& state)
{
    if (!sorvan::engine::cpuSupportsAvx())
    {
        state.SkipWithError("no AVX on this machine");
        return;
    }
    const sorvan::Params base = state.range(0) == 1 ? sorvan::test::everyFeature() : sorvan::Params{};
    std::unique_ptr<sorvan::Reverb> reverbs[2];
    for (int k = 0; k < 2; ++k)
    {
        reverbs[k] = std::make_unique<sorvan::Reverb>();
        reverbs[k]->prepare(48000.0, 512);
        reverbs[k]->avxPath = k == 1;
        reverbs[k]->calmHighs = state.range(0) != 2;
        reverbs[k]->target = base;
        reverbs[k]->dirty = true;
    }
    const auto left = sorvan::test::noise(512, 1, 0.5f), right = sorvan::test::noise(512, 2, 0.5f);
    std::vector<float> l(512), r(512);
    sorvan::bench::BlockTimes times[2];
    for (auto _ : state)
        for (int k = 0; k < 2; ++k)
        {
            l = left;
            r = right;
            times[k].time([&] { reverbs[k]->process(l.data(), r.data(), 512); });
            benchmark::DoNotOptimize(l.data());
        }
    state.counters["eightOverFour"] = times[0].median() / times[1].median();
    state.counters["eightOverFourQuiet"] = times[0].quantile(0.1) / times[1].quantile(0.1);
}
BENCHMARK(laneRatio)->Arg(0)->Arg(1)->Arg(2)->ArgName("features")->MinTime(1.0);
} // namespace
