#include "match/search/Fft.h"

#include "engine/simd/CpuFeatures.h"
#include "match/search/FftPasses.h"

#include <cmath>
#include <limits>
#include <utility>

namespace sorvan::match
{
namespace
{
// Calls exchange(i, j) for every index i below n whose bit-reversed index j is larger, in
// increasing i (j by a bit-reversed increment).
template <typename Exchange> void forEachReversedPair(int n, Exchange exchange)
{
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            exchange(i, j);
    }
}
} // namespace

std::vector<std::complex<float>> twiddlesFor(int n)
{
    std::vector<std::complex<float>> t(n < 2 ? 0 : std::size_t(n / 2));
    for (std::size_t k = 0; k < t.size(); ++k)
    {
        const auto theta = float(-2.0 * 3.14159265358979323846 * double(k) / double(n));
        t[k] = {std::cos(theta), std::sin(theta)};
    }
    return t;
}

std::vector<float> hannWindow(int n)
{
    std::vector<float> w(n < 1 ? 0 : std::size_t(n));
    for (std::size_t i = 0; i < w.size(); ++i)
        w[i] = float(0.5 - 0.5 * std::cos(2.0 * 3.14159265358979323846 * (double(i) + 0.5) / double(n)));
    return w;
}

void fft(std::complex<float>* data, int n, const std::complex<float>* twiddles)
{
    if (n < 2)
        return;
    forEachReversedPair(n, [data](int i, int j) { std::swap(data[i], data[j]); });
    for (int len = 2; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const int stride = n / len;
        for (int s = 0; s < n; s += len)
        {
            std::complex<float>* a = data + s;
            std::complex<float>* b = a + half;
            for (int j = 0; j < half; ++j)
            {
                const std::complex<float> t = twiddles[j * stride] * b[j];
                b[j] = a[j] - t;
                a[j] = a[j] + t;
            }
        }
    }
}

void fft(std::vector<std::complex<float>>& data, const std::vector<std::complex<float>>& twiddles)
{
    fft(data.data(), int(data.size()), twiddles.data());
}

void fftPassesBaseline(float* z, int n, const float* re, const float* im)
{
    fftPasses<F4>(z, n, re, im);
}

FftPlan::FftPlan(int size) : n(size < 2 ? 0 : size), twiddles(twiddlesFor(n)), wide(engine::avxPathAllowed())
{
    forEachReversedPair(n, [this](int i, int j) { swaps.emplace_back(i, j); });
    int passes = 0;
    for (int len = 2; len <= n; len <<= 1)
        ++passes;
    // Each pass at most triples the largest part (|a| + |wr b| + |wi b|), so a transform of
    // parts within this bound meets no overflow: no infinity, no product without a number.
    safeLevel = 0.25 * double(std::numeric_limits<float>::max()) / std::pow(3.0, passes);
    for (int len = 4; len <= n; len <<= 1)
    {
        const int half = len >> 1;
        const int stride = n / len;
        for (int j = 0; j < half; ++j)
        {
            const std::complex<float> w = twiddles[std::size_t(j * stride)];
            passRe.insert(passRe.end(), {w.real(), w.real()});
            passIm.insert(passIm.end(), {-w.imag(), w.imag()});
        }
    }
}

void FftPlan::transform(std::complex<float>* data) const
{
    if (n < 2)
        return;
    auto* z = reinterpret_cast<float*>(data);
    // Parts out of the safe range (an infinity, no number, or near the float limit) take the
    // reference transform, whose complex products treat infinities by the library's rules.
    const F4 limit{float(safeLevel)};
    bool safe = true;
    for (int i = 0; i < 2 * n; i += 4)
        safe &= all(abs(F4::load(z + i)) <= limit);
    if (!safe)
    {
        fft(data, n, twiddles.data());
        return;
    }

    for (const auto& [i, j] : swaps)
        std::swap(data[i], data[j]);

    // The pass of length 2 has the single twiddle w[0], whose product is written out here.
    const float wr = twiddles[0].real(), wi = twiddles[0].imag();
    for (int s = 0; s < 2 * n; s += 4)
    {
        const float br = z[s + 2], bi = z[s + 3];
        const float tr = wr * br - wi * bi;
        const float ti = wr * bi + wi * br;
        const float ar = z[s], ai = z[s + 1];
        z[s + 2] = ar - tr;
        z[s + 3] = ai - ti;
        z[s] = ar + tr;
        z[s + 1] = ai + ti;
    }
    if (wide)
        fftPassesAvx(z, n, passRe.data(), passIm.data());
    else
        fftPassesBaseline(z, n, passRe.data(), passIm.data());
}
} // namespace sorvan::match
