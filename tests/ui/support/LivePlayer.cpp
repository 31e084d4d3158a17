/*
 * Synthesises a test signal and feeds it through the processor block by block. Notes and silence
 * share one loop, which fills the stereo buffer, processes it and advances a sample position and
 * noise state that carry over between calls. The processor is prepared on construction and
 * released on destruction, so it must outlive the player.
 */
#include "tests/ui/support/LivePlayer.h"

#include <cmath>

namespace sorvan::uitest
{
LivePlayer::LivePlayer(SorvanAudioProcessor& p) : processor(p), buffer(2, blockSize)
{
    processor.prepareToPlay(sampleRate, blockSize);
}

LivePlayer::~LivePlayer()
{
    processor.releaseResources();
}

void LivePlayer::notes(double seconds, double spacing, float level)
{
    run(seconds, spacing, level);
}

void LivePlayer::silence(double seconds)
{
    run(seconds, 0.0, 0.0f);
}

void LivePlayer::run(double seconds, double spacing, float level)
{
    const auto total = static_cast<std::int64_t>(seconds * sampleRate);
    // At least 1, since silence() passes a spacing of 0 and the modulo and division below would
    // otherwise divide by zero.
    const auto every = std::max<std::int64_t>(static_cast<std::int64_t>(spacing * sampleRate), 1);
    for (std::int64_t done = 0; done < total; done += blockSize)
    {
        const int n = static_cast<int>(std::min<std::int64_t>(blockSize, total - done));
        buffer.setSize(2, n, false, false, true);
        for (int i = 0; i < n; ++i)
        {
            // Counted from construction, not from this call: notes() after 0.3 s of silence starts
            // 0.3 s into a note.
            const std::int64_t s = position + i;
            const auto inNote = static_cast<double>(s % every) / sampleRate;
            const int note = static_cast<int>((s / every) % 5);
            // Notes 0 to 4 rise by three semitones each, from 220 Hz to 440 Hz.
            const double hz = 220.0 * std::pow(2.0, (3 * note) / 12.0);
            noiseState = noiseState * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^23, less 1, lie from -1 to just under 1.
            const double noise =
                (static_cast<double>(noiseState >> 8) / 8388608.0 - 1.0) * std::exp(-inNote / 0.01);
            const double tone =
                std::sin(2.0 * juce::MathConstants<double>::pi * hz * inNote) * std::exp(-inNote / 0.15);
            const auto v = static_cast<float>(level * (0.7 * tone + 0.3 * noise));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        processor.processBlock(buffer, midi);
        position += n;
    }
}
} // namespace sorvan::uitest
