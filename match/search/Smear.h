#pragma once

// How a reverb tail keeps its in-band contrast and the steadiness of its fine spectrum,
// measured against the wet bounce. Built once per search from the dry and wet clips
// (brought to one length), it records reference cells (mean contrast of one band over the
// active frames of one third of the activity) and steadiness items (mean shape
// correlation of a band between frames a fixed lag apart), at two time resolutions. A
// candidate render is scored with errorDb. After construction everything is only read,
// so the search's threads share one Smear without locks.

#include "match/search/Audio.h"
#include "match/search/Fft.h"
#include "match/search/StopHook.h"

#include <complex>
#include <utility>
#include <vector>

namespace sorvan::match
{
class Smear
{
public:
    /** One band's figures in one frame. */
    struct Measure
    {
        float levelDb = 0.0f;       // mean bin power of the band, dB
        float contrastDb = 0.0f;    // loudest tenth of the bins over the quietest half, dB
        std::vector<float> shapeDb; // per-bin power in dB less its mean; empty unless asked
    };

    /** One time resolution: FFT length, taper, twiddles and the third-octave bands that hold
        at least 12 bins at that length. Never changes once built. */
    struct Window
    {
        int size = 0;
        std::vector<std::complex<float>> twiddles;
        FftPlan plan{1};
        std::vector<float> hann;
        std::vector<std::pair<int, int>> bands; // first bin, one past the last; ascending

        /** Allocates. N is the power of two nearest to seconds x sampleRate. */
        Window(double seconds, double sampleRate);

        /** One row per requested frame (frame j starts at sample j N/2; samples outside the
            clip are silence), one Measure per band; a stop request ends it with the rows made
            so far. Const; allocates its own buffers. */
        std::vector<std::vector<Measure>> analyse(const Audio& clip, const std::vector<int>& frames,
                                                  bool withShape, const StopHook& stop = {}) const;
    };

    struct Cell
    {
        int window = 0;
        int band = 0;
        std::vector<int> frames; // ascending, at least 2
        double contrastDb = 0.0; // the wet clip's mean contrast over them
    };

    struct Steady
    {
        int band = 0;                           // of the first kept window
        std::vector<std::pair<int, int>> pairs; // (f, f + lag), at least 4
        double correlation = 0.0;               // the wet clip's mean shape correlation
    };

    /** Analysis lengths in seconds and steadiness lags in frames of the first window. */
    static constexpr double windowSeconds[2] = {0.17, 0.68};
    static constexpr int steadyLags[4] = {2, 6, 12, 24};

    /** Builds the reference from clips of one length; sizes follow the dry clip. With
        ignoreDry the activity depends on the wet clip alone. A stop request leaves it
        without cells. Allocates; one thread. */
    Smear(const Audio& dry, const Audio& wet, bool ignoreDry, const StopHook& stop = {});

    /** RMS deviation in dB of a render (the dry clip through a candidate, same rate and
        length) from the reference; NaN when there are no cells. biasDb, when given and there
        are cells, receives the mean of target minus render contrast. Const; any thread. */
    float errorDb(const Audio& render, float* biasDb) const;

    std::vector<Window> windows;
    std::vector<Cell> cells;
    std::vector<Steady> steadies;
    std::vector<std::vector<int>> usedFrames; // per window: the frames cells and steadies read
};

/** Correlation of two band shapes: sxy / sqrt(sxx syy), 0 when either is flat. */
double shapeCorrelation(const std::vector<float>& x, const std::vector<float>& y);
} // namespace sorvan::match
