#pragma once

// The stereo scope on the MOTION & STEREO page: how the wet output spreads between left
// and right, live, in ten bands that the display groups into lows, mids and highs at the
// "Lows Freq" and "Highs Freq" crossovers. A half disc above a centre line: straight up is
// mono, out to the sides is wide, further out is louder.
//
// Its own 30 Hz timer takes the wet mid and side samples that arrived since the last tick,
// splits both into ten bands (fourth-order crossovers), turns a thinned-out set of instants
// into dots, one per audible band, and keeps fast and slow leaky sums of the band powers.
// The dots live only in a trail image of device pixels: each paint fades the image once
// per tick since the last paint and draws just the new dots, so old dots are never drawn
// again. Three readouts under the disc give each group's width in per cent (amber when the
// group is partly opposite in phase); a click on one hides or shows the group's dots.
//
// Everything runs on the message thread; painting holds its lock, so the tick, the paint
// and the mouse never overlap.

#include "framework/ui/ComposedPaint.h"
#include "plugin/SorvanAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class StereoScope : public juce::Component, public juce::TooltipClient, public juce::Timer
{
public:
    static constexpr int bands = 10;
    static constexpr int splits = bands - 1;
    /** Dots kept waiting for a paint at most. */
    static constexpr size_t dotBudget = 8000;

    /** One crossover of one channel: two low-pass and two high-pass state-variable sections
        (s1, s2 each), so fourth-order slopes both ways. */
    struct Split
    {
        struct Section
        {
            float s1 = 0.0f, s2 = 0.0f;
        };
        Section lowA, lowB, highC, highD;
    };

    /** One plotted instant of one band. */
    struct Dot
    {
        std::int32_t band;
        float angle;  // radians, -pi/2 … pi/2; 0 is straight up (mono), negative left
        float radius; // the instant's broadband peak, -48 … 0 dB as 0 … 1
        float weight; // band power against its recent mean, (0, 1]
    };

    /** Crossovers between the bands (Hz), evenly spaced on a log scale from 30 Hz to 16 kHz. */
    static constexpr std::array<float, splits> splitHz{56.210976f,   105.322464f,  197.342621f,
                                                       369.760681f,  692.820313f,  1298.137085f,
                                                       2432.317871f, 4557.432617f, 8539.255859f};
    /** Each band's centre (Hz), used only to group it. */
    static constexpr std::array<float, bands> bandCentreHz{41.064938f, 76.943344f, 144.16869f, 270.12875f,
                                                           506.14f,    948.35425f, 1776.9305f, 3329.433f,
                                                           6238.356f,  11688.802f};
    static constexpr std::array<const char*, 3> groupLabels{"LOWS", "MIDS", "HIGHS"};

    /** Message thread. Reads `processor`'s stereo feed from its present sample on, and its
        "lowxover" and "highxover" parameters; starts ticking at 30 Hz. */
    explicit StereoScope(SorvanAudioProcessor& processor);
    ~StereoScope() override;

    /** One analysis tick: new samples into band powers and dots (at most 16384 samples and
        8000 waiting dots); repaints when showing. Runs whether or not the scope shows. */
    void timerCallback() override;
    /** Draws the disc, fades the trail by the ticks since the last paint and adds the
        waiting dots, then the readouts. Consumes the dots. */
    void paint(juce::Graphics&) override;
    /** True only over a readout: elsewhere the mouse belongs to what lies beneath. */
    bool hitTest(int x, int y) override;
    void mouseMove(const juce::MouseEvent&) override;
    /** A click (not a drag) on a readout hides or shows its group's dots. */
    void mouseUp(const juce::MouseEvent&) override;
    /** Explains the amber of an out-of-phase readout under the mouse; empty elsewhere. */
    juce::String getTooltip() override;

private:
    friend struct ScopeTestAccess;

    /** The group (0 lows, 1 mids, 2 highs) of a band at the latest crossovers. */
    int groupOf(int band) const;
    /** The readout of group g from the slow sums: "-" while the group is silent, else the
        width in per cent, at most "100 %"; `outOfPhase` when side power beats mid power. */
    juce::String widthText(int group, bool& outOfPhase) const;
    /** The readout (0 … 2) whose grown area holds p, or -1. */
    int readoutAt(juce::Point<float> p) const;
    void paintDots(juce::Graphics&, juce::Rectangle<float> well, juce::Point<float> centre, float radius);
    /** Where the disc lies in the well: its centre, its rim's radius and the readouts'
        baseline under it. */
    struct Disc
    {
        float cx, cy, rim, baseY;
    };
    Disc disc() const;
    /** The rings, the rim, the diagonals and their labels, which stand still; and the trail
        and the readouts over them. */
    void paintStill(juce::Graphics&);
    void paintLive(juce::Graphics&);

    SorvanAudioProcessor& processor;
    std::atomic<float>* lowXoverValue;  // "lowxover", Hz
    std::atomic<float>* highXoverValue; // "highxover", Hz
    std::array<Split, splits> midSplits{};
    std::array<Split, splits> sideSplits{};
    std::array<float, splits> splitG{};
    double sampleRate = 0.0;
    float lowCrossoverHz = 0.0f;
    float highCrossoverHz = 0.0f;
    std::uint64_t samplesSeen;
    std::vector<float> midScratch;
    std::vector<float> sideScratch;
    /** Made since the last paint, oldest first. The first `settledDots` have their angle; the
        angle of each later one still holds its band's side sample negated, with the magnitude
        of its mid sample in `pendingMid` (at the same index), so that dots which a hidden scope
        drops unseen never pay for the arc tangent. */
    std::vector<Dot> dots;
    std::vector<float> pendingMid;
    /** Room for the dots in drawing order, kept between paints. */
    std::vector<Dot> sortedDots;
    std::size_t settledDots = 0;
    /** Gives every waiting dot its angle. */
    void settleDots();
    /** Forgets every dot made since the last paint, settled or waiting. */
    void dropDots();
    int ticksSincePaint = 0;
    /** Leaky sums of each band's mean square per tick, 0.85 and 0.97 per tick. */
    std::array<double, bands> fastMid{}, fastSide{}, slowMid{}, slowSide{};

    /** The fading dots in device pixels (premultiplied ARGB); null until the first paint. */
    juce::Image trail;
    float trailScale = 0.0f;
    /** Per row of `trail`, the columns that may hold visible pixels (empty: the row is clear),
        so that fading and drawing pass over the dots and not over the empty well. */
    std::vector<juce::Range<int>> trailRows;
    /** The device pixels of the frame that the trail's visible rows reach, and the work
        picture they are scaled into, kept between paints. */
    std::vector<juce::Rectangle<int>> footprint;
    juce::Image scaledTrail;
    std::array<bool, 3> shown{true, true, true};
    std::array<juce::Rectangle<float>, 3> readoutAreas{};
    std::array<bool, 3> outOfPhase{};
    /** Made opaque by the window that shows it, the scope composes its trail and readouts
        over the still part and the backdrop in device pixels (the frame while it does). */
    plx::ComposedPaint composed;
    const plx::ComposedPaint::Frame* composing = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(StereoScope)
};
