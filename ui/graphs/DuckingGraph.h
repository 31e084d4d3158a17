#pragma once

// The two small displays of the DUCKING page, one class in two views. The history view is a
// scrolling four-second scope of what the ducking did (key level, dry input, wet signal, duck
// gain) drawn from the processor's level history, with a threshold line the user drags in the
// level mode; the response view pictures the current settings (the dip and swell around a
// trigger, or the compressor's transfer curve with a live operating point).
//
// Each graph runs its own 30 Hz timer that watches the ducking settings and copies new bins
// from the feed; it repaints only on a change. The history scope is kept as an image in
// physical pixels that scrolls by whole pixels, so a paint draws only the bins that arrived
// since the last one. Everything runs on the message thread; the feed is read with acquire
// loads of its counters and parameters are read from the tree's atomic values.

#include "framework/ui/ComposedPaint.h"
#include "plugin/SorvanAudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <vector>

class DuckingGraph : public juce::Component, public juce::Timer
{
public:
    enum class View : int
    {
        response = 0,
        history = 1
    };

    /** The ducking settings the timer last saw; only decides when to repaint. */
    struct Settings
    {
        float amount = -1.0f;     // "ducking" while on, else -0.5
        float holdMs = -1.0f;     // free or synced, ms
        float swellMs = -1.0f;    // free or synced, ms
        float curve = -2.0f;      // -1..1
        float everyMs = -1.0f;    // tempo grid step, ms
        float thresholdDb = 1.0f; // dB
        float ratio = 0.0f;
        float rangeDb = -1.0f;
        int key = -1; // 0 input, 1 sidechain, 2 tempo
        bool fromNoteStart = false;
        bool fromLevel = false;
    };

    /** Message thread; starts the 30 Hz timer. */
    DuckingGraph(SorvanAudioProcessor& processor, View view);
    ~DuckingGraph() override;

    void mouseMove(const juce::MouseEvent&) override;
    void mouseExit(const juce::MouseEvent&) override;
    void mouseDown(const juce::MouseEvent&) override;
    void mouseDrag(const juce::MouseEvent&) override;
    void mouseUp(const juce::MouseEvent&) override;
    void paint(juce::Graphics&) override;
    /** 30 Hz: repaints on a settings change and copies new level bins. */
    void timerCallback() override;

    /** Whether a point (component units) lies on the draggable threshold line. */
    bool overThreshold(juce::Point<float> p) const;
    /** Sets "duckthresh" from a height in component units: 0 dB above the plot, -48 dB below. */
    void setThresholdFrom(float y);

    /** The settings as the parameters and the host tempo give them now. */
    Settings readSettings() const;

private:
    /** A parameter's current plain value. */
    float value(int paramIndex) const;
    /** True in the level mode: a trigger other than tempo, following the level. */
    bool levelMode() const;
    float plotWidth() const;
    float plotHeight() const;

    void paintHistory(juce::Graphics&);
    void paintResponse(juce::Graphics&);
    void paintDipAndSwell(juce::Graphics&, const juce::Font&);
    void paintCompressor(juce::Graphics&, const juce::Font&);
    void drawLegend(juce::Graphics&, const juce::Font&, bool active);
    void drawScope(juce::Graphics&, bool active);
    void drawThresholdLine(juce::Graphics&, const juce::Font&);
    /** Draws the bins into `scope`: all of them (`full`), or those since the last call. Image
        pixels; `column`'s top is the image's top. */
    void drawBinsIntoScope(juce::Rectangle<float> plot, juce::Rectangle<float> column, float scale,
                           double pixelsPerBin, bool active, bool full);

    SorvanAudioProcessor& processor;
    const View view;
    Settings shown;
    bool dragging = false;
    bool hovering = false;
    /** Response view, level mode: recent key peak (dB, at least -49) and deepest reduction
        (dB, positive, at most 96). */
    float levelDb = -100.0f;
    float reductionDb = 0.0f;
    /** History view: the newest 800 bins, oldest first. */
    std::vector<LevelHistory::Bin> history;
    std::uint32_t lastBinCount = 0;
    /** Running number of the bin after the newest one in `history`. */
    std::uint32_t historyEnd = 0;
    juce::Image scope;
    /** Running pixel position (bin number × pixels per bin) of the image's left edge. */
    std::int64_t scopeOffset = 0;
    std::uint32_t scopeBinCount = 0;
    float scopeScale = 0.0f;
    bool scopeActive = false;
    /** Per running bin number modulo its length: the gain where that bin's segment ended. */
    std::vector<float> gainTrail;
    /** Opaque in the editor: the well's floor and the backdrop beneath, kept still. */
    plx::ComposedPaint composed;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(DuckingGraph)
};
