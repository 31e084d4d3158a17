#include "match/search/Fft.h"

#include <cmath>
#include <utility>

namespace sorvan::match
{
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
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1)
            j ^= bit;
        j ^= bit;
        if (i < j)
            std::swap(data[i], data[j]);
    }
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
} // namespace sorvan::match
