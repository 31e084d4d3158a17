// What the editor's 30 Hz tick costs on the message thread, which the host shares with every
// plug-in window, while the processor runs on a thread of its own at real-time pace: a
// steady tick (nothing changed) and a tick after a change of one setting (decay: reach arcs
// and the shape record; size: the early envelope too). Needs a display: run it under
// `xvfb-run -a`. The settings and presets it touches live in a temporary folder.
#include "plugin/SorvanAudioProcessor.h"
#include "ui/SorvanAudioProcessorEditor.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A processor fed noise in real time on its own thread, and its window, as a host has them.
struct Running
{
    Running()
    {
        processor.prepareToPlay(rate, block);
        audio = std::thread([this] {
            juce::AudioBuffer<float> buffer(2, block);
            juce::MidiBuffer midi;
            std::minstd_rand noise(7);
            std::uniform_real_distribution<float> level(-0.25f, 0.25f);
            const auto period = std::chrono::microseconds(static_cast<int>(1.0e6 * block / rate));
            auto next = std::chrono::steady_clock::now();
            while (!stop.load())
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < block; ++i)
                        buffer.setSample(c, i, level(noise));
                processor.processBlock(buffer, midi);
                next += period;
                std::this_thread::sleep_until(next);
            }
        });
        editor.reset(static_cast<SorvanAudioProcessorEditor*>(processor.createEditor()));
        // The timer is the bench's to drive.
        editor->stopTimer();
    }
    ~Running()
    {
        editor.reset();
        stop.store(true);
        audio.join();
        processor.releaseResources();
    }
    void tick() { static_cast<juce::Timer&>(*editor).timerCallback(); }

    SorvanAudioProcessor processor;
    std::unique_ptr<SorvanAudioProcessorEditor> editor;
    std::atomic<bool> stop{false};
    std::thread audio;
};

Running* running = nullptr;

void steadyTick(benchmark::State& state)
{
    running->tick();
    for (auto _ : state)
        running->tick();
}

void tickAfterChange(benchmark::State& state, const char* id, float a, float b)
{
    auto* parameter = running->processor.parameters.getParameter(id);
    bool flip = false;
    for (auto _ : state)
    {
        state.PauseTiming();
        flip = !flip;
        parameter->setValueNotifyingHost(parameter->convertTo0to1(flip ? a : b));
        state.ResumeTiming();
        running->tick();
    }
}
} // namespace

BENCHMARK(steadyTick)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(tickAfterChange, decay, "decay", 2.0f, 2.5f)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(tickAfterChange, size, "size", 0.4f, 0.6f)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    const auto home = juce::File::createTempFile("editor-tick-bench");
    home.createDirectory();
    setenv("XDG_CONFIG_HOME", home.getFullPathName().toRawUTF8(), 1);
    benchmark::Initialize(&argc, argv);
    {
        juce::ScopedJuceInitialiser_GUI gui;
        plx::ScalableEditor::setOpenGLEnabled(false);
        {
            Running r;
            running = &r;
            benchmark::RunSpecifiedBenchmarks();
            running = nullptr;
        }
    }
    benchmark::Shutdown();
    home.deleteRecursively();
    return 0;
}
