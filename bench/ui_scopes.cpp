// The two scopes of the MOTION & STEREO page against the 33 ms of one 30 Hz timer tick, in
// their worst cases: the tail-pitch scope with freeze on (every tracer reaches back the
// whole 4 s) and every lane shorter than its 5 ms floor, so each of the 2880 tracer walks
// takes its ~800 passes; the stereo scope's first tick after being hidden (a full ring of
// 16384 new samples, 8000 dots already waiting) and the paint that follows it (the trail
// faded to nothing and the newest 8000 dots drawn, at 125 %).
//
//   xvfb-run -a build/bench/sorvan_bench_ui --benchmark_filter=Scope
#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "ui/graphs/PitchScope.h"
#include "ui/graphs/StereoScope.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <random>

namespace
{
using sorvan::test::setPlain;

/** Appends `count` loud pitch frames of lively detunes, as the render thread does. */
void writeFrames(PitchFrameRing& ring, int count, std::minstd_rand& random)
{
    std::uniform_real_distribution<float> cents(-6.0f, 6.0f);
    std::uint32_t w = ring.writeIndex.load();
    for (int i = 0; i < count; ++i)
    {
        PitchFrameRing::Frame frame;
        for (auto& d : frame.detune)
            d = cents(random);
        frame.level = 0.5f;
        ring.frames[w].store(frame);
        w = (w + 1) & PitchFrameRing::mask;
    }
    ring.writeIndex.store(w, std::memory_order_release);
    ring.frameCount.fetch_add(static_cast<std::uint32_t>(count), std::memory_order_release);
}

/** A full ring of wide noise, as a hidden scope finds it. */
void fillStereoRing(StereoRing& ring, std::minstd_rand& random)
{
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    static std::vector<float> mid(StereoRing::capacity), side(StereoRing::capacity);
    for (size_t i = 0; i < mid.size(); ++i)
    {
        mid[i] = noise(random);
        side[i] = noise(random);
    }
    ring.write(mid.data(), side.data(), static_cast<int>(mid.size()));
}

void PitchScopeTickFrozenShortestLoops(benchmark::State& state)
{
    SorvanAudioProcessor processor;
    setPlain(processor, "freeze", 1.0f);
    for (auto& l : processor.pitchFrameRing.loopLength)
        l.store(96.0f); // 2 ms at 48 kHz: each pass counts as 5 ms
    PitchScope scope(processor);
    scope.setSize(330, 142);
    std::minstd_rand random(31);
    writeFrames(processor.pitchFrameRing, 1701, random);
    for (auto _ : state)
    {
        writeFrames(processor.pitchFrameRing, 7, random); // one tick's worth: no stall
        scope.timerCallback();
    }
}
BENCHMARK(PitchScopeTickFrozenShortestLoops)->Unit(benchmark::kMillisecond);

void StereoScopeFirstTickAfterHidden(benchmark::State& state)
{
    SorvanAudioProcessor processor;
    StereoScope scope(processor);
    scope.setSize(330, 142);
    std::minstd_rand random(31);
    for (int i = 0; i < 3; ++i)
    {
        fillStereoRing(processor.stereoRing, random);
        scope.timerCallback(); // 8000 dots waiting from here on
    }
    for (auto _ : state)
    {
        state.PauseTiming();
        fillStereoRing(processor.stereoRing, random);
        state.ResumeTiming();
        scope.timerCallback();
    }
}
BENCHMARK(StereoScopeFirstTickAfterHidden)->Unit(benchmark::kMillisecond);

void StereoScopePaintAfterHidden(benchmark::State& state)
{
    SorvanAudioProcessor processor;
    StereoScope scope(processor);
    scope.setSize(330, 142);
    std::minstd_rand random(31);
    juce::Image image(juce::Image::ARGB, 413, 178, true);
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < 2; ++i)
        {
            fillStereoRing(processor.stereoRing, random);
            scope.timerCallback();
        }
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(1.25f));
        state.ResumeTiming();
        scope.paint(g);
    }
}
BENCHMARK(StereoScopePaintAfterHidden)->Unit(benchmark::kMillisecond);
} // namespace
