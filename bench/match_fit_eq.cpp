#include "match/search/EqFit.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// One EQ fit of the match (it runs three per match), towards the response of a shaped EQ
// plus an offset over all 26 bands at 48 kHz, on one thread and on the match's seven.
void matchFitEq(benchmark::State& state)
{
    sorvan::Params shaped;
    shaped.lowCutHz = 90.0f;
    shaped.lowCut24 = 1.0f;
    shaped.highCutHz = 9000.0f;
    shaped.eqLowDb = 3.0f;
    shaped.eqMidDb = -4.0f;
    shaped.eqHighDb = -2.0f;
    auto target = sorvan::match::eqFineDb(shaped, 48000.0);
    for (double& v : target)
        v += 4.0;
    std::array<bool, sorvan::match::fineBands> valid;
    valid.fill(true);
    for (auto _ : state)
    {
        sorvan::Params p;
        std::mt19937 rng(1);
        sorvan::match::fitEq(p, target, valid, 48000.0, rng, int(state.range(0)));
        benchmark::DoNotOptimize(p);
    }
}
BENCHMARK(matchFitEq)->Arg(1)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
} // namespace
