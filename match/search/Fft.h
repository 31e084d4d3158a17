#pragma once

// The match analysis' one transform: an unscaled forward radix-2 FFT in single precision,
// with its twiddle table and a half-sample-shifted Hann taper. Two real channels share one
// transform as the real and imaginary parts and are separated per bin (pairPower).

#include <complex>
#include <utility>
#include <vector>

namespace sorvan::match
{
/** N/2 twiddles e^(-i 2 pi k / N), the angle rounded to single precision before its sine
    and cosine; empty for N < 2. Allocates. */
std::vector<std::complex<float>> twiddlesFor(int n);

/** w[i] = 0.5 - 0.5 cos(2 pi (i + 0.5) / N), formed in double; empty for N = 0. Allocates. */
std::vector<float> hannWindow(int n);

/** In-place forward transform X[k] = sum x[n] e^(-i 2 pi k n / N). The size must be a power
    of two and twiddles the table of that size; sizes below 2 are left alone. No allocation. */
void fft(std::vector<std::complex<float>>& data, const std::vector<std::complex<float>>& twiddles);
void fft(std::complex<float>* data, int n, const std::complex<float>* twiddles);

/** The same transform for one size, with the bit-reversal swaps and each pass's twiddles
    laid out ahead so that the butterflies run several at a time (eight-wide where the
    processor allows): every output equals fft's bit for bit, since each product and each sum
    is the same single-precision operation; data that could overflow takes fft itself. Built
    once per analyser and then only read, so threads share one plan. */
class FftPlan
{
public:
    /** Allocates; n a power of two (below 2: the transform leaves data alone). */
    explicit FftPlan(int n);

    int size() const { return n; }

    /** In-place forward transform of size() values. No allocation; any thread. */
    void transform(std::complex<float>* data) const;

private:
    int n = 0;
    std::vector<std::complex<float>> twiddles;
    bool wide = false;                      // the eight-wide passes may run
    double safeLevel = 0.0;                 // largest part a transform cannot overflow from
    std::vector<std::pair<int, int>> swaps; // bit-reversal exchanges, i < j
    // From the pass of length 4 on, per butterfly j of a pass: (re, re) and (-im, im) of its
    // twiddle, passes one after the other.
    std::vector<float> passRe;
    std::vector<float> passIm;
};

/** Power |L|^2 + |R|^2 of bin b of two real channels packed as (left, right) into one
    transform, given z = X[b] and zMirror = X[N - b]; single precision. */
inline float pairPower(std::complex<float> z, std::complex<float> zMirror)
{
    const float lr = 0.5f * (z.real() + zMirror.real());
    const float li = 0.5f * (z.imag() - zMirror.imag());
    const float rr = 0.5f * (z.imag() + zMirror.imag());
    const float ri = -0.5f * (z.real() - zMirror.real());
    return (lr * lr + li * li) + (rr * rr + ri * ri);
}
} // namespace sorvan::match
