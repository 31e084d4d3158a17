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

    int fftSize = 2048;
    int hop = 1;
    std::vector<float> window;
    std::vector<std::complex<float>> twiddles;
    FftPlan plan{1};
    int binLo[9] = {};
    int binHi[9] = {};
};
} // namespace sorvan::match
