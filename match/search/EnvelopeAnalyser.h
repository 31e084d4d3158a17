#pragma once

#include "match/search/Fft.h"
#include "match/search/StopHook.h"
#include "match/search/Target.h"

#include <array>
#include <complex>
#include <cstddef>
#include <vector>

namespace sorvan::match
{
/** Centre of octave band k in Hz: 62.5 * 2^k. */
float octaveCentreHz(int k);

/** Nine octave-band energy envelopes (bands centred on 62.5 Hz * 2^k, edges at the centre
    over and times sqrt 2) of a stereo signal, from Hann frames centred every hop samples.
    Set up by its constructor and only read afterwards: threads share one analyser. */
class EnvelopeAnalyser
{
public:
    /** Allocates. The FFT length is the smallest power of two not below the window. */
    EnvelopeAnalyser(double sampleRate, double hopSeconds, double windowSeconds);

    /** The regular grid: ceil(n / hop) frames, each band smoothed over time by a moving
        average of about sixteen periods of its lower edge (at most 0.25 s). A stop request
        leaves the frames not yet analysed at 0. Allocates. */
    Envelopes analyse(const float* left, const float* right, std::size_t n, const StopHook& stop = {}) const;

    /** Raw energies at the listed frames; an entry is averaged with its listed neighbours
        that are adjacent frames. A stop request leaves the rest at 0. Allocates. */
    std::array<std::vector<double>, 9> analyseAt(const float* left, const float* right, std::size_t n,
                                                 const std::vector<int>& frames,
                                                 const StopHook& stop = {}) const;

    /** Band energies of one frame centred on sample hop * frame; scratch holds fftSize
        values and is overwritten. No allocation. */
    void frameEnergy(const float* left, const float* right, std::size_t n, int frame,
                     std::vector<std::complex<float>>& scratch, std::array<double, 9>& out) const;

    /** The same measures of a signal handed over in consecutive blocks, each frame taken as
        soon as its samples are in, from a ring of the latest samples: a render is measured
        while it is made, its samples still in the cache, and never held whole. Gives exactly
        what analyse and analyseAt give for the whole signal. One thread. */
    class Stream
    {
    public:
        /** n: the whole signal's length; frames: the frames to measure, ascending (every
            frame of the regular grid when null). Allocates. */
        Stream(const EnvelopeAnalyser& analyser, std::size_t n, const std::vector<int>* frames = nullptr);

        /** The next count samples (n in all). A stop request leaves the frames not yet
            measured at 0. No allocation. */
        void push(const float* left, const float* right, std::size_t count, const StopHook& stop = {});

        /** The regular grid's envelopes, smoothed as analyse smooths them. */
        Envelopes envelopes() const;
        /** The chosen frames' energies, averaged with adjacent neighbours as analyseAt does. */
        std::array<std::vector<double>, 9> energiesAt() const;

    private:
        const EnvelopeAnalyser& analyser;
        std::size_t length;
        std::vector<int> frames;         // empty on the regular grid
        int count = 0;                   // frames to measure
        int next = 0;                    // first frame not yet measured
        std::size_t received = 0;        // samples pushed so far
        std::vector<float> ringL, ringR; // the latest samples, index & mask
        std::size_t mask = 0;
        std::vector<std::complex<float>> scratch;
        std::array<std::vector<double>, 9> raw;
    };

    /** Frames each side of a frame that the regular grid's moving average takes in band k
        (13, 9, 5, 2, then 1). */
    static int smoothingRadius(int band);

    int fftSize = 2048;
    int hop = 1;
    std::vector<float> window;
    std::vector<std::complex<float>> twiddles;
    FftPlan plan{1};
    int binLo[9] = {};
    int binHi[9] = {};

private:
    // Transforms one windowed frame (overwritten) and sums its nine bands.
    void bandsOf(std::complex<float>* z, std::array<double, 9>& out) const;
    // The moving average of analyse over each band of a regular grid.
    static void smooth(Envelopes& e);
    // Each chosen frame's raw energies averaged with its listed adjacent frames.
    static std::array<std::vector<double>, 9> averagedAt(const std::array<std::vector<double>, 9>& raw,
                                                         const std::vector<int>& frames);
};
} // namespace sorvan::match
