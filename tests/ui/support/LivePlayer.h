#pragma once

// Plays audio through a processor as a host would, so that the feeds the live graphs read
// hold real data: notes of a decaying tone with a noisy attack, or silence. 48 kHz, stereo,
// 512-sample blocks. Runs on the calling thread, standing in for the host's render thread.

#include "plugin/SorvanAudioProcessor.h"

#include <cstdint>

namespace sorvan::uitest
{
class LivePlayer
{
public:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    /** Prepares the processor. */
    explicit LivePlayer(SorvanAudioProcessor& processor);
    ~LivePlayer();

    /** `seconds` of a note every `spacing` seconds at a peak of `level` (linear). */
    void notes(double seconds, double spacing = 0.5, float level = 0.5f);
    void silence(double seconds);

private:
    void run(double seconds, double spacing, float level);

    SorvanAudioProcessor& processor;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    std::int64_t position = 0;
    std::uint32_t noiseState = 12345u;
};
} // namespace sorvan::uitest
