/*
 * Designs filter sections: corner frequency, gain and q go in, coefficients come out, and the
 * magnitude functions tell what a section does at a given frequency. The state-variable kinds all
 * start from the prewarped corner, which callers may compute once and share; Shelf is the biquad
 * counterpart with its own formulas. EqBand::set designs through SvfMix and then ramps to the
 * result. Nothing here processes a sample or changes a running section's states.
 */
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

// tan() grows without bound towards half the rate; the upper limit stops the prewarped corner near
// 6.31.
float limitedCutoff(float hz, float fs)
{
    // NaN falls through to the lower limit rather than reaching tan().
    return hz >= 10.0f ? std::min(hz, 0.45f * fs) : 10.0f;
}

// The designs work with the square root of the linear gain, so 4 gives 2. The floor also catches
// NaN and keeps divisions by the root finite.
float sqrtGain(float gain)
{
    return std::sqrt(gain > 0.000001f ? gain : 0.000001f);
}
} // namespace

void Svf::setCutoff(float hz, float fs)
{
    setWarped(SvfMix::prewarp(hz, fs));
}

void Svf::setWarped(float warped)
{
    g = warped;
    // Uses k as it stands, so a changed damping takes effect only when the cutoff is set again
    // after it.
    a1 = 1.0f / ((k + g) * g + 1.0f);
    a2 = g * a1;
    a3 = g * a2;
}

namespace
{
SvfMix svfMixOf(float g, float k, float m0, float m1, float m2)
{
    SvfMix f;
    f.a1 = 1.0f / ((k + g) * g + 1.0f);
    f.a2 = g * f.a1;
    f.a3 = g * f.a2;
    f.m0 = m0;
    f.m1 = m1;
    f.m2 = m2;
    return f;
}
} // namespace

float SvfMix::prewarp(float hz, float fs)
{
    return std::tan(pi * limitedCutoff(hz, fs) / fs);
}

SvfMix SvfMix::lowShelf(float hz, float gain, float fs)
{
    return lowShelfAt(prewarp(hz, fs), gain);
}

SvfMix SvfMix::highShelf(float hz, float gain, float fs)
{
    return highShelfAt(prewarp(hz, fs), gain);
}

SvfMix SvfMix::bell(float hz, float gain, float q, float fs)
{
    return bellAt(prewarp(hz, fs), gain, q);
}

SvfMix SvfMix::lowShelfAt(float warped, float gain)
{
    const float a = sqrtGain(gain);
    // A gain of 4 gives a = 2 and the mix 1, 1.414, 3: m0 + m2 = 4 at 0 Hz, and m0 = 1 at half the
    // rate.
    return svfMixOf(warped / std::sqrt(a), sqrt2, 1.0f, (a - 1.0f) * sqrt2, a * a - 1.0f);
}

SvfMix SvfMix::highShelfAt(float warped, float gain)
{
    const float a = sqrtGain(gain);
    return svfMixOf(warped * std::sqrt(a), sqrt2, a * a, (1.0f - a) * sqrt2 * a, 1.0f - a * a);
}

SvfMix SvfMix::bellAt(float warped, float gain, float q)
{
    const float a = sqrtGain(gain);
    // The band-pass tap reaches 1 / k at the centre, so m1 adds a * a - 1 there: gain 4 and q 1
    // give k = 0.5, m1 = 1.5 and 1 + 1.5 x 2 = 4.
    const float k = 1.0f / (std::max(q, 0.1f) * a);
    return svfMixOf(warped, k, 1.0f, (a * a - 1.0f) * k, 0.0f);
}

std::complex<double> SvfMix::unitPoint(float hz, float fs)
{
    return std::polar(1.0, 2.0 * 3.14159265358979323846 * double(hz) / double(fs));
}

float SvfMix::magnitudeAt(float hz, float fs) const
{
    return magnitudeAt(unitPoint(hz, fs));
}

float SvfMix::magnitudeAt(std::complex<double> z) const
{
    return svfMixMagnitude(*this, z);
}

void EqBand::set(Kind kind, float hz, float gain, float q, float fs)
{
    const SvfMix f = kind == LowShelf    ? SvfMix::lowShelf(hz, gain, fs)
                     : kind == HighShelf ? SvfMix::highShelf(hz, gain, fs)
                                         : SvfMix::bell(hz, gain, q, fs);
    const float next[6] = {f.a1, f.a2, f.a3, f.m0, f.m1, f.m2};
    std::copy(std::begin(next), std::end(next), std::begin(target));
    restart();
}

void EqBand::restart()
{
    for (int i = 0; i < 6; ++i)
        step[i] = (target[i] - current[i]) / 32.0f;
    rampLeft = 32;
}

Shelf Shelf::make(bool low, float hz, float gain, float fs)
{
    const float a = sqrtGain(gain);
    const float w = std::min(hz, 0.45f * fs) * 2.0f * pi / fs;
    const float c = std::cos(w);
    const float s = std::sin(w);
    const float t = std::sqrt(a) * s * sqrt2;
    // Low and high shelf differ only in the signs of some terms, so one set of formulas serves
    // both.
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
    // The negative angle makes this point one sample of delay, which is what z means in
    // magnitudeAt's polynomials.
    const float theta = -2.0f * pi * hz / fs;
    return {std::cos(theta), std::sin(theta)};
}

float Shelf::magnitudeAt(std::complex<float> z) const
{
    const std::complex<float> h = (b0 + b1 * z + b2 * z * z) / (1.0f + a1 * z + a2 * z * z);
    return std::hypot(h.real(), h.imag());
}
} // namespace sorvan::engine
