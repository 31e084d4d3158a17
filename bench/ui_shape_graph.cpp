#include "engine/Reverb.h"
#include "ui/graphs/ShapeGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using View = ShapeGraph::View;

// The editor's place for the graph and its window scale at 100 %.
constexpr int graphW = 676, graphH = 164;
constexpr float scale = 1.25f;

ShapeGraph::Inputs inputsFor(const sorvan::Params& p)
{
    using sorvan::Reverb;
    ShapeGraph::Inputs in;
    in.decaySeconds = p.decay;
    in.highDecaySeconds = Reverb::estimateHighDecaySeconds(p);
    in.lowDecaySeconds = Reverb::estimateLowDecaySeconds(p);
    in.predelayMs = p.predelayMs;
    in.onsetSeconds = 0.025f;
    in.lowCrossoverHz = Reverb::lowCrossoverHz(p);
    in.highCrossoverHz = Reverb::highCrossoverHz(p);
    in.earlyDb = Reverb::estimateEarlyDb(p);
    for (int i = 0; i < 200; ++i)
        in.earlyEnvelope.push_back(Reverb::earlyEnvelope(p, static_cast<float>(i)));
    in.smoothness = Reverb::estimateSmoothness(p);
    for (int k = 0; k <= 30; ++k)
        in.decayByFrequency.push_back(
            Reverb::decayAt(p, 20.0f * std::pow(1000.0f, static_cast<float>(k) / 30.0f)));
    return in;
}

/** The plot rectangle of a graph of the editor's size. */
juce::Rectangle<float> plotOf()
{
    return {1.0f, 42.0f, static_cast<float>(graphW - 2) - 92.0f, static_cast<float>(graphH - 48)};
}

// A decay knob being turned: new inputs every tick, and the model built again for them.
void shapeModelRebuild(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    ShapeGraph graph;
    graph.view = view;
    const auto a = inputsFor(sorvan::Params{});
    auto b = a;
    b.decaySeconds += 0.01f;
    bool flip = false;
    for (auto _ : state)
    {
        graph.setInputs((flip = !flip) ? b : a);
        benchmark::DoNotOptimize(&graph.getModel(plotOf()));
    }
    state.SetLabel(view == View::map ? "map (31 rows)" : "lines");
}
BENCHMARK(shapeModelRebuild)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// One whole paint of the graph into the window's pixels at 100 %, the model (and map image)
// cached, as a repaint without a change does; with range(1) the inputs change before each
// paint, so the model and the map image are built again.
void shapeGraphPaint(benchmark::State& state)
{
    const auto view = static_cast<View>(state.range(0));
    const bool changing = state.range(1) != 0;
    ShapeGraph graph;
    graph.setBounds(0, 0, graphW, graphH);
    graph.view = view;
    const auto a = inputsFor(sorvan::Params{});
    auto b = a;
    b.decaySeconds += 0.01f;
    graph.setInputs(a);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(graphW * scale), juce::roundToInt(graphH * scale),
                      true, juce::SoftwareImageType());
    bool flip = false;
    for (auto _ : state)
    {
        if (changing)
            graph.setInputs((flip = !flip) ? b : a);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        graph.paintEntireComponent(g, false);
    }
    state.SetLabel(std::string(view == View::map ? "map" : "lines") + (changing ? ", rebuilt" : ", cached"));
}
BENCHMARK(shapeGraphPaint)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);
} // namespace
