#pragma once

// Soft bypass and tail cut around an effect that processes chunks in place.
//
// Bypass is a crossfade, not a switch: while bypassing, the effect's input fades out and the
// dry signal fades in over 10 ms, so whatever rings inside the effect dies away naturally
// beside the dry signal. Once the effect's output has stayed below 1e-5 for the sleep limit
// at full bypass, the effect is no longer called at all. Turning bypass off wakes it with a
// reset, so it restarts empty instead of replaying an old tail.
//
// The tail cut serves hosts whose transport stops: on request the effect's output fades to
// silence over 10 ms, the effect is cleared before it runs again, and its output fades back
// in over 10 ms.
//
// The effect is bypassed while its bypass parameter is on or while the host holds it off
// with a switch of its own (an LV2 host's enable port): the parameter is the user's, the
// host's switch is the host's, and either one fades the effect out the same way.
//
// Threads: the chunk step, applyCut, wasPlaying, cutRequest and the host's switch belong to
// the render thread; prepare and reset to the thread on which the host prepares or resets
// the unit. The only values written elsewhere are `cutsTailOnStop` (atomic) and the bypass
// parameter (the framework's atomic value, read once per chunk).

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <atomic>
#include <vector>

namespace plx
{
class SoftBypass
{
public:
    /** The host "bypass" parameter, owned by the processor's parameter list; on at 0.5 or
        more. Without one only the host's own switch bypasses the unit. */
    juce::AudioParameterBool* bypass = nullptr;
    /** The host holds the effect off by a switch of its own, whatever the parameter says; the
        render thread sets it for each block. Relaxed atomic loads and stores. */
    std::atomic<bool> hostOff{false};
    /** A stop of the transport requests a tail cut. Any thread; atomic loads and stores. */
    std::atomic<bool> cutsTailOnStop{false};
    /** The host's playing flag as last seen by the audio callback. Render thread. */
    bool wasPlaying = false;
    /** A tail cut has been requested and not yet started. Render thread. */
    bool cutRequest = false;
    /** The cut gain is falling. */
    bool cutting = false;
    /** The cut gain has reached 0; the effect must be cleared before it runs again. */
    bool cutLatched = false;
    /** Gain on the effect's output applied by applyCut. */
    float cutGain = 1.0f;

    /** channels x ringLength ring of the chunk inputs. */
    juce::AudioBuffer<float> dryRing;
    /** channels x chunk: the current chunk's dry signal, read from the ring. */
    juce::AudioBuffer<float> dryOut;
    /** ringLength bypass gains, parallel to dryRing. */
    std::vector<float> gainRing;
    /** The bypass gain at each sample of the current chunk. */
    std::vector<float> gainNow;
    /** The bypass gain read back from gainRing, aligned with dryOut. */
    std::vector<float> gainDelayed;

    int channels = 2;
    /** The longest chunk the step takes, in samples. */
    int chunk = 512;
    int ringLength = 1024;
    int writePos = 0;
    /** Samples by which the dry path lags the input, 0..1. */
    int latency = 0;
    /** Crossfade position: 0 = effect fully in, 1 = fully bypassed. */
    float bypassGain = 0.0f;
    /** Per-sample change of bypassGain and cutGain: a full fade takes 10 ms. */
    float step = 0.01f;
    /** The effect is not being called. */
    bool asleep = false;
    /** Samples in a row of fully bypassed, quiet output. */
    int quietCount = 0;
    /** quietCount at which the effect goes to sleep: 0.2 s. */
    int sleepLimit = 8820;

    /** Sizes the rings for chunks of up to blockSize samples at sampleRate (Hz), then resets.
        Allocates; host's preparation thread. */
    void prepare(int blockSize, double sampleRate);
    /** Clears the rings and the cut, and jumps the crossfade to the bypass state: a unit
        reset while bypassed starts asleep. Host's preparation thread. */
    void reset();
    /** True while the bypass parameter is on or the host holds the effect off. Any thread. */
    bool isBypassed() const;
    /** Render thread: notes the host's playing flag; a change from playing to stopped
        requests a tail cut while cutsTailOnStop is on. */
    void notePlaying(bool playing);

    /** Render thread. Runs one chunk of at most `chunk` samples through the crossfade, in
        place: calls runEffect(view) whenever the effect runs and resetEffect() whenever it must
        restart empty. Allocates nothing. */
    template <typename RunEffect, typename ResetEffect>
    void runChunk(juce::AudioBuffer<float>& view, RunEffect&& runEffect, ResetEffect&& resetEffect);

    /** Render thread. Applies and advances the tail cut on the buffer's first numChannels
        channels; with no channels it only advances the gain. */
    void applyCut(juce::AudioBuffer<float>& buffer, int numChannels);

private:
    struct GainRange
    {
        float lowest = 1.0f;
        float highest = 0.0f;
    };

    bool isSetUp(int numSamples) const;
    /** Stores the chunk in the dry ring and moves the crossfade; returns the range of the
        delayed gains. */
    GainRange advance(const juce::AudioBuffer<float>& view, int numChannels, int numSamples, bool bypassed);
    void fadeInput(juce::AudioBuffer<float>& view, int numChannels, int numSamples) const;
    /** Adds the delayed dry signal; returns the effect's output peak before it. */
    float addDry(juce::AudioBuffer<float>& view, int numChannels, int numSamples) const;
    void copyDry(juce::AudioBuffer<float>& view, int numChannels, int numSamples) const;
};

template <typename RunEffect, typename ResetEffect>
void SoftBypass::runChunk(juce::AudioBuffer<float>& view, RunEffect&& runEffect, ResetEffect&& resetEffect)
{
    const int len = view.getNumSamples();
    const int nc = std::min(view.getNumChannels(), channels);

    // Before prepare (or for a chunk longer than prepared) there is nothing to fade with:
    // the effect simply runs.
    if (!isSetUp(len))
    {
        runEffect(view);
        return;
    }

    const bool bypassed = isBypassed();
    if (cutRequest)
    {
        cutRequest = false;
        if (!asleep)
            cutting = true;
    }

    const auto delayed = advance(view, nc, len, bypassed);

    if (asleep && bypassed)
    {
        copyDry(view, nc, len);
        return;
    }

    if (!bypassed && bypassGain == 0.0f && delayed.highest == 0.0f && !asleep)
    {
        if (cutLatched)
        {
            cutLatched = false;
            resetEffect();
        }
        runEffect(view);
        applyCut(view, nc);
        return;
    }

    if (!bypassed && asleep)
    {
        asleep = false;
        quietCount = 0;
        cutLatched = false;
        resetEffect();
    }

    fadeInput(view, nc, len);
    if (cutLatched)
    {
        cutLatched = false;
        resetEffect();
    }
    runEffect(view);
    applyCut(view, nc);
    const float peak = addDry(view, nc, len);

    if (bypassed && bypassGain == 1.0f && delayed.lowest == 1.0f && peak < 1e-5f)
    {
        quietCount += len;
        if (quietCount >= sleepLimit)
            asleep = true;
    }
    else
    {
        quietCount = 0;
    }
}
} // namespace plx
