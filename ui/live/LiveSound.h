#pragma once

// What the plug-in hears, turned into material for the decay-shape graph's live layer. The
// editor's 30 Hz timer drives it on the message thread: `update` while the graph is shown,
// `resync` while it is hidden, so that a graph shown again starts at the present instead of
// replaying what was played meanwhile.
//
// Three of the processor's feeds are read without a lock (see FeedSlot.h): the input ring is
// cut into 2048-sample frames every 512 samples, each analysed into 120 log-spaced rows for
// the map view's flow and searched for note onsets by five rules (a gate after silence, a
// jump of the peak, a step of the high bands' brightness, a peak of spectral novelty, and a
// partial that changes pitch while the note still sounds); the ducking level history gives
// level events every 40 ms; the wet ring gives a 60-row spectrum meter with peak hold.
//
// Times are seconds on the editor's clock (the high-resolution millisecond counter / 1000),
// the `now` that each call receives. Sample s of the input feed is dated now − (total − s)/sr.

#include "plugin/feeds/InputRing.h"
#include "ui/live/RealFft.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

class SorvanAudioProcessor;

class LiveSound
{
public:
    /** A note onset or a level event: seconds on the editor's clock, strength 0..1. */
    struct Hit
    {
        double time = 0.0;
        float strength = 0.0f;
    };

    static constexpr int inputRowCount = 120;
    static constexpr int meterRowCount = 60;

    /** One analysed 2048-sample input frame, dated at its centre. */
    struct InputFrame
    {
        double time = 0.0;
        /** The highest of the row levels (dB). */
        float loudestDb = -200.0f;
        /** Row levels in dB, row 0 lowest in frequency (20 Hz .. 20 kHz in equal ratios). */
        std::array<float, inputRowCount> rowDb{};
    };

    /** One frequency row: the FFT bins it sums, the bin nearest its centre, its width (Hz)
        and its level weight (+4.5 dB per octave around 1 kHz). */
    struct Row
    {
        int fromBin = 1;
        int toBin = 0;
        int centreBin = 1;
        float widthHz = 0.0f;
        float weight = 1.0f;
    };

    /** Rows over a spectrum, kept for the bin width they were worked out for. */
    struct Rows
    {
        std::vector<Row> rows;
        float binHz = 0.0f;

        /** `count` rows from 20 Hz to 20 kHz over an fftSize-point spectrum with bins of
            binHz; does nothing when already prepared for that width and count. Allocates on
            a change. */
        void prepare(float binHz, int count, int fftSize);
        /** Energy of row r over magnitudes `mag`: the sum of its bins' squares, or the centre
            bin's share of its width for a row narrower than a bin. */
        float energy(const float* mag, int r) const;
    };

    /** Message thread. Starts at the present of the processor's feeds. Allocates. */
    explicit LiveSound(SorvanAudioProcessor& processor);

    /** Message thread, every tick while the graph is shown: level events, the frame walk with
        the onset rules, and the wet meter, for the clock reading `now` (s). */
    void update(double now);
    /** The frame walk over the input feed with the onset rules; called by update. */
    void findNotes(double now);
    /** Message thread, every tick while the graph is hidden: forgets what was heard and
        starts again at the present. */
    void resync();

    /** Analysed frames, oldest first, spanning at most 40 s. */
    std::deque<InputFrame> frames;

private:
    Rows inputRows;
    Rows meterRows;
    SorvanAudioProcessor& processor;

public:
    /** Note onsets, newest last, at most 500. */
    std::vector<Hit> hits;
    /** Level events of the ducking key, newest last, none older than 30 s. */
    std::vector<Hit> levels;

private:
    /** Brightness filter of one high band, its direct-form state and its rings of block
        energies and smoothed block levels (dB). */
    struct BrightBand
    {
        float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float x1 = 0.0f, x2 = 0.0f, y1 = 0.0f, y2 = 0.0f;
        std::array<float, 128> energy{};
        std::array<float, 128> levelDb{};
    };

