// Paint cost of the DUCKING page's two graphs and the EQ curve at 100 % (1.25 device pixels
// per unit), each fed by a processor that plays notes between paints as a host would
// between two 30 Hz frames. Only the graph's own tick and paint are timed.

#include "plugin/SorvanAudioProcessor.h"
#include "tests/plugin/ProcessorHelpers.h"
#include "tests/support/ui/UiTestSupport.h"
#include "tests/ui/support/LivePlayer.h"
#include "ui/graphs/DuckingGraph.h"
#include "ui/graphs/EqCurve.h"
#include "ui/graphs/ScopedWell.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr float scaleAt100 = 1.25f;
constexpr double frameSeconds = 1.0 / 30.0;

using sorvan::test::setPlain;

// One reusable canvas at 100 %, as the editor's window would paint the graph.
struct Canvas
{
    explicit Canvas(juce::Component& c)
        : component(c), image(juce::Image::ARGB, juce::roundToInt(c.getWidth() * scaleAt100),
                              juce::roundToInt(c.getHeight() * scaleAt100), true, juce::SoftwareImageType())
    {
    }
    void paint()
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scaleAt100));
        component.paintEntireComponent(g, true);
    }
    juce::Component& component;
    juce::Image image;
};

void historyPaint(benchmark::State& state)
{
    SorvanAudioProcessor processor;
    setPlain(processor, "duckon", 1.0f);
    sorvan::uitest::LivePlayer player(processor);
    player.notes(4.0);
    DuckingGraph graph(processor, DuckingGraph::View::history);
    graph.setSize(428, 142);
    Canvas canvas(graph);
    const bool rebuild = state.range(0) != 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        player.notes(frameSeconds, 0.37);
        if (rebuild) // a change of the ducking switch redraws the whole scope
            setPlain(processor, "duckon",
                     processor.parameters.getRawParameterValue("duckon")->load() > 0.5f ? 0.0f : 1.0f);
        state.ResumeTiming();
        graph.timerCallback();
        canvas.paint();
    }
}
BENCHMARK(historyPaint)->ArgName("rebuild")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void responsePaint(benchmark::State& state)
{
    SorvanAudioProcessor processor;
    setPlain(processor, "duckon", 1.0f);
    setPlain(processor, "duckfrom", static_cast<float>(state.range(0)));
    sorvan::uitest::LivePlayer player(processor);
    player.notes(1.0);
    DuckingGraph graph(processor, DuckingGraph::View::response);
    graph.setSize(236, 142);
    Canvas canvas(graph);
    for (auto _ : state)
    {
        state.PauseTiming();
        player.notes(frameSeconds, 0.37);
        state.ResumeTiming();
        graph.timerCallback();
        canvas.paint();
    }
}
// duckfrom 0: the dip and swell after a note's end; 2: the compressor with its live point.
BENCHMARK(responsePaint)->ArgName("mode")->Arg(0)->Arg(2)->Unit(benchmark::kMicrosecond);

void eqCurvePaint(benchmark::State& state)
{
    SorvanAudioProcessor processor;
    setPlain(processor, "eqmidgain", 6.0f);
    setPlain(processor, "eqtilt", 2.0f);
    sorvan::uitest::LivePlayer player(processor);
    player.notes(1.0);
    EqCurve curve(processor);
    curve.setSize(676, 172);
    Canvas canvas(curve);
    const bool editing = state.range(0) != 0;
    float gain = 6.0f;
    for (auto _ : state)
    {
        state.PauseTiming();
        player.notes(frameSeconds, 0.37);
        if (editing) // a handle being dragged: every frame changes the curves
            setPlain(processor, "eqmidgain", gain = gain > 0.0f ? -6.0f : 6.0f);
        state.ResumeTiming();
        curve.timerCallback();
        canvas.paint();
    }
}
// 0: a steady curve over a moving spectrum; 1: the curves rebuilt for each paint.
BENCHMARK(eqCurvePaint)->ArgName("editing")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// The empty well every graph stands in, for scale: what the graphs add is the rest.
struct EmptyWell : juce::Component
{
    void paint(juce::Graphics& g) override
    {
        const studio::ScopedWell well(
            g, {0.0f, 0.0f, static_cast<float>(getWidth()), static_cast<float>(std::max(getHeight() - 1, 0))},
            6.0f);
    }
};

void emptyWellPaint(benchmark::State& state)
{
    EmptyWell place;
    place.setSize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    Canvas canvas(place);
    for (auto _ : state)
        canvas.paint();
}
BENCHMARK(emptyWellPaint)->Args({428, 142})->Args({676, 172})->Unit(benchmark::kMicrosecond);
} // namespace
