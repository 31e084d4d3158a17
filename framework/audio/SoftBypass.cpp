/*
 * Passes the dry signal and the bypass gain through two rings with a common write position, so
 * each dry sample is weighted by the gain that was current when it arrived. runChunk() calls
 * advance() first, which fills dryOut, gainNow and gainDelayed for the chunk; the fade and copy
 * steps then only read them. The tail cut is a separate gain, applied to the effect's output
 * before the dry signal is added.
 */
#include "framework/audio/SoftBypass.h"

#include <cmath>

namespace plx
{
void SoftBypass::prepare(int blockSize, double sampleRate)
{
    chunk = std::max(1, blockSize);
    channels = 2;
    ringLength = chunk + 2;

    dryRing.setSize(channels, ringLength, false, false, true);
    dryOut.setSize(channels, chunk, false, false, true);
    gainRing.assign(static_cast<std::size_t>(ringLength), 0.0f);
    gainNow.assign(static_cast<std::size_t>(chunk), 0.0f);
    gainDelayed.assign(static_cast<std::size_t>(chunk), 0.0f);

    // At 48000 Hz a fade takes 480 samples, so step is 1/480; the inner max keeps step from
    // exceeding 1.
    step = 1.0f / std::max(1.0f, static_cast<float>(sampleRate) * 10.0f * 0.001f);
    sleepLimit = static_cast<int>(std::nearbyint(200.0 * sampleRate * 0.001));
    // ringLength - chunk - 1 is 1, so a latency set earlier is limited to 0..1.
    latency = std::clamp(latency, 0, ringLength - chunk - 1);
    reset();
}

void SoftBypass::reset()
{
    dryRing.clear();
    dryOut.clear();
    writePos = 0;
    bypassGain = isBypassed() ? 1.0f : 0.0f;
    // Filling the ring with the settled gain keeps the first delayed gains from differing from
    // bypassGain.
    std::fill(gainRing.begin(), gainRing.end(), bypassGain);
    asleep = isBypassed();
    quietCount = 0;
    cutGain = 1.0f;
    cutRequest = false;
    cutting = false;
    cutLatched = false;
}

bool SoftBypass::isBypassed() const
{
    return (bypass != nullptr && bypass->get()) || hostOff.load(std::memory_order_relaxed);
}

void SoftBypass::notePlaying(bool playing)
{
    if (wasPlaying && !playing && cutsTailOnStop.load())
        cutRequest = true;
    wasPlaying = playing;
}

bool SoftBypass::isSetUp(int numSamples) const
{
    // Before prepare() this fails because gainRing is empty while ringLength is 1024.
    return numSamples <= chunk && static_cast<int>(gainNow.size()) >= numSamples &&
           static_cast<int>(gainDelayed.size()) >= numSamples &&
           static_cast<int>(gainRing.size()) == ringLength && dryRing.getNumSamples() == ringLength &&
           dryOut.getNumSamples() >= numSamples && dryRing.getNumChannels() >= channels;
}

SoftBypass::GainRange SoftBypass::advance(const juce::AudioBuffer<float>& view, int numChannels,
                                          int numSamples, bool bypassed)
{
    const float target = bypassed ? 1.0f : 0.0f;
    // With ringLength 514, writePos 0 and latency 1, reading starts at slot 513, the sample
    // written last.
    const int readStart = writePos - latency < 0 ? writePos - latency + ringLength : writePos - latency;
    const float* const* in = view.getArrayOfReadPointers();
    float* const* ring = dryRing.getArrayOfWritePointers();
    float* const* out = dryOut.getArrayOfWritePointers();
    GainRange range;
    // Both positions wrap by comparison: a division per sample would cost more than the rest.
    int w = writePos % ringLength;
    int r = readStart % ringLength;
    for (int i = 0; i < numSamples; ++i)
    {
        // Writing comes before the read below, so latency 0 returns this very sample.
        for (int ch = 0; ch < numChannels; ++ch)
            ring[ch][w] = in[ch][i];

        // The min and max land exactly on target, which the equality tests in runChunk() depend
        // on.
        bypassGain =
            bypassGain < target ? std::min(bypassGain + step, target) : std::max(bypassGain - step, target);
        gainRing[static_cast<std::size_t>(w)] = bypassGain;
        gainNow[static_cast<std::size_t>(i)] = bypassGain;

        for (int ch = 0; ch < numChannels; ++ch)
            out[ch][i] = ring[ch][r];
        const float delayed = gainRing[static_cast<std::size_t>(r)];
        gainDelayed[static_cast<std::size_t>(i)] = delayed;
        range.highest = std::max(range.highest, delayed);
        range.lowest = std::min(range.lowest, delayed);
        if (++w == ringLength)
            w = 0;
        if (++r == ringLength)
            r = 0;
    }
    writePos = (writePos + numSamples) % ringLength;
    return range;
}

// Uses the undelayed gain, since the effect has not yet processed this input; addDry() uses the
// delayed one.
void SoftBypass::fadeInput(juce::AudioBuffer<float>& view, int numChannels, int numSamples) const
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* x = view.getWritePointer(ch);
        for (int i = 0; i < numSamples; ++i)
            x[i] *= 1.0f - gainNow[static_cast<std::size_t>(i)];
    }
}

float SoftBypass::addDry(juce::AudioBuffer<float>& view, int numChannels, int numSamples) const
{
    float peak = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
    {
        float* y = view.getWritePointer(ch);
        const float* dry = dryOut.getReadPointer(ch);
        for (int i = 0; i < numSamples; ++i)
        {
            // Measured before the dry sample is added, so a loud dry signal cannot keep the effect
            // awake.
            peak = std::max(peak, std::abs(y[i]));
            y[i] += dry[i] * gainDelayed[static_cast<std::size_t>(i)];
        }
    }
    return peak;
}

// Serves the sleeping state: the output still comes from the ring, so its delay matches that of
// the crossfade.
void SoftBypass::copyDry(juce::AudioBuffer<float>& view, int numChannels, int numSamples) const
{
    for (int ch = 0; ch < numChannels; ++ch)
        view.copyFrom(ch, 0, dryOut, ch, 0, numSamples);
}

void SoftBypass::applyCut(juce::AudioBuffer<float>& buffer, int numChannels)
{
    if (!cutting && cutGain == 1.0f)
        return;

    const int channelsCut = std::min(numChannels, buffer.getNumChannels());
    float* const* x = buffer.getArrayOfWritePointers();
    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        // While cutLatched is set the gain holds at 0; it rises only after runChunk() has reset
        // the effect and dropped the latch.
        if (cutting)
            cutGain = std::max(cutGain - step, 0.0f);
        else if (!cutLatched)
            cutGain = std::min(cutGain + step, 1.0f);
        for (int ch = 0; ch < channelsCut; ++ch)
            x[ch][i] *= cutGain;
        // Latching on the sample that reaches 0 keeps the rest of the buffer silent instead of
        // letting the gain climb at once.
        if (cutting && cutGain == 0.0f)
        {
            cutting = false;
            cutLatched = true;
        }
    }
}
} // namespace plx
