#pragma once

// A forward FFT of real frames for the editor's live analysis: the frame's even and odd
// samples are packed into one complex frame of half the size, transformed by an iterative
// radix-2 FFT and split into the real frame's spectrum. About four times faster than the
// complex transform of the whole frame that a general FFT runs for real input, in single
// precision with errors of the same size (about 1e-6 of the frame's largest magnitude).
// Tables are built by the constructor; a transform allocates nothing. One thread at a time.

#include <complex>
#include <vector>

class RealFft
{
public:
    /** A transform of 2^order real samples; order 2 to 16. Allocates. */
    explicit RealFft(int order);

    int size() const { return n; }

    /** The bins 0 .. size/2 of the spectrum of `in` (size samples) into `out` (size/2 + 1). */
    void forward(const float* in, std::complex<float>* out) const;

    /** In place: data holds size samples and room for 2 × size values; afterwards data[k] is
        the magnitude of bin k for k up to size/2, and every value after them is zero. */
    void magnitudes(float* data) const;

private:
    int n;
    int half;
    /** Bit-reversed index of each point of the half-size complex frame. */
    std::vector<int> reversed;
    /** exp(−2πik/half) for k < half/2: the complex stages' twiddles. */
    std::vector<std::complex<float>> twiddles;
    /** exp(−2πik/n) for k < half/2 + 1: the split's twiddles. */
    std::vector<std::complex<float>> splitTwiddles;
    mutable std::vector<std::complex<float>> work;
};
