#include "engine/Reverb.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
// The loudness compensation the engine recomputes on the audio thread whenever the decay
// shaping, the size, the cuts or the EQ move (automation of any of them).
void autoLevel(benchmark::State& state)
{
    sorvan::Params p;
    p.type = sorvan::Custom;
    p.eqLowDb = 3.0f;
    p.eqMidDb = -2.0f;
    p.eqHighDb = 1.5f;
    p.eqTiltDb = 1.0f;
    p.highCutVintage = 1.0f;
    float decay = 2.0f;
    for (auto _ : state)
    {
        // A new decay each time, as a glide would give, so nothing can be hoisted.
        decay = decay < 20.0f ? decay * 1.01f : 2.0f;
        p.decay = decay;
        benchmark::DoNotOptimize(sorvan::Reverb::autoLevelFor(p, 48000.0f));
    }
}
BENCHMARK(autoLevel);

// The editor's decay curve: one estimate per drawn frequency.
void decayCurve(benchmark::State& state)
{
    sorvan::Params p;
    float hz[31];
    for (int i = 0; i < 31; ++i)
        hz[i] = 20.0f * std::pow(1000.0f, float(i) / 30.0f);
    for (auto _ : state)
        for (float f : hz)
            benchmark::DoNotOptimize(sorvan::Reverb::decayAt(p, f));
}
BENCHMARK(decayCurve);
} // namespace
