#pragma once

// The tail-pitch scope on the MOTION & STEREO page: how far the pitch of the reverb tail
// wanders from the pitch of what went in, over the last 4 s (newest at the right) as 180
// columns. Every tank lane detunes the sound a little on each pass, so a piece of tail
// carries the sum of the detunes of all its passes. A column holds the wet level of its
// moment and 16 tracers: pieces of tail of fixed ages spread over the decay so that they
// sample the tail's energy evenly, each followed backwards through a fixed pseudo-random
// sequence of lanes while the detune of every lane it passes is added up.
//
// The scope runs its own 30 Hz timer on the message thread: each tick copies the newest
// 8.5 s of the processor's pitch frames (200 a second), glides its read position behind
// the newest frame so that bursts of frames scroll smoothly, rebuilds the columns and
// picks one of three vertical scales. While no frames arrive the picture stands still.
// Painting reads what the last tick left and changes nothing. Message thread only.

#include "framework/ui/ComposedPaint.h"
#include "plugin/SorvanAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <vector>

class PitchScope : public juce::Component, public juce::Timer
{
public:
    static constexpr int columns = 180;
    static constexpr int tracers = PitchFrameRing::lanes;
    /** Frames of feed kept: the 4 s shown plus the oldest tracer's 4 s and some lag. */
    static constexpr int historyFrames = 1701;
    /** The detune (cents) at the plot's top and bottom edges, by scale index. */
    static constexpr std::array<float, 3> ranges{50.0f, 100.0f, 200.0f};

    /** Message thread. Reads `processor`'s pitch frames and its "decay" and "freeze"
        parameters from then on; takes no mouse clicks; starts ticking at 30 Hz. */
    explicit PitchScope(SorvanAudioProcessor& processor);
    ~PitchScope() override;

    void paint(juce::Graphics&) override;
    /** One tick: follows the feed, rebuilds the columns and the scale, repaints when
        showing. Allocates nothing. Message thread. */
    void timerCallback() override;

private:
    friend struct ScopeTestAccess;

    /** A horizontal gradient over `area` (the plot) of the coral accent at each column's
        level times `factor`, one stop per column. */
    juce::ColourGradient fadingWithLevel(juce::Rectangle<float> area, float factor) const;
    /** The grid, the scale's labels and the time axis, which stand still while the scale does;
        and the bands, the tracer lines and the title over them. */
    void paintStill(juce::Graphics&);
    /** Tells a composed frame where it draws. */
    void paintLive(juce::Graphics&, const plx::ComposedPaint::Frame* frame);

    SorvanAudioProcessor& processor;
    std::atomic<float>* decayValue;  // "decay", seconds
    std::atomic<float>* freezeValue; // "freeze", 0 or 1
    /** The newest `historyFrames` frames of the feed, oldest first, from [historyStart]: the
        store holds room for a second history, so that a tick appends the frames that arrived
        and moves the whole only when the room is used up. */
    std::vector<PitchFrameRing::Frame> history;
    int historyStart = 0;
    bool historyKept = false;
    std::uint32_t historyEnd = 0;   // the feed's write index after the newest kept frame
    std::uint32_t historyCount = 0; // the feed's frame count when it was taken
    std::uint32_t lastFrameCount;
    /** Frame number (counted from 0 since the feed began) that the newest column shows;
        negative until placed. */
    double readPosition = -1.0;
    double lastTickTime = 0.0;    // seconds, clock of the last tick that moved
    double lastArrivalTime = 0.0; // seconds, clock when the frame count last changed
    /** Frames the read position aims to trail the newest frame by, 2 … 100. */
    double lagFrames = 4.0;
    /** Cents of tracer k in column c at [16c + k]. */
    std::vector<float> columnDetune;
    /** 0 … 1 per column (−60 … −30 dBFS); 0 is silent: neither drawn nor counted. */
    std::vector<float> columnLevel;
    /** Scratch of a tick: the decaying peak of the frame levels, one per history frame. */
    std::vector<float> envelope;
    /** One pass of a tracer's walk: its lane, its weight and the time walked before it. The
        walk is the same in every column of a tick, so it is laid out once per tick. */
    struct Pass
    {
        int lane;
        float weight;
        float walked;
    };
    static constexpr int maxPasses = 1000;
    /** Scratch of a tick: tracer k's passes from [k * maxPasses], passCount[k] of them. */
    std::vector<Pass> passes;
    std::array<int, tracers> passCount{};
    int rangeIndex = 0;
    /** Ticks in a row on which the peak fitted the next smaller scale. */
    int shrinkCount = 0;
    /** Made opaque by the window that shows it, the scope composes its live part over the
        still one and the backdrop in device pixels. */
    plx::ComposedPaint composed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchScope)
};
