#include "match/search/Clips.h"
#include "match/search/Match.h"
#include "match/search/SearchSpace.h"
#include "tests/support/EngineRender.h"
#include "tests/support/Signals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <thread>

namespace
{
using sorvan::Params;
using sorvan::match::Audio;

Params bright()
{
    Params p;
    p.decay = 2.5f;
    p.predelayMs = 20.0f;
    p.distance = 0.3f;
    p.mix = 0.35f;
    return p;
}

Params dark()
{
    Params p;
    p.decay = 8.0f;
    p.highs = 0.08f;
    p.highCrossoverHz = 2000.0f;
    p.predelayMs = 45.0f;
    p.mix = 0.5f;
    return p;
}

struct Case
{
    Params truth;
    double rate;
    bool mono;
};

// A whole match of a 10-second clip through known settings of the engine, from the default
// settings, with the panel's thread count. Counters: renders per second and the matched
// figures against the truth.
void matchSearch(benchmark::State& state)
{
    const Case cases[] = {{bright(), 48000.0, false},
                          {dark(), 48000.0, false},
                          {bright(), 44100.0, false},
                          {bright(), 96000.0, false},
                          {bright(), 48000.0, true}};
    const Case& c = cases[state.range(0)];
    const auto x = sorvan::test::decayingTones(c.rate, 10.0);
    sorvan::test::Stereo in{x, x};
    if (!c.mono)
        std::rotate(in.right.rbegin(), in.right.rbegin() + std::ptrdiff_t(c.rate * 0.25), in.right.rend());
    const auto wet = sorvan::test::render(c.truth, in, c.rate);
    const Audio dry{in.left, in.right, c.rate};
    const Audio bounce{wet.left, wet.right, c.rate};
    sorvan::match::Options o;
    o.threads = std::max(1, int(std::thread::hardware_concurrency()) - 1);
    sorvan::match::Result r;
    for (auto _ : state)
        r = sorvan::match::match(dry, bounce, o);
    state.counters["renders_per_s"] = r.evaluations / r.seconds;
    state.counters["evaluations"] = r.evaluations;
    state.counters["difference_dB"] = r.differenceDb;
    state.counters["decay_ratio"] = r.params.decay / c.truth.decay;
    state.counters["predelay_err_ms"] = r.params.predelayMs - c.truth.predelayMs;
    state.counters["mix_err"] = r.params.mix - c.truth.mix;
    state.counters["threads"] = o.threads;
}
BENCHMARK(matchSearch)->DenseRange(0, 4)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// One candidate of a 10-second 48 kHz clip on one core: a fresh engine's render plus the
// envelope analysis, as every evaluation of the search makes it.
void matchCandidate(benchmark::State& state)
{
    const auto x = sorvan::test::decayingTones(48000.0, 10.5);
    const Audio dry{x, x, 48000.0};
    const sorvan::match::Clips clips(dry, dry, false);
    const Params p = sorvan::match::searchParams(Params{}, std::vector<double>(12, 0.5));
    for (auto _ : state)
        benchmark::DoNotOptimize(clips.envelopesOf(p, true, nullptr, nullptr));
}
BENCHMARK(matchCandidate)->Unit(benchmark::kMillisecond);
} // namespace