    void readLevelEvents(double now);
    void readWetMeter();
    /** The first sample position the walk may analyse after a fresh start. */
    std::int64_t framePosAtPresent() const;
    /** The onset rules for the frame that ends at nextFramePos (magnitudes in fftData). */
    void findOnsets(float peak, double t, double now, std::int64_t total, double sr);
    /** The gate, transient and brightness rules over the frame's newest 512 samples. */
    void runBlockRules(bool loud, float strength, double now, std::int64_t total, double sr);
    /** Partial-change rule on the long frame; returns nothing, appends to hits. */
    void findPartialChange(bool loud, float strength, float frameDb, float recent, double now,
                           std::int64_t total, double sr);
    void designBands(double sr);
    void addHit(double time, float strength);
    /** Samples of the input feed copied each tick: all its ring holds. */
    static constexpr int inputRingSize = static_cast<int>(InputRing::capacity);
    /** −45 dBFS, below which a level group, a frame or a block counts as silent. */
    static inline const float quietPeak = std::pow(10.0f, -2.25f);
    /** A peak level in dBFS, floored at −100 dB. */
    static float peakDb(float peak);
    /** Index in inputCopy of sample number s of the input feed. */
    int copyIndex(std::int64_t s) const { return static_cast<int>(s - copyTotal + inputRingSize); }

    float groupPeak = 0.0f;
    int groupCount = 0;
    std::uint32_t lastLevelBin = 0;
    std::uint32_t lastWetBlock = 0;

    RealFft fft{11};
    std::vector<float> window;
    std::vector<float> inputCopy;
    std::vector<float> fftData;
    /** Feed total that inputCopy was taken at. */
    std::int64_t copyTotal = 0;

    std::array<std::vector<float>, 10> spectrumHistory;
    std::array<float, 10> levelRing{};
    std::vector<float> spectrumDb;
    int historyCount = 0;
    int historyIndex = 0;
    int firstBin = 1;
    int binCount = 0;
    std::array<float, 16> subPeaks{};
    std::array<float, 16> windowPeakDb{};
    int ringIndex = 0;
    bool wasTransient = false;
    std::array<BrightBand, 4> bands;
    double bandSampleRate = 0.0;
    int riseBlocks = 1;
    int gapBlocks = 1;
    /** Blocks since the band analysis was last reset (64-bit: it never wraps). */
    std::int64_t blockCounter = 0;
    float prevScore = -100.0f;
    float prevPrevScore = -100.0f;
    std::vector<float> fluxHistory;
    std::vector<float> fluxSorted;
    /** Sample count of the input feed at the end of the next frame to analyse. Signed, so
        that comparisons against a young feed's total cannot wrap. */
    std::int64_t nextFramePos = 2048;
    float prevFlux = 0.0f;
    float prevPrevFlux = 0.0f;
    float prevThreshold = 0.0f;
    float prevFrameDb = -200.0f;
    bool prevLoud = false;
    double prevFrameTime = 0.0;
    double lastHitTime = -1e9;
    double lastGateTime = -1e9;
    double quietSince = 0.0;
    RealFft longFft{13};
    std::vector<float> longWindow;
    std::vector<float> longData;
    std::vector<float> longDb;
    std::vector<float> oldMax;
    std::vector<float> oldMin;
    std::array<std::vector<float>, 24> longHistory;
    int longCount = 0;
    int longIndex = 0;
    int longFirstBin = 1;
    int longBins = 0;
    int longToggle = 0;
    bool changeReported = false;
    double changeStart = -1e9;

public:
    /** Held wet row levels (dB) and what the graph draws of them (0 at −72 dB, 1 at −24 dB),
        row 0 lowest. */
    std::array<float, meterRowCount> meterHeldDb{};
    std::array<float, meterRowCount> meterLevel{};

private:
    RealFft wetFft{12};
    std::vector<float> wetWindow;
    std::vector<float> wetData;
    float windowPower = -1.0f;
    /** Keys of the level bins copied this tick. */
    std::vector<float> levelCopy;
};
