#pragma once

// The host's render thread in a bench: a processor prepared for 48 kHz and 512-sample blocks,
// handed a played phrase (or silence) block by block at real-time pace on a thread of its own
// ("host audio") for as long as this lives.

#include "plugin/SorvanAudioProcessor.h"
#include "tests/ui/support/LivePlay.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <pthread.h>
#include <thread>

class RealTimeHost
{
public:
    static constexpr double rate = 48000.0;
    static constexpr int block = 512;

    RealTimeHost(SorvanAudioProcessor& p, bool playing) : processor(p), playing(playing)
    {
        processor.prepareToPlay(rate, block);
        thread = std::thread([this] {
            pthread_setname_np(pthread_self(), "host audio");
            play();
        });
    }

    ~RealTimeHost()
    {
        stop.store(true);
        thread.join();
        processor.releaseResources();
    }

    RealTimeHost(const RealTimeHost&) = delete;
    RealTimeHost& operator=(const RealTimeHost&) = delete;

private:
    void play()
    {
        juce::AudioBuffer<float> buffer(2, block);
        juce::MidiBuffer midi;
        const auto period = std::chrono::microseconds(static_cast<int>(1.0e6 * block / rate));
        auto next = std::chrono::steady_clock::now();
        std::int64_t position = 0;
        while (!stop.load())
        {
            for (int i = 0; i < block; ++i)
            {
                const float v = playing ? sorvan::uitest::phrase(position + i, rate) : 0.0f;
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            position += block;
            processor.processBlock(buffer, midi);
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    SorvanAudioProcessor& processor;
    const bool playing;
    std::atomic<bool> stop{false};
    std::thread thread;
};
