#include "engine/Reverb.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace
{
// Seconds of 48 kHz stereo audio rendered per second of one core.
void engineProcess(benchmark::State& state)
{
    auto reverb = std::make_unique<sorvan::Reverb>();
    reverb->prepare(48000.0, 512);
    std::vector<float> left(512), right(512);
    std::uint32_t seed = 1;
    for (std::size_t i = 0; i < left.size(); ++i)
    {
        seed = seed * 1664525u + 1013904223u;
        left[i] = right[i] = float(seed >> 8) / 16777216.0f - 0.5f;
    }
    std::vector<float> l(512), r(512);
    for (auto _ : state)
    {
        l = left;
        r = right;
        reverb->process(l.data(), r.data(), 512);
        benchmark::DoNotOptimize(l.data());
    }
    state.counters["realtime"] = benchmark::Counter(double(state.iterations()) * 512.0 / 48000.0,
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(engineProcess);
} // namespace
