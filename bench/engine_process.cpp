#include "engine/Reverb.h"
#include "engine/simd/CpuFeatures.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Seconds of 48 kHz stereo audio rendered per second of one core, at 512-sample blocks with
// the default settings; argument 0 is the 4-wide renderer, 1 the 8-wide one.
void engineProcess(benchmark::State& state)
{
    const bool eight = state.range(0) == 1;
    if (eight && !sorvan::engine::cpuSupportsAvx())
    {
        state.SkipWithError("no AVX on this machine");
        return;
    }
    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(48000.0, 512);
    reverb->avxPath = eight;
    const auto left = sorvan::test::noise(512, 1, 0.5f), right = sorvan::test::noise(512, 2, 0.5f);
    std::vector<float> l(512), r(512);
    for (auto _ : state)
    {
        l = left;
        r = right;
        reverb->process(l.data(), r.data(), 512);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["realtime"] =
        benchmark::Counter(double(state.iterations()) * 512.0 / 48000.0, benchmark::Counter::kIsRate);
}
BENCHMARK(engineProcess)->Arg(0)->Arg(1);
} // namespace

namespace
{
// One coefficient update, as automation causes it on the audio thread: the loudness
// compensation is cached, so alternate two settings the cache does not key on.
void updateCoefficients(benchmark::State& state)
{
    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(48000.0, 512);
    float l[32] = {}, r[32] = {};
    reverb->process(l, r, 32);
    int i = 0;
    for (auto _ : state)
    {
        reverb->current.decay = (i++ & 1) != 0 ? 2.0f : 2.5f;
        reverb->current.mix = (i & 2) != 0 ? 0.3f : 0.4f;
        reverb->updateCoefficients();
        benchmark::DoNotOptimize(reverb->loopGain);
    }
}
BENCHMARK(updateCoefficients);
} // namespace
