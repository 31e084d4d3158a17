// What the open editor costs the machine it runs on, frame by frame, with software rendering:
// the processor plays the test phrase in real time on a thread of its own, and every 1/30 s
// the window's timers take their turn as the message loop would run them (the editor's own
// tick, the graphs', the header's and the tooltips', each at its own rate), then everything
// they invalidated is painted through the software renderer, clipped to those areas, as the
// window's peer paints them. The figures are the message thread's CPU time per frame and its
// share of a core at 30 frames a second, with the part of the window that was repainted.
// One case per page (SHAPE in both views) at 100 % and 160 % size, and an idle window (the
// processor running on silence) on the SHAPE page.
//
//   xvfb-run -a -s "-screen 0 1920x1080x24" build/bench/sorvan_bench_ui --benchmark_filter=EditorFrame
#include "bench/RealTimeHost.h"
#include "framework/ui/ScalableEditor.h"
#include "plugin/SorvanAudioProcessor.h"
#include "tests/support/ui/UiTestSupport.h"
#include "ui/SorvanAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <thread>
#include <typeinfo>
#include <vector>

namespace
{
constexpr double framePeriodMs = 1000.0 / 30.0;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/** Takes the window's invalidations instead of its peer: what the timers asked to repaint,
    in window pixels, until the frame paints it. */
class InvalidationRecorder : public juce::CachedComponentImage
{
public:
    explicit InvalidationRecorder(juce::Component& c) : owner(c) {}
    void paint(juce::Graphics& g) override { owner.paintEntireComponent(g, false); }
    bool invalidateAll() override
    {
        region.add(owner.getLocalBounds());
        return false;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        region.add(area.getIntersection(owner.getLocalBounds()));
        return false;
    }
    void releaseResources() override {}

    juce::Component& owner;
    juce::RectangleList<int> region;
};

enum class Page
{
    shapeLines,
    shapeMap,
    eq,
    motion,
    ducking
};

/** A processor playing in real time on its own thread, its window on the (virtual) desktop
    with the given page open at the given scale, and the window's timers in the bench's hands. */
struct FrameRig
{
    FrameRig(Page page, float scale, bool playing)
    {
        plx::ScalableEditor::setOpenGLEnabled(false);
        const int tab = page == Page::eq ? 1 : page == Page::motion ? 2 : page == Page::ducking ? 3 : 0;
        processor.parameters.state.setProperty("tab", tab, nullptr);
        processor.parameters.state.setProperty("graphView", page == Page::shapeMap ? 1 : 0, nullptr);
        processor.parameters.state.setProperty("uiScale", scale, nullptr);

        host.emplace(processor, playing);
        editor.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        editor->setTopLeftPosition(0, 0);
        editor->addToDesktop(0);
        editor->setVisible(true);
        sorvan::uitest::pumpMessages(100);
        // The one-time fit to the screen may have shrunk a large window on a small display.
        editor->setScale(scale);
        sorvan::uitest::pumpMessages(20);

        collectTimers(*editor);
        recorder = new InvalidationRecorder(*editor);
        editor->setCachedComponentImage(recorder);
        canvas = juce::Image(juce::Image::RGB, editor->getWidth(), editor->getHeight(), true,
                             juce::SoftwareImageType());
        // Everything once, as the window's first paint.
        recorder->region.add(editor->getLocalBounds());
        paintInvalidated();
    }

    ~FrameRig()
    {
        editor->setCachedComponentImage(nullptr);
        editor->removeFromDesktop();
        editor.reset();
        host.reset();
        sorvan::uitest::pumpMessages(10);
    }

    /** Every timer of the window, stopped: the frames call them at their own rates. */
    void collectTimers(juce::Component& c)
    {
        if (auto* t = dynamic_cast<juce::Timer*>(&c); t != nullptr && t->isTimerRunning())
        {
            timers.push_back({t, t->getTimerInterval(), 0.0, 0.0});
            t->stopTimer();
        }
        for (auto* child : c.getChildren())
            collectTimers(*child);
    }

    /** The timers whose time has come, in the window's order, as one turn of the loop. */
    void runDueTimers()
    {
        clockMs += framePeriodMs;
        for (auto& t : timers)
            if (clockMs >= t.due)
            {
                t.due = std::max(t.due + t.intervalMs, clockMs - framePeriodMs);
                const double c0 = threadCpuMs();
                t.timer->timerCallback();
                t.spentMs += threadCpuMs() - c0;
            }
    }

