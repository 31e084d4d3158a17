#pragma once

// Plays a signal through a real processor the way a host and the editor's timer take turns:
// one host block of about 1/30 s, then one tick of the editor's clock. The clock reads
// `clockStart` plus the samples the input feed has taken, so sample s of the feed is heard
// at timeOf(s).

#include "plugin/SorvanAudioProcessor.h"

#include <cmath>
#include <cstdint>
#include <functional>

namespace sorvan::uitest
{
struct LivePlay
{
    /** Prepares the processor for `rate` (Hz) and host blocks of `block` samples. */
    LivePlay(SorvanAudioProcessor& p, double rate = 48000.0, int block = 1600)
        : processor(p), sampleRate(rate), blockSize(block)
    {
        processor.prepareToPlay(rate, block);
        buffer.setSize(2, block);
    }

    /** Samples the input feed has taken since the processor was built. */
    std::int64_t samples() const { return static_cast<std::int64_t>(processor.inputRing.sampleCount.load()); }
    /** The editor's clock (s) now. */
    double now() const { return timeOf(samples()); }
    /** When feed sample s was heard on the editor's clock (s). */
    double timeOf(std::int64_t s) const { return clockStart + static_cast<double>(s) / sampleRate; }

    /** One host block of `signal` (a mono value per feed sample number, on both channels),
        then tick(now). */
    template <typename Signal, typename Tick> void block(Signal&& signal, Tick&& tick)
    {
        const std::int64_t first = samples();
        for (int i = 0; i < blockSize; ++i)
        {
            const float v = signal(first + i);
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        processor.processBlock(buffer, midi);
        tick(now());
    }

    /** Blocks until `seconds` of audio have played. */
    template <typename Signal, typename Tick> void play(double seconds, Signal&& signal, Tick&& tick)
    {
        const auto end = samples() + static_cast<std::int64_t>(seconds * sampleRate);
        while (samples() < end)
            block(signal, tick);
    }

    SorvanAudioProcessor& processor;
    double sampleRate;
    int blockSize;
    double clockStart = 5000.0;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
};

/** A short played phrase for views and timings: plucked notes of three partials every
    0.375 s over a C major arpeggio, each ringing out over about a second; loops every 3 s. */
inline float phrase(std::int64_t sample, double sampleRate)
{
    static constexpr double pitches[]{261.63, 329.63, 392.0, 523.25, 392.0, 329.63, 293.66, 196.0};
    const double t = std::fmod(static_cast<double>(sample) / sampleRate, 3.0);
    const int note = static_cast<int>(t / 0.375);
    const double age = t - note * 0.375;
    const double f = pitches[note % 8];
    const double env = std::min(age / 0.003, 1.0) * std::exp(-age / 0.3);
    const double w = 2.0 * 3.14159265358979 * f * age;
    return static_cast<float>(0.45 * env * (std::sin(w) + 0.4 * std::sin(2.0 * w) + 0.2 * std::sin(3.0 * w)));
}
} // namespace sorvan::uitest
