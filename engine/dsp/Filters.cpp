#include "engine/dsp/Filters.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace sorvan::engine
{
namespace
{
constexpr float pi = 3.14159265358979f;
constexpr float sqrt2 = 1.4142135f;

float limitedCutoff(float hz, float fs)
{
    // NaN falls through to the lower limit rather than reaching tan().
    return hz >= 10.0f ? std::min(hz, 0.45f * fs) : 10.0f;
}

float sqrtGain(float gain)
{
    return std::sqrt(gain > 0.000001f ? gain : 0.000001f);
}
} // namespace

void Svf::setCutoff(float hz, float fs)
{
    g = std::tan(pi * limitedCutoff(hz, fs) / fs);
    a1 = 1.0f / ((k + g) * g + 1.0f);
    a2 = g * a1;
    a3 = g * a2;
}

void EqBand::set(Kind kind, float hz, float gain, float q, float fs)
{
    const float a = sqrtGain(gain);
    const float g0 = std::tan(pi * limitedCutoff(hz, fs) / fs);
    float g = g0, kk = sqrt2, m0 = 1.0f, m1 = 0.0f, m2 = 0.0f;
    switch (kind)
    {
    case LowShelf:
        g = g0 / std::sqrt(a);
        m1 = (a - 1.0f) * sqrt2;
        m2 = a * a - 1.0f;
        break;
    case Bell:
        kk = 1.0f / (std::max(q, 0.1f) * a);
        m1 = (a * a - 1.0f) * kk;
        break;
    case HighShelf:
        g = g0 * std::sqrt(a);
        m0 = a * a;
        m1 = (1.0f - a) * sqrt2 * a;
        m2 = 1.0f - a * a;
        break;
    }
    const float c1 = 1.0f / ((kk + g) * g + 1.0f);
    const float c2 = g * c1;
    const float c3 = g * c2;
    const float next[6] = {c1, c2, c3, m0, m1, m2};
    for (int i = 0; i < 6; ++i)
    {
        target[i] = next[i];
        step[i] = (target[i] - current[i]) / 32.0f;
    }
    rampLeft = 32;
}

Shelf Shelf::make(bool low, float hz, float gain, float fs)
{
    const float a = sqrtGain(gain);
    const float w = std::min(hz, 0.45f * fs) * 2.0f * pi / fs;
    const float c = std::cos(w);
    const float s = std::sin(w);
    const float t = std::sqrt(a) * s * sqrt2;
    const float sg = low ? 1.0f : -1.0f;
    const float a0 = (a + 1.0f) + sg * (a - 1.0f) * c + t;
    Shelf f;
    f.b0 = a * ((a + 1.0f) - sg * (a - 1.0f) * c + t) / a0;
    f.b1 = 2.0f * sg * a * ((a - 1.0f) - sg * (a + 1.0f) * c) / a0;
    f.b2 = a * ((a + 1.0f) - sg * (a - 1.0f) * c - t) / a0;
    f.a1 = -2.0f * sg * (sg * (a + 1.0f) * c + (a - 1.0f)) / a0;
    f.a2 = ((a + 1.0f) + sg * (a - 1.0f) * c - t) / a0;
    return f;
}

Shelf Shelf::makeBell(float hz, float gain, float q, float fs)
{
    const float a = sqrtGain(gain);
    const float w = std::min(hz, 0.45f * fs) * 2.0f * pi / fs;
    const float alpha = std::sin(w) / (2.0f * std::max(q, 0.1f));
    const float a0 = 1.0f + alpha / a;
    Shelf f;
    f.b0 = (1.0f + alpha * a) / a0;
    f.b1 = f.a1 = -2.0f * std::cos(w) / a0;
    f.b2 = (1.0f - alpha * a) / a0;
    f.a2 = (1.0f - alpha / a) / a0;
    return f;
}

float Shelf::magnitudeAt(float hz, float fs) const
{
    return magnitudeAt(unitPoint(hz, fs));
}

std::complex<float> Shelf::unitPoint(float hz, float fs)
{
    const float theta = -2.0f * pi * hz / fs;
    return {std::cos(theta), std::sin(theta)};
}

float Shelf::magnitudeAt(std::complex<float> z) const
{
    const std::complex<float> h = (b0 + b1 * z + b2 * z * z) / (1.0f + a1 * z + a2 * z * z);
    return std::hypot(h.real(), h.imag());
}
} // namespace sorvan::engine