    /** Paints what was invalidated since the last frame, as the peer would: the areas cleared,
        then the window painted into the image clipped to them. Returns the repainted pixels. */
    double paintInvalidated()
    {
        auto region = std::move(recorder->region);
        recorder->region.clear();
        region.consolidate();
        if (region.isEmpty())
            return 0.0;
        double pixels = 0.0;
        for (const auto& r : region)
        {
            canvas.clear(r);
            pixels += static_cast<double>(r.getWidth()) * static_cast<double>(r.getHeight());
        }
        juce::LowLevelGraphicsSoftwareRenderer context(canvas, {}, region);
        juce::Graphics g(context);
        editor->paintEntireComponent(g, true);
        return pixels;
    }

    struct DueTimer
    {
        juce::Timer* timer;
        int intervalMs;
        double due;
        double spentMs = 0.0;
    };

    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
    InvalidationRecorder* recorder = nullptr;
    juce::Image canvas;
    std::vector<DueTimer> timers;
    double clockMs = 0.0;
    std::optional<RealTimeHost> host;
};

/** Frames 1/30 s apart after 3 s of warming up (the phrase loops every 3 s, so every live
    view holds what a listener sees); each iteration is one frame, timed by the message
    thread's CPU time. */
void runFrames(benchmark::State& state, Page page, bool playing)
{
    const float scale = static_cast<float>(state.range(0)) / 100.0f * 1.25f;
    FrameRig rig(page, scale, playing);
    auto next = std::chrono::steady_clock::now();
    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(framePeriodMs));
    for (int i = 0; i < 90; ++i)
    {
        next += period;
        std::this_thread::sleep_until(next);
        rig.runDueTimers();
        rig.paintInvalidated();
    }

    for (auto& t : rig.timers)
        t.spentMs = 0.0;
    double tickMs = 0.0, paintMs = 0.0, wall = 0.0, repainted = 0.0;
    const double windowPixels = static_cast<double>(rig.editor->getWidth()) * rig.editor->getHeight();
    for (auto _ : state)
    {
        next += period;
        std::this_thread::sleep_until(next);
        const double w0 = wallMs();
        const double c0 = threadCpuMs();
        rig.runDueTimers();
        const double c1 = threadCpuMs();
        const double pixels = rig.paintInvalidated();
        const double c2 = threadCpuMs();
        wall += wallMs() - w0;
        tickMs += c1 - c0;
        paintMs += c2 - c1;
        repainted += pixels / windowPixels;
        state.SetIterationTime((c2 - c0) / 1000.0);
    }
    const auto n = static_cast<double>(state.iterations());
    const double frameMs = (tickMs + paintMs) / n;
    state.counters["ms/frame"] = frameMs;
    state.counters["core%@30Hz"] = frameMs * 30.0 / 10.0;
    state.counters["tick ms"] = tickMs / n;
    state.counters["paint ms"] = paintMs / n;
    state.counters["wall ms"] = wall / n;
    state.counters["repainted %"] = 100.0 * repainted / n;
    if (std::getenv("SORVAN_BENCH_TIMERS") != nullptr)
        for (const auto& t : rig.timers)
        {
            auto* c = dynamic_cast<juce::Component*>(t.timer);
            const auto name = c != nullptr ? juce::String(typeid(*c).name()) : juce::String("timer");
            state.counters[("tick " + name).toStdString()] += t.spentMs / n;
        }
    state.SetLabel(juce::String(state.range(0)).toStdString() + " % size");
}

void EditorFrameShapeLines(benchmark::State& s)
{
    runFrames(s, Page::shapeLines, true);
}
void EditorFrameShapeMap(benchmark::State& s)
{
    runFrames(s, Page::shapeMap, true);
}
void EditorFrameEq(benchmark::State& s)
{
    runFrames(s, Page::eq, true);
}
void EditorFrameMotionStereo(benchmark::State& s)
{
    runFrames(s, Page::motion, true);
}
void EditorFrameDucking(benchmark::State& s)
{
    runFrames(s, Page::ducking, true);
}
void EditorFrameIdle(benchmark::State& s)
{
    runFrames(s, Page::shapeLines, false);
}

constexpr int frames = 150;
#define SORVAN_EDITOR_FRAME(name)                                                                            \
    BENCHMARK(name)->Arg(100)->Arg(160)->Iterations(frames)->UseManualTime()->Unit(benchmark::kMillisecond)
SORVAN_EDITOR_FRAME(EditorFrameShapeLines);
SORVAN_EDITOR_FRAME(EditorFrameShapeMap);
SORVAN_EDITOR_FRAME(EditorFrameEq);
SORVAN_EDITOR_FRAME(EditorFrameMotionStereo);
SORVAN_EDITOR_FRAME(EditorFrameDucking);
SORVAN_EDITOR_FRAME(EditorFrameIdle);
} // namespace
