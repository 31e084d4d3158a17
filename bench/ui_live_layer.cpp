#include "plugin/SorvanAudioProcessor.h"
#include "tests/ui/support/LivePlay.h"
#include "ui/graphs/ShapeGraph.h"
#include "ui/live/LiveSound.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using View = ShapeGraph::View;

// The editor's place for the graph and its window scale at 100 %.
constexpr int graphW = 676, graphH = 164;
constexpr float scale = 1.25f;

/** A processor playing the test phrase, its analysis and a graph in a parent, as the editor
    holds them; one host block of 1/30 s and one tick at a time. */
struct LiveRig
{
    explicit LiveRig(View view)
    {
        parent.setSize(graphW, graphH);
        parent.addAndMakeVisible(graph);
        graph.setBounds(0, 0, graphW, graphH);
        graph.view = view;
        auto in = graph.inputs;
        for (int k = 0; k <= 30; ++k)
            in.decayByFrequency.push_back(6.0f - 4.0f * static_cast<float>(k) / 30.0f);
        in.earlyDb = -6.0f;
        for (int ms = 0; ms < 80; ++ms)
            in.earlyEnvelope.push_back(std::exp(-static_cast<float>(ms) / 30.0f));
        graph.setInputs(in);
        paint(graph);
        play.play(2.0, signal, [this](double now) { tick(now); });
    }

    static float signal(std::int64_t s) { return sorvan::uitest::phrase(s, 48000.0); }
    void tick(double now)
    {
        sound.update(now);
        graph.tickMotion(sound, now);
    }
    void paint(juce::Component& c)
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        c.paintEntireComponent(g, false);
    }

    SorvanAudioProcessor processor;
    sorvan::uitest::LivePlay play{processor};
    LiveSound sound{processor};
    juce::Component parent;
    ShapeGraph graph;
    juce::Image image{juce::Image::ARGB, juce::roundToInt(graphW* scale), juce::roundToInt(graphH* scale),
                      true, juce::SoftwareImageType()};
};

// One tick's analysis while the phrase plays: level events, about three input frames with the
// onset rules, and the wet meter.
void liveUpdate(benchmark::State& state)
{
    LiveRig rig(View::lines);
    for (auto _ : state)
    {
        state.PauseTiming();
        double now = 0.0;
        rig.play.block(LiveRig::signal, [&](double t) { now = t; });
        state.ResumeTiming();
        rig.sound.update(now);
    }
}
BENCHMARK(liveUpdate)->Unit(benchmark::kMicrosecond);

// One paint of the live layer at 100 % after a tick of the phrase: the lines view's meter,
// grains, haze, flash and dots, or the map view's flow and overlays.
void liveLayerPaint(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    LiveRig rig(view);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.play.block(LiveRig::signal, [&](double now) { rig.tick(now); });
        state.ResumeTiming();
        rig.paint(rig.graph.motion);
    }
    state.SetLabel(view == View::map ? "map" : "lines");
}
BENCHMARK(liveLayerPaint)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
} // namespace
