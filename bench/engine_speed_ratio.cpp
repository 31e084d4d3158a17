#include "bench/Yardstick.h"
#include "engine/Reverb.h"
#include "engine/simd/CpuFeatures.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

namespace
{
// Engine and yardstick timed on the same audio, interleaved block by block on one core, so
// the machine's noise falls on both alike. Reports the engine's cost in yardsticks and the
// real-time factor of each (seconds of 48 kHz stereo audio per second of one core).
// Arguments: lane width (4 or 8), settings (0 default, 1 every feature), automation (0, 1).
void engineAgainstYardstick(benchmark::State& state)
{
    const bool eight = state.range(0) == 8;
    if (eight && !sorvan::engine::cpuSupportsAvx())
    {
        state.SkipWithError("no AVX on this machine");
        return;
    }
    const bool allFeatures = state.range(1) == 1;
    const bool automate = state.range(2) == 1;
    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(48000.0, 512);
    reverb->avxPath = eight;
    reverb->calmHighs = true;
    const sorvan::Params base = allFeatures ? sorvan::test::everyFeature() : sorvan::Params{};
    reverb->target = base;
    reverb->dirty = true;
    auto yardstick = std::make_unique<sorvan::bench::Yardstick>();
    const auto left = sorvan::test::noise(512, 1, 0.5f), right = sorvan::test::noise(512, 2, 0.5f);
    std::vector<float> l(512), r(512);
    using clock = std::chrono::steady_clock;
    double engineSeconds = 0.0, yardstickSeconds = 0.0;
    long blocks = 0;
    for (auto _ : state)
    {
        if (automate)
        {
            const float t = float(blocks % 64) / 64.0f;
            reverb->target.size = base.size + 0.2f * t;
            reverb->target.decay = base.decay * (1.0f + t);
            reverb->target.mix = 0.2f + 0.5f * t;
            reverb->target.eqMidDb = 6.0f * t;
            reverb->dirty = true;
        }
        l = left;
        r = right;
        auto start = clock::now();
        reverb->process(l.data(), r.data(), 512);
        auto middle = clock::now();
        yardstick->process(l.data(), r.data(), 512);
        auto end = clock::now();
        engineSeconds += std::chrono::duration<double>(middle - start).count();
        yardstickSeconds += std::chrono::duration<double>(end - middle).count();
        ++blocks;
        benchmark::DoNotOptimize(l.data());
    }
    const double audioSeconds = double(blocks) * 512.0 / 48000.0;
    state.counters["yardsticks"] = engineSeconds / yardstickSeconds;
    state.counters["engineRealtime"] = audioSeconds / engineSeconds;
    state.counters["yardstickRealtime"] = audioSeconds / yardstickSeconds;
}
BENCHMARK(engineAgainstYardstick)
    ->ArgsProduct({{4, 8}, {0, 1}, {0, 1}})
    ->ArgNames({"lanes", "features", "automation"})
    ->MinTime(1.0);
} // namespace
