#include "ui/live/RealFft.h"

#include <algorithm>
#include <cmath>

RealFft::RealFft(int order)
    : n(1 << std::clamp(order, 2, 16)), half(n / 2), reversed(static_cast<std::size_t>(half)),
      twiddles(static_cast<std::size_t>(half / 2)), splitTwiddles(static_cast<std::size_t>(half + 1)),
      work(static_cast<std::size_t>(half))
{
    int bits = 0;
    while ((1 << bits) < half)
        ++bits;
    for (int i = 0; i < half; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            r |= ((i >> b) & 1) << (bits - 1 - b);
        reversed[static_cast<std::size_t>(i)] = r;
    }
    // Worked out in double, so that every twiddle is the nearest float to its value.
    const double tau = 2.0 * 3.14159265358979323846;
    for (int k = 0; k < half / 2; ++k)
        twiddles[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(tau * k / half)),
                                                 static_cast<float>(-std::sin(tau * k / half))};
    for (int k = 0; k <= half; ++k)
        splitTwiddles[static_cast<std::size_t>(k)] = {static_cast<float>(std::cos(tau * k / n)),
                                                      static_cast<float>(-std::sin(tau * k / n))};
}

void RealFft::forward(const float* in, std::complex<float>* out) const
{
    // Products are written out: std::complex's operator* checks for infinities on every call.
    auto* z = reinterpret_cast<float*>(work.data());
    for (int j = 0; j < half; ++j)
    {
        const auto r = static_cast<std::size_t>(reversed[static_cast<std::size_t>(j)]);
        z[2 * r] = in[2 * j];
        z[2 * r + 1] = in[2 * j + 1];
    }
    const auto* w = reinterpret_cast<const float*>(twiddles.data());
    // The first stage's twiddle is 1: sums and differences of neighbours.
    for (int start = 0; start + 1 < half; start += 2)
    {
        float* a = z + 2 * start;
        const float br = a[2], bi = a[3];
        a[2] = a[0] - br;
        a[3] = a[1] - bi;
        a[0] += br;
        a[1] += bi;
    }
    for (int span = 2; span < half; span *= 2)
    {
        const int stride = half / (2 * span);
        for (int start = 0; start < half; start += 2 * span)
            for (int j = 0; j < span; ++j)
            {
                float* a = z + 2 * (start + j);
                float* b = a + 2 * span;
                const float wr = w[2 * j * stride], wi = w[2 * j * stride + 1];
                const float tr = wr * b[0] - wi * b[1];
                const float ti = wr * b[1] + wi * b[0];
                b[0] = a[0] - tr;
                b[1] = a[1] - ti;
                a[0] += tr;
                a[1] += ti;
            }
    }

    // X[k] = E[k] + W^k O[k], where E and O, the spectra of the even and odd samples, are the
    // halves of Z[k] ± conj(Z[half − k]).
    auto* x = reinterpret_cast<float*>(out);
    const auto* s = reinterpret_cast<const float*>(splitTwiddles.data());
    const float z0r = z[0], z0i = z[1];
    for (int k = 1; k <= half / 2; ++k)
    {
        const int m = half - k;
        const float ar = z[2 * k], ai = z[2 * k + 1];
        const float br = z[2 * m], bi = z[2 * m + 1];
        const float er = 0.5f * (ar + br), ei = 0.5f * (ai - bi);
        const float or_ = 0.5f * (ai + bi), oi = 0.5f * (br - ar);
        const float wr = s[2 * k], wi = s[2 * k + 1];
        const float pr = wr * or_ - wi * oi, pi = wr * oi + wi * or_;
        // Bin half − k is the conjugate mirror: E and O swap to their conjugates, W to −conj(W).
        const float qr = wi * oi - wr * or_, qi = wr * oi + wi * or_;
        x[2 * k] = er + pr;
        x[2 * k + 1] = ei + pi;
        x[2 * m] = er + qr;
        x[2 * m + 1] = -ei + qi;
    }
    x[0] = z0r + z0i;
    x[1] = 0.0f;
    x[2 * half] = z0r - z0i;
    x[2 * half + 1] = 0.0f;
}

void RealFft::magnitudes(float* data) const
{
    // The spectrum is written only after the frame has been read, so it may take its place.
    auto* bins = reinterpret_cast<std::complex<float>*>(data);
    forward(data, bins);
    // In double and rounded once, as hypotf works it out, without a call for each bin.
    for (int k = 0; k <= half; ++k)
    {
        const auto re = static_cast<double>(data[2 * k]), im = static_cast<double>(data[2 * k + 1]);
        data[k] = static_cast<float>(std::sqrt(re * re + im * im));
    }
    std::fill(data + half + 1, data + 2 * n, 0.0f);
}
