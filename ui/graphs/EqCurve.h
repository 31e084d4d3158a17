#pragma once

// The EQ page's graph: the response of the wet EQ section over a live, held spectrum of the
// wet signal, with five numbered handles (low cut, low shelf, bell, high shelf, high cut)
// that the user drags to set a band's frequency and gain, double-clicks to flatten and, on
// the bell, turns with the wheel to set its Q. Every write happens inside a host change
// gesture.
//
// The curves come from the engine's closed-form EQ response and are cached as paths keyed
// by every input they depend on, so a repaint for the spectrum alone recomputes nothing. The
// 30 Hz timer runs the spectrum: it transforms the feed only when the processor has written
// a new block, holds each column's level and lets it fall 48 dB a second by the clock, and
// repaints while something moves; paint only draws what the last tick left, so however often
// the curve repaints, the spectrum falls at the same pace. Message thread only (paint runs
// while the message thread's lock is held).

#include "engine/Reverb.h"
#include "framework/ui/ComposedPaint.h"
#include "plugin/SorvanAudioProcessor.h"
#include "ui/live/RealFft.h"

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <vector>

class EqCurve : public juce::Component, public juce::Timer
{
public:
    static constexpr int bandCount = 5;

    /** Message thread; starts the 30 Hz timer. */
    explicit EqCurve(SorvanAudioProcessor& processor);
    ~EqCurve() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void mouseDoubleClick(const juce::MouseEvent&) override;
    void mouseWheelMove(const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void paint(juce::Graphics&) override;
    /** 30 Hz: steps the spectrum, and repaints while it moves or falls, or when an EQ value
        changed. */
    void timerCallback() override;
    /** One step of the spectrum at `now` (seconds on a steady clock): takes in a new block
        of the feed, lets every held level fall 48 dB per second since the last step and
        starts afresh after a change of width. True when the display moved or still shows
        something, so it needs a repaint. */
    bool tickSpectrum(double now);

    /** Centre of a band's handle (component units). */
    juce::Point<float> handlePosition(int band) const;
    /** The band whose handle lies under a point (nearer than 14 px), or -1. */
    int handleAt(juce::Point<float> p) const;
    /** Writes one parameter, a value in its own units brought to a legal one; opens no
        gesture. Values that are not finite are ignored. */
    void setValue(const char* paramID, float value);

    /** Plot geometry: a log axis from 20 Hz to 20 kHz and ±15 dB over the plot. */
    juce::Rectangle<float> plotArea() const;
    float xForHz(float hz) const;
    float hzForX(float x) const;
    float yForDb(float db) const;
    float dbForY(float y) const;

    /** How often the cached curves were rebuilt: once per change of their inputs. */
    int curveRebuilds() const { return rebuilds; }
    /** Whether some column of the held spectrum lies above the floor. */
    bool spectrumIsShowing() const { return spectrumShowing; }
    /** The held spectrum, one level per plot column in dB, as the last step left it. */
    const std::vector<float>& heldLevels() const { return heldDb; }
    /** The cached whole-response curve, as the last paint drew it. */
    const juce::Path& totalResponse() const { return totalCurve; }
    const juce::Path& bandResponse(int band) const { return bandCurves[static_cast<std::size_t>(band)]; }

private:
    float value(const char* paramID) const;
    void beginGesture(const char* paramID);
    void endGesture(const char* paramID);

    /** Underlay: draws the held levels as the last step left them. */
    void paintSpectrum(juce::Graphics&, const sorvan::Params& snapshot);
    void analyseNewBlock(std::vector<float>& fresh, int n, float W);
    /** Draws the fill into the frame: the kept composed underlay, brought up to date where the
        fill's rows changed. */
    void composeFill(const plx::ComposedPaint::Frame& frame, bool wholeFill);
    /** Brings the seven cached curves up to date with the snapshot and the size. */
    void updateCurves(const sorvan::Params& snapshot);
    void makeBandCurve(juce::Path& path, int band, const sorvan::Params& snapshot,
                       juce::Rectangle<float> well, juce::Rectangle<float> plot);
    /** Traces the response of `p` at n + 1 evenly spaced plot columns, each height limited
        to lo..hi. */
    void traceResponse(juce::Path& path, const sorvan::Params& p, int n, float lo, float hi);
    /** The estimator's frequencies at n + 1 evenly spaced plot columns, kept per width. */
    const std::vector<sorvan::Reverb::EqProbe>& probesFor(int n);
    void paintHandles(juce::Graphics&);
    /** The grid and its labels, which stand still, and everything over them. */
    void paintGrid(juce::Graphics&);
    void paintLive(juce::Graphics&);

    SorvanAudioProcessor& processor;
    int dragging = -1;
    int hover = -1;
    std::array<float, 20> lastEq{};
    RealFft spectrumFft{12};
    juce::dsp::WindowingFunction<float> spectrumWindow{4096, juce::dsp::WindowingFunction<float>::hann,
                                                       false};
    std::vector<float> spectrumBuffer;
    std::vector<float> heldDb;
    std::uint32_t lastBlocks = 0;
    bool spectrumShowing = false;
    /** Clock of the last spectrum step, seconds; negative before the first. */
    double lastSpectrumTime = -1.0;
    juce::Image spectrumImage;
    /** What each column of `spectrumImage` was last filled for (the line's top in image rows
        and the colour), so that a paint rewrites only the rows that a moved line changes; and
        the rows each column rewrote at the last paint. */
    std::vector<float> fillTop;
    std::vector<juce::uint32> fillColour;
    std::vector<juce::Range<int>> fillRows;
    bool fillValid = false;
    /** The underlay composed over the still well in device pixels, kept from frame to frame and
        brought up to date where the fill changed: `fillPixels` is where it lies, `beneathFill`
        the still picture there, `fillStill` the still picture's version it was made on. */
    juce::Image composedFill, beneathFill;
    juce::Rectangle<int> fillPixels;
    juce::uint32 fillStill = 0;
    bool composedFillValid = false;
    std::vector<juce::Rectangle<int>> fillChanges;
    std::array<float, 29> curveKey{};
    bool curvesValid = false;
    std::array<juce::Path, bandCount> bandCurves;
    juce::Path tiltCurve;
    juce::Path totalCurve;

    /** Each column's frequency edges and display tilt, kept while the width and the feed's
        rate stay. */
    struct SpectrumColumns
    {
        float width = -1.0f;
        int count = 0;
        std::vector<float> low, high, tilt;
    };
    SpectrumColumns spectrumColumns;
    /** Work buffers of the underlay and the curves, kept to spare allocations per paint. */
    std::vector<float> freshDb;
    std::vector<float> levelDb;
    std::vector<float> responseDb;
    struct ProbeSet
    {
        float width = 0.0f;
        int steps = 0;
        std::vector<sorvan::Reverb::EqProbe> probes;
    };
    std::vector<ProbeSet> probeSets;
    int rebuilds = 0;
    /** The stroked outlines of the five band curves, the tilt's and the total's, for the
        curves of rebuild `outlinesMadeFrom` at the pixel scale `outlineScale`. */
    std::array<juce::Path, bandCount + 2> curveOutlines;
    int outlinesMadeFrom = -1;
    float outlineScale = 0.0f;
    /** Made opaque by the window that shows it, the curve composes its frame over the still
        well, grid and backdrop (the frame while it is composed). */
    plx::ComposedPaint composed;
    const plx::ComposedPaint::Frame* composing = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(EqCurve)
};
