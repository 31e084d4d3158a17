#include "engine/Reverb.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <ctime>
#include <memory>
#include <vector>

namespace
{
double threadSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

// CPU time of one 64-sample block that starts with a reset (what the audio callback does
// when bypass ends after a sleep or the tail is cut at a transport stop), against the
// block's period: "periodShare" is that time over the period and must stay below 0.5.
// The argument is the sample rate in kHz.
void engineResetBlock(benchmark::State& state)
{
    const double rate = double(state.range(0)) * 1000.0;
    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(rate, 64);
    const auto input = sorvan::test::noise(64, 3, 0.5f);
    std::vector<float> l(64), r(64);
    for (int i = 0; i < 200; ++i)
    {
        l = r = input;
        reverb->process(l.data(), r.data(), 64);
    }
    double total = 0.0;
    for (auto _ : state)
    {
        l = r = input;
        const double start = threadSeconds();
        reverb->reset();
        reverb->process(l.data(), r.data(), 64);
        const double spent = threadSeconds() - start;
        benchmark::DoNotOptimize(l.data());
        state.SetIterationTime(spent);
        total += spent;
    }
    state.counters["periodShare"] = total / double(state.iterations()) / (64.0 / rate);
}
BENCHMARK(engineResetBlock)
    ->Arg(48)
    ->Arg(96)
    ->Arg(192)
    ->Arg(384)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
} // namespace
